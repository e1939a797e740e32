#version 450
// The texture premultiplied by its own alpha, then tinted by the colour.
layout(std140, binding = 8) uniform UnlitFSBlock {
    vec4 UnlitFS;
};
layout(binding = 0) uniform sampler2D textureMap;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 fragmentColor;

void main() {
    vec4 s = texture(textureMap, vec2(uv.x, 1.0 - uv.y));
    fragmentColor = vec4(s.rgb * s.a * UnlitFS.rgb, s.a * UnlitFS.a);
}
