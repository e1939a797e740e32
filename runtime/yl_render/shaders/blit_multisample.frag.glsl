#version 450
// Resolves a multisample texture: the average of its first n samples (FS.x,
// clamped to 1..the texture's samples) at the pixel under (u, 1 - v).
layout(std140, binding = 8) uniform FSBlock {
    vec4 FS;
};
layout(binding = 0) uniform sampler2DMS textureMapMS;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 fragmentColor;

void main() {
    ivec2 size = textureSize(textureMapMS);
    ivec2 texel = ivec2(vec2(uv.x, 1.0 - uv.y) * vec2(size));
    int n = clamp(int(FS.x), 1, textureSamples(textureMapMS));
    vec4 sum = vec4(0.0);
    for (int i = 0; i < n; ++i) {
        sum += texelFetch(textureMapMS, texel, i);
    }
    fragmentColor = sum / float(n);
}
