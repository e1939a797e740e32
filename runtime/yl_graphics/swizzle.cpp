/*
 * Converts pixel buffers between byte orders, one whole source pixel per step. The 24-bit routines
 * move single bytes; the 32-bit one loads each pixel as a word and exchanges two bytes with masks,
 * in groups of eight when the buffers are disjoint. Trailing bytes short of a whole pixel are left
 * unconverted.
 */
#include "yl_graphics/swizzle.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace yorla {

static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");

namespace {

// Red and blue trade places in a little-endian RGBA word.
inline uint32_t swapRedBlue(uint32_t p) {
    // Bytes 1, 2, 3, 4 load as 0x04030201 and become 0x04010203, stored as 3, 2, 1, 4.
    return (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
}

bool overlapping(const uint8_t* a, const uint8_t* b, size_t bytes) {
    return a < b + bytes && b < a + bytes;
}

} // namespace

void rgba_swizzleRGB24ToRGBA32(void* dst, const void* src, size_t bytes) {
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    for (size_t i = 0; i + 3 <= bytes; i += 3, out += 4) {
        out[0] = in[i];
        out[1] = in[i + 1];
        out[2] = in[i + 2];
        out[3] = 255;
    }
}

void rgba_swizzleRGB24ToBGRA32(void* dst, const void* src, size_t bytes) {
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    for (size_t i = 0; i + 3 <= bytes; i += 3, out += 4) {
        out[0] = in[i + 2];
        out[1] = in[i + 1];
        out[2] = in[i];
        out[3] = 255;
    }
}

void rgba_swizzleRGB24ToBGR24(void* dst, const void* src, size_t bytes) {
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    for (size_t i = 0; i + 3 <= bytes; i += 3) {
        // All three bytes are read before any is written, so dst may equal src.
        uint8_t r = in[i];
        uint8_t g = in[i + 1];
        uint8_t b = in[i + 2];
        out[i] = b;
        out[i + 1] = g;
        out[i + 2] = r;
    }
}

void rgba_swizzleRGBA32ToBGRA32(void* dst, const void* src, size_t bytes) {
    auto* out = static_cast<uint8_t*>(dst);
    const auto* in = static_cast<const uint8_t*>(src);
    size_t i = 0;
    // Whole pixels above 28 bytes mean at least one group of 32. An in-place call counts as
    // overlapping and goes pixel by pixel below.
    if (bytes > 28 && !overlapping(out, in, bytes)) {
        // Eight pixels at a time through locals, which the compiler keeps in
        // vector registers.
        for (; i + 32 <= bytes; i += 32) {
            uint32_t group[8];
            memcpy(group, in + i, 32);
            for (uint32_t& p : group) {
                p = swapRedBlue(p);
            }
            memcpy(out + i, group, 32);
        }
    }
    // Also finishes what the groups leave: of 44 bytes, the last 12.
    for (; i + 4 <= bytes; i += 4) {
        uint32_t p;
        memcpy(&p, in + i, 4);
        p = swapRedBlue(p);
        memcpy(out + i, &p, 4);
    }
}

} // namespace yorla
