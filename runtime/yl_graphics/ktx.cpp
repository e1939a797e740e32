/*
 * Translates KTX 2 headers into the engine's texture shape and copies level data out of a file as
 * stored. ktx_readHeader and ktx_readData each read the header themselves, so the source must
 * stand at the start of the file for either call. The level data is then found through the offsets
 * in the level index. One table serves both directions of the Vulkan format mapping.
 */
#include "yl_graphics/ktx.h"

#include <cstring>

#include "yl_core/byte_stream.h"
#include "yl_graphics/texture_desc.h"

namespace yorla {

namespace {

// The position is the numeric value of a TexelFormat, so the order must follow that enum: value 3
// maps to 43. The first two entries have no Vulkan number.
constexpr int k_vulkanNumbers[28] = {
    0,   0,   9,   43,  37,  50,         44,         64,         122,        109, 124, 126, 129, 132,
    138, 139, 141, 144, 146, 1000054004, 1000054005, 1000054006, 1000054007, 158, 166, 172, 180, 184,
};

// The order of the tests decides: six faces win over layers, layers over depth, and depth over
// height. A header with 4 layers and a height of 256 is therefore an Array, not a Texture2D.
TextureType typeFromHeader(const KTXHeader& header) {
    if (header.faceCount == 6) {
        return TextureType::Cube;
    }
    if (header.faceCount != 1) {
        return TextureType::Undefined;
    }
    if (header.layerCount != 0) {
        return TextureType::Array;
    }
    if (header.pixelDepth != 0) {
        return TextureType::Volume;
    }
    if (header.pixelHeight != 0) {
        return TextureType::Texture2D;
    }
    return header.pixelWidth != 0 ? TextureType::Texture1D : TextureType::Undefined;
}

// An offset past what a position holds reads nothing ("Read error") instead of
// turning negative.
int64_t positionOf(uint64_t offset) {
    return offset > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(offset);
}

} // namespace

bool ktx_checkHeader(const KTXHeader& header) {
    return memcmp(header.identifier, k_ktxIdentifier, sizeof(k_ktxIdentifier)) == 0 &&
           (header.vkFormat != 0 || header.typeSize == 1);
}

bool ktx_formatFromHeader(const KTXHeader& header, TextureFormat* out) {
    *out = TextureFormat{};
    out->width = header.pixelWidth;
    out->height = header.pixelHeight;
    out->depthOrSlices = header.pixelDepth != 0 ? header.pixelDepth : 1;
    out->type = typeFromHeader(header);
    out->texelFormat = texelFormat_fromVulkan(static_cast<int>(header.vkFormat));
    // mipCount is a single byte, so a count of 256 would be stored as 0.
    if (header.levelCount > 255) {
        return false;
    }
    out->mipCount = static_cast<uint8_t>(header.levelCount != 0 ? header.levelCount : 1);
    // For layered files the layer count replaces the depth set above, since both share one field.
    if (header.layerCount != 0) {
        out->depthOrSlices = header.layerCount;
    }
    out->rowPitch =
        static_cast<uint32_t>(textureFormat_rowPitch(static_cast<int>(out->width), out->texelFormat));
    if (header.vkFormat == 0 || header.supercompressionScheme != 0) {
        return true;
    }
    return out->isValid();
}

bool ktx_readHeader(ByteSource& source, KTXHeader* header, TextureDesc* desc, TextureMetadata*) {
    source.read(header, sizeof(KTXHeader));
    if (!ktx_checkHeader(*header)) {
        return false;
    }
    return ktx_formatFromHeader(*header, &desc->format);
}

// Reads nothing: the level data comes through ktx_readData.
bool ktx_readContent(const KTXHeader&, ByteSource&, YlAllocator&, TextureDesc&) {
    return true;
}

size_t ktx_readData(ByteSource& source, void* data, size_t size) {
    KTXHeader header;
    source.read(&header, sizeof(header));
    TextureFormat format;
    if (!ktx_checkHeader(header) || !ktx_formatFromHeader(header, &format)) {
        return 0;
    }
    uint32_t levels = header.levelCount != 0 ? header.levelCount : 1;
    // The index array below has room for this many entries, so the count must be checked before
    // the read.
    if (levels > k_textureMaxMipLevels) {
        return 0;
    }
    KTXLevel index[k_textureMaxMipLevels];
    source.read(index, levels * sizeof(KTXLevel));
    // Level 0 is checked ahead of the loop, so the subtraction there cannot wrap: each length
    // taken from left was already found to fit. With size 100 and lengths 64 and 16, left drops to
    // 36 and the second level fits.
    if (index[0].byteLength > size) {
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(data);
    size_t written = 0;
    size_t left = size;
    for (uint32_t i = 0; i < levels; ++i) {
        if (i > 0) {
            left -= index[i - 1].byteLength;
            if (index[i].byteLength > left) {
                return 0;
            }
        }
        source.setPosition(positionOf(index[i].byteOffset));
        if (index[i].byteLength != 0) {
            source.read(out + written, index[i].byteLength);
        }
        written += index[i].byteLength;
    }
    return written;
}

TexelFormat texelFormat_fromVulkan(int vkFormat) {
    if (vkFormat == 0) {
        return TexelFormat::Undefined;
    }
    // The search starts at 2 because the first two entries both hold 0, which was handled above.
    // Number 37 gives value 4.
    for (int i = 2; i < 28; ++i) {
        if (k_vulkanNumbers[i] == vkFormat) {
            return static_cast<TexelFormat>(i);
        }
    }
    return TexelFormat::Undefined;
}

int texelFormat_toVulkan(TexelFormat format) {
    uint8_t value = static_cast<uint8_t>(format);
    return value < 28 ? k_vulkanNumbers[value] : 0;
}

} // namespace yorla
