// The built-in texture files, for the module's tests.
#pragma once

#include <cstdint>

namespace yorla {

// The largest file: two slices of 4x4 RGBA texels after the header.
inline constexpr uint32_t k_builtinTextureMaxFileSize = 188;

// The file of built-in texture `index` (black, missing, white, black_array)
// into `file`: on Metal (astc) three levels of one ASTC void-extent block per
// slice, elsewhere one level of RGBA texels. Returns its size.
uint32_t builtinTextures_buildFile(int index, bool astc, uint8_t* file);

} // namespace yorla
