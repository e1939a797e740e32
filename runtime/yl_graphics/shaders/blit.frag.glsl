#version 450
// Full-screen copy: the texture sampled at (u, 1 - v), sRGB-encoded when
// c_gammaCorrection (x of the block) is not 0, for back buffers that store
// linear values.
layout(std140, binding = 8) uniform FragmentParamsBlock {
    vec4 _FragmentParams;
};
layout(binding = 0) uniform sampler2D textureMap;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 fragmentColor;

void main() {
    vec4 color = texture(textureMap, vec2(uv.x, 1.0 - uv.y));
    if (_FragmentParams.x != 0.0) {
        vec3 encoded = 1.055 * pow(max(abs(color.rgb), vec3(1.1920929e-7)), vec3(1.0 / 2.4)) - 0.055;
        color.rgb = mix(encoded, color.rgb * 12.92, lessThanEqual(color.rgb, vec3(0.0031308)));
    }
    fragmentColor = color;
}
