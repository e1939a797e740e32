#version 450
// Sprite and quad corners through the projection; the texture matrix maps
// their coordinates. The game's sprites and the content's outline shader take
// this text too.
layout(std140, binding = 0) uniform _VertexParams {
    mat4 c_mvpMatrix;
    mat4 c_textureMatrix;
};

layout(location = 0) in vec3 vertex_position;
layout(location = 1) in vec2 vertex_texcoord0;
layout(location = 2) in vec4 vertex_color;

layout(location = 0) out vec2 uv;
layout(location = 1) out vec4 color;

void main() {
    gl_Position = c_mvpMatrix * vec4(vertex_position, 1.0);
    uv = (c_textureMatrix * vec4(vertex_texcoord0, 0.0, 1.0)).xy;
    color = vertex_color;
}
