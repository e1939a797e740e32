// The blur and blit passes drawn on the GPU back end, headless: one bright
// texel blurred into the kernel's weights, with and without merged filtered
// samples, in both directions; the blit's sRGB encoding and orientation.
#include <cmath>
#include <string>
#include <vector>

#include "render_support/gpu_fixture.h"
#include "yl_render/postprocess.h"

using namespace yorla;
using rendertest::GpuFixture;
using rendertest::Rgba;

namespace {

constexpr int k_length = 33;
constexpr int k_bright = 16;

class PostProcessGpu : public GpuFixture {
protected:
    void TearDown() override {
        for (TextureHandle texture : m_sources) {
            m_backEnd.implDestroyTexture(texture);
        }
        GpuFixture::TearDown();
    }

    TextureHandle source(const std::vector<Rgba>& texels, int width, int height, SamplerFilter filter) {
        TextureHandle texture = m_backEnd.implCreateTexture(
            TextureDesc::fromPixels(texels.data(), texels.size() * 4, width, height, TexelFormat::RGBA32)
                .filter(filter, filter));
        m_sources.push_back(texture);
        return texture;
    }

    // A line of k_length black texels with one white one in the middle, along x
    // or y, blurred in that direction into a target of the same shape.
    std::vector<Rgba> blurLine(const GaussKernel& kernel, GaussianBlurPostProcess::Pass pass,
                               SamplerFilter filter) {
        const bool vertical = pass == GaussianBlurPostProcess::Pass::Vertical;
        const int width = vertical ? 1 : k_length;
        const int height = vertical ? k_length : 1;
        std::vector<Rgba> texels(k_length, Rgba{0, 0, 0, 255});
        texels[k_bright] = Rgba{255, 255, 255, 255};
        TextureHandle line = source(texels, width, height, filter);
        Target target = renderTarget(width, height);

        GaussianBlurPostProcess blur;
        static_cast<GaussKernel&>(blur) = kernel;
        blur.create(&m_backEnd,
                    {BlendState::from(TexelFormat::RGBA32, 1, TexelFormat::None), 1, {}, nullptr});
        beginPass(target, Rgba{0, 0, 0, 0});
        blur.postProcess(line, k_length, pass);
        endFrame();
        blur.destroy();
        return read(target);
    }

    // The unmerged kernel of sigma 1, five taps, x 255 around the bright texel;
    // alpha is the centre's: 255 x w0 everywhere.
    static std::vector<Rgba> expectedLine() {
        GaussKernel kernel{1.0f, 5, 1, false};
        float w[3];
        kernel.getWeights(w);
        const uint8_t alpha = uint8_t(std::lround(255.0f * w[0]));
        std::vector<Rgba> out(k_length, Rgba{0, 0, 0, alpha});
        for (int d = -2; d <= 2; ++d) {
            const uint8_t v = uint8_t(std::lround(255.0f * w[std::abs(d)]));
            out[size_t(k_bright + d)] = Rgba{v, v, v, alpha};
        }
        return out;
    }

    static std::string lineMismatches(const std::vector<Rgba>& got, int tolerance) {
        std::vector<Rgba> expected = expectedLine();
        std::string out;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (!near(got[i], expected[i], tolerance)) {
                out += std::to_string(i) + "=" + std::to_string(got[i][0]) + "," + std::to_string(got[i][3]) +
                       " (want " + std::to_string(expected[i][0]) + ") ";
            }
        }
        return out;
    }

    std::vector<TextureHandle> m_sources;
};

TEST_F(PostProcessGpu, BlurSpreadsOneTexelIntoTheKernelWeights) {
    struct Case {
        const char* name;
        GaussKernel kernel;
        GaussianBlurPostProcess::Pass pass;
        SamplerFilter filter;
        int tolerance;
    };
    const Case cases[] = {
        {"horizontal, five samples",
         {1.0f, 5, 1, false},
         GaussianBlurPostProcess::Pass::Horizontal,
         SamplerFilter::Nearest,
         1},
        {"vertical, five samples",
         {1.0f, 5, 1, false},
         GaussianBlurPostProcess::Pass::Vertical,
         SamplerFilter::Nearest,
         1},
        // One filtered sample per side must land between texels 1 and 2 so that
        // each gets its own weight back.
        {"horizontal, merged pairs",
         {1.0f, 5, 1, true},
         GaussianBlurPostProcess::Pass::Horizontal,
         SamplerFilter::Linear,
         2},
        {"vertical, merged pairs",
         {1.0f, 5, 1, true},
         GaussianBlurPostProcess::Pass::Vertical,
         SamplerFilter::Linear,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineMismatches(blurLine(c.kernel, c.pass, c.filter), c.tolerance), "");
    }
}

// The sRGB encoding of a byte, in double precision.
uint8_t encoded(uint8_t value) {
    const double c = value / 255.0;
    const double e = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return uint8_t(std::lround(e * 255.0));
}

// The blit's pipeline is in the back buffer's formats: each case draws into
// a target of that colour format without depth. A linear format is encoded by
// the shader, an sRGB one by the hardware alone (twice would give 225 for 0.5
// grey); with the flag cleared the shader copies.
TEST_F(PostProcessGpu, BlitEncodesOnceAndKeepsTheTopRowOnTop) {
    // Row 0 is the top: a grey ramp; row 1 colours, the last one half red.
    const std::vector<Rgba> texels = {{0, 0, 0, 255},       {1, 1, 1, 255},     {64, 64, 64, 200},
                                      {128, 128, 128, 255}, {255, 255, 255, 9}, {200, 100, 16, 255},
                                      {16, 0, 255, 255},    {128, 0, 0, 255}};
    TextureHandle image = source(texels, 4, 2, SamplerFilter::Nearest);
    struct Case {
        TexelFormat backBuffer;
        bool flag;
        bool clearFlag;
        bool encoded;
    };
    const Case cases[] = {{TexelFormat::RGBA32, true, false, true},
                          {TexelFormat::BGRA32, true, false, true},
                          {TexelFormat::RGBA32_sRGB, false, false, true},
                          {TexelFormat::RGBA32, true, true, false}};
    m_backEnd.caps.backBufferDepthFormat = TexelFormat::None;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.backBuffer)) + (c.clearFlag ? " flag cleared" : ""));
        m_backEnd.caps.backBufferColorFormat = c.backBuffer;
        Target target = renderTarget(4, 2, c.backBuffer);
        BlitPostProcess blit;
        blit.create(&m_backEnd);
        EXPECT_EQ(blit.gammaCorrection, c.flag);
        if (c.clearFlag) {
            blit.gammaCorrection = false;
        }
        beginPass(target, Rgba{0, 0, 0, 0});
        blit.postProcess(image);
        endFrame();
        blit.destroy();
        std::vector<Rgba> pixels = read(target);
        EXPECT_EQ(mismatches(
                      pixels, target,
                      [&](int x, int y) {
                          Rgba t = texels[size_t(y * 4 + x)];
                          return c.encoded ? Rgba{encoded(t[0]), encoded(t[1]), encoded(t[2]), t[3]} : t;
                      },
                      1),
                  "");
        EXPECT_EQ(at(pixels, target, 3, 0)[0], c.encoded ? 188 : 128) << "0.5 grey";
    }
}

} // namespace
