#version 450
// Premultiplied output for one / one-minus-source-alpha blending.
layout(binding = 0) uniform sampler2D tex;

layout(location = 0) in vec2 uv;
layout(location = 1) in vec4 color;

layout(location = 0) out vec4 fragColor;

void main() {
    vec4 c = texture(tex, vec2(uv.x, 1.0 - uv.y)) * color;
    fragColor = vec4(c.rgb * c.a, c.a);
}
