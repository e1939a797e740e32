// DDS files written word by word at their byte offsets: recognition, header
// checks, the format tables, the engine's reserved words, the pixel data,
// and both writers read back through the reading functions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "fatal_capture.h"
#include "texture_test_support.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/dds.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_desc.h"

using namespace yorla;
using yorla::test::putU32;

namespace {

// Assembles the value from its lowest byte up, so it matches the file's little-endian words
// whatever the host's byte order. The caller keeps at + 4 within the vector; operator[] does not
// check it.
uint32_t getU32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value |= uint32_t(bytes[at + i]) << (8 * i);
    }
    return value;
}

// Four-character codes as little-endian words: the first letter sits in the lowest byte, so
// 0x31545844 is stored as 44 58 54 31, the letters DXT1.
constexpr uint32_t k_dxt1 = 0x31545844, k_dxt5 = 0x35545844, k_rxgb = 0x42475852, k_dx10 = 0x30315844;

// The defaults describe a valid 4 x 4 file with 32-bit RGBA masks and no fourCC, so a test changes
// just the fields it is about. `data` goes behind the headers as it stands; nothing ties its
// length to the extents.
struct DdsSpec {
    uint32_t magic = 0x20534444, size = 124, flags = 0x1007, height = 4, width = 4, pitch = 0, depth = 0,
             mipMapCount = 1;
    uint32_t reserved[11] = {};
    uint32_t pixelSize = 32, pixelFlags = 0x40, fourCC = 0, bitCount = 32;
    uint32_t masks[4] = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
    uint32_t caps = 0x1000, caps2 = 0;
    uint32_t dx10[5] = {28, 3, 0, 1, 0}; // written when fourCC is "DX10"
    std::vector<uint8_t> data;
};

std::vector<uint8_t> ddsFile(const DdsSpec& s) {
    // The plain header takes 128 bytes; the extension adds five words, 20 bytes, and moves the
    // pixel data to byte 148. Words not written below stay zero.
    std::vector<uint8_t> bytes(s.fourCC == k_dx10 ? 148 : 128, 0);
    const uint32_t head[] = {s.magic, s.size, s.flags, s.height, s.width, s.pitch, s.depth, s.mipMapCount};
    for (int i = 0; i < 8; ++i) {
        putU32(bytes, 4 * i, head[i]);
    }
    for (int i = 0; i < 11; ++i) {
        putU32(bytes, 32 + 4 * i, s.reserved[i]);
    }
    const uint32_t pixel[] = {s.pixelSize, s.pixelFlags, s.fourCC,   s.bitCount,
                              s.masks[0],  s.masks[1],   s.masks[2], s.masks[3]};
    for (int i = 0; i < 8; ++i) {
        // The pixel format follows 8 head words and 11 reserved words: (8 + 11) x 4 = 76. Its own
        // 8 words end at 108, where the caps begin.
        putU32(bytes, 76 + 4 * i, pixel[i]);
    }
    putU32(bytes, 108, s.caps);
    putU32(bytes, 112, s.caps2);
    if (s.fourCC == k_dx10) {
        for (int i = 0; i < 5; ++i) {
            putU32(bytes, 128 + 4 * i, s.dx10[i]);
        }
    }
    bytes.insert(bytes.end(), s.data.begin(), s.data.end());
    return bytes;
}

DDSHeader headerOf(const DdsSpec& spec) {
    std::vector<uint8_t> file = ddsFile(spec);
    DDSHeader header;
    memcpy(&header, file.data(), sizeof(header));
    return header;
}

DDSHeaderDX10 dx10Of(const DdsSpec& spec) {
    DDSHeaderDX10 dx10;
    memcpy(&dx10, spec.dx10, sizeof(dx10));
    return dx10;
}

std::vector<uint8_t> written(const StringSink& sink) {
    const auto* bytes = static_cast<const uint8_t*>(sink.buffer);
    return std::vector<uint8_t>(bytes, bytes + sink.position);
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        // Steps of 7 modulo 256 repeat only after 256 bytes, so data moved by a few bytes no
        // longer compares equal.
        bytes[i] = uint8_t(seed + i * 7);
    }
    return bytes;
}

