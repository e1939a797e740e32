/*
 * Checks the arithmetic that sizes textures and the 24-byte TextureFormat record built on it. The
 * row pitch and row count of a format lead to the size of a level, the levels to a chain, and the
 * chain to a whole texture with its slices or faces. The record's factories fill in the pitch and
 * level count by the same rules, and isValid judges the result. Most tests are tables with sums
 * worked out by hand, so a changed rule shows up as a wrong number in a named row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "fatal_capture.h"
#include "yl_graphics/texture_format.h"

using namespace yorla;

namespace {

using TF = TexelFormat;

// The extent is used as a width for the pitch and as a height for the rows. Block formats round up
// to whole blocks: 5 texels of BC1 are 2 blocks of 8 bytes, and 13 texels of ASTC6x6 are 3 blocks
// of 16.
TEST(TextureFormatTest, RowPitchAndRowsTable) {
    struct Case {
        int extent;
        TF format;
        uint64_t pitch;
        int rows;
    };
    const Case cases[] = {
        {5, TF::Undefined, 0, 0},
        {5, TF::None, 0, 0},
        {5, TF::Luminance8, 5, 5},
        {5, TF::RGBA32, 20, 5},
        {5, TF::RGBA128F, 80, 5},
        {5, TF::Depth16, 10, 5},
        {5, TF::BC1, 16, 2},
        {5, TF::BC4, 16, 2},
        {5, TF::BC3, 32, 2},
        {5, TF::BC7, 32, 2},
        {5, TF::ASTC4x4, 32, 2},
        {4, TF::ASTC4x4, 16, 1},
        {4, TF::PVRTC_RGBA2, 4, 8}, // 16-texel minimum width, rows at least 8
        {40, TF::PVRTC2_RGBA2, 10, 40},
        {41, TF::PVRTC_RGBA2, 11, 48}, // 82 bits round up; rows to a multiple of 8
        {4, TF::PVRTC_RGBA4, 4, 8},    // 8-texel minimum
        {9, TF::PVRTC2_RGBA4, 5, 16},
        {13, TF::ASTC6x6, 48, 3},
        {16, TF::ASTC8x8, 32, 2},
        {21, TF::ASTC10x10, 48, 3},
        {12, TF::ASTC12x12, 16, 1},
        {0, TF::BC1, 0, 0},
    };
    for (const Case& c : cases) {
        // Names the format and extent in a failure message, since the rows carry no label.
        SCOPED_TRACE(testing::Message() << texelFormat_toString(c.format) << " " << c.extent);
        EXPECT_EQ(textureFormat_rowPitch(c.extent, c.format), c.pitch);
        EXPECT_EQ(textureFormat_numRows(c.extent, c.format), c.rows);
    }
}

// Undefined and None are known formats with size 0; a value outside the enumeration stops the
// program instead.
TEST(TextureFormatTest, PitchAndRowsOfAnUnknownFormatStop) {
    EXPECT_FATAL(textureFormat_rowPitch(5, static_cast<TF>(28)), "<empty message>");
    EXPECT_FATAL(textureFormat_numRows(5, static_cast<TF>(200)), "<empty message>");
}

// The storage size is the level size rounded up to a multiple of 4: 9 becomes 12 and 6 becomes 8.
// Unlike the pitch and row functions, these two answer 0 for an unknown format and do not stop.
TEST(TextureFormatTest, LevelSizesTable) {
    struct Case {
        int w, h, d;
        TF format;
        size_t pitch;
        uint64_t size;
        uint64_t storage;
    };
    // A pitch of 0 asks for the computed one. A given pitch counts for plain formats: 8 x 3 rows =
    // 24 bytes where 3 x 3 = 9 would do. Depth multiplies the result, as in 12 x 2 x 3 = 72 for
    // RGBA32, and for BC1 in 4 blocks x 8 bytes x 2 = 64.
    const Case cases[] = {
        {4, 4, 1, TF::PVRTC_RGBA2, 0, 4, 4}, // blocks, no minimum (pitch x rows would be 32)
        {8, 8, 1, TF::PVRTC_RGBA4, 0, 32, 32},    {5, 5, 2, TF::BC1, 0, 64, 64},
        {5, 5, 1, TF::BC1, 999, 32, 32}, // the pitch is ignored for blocks
        {13, 7, 1, TF::ASTC6x6, 0, 96, 96},       {3, 3, 1, TF::Luminance8, 0, 9, 12},
        {3, 3, 1, TF::Luminance8, 8, 24, 24},     {3, 2, 3, TF::RGBA32, 0, 72, 72},
        {1, 1, 1, TF::RGBA128F, 0, 16, 16},       {3, 1, 1, TF::Depth16, 0, 6, 8},
        {8, 8, 1, TF::Undefined, 32, 0, 0},       {8, 8, 1, TF::None, 32, 0, 0},
        {8, 8, 1, static_cast<TF>(30), 32, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << texelFormat_toString(c.format) << " " << c.w << "x" << c.h << "x"
                                        << c.d << " pitch " << c.pitch);
        EXPECT_EQ(textureFormat_mipmapSize(c.w, c.h, c.d, c.format, c.pitch), c.size);
        EXPECT_EQ(textureFormat_mipmapStorageSize(c.w, c.h, c.d, c.format, c.pitch), c.storage);
        // Leaving the pitch out must mean the same as passing 0.
        if (c.pitch == 0) {
            EXPECT_EQ(textureFormat_mipmapSize(c.w, c.h, c.d, c.format), c.size);
        }
    }
}

TEST(TextureFormatTest, LevelCounts) {
    // The longest side decides: 256 halves eight times before it reaches 1, which makes nine
    // levels, though 64 is used up earlier.
    EXPECT_EQ(textureFormat_mipmapLevels(256, 64, 1), 9);
    EXPECT_EQ(textureFormat_mipmapLevels(1, 1, 1), 1);
    // One dimension of at least 1 is enough for a level; with none, the count is 0, and negative
    // sizes are treated the same way.
    EXPECT_EQ(textureFormat_mipmapLevels(0, 0, 1), 1);
    EXPECT_EQ(textureFormat_mipmapLevels(0, 0, 0), 0);
    EXPECT_EQ(textureFormat_mipmapLevels(-4, 0, -1), 0);
    EXPECT_EQ(textureFormat_mipmapLevels(16384, 3, 1), 15);
    // Depth counts like the sides: 40, 20, 10, 5, 2, 1.
    EXPECT_EQ(textureFormat_mipmapLevels(3, 3, 40), 6);

    // The last three arguments are the smallest sizes that still make a level: 16, 8 and 4 pass, 2
    // does not.
    EXPECT_EQ(textureFormat_mipmapLevels(16, 16, 1, 4, 4, 1), 3);
    EXPECT_EQ(textureFormat_mipmapLevels(2, 2, 0, 4, 4, 1), 0);
    // The height of 4 is below its minimum from the start, but the width carries the count through
    // 64, 32, 16 and 8.
    EXPECT_EQ(textureFormat_mipmapLevels(64, 4, 1, 8, 8, 1), 4);
    // A minimum of 0 counts as 1, so the count ends once everything is below 1.
    EXPECT_EQ(textureFormat_mipmapLevels(16, 16, 1, 0, 0, 0), 5);
    // A negative minimum also counts as 1, giving 16, 8, 4, 2, 1.
    EXPECT_EQ(textureFormat_mipmapLevels(16, 16, 1, -3, 1, 1), 5);
}

// The size is the plain sum. For storage each level is first rounded to 4 and the total then to
// 16: two 3x3 slices are 2 x 12 = 24, stored as 32, against a size of 18. A volume's depth halves
// with its sides, giving 64 + 8 + 4, while an array keeps its slices on every level. Zero levels
// mean the full chain and a negative count means nothing. Levels past the end of the chain repeat
// the 1x1 size.
TEST(TextureFormatTest, TextureSizesTable) {
    struct Case {
        const char* what;
        TextureType type;
        int w, h, d, mips;
        TF format;
        uint64_t size;
        uint64_t storage;
    };
    // Hand sums: the 256 RGBA32 chain is 4 x (65536 + 16384 + ... + 1) = 349524.
    const Case cases[] = {
        {"ASTC4x4 3 levels", TextureType::Texture2D, 4, 4, 1, 3, TF::ASTC4x4, 48, 48},
        {"ASTC4x4 array of 2", TextureType::Array, 4, 4, 2, 3, TF::ASTC4x4, 96, 96},
        {"RGBA32 cube chain", TextureType::Cube, 256, 256, 1, 0, TF::RGBA32, 6 * 349524, 2097152},
        {"Luminance8 3x3 array of 2", TextureType::Array, 3, 3, 2, 1, TF::Luminance8, 18, 32},
        {"Luminance8 3x3 chain", TextureType::Texture2D, 3, 3, 1, 0, TF::Luminance8, 10, 16},
        {"RGB30A2 volume chain", TextureType::Volume, 4, 2, 2, 0, TF::RGB30A2, 64 + 8 + 4, 80},
        {"BC1 cube 2 levels", TextureType::Cube, 8, 8, 1, 2, TF::BC1, 6 * (32 + 8), 240},
        {"negative mips", TextureType::Texture2D, 8, 8, 1, -1, TF::RGBA32, 0, 0},
        {"nothing to chain", TextureType::Texture2D, 0, 0, 0, 0, TF::RGBA32, 0, 0},
        {"more levels than the chain", TextureType::Texture2D, 2, 2, 1, 4, TF::RGBA32, 16 + 4 + 4 + 4, 32},
        {"BC1 volume 16384 deep", TextureType::Volume, 8, 8, 16384, 1, TF::BC1, 32 * 16384, 32 * 16384},
        {"RGBA32 array of 16384", TextureType::Array, 2, 2, 16384, 2, TF::RGBA32, 20 * 16384, 20 * 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textureFormat_size(c.type, c.w, c.h, c.d, c.mips, c.format), c.size);
        EXPECT_EQ(textureFormat_storageSize(c.type, c.w, c.h, c.d, c.mips, c.format), c.storage);
    }
    // The forms that take a record must agree with the table, using the level count the record has
    // worked out.
    TextureFormat cube = TextureFormat::from(TextureType::Cube, 256, 256, 1, TF::RGBA32, 0, 1);
    EXPECT_EQ(cube.mipCount, 9);
    EXPECT_EQ(textureFormat_size(cube), 6u * 349524u);
    // The rounding applies once to all six faces together, not to each face.
    EXPECT_EQ(textureFormat_storageSize(cube), 2097152u); // 2097144 rounded up to 16
}

// The stored bytes, read back through memcpy against a hand-written image.
TEST(TextureFormatTest, LayoutByteByByte) {
    // Width and height have two different non-zero bytes each, so swapped bytes or swapped fields
    // would show.
    TextureFormat f = TextureFormat::from(TextureType::Array, 0x0102, 0x0304, 1, TF::BC3, 2, 5);
    uint8_t bytes[24];
    // The record is compared as raw memory, so moving or resizing a field fails even if all the
    // accessors still work. Width, height, slices and pitch come first as little-endian 32-bit
    // words, then single bytes from the level count of 2 to the 0xFF marker. The three bytes after
    // it must be 0.
    memcpy(bytes, &f, sizeof(bytes));
    // Pitch: 16 x ceil(258 / 4) = 1040 = 0x410.
    const uint8_t expected[24] = {0x02, 0x01, 0, 0, 0x04, 0x03, 0, 0, 5,    0, 0, 0,
                                  0x10, 0x04, 0, 0, 2,    14,   4, 0, 0xFF, 0, 0, 0};
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
    }
}

TEST(TextureFormatTest, Factories) {
    // The full chain of a 1x1 texture is one level, not zero.
    TextureFormat one = TextureFormat::from2D(1, 1, TF::RGBA32, 0);
    EXPECT_EQ(one.mipCount, 1);
    EXPECT_EQ(one.type, TextureType::Texture2D);
    EXPECT_EQ(one.depthOrSlices, 1u);
    EXPECT_EQ(one.rowPitch, 4u);
    EXPECT_EQ(one.reserved, 0);
    EXPECT_EQ(one.ddsMarker, 0xFF);

    // 300 halves, rounding down, to 150, 75, 37, 18, 9, 4, 2 and 1. The pitch is 75 blocks of 8
    // bytes.
    TextureFormat chain = TextureFormat::from2D(300, 20, TF::BC1, 0);
    EXPECT_EQ(chain.mipCount, 9);
    EXPECT_EQ(chain.rowPitch, 8u * 75u);

    // A depth of 0 is raised to 1, which also keeps the chain from being empty although width and
    // height are 0.
    TextureFormat volume = TextureFormat::from(TextureType::Volume, 0, 0, 0, TF::RGBA32, 0, 0);
    EXPECT_EQ(volume.depthOrSlices, 1u);
    EXPECT_EQ(volume.getDepth(), 1u);
    EXPECT_EQ(volume.mipCount, 1);

    // The depth of 32 sets the level count: 32, 16, 8, 4, 2, 1, where the sides alone would give
    // three.
    TextureFormat deep = TextureFormat::from(TextureType::Volume, 4, 4, 32, TF::RGBA32, 0, 7);
    EXPECT_EQ(deep.depthOrSlices, 32u); // slices apply to arrays only
    EXPECT_EQ(deep.mipCount, 6);
    EXPECT_EQ(deep.getDepth(), 32u);
    EXPECT_EQ(deep.getNumSlices(), 1u);

    // Arrays work the other way round: the shared field holds the slices, and the depth reads as
    // 1.
    TextureFormat array = TextureFormat::from(TextureType::Array, 8, 8, 1, TF::RGBA32, 1, 3);
    EXPECT_EQ(array.getNumSlices(), 3u);
    EXPECT_EQ(array.getDepth(), 1u);
    EXPECT_EQ(array.getNumFaces(), 1u);

    TextureFormat target = TextureFormat::fromRenderTarget(TextureType::Cube, 64, 64, TF::Undefined);
    // A target gets one level where the other factories would turn a count of 0 into a chain.
    EXPECT_EQ(target.mipCount, 1);
    EXPECT_EQ(target.rowPitch, 0u);
    EXPECT_EQ(target.getNumFaces(), 6u);
    EXPECT_EQ(target.ddsMarker, 0xFF);
    // 64 texels of 4 bytes.
    EXPECT_EQ(TextureFormat::fromRenderTarget(TextureType::Texture2D, 64, 32, TF::Depth32).rowPitch, 256u);
}

TEST(TextureFormatTest, Division) {
    // 6 / 2 = 3 is less than a block, so the sides are held at 4. The pitch is computed again for
    // the new width: one block of 8 bytes.
    TextureFormat bc1 = TextureFormat::from2D(6, 6, TF::BC1, 1) / 2;
    EXPECT_EQ(bc1.width, 4u);
    EXPECT_EQ(bc1.height, 4u);
    EXPECT_EQ(bc1.rowPitch, 8u);
    // 48 / 8 = 6 stands as it is, and 24 / 8 = 3 is raised to 4.
    TextureFormat astc = TextureFormat::from2D(48, 24, TF::ASTC12x12, 1) / 8;
    EXPECT_EQ(astc.width, 6u); // the minimum is 4 for the large blocks too
    EXPECT_EQ(astc.height, 4u);
    // Plain formats have no such minimum. The level count is carried over, while the pitch follows
    // the new width: 3 x 4 = 12.
    TextureFormat rgba = TextureFormat::from2D(6, 6, TF::RGBA32, 3) / 2;
    EXPECT_EQ(rgba.width, 3u);
    EXPECT_EQ(rgba.height, 3u);
    EXPECT_EQ(rgba.rowPitch, 12u);
    EXPECT_EQ(rgba.mipCount, 3);
    EXPECT_EQ(rgba.ddsMarker, 0xFF);

    // Depth is divided too, and 3 / 4 = 0 is raised to 1.
    TextureFormat volume = TextureFormat::from(TextureType::Volume, 8, 8, 3, TF::RGBA32, 1, 1) / 4;
    EXPECT_EQ(volume.width, 2u);
    EXPECT_EQ(volume.depthOrSlices, 1u);
    TextureFormat array = TextureFormat::from(TextureType::Array, 8, 8, 1, TF::RGBA32, 1, 6) / 4;
    EXPECT_EQ(array.depthOrSlices, 6u); // slices are kept

    // Dividing by 1 keeps the size; by 0 (or less) there is no size to give.
    TextureFormat same = TextureFormat::from2D(6, 6, TF::RGBA32, 1) / 1;
    EXPECT_EQ(same.width, 6u);
    EXPECT_FATAL(TextureFormat::from2D(6, 6, TF::RGBA32, 1) / 0, "Invalid texture format divisor 0");
    EXPECT_FATAL(TextureFormat::from2D(6, 6, TF::RGBA32, 1) / -2, "Invalid texture format divisor -2");
}

TEST(TextureFormatTest, ValidityTable) {
    // Takes the format by value, so the shared base stays valid for the cases after it.
    auto with = [](TextureFormat f, auto change) {
        change(f);
        return f;
    };
    // Its computed pitch is 64 x 4 = 256, the figure the pitch cases depart from.
    const TextureFormat base = TextureFormat::from2D(64, 32, TF::RGBA32, 1);
    struct Case {
        const char* what;
        TextureFormat format;
        bool valid;
    };
    // Sides, depth and slices run from 1 to 16384. A cube must be square, a 1D texture has height
    // 1, and a plain 2D texture has a single slice. The array built with -1 slices holds 2^32 - 1,
    // because the field is unsigned.
    const Case cases[] = {
        {"2D", base, true},
        {"wider pitch, one level", with(base, [](TextureFormat& f) { f.rowPitch = 512; }), true},
        {"wider pitch, two levels",
         with(base,
              [](TextureFormat& f) {
                  // Twice the computed pitch. One level may be padded like this, but with two
                  // levels the pitch has to be the computed one.
                  f.rowPitch = 512;
                  f.mipCount = 2;
              }),
         false},
        {"computed pitch, two levels", with(base, [](TextureFormat& f) { f.mipCount = 2; }), true},
        {"cube 64x32", TextureFormat::from(TextureType::Cube, 64, 32, 1, TF::RGBA32, 1, 1), false},
        {"cube 64x64", TextureFormat::from(TextureType::Cube, 64, 64, 1, TF::RGBA32, 1, 1), true},
        {"width 16385", TextureFormat::from2D(16385, 4, TF::RGBA32, 1), false},
        {"width 16384", TextureFormat::from2D(16384, 4, TF::RGBA32, 1), true},
        {"height 16385", TextureFormat::from2D(4, 16385, TF::RGBA32, 1), false},
        {"width 0", with(base, [](TextureFormat& f) { f.width = 0; }), false},
        {"1D", TextureFormat::from(TextureType::Texture1D, 64, 1, 1, TF::RGBA32, 1, 1), true},
        {"1D of height 2", TextureFormat::from(TextureType::Texture1D, 64, 2, 1, TF::RGBA32, 1, 1), false},
        {"2D with 2 slices", with(base, [](TextureFormat& f) { f.depthOrSlices = 2; }), false},
        {"volume", TextureFormat::from(TextureType::Volume, 8, 8, 9, TF::RGBA32, 1, 1), true},
        {"array of 0",
         with(TextureFormat::from(TextureType::Array, 8, 8, 1, TF::RGBA32, 1, 1),
              [](TextureFormat& f) { f.depthOrSlices = 0; }),
         false},
        {"array of 4", TextureFormat::from(TextureType::Array, 8, 8, 1, TF::RGBA32, 1, 4), true},
        // Depth and slices are bounded as the sides are: past 2^31 the size
        // sums took them as negative and wrapped (a 4 GiB-deep BC1 volume of
        // 8x8 came to 16 bytes of storage that the upload would run past).
        {"volume 16384 deep", TextureFormat::from(TextureType::Volume, 8, 8, 16384, TF::BC1, 1, 1), true},
        {"volume 16385 deep", TextureFormat::from(TextureType::Volume, 8, 8, 16385, TF::BC1, 1, 1), false},
        {"volume 2^31 deep", TextureFormat::from(TextureType::Volume, 8, 8, 0x80000000u, TF::BC1, 1, 1), false},
        {"volume 2^32-1 deep", TextureFormat::from(TextureType::Volume, 8, 8, 0xFFFFFFFFu, TF::BC1, 7, 1), false},
        {"array of 16384", TextureFormat::from(TextureType::Array, 8, 8, 1, TF::RGBA32, 1, 16384), true},
        {"array of 16385", TextureFormat::from(TextureType::Array, 8, 8, 1, TF::RGBA32, 1, 16385), false},
        {"array of 2^32-1", TextureFormat::from(TextureType::Array, 8, 8, 1, TF::RGBA32, 1, -1), false},
        {"type 0", with(base, [](TextureFormat& f) { f.type = TextureType::Undefined; }), false},
        {"type 6", with(base, [](TextureFormat& f) { f.type = static_cast<TextureType>(6); }), false},
        {"format None", TextureFormat::from2D(64, 32, TF::None, 1), false},
        {"pitch 0", with(base, [](TextureFormat& f) { f.rowPitch = 0; }), false},
        {"format 28", with(base, [](TextureFormat& f) { f.texelFormat = static_cast<TF>(28); }), false},
        {"format 28 with levels",
         with(base,
              [](TextureFormat& f) {
                  // The row pitch function stops the program for format 28, so isValid has to turn
                  // the format down before it compares pitches; more than one level is the case
                  // where that comparison matters.
                  f.texelFormat = static_cast<TF>(28);
                  f.mipCount = 3;
              }),
         false},
        {"ASTC12x12", TextureFormat::from2D(100, 100, TF::ASTC12x12, 0), true},
    };
    for (const Case& c : cases) {
        // Prints the row's label on failure and goes on, so one run reports all the wrong rows.
        EXPECT_EQ(c.format.isValid(), c.valid) << c.what;
    }
}

} // namespace
