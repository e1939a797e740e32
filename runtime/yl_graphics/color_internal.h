// The two float-to-byte encodings the colour, texel and palette code share.
#pragma once

#include <bit>
#include <cstdint>

#include "yl_graphics/color.h"

namespace yorla {

// Clamps run on the float's bits, where they become branch-free selects:
// non-negative floats order as their words do, and negative values and NaN
// have words above +infinity's.
inline constexpr uint32_t k_colorInfinityBits = 0x7F800000u;

// x times the largest code, rounded to nearest with ties to even, clamped to
// 0..largest (NaN gives 0); largest is at most 1023. Adding 2^23 to a value
// below 2^22 leaves the rounded integer in the float's low mantissa bits.
inline uint32_t color_quantize(float x, float largest) {
    uint32_t bits = std::bit_cast<uint32_t>(x * largest);
    uint32_t top = std::bit_cast<uint32_t>(largest);
    bits = bits > k_colorInfinityBits ? 0u : bits;
    bits = bits < top ? bits : top;
    float rounded = std::bit_cast<float>(bits) + 8388608.0f;
    return std::bit_cast<uint32_t>(rounded) & 0x3FFu;
}

inline uint8_t color_toU8(float x) {
    return static_cast<uint8_t>(color_quantize(x, 255.0f));
}

// sRGB byte of a linear value through the table: clamped to [2^-13, 1 - 2^-24]
// (NaN to the low bound), then the table's bias plus slope times the next
// eight mantissa bits.
inline uint8_t color_linearToSRGB8(float x) {
    constexpr uint32_t k_lowBits = 0x39000000u;
    constexpr uint32_t k_almostOneBits = 0x3F7FFFFFu;
    uint32_t bits = std::bit_cast<uint32_t>(x);
    bits = bits > k_colorInfinityBits ? k_lowBits : bits;
    bits = bits > k_lowBits ? bits : k_lowBits;
    bits = bits < k_almostOneBits ? bits : k_almostOneBits;
    uint32_t entry = Color_LinearToSRGB8Table[(bits - k_lowBits) >> 20];
    uint32_t bias = (entry >> 16) << 9;
    uint32_t scale = entry & 0xFFFFu;
    return static_cast<uint8_t>((bias + scale * ((bits >> 12) & 0xFFu)) >> 16);
}

} // namespace yorla
