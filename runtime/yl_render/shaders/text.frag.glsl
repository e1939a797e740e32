#version 450
// The red channel is the glyph's coverage; squared, it thins the edges.
layout(binding = 0) uniform sampler2D textureMap;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 fragmentColor;

void main() {
    float r = texture(textureMap, vec2(uv.x, 1.0 - uv.y)).r;
    fragmentColor = vec4(color.rgb * r * r, color.a * r * r);
}