TEST(DDSReadTest, RecognitionKeepsThePosition) {
    std::vector<uint8_t> bytes = {'x', 'x', 'D', 'D', 'S', ' '};
    bytes.resize(40, 0);
    BufferedSource source(bytes.data(), int64_t(bytes.size()));
    // Starting away from zero tells a restored position from one that was merely reset to the
    // start.
    source.position = 2;
    EXPECT_TRUE(dds_isDDSFile(source));
    EXPECT_EQ(2, source.position);
    source.position = 0;
    EXPECT_FALSE(dds_isDDSFile(source));
    EXPECT_EQ(0, source.position);
    // Ten bytes would cover the four magic bytes, yet the check asks for more than that, so a
    // source this close to its end is a data error and not a plain false.
    source.position = 30; // 10 bytes left
    EXPECT_DATA_ERROR(dds_isDDSFile(source), "Read error");
}

TEST(DDSReadTest, AValidHeaderHasTheMagicSizesAndExtents) {
    struct Case {
        const char* name;
        std::function<void(DdsSpec&)> change;
        bool valid;
    } cases[] = {
        {"as written", [](DdsSpec&) {}, true},
        {"magic", [](DdsSpec& s) { s.magic = 0x20534445; }, false},
        {"no width", [](DdsSpec& s) { s.width = 0; }, false},
        {"no height", [](DdsSpec& s) { s.height = 0; }, false},
        {"pixel format size", [](DdsSpec& s) { s.pixelSize = 24; }, false},
        {"header size", [](DdsSpec& s) { s.size = 128; }, false},
    };
    for (const Case& c : cases) {
        // A fresh spec for each case keeps one case's change from reaching the next, so a false
        // result comes from that single field.
        DdsSpec spec;
        c.change(spec);
        EXPECT_EQ(c.valid, dds_isValidHeader(headerOf(spec))) << c.name;
    }
}

TEST(DDSReadTest, LegacyPixelFormatsMapToTexelFormats) {
    using TF = TexelFormat;
    // Flag 0x40 selects by the channel masks, 0x4 by the fourCC, and 0x20000 gives luminance. The
    // masks are tried first, as the case with flags 0x44 shows: its DXT1 code is ignored. Masks
    // that match no known set give Undefined and raise no error.
    struct Case {
        const char* name;
        uint32_t flags, fourCC;
        uint32_t masks[4];
        TF expected;
    } cases[] = {
        {"RGBA masks: never the linear format",
         0x41,
         0,
         {0xFF000000, 0xFF0000, 0xFF00, 0xFF},
         TF::RGBA32_sRGB},
        {"BGRA masks", 0x41, 0, {0xFF00, 0xFF0000, 0xFF000000, 0xFF}, TF::BGRA32_sRGB},
        {"10-bit masks", 0x41, 0, {0xFFC00000, 0x3FF000, 0xFFC, 0x3}, TF::RGB30A2},
        {"packed float masks", 0x40, 0, {0xFFE00000, 0x1FFC00, 0x3FF, 0}, TF::R11G11B10F},
        {"other masks", 0x40, 0, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, TF::Undefined},
        {"RGB wins over a fourCC", 0x44, k_dxt1, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, TF::RGBA32_sRGB},
        {"DXT1", 0x4, k_dxt1, {}, TF::BC1},
        {"DXT5", 0x4, k_dxt5, {}, TF::BC3},
        {"RXGB", 0x84, k_rxgb, {}, TF::BC3},
        {"luminance", 0x20000, 0, {0xFF, 0, 0, 0}, TF::Luminance8},
    };
    for (const Case& c : cases) {
        DdsSpec spec;
        spec.pixelFlags = c.flags;
        spec.fourCC = c.fourCC;
        memcpy(spec.masks, c.masks, sizeof(spec.masks));
        EXPECT_EQ(c.expected, dds_getTexelFormat(headerOf(spec))) << c.name;
    }
    // Unlike unknown masks, an unsupported fourCC is a data error, and so is a pixel format that
    // has only the alpha flag.
    DdsSpec dxt3;
    dxt3.pixelFlags = 0x4;
    dxt3.fourCC = 0x33545844;
    EXPECT_DATA_ERROR(dds_getTexelFormat(headerOf(dxt3)), "DDS format not supported");
    DdsSpec none;
    none.pixelFlags = 0x2; // alpha only
    EXPECT_DATA_ERROR(dds_getTexelFormat(headerOf(none)), "DDS format not supported");
}

