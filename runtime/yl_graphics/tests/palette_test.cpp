/*
 * Checks a color palette: resizing, the fixed 256-color table, gradients and the search for the
 * nearest entry. Most results are compared as whole palettes through words, so that entries which
 * should stay untouched are checked along with the changed ones.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fatal_capture.h"
#include "yl_graphics/palette.h"

using namespace yorla;

namespace {

// Red goes to the lowest byte and alpha to the highest, so (9, 8, 7, 6) becomes 0x06070809. The
// casts come before the shifts because an alpha of 255 shifted as int would reach the sign bit.
std::vector<uint32_t> words(const Palette& palette) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < palette.count(); ++i) {
        RGBAPixel p = palette[i];
        out.push_back(uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16 | uint32_t(p.a) << 24);
    }
    return out;
}

TEST(PaletteTest, CountsAndNewEntries) {
    Palette empty(0);
    EXPECT_EQ(empty.count(), 0u);
    // With no entries the search still returns 0, so a caller must check the count before using
    // the index.
    EXPECT_EQ(empty.findNearestIndex(RGBAPixel{1, 2, 3, 4}), 0u);

    Palette three(3);
    EXPECT_EQ(words(three), (std::vector<uint32_t>{0, 0, 0}));
    three.setEntry(1, RGBAPixel{9, 8, 7, 6});
    three.resize(5);
    EXPECT_EQ(words(three), (std::vector<uint32_t>{0, 0x06070809, 0, 0, 0}));
    three.resize(1);
    three.resize(2);
    EXPECT_EQ(words(three), (std::vector<uint32_t>{0, 0})); // re-grown entries are cleared
}

TEST(PaletteTest, UniformQuantization) {
    Palette palette(4);
    // The count becomes 256 whatever it was. An index holds 3 bits of red, 3 of green and 2 of
    // blue, from the top: 0x96 is 4, 5, 2, scaled by 32, 32 and 64.
    palette.makeUniformQuantization();
    ASSERT_EQ(palette.count(), 256u);
    const std::vector<uint32_t> w = words(palette);
    EXPECT_EQ(w[0], 0xFF000000u);               // opaque black
    EXPECT_EQ(w[255], 0xFFC0E0E0u);             // (224, 224, 192, 255)
    EXPECT_EQ(w[0x80 | 0x14 | 2], 0xFF80A080u); // red 4, green 5, blue 2: (128, 160, 128)
    Palette larger(300);
    larger.makeUniformQuantization();
    EXPECT_EQ(larger.count(), 256u);
}

TEST(PaletteTest, Gradients) {
    Palette palette(0);
    // Both indices are included, but the step is the difference divided by the number of entries,
    // 255 / 4, so the end color is not reached.
    palette.makeGradient(0, 3, Color4{0, 0, 0, 1}, Color4{1, 1, 1, 1});
    // Steps of 63.75: 0, 63.75, 127.5 (ties to even), 191.25; never white.
    EXPECT_EQ(words(palette), (std::vector<uint32_t>{0xFF000000, 0xFF404040, 0xFF808080, 0xFFBFBFBF}));

    Palette part(6);
    part.makeGradient(2, 3, Color4{1, 0, 0, 0}, Color4{0, 0, 1, 1});
    EXPECT_EQ(words(part), (std::vector<uint32_t>{0, 0, 0x000000FF, 0x80800080, 0, 0}));

    Palette grown(2);
    // Grows the palette to 5 entries. A gradient of one entry is just the start color: 0.2 * 255 =
    // 51 = 0x33.
    grown.makeGradient(4, 4, Color4{0.2f, 0.2f, 0.2f, 0.2f}, Color4{1, 1, 1, 1});
    EXPECT_EQ(words(grown), (std::vector<uint32_t>{0, 0, 0, 0, 0x33333333}));

    // The last index of all would need 2^32 entries: a count the array cannot
    // hold stops as out of memory instead of wrapping to an empty palette.
    Palette huge(1);
    EXPECT_FATAL(huge.makeGradient(0, UINT32_MAX, Color4{0, 0, 0, 0}, Color4{1, 1, 1, 1}),
                 "Out of memory \\(failed to allocate 17179869184 bytes\\)");

    Palette backwards(3);
    // A last index below the first writes nothing and keeps the count.
    backwards.makeGradient(2, 1, Color4{1, 1, 1, 1}, Color4{1, 1, 1, 1});
    EXPECT_EQ(words(backwards), (std::vector<uint32_t>{0, 0, 0}));
}

// The distance is the sum of the absolute differences in red, green and blue.
TEST(PaletteTest, NearestIndex) {
    Palette blackWhite(2);
    blackWhite.setEntry(0, RGBAPixel{0, 0, 0, 255});
    blackWhite.setEntry(1, RGBAPixel{255, 255, 255, 255});
    EXPECT_EQ(blackWhite.findNearestIndex(RGBAPixel{255, 255, 255, 255}), 1u);
    EXPECT_EQ(blackWhite.findNearestIndex(RGBAPixel{127, 127, 127, 0}), 0u); // 381 against 384

    Palette redGreen(2);
    redGreen.setEntry(0, RGBAPixel{250, 0, 0, 255});
    redGreen.setEntry(1, RGBAPixel{0, 250, 0, 255});
    EXPECT_EQ(redGreen.findNearestIndex(RGBAPixel{0, 200, 0, 255}), 1u); // 450 against 50

    Palette ties(3);
    ties.setEntry(0, RGBAPixel{10, 0, 0, 0});
    ties.setEntry(1, RGBAPixel{0, 10, 0, 0});
    ties.setEntry(2, RGBAPixel{0, 0, 40, 0});
    EXPECT_EQ(ties.findNearestIndex(RGBAPixel{5, 5, 0, 0}), 0u); // 10, 10, 50: the lowest index

    Palette alphas(3);
    alphas.setEntry(0, RGBAPixel{9, 9, 9, 0});
    alphas.setEntry(1, RGBAPixel{5, 5, 5, 0});
    alphas.setEntry(2, RGBAPixel{5, 5, 5, 200});
    EXPECT_EQ(alphas.findNearestIndex(RGBAPixel{5, 5, 5, 200}), 1u); // alpha ignored: the first exact match
}

} // namespace
