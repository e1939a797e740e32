// Text layout over a font built in code: the worked two-line cases per
// anchor and alignment, the box, padding, missing glyphs, nearest sizes,
// the mesh and IMGfx callbacks, character counts, word wrap, and texts that
// hold bytes that are no UTF-8 (each in a buffer of exactly its length).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "imgfx_test_support.h"
#include "text_test_font.h"
#include "yl_graphics/font.h"
#include "yl_render/imgfx_text.h"
#include "yl_render/textmesh.h"

using namespace yorla;

namespace {

struct Box {
    float cx, cy, hx, hy;
};

// What a layout hands its callback, in order: the box (unscaled), then the
// glyphs with their indices.
class TextRecorder : public DefaultCharacterCallback {
public:
    explicit TextRecorder(const Font& font) : DefaultCharacterCallback(font) {}

    void buildGlyph(int index, const TextGlyph& glyph, const TextDesc&) override {
        EXPECT_TRUE(boxSeen) << "a glyph before the box";
        indices.push_back(index);
        glyphs.push_back(glyph);
    }
    void setBoundingBox(const float* centre, const float* halfExtents, const TextDesc&) override {
        EXPECT_FALSE(boxSeen) << "a second box";
        boxSeen = true;
        box = {centre[0], centre[1], halfExtents[0], halfExtents[1]};
    }

    bool boxSeen = false;
    Box box{};
    std::vector<int> indices;
    std::vector<TextGlyph> glyphs;
};

// setBoundingBox leaves a mark on standard error, for the death tests.
class MarkingRecorder : public TextRecorder {
public:
    using TextRecorder::TextRecorder;
    void setBoundingBox(const float* centre, const float* halfExtents, const TextDesc& desc) override {
        fprintf(stderr, "box\n");
        TextRecorder::setBoundingBox(centre, halfExtents, desc);
    }
};

std::string glyphText(const TextGlyph& g) {
    char text[160];
    snprintf(text, sizeof(text), "(%g %g %g %g | %g %g %g %g)", g.x0, g.y0, g.x1, g.y1, g.u0, g.v0, g.u1,
             g.v1);
    return text;
}

void expectGlyph(const TextGlyph& got, const TextGlyph& want) {
    const float g[8] = {got.x0, got.y0, got.x1, got.y1, got.u0, got.v0, got.u1, got.v1};
    const float w[8] = {want.x0, want.y0, want.x1, want.y1, want.u0, want.v0, want.u1, want.v1};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(g[i], w[i], 1e-5) << glyphText(got) << " want " << glyphText(want);
    }
}

void expectBox(const Box& got, const Box& want) {
    EXPECT_NEAR(got.cx, want.cx, 1e-5);
    EXPECT_NEAR(got.cy, want.cy, 1e-5);
    EXPECT_NEAR(got.hx, want.hx, 1e-5);
    EXPECT_NEAR(got.hy, want.hy, 1e-5);
}

TextDesc descOf(int anchor, int alignment, int size = 10) {
    TextDesc desc;
    desc.size = size;
    desc.anchor = TextAnchor(anchor);
    desc.alignment = TextAlignment(alignment);
    return desc;
}

// The UV rectangles of A, B and C.
constexpr float k_uvA[4] = {0.0f, 1.0f, 0.25f, 0.5f};
constexpr float k_uvB[4] = {0.25f, 1.0f, 0.5f, 0.5f};
constexpr float k_uvC[4] = {0.5f, 1.0f, 0.75f, 0.5f};

TextGlyph quad(float x0, float y0, float x1, float y1, const float (&uv)[4]) {
    return {x0, y0, x1, y1, uv[0], uv[1], uv[2], uv[3]};
}

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override { texttest::buildTestFont(font); }

    TextRecorder layout(const char* text, const TextDesc& desc) {
        TextRecorder recorder(font);
        textMesh_build(font, StringView(text), desc, recorder);
        return recorder;
    }

    Font font;
};

