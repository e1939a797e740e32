/*
 * Checks colour conversions: floats to 8-bit pixels, sRGB bytes and floats to linear floats, then
 * luminance, clamping and copies into other vector types. Decoded values are measured against the
 * sRGB curve computed here in double precision. Alpha is expected to stay linear; only the colour
 * channels go through a curve.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "yl_graphics/color.h"
#include "yl_graphics/color_imgui.h"

using namespace yorla;

namespace {

// The sRGB decoding curve in double precision.
double exactLinear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

void expectPixel(RGBAPixel p, int r, int g, int b, int a) {
    EXPECT_EQ(p.r, r);
    EXPECT_EQ(p.g, g);
    EXPECT_EQ(p.b, b);
    EXPECT_EQ(p.a, a);
}

TEST(ColorTest, PixelEncodings) {
    // Linear 0.5 encodes to 188 in the colour channels, but alpha is only scaled: 0.5 x 255 =
    // 127.5, rounded to 128. fromSRGB takes its input as already encoded, so there all four give
    // 128.
    expectPixel(RGBAPixel::from(Color4{0.5f, 0.5f, 0.5f, 0.5f}), 188, 188, 188, 128);
    expectPixel(RGBAPixel::fromSRGB(Color4{0.5f, 0.5f, 0.5f, 0.5f}), 128, 128, 128, 128);
    expectPixel(RGBAPixel::from(Color4{0, 1, 2, -1}), 0, 255, 255, 0);
    expectPixel(RGBAPixel::fromSRGB(Color4{1.5f, -2, 0.2f, 1}), 255, 0, 51, 255);
    // 0.002 x 255 = 0.51 rounds up; 0.0019 x 255 = 0.4845 rounds down.
    expectPixel(RGBAPixel::fromSRGB(Color4{0.002f, 0.0019f, 0, 0}), 1, 0, 0, 0);
    uint32_t white;
    memcpy(&white, &RGBAPixel_White, 4);
    EXPECT_EQ(white, 0xFFFFFFFFu);
}

TEST(ColorTest, Luminance) {
    struct Case {
        RGBAPixel p;
        int luminance;
    };
    // The sum is cut, not rounded: 0.587 x 255 = 149.69 gives 149. Alpha plays no part, and {1, 1,
    // 1} must still give 1, so the weighted sum may not fall short of 1 there.
    const Case cases[] =
        {
            {{255, 255, 255, 0}, 255}, {{255, 255, 255, 255}, 255}, {{0, 0, 255, 7}, 29},
            {{255, 0, 0, 0}, 76},      {{0, 255, 0, 0}, 149},       {{0, 0, 0, 255}, 0},
            {{10, 20, 30, 0}, 18}, // 2.99 + 11.74 + 3.42 = 18.15
            {{1, 1, 1, 0}, 1},
        };
    for (const Case& c : cases) {
        EXPECT_EQ(c.p.luminance(), c.luminance) << int(c.p.r) << " " << int(c.p.g) << " " << int(c.p.b);
    }
}

TEST(ColorTest, ByteTableFollowsTheExactCurve) {
    const float(&table)[256] = color_sRGBToLinearTable();
    EXPECT_TRUE(color_isSRGBToLinearTableGenerated());
    for (int i = 0; i < 256; ++i) {
        double exact = exactLinear(i / 255.0);
        // The fixed part of the tolerance covers values near zero, the relative part the bright
        // end.
        EXPECT_NEAR(table[i], exact, 1e-6 + exact * 2e-6) << i;
    }
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_NEAR(table[255], 1.0f, 1e-6);
    const unsigned char bytes[4] = {0, 128, 255, 51};
    Color4 c = Color4::fromSRGB(bytes);
    EXPECT_EQ(c.r, table[0]);
    EXPECT_EQ(c.g, table[128]);
    EXPECT_EQ(c.b, table[255]);
    EXPECT_FLOAT_EQ(c.a, 0.2f);
    Color4 viaPixel = RGBAPixel{0, 128, 255, 51}.toColor();
    // The two byte paths must agree bit for bit, not just closely.
    EXPECT_EQ(memcmp(&viaPixel, &c, sizeof(c)), 0);
}

TEST(ColorTest, FloatConversions) {
    // Color3: the exact curve; Color4 from floats: the cubic approximation.
    const float inputs[] = {0.0f, 0.02f, 0.04045f, 0.05f, 0.25f, 0.5f, 0.75f, 1.0f};
    for (float x : inputs) {
        SCOPED_TRACE(x);
        Color3 exact = Color3::fromSRGB(Color3{x, x, x});
        EXPECT_NEAR(exact.g, exactLinear(x), 2e-6);
        Color3 fromFour = Color3::fromSRGB(Color4{x, 0, 1, 0.3f});
        EXPECT_NEAR(fromFour.r, exactLinear(x), 2e-6);
        EXPECT_NEAR(fromFour.b, 1.0, 2e-6);

        const float srgb[4] = {x, x, x, 0.3f};
        Color4 approx = Color4::fromSRGB(srgb);
        // At x = 0.5 the cubic gives about 0.21497 and the exact curve 0.21404, well within the
        // 0.003 allowed below.
        double cubic = x * (x * (x * 0.30530602 + 0.6821711) + 0.012522878);
        EXPECT_NEAR(approx.r, cubic, 1e-6);
        EXPECT_EQ(approx.a, 0.3f);
        Color4 same = Color4::fromSRGB(Color4{x, x, x, 0.3f});
        EXPECT_EQ(memcmp(&same, &approx, sizeof(same)), 0);
        EXPECT_NEAR(approx.r, exactLinear(x), 0.003); // the approximation stays close
    }
}

TEST(ColorTest, ClampAndRecordConversions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Color3 c{nan, -0.5f, 1.5f};
    c.clamp();
    // NaN ends at the upper bound, so the order of the comparisons inside clamp matters: written
    // another way, a NaN could pass through or become 0.
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_EQ(c.b, 1.0f);
    Color3 inside{0.25f, 0.0f, 1.0f};
    inside.clamp();
    EXPECT_EQ(inside.r, 0.25f);
    EXPECT_EQ(inside.b, 1.0f);

    Color4 four = toColor4(Color3{0.1f, 0.2f, 0.3f});
    EXPECT_EQ(four.a, 1.0f);
    EXPECT_EQ(four.g, 0.2f);
    Color4 withAlpha = Color4::fromColor3(Color3{0.1f, 0.2f, 0.3f}, 0.4f);
    EXPECT_EQ(withAlpha.r, 0.1f);
    EXPECT_EQ(withAlpha.a, 0.4f);
    Vector4 v = toVector4(withAlpha);
    EXPECT_EQ(v.x, 0.1f);
    EXPECT_EQ(v.w, 0.4f);
    ImVec4 im = toImVec4(withAlpha);
    EXPECT_EQ(im.y, 0.2f);
    EXPECT_EQ(im.z, 0.3f);
    EXPECT_EQ(im.w, 0.4f);
}

} // namespace
