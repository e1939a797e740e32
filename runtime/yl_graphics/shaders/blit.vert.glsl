#version 450
// Full-screen copy: the position through the uniform matrix, the texture
// coordinate passed on.
layout(std140, binding = 0) uniform UnlitVSBlock {
    vec4 UnlitVS[4];
};
layout(location = 0) in vec4 vertex_position;
layout(location = 1) in vec2 vertex_texcoord0;
layout(location = 0) out vec2 uv;

void main() {
    gl_Position = mat4(UnlitVS[0], UnlitVS[1], UnlitVS[2], UnlitVS[3]) * vertex_position;
    uv = vertex_texcoord0;
}
