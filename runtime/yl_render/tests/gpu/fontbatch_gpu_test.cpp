// The font batch drawn on the GPU: white "Hg" at 200 px on the 1920 x 1080
// canvas into a target a tenth of that size, where the glyphs must land inside
// the text's box and upright.
#include <gtest/gtest.h>

#include <stb_truetype.h>

#include <cmath>
#include <cstring>

#include "glyph_test_font.h"
#include "render_support/gpu_fixture.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/font.h"
#include "yl_render/fontbatch.h"

namespace {

using namespace yorla;
using rendertest::GpuFixture;
using rendertest::Rgba;

// The batch's pipeline takes the display's formats, so it draws into the back
// buffer: a view of the canvas's proportions stands for the window.
class FontBatchGpuTest : public GpuFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(GpuFixture::SetUp());
        s_view = mtl::View::make(m_device.get(), mtl::PixelFormat::BGRA8Unorm, mtl::PixelFormat::Depth32Float_Stencil8,
                                 k_width, k_height);
    }

    static constexpr int k_width = 192;
    static constexpr int k_height = 108;
};

// A box in canvas pixels: [x0, x1) x [y0, y1).
struct Box {
    float x0, y0, x1, y1;
};

TEST_F(FontBatchGpuTest, HgLandsInsideItsBoxAndUpright) {
    ASSERT_FALSE(testFontBytes().empty()) << k_testFontPath << " is missing: install fonts-dejavu-core";
    Font font;
    memcpy(font.allocateTTF(testFontBytes().size()), testFontBytes().data(), testFontBytes().size());

    const float size = 200.0f, penX = 300.0f, baseline = 300.0f;
    // Where the glyphs belong, from the rasteriser directly.
    stbtt_fontinfo info;
    stbtt_InitFont(&info, testFontBytes().data(), 0);
    float scale = stbtt_ScaleForPixelHeight(&info, size);
    int h = stbtt_FindGlyphIndex(&info, 'H'), g = stbtt_FindGlyphIndex(&info, 'g');
    int advance, bearing;
    stbtt_GetGlyphHMetrics(&info, h, &advance, &bearing);
    float penG = penX + float(advance) * scale + float(stbtt_GetGlyphKernAdvance(&info, h, g)) * scale;
    auto box = [&](int glyph, float pen) {
        int x0, y0, x1, y1;
        stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
        float ox = std::floor(pen + 0.5f);
        return Box{ox + float(x0), baseline + float(y0), ox + float(x1), baseline + float(y1)};
    };
    const Box boxH = box(h, penX), boxG = box(g, penG);
    ASSERT_LT(boxH.y1, boxG.y1) << "g reaches further down than H";

    FontBatch batch;
    batch.init(512, 512, &m_backEnd, nullptr);
    ASSERT_NE(batch.context, nullptr);
    ASSERT_EQ(batch.addFont("sans", &font), 0);
    EXPECT_EQ(state(GraphicsResourceType::Shader, batch.shader.value), GraphicsResourceState::Ready);
    EXPECT_EQ(state(GraphicsResourceType::Pipeline, batch.pipeline.value), GraphicsResourceState::Ready);
    batch.setSize(size);
    batch.setColor(Color4{1.0f, 1.0f, 1.0f, 1.0f});
    batch.draw(penX, baseline, "Hg");

    // The back buffer as the fixture's target: a pass cleared to black with the viewport over it.
    beginPass(Target{{}, k_backBufferHandle, k_width, k_height}, Rgba{0, 0, 0, 255});
    ASSERT_TRUE(m_backEnd.drawable);
    mtl::Ref<mtl::Texture> drawn = m_backEnd.drawable->texture();
    batch.flush();
    endFrame();
    std::vector<Rgba> pixels = readRgba(drawn.get());
    batch.shutdown();

    // Target pixel (x, y) covers canvas [10x, 10x + 10) x [10y, 10y + 10).
    auto inside = [](const Box& b, int x, int y) {
        return float(10 * x + 10) > b.x0 && float(10 * x) < b.x1 && float(10 * y + 10) > b.y0 && float(10 * y) < b.y1;
    };
    int litH = 0, litBelowBaselineG = 0;
    const int baselineRow = int(baseline / 10.0f); // the row whose bottom edge is the baseline
    for (int y = 0; y < k_height; ++y) {
        for (int x = 0; x < k_width; ++x) {
            Rgba p = pixels[size_t(y) * k_width + size_t(x)];
            if (p[0] < 32) {
                continue;
            }
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y << " is not grey";
            bool inH = inside(boxH, x, y), inG = inside(boxG, x, y);
            ASSERT_TRUE(inH || inG) << "lit pixel " << x << "," << y << " outside the text";
            litH += inH && !inG;
            litBelowBaselineG += inG && !inH && y > baselineRow;
            EXPECT_FALSE(inH && !inG && y > baselineRow) << "H has nothing below the baseline: " << x << "," << y;
        }
    }
    EXPECT_GT(litH, 20);
    EXPECT_GT(litBelowBaselineG, 2) << "the descender of g";
}

} // namespace