// "A", line feed, "BC": the first line is 7 wide (A's right edge), the second
// 12 (C's right edge at 6 + 2 + 4), so W = 12 and H = 2 x 12. Baselines at
// -8 and -20 for a top anchor.
TEST_F(TextLayoutTest, TwoLinesPerAnchorAndAlignment) {
    struct Case {
        const char* name;
        TextDesc desc;
        Box box;
        TextGlyph a, b, c;
    };
    TextDesc spaced = descOf(0, 0);
    spaced.letterSpacing = 1.0f;
    spaced.lineSpacing = 3.0f;
    const Case cases[] = {
        {"top left, left",
         descOf(0, 0),
         {6, -12, 6, 12},
         quad(1, -8, 7, 0, k_uvA),
         quad(0, -20, 5, -13, k_uvB),
         quad(8, -20, 12, -14, k_uvC)},
        // Each line centred on x = 0: pen at -W/2 plus half of what the line lacks.
        {"middle centre, centre",
         descOf(4, 1),
         {0, 0, 6, 12},
         quad(-2.5f, 4, 3.5f, 12, k_uvA),
         quad(-6, -8, -1, -1, k_uvB),
         quad(2, -8, 6, -2, k_uvC)},
        // Right edges of both lines at x = 0, the box above the origin.
        {"bottom right, right",
         descOf(8, 2),
         {-6, 12, 6, 12},
         quad(-6, 16, 0, 24, k_uvA),
         quad(-12, 4, -7, 11, k_uvB),
         quad(-4, 4, 0, 10, k_uvC)},
        // Letter spacing after each glyph, line spacing between the lines:
        // W = 13, H = 27.
        {"spacing",
         spaced,
         {6.5f, -13.5f, 6.5f, 13.5f},
         quad(1, -8, 7, 0, k_uvA),
         quad(0, -23, 5, -16, k_uvB),
         quad(9, -23, 13, -17, k_uvC)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextRecorder r = layout("A\nBC", c.desc);
        expectBox(r.box, c.box);
        EXPECT_EQ(r.indices, (std::vector<int>{0, 1, 2}));
        ASSERT_EQ(r.glyphs.size(), 3u);
        expectGlyph(r.glyphs[0], c.a);
        expectGlyph(r.glyphs[1], c.b);
        expectGlyph(r.glyphs[2], c.c);
    }
}

TEST_F(TextLayoutTest, EmptyTextReportsOnlyItsBox) {
    for (int alignment : {0, 3}) { // no glyph, so no line to align
        TextRecorder r = layout("", descOf(0, alignment));
        EXPECT_TRUE(r.boxSeen);
        EXPECT_TRUE(r.glyphs.empty());
        EXPECT_EQ(r.box.hx, -FLT_MAX / 2.0f);
        EXPECT_EQ(r.box.hy, 6.0f);
        EXPECT_EQ(r.box.cy, -6.0f);
    }
    // Line feeds only: n lines high.
    TextRecorder r = layout("\n\n", descOf(0, 0));
    EXPECT_EQ(r.box.hy, 18.0f);
    EXPECT_TRUE(r.glyphs.empty());
}

TEST_F(TextLayoutTest, PaddingGrowsQuadsAndTextureRectangles) {
    TextDesc desc = descOf(0, 0);
    desc.padding = 2.0f;
    TextRecorder r = layout("A| B", desc);
    ASSERT_EQ(r.glyphs.size(), 4u);
    // 4 wider and taller; the UVs by the same share: 2 of 6 texels of 0.25 across,
    // 2 of 8 of 0.5 down.
    expectGlyph(r.glyphs[0], {-1, -10, 9, 2, -0.25f / 3.0f, 1.125f, 0.25f + 0.25f / 3.0f, 0.375f});
    // No width: the quad grows, the UVs stay (finite).
    expectGlyph(r.glyphs[1], {6, -10, 10, 2, 0.75f, 1.0f, 0.75f, 0.5f});
    // No height: nothing grows.
    expectGlyph(r.glyphs[2], {10, -8, 10, -8, 0.75f, 1.0f, 0.75f, 1.0f});
    EXPECT_NEAR(r.glyphs[3].x1 - r.glyphs[3].x0, 9.0f, 1e-5);
    // The box is measured without padding: B's right edge at 8 + 2 + 4 + 5.
    EXPECT_NEAR(r.box.hx * 2.0f, 19.0f, 1e-5);
}

TEST_F(TextLayoutTest, MissingGlyphIsABoxThatTakesNoRoom) {
    TextDesc desc = descOf(0, 0);
    TextRecorder r = layout("ZA", desc);
    ASSERT_EQ(r.glyphs.size(), 2u);
    // Size 10 over the default height 12: 5 x 12 scaled by 10 / 12, on the baseline.
    expectGlyph(r.glyphs[0], {0, -8, 50.0f / 12.0f, 2, 0, 0, 0, 0});
    expectGlyph(r.glyphs[1], quad(1, -8, 7, 0, k_uvA));

    desc.padding = 1.2f;
    r = layout("Z", desc);
    expectGlyph(r.glyphs[0], {-1, -9, 50.0f / 12.0f + 1.0f, 3, 0, 0, 0, 0});
}

TEST_F(TextLayoutTest, NearestSizeEntryScalesTheGlyph) {
    struct Case {
        int size;
        float width;   // x1 - x0
        float advance; // where the next glyph starts
    };
    // 16 for 20 and for 24 (the tie keeps the earlier entry), 32 for 28.
    const Case cases[] = {{20, 8 * 20 / 16.0f, 10 * 20 / 16.0f},
                          {24, 8 * 24 / 16.0f, 10 * 24 / 16.0f},
                          {28, 16 * 28 / 32.0f, 20 * 28 / 32.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TextRecorder r = layout("NN", descOf(0, 0, c.size));
        ASSERT_EQ(r.glyphs.size(), 2u);
        EXPECT_NEAR(r.glyphs[0].x1 - r.glyphs[0].x0, c.width, 1e-4);
        EXPECT_NEAR(r.glyphs[1].x0, c.advance, 1e-4);
    }
}

TEST_F(TextLayoutTest, MeshCallbackWritesCornersAndIndices) {
    TextDesc desc = descOf(0, 0);
    desc.scale = 2.0f;
    desc.depth = 0.5f;
    const char* text = "AB";
    ASSERT_EQ(textMesh_numCharacters(text, nullptr), 2);
    TextVertex vertices[8];
    uint16_t indices[12];
    Vector2 centre{}, half{};
    textMesh_build(font, text, desc, vertices, indices, &centre, &half);
    // A: (1, -8)-(7, 0), B: (8, -8)-(13, -1), times 2; box W = 13, H = 12.
    const TextVertex expected[8] = {
        {2, 0, 0.5f, 0, 1},          {2, -16, 0.5f, 0, 0.5f},  {14, -16, 0.5f, 0.25f, 0.5f},
        {14, 0, 0.5f, 0.25f, 1},     {16, -2, 0.5f, 0.25f, 1}, {16, -16, 0.5f, 0.25f, 0.5f},
        {26, -16, 0.5f, 0.5f, 0.5f}, {26, -2, 0.5f, 0.5f, 1},
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(vertices[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(vertices[i].y, expected[i].y);
        EXPECT_FLOAT_EQ(vertices[i].z, expected[i].z);
        EXPECT_FLOAT_EQ(vertices[i].u, expected[i].u);
        EXPECT_FLOAT_EQ(vertices[i].v, expected[i].v);
    }
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 12),
              (std::vector<uint16_t>{0, 1, 2, 3, 0, 2, 4, 5, 6, 7, 4, 6}));
    EXPECT_FLOAT_EQ(centre.x, 13.0f);
    EXPECT_FLOAT_EQ(centre.y, -12.0f);
    EXPECT_FLOAT_EQ(half.x, 13.0f);
    EXPECT_FLOAT_EQ(half.y, 12.0f);

    const Vector4 box = textMesh_boundingBox(font, text, desc);
    EXPECT_FLOAT_EQ(box.x, 13.0f);
    EXPECT_FLOAT_EQ(box.y, -12.0f);
    EXPECT_FLOAT_EQ(box.z, 13.0f);
    EXPECT_FLOAT_EQ(box.w, 12.0f);
}

TEST_F(TextLayoutTest, OriginAndAnchorPoint) {
    const float a[9] = {1, 0, -1, 1, 0, -1, 1, 0, -1};
    const float b[9] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
    const float centre[2] = {10, 20};
    const float half[2] = {3, 4};
    for (int anchor = 0; anchor < 9; ++anchor) {
        SCOPED_TRACE(anchor);
        const Vector2 origin = textMesh_origin(TextAnchor(anchor));
        EXPECT_EQ(origin.x, a[anchor]);
        EXPECT_EQ(origin.y, b[anchor]);
        const Vector2 point = textMesh_anchor(TextAnchor(anchor), centre, half);
        EXPECT_EQ(point.x, 10 - 3 * a[anchor]);
        EXPECT_EQ(point.y, 20 - 4 * b[anchor]);
    }
    // The box of an anchored text has that anchor's point at the origin.
    for (int anchor = 0; anchor < 9; ++anchor) {
        TextRecorder r = layout("A\nBC", descOf(anchor, 0));
        const float c[2] = {r.box.cx, r.box.cy};
        const float h[2] = {r.box.hx, r.box.hy};
        const Vector2 point = textMesh_anchor(TextAnchor(anchor), c, h);
        EXPECT_FLOAT_EQ(point.x, 0.0f) << anchor;
        EXPECT_FLOAT_EQ(point.y, 0.0f) << anchor;
    }
}

TEST_F(TextLayoutTest, IMGfxTextIsOneQuadsBlockInWhite) {
    rendertest::RecordingDevice device;
    IMGfx gfx;
    gfx.init(imgfxtest::smallDesc(64, 16), &device);
    gfx.rewind();
    gfx.defaults();
    TextDesc desc = descOf(0, 0);
    desc.depth = 0.25f;
    IMGfx_text(gfx, font, StringView("A\nBC"), desc);
    EXPECT_EQ(imgfxtest::commandList(gfx), (std::vector<std::string>{"Draw p30004 t60001 v0+18 u0 f0+0"}));
    ASSERT_EQ(gfx.numVertices, 18);
    // A's quad as two triangles: (UL, LL, LR) and (UL, LR, UR).
    const IMVertex expected[6] = {
        {1, 0, 0.25f, 0, 1, 0xFFFFFFFF},         {1, -8, 0.25f, 0, 0.5f, 0xFFFFFFFF},
        {7, -8, 0.25f, 0.25f, 0.5f, 0xFFFFFFFF}, {1, 0, 0.25f, 0, 1, 0xFFFFFFFF},
        {7, -8, 0.25f, 0.25f, 0.5f, 0xFFFFFFFF}, {7, 0, 0.25f, 0.25f, 1, 0xFFFFFFFF}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(memcmp(&gfx.vertexArray[i], &expected[i], sizeof(IMVertex)), 0);
    }
    EXPECT_EQ(gfx.vertexArray[12].x, 8.0f) << "C's left edge";
    EXPECT_EQ(gfx.insideBlock, 0);
    gfx.shutdown();
}

using TextLayoutDeathTest = TextLayoutTest;

TEST_F(TextLayoutDeathTest, AnchorAndAlignmentOutOfRangeStop) {
    // The anchor before anything is laid out; the alignment at the first glyph
    // of a line, after the box.
    EXPECT_DEATH(
        {
            quietFatalReports();
            MarkingRecorder r(font);
            textMesh_build(font, StringView("A"), descOf(9, 0), r);
        },
        "^FATAL\\[<empty message>\\]");
    EXPECT_DEATH(
        {
            quietFatalReports();
            MarkingRecorder r(font);
            textMesh_build(font, StringView("A"), descOf(0, 3), r);
        },
        "^box\nFATAL\\[<empty message>\\]");
    EXPECT_FATAL(textMesh_origin(TextAnchor(-1)), "<empty message>");
}

TEST(TextCharacters, CountsCodePointsOtherThanLineFeed) {
    struct Case {
        const char* text;
        int length; // -1: a null end
        int count;
    };
    const Case cases[] = {
        {"a\nb", -1, 2},
        {"h\xC3\xA9llo", -1, 5},                 // one two-byte letter
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", -1, 2}, // three and four bytes
        {"abc", 2, 2},                           // the range, not the terminator
        {"abc", 0, 0},
        {"", -1, 0},
        {"a\r\n", -1, 2}, // a carriage return is a character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textMesh_numCharacters(c.text, c.length < 0 ? nullptr : c.text + c.length), c.count);
    }
}

class TextWrapTest : public TextLayoutTest {
protected:
    int wrap(std::string& text, float maxWidth, float scale = 1.0f) {
        DynString string(text.c_str());
        TextDesc desc = descOf(0, 0);
        desc.scale = scale;
        const int lines = textMesh_wrapString(font, string, desc, maxWidth);
        text.assign(string.data, string.length);
        return lines;
    }
};

// Advances at size 10: A 8, B 6, C 7, space 4. "AA " reaches 20, "AA BB " 36,
// "BB CC " 34.
TEST_F(TextWrapTest, BreaksAtSpaces) {
    struct Case {
        const char* text;
        float maxWidth;
        float scale;
        const char* wrapped;
        int lines;
    };
    const Case cases[] = {
        {"AA BB CC", 30, 1, "AA\nBB CC", 2},
        // After a break nothing is remembered: the next break is the space after CC.
        {"AA BB CC AB", 30, 1, "AA\nBB CC\nAB", 3},
        {"AA BB CC AB", 60, 2, "AA\nBB CC\nAB", 3}, // the width is in scaled units
        {"AA BB CC AB", 1000, 1, "AA BB CC AB", 1},
        // A word longer than the width stays; the first space reaching it breaks.
        {"AAAAAAAAAA B", 30, 1, "AAAAAAAAAA\nB", 2},
        // A line feed is kept and starts the width again: "BB " alone is 16.
        {"AA\nBB CC", 30, 1, "AA\nBB CC", 2},
        {"", 30, 1, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        EXPECT_EQ(wrap(text, c.maxWidth, c.scale), c.lines);
        EXPECT_EQ(text, c.wrapped);
    }
}

TEST_F(TextWrapTest, LongTextOutgrowsTheStackBuffer) {
    std::string text;
    for (int i = 0; i < 600; ++i) {
        text += "AB\xC3\xA9\n";
    }
    const std::string original = text;
    EXPECT_EQ(wrap(text, 1e9f), 601);
    EXPECT_EQ(text, original);
    EXPECT_GT(text.size(), 1024u);
}

// Bytes that are no UTF-8 end the glyphs where the character count stops; no
// pass reads past the end (the buffers are exactly the text, no terminator).
TEST_F(TextLayoutTest, MalformedTextEndsItsGlyphsWhereTheCountStops) {
    struct Case {
        const char* name;
        std::string bytes;
        int glyphs;
    };
    const Case cases[] = {
        {"invalid byte",
         "AB\xFF"
         "CA",
         2},
        {"cut off at the end", "A\xE2\x82", 1},
        {"lone continuation byte",
         "AB\x80"
         "C",
         2},
        {"bad byte in a second line", "A\nB\xC3(C", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<char[]> exact(new char[c.bytes.size()]);
        memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        const char* end = exact.get() + c.bytes.size();
        EXPECT_EQ(textMesh_numCharacters(exact.get(), end), c.glyphs);
        for (int alignment : {0, 1, 2}) {
            TextRecorder r(font);
            textMesh_build(font, StringView(exact.get(), end), descOf(0, alignment), r);
            EXPECT_EQ(int(r.glyphs.size()), c.glyphs) << alignment;
            EXPECT_TRUE(r.boxSeen);
        }

        DynString text(exact.get(), end);
        textMesh_wrapString(font, text, descOf(0, 0), 1.0f);
        EXPECT_EQ(std::string(text.data, text.length), c.bytes) << "every byte kept";
    }
}

} // namespace

namespace {

// The glyph step and the top-left, left-aligned drawing pass written out
// from their description over a scan of the font's entries.
std::vector<TextGlyph> topLeftModel(const Font& font, const std::string& text, const TextDesc& desc) {
    const float size = float(desc.size);
    const float s = size / float(font.ascent - font.descent);
    const float lineAdvance = s * float(font.ascent - font.descent + font.lineGap) + desc.lineSpacing;
    float penX = 0.0f;
    float penY = -s * float(font.ascent) + 0.0f;
    std::vector<TextGlyph> out;
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '\n') {
            ++at;
            penX = 0.0f;
            penY -= lineAdvance;
            continue;
        }
        uint32_t codepoint = uint8_t(text[at]);
        if (codepoint >= 0xC0) {
            codepoint = (codepoint & 0x1F) << 6 | (uint8_t(text[at + 1]) & 0x3F);
            at += 2;
        } else {
            at += 1;
        }
        int entry = -1;
        for (uint32_t i = 0; i < font.characters.count(); ++i) {
            const FontCharacter& c = font.characters[i];
            if (c.codepoint != int(codepoint)) {
                continue;
            }
            if (c.size == desc.size) {
                entry = int(i);
                break;
            }
            if (entry < 0 || font.characters[uint32_t(entry)].glyph == -1 ||
                std::abs(c.size - desc.size) < std::abs(font.characters[uint32_t(entry)].size - desc.size)) {
                entry = int(i);
            }
        }
        const int index = entry < 0 ? -1 : font.characters[uint32_t(entry)].glyph;
        TextGlyph g{};
        float w, h, e, advance;
        if (index >= 0) {
            const FontGlyph& fg = font.glyphs[uint32_t(index)];
            w = float(fg.width);
            h = float(fg.height);
            e = size / float(font.characters[uint32_t(entry)].size);
            g.x0 = penX + fg.xOffset * e;
            g.y1 = penY - fg.yOffset * e;
            g.x1 = g.x0 + w * e;
            g.y0 = g.y1 - h * e;
            g = {g.x0, g.y0, g.x1, g.y1, fg.u0, fg.v0, fg.u1, fg.v1};
            advance = fg.xAdvance * e;
        } else {
            w = size / 2.0f;
            h = float(font.height());
            e = size / h;
            g.x0 = penX;
            g.y0 = penY;
            g.x1 = g.x0 + w * e;
            g.y1 = g.y0 + h * e;
            advance = 0.0f;
        }
        out.push_back(g);
        penX += advance;
        penX += desc.letterSpacing;
    }
    return out;
}

} // namespace

// A long text of several lines, sizes that scale the glyphs, a missing glyph
// and letter and line spacing, at the top left where each glyph is laid out
// once: the same glyphs, bit for bit, as the description's two passes give.
TEST_F(TextLayoutTest, LongTopLeftTextMatchesTheDescribedPasses) {
    std::string text;
    const char* const pieces[] = {"ABC", " ", "N", "|", "\xC3\xA9", "Z", "\n", "CBA"};
    for (int i = 0; i < 700; ++i) {
        text += pieces[(i * 7 + i / 5) % 8];
    }
    for (int size : {10, 13, 24}) {
        TextDesc desc = descOf(0, 0, size);
        desc.letterSpacing = 0.375f;
        desc.lineSpacing = 1.5f;
        TextRecorder r = layout(text.c_str(), desc);
        std::vector<TextGlyph> expected = topLeftModel(font, text, desc);
        ASSERT_EQ(r.glyphs.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const TextGlyph& got = r.glyphs[i];
            const TextGlyph& want = expected[i];
            ASSERT_EQ(r.indices[i], int(i));
            ASSERT_TRUE(got.x0 == want.x0 && got.y0 == want.y0 && got.x1 == want.x1 && got.y1 == want.y1 &&
                        got.u0 == want.u0 && got.v0 == want.v0 && got.u1 == want.u1 && got.v1 == want.v1)
                << size << " glyph " << i << ": " << glyphText(got) << " want " << glyphText(want);
        }
    }
}
