/*
 * Reads DDS files: recognises them, checks the header, turns it into a TextureFormat and fetches
 * the pixel data. The format comes from the DXGI number when the DX10 extension is present,
 * otherwise from the legacy flags, masks or fourCC. Unknown DXGI numbers and unknown channel masks
 * give Undefined, while other unsupported legacy formats go to the error handler, so callers must
 * check the result. dds_readData parses the header again by itself and needs no state from the
 * other functions.
 */
#include "yl_graphics/dds.h"

#include <initializer_list>

#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

struct DxgiRead {
    DXGI_FORMAT dxgi;
    TexelFormat format;
};

// Several numbers may share a texel format: 71 and 72 both give BC1, so the linear or sRGB
// distinction of block formats is lost on reading.
constexpr DxgiRead k_dxgiRead[] = {
    {2, TexelFormat::RGBA128F},
    {24, TexelFormat::RGB30A2},
    {26, TexelFormat::R11G11B10F},
    {28, TexelFormat::RGBA32},
    {29, TexelFormat::RGBA32_sRGB},
    {40, TexelFormat::Depth32},
    {45, TexelFormat::Depth24Stencil8},
    {55, TexelFormat::Depth16},
    {61, TexelFormat::Luminance8},
    {71, TexelFormat::BC1},
    {72, TexelFormat::BC1},
    {77, TexelFormat::BC3},
    {78, TexelFormat::BC3},
    {87, TexelFormat::BGRA32},
    {91, TexelFormat::BGRA32_sRGB},
    {95, TexelFormat::BC6H},
    {98, TexelFormat::BC7},
    {99, TexelFormat::BC7},
};

// Linear first.
constexpr DXGI_FORMAT k_srgbPairs[][2] = {{28, 29}, {71, 72}, {74, 75}, {77, 78},
                                          {87, 91}, {88, 93}, {98, 99}};

// Alpha has to match too; the same colour masks with a different alpha mask are another format.
bool masksOf(TexelFormat format, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    return red == texelFormat_redChannelMask(format) && green == texelFormat_greenChannelMask(format) &&
           blue == texelFormat_blueChannelMask(format) && alpha == texelFormat_alphaChannelMask(format);
}

} // namespace

bool dds_isDDSFile(ByteSource& source) {
    int64_t position = source.position;
    uint8_t bytes[16];
    source.read(bytes, sizeof(bytes));
    source.setPosition(position);
    // Tests only three characters; dds_isValidHeader compares the complete four-byte magic.
    return bytes[0] == 'D' && bytes[1] == 'D' && bytes[2] == 'S';
}

bool dds_isValidHeader(const DDSHeader& header) {
    return header.magic == k_ddsMagic && header.height != 0 && header.width != 0 &&
           header.pixelFormat.size == 32 && header.size == 124;
}

TexelFormat texelFormat_fromChannelMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    // The linear formats share these masks; a legacy header cannot tell them apart.
    for (TexelFormat format : {TexelFormat::RGBA32_sRGB, TexelFormat::BGRA32_sRGB, TexelFormat::RGB30A2,
                               TexelFormat::R11G11B10F}) {
        if (masksOf(format, red, green, blue, alpha)) {
            return format;
        }
    }
    return TexelFormat::Undefined;
}

// The flags are tested in a fixed order, so RGB wins over a fourCC and both win over luminance.
// RGB with unknown masks returns Undefined instead of reaching the error handler.
TexelFormat dds_getTexelFormat(const DDSHeader& header) {
    const DDSPixelFormat& pixel = header.pixelFormat;
    if (pixel.flags & k_ddsPixelRGB) {
        return texelFormat_fromChannelMasks(pixel.rBitMask, pixel.gBitMask, pixel.bBitMask, pixel.aBitMask);
    }
    if (pixel.flags & k_ddsPixelFourCC) {
        switch (pixel.fourCC) {
            case k_ddsFourCCDXT1:
                return TexelFormat::BC1;
            case k_ddsFourCCDXT5:
            case k_ddsFourCCRXGB:
                return TexelFormat::BC3;
            default:
                ylErr_callDataErrorHandler("DDS format not supported");
        }
    }
    if (pixel.flags & k_ddsPixelLuminance) {
        return TexelFormat::Luminance8;
    }
    // No return follows, so this relies on the handler not coming back.
    ylErr_callDataErrorHandler("DDS format not supported");
}

