// Writing DDS files: header records, the engine's reserved words, and the two
// writers.
#include <cstring>

#include "yl_core/byte_stream.h"
#include "yl_graphics/dds.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_desc.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

// Indexed by texel format 1..27.
constexpr DXGI_FORMAT k_dxgiWrite[28] = {
    0, 0, 61, 29, 28, 91, 87, 24, 26, 2, 55, 40, 45, 72, 78, 80, 83, 95, 99, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// The standard's resource dimensions, so that other readers open the files.
constexpr uint32_t k_dimension1D = 2;
constexpr uint32_t k_dimension2D = 3;
constexpr uint32_t k_dimension3D = 4;

// Gives the DX10 path its legacy bit count. Texel values 3 to 8 are the 32-bit colour layouts; a
// format that matches no case and lies outside that range, such as BC1, gets 0, so the real layout
// has to come from the DXGI code.
uint32_t dx10BitCount(TexelFormat format) {
    switch (format) {
        case TexelFormat::Luminance8:
            return 8;
        case TexelFormat::RGBA128F:
            return 128;
        case TexelFormat::Depth16:
            return 16;
        case TexelFormat::Depth32:
        case TexelFormat::Depth24Stencil8:
            return 32;
        default:
            break;
    }
    uint8_t value = static_cast<uint8_t>(format);
    return value >= 3 && value <= 8 ? 32 : 0;
}

// Both writers start from this header. The depth argument carries depthOrSlices, but
// dds_makeHeader stores it just for a Volume, so an array's slice count is dropped here and has to
// travel in the DX10 extension.
DDSHeader headerOf(const TextureFormat& shape) {
    DDSHeader header =
        dds_makeHeader(shape.type, static_cast<int>(shape.width), static_cast<int>(shape.height),
                       static_cast<int>(shape.depthOrSlices), shape.mipCount);
    // The DDS standard fixes the pixel format record at 32 bytes, and dds_makeHeader leaves this
    // field zero.
    header.pixelFormat.size = 32;
    return header;
}

// The content in one piece: the raw block's byte count or the storage size,
// taken as 32 bits.
void writeContent(ByteSink& sink, const TextureDesc& desc) {
    uint32_t size = static_cast<uint32_t>(desc.contentSizeInBytes());
    // Empty content writes nothing and leaves the data pointer untouched, so the file ends after
    // its headers.
    if (size != 0) {
        sink.write(desc.content.data, size);
    }
}

} // namespace

// Packs the sampler state into one word: anisotropy in bits 0 to 7, then six four-bit fields.
// Anisotropy 16, both filters 1, wrapU 2 and the rest 0 give 0x00021110. Larger values are cut to
// their low bits, so anisotropy must stay within 0 to 255 and the other fields within 0 to 15 to
// survive a round trip.
uint32_t dds_encodePersistentTextureDesc(const TextureDesc& desc) {
    auto nibble = [](auto value, int shift) { return (static_cast<uint32_t>(value) & 0xF) << shift; };
    return (static_cast<uint32_t>(desc.maxAnisotropy) & 0xFF) | nibble(desc.minFilter, 8) |
           nibble(desc.magFilter, 12) | nibble(desc.wrapU, 16) | nibble(desc.wrapV, 20) |
           nibble(desc.wrapW, 24) | nibble(desc.samplerMode, 28);
}

// Mirrors the shifts of dds_encodePersistentTextureDesc. The two must change together, and a
// changed layout would misread files already written.
void dds_decodePersistentTextureDesc(uint32_t word, TextureDesc& desc) {
    auto nibble = [word](int shift) { return static_cast<uint8_t>((word >> shift) & 0xF); };
    desc.maxAnisotropy = static_cast<int32_t>(word & 0xFF);
    desc.minFilter = static_cast<SamplerFilter>(nibble(8));
    desc.magFilter = static_cast<SamplerFilter>(nibble(12));
    desc.wrapU = static_cast<SamplerWrap>(nibble(16));
    desc.wrapV = static_cast<SamplerWrap>(nibble(20));
    desc.wrapW = static_cast<SamplerWrap>(nibble(24));
    desc.samplerMode = nibble(28);
}

