#version 450
// The atlas holds coverage with row 0 at the glyphs' top, so it is sampled at
// the coordinate as given; the output is premultiplied for one /
// one-minus-source-alpha blending.
layout(binding = 0) uniform sampler2D textureMap;

layout(location = 0) in vec4 color;
layout(location = 1) in vec2 uv;

layout(location = 0) out vec4 fragmentColor;

void main() {
    float a = texture(textureMap, uv).r * color.a;
    fragmentColor = vec4(color.rgb * a, a);
}
