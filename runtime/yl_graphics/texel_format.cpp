/*
 * Answers questions about a texel format from one constant table indexed by the enum's number, and
 * encodes a single colour into a format's bytes. The queries that take a TexelFormat go through
 * info(), which swaps an out-of-range number for an all-zero row, or through channelMask(), which
 * does its own range check on a smaller table. So the public getters are one-line reads. Nothing
 * here keeps state, so calls may come in any order.
 */
#include "yl_graphics/texel_format.h"

#include <cstring>

#include "yl_graphics/color_internal.h"

namespace yorla {

namespace {

// One bit per fact, so a row can combine them with |. Seven of the eight bits of TexelInfo::flags
// are taken; an eighth flag still fits, a ninth needs a wider field.
enum : uint8_t {
    k_valid = 1,
    k_compressed = 2,
    k_pvrtc = 4,
    k_depth = 8,
    k_stencil = 16,
    k_alpha = 32,
    k_gamma = 64,
};

// A valid row fills either stride or the two block fields and leaves the others 0, so a caller can
// tell from a zero which way to compute a size.
struct TexelInfo {
    // Not a unique key: the sRGB and linear variants share one name.
    const char* name;
    uint8_t flags;
    uint8_t stride;
    uint8_t blockExtent; // width = height
    uint8_t blockSize;
};

constexpr uint8_t k_block = k_valid | k_compressed;

// The row number is the enum value, so rows must stay in the order of TexelFormat. A row left out
// at the end would still compile, as zeros with a null name. Block rows give bytes per square
// block: BC1 has 8 bytes for 4 x 4 texels, which is 4 bits per texel.
constexpr TexelInfo k_texelInfo[k_texelFormatCount] = {
    {"Undefined", 0, 0, 0, 0},
    {"None", 0, 0, 0, 0},
    {"Luminance8", k_valid, 1, 0, 0},
    {"RGBA32", k_valid | k_alpha, 4, 0, 0},
    {"RGBA32", k_valid | k_alpha | k_gamma, 4, 0, 0},
    {"BGRA32", k_valid | k_alpha, 4, 0, 0},
    {"BGRA32", k_valid | k_alpha | k_gamma, 4, 0, 0},
    {"RGB30A2", k_valid | k_alpha, 4, 0, 0},
    {"R11G11B10F", k_valid, 4, 0, 0},
    {"RGBA128F", k_valid | k_alpha, 16, 0, 0},
    {"Depth16", k_valid | k_depth, 2, 0, 0},
    {"Depth32", k_valid | k_depth, 4, 0, 0},
    {"Depth24Stencil8", k_valid | k_depth | k_stencil, 4, 0, 0},
    {"BC1", k_block, 0, 4, 8},
    {"BC3", k_block | k_alpha, 0, 4, 16},
    {"BC4", k_block, 0, 4, 8},
    {"BC5", k_block, 0, 4, 16},
    {"BC6H", k_block, 0, 4, 16},
    {"BC7", k_block | k_alpha, 0, 4, 16},
    {"PVRTC_RGBA2", k_block | k_pvrtc | k_alpha, 0, 4, 4},
    {"PVRTC_RGBA4", k_block | k_pvrtc | k_alpha, 0, 4, 8},
    {"PVRTC2_RGBA2", k_block | k_pvrtc | k_alpha, 0, 4, 4},
    {"PVRTC2_RGBA4", k_block | k_pvrtc | k_alpha, 0, 4, 8},
    {"ASTC4x4", k_block | k_alpha, 0, 4, 16},
    {"ASTC6x6", k_block | k_alpha, 0, 6, 16},
    {"ASTC8x8", k_block | k_alpha, 0, 8, 16},
    {"ASTC10x10", k_block | k_alpha, 0, 10, 16},
    {"ASTC12x12", k_block | k_alpha, 0, 12, 16},
};

// Red, green, blue, alpha of the formats 3..8.
constexpr uint32_t k_channelMasks[6][4] = {
    {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu},
    {0xFF000000u, 0x00FF0000u, 0x0000FF00u, 0x000000FFu},
    {0x0000FF00u, 0x00FF0000u, 0xFF000000u, 0x000000FFu},
    {0x0000FF00u, 0x00FF0000u, 0xFF000000u, 0x000000FFu},
    {0xFFC00000u, 0x003FF000u, 0x00000FFCu, 0x00000003u},
    {0xFFE00000u, 0x001FFC00u, 0x000003FFu, 0u},
};

// Stands in for numbers past the table. Its zero flags and sizes make each query answer false or
// 0, and its name is a printable string rather than null.
constexpr TexelInfo k_noInfo = {"<invalid TexelFormat>", 0, 0, 0, 0};

// The enum's base type is uint8_t, so the cast cannot give a negative index and one upper bound is
// enough. The result refers to constant static data and stays valid for the whole run.
const TexelInfo& info(TexelFormat format) {
    auto i = static_cast<unsigned>(format);
    return i < k_texelFormatCount ? k_texelInfo[i] : k_noInfo;
}

bool has(TexelFormat format, uint8_t flag) {
    return (info(format).flags & flag) != 0;
}

// Row 0 belongs to format 3, hence i - 3: R11G11B10F is 8 and reads row 5. The format is
// range-checked but the channel is not, so callers must pass 0 to 3.
uint32_t channelMask(TexelFormat format, int channel) {
    auto i = static_cast<unsigned>(format);
    return i >= 3 && i <= 8 ? k_channelMasks[i - 3][channel] : 0;
}

} // namespace

// Takes an int so that a raw number can be tested before it is cast. After a cast to the 8-bit
// enum, 258 would have become 2 and passed as Luminance8.
bool texelFormat_isValid(int format) {
    return format >= 0 && format < k_texelFormatCount && (k_texelInfo[format].flags & k_valid) != 0;
}

bool texelFormat_isCompressed(TexelFormat format) {
    return has(format, k_compressed);
}

bool texelFormat_isPVRTC(TexelFormat format) {
    return has(format, k_pvrtc);
}

bool texelFormat_isDepth(TexelFormat format) {
    return has(format, k_depth);
}

bool texelFormat_isDepthStencil(TexelFormat format) {
    return has(format, k_stencil);
}

bool texelFormat_hasAlpha(TexelFormat format) {
    return has(format, k_alpha);
}

bool texelFormat_needsGammaCorrection(TexelFormat format) {
    return has(format, k_gamma);
}

int texelFormat_blockSize(TexelFormat format) {
    return info(format).blockSize;
}

int texelFormat_blockWidth(TexelFormat format) {
    return info(format).blockExtent;
}

int texelFormat_blockHeight(TexelFormat format) {
    return info(format).blockExtent;
}

// The table has no depth column: blocks are flat, so the compressed flag alone decides between 1
// and 0.
int texelFormat_blockDepth(TexelFormat format) {
    return has(format, k_compressed) ? 1 : 0;
}

int texelFormat_stride(TexelFormat format) {
    return info(format).stride;
}

const char* texelFormat_toString(TexelFormat format) {
    return info(format).name;
}

uint32_t texelFormat_redChannelMask(TexelFormat format) {
    return channelMask(format, 0);
}

uint32_t texelFormat_greenChannelMask(TexelFormat format) {
    return channelMask(format, 1);
}

uint32_t texelFormat_blueChannelMask(TexelFormat format) {
    return channelMask(format, 2);
}

uint32_t texelFormat_alphaChannelMask(TexelFormat format) {
    return channelMask(format, 3);
}

int texelFormat_encodeColor(TexelFormat format, const Color4& color, void* out, unsigned) {
    auto* bytes = static_cast<uint8_t*>(out);
    switch (format) {
        case TexelFormat::Luminance8:
            // Only red is stored, so a grey colour should carry its level there; green, blue and
            // alpha are ignored.
            bytes[0] = color_linearToSRGB8(color.r);
            return 1;
        case TexelFormat::RGBA32_sRGB:
        case TexelFormat::RGBA32:
        case TexelFormat::BGRA32_sRGB:
        case TexelFormat::BGRA32: {
            bool srgb = format == TexelFormat::RGBA32_sRGB || format == TexelFormat::BGRA32_sRGB;
            bool blueFirst = format == TexelFormat::BGRA32_sRGB || format == TexelFormat::BGRA32;
            // Used for the colour channels only. Alpha is coverage rather than light, so it stays
            // linear in the sRGB formats too.
            auto encode = [srgb](float x) { return srgb ? color_linearToSRGB8(x) : color_toU8(x); };
            bytes[0] = encode(blueFirst ? color.b : color.r);
            bytes[1] = encode(color.g);
            bytes[2] = encode(blueFirst ? color.r : color.b);
            bytes[3] = color_toU8(color.a);
            return 4;
        }
        case TexelFormat::RGB30A2: {
            // Each quantized value must fit its field of 10, 10, 10 or 2 bits, or it would spill
            // into the next channel. Opaque pure red gives 1023 | 3 << 30 = 0xC00003FF.
            uint32_t word = color_quantize(color.r, 1023.0f) | color_quantize(color.g, 1023.0f) << 10 |
                            color_quantize(color.b, 1023.0f) << 20 | color_quantize(color.a, 3.0f) << 30;
            // Splitting by shifts fixes the byte order as low byte first on any host; 0xC00003FF
            // is written as FF 03 00 C0.
            const uint8_t le[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16),
                                   uint8_t(word >> 24)};
            memcpy(bytes, le, 4);
            return 4;
        }
        case TexelFormat::RGBA128F:
            // Copies the floats as they are, with no clamp or encoding, so values above 1 survive.
            // It relies on Color4 holding four 32-bit floats in r, g, b, a order.
            memcpy(bytes, &color, 16);
            return 16;
        default:
            return 0;
    }
}

// Zero stencil bits is an exact request for no stencil, so (24, 0) gives Undefined, as there is no
// depth-only 24-bit format. With stencil wanted, the one candidate is Depth24Stencil8: (-1, 8)
// matches it, while (32, 8) does not.
TexelFormat texelFormat_fromDepthStencilBits(int depthBits, int stencilBits) {
    if (stencilBits == 0) {
        switch (depthBits) {
            case 0:
                return TexelFormat::None;
            case 16:
                return TexelFormat::Depth16;
            case 32:
            case -1:
                return TexelFormat::Depth32;
            default:
                return TexelFormat::Undefined;
        }
    }
    bool stencil = stencilBits == -1 || (stencilBits >= 1 && stencilBits <= 8);
    bool depth = depthBits == 24 || depthBits == -1;
    return stencil && depth ? TexelFormat::Depth24Stencil8 : TexelFormat::Undefined;
}

} // namespace yorla
