#version 450
// Full-screen blur pass: the position through the uniform matrix, the
// texture coordinate passed on.
layout(std140, binding = 0) uniform VS {
    mat4 c_mvpMatrix;
};
layout(location = 0) in vec4 vertex_position;
layout(location = 1) in vec2 vertex_texcoord;
layout(location = 0) out vec2 uv;

void main() {
    gl_Position = c_mvpMatrix * vertex_position;
    uv = vertex_texcoord;
}
