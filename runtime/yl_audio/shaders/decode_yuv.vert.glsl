#version 450
// Video frame conversion: the position through the uniform matrix, the
// texture coordinate passed on.
layout(std140, binding = 0) uniform DecodeYUVVSBlock {
    mat4 transform;
};
layout(location = 0) in vec4 vertex_position;
layout(location = 1) in vec2 vertex_texcoord0;
layout(location = 0) out vec2 uv;

void main() {
    gl_Position = transform * vertex_position;
    uv = vertex_texcoord0;
}
