#version 450
// Video frame conversion: video-range BT.601 YUV planes to RGB, sampled at
// (u, 1 - v), then taken from gamma to linear for the sRGB target.
layout(binding = 0) uniform sampler2D yTexture;
layout(binding = 1) uniform sampler2D uTexture;
layout(binding = 2) uniform sampler2D vTexture;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 fragmentColor;

const mat3 k_bt601 = mat3(
    1.164383, 1.164383, 1.164383,
    0.0, -0.391762, 2.017232,
    1.596027, -0.812968, 0.0);

void main() {
    vec2 at = vec2(uv.x, 1.0 - uv.y);
    vec3 yuv = vec3(texture(yTexture, at).r - 0.0625,
                    texture(uTexture, at).r - 0.5,
                    texture(vTexture, at).r - 0.5);
    vec3 rgb = k_bt601 * yuv;
    fragmentColor = vec4(pow(max(abs(rgb), vec3(1.1920929e-7)), vec3(2.2)), 1.0);
}
