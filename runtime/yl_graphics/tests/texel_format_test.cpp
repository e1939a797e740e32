/*
 * Pins the texel format helpers by table: one row per enum value gives the expected properties,
 * and further tables cover encoding a color to bytes and choosing a format from depth and stencil
 * bits. The sRGB conversion is also swept against the exact curve, since a few sample colors could
 * miss a bad step. A format added to the enum needs a row here, and the first invalid value moves
 * up with it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "yl_graphics/texel_format.h"

using namespace yorla;

namespace {

// Flags of a row: V valid, C compressed, P PVRTC, D depth, S stencil, A alpha, G gamma.
struct FormatRow {
    int value;
    const char* flags;
    // Bytes per texel, and zero for compressed formats; those give bytes per block in the next
    // field, which is zero for the others.
    int stride;
    int blockSize;
    // One number serves for both width and height, as the blocks listed here are square.
    int blockExtent;
    const char* name;
    // Red, green, blue, alpha. A zero means no mask is reported, which does not imply that the
    // channel is absent: RGBA128F has alpha but four zero masks.
    uint32_t masks[4];
};

// The plain and gamma variants (3 and 4, 5 and 6) share name, stride and masks, so only the G flag
// tells them apart. Values 28 and 255 check what the helpers return outside the enum.
const FormatRow k_formats[] = {
    {0, "", 0, 0, 0, "Undefined", {0, 0, 0, 0}},
    {1, "", 0, 0, 0, "None", {0, 0, 0, 0}},
    {2, "V", 1, 0, 0, "Luminance8", {0, 0, 0, 0}},
    {3, "VA", 4, 0, 0, "RGBA32", {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}},
    {4, "VAG", 4, 0, 0, "RGBA32", {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}},
    {5, "VA", 4, 0, 0, "BGRA32", {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}},
    {6, "VAG", 4, 0, 0, "BGRA32", {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}},
    {7, "VA", 4, 0, 0, "RGB30A2", {0xFFC00000, 0x003FF000, 0x00000FFC, 0x00000003}},
    {8, "V", 4, 0, 0, "R11G11B10F", {0xFFE00000, 0x001FFC00, 0x000003FF, 0}},
    {9, "VA", 16, 0, 0, "RGBA128F", {0, 0, 0, 0}},
    {10, "VD", 2, 0, 0, "Depth16", {0, 0, 0, 0}},
    {11, "VD", 4, 0, 0, "Depth32", {0, 0, 0, 0}},
    {12, "VDS", 4, 0, 0, "Depth24Stencil8", {0, 0, 0, 0}},
    {13, "VC", 0, 8, 4, "BC1", {0, 0, 0, 0}},
    {14, "VCA", 0, 16, 4, "BC3", {0, 0, 0, 0}},
    {15, "VC", 0, 8, 4, "BC4", {0, 0, 0, 0}},
    {16, "VC", 0, 16, 4, "BC5", {0, 0, 0, 0}},
    {17, "VC", 0, 16, 4, "BC6H", {0, 0, 0, 0}},
    {18, "VCA", 0, 16, 4, "BC7", {0, 0, 0, 0}},
    {19, "VCPA", 0, 4, 4, "PVRTC_RGBA2", {0, 0, 0, 0}},
    {20, "VCPA", 0, 8, 4, "PVRTC_RGBA4", {0, 0, 0, 0}},
    {21, "VCPA", 0, 4, 4, "PVRTC2_RGBA2", {0, 0, 0, 0}},
    {22, "VCPA", 0, 8, 4, "PVRTC2_RGBA4", {0, 0, 0, 0}},
    {23, "VCA", 0, 16, 4, "ASTC4x4", {0, 0, 0, 0}},
    {24, "VCA", 0, 16, 6, "ASTC6x6", {0, 0, 0, 0}},
    {25, "VCA", 0, 16, 8, "ASTC8x8", {0, 0, 0, 0}},
    {26, "VCA", 0, 16, 10, "ASTC10x10", {0, 0, 0, 0}},
    {27, "VCA", 0, 16, 12, "ASTC12x12", {0, 0, 0, 0}},
    {28, "", 0, 0, 0, "<invalid TexelFormat>", {0, 0, 0, 0}},
    {255, "", 0, 0, 0, "<invalid TexelFormat>", {0, 0, 0, 0}},
};

bool flag(const FormatRow& row, char c) {
    return strchr(row.flags, c) != nullptr;
}

TEST(TexelFormatTest, EveryValueAgainstItsTableRow) {
    for (const FormatRow& row : k_formats) {
        SCOPED_TRACE(row.value);
        auto f = static_cast<TexelFormat>(row.value);
        // Validity is asked of the raw integer, before any cast. Values 0 and 1 have names but
        // still count as invalid.
        EXPECT_EQ(texelFormat_isValid(row.value), flag(row, 'V'));
        EXPECT_EQ(texelFormat_isCompressed(f), flag(row, 'C'));
        EXPECT_EQ(texelFormat_isPVRTC(f), flag(row, 'P'));
        EXPECT_EQ(texelFormat_isDepth(f), flag(row, 'D'));
        EXPECT_EQ(texelFormat_isDepthStencil(f), flag(row, 'S'));
        EXPECT_EQ(texelFormat_hasAlpha(f), flag(row, 'A'));
        EXPECT_EQ(texelFormat_needsGammaCorrection(f), flag(row, 'G'));
        EXPECT_EQ(texelFormat_stride(f), row.stride);
        EXPECT_EQ(texelFormat_blockSize(f), row.blockSize);
        EXPECT_EQ(texelFormat_blockWidth(f), row.blockExtent);
        EXPECT_EQ(texelFormat_blockHeight(f), row.blockExtent);
        EXPECT_EQ(texelFormat_blockDepth(f), flag(row, 'C') ? 1 : 0);
        EXPECT_STREQ(texelFormat_toString(f), row.name);
        EXPECT_EQ(texelFormat_redChannelMask(f), row.masks[0]);
        EXPECT_EQ(texelFormat_greenChannelMask(f), row.masks[1]);
        EXPECT_EQ(texelFormat_blueChannelMask(f), row.masks[2]);
        EXPECT_EQ(texelFormat_alphaChannelMask(f), row.masks[3]);
    }
    EXPECT_FALSE(texelFormat_isValid(-1));
    EXPECT_FALSE(texelFormat_isValid(1000));
}

struct EncodeCase {
    const char* what;
    TexelFormat format;
    Color4 color;
    // The expected return value. Zero means the format cannot be encoded, and the output must then
    // stay untouched.
    int bytes;
    uint8_t expected[4];
};

TEST(TexelFormatTest, EncodeColorTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // In the mixed RGB30A2 case red sits in the low bits: 512 + (0 << 10) + (1023 << 20) + (2 <<
    // 30) = 0xBFF00200, stored low byte first as 00 02 F0 BF. In the sRGB cases 0.5 becomes 188
    // for a color but 128 for alpha, which stays linear. Luminance8 reads only red, also through
    // the curve, and turns NaN into 0.
    const EncodeCase cases[] = {
        {"RGB30A2 white", TexelFormat::RGB30A2, {1, 1, 1, 1}, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
        // r 1023 * 0.5 = 511.5 -> 512 (even); g 0; b 1023; a 3 * 0.5 = 1.5 -> 2.
        {"RGB30A2 mixed", TexelFormat::RGB30A2, {0.5f, -1, 2, 0.5f}, 4, {0x00, 0x02, 0xF0, 0xBF}},
        {"RGBA32 clamps and ties to even",
         TexelFormat::RGBA32,
         {1.2f, -0.5f, 0.5f, 1},
         4,
         {255, 0, 128, 255}},
        {"BGRA32 swaps", TexelFormat::BGRA32, {1, 0, 0.2f, 0}, 4, {51, 0, 255, 0}},
        {"RGBA32_sRGB", TexelFormat::RGBA32_sRGB, {0.5f, 0, 1, 0.5f}, 4, {188, 0, 255, 128}},
        {"BGRA32_sRGB", TexelFormat::BGRA32_sRGB, {0.5f, 0, 1, 0.5f}, 4, {255, 0, 188, 128}},
        {"Luminance8 half", TexelFormat::Luminance8, {0.5f, 9, 9, 9}, 1, {188}},
        {"Luminance8 NaN", TexelFormat::Luminance8, {nan, 0, 0, 0}, 1, {0}},
        {"Luminance8 one", TexelFormat::Luminance8, {1, 0, 0, 0}, 1, {255}},
        {"Luminance8 above one", TexelFormat::Luminance8, {7, 0, 0, 0}, 1, {255}},
        {"Luminance8 negative", TexelFormat::Luminance8, {-1, 0, 0, 0}, 1, {0}},
        {"R11G11B10F", TexelFormat::R11G11B10F, {1, 1, 1, 1}, 0, {}},
        {"Depth32", TexelFormat::Depth32, {1, 1, 1, 1}, 0, {}},
        {"BC1", TexelFormat::BC1, {1, 1, 1, 1}, 0, {}},
        {"out of range", static_cast<TexelFormat>(40), {1, 1, 1, 1}, 0, {}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[16];
        memset(out, 0xAA, sizeof(out));
        // Has to match before the loops below, which use the count to split the buffer into
        // written and untouched bytes.
        ASSERT_EQ(texelFormat_encodeColor(c.format, c.color, out, 0), c.bytes);
        for (int i = 0; i < c.bytes; ++i) {
            EXPECT_EQ(out[i], c.expected[i]) << "byte " << i;
        }
        for (int i = c.bytes; i < 16; ++i) {
            EXPECT_EQ(out[i], 0xAA) << "byte " << i << " written past the texel";
        }
    }
    // RGBA128F: the four floats as given, NaN included.
    uint8_t out[16];
    const Color4 floats{0.25f, -3.0f, nan, 1e30f};
    ASSERT_EQ(texelFormat_encodeColor(TexelFormat::RGBA128F, floats, out, 0), 16);
    // Compared as bytes because NaN is not equal to itself. The -3 and 1e30 show that this format
    // does not clamp.
    EXPECT_EQ(memcmp(out, &floats, 16), 0);
}

// The table conversion against the sRGB curve in double precision: monotone
// over the whole range and never more than one level from the exact rounding.
TEST(TexelFormatTest, SRGBEncodingIsMonotoneAndNearTheCurve) {
    int previous = 0;
    const int steps = 100000;
    for (int i = 0; i <= steps; ++i) {
        float x = static_cast<float>(i) / steps;
        uint8_t level;
        // Luminance8 gives direct access to the curve: it writes one byte, from the red channel
        // alone.
        texelFormat_encodeColor(TexelFormat::Luminance8, Color4{x, 0, 0, 0}, &level, 0);
        ASSERT_GE(level, previous) << "at " << x;
        previous = level;
        // The sRGB curve is linear near black and a power function above. For 0.5 it gives about
        // 0.7354, or 187.5 of 255, so the encoder's 188 is within the tolerance.
        double exact = x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(double(x), 1 / 2.4) - 0.055;
        ASSERT_NEAR(level, exact * 255.0, 1.0) << "at " << x;
    }
    // The tolerance alone would accept 254 for white, so the top end is checked exactly.
    EXPECT_EQ(previous, 255);
}

TEST(TexelFormatTest, FromDepthStencilBitsTable) {
    struct Case {
        int depth;
        int stencil;
        TexelFormat expected;
    };
    // A depth of -1 leaves the choice open: Depth32 without stencil, Depth24Stencil8 with it. A
    // stencil of -1 still asks for stencil, so 16 with -1 finds no format. Stencil requests of 1,
    // 4 and 8 bits are met by the 8-bit plane while 9 is too many, and 24 bits of depth exist only
    // together with stencil.
    const Case cases[] = {
        {0, 0, TexelFormat::None},
        {16, 0, TexelFormat::Depth16},
        {32, 0, TexelFormat::Depth32},
        {-1, 0, TexelFormat::Depth32},
        {24, 0, TexelFormat::Undefined},
        {8, 0, TexelFormat::Undefined},
        {24, 8, TexelFormat::Depth24Stencil8},
        {24, 1, TexelFormat::Depth24Stencil8},
        {24, -1, TexelFormat::Depth24Stencil8},
        {-1, -1, TexelFormat::Depth24Stencil8},
        {-1, 4, TexelFormat::Depth24Stencil8},
        {24, 9, TexelFormat::Undefined},
        {24, -2, TexelFormat::Undefined},
        {32, 8, TexelFormat::Undefined},
        {16, -1, TexelFormat::Undefined},
        {0, 8, TexelFormat::Undefined},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(texelFormat_fromDepthStencilBits(c.depth, c.stencil), c.expected)
            << c.depth << ", " << c.stencil;
    }
}

} // namespace
