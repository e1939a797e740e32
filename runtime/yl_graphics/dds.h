// DDS texture files: recognition, header checks, the mapping of legacy pixel
// formats and DXGI numbers to texel formats, the pixel data, and two writers
// (legacy header, and the DX10 extension header). The engine keeps a
// texture's sampler settings and metadata in reserved header words. Read
// and write failures stop the program ("Read error", "Write error"), as do
// unsupported formats.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "yl_graphics/texture_format.h"

namespace yorla {

class ByteSink;
class ByteSource;
struct TextureDesc;
struct TextureMetadata;

static_assert(std::endian::native == std::endian::little, "file records are read in place");

// Microsoft's DXGI format numbering.
using DXGI_FORMAT = uint32_t;

enum : uint32_t {
    k_ddsMagic = 0x20534444, // "DDS "
    k_ddsFourCCDXT1 = 0x31545844,
    k_ddsFourCCDXT5 = 0x35545844,
    k_ddsFourCCRXGB = 0x42475852,
    k_ddsFourCCDX10 = 0x30315844,

    k_ddsFlagCaps = 0x1,
    k_ddsFlagHeight = 0x2,
    k_ddsFlagWidth = 0x4,
    k_ddsFlagPixelFormat = 0x1000,
    k_ddsFlagMipMapCount = 0x20000,
    k_ddsFlagLinearSize = 0x80000,
    k_ddsFlagDepth = 0x800000,

    k_ddsPixelFourCC = 0x4,
    k_ddsPixelRGB = 0x40,
    k_ddsPixelLuminance = 0x20000,

    k_ddsCapsComplex = 0x8,
    k_ddsCapsTexture = 0x1000,
    k_ddsCapsMipMap = 0x400000,
    k_ddsCaps2CubeMap = 0x200,
    k_ddsCaps2AllFaces = 0xFE00, // the cube bit and the six face bits
};

struct DDSPixelFormat {
    uint32_t size; // 32
    uint32_t flags;
    uint32_t fourCC;
    uint32_t rgbBitCount;
    uint32_t rBitMask;
    uint32_t gBitMask;
    uint32_t bBitMask;
    uint32_t aBitMask;
};

// The magic and the 124-byte header. reserved1 holds the engine's words:
// [1] the persistent sampler word, [2] and [3] the metadata's width and
// height, [4] and [5] extra0 and premultipliedAlpha sign-extended, [6]
// extra2 as 0 or 1; the others 0.
struct DDSHeader {
    uint32_t magic;
    uint32_t size; // 124
    uint32_t flags;
    uint32_t height;
    uint32_t width;
    uint32_t pitchOrLinearSize;
    uint32_t depth;
    uint32_t mipMapCount;
    uint32_t reserved1[11];
    DDSPixelFormat pixelFormat;
    uint32_t caps;
    uint32_t caps2;
    uint32_t caps3;
    uint32_t caps4;
    uint32_t reserved2;
};

static_assert(sizeof(DDSHeader) == 128);
static_assert(offsetof(DDSHeader, reserved1) == 32 && offsetof(DDSHeader, pixelFormat) == 76);
static_assert(offsetof(DDSHeader, caps) == 108 && offsetof(DDSHeader, reserved2) == 124);

// Follows the header when the fourCC is "DX10".
struct DDSHeaderDX10 {
    DXGI_FORMAT dxgiFormat;
    uint32_t resourceDimension;
    uint32_t miscFlag;
    uint32_t arraySize;
    uint32_t miscFlags2;
};

static_assert(sizeof(DDSHeaderDX10) == 20);

// Reads 16 bytes and puts the position back; true when they begin with "DDS".
bool dds_isDDSFile(ByteSource& source);
// Magic, non-zero width and height, pixel format size 32, header size 124.
bool dds_isValidHeader(const DDSHeader& header);

// The masks of RGBA32, BGRA32, RGB30A2 and R11G11B10F; 8-bit colour is taken
// as sRGB. Undefined for any other masks.
TexelFormat texelFormat_fromChannelMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
// Legacy pixel formats: RGB masks, "DXT1" (BC1), "DXT5" and "RXGB" (BC3),
// luminance. Anything else stops the program ("DDS format not supported").
TexelFormat dds_getTexelFormat(const DDSHeader& header);
// The shape a header describes; `dx10` is read only under the "DX10"
// fourCC. Validates nothing: callers check isValid() and at most 15 levels.
TextureFormat dds_getTextureFormat(const DDSHeader& header, const DDSHeaderDX10* dx10);

TexelFormat dds_dxgiFormatAsTexelFormat(DXGI_FORMAT format);
// BC1, BC3 and BC7 as their sRGB numbers; no number for PVRTC and ASTC (0).
// A value outside 1..27 stops the program (assertion).
DXGI_FORMAT dds_dxgiFormatFromTexelFormat(TexelFormat format);
// The other member of a linear/sRGB pair; any other number unchanged.
DXGI_FORMAT dds_dxgiFormatAsSRGB(DXGI_FORMAT format);
DXGI_FORMAT dds_dxgiFormatAsLinear(DXGI_FORMAT format);

// The pixel data: from behind the header (and the extension header) of a
// file at position 0, up to `size` bytes or what the file has.
void dds_readData(ByteSource& source, void* data, size_t size);

// The anisotropy's low byte, then minFilter, magFilter, wrapU, wrapV, wrapW
// and samplerMode in 4 bits each from bit 8. Decoding sets the anisotropy to
// the low byte.
uint32_t dds_encodePersistentTextureDesc(const TextureDesc& desc);
void dds_decodePersistentTextureDesc(uint32_t word, TextureDesc& desc);
// The persistent word and the metadata in the reserved words.
void dds_encodeTextureDesc(DDSHeader& header, const TextureDesc& desc, const TextureMetadata& metadata);
void dds_decodeTextureDesc(const DDSHeader& header, TextureDesc& desc, TextureMetadata& metadata);

// A header without a pixel format (its size word 0 too). A 1D header keeps
// height 0. A type outside 1..5 stops the program (assertion).
DDSHeader dds_makeHeader(TextureType type, int width, int height, int depth, int mips);
// arraySize applies to an array only; the resource dimension stays 0.
DDSHeaderDX10 dds_makeHeaderDX10(TextureType type, TexelFormat format, int arraySize);

// A whole file with the legacy header, data in the engine's layout. BC1 and
// BC3 are the only block formats ("Unsupported compression type" for the
// others); Luminance8 gets the luminance form, and the formats without a
// legacy form (None, RGBA128F, the depth formats) are written as
// dds_exportTextureDX10 writes them.
void dds_exportTexture(ByteSink& sink, const TextureDesc& desc, const TextureMetadata& metadata);
// A whole file with the DX10 extension header; an array's data is written
// slice after slice, each with all its levels.
void dds_exportTextureDX10(ByteSink& sink, const TextureDesc& desc, const TextureMetadata& metadata);

} // namespace yorla
