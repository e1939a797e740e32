#version 450
// One direction of a separable Gaussian blur: the centre sample weighted in
// all four channels, then a sample on either side of it per further value,
// added to red, green and blue only, so alpha stays the centre's.
layout(std140, binding = 8) uniform FS {
    float c_numTaps;
    vec4 c_taps[16]; // xy: offset, w: weight
};
layout(binding = 0) uniform sampler2D textureMap;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 fragmentColor;

vec4 sampleAt(vec2 p) {
    return texture(textureMap, vec2(p.x, 1.0 - p.y));
}

void main() {
    vec4 color = sampleAt(uv) * c_taps[0].w;
    int count = min(int(c_numTaps), 16);
    for (int i = 1; i < count; ++i) {
        vec2 offset = c_taps[i].xy;
        color.rgb += (sampleAt(uv + offset).rgb + sampleAt(uv - offset).rgb) * c_taps[i].w;
    }
    fragmentColor = color;
}
