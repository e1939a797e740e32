#version 450
// Glyph quads in canvas pixels through the projection; colour and atlas
// coordinate passed on.
layout(std140, binding = 0) uniform _VertexParams {
    mat4 c_mvpMatrix;
};

layout(location = 0) in vec2 vertex_position;
layout(location = 1) in vec4 vertex_color;
layout(location = 2) in vec2 vertex_texcoord0;

layout(location = 0) out vec4 color;
layout(location = 1) out vec2 uv;

void main() {
    gl_Position = c_mvpMatrix * vec4(vertex_position, 0.0, 1.0);
    color = vertex_color;
    uv = vertex_texcoord0;
}