TEST(DDSReadTest, TheShapeComesFromTheHeaderAndTheExtension) {
    using TT = TextureType;
    using TF = TexelFormat;
    // A stored mip count of 0 at 256 x 64 gives 9 levels, from 256 down to 1; a count of 300 keeps
    // its low 8 bits, 44. BC1 at width 10 takes 3 blocks of 8 bytes, a row of 24. An array size of
    // 6 outranks the cube bits and gives an Array.
    struct Case {
        const char* name;
        std::function<void(DdsSpec&)> change;
        uint32_t width, height, slices;
        TT type;
        TF texel;
        uint32_t rowPitch, mips;
    } cases[] = {
        {"DX10 88", [](DdsSpec& s) { s.fourCC = k_dx10, s.dx10[0] = 88; }, 4, 4, 1, TT::Texture2D, TF::BGRA32,
         16, 1},
        {"DX10 93", [](DdsSpec& s) { s.fourCC = k_dx10, s.dx10[0] = 93; }, 4, 4, 1, TT::Texture2D,
         TF::BGRA32_sRGB, 16, 1},
        {"DX10 BC4", [](DdsSpec& s) { s.fourCC = k_dx10, s.dx10[0] = 80; }, 4, 4, 1, TT::Texture2D,
         TF::Undefined, 0, 1},
        {"cube of 6 layers", [](DdsSpec& s) { s.fourCC = k_dx10, s.dx10[3] = 6, s.caps2 = 0xFE00; }, 4, 4, 6,
         TT::Array, TF::RGBA32, 16, 1},
        {"cube", [](DdsSpec& s) { s.caps2 = 0xFE00; }, 4, 4, 1, TT::Cube, TF::RGBA32_sRGB, 16, 1},
        {"volume", [](DdsSpec& s) { s.depth = 3; }, 4, 4, 3, TT::Volume, TF::RGBA32_sRGB, 16, 1},
        {"full chain at 256 x 64", [](DdsSpec& s) { s.width = 256, s.height = 64, s.mipMapCount = 0; }, 256,
         64, 1, TT::Texture2D, TF::RGBA32_sRGB, 1024, 9},
        {"mip count in 8 bits", [](DdsSpec& s) { s.mipMapCount = 300; }, 4, 4, 1, TT::Texture2D,
         TF::RGBA32_sRGB, 16, 44},
        {"BC1 pitch", [](DdsSpec& s) { s.width = 10, s.pixelFlags = 4, s.fourCC = k_dxt1; }, 10, 4, 1,
         TT::Texture2D, TF::BC1, 24, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsSpec spec;
        c.change(spec);
        // The extension is passed in for every case. Its default format 28 would give RGBA32, so
        // the legacy cases that expect RGBA32_sRGB also show that it is not used.
        DDSHeaderDX10 dx10 = dx10Of(spec);
        TextureFormat format = dds_getTextureFormat(headerOf(spec), &dx10);
        EXPECT_EQ(c.width, format.width);
        EXPECT_EQ(c.height, format.height);
        EXPECT_EQ(c.slices, format.depthOrSlices);
        EXPECT_EQ(c.type, format.type);
        EXPECT_EQ(c.texel, format.texelFormat);
        EXPECT_EQ(c.rowPitch, format.rowPitch);
        EXPECT_EQ(c.mips, format.mipCount);
        EXPECT_EQ(0, format.reserved);
        EXPECT_EQ(0xFF, format.ddsMarker);
    }
    DdsSpec legacy; // the extension is not read without "DX10"
    EXPECT_EQ(TexelFormat::RGBA32_sRGB, dds_getTextureFormat(headerOf(legacy), nullptr).texelFormat);
}

TEST(DDSFormatTest, TheDxgiTablesAndPairs) {
    using TF = TexelFormat;
    const std::map<uint32_t, TF> read = {
        {2, TF::RGBA128F},
        {24, TF::RGB30A2},
        {26, TF::R11G11B10F},
        {28, TF::RGBA32},
        {29, TF::RGBA32_sRGB},
        {40, TF::Depth32},
        {45, TF::Depth24Stencil8},
        {55, TF::Depth16},
        {61, TF::Luminance8},
        {71, TF::BC1},
        {72, TF::BC1},
        {77, TF::BC3},
        {78, TF::BC3},
        {87, TF::BGRA32},
        {91, TF::BGRA32_sRGB},
        {95, TF::BC6H},
        {98, TF::BC7},
        {99, TF::BC7},
    };
    // The sweep runs past the highest number in the map, so every number below 200 that is absent
    // from it is checked to give Undefined.
    for (uint32_t dxgi = 0; dxgi < 200; ++dxgi) {
        auto found = read.find(dxgi);
        EXPECT_EQ(found == read.end() ? TF::Undefined : found->second, dds_dxgiFormatAsTexelFormat(dxgi))
            << dxgi;
    }
    // Indexed by the texel format's value; entry 0 is a filler, as the loop starts at 1. Formats 1
    // and 19 to 27 give 0 without failing, while the values just outside the range, Undefined and
    // 28, are fatal.
    const uint32_t written[28] = {0,  0,  61, 29, 28, 91, 87, 24, 26, 2, 55, 40, 45, 72,
                                  78, 80, 83, 95, 99, 0,  0,  0,  0,  0, 0,  0,  0,  0};
    for (int format = 1; format <= 27; ++format) {
        EXPECT_EQ(written[format], dds_dxgiFormatFromTexelFormat(TF(format))) << format;
    }
    EXPECT_FATAL(dds_dxgiFormatFromTexelFormat(TF::Undefined), "<empty message>");
    EXPECT_FATAL(dds_dxgiFormatFromTexelFormat(TF(28)), "<empty message>");

    const std::map<uint32_t, uint32_t> pairs = {{28, 29}, {71, 72}, {74, 75}, {77, 78},
                                                {87, 91}, {88, 93}, {98, 99}};
    for (uint32_t dxgi = 0; dxgi < 200; ++dxgi) {
        uint32_t srgb = dxgi, linear = dxgi;
        // Both comparisons use the untouched `dxgi`, so one mapping cannot feed another: 87
        // becomes 91 one way, 91 becomes 87 the other, and numbers outside the pairs map to
        // themselves.
        for (auto [l, s] : pairs) {
            srgb = dxgi == l ? s : srgb;
            linear = dxgi == s ? l : linear;
        }
        EXPECT_EQ(srgb, dds_dxgiFormatAsSRGB(dxgi)) << dxgi;
        EXPECT_EQ(linear, dds_dxgiFormatAsLinear(dxgi)) << dxgi;
    }
}

TEST(DDSReservedWordsTest, SamplerSettingsAndMetadataTravelInTheReservedWords) {
    TextureDesc desc = TextureDesc::fromFormat(TextureFormat::from2D(4, 4, TexelFormat::RGBA32, 1),
                                               DisplayBufferUsage::Immutable);
    desc.maxAnisotropy = 16;
    desc.filter(SamplerFilter::LinearMipLinear, SamplerFilter::Linear);
    desc.wrap(SamplerWrap::ClampToEdge, SamplerWrap::ClampToEdge, SamplerWrap::Repeat);
    desc.samplerMode = 1;
    // The low byte holds the anisotropy (0x10 = 16). The next holds the min filter in its low half
    // and the mag filter above it (0x15), the third the U and V wraps (0x11), and the top byte the
    // W wrap below the sampler mode (0x10).
    EXPECT_EQ(0x10111510u, dds_encodePersistentTextureDesc(desc));
    desc.maxAnisotropy = 300;
    EXPECT_EQ(44u, dds_encodePersistentTextureDesc(desc) & 0xFF);

    TextureDesc decoded = TextureDesc::fromFormat(desc.format, DisplayBufferUsage::Immutable);
    // The half byte 0xC comes out as a min filter unchanged, so a decoded setting is whatever the
    // file holds.
    dds_decodePersistentTextureDesc(0x22331CC8u, decoded);
    EXPECT_EQ(200, decoded.maxAnisotropy);
    EXPECT_EQ(SamplerFilter(0xC), decoded.minFilter);
    EXPECT_EQ(SamplerFilter::Linear, decoded.magFilter);
    EXPECT_EQ(SamplerWrap::MirroredRepeat, decoded.wrapU);
    EXPECT_EQ(SamplerWrap::MirroredRepeat, decoded.wrapV);
    EXPECT_EQ(SamplerWrap::Clamp, decoded.wrapW);
    EXPECT_EQ(2, decoded.samplerMode);

    DDSHeader header;
    // With all bytes at 0xA5, a reserved word that the encoder skipped would stand out, and a
    // field outside those words can be seen to keep its value.
    memset(&header, 0xA5, sizeof(header));
    desc.maxAnisotropy = 16;
    TextureMetadata metadata{640, 480, -1, 1, true, 0};
    dds_encodeTextureDesc(header, desc, metadata);
    // Word 1 holds the sampler settings and words 2 to 6 the metadata. The signed -1 is widened
    // with its sign to 0xFFFFFFFF, so the decoder can get -1 back.
    const uint32_t words[11] = {0, 0x10111510u, 640, 480, 0xFFFFFFFFu, 1, 1, 0, 0, 0, 0};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(words[i], header.reserved1[i]) << i;
    }
    EXPECT_EQ(0xA5A5A5A5u, header.width); // nothing else is touched

    header.reserved1[6] = 7; // any non-zero word is true
    TextureMetadata back{};
    TextureDesc sampler = TextureDesc::fromFormat(desc.format, DisplayBufferUsage::Immutable);
    dds_decodeTextureDesc(header, sampler, back);
    EXPECT_EQ(640u, back.width);
    EXPECT_EQ(480u, back.height);
    EXPECT_EQ(-1, back.extra0);
    EXPECT_EQ(1, back.premultipliedAlpha);
    EXPECT_TRUE(back.extra2);
    EXPECT_EQ(16, sampler.maxAnisotropy);
    EXPECT_EQ(SamplerWrap::ClampToEdge, sampler.wrapV);
}

