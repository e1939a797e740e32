#version 450

layout(binding = 0) uniform sampler2D textureMap;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;

layout(location = 0) out vec4 fragColor;

void main() {
    fragColor = texture(textureMap, uv) * color;
}
