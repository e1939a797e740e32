/*
 * Checks the routines that reorder color bytes and widen three-byte pixels to four. The four-byte
 * swap runs over many sizes against a plain per-pixel model, the three-byte layouts against
 * literal arrays. Counts are in source bytes, not pixels, and 0xEE filler reveals writes past the
 * result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "yl_graphics/swizzle.h"

using namespace yorla;

namespace {

std::vector<uint8_t> patterned(size_t bytes) {
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        // The step of 37 is odd, so values repeat only after 256 bytes and a misplaced byte shows.
        out[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    return out;
}

// Pixel by pixel: bytes 0 and 2 of every 4 trade places.
std::vector<uint8_t> bgraModel(const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out = rgba;
    for (size_t i = 0; i + 4 <= out.size(); i += 4) {
        std::swap(out[i], out[i + 2]);
    }
    return out;
}

// Counts on both sides of the 28-byte threshold and of whole 32-byte groups.
TEST(SwizzleTest, RGBAToBGRAAgainstAPixelModel) {
    for (size_t bytes = 4; bytes <= 100; bytes += 4) {
        SCOPED_TRACE(bytes);
        const std::vector<uint8_t> source = patterned(bytes);
        const std::vector<uint8_t> expected = bgraModel(source);

        std::vector<uint8_t> out(bytes + 8, 0xEE);
        rgba_swizzleRGBA32ToBGRA32(out.data(), source.data(), bytes);
        EXPECT_EQ(memcmp(out.data(), expected.data(), bytes), 0);
        EXPECT_EQ(out[bytes], 0xEE); // nothing past the count
        EXPECT_EQ(out[bytes + 7], 0xEE);

        std::vector<uint8_t> inPlace = source;
        // Source and destination may be the same buffer when the pixel size stays the same.
        rgba_swizzleRGBA32ToBGRA32(inPlace.data(), inPlace.data(), bytes);
        EXPECT_EQ(inPlace, expected);
    }
}

TEST(SwizzleTest, ThreeByteLayouts) {
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    uint8_t out[9];
    memset(out, 0xEE, sizeof(out));
    // Six source bytes are two pixels and give eight output bytes, alpha set to 255; the ninth
    // must stay filler.
    rgba_swizzleRGB24ToRGBA32(out, rgb, 6);
    const uint8_t rgba[9] = {1, 2, 3, 255, 4, 5, 6, 255, 0xEE};
    EXPECT_EQ(memcmp(out, rgba, 9), 0);

    memset(out, 0xEE, sizeof(out));
    rgba_swizzleRGB24ToBGRA32(out, rgb, 6);
    const uint8_t bgra[9] = {3, 2, 1, 255, 6, 5, 4, 255, 0xEE};
    EXPECT_EQ(memcmp(out, bgra, 9), 0);

    memset(out, 0xEE, sizeof(out));
    rgba_swizzleRGB24ToBGR24(out, rgb, 6);
    const uint8_t bgr[7] = {3, 2, 1, 6, 5, 4, 0xEE};
    EXPECT_EQ(memcmp(out, bgr, 7), 0);

    uint8_t inPlace[6] = {1, 2, 3, 4, 5, 6};
    rgba_swizzleRGB24ToBGR24(inPlace, inPlace, 6);
    EXPECT_EQ(memcmp(inPlace, bgr, 6), 0);

    memset(out, 0xEE, sizeof(out));
    // A count of zero must write nothing.
    rgba_swizzleRGB24ToRGBA32(out, rgb, 0);
    EXPECT_EQ(out[0], 0xEE);
}

} // namespace