TextureFormat dds_getTextureFormat(const DDSHeader& header, const DDSHeaderDX10* dx10) {
    TexelFormat texel;
    int32_t slices = 1;
    // Decided by the fourCC alone, without looking at the pixel flags; dx10 must then point to a
    // header and may be null otherwise.
    if (header.pixelFormat.fourCC == k_ddsFourCCDX10) {
        // 93 and 88 are not in the read table, so dds_dxgiFormatAsTexelFormat alone would answer
        // Undefined for them.
        texel = dx10->dxgiFormat == 93   ? TexelFormat::BGRA32_sRGB
                : dx10->dxgiFormat == 88 ? TexelFormat::BGRA32
                                         : dds_dxgiFormatAsTexelFormat(dx10->dxgiFormat);
        slices = static_cast<int32_t>(dx10->arraySize);
    } else {
        texel = dds_getTexelFormat(header);
    }
    // The first match wins. An arraySize of 6 gives an Array even with the cube bit set, while an
    // arraySize of 1 falls through to the depth and cube tests.
    TextureType type = slices >= 2                        ? TextureType::Array
                       : header.depth >= 2                ? TextureType::Volume
                       : header.caps2 & k_ddsCaps2CubeMap ? TextureType::Cube
                                                          : TextureType::Texture2D;
    uint32_t depth = header.depth != 0 ? header.depth : 1;
    uint32_t mips = header.mipMapCount;
    // A header may leave the level count at 0; it is then derived from the dimensions.
    if (mips == 0) {
        mips = static_cast<uint32_t>(textureFormat_mipmapLevels(
            static_cast<int>(header.width), static_cast<int>(header.height), static_cast<int>(depth)));
    }
    TextureFormat format{};
    format.width = header.width;
    format.height = header.height;
    // One field serves two meanings: the slice count for arrays, the depth for everything else,
    // where a header depth of 0 has become 1.
    format.depthOrSlices = type == TextureType::Array ? static_cast<uint32_t>(slices) : depth;
    format.rowPitch = static_cast<uint32_t>(textureFormat_rowPitch(static_cast<int>(header.width), texel));
    format.mipCount = static_cast<uint8_t>(mips);
    format.texelFormat = texel;
    format.type = type;
    format.ddsMarker = 0xFF;
    return format;
}

TexelFormat dds_dxgiFormatAsTexelFormat(DXGI_FORMAT format) {
    for (const DxgiRead& entry : k_dxgiRead) {
        if (entry.dxgi == format) {
            return entry.format;
        }
    }
    return TexelFormat::Undefined;
}

DXGI_FORMAT dds_dxgiFormatAsSRGB(DXGI_FORMAT format) {
    // Looks only at the linear member: 28 becomes 29, while 29 matches nothing and comes back as
    // it is. The function below searches the other column.
    for (const auto& pair : k_srgbPairs) {
        if (pair[0] == format) {
            return pair[1];
        }
    }
    return format;
}

DXGI_FORMAT dds_dxgiFormatAsLinear(DXGI_FORMAT format) {
    for (const auto& pair : k_srgbPairs) {
        if (pair[1] == format) {
            return pair[0];
        }
    }
    return format;
}

void dds_readData(ByteSource& source, void* data, size_t size) {
    DDSHeader header;
    source.read(&header, sizeof(header));
    // The header's size field does not count the 4-byte magic: 4 + 124 puts the data at 128, or at
    // 148 behind the 20-byte extension.
    int64_t start = 4 + static_cast<int64_t>(header.size);
    if (header.pixelFormat.fourCC == k_ddsFourCCDX10) {
        start += static_cast<int64_t>(sizeof(DDSHeaderDX10));
    }
    source.setPosition(start);
    // The seek has already happened, so a request for 0 bytes still leaves the source at the pixel
    // data.
    if (size == 0) {
        return;
    }
    int64_t end = source.size();
    // Compared as signed values before the cast, since a start past the end would otherwise wrap
    // to a huge count. For a 1000-byte file with the extension 852 bytes are left, so a request
    // for 1024 reads 852.
    uint64_t left = start < end ? static_cast<uint64_t>(end - start) : 0;
    source.read(data, size < left ? size : left);
}

} // namespace yorla
