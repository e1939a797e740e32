// KTX 2 texture files: the header, the texture shape it describes, the level
// data, and the Vulkan format numbers. Functions return false or 0 for a file
// they do not accept; a failed read stops the program ("Read error").
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "yl_graphics/texture_format.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

class ByteSource;
struct TextureDesc;
struct TextureMetadata;

static_assert(std::endian::native == std::endian::little, "file records are read in place");

// The 80 bytes that open a KTX 2 file, little-endian.
struct KTXHeader {
    uint8_t identifier[12];
    uint32_t vkFormat;
    uint32_t typeSize;
    uint32_t pixelWidth;
    uint32_t pixelHeight; // 0 in a 1D file
    uint32_t pixelDepth;  // 0 unless a volume
    uint32_t layerCount;  // 0: no array
    uint32_t faceCount;   // 1, or 6 for a cube
    uint32_t levelCount;  // 0 counts as 1
    uint32_t supercompressionScheme;
    uint32_t dfdByteOffset;
    uint32_t dfdByteLength;
    uint32_t kvdByteOffset;
    uint32_t kvdByteLength;
    uint64_t sgdByteOffset;
    uint64_t sgdByteLength;
};

static_assert(sizeof(KTXHeader) == 80);
static_assert(offsetof(KTXHeader, vkFormat) == 12 && offsetof(KTXHeader, levelCount) == 40);
static_assert(offsetof(KTXHeader, supercompressionScheme) == 44 && offsetof(KTXHeader, sgdByteOffset) == 64);

// One entry of the level index right behind the header, level 0 first.
struct KTXLevel {
    uint64_t byteOffset; // from the start of the file
    uint64_t byteLength;
    uint64_t uncompressedByteLength;
};

static_assert(sizeof(KTXLevel) == 24);

inline constexpr uint8_t k_ktxIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32,
                                                0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

// The KTX 2.0 identifier, and a vkFormat other than 0 or a typeSize of 1.
bool ktx_checkHeader(const KTXHeader& header);
// The shape the header describes (bytes 19 and 20 stay 0). False for more
// than 255 levels; a file with vkFormat 0 or supercompression is taken
// without validation, any other must give a valid shape. `out` may be
// partly filled on false.
bool ktx_formatFromHeader(const KTXHeader& header, TextureFormat* out);
// Reads the 80-byte header; on a valid header fills only desc->format.
// `metadata` is not written.
bool ktx_readHeader(ByteSource& source, KTXHeader* header, TextureDesc* desc, TextureMetadata* metadata);
// Reads nothing; returns true.
bool ktx_readContent(const KTXHeader& header, ByteSource& source, YlAllocator& allocator, TextureDesc& desc);
// Copies the levels as stored, back to back from level 0 (no 4-byte rounding,
// nothing expanded); returns the bytes written. 0 for a header it refuses,
// more than 15 levels, or a level that does not fit what is left of `size`;
// levels copied before that stay in the buffer.
size_t ktx_readData(ByteSource& source, void* data, size_t size);

// The Vulkan number of a texel format (0 for Undefined, None and above 27),
// and back: exactly the numbers of that table, Undefined for any other.
TexelFormat texelFormat_fromVulkan(int vkFormat);
int texelFormat_toVulkan(TexelFormat format);

} // namespace yorla
