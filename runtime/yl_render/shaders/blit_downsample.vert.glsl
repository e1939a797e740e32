#version 450
// The position through the matrix; coordinate and texel size passed on.
layout(std140, binding = 0) uniform VertexParamsBlock {
    vec4 _VertexParams[5]; // the matrix's columns, then the texel size
};
layout(location = 0) in vec4 vertex_position;
layout(location = 1) in vec2 vertex_texcoord0;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec2 texelSize;

void main() {
    mat4 transform = mat4(_VertexParams[0], _VertexParams[1], _VertexParams[2], _VertexParams[3]);
    gl_Position = transform * vertex_position;
    uv = vertex_texcoord0;
    texelSize = _VertexParams[4].xy;
}
