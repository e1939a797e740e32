// Text drawn through the immediate-mode renderer on the GPU back end,
// headless: two glyphs from an atlas built in code land upright where the
// layout puts them.
#include <vector>

#include "render_support/gpu_fixture.h"
#include "yl_graphics/font.h"
#include "yl_render/imgfx.h"
#include "yl_render/imgfx_text.h"

using namespace yorla;
using rendertest::GpuFixture;

namespace {

using Rgba = rendertest::Rgba;
constexpr Rgba k_red{255, 0, 0, 255}, k_green{0, 255, 0, 255}, k_blue{0, 0, 255, 255}, k_black{0, 0, 0, 255};

TEST_F(GpuFixture, IMGfxTextLandsTheGlyphsInTheirRectangles) {
    // An 8 x 4 atlas: glyph A the left half, red with a blue top row; glyph B
    // the right half, green. Row 0 is the top; v counts up from the bottom.
    std::vector<Rgba> atlas(32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            atlas[size_t(y * 8 + x)] = x < 4 ? (y == 0 ? k_blue : k_red) : k_green;
        }
    }
    Font font;
    font.ascent = 4;
    font.descent = 0;
    font.texture = m_backEnd.implCreateTexture(
        TextureDesc::fromPixels(atlas.data(), atlas.size() * 4, 8, 4, TexelFormat::RGBA32)
            .filter(SamplerFilter::Nearest, SamplerFilter::Nearest));
    font.addCharacters(4, "AB", nullptr);
    font.addGlyph('A', 4, FontGlyph{0.0f, 1.0f, 0.5f, 0.0f, 4, 4, 0.0f, -4.0f, 4.0f});
    font.addGlyph('B', 4, FontGlyph{0.5f, 1.0f, 1.0f, 0.0f, 4, 4, 0.0f, -4.0f, 6.0f});

    IMGfxDesc gfxDesc;
    gfxDesc.maxVertices = 64;
    gfxDesc.maxCommands = 8;
    gfxDesc.colorFormat = TexelFormat::RGBA32;
    gfxDesc.depthFormat = TexelFormat::None;
    IMGfx gfx;
    gfx.init(gfxDesc, &m_backEnd);
    Target target = renderTarget(64, 64);
    beginPass(target, k_black);
    gfx.rewind();
    gfx.defaults();
    // Layout units are pixels with y up from the target's top-left corner.
    const float projection[16] = {1.0f / 32, 0, 0, 0, 0, 1.0f / 32, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    gfx.matrixModeProjection();
    gfx.matrix(projection);
    gfx.matrixModeModelView();
    gfx.textureEnable(true);
    gfx.texture(font.texture);

    // Size 16 over entries of size 4: 16 x 16 quads, A at x 0..16, B after
    // A's advance of 16 plus a letter spacing of 4, at x 20..36; tops at y 0.
    TextDesc desc;
    desc.size = 16;
    desc.letterSpacing = 4.0f;
    IMGfx_text(gfx, font, StringView("AB"), desc);
    gfx.draw();
    endFrame();
    std::vector<Rgba> pixels = read(target);
    gfx.shutdown();
    m_backEnd.implDestroyTexture(font.texture);

    EXPECT_EQ(mismatches(pixels, target,
                         [](int x, int y) {
                             if (y >= 16) {
                                 return k_black;
                             }
                             if (x < 16) {
                                 return y < 4 ? k_blue : k_red;
                             }
                             return x >= 20 && x < 36 ? k_green : k_black;
                         }),
              "");
}

} // namespace
