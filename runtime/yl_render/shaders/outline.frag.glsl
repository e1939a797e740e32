#version 450
// A sprite with an outline: the coverage of the texel and its eight
// neighbours at the outline width, the tinted sample over the outline colour.
// The tint block sits at fragment slot 1, beside the parameters at slot 0.
layout(std140, binding = 8) uniform FragmentParamsBlock {
    vec4 _FragmentParams[2]; // outline colour; x the width, yz the texture size
};
layout(std140, binding = 9) uniform UnlitFSBlock {
    vec4 UnlitFS;
};
layout(binding = 0) uniform sampler2D textureMap;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 fragmentColor;

void main() {
    vec2 st = vec2(uv.x, 1.0 - uv.y);
    vec4 s = texture(textureMap, st);
    vec2 step = vec2(_FragmentParams[1].x) / _FragmentParams[1].yz;
    float uncovered = 1.0 - s.a;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) {
            if (x != 0 || y != 0) {
                uncovered *= 1.0 - texture(textureMap, st + vec2(x, y) * step).a;
            }
        }
    }
    float coverage = 1.0 - uncovered;
    vec4 c = s * UnlitFS;
    vec3 rgb = c.rgb * c.a + _FragmentParams[0].rgb * (1.0 - c.a);
    fragmentColor = vec4(rgb * coverage, coverage);
}