TEST(DDSReadTest, PixelDataStartsBehindTheHeaders) {
    struct Case {
        const char* name;
        uint32_t fourCC;
        size_t size;
        size_t expectedRead;
    } cases[] = {
        {"DX10 file: from byte 148", k_dx10, 16, 16},
        {"legacy file: from byte 128", 0, 16, 16},
        {"no more than the file has", 0, 40, 24},
        {"nothing asked", k_dx10, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsSpec spec;
        spec.fourCC = c.fourCC;
        spec.data = pattern(24, 3);
        std::vector<uint8_t> file = ddsFile(spec);
        BufferedSource source(file.data(), int64_t(file.size()));
        // The buffer is larger than the reads and filled with 0xEE, so bytes written past the
        // expected count would show. Of 40 bytes asked with 24 in the file, 24 arrive and the
        // shortfall is no error.
        std::vector<uint8_t> out(48, 0xEE);
        dds_readData(source, out.data(), c.size);
        std::vector<uint8_t> expected = pattern(c.expectedRead, 3);
        expected.resize(48, 0xEE);
        EXPECT_EQ(expected, out);
    }
}

TEST(DDSHeaderTest, MadeHeadersByType) {
    using TT = TextureType;
    // Among these cases only the 1D header has height 0 and only the volume keeps the depth. The
    // mip count is written just above one level, along with flag 0x20000 and more caps; 0 and 1
    // both leave it at 0. A cube adds 0xFE00 in caps2, with or without levels.
    struct Case {
        TT type;
        int mips;
        uint32_t flags, height, depth, mipMapCount, caps, caps2;
    } cases[] = {
        {TT::Texture1D, 1, 0x1005, 0, 0, 0, 0x1000, 0},    {TT::Texture2D, 1, 0x1007, 8, 0, 0, 0x1000, 0},
        {TT::Array, 0, 0x1007, 8, 0, 0, 0x1000, 0},        {TT::Volume, 1, 0x801007, 8, 5, 0, 0x1000, 0},
        {TT::Cube, 1, 0x1007, 8, 0, 0, 0x1008, 0xFE00},    {TT::Texture2D, 4, 0x21007, 8, 0, 4, 0x401008, 0},
        {TT::Cube, 2, 0x21007, 8, 0, 2, 0x401008, 0xFE00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type) * 100 + c.mips);
        DDSHeader header = dds_makeHeader(c.type, 16, 8, 5, c.mips);
        std::vector<uint8_t> bytes(128);
        memcpy(bytes.data(), &header, 128);
        EXPECT_EQ(0x20534444u, getU32(bytes, 0));
        EXPECT_EQ(124u, getU32(bytes, 4));
        EXPECT_EQ(c.flags, getU32(bytes, 8));
        EXPECT_EQ(c.height, getU32(bytes, 12));
        EXPECT_EQ(16u, getU32(bytes, 16));
        EXPECT_EQ(c.depth, getU32(bytes, 24));
        EXPECT_EQ(c.mipMapCount, getU32(bytes, 28));
        EXPECT_EQ(c.caps, getU32(bytes, 108));
        EXPECT_EQ(c.caps2, getU32(bytes, 112));
        EXPECT_EQ(0u, getU32(bytes, 76)); // no pixel format, its size included
    }
    DDSHeader oneD = dds_makeHeader(TT::Texture1D, 16, 8, 1, 1);
    DDSHeader twoD = dds_makeHeader(TT::Texture2D, 16, 8, 1, 1);
    // The maker leaves the pixel format size at 0, which alone would make a header invalid.
    // Setting it to 32 leaves the height as the deciding field: the 1D header has 0 there and is
    // still rejected.
    oneD.pixelFormat.size = twoD.pixelFormat.size = 32;
    EXPECT_FALSE(dds_isValidHeader(oneD));
    EXPECT_TRUE(dds_isValidHeader(twoD));
    EXPECT_FATAL(dds_makeHeader(TT::Undefined, 4, 4, 1, 1), "<empty message>");
    EXPECT_FATAL(dds_makeHeader(TT(6), 4, 4, 1, 1), "<empty message>");

    DDSHeaderDX10 array = dds_makeHeaderDX10(TT::Array, TexelFormat::BC1, 4);
    EXPECT_EQ(72u, array.dxgiFormat);
    EXPECT_EQ(4u, array.arraySize);
    EXPECT_EQ(0u, array.resourceDimension + array.miscFlag + array.miscFlags2);
    EXPECT_EQ(1u, dds_makeHeaderDX10(TT::Cube, TexelFormat::RGBA32, 4).arraySize);
    EXPECT_FATAL(dds_makeHeaderDX10(TT::Array, TexelFormat(30), 2), "<empty message>");
}

