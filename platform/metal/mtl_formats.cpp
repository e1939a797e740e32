// The pixel formats the layer knows and how GL stores them.
#include "metal/mtl_formats_internal.h"

namespace mtl::detail {
namespace {

using PF = PixelFormat;

// format, name, internal, transfer format, transfer type, bytes, block w, h,
// colour renderable, depth, stencil, pvrtc, astc
const FormatInfo k_formats[] = {
    {PF::R8Unorm, "R8Unorm", GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, 1, true, false, false, false, false},
    {PF::RGBA8Unorm, "RGBA8Unorm", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, 1, true, false, false, false,
     false},
    {PF::RGBA8Unorm_sRGB, "RGBA8Unorm_sRGB", GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, 1, true, false,
     false, false, false},
    {PF::BGRA8Unorm, "BGRA8Unorm", GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 1, 1, true, false, false, false,
     false},
    {PF::BGRA8Unorm_sRGB, "BGRA8Unorm_sRGB", GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 1, 1, true, false,
     false, false, false},
    {PF::RGB10A2Unorm, "RGB10A2Unorm", GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, 1, 1, true,
     false, false, false, false},
    {PF::RG11B10Float, "RG11B10Float", GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 4, 1, 1,
     true, false, false, false, false},
    {PF::RGBA32Float, "RGBA32Float", GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, 1, 1, true, false, false, false,
     false},
    {PF::PVRTC_RGBA_2BPP_sRGB, "PVRTC_RGBA_2BPP_sRGB", 0, 0, 0, 8, 8, 4, false, false, false, true, false},
    {PF::PVRTC_RGBA_4BPP_sRGB, "PVRTC_RGBA_4BPP_sRGB", 0, 0, 0, 8, 4, 4, false, false, false, true, false},
    {PF::ASTC_4x4_sRGB, "ASTC_4x4_sRGB", GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, 0, 0, 16, 4, 4, false,
     false, false, false, true},
    {PF::ASTC_6x6_sRGB, "ASTC_6x6_sRGB", GL_COMPRESSED_SRGB8_ALPHA8_ASTC_6x6_KHR, 0, 0, 16, 6, 6, false,
     false, false, false, true},
    {PF::ASTC_8x8_sRGB, "ASTC_8x8_sRGB", GL_COMPRESSED_SRGB8_ALPHA8_ASTC_8x8_KHR, 0, 0, 16, 8, 8, false,
     false, false, false, true},
    {PF::ASTC_10x10_sRGB, "ASTC_10x10_sRGB", GL_COMPRESSED_SRGB8_ALPHA8_ASTC_10x10_KHR, 0, 0, 16, 10, 10,
     false, false, false, false, true},
    {PF::ASTC_12x12_sRGB, "ASTC_12x12_sRGB", GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, 0, 0, 16, 12, 12,
     false, false, false, false, true},
    {PF::Depth16Unorm, "Depth16Unorm", GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 1, 1,
     false, true, false, false, false},
    {PF::Depth32Float, "Depth32Float", GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, 1, 1, false,
     true, false, false, false},
    {PF::Depth32Float_Stencil8, "Depth32Float_Stencil8", GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL,
     GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, 1, 1, false, true, true, false, false},
};

} // namespace

// Searches the table from the top and returns the address of the entry itself, not a copy. The
// table is static and const, so the pointer stays valid for the whole run and a texture can hold
// on to it. Sizes in an entry count blocks, not texels: a 13 x 7 image in ASTC_6x6_sRGB needs 3 x
// 2 blocks of 16 bytes, 96 bytes in all, while an RGBA8Unorm block is a single texel of 4 bytes.
const FormatInfo* formatInfo(PixelFormat format) {
    for (const FormatInfo& f : k_formats) {
        // Matching goes by the enum value and not by position, so entries may stand in any order.
        // Of two entries with the same format only the first would ever be found.
        if (f.format == format) {
            return &f;
        }
    }
    // Reached for a value without an entry, such as PixelFormat::Invalid; callers must test for
    // null before they read a field.
    return nullptr;
}

} // namespace mtl::detail