void dds_encodeTextureDesc(DDSHeader& header, const TextureDesc& desc, const TextureMetadata& metadata) {
    uint32_t* words = header.reserved1;
    // Clears the whole reserved block first, so word 0 and the words after 6 go out as zero.
    memset(words, 0, sizeof(header.reserved1));
    words[1] = dds_encodePersistentTextureDesc(desc);
    words[2] = metadata.width;
    words[3] = metadata.height;
    // Widening through int32_t keeps the sign: -1 is stored as 0xFFFFFFFF, and the int8_t cast in
    // dds_decodeTextureDesc turns it back into -1.
    words[4] = static_cast<uint32_t>(static_cast<int32_t>(metadata.extra0));
    words[5] = static_cast<uint32_t>(static_cast<int32_t>(metadata.premultipliedAlpha));
    words[6] = metadata.extra2 ? 1 : 0;
}

// Takes the words as they stand, with no marker checked. A header whose reserved words are all
// zero therefore yields a metadata size of 0 by 0 and zero for each sampler field.
void dds_decodeTextureDesc(const DDSHeader& header, TextureDesc& desc, TextureMetadata& metadata) {
    const uint32_t* words = header.reserved1;
    dds_decodePersistentTextureDesc(words[1], desc);
    metadata.width = words[2];
    metadata.height = words[3];
    metadata.extra0 = static_cast<int8_t>(words[4]);
    metadata.premultipliedAlpha = static_cast<int8_t>(words[5]);
    metadata.extra2 = words[6] != 0;
}

DXGI_FORMAT dds_dxgiFormatFromTexelFormat(TexelFormat format) {
    uint8_t value = static_cast<uint8_t>(format);
    // The range check keeps the table lookup in bounds. Passing it doesn't mean the format has a
    // DXGI code: values 1 and 19 to 27 are in range and return 0.
    if (value < 1 || value > 27) {
        ylAssert_terminate();
    }
    return k_dxgiWrite[value];
}

DDSHeader dds_makeHeader(TextureType type, int width, int height, int depth, int mips) {
    DDSHeader header{};
    header.magic = k_ddsMagic;
    // The standard's header size, which leaves out the four bytes of the magic.
    header.size = 124;
    header.caps = k_ddsCapsTexture;
    uint32_t common = k_ddsFlagCaps | k_ddsFlagWidth | k_ddsFlagPixelFormat;
    header.width = static_cast<uint32_t>(width);
    switch (type) {
        case TextureType::Texture1D:
            // Height stays 0 for a 1D texture, and its flag stays clear to match.
            header.flags = common;
            break;
        case TextureType::Texture2D:
        case TextureType::Array:
            header.flags = common | k_ddsFlagHeight;
            header.height = static_cast<uint32_t>(height);
            break;
        case TextureType::Volume:
            header.flags = common | k_ddsFlagHeight | k_ddsFlagDepth;
            header.height = static_cast<uint32_t>(height);
            header.depth = static_cast<uint32_t>(depth);
            break;
        case TextureType::Cube:
            header.flags = common | k_ddsFlagHeight;
            header.height = static_cast<uint32_t>(height);
            header.caps = k_ddsCapsTexture | k_ddsCapsComplex;
            header.caps2 = k_ddsCaps2AllFaces;
            break;
        default:
            ylAssert_terminate();
    }
    // A single level leaves the count at 0 and its flag clear. From two levels on, caps is
    // assigned afresh; a cube keeps its complex bit because the new value includes it, and caps2
    // isn't touched.
    if (mips >= 2) {
        header.mipMapCount = static_cast<uint32_t>(mips);
        header.flags |= k_ddsFlagMipMapCount;
        header.caps = k_ddsCapsTexture | k_ddsCapsComplex | k_ddsCapsMipMap;
    }
    return header;
}

DDSHeaderDX10 dds_makeHeaderDX10(TextureType type, TexelFormat format, int arraySize) {
    DDSHeaderDX10 header{};
    header.dxgiFormat = dds_dxgiFormatFromTexelFormat(format);
    // An array's slice count is used just for the Array type; other types report one element
    // whatever the caller passes.
    header.arraySize = type == TextureType::Array ? static_cast<uint32_t>(arraySize) : 1;
    return header;
}

