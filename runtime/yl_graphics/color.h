// Colour conversions between linear colours (Color3, Color4) and sRGB-encoded
// pixels (RGBAPixel), the tables behind them, and the Vector4 view of a
// colour. The member conversions are declared with the records in
// yl_core/yl_math_types.h and defined here.
#pragma once

#include <cstdint>

#include "yl_core/yl_math_types.h"

namespace yorla {

inline constexpr RGBAPixel RGBAPixel_White{255, 255, 255, 255};

// The 104-entry table of the float-to-sRGB8 conversion, taken from
// stb_image_resize: entry (bits - 0x39000000) >> 20 of a float in
// [2^-13, 1 - 2^-24] holds a bias (high half) and a slope (low half).
extern const uint32_t (&Color_LinearToSRGB8Table)[104];

// The linear value of each 8-bit sRGB level, exact curve. Filled on the first
// call; safe when several threads make the first call at once.
const float (&color_sRGBToLinearTable())[256];
// Whether the byte table has been filled.
bool color_isSRGBToLinearTableGenerated();

inline Color4 toColor4(const Color3& c) {
    return Color4{c.r, c.g, c.b, 1.0f};
}

inline Vector4 toVector4(const Color4& c) {
    return Vector4{c.r, c.g, c.b, c.a};
}

} // namespace yorla
