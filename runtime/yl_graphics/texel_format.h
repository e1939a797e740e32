// The 28 texel formats and their per-format facts (validity, blocks, strides,
// channel masks, names), one texel of a colour in a format, and the depth
// format for a bit count. Pure table lookups; values above 27 give 0 or false.
#pragma once

#include <cstdint>

#include "yl_core/yl_math_types.h"

namespace yorla {

enum class TexelFormat : uint8_t {
    Undefined = 0,
    None = 1, // no texture, for example no depth buffer
    Luminance8 = 2,
    RGBA32_sRGB = 3,
    RGBA32 = 4,
    BGRA32_sRGB = 5,
    BGRA32 = 6,
    RGB30A2 = 7, // 10-bit R, G, B and 2-bit A in one word, R in the low bits
    R11G11B10F = 8,
    RGBA128F = 9,
    Depth16 = 10,
    Depth32 = 11,
    Depth24Stencil8 = 12,
    BC1 = 13,
    BC3 = 14,
    BC4 = 15,
    BC5 = 16,
    BC6H = 17,
    BC7 = 18,
    PVRTC_RGBA2 = 19,
    PVRTC_RGBA4 = 20,
    PVRTC2_RGBA2 = 21,
    PVRTC2_RGBA4 = 22,
    ASTC4x4 = 23,
    ASTC6x6 = 24,
    ASTC8x8 = 25,
    ASTC10x10 = 26,
    ASTC12x12 = 27,
};

inline constexpr int k_texelFormatCount = 28;

// 2..27: Undefined and None are no texel formats.
bool texelFormat_isValid(int format);
bool texelFormat_isCompressed(TexelFormat format); // 13..27
bool texelFormat_isPVRTC(TexelFormat format);      // 19..22
bool texelFormat_isDepth(TexelFormat format);      // 10..12
bool texelFormat_isDepthStencil(TexelFormat format);
bool texelFormat_hasAlpha(TexelFormat format);
// The linear 8-bit colour formats RGBA32 and BGRA32.
bool texelFormat_needsGammaCorrection(TexelFormat format);
// Block facts of the compressed formats, 0 for the others; width equals height.
int texelFormat_blockSize(TexelFormat format); // bytes per block
int texelFormat_blockWidth(TexelFormat format);
int texelFormat_blockHeight(TexelFormat format);
int texelFormat_blockDepth(TexelFormat format);
// Bytes per texel of the uncompressed formats 2..12, else 0.
int texelFormat_stride(TexelFormat format);
// "RGBA32" for both 3 and 4, "BGRA32" for 5 and 6; "<invalid TexelFormat>" above 27.
const char* texelFormat_toString(TexelFormat format);
// Channel masks of the packed formats 3..8 as the DDS writer stores them, else 0.
uint32_t texelFormat_redChannelMask(TexelFormat format);
uint32_t texelFormat_greenChannelMask(TexelFormat format);
uint32_t texelFormat_blueChannelMask(TexelFormat format);
uint32_t texelFormat_alphaChannelMask(TexelFormat format);

// Writes one texel of a linear colour to out (room for 16 bytes) and returns
// its byte count: 1 for Luminance8, 4 for the 8-bit and RGB30A2 formats, 16 for
// RGBA128F, 0 (nothing written) for every other format. sRGB formats encode
// the colour channels through the sRGB table; alpha and linear channels are
// x 255, rounded to nearest (ties to even) and clamped. The last argument is
// not used.
int texelFormat_encodeColor(TexelFormat format, const Color4& color, void* out, unsigned unused);

// The depth format for bit counts, -1 standing for any: (0, 0) None, (16, 0)
// Depth16, (32 or -1, 0) Depth32, (24 or -1, 1..8 or -1) Depth24Stencil8,
// else Undefined.
TexelFormat texelFormat_fromDepthStencilBits(int depthBits, int stencilBits);

} // namespace yorla
