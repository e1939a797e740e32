/*
 * Converts colours between sRGB and linear by routes of different precision. Color3 and the byte
 * table use the exact curve, Color4 from floats uses a cubic approximation, and the way back to
 * bytes goes through the encoders of the internal header. The same sRGB colour can therefore
 * differ slightly between Color3 and Color4. The byte table is filled on first use and published
 * through an atomic flag.
 */
#include "yl_graphics/color.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>

#include "yl_graphics/color_internal.h"

namespace yorla {

namespace {

float s_sRGBToLinear[256];
std::once_flag s_sRGBToLinearOnce;
std::atomic<bool> s_sRGBToLinearGenerated{false};

void fillSRGBToLinear() {
    for (int i = 0; i < 256; ++i) {
        float level = static_cast<float>(i);
        // The division by 255 is folded into the constants. Level 10 (0.0392) still takes the
        // straight segment and gives about 0.00304; level 11 (0.0431) is the first on the power
        // curve.
        s_sRGBToLinear[i] =
            level / 255.0f > 0.04045f ? powf(level * 0.003717127f + 0.052132703f, 2.4f) : level * 3.03527e-4f;
    }
    // Stored last with release order, so a thread that sees true through an acquire load also sees
    // all 256 entries.
    s_sRGBToLinearGenerated.store(true, std::memory_order_release);
}

float exactSRGBToLinear(float c) {
    return c > 0.04045f ? powf(c * 0.94786733f + 0.052132703f, 2.4f) : c * 0.07739938f;
}

float approximateSRGBToLinear(float c) {
    // Avoids powf; the coefficients sum to about 1, so both ends stay in place. An input of 0.5
    // gives about 0.2150, against 0.2140 on the exact curve.
    return c * (c * (c * 0.30530602f + 0.6821711f) + 0.012522878f);
}

} // namespace

const float (&color_sRGBToLinearTable())[256] {
    if (!s_sRGBToLinearGenerated.load(std::memory_order_acquire)) {
        std::call_once(s_sRGBToLinearOnce, fillSRGBToLinear);
    }
    return s_sRGBToLinear;
}

bool color_isSRGBToLinearTableGenerated() {
    return s_sRGBToLinearGenerated.load(std::memory_order_acquire);
}

Color3 Color3::fromSRGB(const Color3& srgb) {
    return Color3{exactSRGBToLinear(srgb.r), exactSRGBToLinear(srgb.g), exactSRGBToLinear(srgb.b)};
}

Color3 Color3::fromSRGB(const Color4& srgb) {
    return Color3{exactSRGBToLinear(srgb.r), exactSRGBToLinear(srgb.g), exactSRGBToLinear(srgb.b)};
}

void Color3::clamp() {
    // Written so that NaN fails the first test and becomes 1.
    for (float* c : {&r, &g, &b}) {
        float v = *c < 1.0f ? *c : 1.0f;
        *c = v > 0.0f ? v : 0.0f;
    }
}

Color4 Color4::fromColor3(const Color3& c, float a) {
    return Color4{c.r, c.g, c.b, a};
}

Color4 Color4::fromSRGB(const float (&srgb)[4]) {
    return Color4{approximateSRGBToLinear(srgb[0]), approximateSRGBToLinear(srgb[1]),
                  approximateSRGBToLinear(srgb[2]), srgb[3]};
}

Color4 Color4::fromSRGB(const Color4& srgb) {
    const float channels[4] = {srgb.r, srgb.g, srgb.b, srgb.a};
    return fromSRGB(channels);
}

Color4 Color4::fromSRGB(const unsigned char (&srgb)[4]) {
    const float(&table)[256] = color_sRGBToLinearTable();
    return Color4{table[srgb[0]], table[srgb[1]], table[srgb[2]], static_cast<float>(srgb[3]) / 255.0f};
}

Color4 RGBAPixel::toColor() const {
    const unsigned char bytes[4] = {r, g, b, a};
    return Color4::fromSRGB(bytes);
}

RGBAPixel RGBAPixel::from(const Color4& linear) {
    // Assembled as one word: byte-wise stores into the return register stall.
    uint32_t word = uint32_t(color_linearToSRGB8(linear.r)) | uint32_t(color_linearToSRGB8(linear.g)) << 8 |
                    uint32_t(color_linearToSRGB8(linear.b)) << 16 | color_quantize(linear.a, 255.0f) << 24;
    // Red is in the lowest byte, which comes first in memory on a little-endian machine and so
    // lands in r.
    return std::bit_cast<RGBAPixel>(word);
}

// Only scales and rounds: the input is already sRGB-encoded, so no curve is applied.
RGBAPixel RGBAPixel::fromSRGB(const Color4& srgb) {
    return RGBAPixel{color_toU8(srgb.r), color_toU8(srgb.g), color_toU8(srgb.b), color_toU8(srgb.a)};
}

int RGBAPixel::luminance() const {
    // In thousandths: exact, so white comes out as 255 and not 254.99.
    return (299 * r + 587 * g + 114 * b) / 1000;
}

} // namespace yorla
