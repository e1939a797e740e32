#version 450
// A 2 x 2 box filter: four samples half a texel away diagonally.
layout(binding = 0) uniform sampler2D textureMap;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec2 texelSize;
layout(location = 0) out vec4 fragmentColor;

void main() {
    vec2 st = vec2(uv.x, 1.0 - uv.y);
    vec2 h = texelSize * 0.5;
    fragmentColor = 0.25 * (texture(textureMap, st + vec2(-h.x, -h.y)) + texture(textureMap, st + vec2(h.x, -h.y)) +
                            texture(textureMap, st + vec2(-h.x, h.y)) + texture(textureMap, st + vec2(h.x, h.y)));
}
