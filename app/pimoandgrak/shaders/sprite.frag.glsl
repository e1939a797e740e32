#version 450

layout(binding = 0) uniform sampler2D tex;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;

layout(location = 0) out vec4 fragColor;

void main() {
    // Rows are stored top first: v = 0 is the image's top.
    fragColor = texture(tex, vec2(uv.x, 1.0 - uv.y)) * color;
}
