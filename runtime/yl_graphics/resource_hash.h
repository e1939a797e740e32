// The hash steps that resource descriptions share: folding one hash into
// another, and the byte a float contributes.
#pragma once

#include <cstdint>

namespace yorla {

// seed ^ (value + 0x9e3779b9 + (seed << 6) + (seed >> 2)), unsigned.
inline uint32_t graphics_hashCombine32(uint32_t seed, uint32_t value) {
    return seed ^ (value + 0x9e3779b9u + (seed << 6) + (seed >> 2));
}

// seed ^ (value + 0x9e3779b97f4a7c17 + (seed << 6) + (seed >> 2)), unsigned.
inline uint64_t graphics_hashCombine64(uint64_t seed, uint64_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c17ull + (seed << 6) + (seed >> 2));
}

// x x 255 (in float) truncated toward zero, kept to its low byte. A product
// outside the 32-bit integers, and NaN, gives 0.
inline uint8_t graphics_hashByte(float x) {
    float scaled = x * 255.0f;
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) {
        return 0;
    }
    return static_cast<uint8_t>(static_cast<int32_t>(scaled));
}

} // namespace yorla
