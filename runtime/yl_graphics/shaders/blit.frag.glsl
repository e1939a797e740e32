#version 450
// Full-screen copy: the texture sampled at (u, 1 - v).
layout(std140, binding = 8) uniform FragmentParamsBlock {
    vec4 _FragmentParams;
};
layout(binding = 0) uniform sampler2D textureMap;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 fragmentColor;

void main() {
    fragmentColor = texture(textureMap, vec2(uv.x, 1.0 - uv.y));
}