// A texture of the given shape whose content is the pattern; the pixels
// live in `storage`.
TextureDesc textureOf(const TextureFormat& shape, std::vector<uint8_t>& storage) {
    // The description points into `storage`, so the vector must outlive it and must not be
    // refilled or resized while the pixels are still needed.
    storage = pattern(textureFormat_storageSize(shape), 11);
    TextureDesc desc(storage.data(), storage.size(), shape, DisplayBufferUsage::Immutable);
    desc.maxAnisotropy = 8;
    desc.filter(SamplerFilter::NearestMipLinear, SamplerFilter::Nearest);
    desc.wrap(SamplerWrap::ClampToEdge, SamplerWrap::Clamp, SamplerWrap::MirroredRepeat);
    desc.samplerMode = 2;
    return desc;
}

const TextureMetadata k_metadata{33, 17, -3, 1, true, 0};

TEST(DDSExportTest, TheDX10WriterPutsEachSliceWithItsLevels) {
    std::vector<uint8_t> pixels;
    // Memory holds level 0 of both slices, then level 1 of both, and so on, while the file holds
    // slice 0 with all its levels and then slice 1. With several of each, a wrong order cannot
    // pass.
    TextureFormat shape = TextureFormat::from(TextureType::Array, 4, 4, 1, TexelFormat::RGBA32, 3, 2);
    TextureDesc desc = textureOf(shape, pixels);
    ASSERT_EQ(176u, pixels.size()); // levels of 2 x 64, 2 x 16, 2 x 4, then 8 to end on 16
    StringSink sink;
    dds_exportTextureDX10(sink, desc, k_metadata);
    std::vector<uint8_t> file = written(sink);
    // 168 is 2 x (64 + 16 + 4): the 8 padding bytes that end the storage are not written.
    ASSERT_EQ(148u + 168u, file.size());
    std::vector<uint8_t> expected(pixels.begin(), pixels.begin() + 64);          // slice 0, level 0
    expected.insert(expected.end(), pixels.begin() + 128, pixels.begin() + 144); // level 1
    expected.insert(expected.end(), pixels.begin() + 160, pixels.begin() + 164); // level 2
    expected.insert(expected.end(), pixels.begin() + 64, pixels.begin() + 128);  // slice 1
    expected.insert(expected.end(), pixels.begin() + 144, pixels.begin() + 160);
    expected.insert(expected.end(), pixels.begin() + 164, pixels.begin() + 168);
    EXPECT_EQ(expected, std::vector<uint8_t>(file.begin() + 148, file.end()));

    EXPECT_EQ(0x21007u, getU32(file, 8)); // 2D flags with the mip count
    EXPECT_EQ(0u, getU32(file, 24));      // an array has no depth
    EXPECT_EQ(3u, getU32(file, 28));
    EXPECT_EQ(32u, getU32(file, 76));
    EXPECT_EQ(0x4u, getU32(file, 80));
    EXPECT_EQ(k_dx10, getU32(file, 84));
    EXPECT_EQ(32u, getU32(file, 88));
    for (size_t at = 92; at < 108; at += 4) {
        EXPECT_EQ(0u, getU32(file, at));
    }
    EXPECT_EQ(33u, getU32(file, 40)); // metadata width
    // In order: format number, resource dimension, misc flag, array size and a last word of 0xFF.
    // The header maker leaves the dimension and the last word at 0, so the writer sets them.
    const uint32_t extension[5] = {28, 3, 0, 2, 0xFF};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(extension[i], getU32(file, 128 + 4 * i)) << i;
    }
}

