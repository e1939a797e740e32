// Copies through the full-screen triangle into render targets, read back.
#include "metal_test_support.h"

#include <vector>

#include "yl_graphics/fullscreen_triangle.h"
#include "yl_graphics/rendertarget.h"

using namespace yorla;
using namespace metaltest;

namespace {

// Draws a 4 x 4 source texture over a whole render target and compares the pixels exactly. SetUp
// makes the source, makeTarget the target with a matching pipeline, copy() runs one cleared pass
// and reads the colour texture back, and expectScaledCopy maps the pixels to texels. makeTarget
// has to come before copy().
class FullscreenCopyTest : public MetalTest {
protected:
    void SetUp() override {
        // A fatal failure in the base SetUp returns only from that function; the macro stops this
        // one too, before it uses the back end.
        ASSERT_NO_FATAL_FAILURE(MetalTest::SetUp());
        // 16 distinct texels, row 0 first.
        for (int i = 0; i < 16; ++i) {
            // Texel 5, for example, is {80, 175, 35, 250}. Alpha varies too, so a copy that
            // blended or dropped it would fail.
            m_texels[i] = {uint8_t(16 * i), uint8_t(255 - 16 * i), uint8_t(i * 7), uint8_t(255 - i)};
        }
        TextureDesc desc = TextureDesc::fromPixels(m_texels.data(), 64, 4, 4, TexelFormat::RGBA32);
        // Nearest sampling keeps neighbouring texels from mixing when the target is larger than
        // the source.
        desc.filter(SamplerFilter::Nearest, SamplerFilter::Nearest);
        m_source = m_backEnd.implCreateTexture(desc);
    }
    void TearDown() override {
        m_triangle.destroy();
        m_target.destroy(m_backEnd);
        if (!m_source.isNull()) { // none where the device could not be made
            m_backEnd.implDestroyTexture(m_source);
        }
        MetalTest::TearDown();
    }

    // A pipeline in the target's format and samples, and the target.
    void makeTarget(int size, int samples) {
        m_target = RenderTarget::from(m_backEnd, RenderTargetDesc::fromColor(size, size, TexelFormat::RGBA32, samples));
        ASSERT_FALSE(m_target.renderBuffer.isNull());
        FullscreenTriangleDesc desc{BlendState::from(TexelFormat::RGBA32, 1, TexelFormat::None), samples, {}, "Copy"};
        m_triangle.create(m_backEnd, desc);
    }

    std::vector<Rgba> copy() {
        RenderTargetCommand command{};
        command.color[0] = {RenderTargetAction::Clear, {0, 0, 0, 1}};
        command.depthAction = command.stencilAction = RenderTargetAction::DontCare;
        m_backEnd.beginPass(m_target.renderBuffer, command, m_target.width, m_target.height);
        m_backEnd.setViewport({0, 0, m_target.width, m_target.height});
        m_triangle.draw(m_source);
        m_backEnd.endPass();
        m_backEnd.commitFrame();
        return readRgba(textureObject(m_target.colorAttachments[0].texture));
    }

    // Each source texel covers a scale x scale block of the target, upright.
    void expectScaledCopy(const std::vector<Rgba>& pixels, int scale) {
        int size = 4 * scale;
        ASSERT_EQ(pixels.size(), size_t(size * size));
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // At scale 2, pixel x = 5, y = 2 belongs to row 1, column 2, which is texel 6.
                ASSERT_EQ(pixels[y * size + x], m_texels[(y / scale) * 4 + x / scale]) << x << "," << y;
            }
        }
    }

    std::array<Rgba, 16> m_texels;
    TextureHandle m_source;
    RenderTarget m_target;
    FullscreenTriangle m_triangle;
};

TEST_F(FullscreenCopyTest, CopiesATextureUprightAndExact) {
    makeTarget(4, 1);
    expectScaledCopy(copy(), 1);

    // The pipeline is kept, as the resize changes neither the format nor the sample count.
    m_target.resize(m_backEnd, 8, 8);
    ASSERT_EQ(m_target.width, 8);
    expectScaledCopy(copy(), 2);
}

TEST_F(FullscreenCopyTest, CopiesIntoAMultisampleTargetResolved) {
    makeTarget(4, 4);
    EXPECT_EQ(m_target.samples, 4);
    // The triangle covers all four samples of a pixel with one value, so averaging them gives the
    // texel back unchanged.
    expectScaledCopy(copy(), 1);
}

} // namespace
