// The plain float-to-byte colour packing that the particle bake and the line
// mesh share (no sRGB encoding).
#pragma once

#include <bit>
#include <cstdint>

#include "yl_core/yl_math_types.h"

namespace yorla {

// x 255, rounded to nearest even, clamped (NaN gives 0): adding 2^23 to a
// value in 0..255 leaves the rounded integer in the low mantissa bits.
inline uint32_t render_unitToByte(float x) {
    float v = x * 255.0f;
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    return std::bit_cast<uint32_t>(v + 8388608.0f) & 0xFFu;
}

// Red in the low byte.
inline uint32_t render_packColor(float r, float g, float b, float a) {
    return render_unitToByte(r) | render_unitToByte(g) << 8 | render_unitToByte(b) << 16 | render_unitToByte(a) << 24;
}

} // namespace yorla