TEST(DDSExportTest, TheResourceDimensionIsTheStandardOne) {
    using TT = TextureType;
    struct Case {
        TT type;
        uint32_t width, height, depth;
        uint32_t dimension;
    } cases[] = {
        {TT::Texture1D, 8, 1, 1, 2}, {TT::Texture2D, 8, 8, 1, 3}, {TT::Array, 8, 8, 1, 3},
        {TT::Cube, 8, 8, 1, 3},      {TT::Volume, 8, 8, 4, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> pixels;
        TextureFormat shape =
            TextureFormat::from(c.type, c.width, c.height, c.depth, TexelFormat::RGBA32, 1, 2);
        StringSink sink;
        dds_exportTextureDX10(sink, textureOf(shape, pixels), k_metadata);
        std::vector<uint8_t> file = written(sink);
        // This is word 1 of the extension, at 128 + 4 = 132. Arrays and cubes count as 2D here.
        EXPECT_EQ(c.dimension, getU32(file, 132)) << int(c.type);
        EXPECT_EQ(148 + pixels.size(), file.size()) << int(c.type);
    }
}

TEST(DDSExportTest, TheLegacyWriterHasBC1AndBC3AsTheOnlyBlockFormats) {
    std::vector<uint8_t> pixels;
    StringSink sink;
    dds_exportTexture(sink, textureOf(TextureFormat::from2D(64, 64, TexelFormat::BC1, 1), pixels),
                      k_metadata);
    std::vector<uint8_t> file = written(sink);
    // BC1 stores 4 x 4 texels in 8 bytes: 64 x 64 has 16 x 16 blocks, so 2048 bytes, which is also
    // the linear size at byte 20.
    ASSERT_EQ(128u + 2048u, file.size());
    EXPECT_EQ(0x81007u, getU32(file, 8)); // with LINEARSIZE
    EXPECT_EQ(2048u, getU32(file, 20));
    EXPECT_EQ(0x84u, getU32(file, 80));
    EXPECT_EQ(k_dxt1, getU32(file, 84));

    // Emptying the sink makes the next file start at byte 0 again, on which the offsets below
    // depend.
    sink.clear();
    dds_exportTexture(sink, textureOf(TextureFormat::from2D(3, 3, TexelFormat::Luminance8, 1), pixels),
                      k_metadata);
    file = written(sink);
    EXPECT_EQ(0x20000u, getU32(file, 80));
    EXPECT_EQ(8u, getU32(file, 88));
    EXPECT_EQ(0xFFu, getU32(file, 92));

    EXPECT_FATAL(dds_exportTexture(sink, textureOf(TextureFormat::from2D(8, 8, TexelFormat::BC7, 1), pixels),
                                   k_metadata),
                 "Unsupported compression type");
    EXPECT_FATAL(dds_exportTexture(sink,
                                   textureOf(TextureFormat::from2D(8, 8, TexelFormat::ASTC4x4, 1), pixels),
                                   k_metadata),
                 "Unsupported compression type");
}

// Each writer's file read back: the shape, the bytes, the format it reads as,
// and the reserved words.
TEST(DDSExportTest, ExportedFilesReadBack) {
    using TF = TexelFormat;
    using Writer = void (*)(ByteSink&, const TextureDesc&, const TextureMetadata&);
    struct Case {
        const char* writer;
        Writer write;
        TF format;
        TF readAs;
        uint32_t rowPitch; // of 8 texels in the format read
    };
    std::vector<Case> cases;
    // Indexed by texel format value, for 8 texels in a row: 8 bytes for Luminance8, 8 x 16 = 128
    // for RGBA128F, and for BC1 two blocks of 8 bytes, 16. Formats 15 and 16 read back as
    // Undefined and so have pitch 0.
    const uint32_t pitches[19] = {0, 0, 8, 32, 32, 32, 32, 32, 32, 128, 16, 32, 32, 16, 32, 0, 0, 32, 32};
    for (int f = 2; f <= 18; ++f) {
        // These two are written as DXGI numbers 80 and 83, which the reading table does not map,
        // so the shape comes back without a format.
        TF readAs = f == 15 || f == 16 ? TF::Undefined : TF(f);
        cases.push_back({"DX10", dds_exportTextureDX10, TF(f), readAs, pitches[f]});
    }
    for (int f = 2; f <= 14; ++f) {
        // The legacy header describes these channels by masks alone, with no mark for the colour
        // space, and the reader takes such masks as sRGB. RGBA32 and BGRA32 therefore come back as
        // their sRGB forms.
        TF readAs = f == 4 ? TF::RGBA32_sRGB : f == 6 ? TF::BGRA32_sRGB : TF(f);
        cases.push_back({"legacy", dds_exportTexture, TF(f), readAs, pitches[f]});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.writer) + " " + texelFormat_toString(c.format) + " " +
                     std::to_string(int(c.format)));
        std::vector<uint8_t> pixels;
        TextureDesc desc = textureOf(TextureFormat::from2D(8, 4, c.format, 2), pixels);
        StringSink sink;
        c.write(sink, desc, k_metadata);
        std::vector<uint8_t> file = written(sink);

        BufferedSource source(file.data(), int64_t(file.size()));
        ASSERT_TRUE(dds_isDDSFile(source));
        DDSHeader header;
        DDSHeaderDX10 dx10{};
        source.read(&header, sizeof(header));
        // Reading moves the source on, so the extension is taken only when the fourCC says it is
        // there; otherwise `dx10` stays zero.
        if (header.pixelFormat.fourCC == k_dx10) {
            source.read(&dx10, sizeof(dx10));
        }
        EXPECT_TRUE(dds_isValidHeader(header));
        TextureFormat shape = dds_getTextureFormat(header, &dx10);
        EXPECT_EQ(8u, shape.width);
        EXPECT_EQ(4u, shape.height);
        EXPECT_EQ(1u, shape.depthOrSlices);
        EXPECT_EQ(2, shape.mipCount);
        EXPECT_EQ(TextureType::Texture2D, shape.type);
        EXPECT_EQ(c.readAs, shape.texelFormat);
        EXPECT_EQ(c.rowPitch, shape.rowPitch);

        // Asking for four bytes more than the pixels shows that the file ends with them: those
        // four must still be 0xEE.
        std::vector<uint8_t> data(pixels.size() + 4, 0xEE);
        BufferedSource again(file.data(), int64_t(file.size()));
        dds_readData(again, data.data(), data.size());
        // Growing the vector may move its storage, so `desc` must not be used for its pixels from
        // here on; its sampler settings stay usable.
        pixels.resize(data.size(), 0xEE);
        EXPECT_EQ(pixels, data);

        TextureDesc sampler = TextureDesc::fromFormat(shape, DisplayBufferUsage::Immutable);
        TextureMetadata metadata{};
        dds_decodeTextureDesc(header, sampler, metadata);
        // Compares the first 11 bytes of the record and leaves out what follows them.
        EXPECT_EQ(0, memcmp(&k_metadata, &metadata, 11));
        EXPECT_EQ(dds_encodePersistentTextureDesc(desc), dds_encodePersistentTextureDesc(sampler));
    }
}