// Chooses between two file forms. Formats that the masks or a four-character code can describe get
// the plain header; None, RGBA128F and the depth formats are handed to dds_exportTextureDX10,
// which writes the whole file itself.
void dds_exportTexture(ByteSink& sink, const TextureDesc& desc, const TextureMetadata& metadata) {
    const TextureFormat& shape = desc.format;
    TexelFormat texel = shape.texelFormat;
    uint8_t value = static_cast<uint8_t>(texel);
    // Checked before the first write, so an invalid format leaves the sink as it was.
    if (value == 0 || value > 27) {
        ylAssert_terminate();
    }
    if (texel == TexelFormat::None || texel == TexelFormat::RGBA128F || texelFormat_isDepth(texel)) {
        dds_exportTextureDX10(sink, desc, metadata); // no legacy form reads back as these
        return;
    }
    DDSHeader header = headerOf(shape);
    DDSPixelFormat& pixel = header.pixelFormat;
    if (texel == TexelFormat::Luminance8) {
        pixel.flags = k_ddsPixelLuminance;
        pixel.rgbBitCount = 8;
        pixel.rBitMask = 0xFF;
    } else if (value <= 8) {
        // For values up to 8 the channel masks alone tell a reader the channel order, so they must
        // agree with how the texels lie in memory.
        pixel.flags = k_ddsPixelRGB;
        pixel.rgbBitCount = 32;
        pixel.rBitMask = texelFormat_redChannelMask(texel);
        pixel.gBitMask = texelFormat_greenChannelMask(texel);
        pixel.bBitMask = texelFormat_blueChannelMask(texel);
        pixel.aBitMask = texelFormat_alphaChannelMask(texel);
    } else if (texel == TexelFormat::BC1 || texel == TexelFormat::BC3) {
        pixel.flags = k_ddsPixelFourCC | 0x80;
        pixel.fourCC = texel == TexelFormat::BC1 ? k_ddsFourCCDXT1 : k_ddsFourCCDXT5;
        header.flags |= k_ddsFlagLinearSize;
        // For block-compressed data this field holds the byte size of the top level, not a row
        // pitch and not the total of the mip chain.
        header.pitchOrLinearSize = static_cast<uint32_t>(
            textureFormat_mipmapSize(static_cast<int>(shape.width), static_cast<int>(shape.height),
                                     static_cast<int>(shape.depthOrSlices), texel));
    } else {
        ylErr_callFatalHandler("", 0, "Unsupported compression type");
    }
    dds_encodeTextureDesc(header, desc, metadata);
    // The magic is a field of the struct, so this one write covers it too. The reserved words must
    // be filled before this point.
    sink.write(&header, sizeof(header));
    writeContent(sink, desc);
}

void dds_exportTextureDX10(ByteSink& sink, const TextureDesc& desc, const TextureMetadata& metadata) {
    const TextureFormat& shape = desc.format;
    TexelFormat texel = shape.texelFormat;
    DDSHeader header = headerOf(shape);
    header.pixelFormat.flags = k_ddsPixelFourCC;
    // This code tells a reader that the extension record follows directly after the header, which
    // fixes the order of the two writes below.
    header.pixelFormat.fourCC = k_ddsFourCCDX10;
    header.pixelFormat.rgbBitCount = dx10BitCount(texel);
    dds_encodeTextureDesc(header, desc, metadata);

    DDSHeaderDX10 extension{};
    extension.dxgiFormat = dds_dxgiFormatFromTexelFormat(texel);
    extension.resourceDimension = shape.type == TextureType::Texture1D ? k_dimension1D
                                  : shape.type == TextureType::Volume  ? k_dimension3D
                                                                       : k_dimension2D;
    extension.arraySize = shape.type == TextureType::Array ? shape.depthOrSlices : 1;
    extension.miscFlags2 = shape.ddsMarker;
    sink.write(&header, sizeof(header));
    sink.write(&extension, sizeof(extension));

    // Content that isn't an array has no slices to regroup, and raw content goes out in the order
    // it is held, so both are written as one block.
    if (shape.type != TextureType::Array || desc.rawContent) {
        writeContent(sink, desc);
        return;
    }
    // The engine keeps each level's slices together; the file each slice's levels.
    const auto* data = static_cast<const uint8_t*>(desc.content.data);
    for (uint32_t s = 0; s < shape.depthOrSlices; ++s) {
        for (uint32_t m = 0; m < shape.mipCount; ++m) {
            // Shifting can reach 0 on the smaller side of a long texture, hence the clamp to 1
            // below. An 8 by 2 texture at level 3 gives 1 and 0, and is sized as 1 by 1.
            uint32_t w = shape.width >> m;
            uint32_t h = shape.height >> m;
            uint64_t n = textureFormat_mipmapSize(static_cast<int>(w > 1 ? w : 1),
                                                  static_cast<int>(h > 1 ? h : 1), 1, texel);
            if (n != 0) {
                const TextureContent::Mip& mip = desc.content.mips[m];
                // Each level's block holds its slices at equal strides. With 4 slices, a level of
                // 4096 bytes at offset 16384 has a stride of 1024, so slice 2 starts at 18432.
                sink.write(data + mip.offset + s * (mip.size / shape.depthOrSlices), n);
            }
        }
    }
}

} // namespace yorla
