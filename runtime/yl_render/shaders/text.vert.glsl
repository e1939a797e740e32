#version 450
// Glyph quads: the vertex colour tinted by the parameters' colour.
layout(std140, binding = 0) uniform VertexParamsBlock {
    vec4 _VertexParams[5]; // the matrix's columns, then the colour
};
layout(location = 0) in vec4 vertex_position;
layout(location = 1) in vec4 vertex_color;
layout(location = 2) in vec2 vertex_texcoord0;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 color;

void main() {
    mat4 transform = mat4(_VertexParams[0], _VertexParams[1], _VertexParams[2], _VertexParams[3]);
    gl_Position = transform * vertex_position;
    uv = vertex_texcoord0;
    color = vertex_color * _VertexParams[4];
}