// Takes at most `room` bytes in all.
class ShortSink : public ByteSink {
public:
    explicit ShortSink(uint64_t room) : room(room) {}
    uint64_t implWrite(const void*, uint64_t n) override {
        // Takes what still fits and returns that count; once the room is used up it returns 0. The
        // writers must notice a short count themselves, since the sink raises no error.
        uint64_t taken = n < room ? n : room;
        room -= taken;
        return taken;
    }
    uint64_t room;
};

TEST(DDSExportTest, ASinkThatTakesTooLittleStopsTheWriters) {
    std::vector<uint8_t> pixels;
    TextureDesc plain = textureOf(TextureFormat::from2D(4, 4, TexelFormat::RGBA32, 1), pixels);
    std::vector<uint8_t> arrayPixels;
    TextureDesc array =
        textureOf(TextureFormat::from(TextureType::Array, 4, 4, 1, TexelFormat::RGBA32, 1, 2), arrayPixels);
    // Each room ends inside a different write: 127 is one short of the header, 128 + 63 one short
    // of the 64 data bytes, 140 falls within the extension (128 to 148), and 148 + 100 lets slice
    // 0 through and cuts slice 1 after 36 bytes.
    struct Case {
        const char* name;
        std::function<void(ByteSink&)> write;
        uint64_t room;
    } cases[] = {
        {"legacy header", [&](ByteSink& s) { dds_exportTexture(s, plain, k_metadata); }, 127},
        {"legacy data", [&](ByteSink& s) { dds_exportTexture(s, plain, k_metadata); }, 128 + 63},
        {"extension", [&](ByteSink& s) { dds_exportTextureDX10(s, plain, k_metadata); }, 140},
        {"second slice", [&](ByteSink& s) { dds_exportTextureDX10(s, array, k_metadata); }, 148 + 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShortSink sink(c.room);
        EXPECT_FATAL(c.write(sink), "Write error");
    }
    // The exact size passes and leaves no room, so the writer puts out neither less nor more than
    // 148 + 2 x 64 = 276 bytes.
    ShortSink enough(148 + 128);
    dds_exportTextureDX10(enough, array, k_metadata);
    EXPECT_EQ(0u, enough.room);
}

} // namespace
