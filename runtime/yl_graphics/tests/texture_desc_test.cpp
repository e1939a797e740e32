/*
 * Checks where each level and face of a texture's pixels lies, and which texture descriptions
 * count as valid. TextureContent::init turns a data pointer and a format into offsets, sizes and
 * row pitches, and the lookups and size sums then work from those numbers. A TextureDesc joins
 * such content with a format, a usage and sampler settings, so its tests build on the layout
 * tests. The pixel buffers serve mainly as addresses, which lets a few bytes stand for gigabytes.
 * Every test builds its own objects and can run in any order.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fatal_capture.h"
#include "yl_graphics/texture_desc.h"

using namespace yorla;

namespace {

using TF = TexelFormat;

TEST(TextureContentTest, CubeFacesFollowEachOther) {
    // A level count of 0 asks for the full chain, 256 down to 1, which is nine levels.
    TextureFormat cube = TextureFormat::from(TextureType::Cube, 256, 256, 1, TF::RGBA32, 0, 1);
    std::vector<uint8_t> pixels(textureFormat_storageSize(cube));
    TextureContent content{}; // the sum below reads all 15 entries
    content.init(pixels.data(), pixels.size(), cube);
    // Level i of a 256 RGBA32 chain: 4 x 4^(8 - i) bytes, one after another.
    uint32_t offset = 0;
    for (int level = 0; level < 9; ++level) {
        uint32_t side = 256u >> level;
        EXPECT_EQ(content.mips[level].offset, offset) << level;
        EXPECT_EQ(content.mips[level].size, side * side * 4) << level;
        EXPECT_EQ(content.mips[level].rowPitch, side * 4) << level;
        offset += side * side * 4;
    }
    // One face is 4 x (65536 + 16384 + ... + 1) bytes. The faces follow at exactly this distance,
    // with no rounding between them.
    ASSERT_EQ(offset, 349524u);
    for (uint32_t face = 0; face < 6; ++face) {
        EXPECT_EQ(content.faceOffsets[face], face * 349524u);
    }
    // Level first, then face: three whole faces, then levels 0 and 1 of the fourth, 262144 and
    // 65536 bytes.
    EXPECT_EQ(content.getMipmapData(2, 3), pixels.data() + 3 * 349524 + 262144 + 65536);
    // The last level of the last face. It starts 4 bytes before that face's end and so closes the
    // whole content.
    MipmapBlob blob = content.getMipmapBlob(8, 5);
    EXPECT_EQ(blob.data, pixels.data() + 5 * 349524 + 349520);
    EXPECT_EQ(blob.size, 4u);
    // Every level size counted once per face.
    EXPECT_EQ(content.getContentSizeInBytes(), 6u * 349524u);
    EXPECT_TRUE(content.isValid(cube));
}

TEST(TextureContentTest, SlicesRoundedToFourAndOnlyLevelZeroKeepsAPitch) {
    TextureFormat array = TextureFormat::from(TextureType::Array, 3, 3, 1, TF::Luminance8, 2, 2);
    array.rowPitch = 5; // one level may be wider; the next is computed again
    TextureContent content;
    // A recognisable fill, so that fields init leaves alone can be told from fields it clears.
    memset(&content, 0x5A, sizeof(content));
    uint8_t pixels[64] = {};
    // The data size is 0 and the layout still comes out in full: it follows from the format, not
    // from the size passed.
    content.init(pixels, 0, array);
    EXPECT_EQ(content.data, pixels);
    EXPECT_EQ(content.mips[0].offset, 0u);
    EXPECT_EQ(content.mips[0].size, 32u); // 5 x 3 = 15 -> 16, two slices
    EXPECT_EQ(content.mips[0].rowPitch, 5u);
    EXPECT_EQ(content.mips[1].offset, 32u);
    EXPECT_EQ(content.mips[1].size, 8u); // 1 -> 4, two slices
    // The widened pitch of 5 is not halved; the 1-texel level gets the pitch of its own width.
    EXPECT_EQ(content.mips[1].rowPitch, 1u);
    // Past the mip count nothing is touched; faces past the first are cleared.
    EXPECT_EQ(content.mips[2].offset, 0x5A5A5A5Au);
    EXPECT_EQ(content.faceOffsets[0], 0u);
    // Clearing matters even without faces: the content size counts non-zero face offsets, so a
    // leftover 0x5A5A5A5A would multiply it.
    EXPECT_EQ(content.faceOffsets[5], 0u);

    TextureFormat plain = TextureFormat::from(TextureType::Array, 3, 3, 1, TF::Luminance8, 1, 2);
    content.init(pixels, 0, plain);
    // With the computed pitch of 3 a slice is 3 x 3 = 9 bytes, rounded to 12, and there are two.
    EXPECT_EQ(content.mips[0].size, 24u);
    EXPECT_EQ(content.getRowPitch(3, 0, TF::Luminance8), 3u);
    // A stored pitch of 0 means none is known, so the lookup computes it from the width and format
    // it is given.
    content.mips[0].rowPitch = 0;
    EXPECT_EQ(content.getRowPitch(3, 0, TF::Luminance8), 3u);
    // 7 texels of 4 bytes.
    EXPECT_EQ(content.getRowPitch(7, 0, TF::RGBA32), 28u);
}

// Face 0 always counts once although its offset is 0; each non-zero offset adds another face. The
// sum runs over all 15 levels, whatever the format's level count.
TEST(TextureContentTest, ContentSizeSumsAllLevelsTimesNonZeroFaces) {
    TextureContent content{};
    content.mips[0].size = 100;
    content.mips[14].size = 7;
    EXPECT_EQ(content.getContentSizeInBytes(), 107u);
    // The values 50 and 9 have no effect as distances. Two non-zero offsets and face 0 make three
    // faces: 3 x 107 = 321.
    content.faceOffsets[2] = 50;
    content.faceOffsets[4] = 9;
    EXPECT_EQ(content.getContentSizeInBytes(), 3u * 107u);
}

TEST(TextureContentTest, ValidityNeedsFormatDataAndEveryLevel) {
    TextureFormat shape = TextureFormat::from2D(8, 8, TF::RGBA32, 0);
    // Enough for the whole chain of 256 + 64 + 16 + 4 = 340 bytes.
    uint8_t pixels[512];
    TextureContent content{};
    content.init(pixels, sizeof(pixels), shape);
    EXPECT_TRUE(content.isValid(shape));
    TextureContent empty{};
    EXPECT_FALSE(empty.isValid(shape));
    // Level 2 is one of the four the format claims, so its empty size spoils the content.
    content.mips[2].size = 0;
    EXPECT_FALSE(content.isValid(shape));
    TextureFormat none = shape;
    // With no levels claimed, none is checked, and the emptied level 2 no longer matters.
    none.mipCount = 0;
    EXPECT_TRUE(content.isValid(none));
    // Fails on the type alone, as the same content passed just above.
    none.type = TextureType::Undefined;
    EXPECT_FALSE(content.isValid(none));
    // More levels than the record holds: never valid, and nothing is read past it.
    TextureFormat many = shape;
    many.mipCount = 16;
    EXPECT_FALSE(content.isValid(many));
}

// The record has room for 15 levels, so init must stop at 16 before it writes past the last one.
TEST(TextureContentTest, MoreThanFifteenLevelsStop) {
    TextureFormat shape = TextureFormat::from2D(8, 8, TF::RGBA32, 16);
    uint8_t pixels[4];
    TextureContent content{};
    EXPECT_FATAL(content.init(pixels, sizeof(pixels), shape), "<empty message>");
    // An 8x8 chain ends after 4 levels. The further ones stay at 1x1, so level 14 still has the 4
    // bytes of one texel.
    shape.mipCount = 15;
    content.init(pixels, sizeof(pixels), shape);
    EXPECT_EQ(content.mips[14].size, 4u);
}

// Offsets and sizes are 32-bit: data past 4 GiB (all faces counted) stops
// the program instead of wrapping. Nothing reads the data here.
TEST(TextureContentTest, DataPastFourGiBStops) {
    static uint8_t pixels[4];
    // 16384 x 16384 RGBA32 is 1 GiB a slice or face.
    TextureFormat three = TextureFormat::from(TextureType::Array, 16384, 16384, 1, TF::RGBA32, 1, 3);
    TextureContent content{};
    content.init(pixels, 0, three);
    // 3221225472 bytes, which still fits an unsigned 32-bit size.
    EXPECT_EQ(content.mips[0].size, 3u << 30);
    // Exactly 2^32 bytes, one more than 32 bits can express; wrapped, the size would read as 0.
    TextureFormat four = TextureFormat::from(TextureType::Array, 16384, 16384, 1, TF::RGBA32, 1, 4);
    EXPECT_FATAL(content.init(pixels, 0, four), "Texture data too large \\(4294967296 bytes, at most 4 GiB\\)");
    // A single face fits with its 1 GiB. It is the sum over six faces that goes too far, so the
    // check cannot look at one level's size alone.
    TextureFormat cube = TextureFormat::from(TextureType::Cube, 16384, 16384, 1, TF::RGBA32, 1, 1);
    EXPECT_FATAL(content.init(pixels, 0, cube), "Texture data too large \\(6442450944 bytes, at most 4 GiB\\)");
}

// Checks the fields that the ways of building a description set alike. Filters and wrap are passed
// in because render targets differ from ordinary textures there.
void expectDefaults(const TextureDesc& d, SamplerFilter min, SamplerFilter mag, SamplerWrap wrap) {
    EXPECT_STREQ(d.label, "");
    EXPECT_EQ(d.maxAnisotropy, 1);
    EXPECT_EQ(d.lodMin, 0.0f);
    uint32_t lodMaxBits;
    // Compares the bits, so that the largest finite float passes and infinity does not.
    memcpy(&lodMaxBits, &d.lodMax, 4);
    EXPECT_EQ(lodMaxBits, 0x7F7FFFFFu);
    EXPECT_EQ(d.minFilter, min);
    EXPECT_EQ(d.magFilter, mag);
    EXPECT_EQ(d.wrapU, wrap);
    EXPECT_EQ(d.wrapV, wrap);
    EXPECT_EQ(d.wrapW, wrap);
    EXPECT_EQ(d.samplerMode, 1);
    EXPECT_FALSE(d.rawContent);
    EXPECT_EQ(d.spare, 0);
}

TEST(TextureDescTest, Constructors) {
    uint8_t pixels[1024];
    TextureFormat shape = TextureFormat::from2D(8, 8, TF::RGBA32, 0);

    TextureDesc withData(pixels, sizeof(pixels), shape, DisplayBufferUsage::Immutable);
    expectDefaults(withData, SamplerFilter::LinearMipLinear, SamplerFilter::Linear, SamplerWrap::Repeat);
    EXPECT_EQ(withData.samples, 1);
    EXPECT_EQ(withData.usage, DisplayBufferUsage::Immutable);
    EXPECT_FALSE(withData.renderTarget);
    // 8, 4, 2 and 1: a count of 0 is replaced by the full chain.
    EXPECT_EQ(withData.format.mipCount, 4);
    EXPECT_EQ(withData.contentPtr(), pixels);
    EXPECT_EQ(withData.content.mips[3].size, 4u);
    EXPECT_EQ(withData.contentSizeInBytes(), 256u + 64u + 16u + 4u + 12u); // rounded to 16

    // Usage 2 keeps one level; the content was laid out for all of them first.
    TextureDesc dynamic(pixels, sizeof(pixels), shape, DisplayBufferUsage::Dynamic);
    EXPECT_EQ(dynamic.format.mipCount, 1);
    EXPECT_EQ(dynamic.content.mips[3].size, 4u);

    TextureDesc fromFormat = TextureDesc::fromFormat(shape, DisplayBufferUsage::Dynamic);
    expectDefaults(fromFormat, SamplerFilter::LinearMipLinear, SamplerFilter::Linear, SamplerWrap::Repeat);
    EXPECT_EQ(fromFormat.format.mipCount, 1);
    // Without data there is no layout either: the pointer is null and the level sizes stay 0.
    EXPECT_EQ(fromFormat.contentPtr(), nullptr);
    EXPECT_EQ(fromFormat.content.mips[0].size, 0u);

    // Takes the size in texels and makes a single level: 5 x 4 = 20 bytes a row, three rows, 60
    // bytes.
    TextureDesc fromPixels = TextureDesc::fromPixels(pixels, sizeof(pixels), 5, 3, TF::BGRA32);
    expectDefaults(fromPixels, SamplerFilter::LinearMipLinear, SamplerFilter::Linear, SamplerWrap::Repeat);
    EXPECT_EQ(fromPixels.usage, DisplayBufferUsage::Immutable);
    EXPECT_EQ(fromPixels.format.type, TextureType::Texture2D);
    EXPECT_EQ(fromPixels.format.mipCount, 1);
    EXPECT_EQ(fromPixels.format.rowPitch, 20u);
    EXPECT_EQ(fromPixels.content.mips[0].size, 60u);

    // A target has one level, and its minifying filter does not blend between levels. The pitch is
    // 16 x 4 = 64.
    TextureDesc target = TextureDesc::fromRenderTarget(16, 8, TF::RGBA32_sRGB, 4);
    expectDefaults(target, SamplerFilter::Linear, SamplerFilter::Linear, SamplerWrap::Clamp);
    EXPECT_EQ(target.samples, 4);
    EXPECT_TRUE(target.renderTarget);
    EXPECT_EQ(target.format.type, TextureType::Texture2D);
    EXPECT_EQ(target.format.mipCount, 1);
    EXPECT_EQ(target.format.rowPitch, 64u);
    EXPECT_EQ(target.usage, DisplayBufferUsage::Immutable);

    // A target may be described before its format is known; the pitch is then 0.
    TextureDesc cube = TextureDesc::fromCubeMapRenderTarget(32, 32, TF::Undefined, 1);
    expectDefaults(cube, SamplerFilter::Linear, SamplerFilter::Linear, SamplerWrap::Clamp);
    EXPECT_EQ(cube.format.type, TextureType::Cube);
    EXPECT_EQ(cube.format.rowPitch, 0u);
    EXPECT_TRUE(cube.renderTarget);
}

TEST(TextureDescTest, SettersAndFiltering) {
    TextureDesc d =
        TextureDesc::fromFormat(TextureFormat::from2D(4, 4, TF::RGBA32, 1), DisplayBufferUsage::Stream);
    // The default filters are linear, so a new description counts as filtered.
    EXPECT_TRUE(d.isSamplingFiltered());
    // The setters change the description in place and return it for chaining. One wrap value sets
    // all three directions.
    d.filter(SamplerFilter::Nearest, SamplerFilter::Nearest).wrap(SamplerWrap::MirroredRepeat);
    EXPECT_FALSE(d.isSamplingFiltered());
    EXPECT_EQ(d.wrapW, SamplerWrap::MirroredRepeat);
    // Choosing the nearest level and the nearest texel blends nothing, so this is not filtering.
    d.filter(SamplerFilter::NearestMipNearest, SamplerFilter::Nearest);
    EXPECT_FALSE(d.isSamplingFiltered());
    // Blending between two levels counts as filtering even though the texel within each is the
    // nearest.
    d.filter(SamplerFilter::NearestMipLinear, SamplerFilter::Nearest);
    EXPECT_TRUE(d.isSamplingFiltered());
    // The magnifying filter alone is enough to make sampling filtered.
    d.filter(SamplerFilter::Nearest, SamplerFilter::Linear)
        .wrap(SamplerWrap::Repeat, SamplerWrap::ClampToEdge, SamplerWrap::Clamp);
    EXPECT_TRUE(d.isSamplingFiltered());
    EXPECT_EQ(d.wrapU, SamplerWrap::Repeat);
    EXPECT_EQ(d.wrapV, SamplerWrap::ClampToEdge);
    EXPECT_EQ(d.wrapW, SamplerWrap::Clamp);
}

// With rawContent set, the first 8 bytes of the level table hold one 64-bit byte count in place of
// a level's layout.
TEST(TextureDescTest, RawContentSizeIsTheStoredCount) {
    uint8_t block[8];
    TextureDesc d =
        TextureDesc::fromFormat(TextureFormat::from2D(64, 64, TF::BC1, 1), DisplayBufferUsage::Immutable);
    d.rawContent = true;
    d.content.data = block;
    // Needs 33 bits and is no multiple of 16: a result cut to 32 bits would be 7, and one rounded
    // up would differ as well.
    const uint64_t bytes = 0x100000007ull;
    memcpy(&d.content.mips[0], &bytes, sizeof(bytes));
    EXPECT_EQ(d.contentSizeInBytes(), bytes);
    EXPECT_TRUE(d.isValid());
    // Raw content passes with immutable usage, but not with this one.
    d.usage = DisplayBufferUsage::Dynamic;
    EXPECT_FALSE(d.isValid());
}

TEST(TextureDescTest, ValidityTable) {
    uint8_t pixels[1024];
    const TextureFormat shape = TextureFormat::from2D(8, 8, TF::RGBA32, 0);
    // Works on a copy, so a case can change one field without touching the valid description it
    // starts from.
    auto with = [](TextureDesc d, auto change) {
        change(d);
        return d;
    };
    const TextureDesc immutable(pixels, sizeof(pixels), shape, DisplayBufferUsage::Immutable);
    // A depth format is accepted for a render target; the case that clears the flag shows that it
    // is not accepted for a plain texture.
    const TextureDesc depthTarget = TextureDesc::fromRenderTarget(8, 8, TF::Depth32, 4);
    struct Case {
        const char* what;
        TextureDesc desc;
        bool valid;
    };
    // Immutable textures need pixels, usages 2 and 3 do not, and usage 2 allows one level. A
    // render target must be immutable and carry no content; the label serves there as a convenient
    // non-null pointer. The magnifying filter may not be one of the mip kinds.
    const Case cases[] = {
        {"immutable with content", immutable, true},
        {"no pixels", TextureDesc::fromPixels(nullptr, 0, 8, 8, TF::RGBA32), false},
        {"pixels", TextureDesc::fromPixels(pixels, sizeof(pixels), 8, 8, TF::RGBA32), true},
        {"depth render target", depthTarget, true},
        {"same without the flag", with(depthTarget, [](TextureDesc& d) { d.renderTarget = false; }), false},
        {"target of usage 2",
         with(depthTarget, [](TextureDesc& d) { d.usage = DisplayBufferUsage::Dynamic; }), false},
        {"target with content", with(depthTarget, [](TextureDesc& d) { d.content.data = d.label; }), false},
        {"target of no format", TextureDesc::fromRenderTarget(0, 0, TF::Undefined, 1), true},
        {"target sampler out of range", with(depthTarget, [](TextureDesc& d) { d.samplerMode = 3; }), false},
        {"usage 0", with(immutable, [](TextureDesc& d) { d.usage = static_cast<DisplayBufferUsage>(0); }),
         false},
        {"usage 4", with(immutable, [](TextureDesc& d) { d.usage = static_cast<DisplayBufferUsage>(4); }),
         false},
        {"min filter 6", with(immutable, [](TextureDesc& d) { d.minFilter = static_cast<SamplerFilter>(6); }),
         false},
        {"mag filter 2",
         with(immutable, [](TextureDesc& d) { d.magFilter = SamplerFilter::NearestMipNearest; }), false},
        {"wrap 4", with(immutable, [](TextureDesc& d) { d.wrapV = static_cast<SamplerWrap>(4); }), false},
        {"sampler mode 2", with(immutable, [](TextureDesc& d) { d.samplerMode = 2; }), true},
        {"two samples", with(immutable, [](TextureDesc& d) { d.samples = 2; }), false},
        {"invalid format", with(immutable, [](TextureDesc& d) { d.format.width = 0; }), false},
        {"usage 2 one level", TextureDesc::fromFormat(shape, DisplayBufferUsage::Dynamic), true},
        {"usage 2 two levels",
         with(TextureDesc::fromFormat(shape, DisplayBufferUsage::Dynamic),
              [](TextureDesc& d) { d.format.mipCount = 2; }),
         false},
        {"usage 3 without content", TextureDesc::fromFormat(shape, DisplayBufferUsage::Stream), true},
        {"depth texture",
         TextureDesc::fromFormat(TextureFormat::from2D(8, 8, TF::Depth16, 1), DisplayBufferUsage::Stream),
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.desc.isValid(), c.valid) << c.what;
    }
}

} // namespace
