// The glyph check over pictures drawn here by hand: glyphs scaled up by
// whole pixels pass, boxes, an upside-down atlas and one glyph drawn for
// every letter fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "glyph_check.h"

namespace glyphcheck {
namespace {

constexpr int k_cell = 16;  // atlas texels per glyph
constexpr int k_scale = 3;  // picture pixels per texel

// Two glyphs side by side in a one-channel atlas: an L and a ring.
std::vector<uint8_t> atlas() {
    std::vector<uint8_t> texels(size_t(2 * k_cell) * k_cell, 0);
    for (int y = 2; y < 14; ++y) {
        for (int x = 0; x < k_cell; ++x) {
            const bool l = (x >= 3 && x < 6) || (y >= 11 && x >= 3 && x < 13);
            const int dx = x - 8, dy = y - 8;
            const bool ring = dx * dx + dy * dy <= 36 && dx * dx + dy * dy >= 9;
            texels[size_t(y) * 2 * k_cell + size_t(x)] = l ? 255 : 0;
            texels[size_t(y) * 2 * k_cell + size_t(k_cell + x)] = ring ? 255 : 0;
        }
    }
    return texels;
}

struct Drawn {
    std::vector<uint8_t> rgba;
    int width, height;
    std::vector<GlyphQuad> quads;
};

enum class Draw { glyphs, boxes, upsideDown, sameGlyph };

// The label "LO" (or "LOL") on a dark blue ground, white where covered.
Drawn drawLabel(const std::vector<uint8_t>& texels, const std::vector<int>& glyphs, Draw how) {
    Drawn d;
    d.width = int(glyphs.size()) * k_cell * k_scale + 20;
    d.height = k_cell * k_scale + 20;
    d.rgba.assign(size_t(d.width) * d.height * 4, 0);
    for (size_t i = 0; i < d.rgba.size(); i += 4) {
        d.rgba[i + 0] = 20;
        d.rgba[i + 1] = 30;
        d.rgba[i + 2] = 90;
        d.rgba[i + 3] = 255;
    }
    for (size_t g = 0; g < glyphs.size(); ++g) {
        const int left = 10 + int(g) * k_cell * k_scale, top = 10;
        const int shown = how == Draw::sameGlyph ? 0 : glyphs[g];
        for (int y = 0; y < k_cell * k_scale; ++y) {
            for (int x = 0; x < k_cell * k_scale; ++x) {
                const int ty = how == Draw::upsideDown ? k_cell - 1 - y / k_scale : y / k_scale;
                const uint8_t c = how == Draw::boxes ? 200 : texels[size_t(ty) * 2 * k_cell + size_t(shown * k_cell + x / k_scale)];
                uint8_t* p = &d.rgba[(size_t(top + y) * d.width + size_t(left + x)) * 4];
                for (int ch = 0; ch < 3; ++ch) {
                    p[ch] = uint8_t((p[ch] * (255 - c) + 255 * c) / 255);
                }
            }
        }
        const float s0 = float(glyphs[g] * k_cell);
        d.quads.push_back({float(left), float(top), float(left + k_cell * k_scale), float(top + k_cell * k_scale), s0,
                           0.0f, s0 + k_cell, float(k_cell), glyphs[g] == 0 ? uint32_t('L') : uint32_t('O')});
    }
    return d;
}

TEST(GlyphCheck, GlyphsPassBoxesAndWrongGlyphsFail) {
    const std::vector<uint8_t> texels = atlas();
    const Image coverage{texels.data(), 2 * k_cell, k_cell, 2 * k_cell, 1};
    struct Case {
        const char* name;
        Draw how;
        bool correlates;
        bool distinct;
    };
    const Case cases[] = {
        {"the glyphs as drawn", Draw::glyphs, true, true},
        {"a filled box per glyph", Draw::boxes, false, false},
        {"the atlas read upside down", Draw::upsideDown, false, true},
        {"the L for every letter", Draw::sameGlyph, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Drawn d = drawLabel(texels, {0, 1, 0}, c.how);
        const Image picture{d.rgba.data(), d.width, d.height, d.width * 4, 4};
        const LabelScore score = glyphCheck_score(picture, coverage, 0, d.quads);
        ASSERT_EQ(score.glyphs.size(), 3u);
        if (c.correlates) {
            EXPECT_GE(score.lowest, 0.9);
        } else {
            EXPECT_LT(score.lowest, 0.9);
        }
        EXPECT_EQ(score.distinct, c.distinct);
        EXPECT_EQ(score.glyphs[0].samples, k_cell * k_scale * k_cell * k_scale);
    }
}

TEST(GlyphCheck, EdgeCases) {
    const std::vector<uint8_t> texels = atlas();
    const Image coverage{texels.data(), 2 * k_cell, k_cell, 2 * k_cell, 1};
    Drawn d = drawLabel(texels, {0, 1}, Draw::glyphs);
    const Image picture{d.rgba.data(), d.width, d.height, d.width * 4, 4};
    // No glyphs: nothing passes.
    LabelScore none = glyphCheck_score(picture, coverage, 0, {});
    EXPECT_EQ(none.lowest, 0.0);
    EXPECT_FALSE(none.distinct);
    // One letter only: nothing to tell apart.
    LabelScore one = glyphCheck_score(picture, coverage, 0, {d.quads[0]});
    EXPECT_GE(one.lowest, 0.9);
    EXPECT_FALSE(one.distinct);
    // A quad outside the picture, and one of no area, score 0.
    GlyphQuad outside = d.quads[0];
    outside.x0 += 1000;
    outside.x1 += 1000;
    GlyphQuad flat = d.quads[1];
    flat.x1 = flat.x0;
    LabelScore off = glyphCheck_score(picture, coverage, 0, {d.quads[0], outside, flat});
    EXPECT_EQ(off.glyphs[1].samples, 0);
    EXPECT_EQ(off.glyphs[2].samples, 0);
    EXPECT_EQ(off.lowest, 0.0);
}

// A layout goes through its file unchanged; a file cut short or of another
// kind is refused with the reason.
TEST(GlyphCheck, LayoutFile) {
    const std::string path = testing::TempDir() + "glyph_check_test.layout";
    GlyphLayout layout;
    layout.quads = {{0.125f, 0.25f, 0.375f, 0.5f, 1.0f, 2.0f, 17.0f, 18.0f, 'S'},
                    {0.5f, 0.25f, 0.75f, 0.5f, 33.0f, 2.0f, 49.0f, 18.0f, 'T'}};
    layout.coverageWidth = 3;
    layout.coverageHeight = 2;
    // A line feed and a blank among the bytes, where a text reader would stop.
    layout.coverage = {0, 10, 255, 32, 200, 9};
    ASSERT_TRUE(glyphCheck_writeLayout(path, layout));
    GlyphLayout read;
    std::string error;
    ASSERT_TRUE(glyphCheck_readLayout(path, &read, &error)) << error;
    ASSERT_EQ(read.quads.size(), 2u);
    EXPECT_EQ(read.quads[1].x0, 0.5f);
    EXPECT_EQ(read.quads[1].s1, 49.0f);
    EXPECT_EQ(read.quads[1].codepoint, uint32_t('T'));
    EXPECT_EQ(read.coverage, layout.coverage);

    layout.coverage.pop_back();
    ASSERT_TRUE(glyphCheck_writeLayout(path, layout));
    EXPECT_FALSE(glyphCheck_readLayout(path, &read, &error));
    EXPECT_NE(error.find("cut short"), std::string::npos) << error;
    std::ofstream(path) << "P6\n3 2\n255\n";
    EXPECT_FALSE(glyphCheck_readLayout(path, &read, &error));
    EXPECT_NE(error.find("not a glyph layout"), std::string::npos) << error;
    EXPECT_FALSE(glyphCheck_readLayout(path + ".missing", &read, &error));
    std::remove(path.c_str());
}

} // namespace
} // namespace glyphcheck
