#version 450
// Brightness added, then gamma; alpha carries the result's luma.
layout(std140, binding = 8) uniform FragmentParamsBlock {
    vec4 _FragmentParams; // x gamma, y brightness
};
layout(binding = 0) uniform sampler2D textureMap;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 fragmentColor;

void main() {
    vec4 s = texture(textureMap, vec2(uv.x, 1.0 - uv.y));
    vec3 rgb = pow(max(abs(s.rgb + _FragmentParams.y), vec3(1.1920929e-7)), vec3(1.0 / _FragmentParams.x));
    fragmentColor = vec4(rgb, dot(rgb, vec3(0.299, 0.587, 0.114)));
}
