// The glyph atlas against stb_truetype called directly on the same font: the
// bitmaps, boxes, advances and kerning it should reproduce, the packing gap,
// the cache, UTF-8 decoding, growth through the resize callback and the
// callbacks' lifecycle.
#include <gtest/gtest.h>

#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "glyph_test_font.h"
#include "yl_render/glyphatlas.h"
#include "yl_runtime/yl_memory.h"

namespace {

using namespace yorla;

// Compares the glyph atlas with stb_truetype run directly on the same font. Recorder supplies the
// atlas's callbacks and keeps what they receive: sizes, updated rectangles and vertices. The
// fixture's make creates an atlas with the font at index 0, a test draws text, and quads turns the
// recorded vertices back into screen and texel rectangles. Oracle computes the expected boxes,
// advances, kerning and pixels for those rectangles. Recorded vertices pile up over draws, so
// tests clear them before a draw they want to inspect alone.
struct Vertex {
    float x, y, s, t;
    uint32_t color;
    bool operator==(const Vertex&) const = default;
};

// A glyph's rectangle on screen and in the atlas (texels), from its six vertices.
struct Quad {
    float x0, y0, x1, y1;
    // ax1 and ay1 are one past the last texel, so ax1 - ax0 is the bitmap's width.
    int ax0, ay0, ax1, ay1;
};

// Records every callback of one atlas.
struct Recorder {
    int creates = 0;
    int createWidth = 0;
    int createHeight = 0;
    // What the create callback returns: 1 accepts, and 0 makes glyphAtlas_create give up.
    int createAnswer = 1;
    int destroys = 0;
    // Growth is refused unless a test sets this to 1.
    int resizeAnswer = 0;
    std::vector<std::pair<int, int>> resizes;
    std::vector<std::array<int, 4>> updates;
    std::vector<int> drawCalls; // vertex count of each call
    std::vector<Vertex> vertices;

    // The callbacks are lambdas without captures, as plain function pointers require, so the
    // recorder reaches them through the user pointer.
    static Recorder* self(void* user) { return static_cast<Recorder*>(user); }

    GlyphAtlasDesc desc(int width, int height, int flags = k_glyphAtlasTopLeft) {
        GlyphAtlasDesc d{};
        d.width = width;
        d.height = height;
        d.flags = flags;
        // The atlas calls back through this address, up to the destroy callback inside
        // glyphAtlas_delete. A recorder must therefore be declared before its atlas, so that it is
        // destroyed after it.
        d.user = this;
        d.callbacks.create = [](void* user, int w, int h) {
            Recorder* r = self(user);
            ++r->creates;
            r->createWidth = w;
            r->createHeight = h;
            return r->createAnswer;
        };
        d.callbacks.resize = [](void* user, int w, int h) {
            self(user)->resizes.emplace_back(w, h);
            return self(user)->resizeAnswer;
        };
        d.callbacks.update = [](void* user, const int rect[4], const uint8_t*) {
            // The rectangle is left, top, right, bottom in texels, with the right and bottom edges
            // exclusive. The pixels are ignored here; tests read them through glyphAtlas_texels.
            self(user)->updates.push_back({rect[0], rect[1], rect[2], rect[3]});
        };
        d.callbacks.draw = [](void* user, const float* p, const float* t, const uint32_t* c, int n) {
            Recorder* r = self(user);
            r->drawCalls.push_back(n);
            for (int i = 0; i < n; ++i) {
                // Positions and texture coordinates come as two floats for each vertex and colours
                // as one integer, so the strides differ.
                r->vertices.push_back({p[2 * i], p[2 * i + 1], t[2 * i], t[2 * i + 1], c[i]});
            }
        };
        d.callbacks.destroy = [](void* user) { ++self(user)->destroys; };
        return d;
    }
};

struct AtlasDeleter {
    void operator()(GlyphAtlas* atlas) const { glyphAtlas_delete(atlas); }
};
using AtlasPtr = std::unique_ptr<GlyphAtlas, AtlasDeleter>;

// The rasteriser's own view of the font: the oracle.
struct Oracle {
    stbtt_fontinfo info{};
    // stbtt_InitFont keeps the pointer rather than copying the font. The bytes are in a
    // function-local static, which outlives every Oracle.
    Oracle() { stbtt_InitFont(&info, testFontBytes().data(), 0); }

    float scale(float size) const { return stbtt_ScaleForPixelHeight(&info, size); }
    int glyph(uint32_t codePoint) const { return stbtt_FindGlyphIndex(&info, int(codePoint)); }
    // The box is relative to the pen on the baseline with y down, so the top of a letter is
    // negative. The last two values are exclusive.
    std::array<int, 4> box(uint32_t codePoint, float size) const {
        std::array<int, 4> b{};
        stbtt_GetGlyphBitmapBox(&info, glyph(codePoint), scale(size), scale(size), &b[0], &b[1], &b[2], &b[3]);
        return b;
    }
    float advance(uint32_t codePoint, float size) const {
        int advance, bearing;
        stbtt_GetGlyphHMetrics(&info, glyph(codePoint), &advance, &bearing);
        // Font units times scale, not rounded to whole pixels; the pen is expected to carry the
        // fraction on.
        return float(advance) * scale(size);
    }
    float kern(uint32_t a, uint32_t b, float size) const {
        return float(stbtt_GetGlyphKernAdvance(&info, glyph(a), glyph(b))) * scale(size);
    }
    std::vector<uint8_t> bitmap(uint32_t codePoint, float size) const {
        std::array<int, 4> b = box(codePoint, size);
        int w = b[2] - b[0];
        int h = b[3] - b[1];
        std::vector<uint8_t> pixels(size_t(w) * size_t(h));
        // The stride equals the width, so the rows are packed without gaps and row r starts at r *
        // w.
        stbtt_MakeGlyphBitmap(&info, pixels.data(), w, h, w, scale(size), scale(size), glyph(codePoint));
        return pixels;
    }
};

class GlyphAtlasTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so a missing font gives one
        // clear message instead of many odd ones.
        ASSERT_FALSE(testFontBytes().empty()) << k_testFontPath << " is missing: install fonts-dejavu-core";
    }

    AtlasPtr make(Recorder& recorder, int width = 512, int height = 512, int flags = k_glyphAtlasTopLeft,
                  int padding = 1) {
        GlyphAtlasDesc desc = recorder.desc(width, height, flags);
        // The description from the recorder leaves padding at 0, so it has to be set before the
        // atlas is created.
        desc.padding = padding;
        AtlasPtr atlas(glyphAtlas_create(desc));
        // ASSERT_NE would not compile in a function that returns a value, hence the separate check
        // for null below.
        EXPECT_NE(atlas, nullptr);
        if (atlas) {
            EXPECT_EQ(glyphAtlas_addFont(atlas.get(), "sans", testFontBytes().data(), int(testFontBytes().size())),
                      0);
        }
        return atlas;
    }

    static std::vector<Quad> quads(const Recorder& recorder, const GlyphAtlas* atlas) {
        int w, h;
        // Texel coordinates are worked out from the atlas's present size. Vertices recorded before
        // a growth would be scaled wrongly, so they must be cleared or converted first.
        glyphAtlas_texels(atlas, &w, &h);
        std::vector<Quad> out;
        EXPECT_EQ(recorder.vertices.size() % 6, 0u);
        for (size_t i = 0; i + 6 <= recorder.vertices.size(); i += 6) {
            const Vertex* v = &recorder.vertices[i];
            // Minimum and maximum over the six vertices give the rectangle whatever order the
            // triangles list their corners in.
            Quad q{v[0].x, v[0].y, v[0].x, v[0].y, 0, 0, 0, 0};
            float s0 = v[0].s, t0 = v[0].t, s1 = v[0].s, t1 = v[0].t;
            for (int k = 1; k < 6; ++k) {
                q.x0 = std::min(q.x0, v[k].x);
                q.x1 = std::max(q.x1, v[k].x);
                q.y0 = std::min(q.y0, v[k].y);
                q.y1 = std::max(q.y1, v[k].y);
                s0 = std::min(s0, v[k].s);
                s1 = std::max(s1, v[k].s);
                t0 = std::min(t0, v[k].t);
                t1 = std::max(t1, v[k].t);
            }
            // A texture coordinate is a texel edge divided by the atlas size. Rounding undoes
            // small float errors, where plain truncation could land one texel low.
            q.ax0 = int(std::lround(s0 * float(w)));
            q.ax1 = int(std::lround(s1 * float(w)));
            q.ay0 = int(std::lround(t0 * float(h)));
            q.ay1 = int(std::lround(t1 * float(h)));
            out.push_back(q);
        }
        return out;
    }
};

TEST_F(GlyphAtlasTest, GlyphsAreTheRasterisersBitmapsAtTheirBoxes) {
    Recorder recorder;
    AtlasPtr atlas = make(recorder);
    Oracle oracle;
    struct Drawn {
        uint32_t codePoint;
        float size;
        Quad quad;
    };
    std::vector<Drawn> drawn;
    // Letters with descenders, accents and an odd size.
    const std::vector<std::pair<const char*, uint32_t>> letters = {
        {"H", 'H'}, {"g", 'g'}, {"@", '@'}, {"\xC3\x85", 0xC5}, {"\xC3\xA9", 0xE9}};
    for (float size : {11.0f, 24.5f, 64.0f}) {
        glyphAtlas_setSize(atlas.get(), size);
        for (const auto& [text, codePoint] : letters) {
            recorder.vertices.clear();
            // Fractions on both sides of one half test the rounding of the pen: x 100.3 goes to
            // 100 and y 200.6 goes to 201, as the checks further down expect.
            glyphAtlas_drawText(atlas.get(), 100.3f, 200.6f, text, nullptr);
            std::vector<Quad> q = quads(recorder, atlas.get());
            ASSERT_EQ(q.size(), 1u) << text << " at " << size;
            drawn.push_back({codePoint, size, q[0]});

            // Two triangles over the rectangle, texture corners matching the position corners.
            std::set<std::pair<float, float>> corners;
            for (const Vertex& v : recorder.vertices) {
                corners.insert({v.x, v.y});
                // The two sides must agree for each vertex: it is on the left edge exactly when it
                // samples the left texel column. A mirrored or swapped texture fails here even
                // though the rectangle is right. The 512 is make's default atlas size.
                EXPECT_EQ(v.x == q[0].x0, std::lround(v.s * 512) == q[0].ax0);
                EXPECT_EQ(v.y == q[0].y0, std::lround(v.t * 512) == q[0].ay0);
            }
            // Six vertices with four distinct positions mean that the triangles share a diagonal.
            EXPECT_EQ(corners.size(), 4u);
        }
    }

    int width, height;
    const uint8_t* texels = glyphAtlas_texels(atlas.get(), &width, &height);
    // Checked after all are placed, so a later glyph written over an earlier one shows.
    for (const Drawn& d : drawn) {
        SCOPED_TRACE(testing::Message() << "code point " << d.codePoint << " size " << d.size);
        std::array<int, 4> box = oracle.box(d.codePoint, d.size);
        int w = box[2] - box[0];
        int h = box[3] - box[1];
        // The box's corner is added to the rounded pen, so quads start on whole pixels and texels
        // map one to one to pixels.
        EXPECT_EQ(d.quad.x0, 100.0f + float(box[0]));
        EXPECT_EQ(d.quad.y0, 201.0f + float(box[1]));
        EXPECT_EQ(d.quad.x1 - d.quad.x0, float(w));
        EXPECT_EQ(d.quad.y1 - d.quad.y0, float(h));
        ASSERT_EQ(d.quad.ax1 - d.quad.ax0, w);
        ASSERT_EQ(d.quad.ay1 - d.quad.ay0, h);
        std::vector<uint8_t> expected = oracle.bitmap(d.codePoint, d.size);
        for (int row = 0; row < h; ++row) {
            // The atlas rows are width texels apart while the expected bitmap's are w apart, so
            // they are compared row by row.
            const uint8_t* line = texels + size_t(d.quad.ay0 + row) * size_t(width) + d.quad.ax0;
            ASSERT_EQ(0, memcmp(line, &expected[size_t(row) * size_t(w)], size_t(w))) << "row " << row;
        }
    }
}

// The gap is the padding asked for; none (0) is taken as one texel.
TEST_F(GlyphAtlasTest, RandomGlyphsNeverOverlapAndKeepAGap) {
    for (int padding : {0, 1, 8}) {
        SCOPED_TRACE("padding " + std::to_string(padding));
        const int gap = std::max(1, padding);
        Recorder recorder;
        AtlasPtr atlas = make(recorder, 1024, 1024, k_glyphAtlasTopLeft, padding);
        Oracle oracle;
        // The seed is fixed so that a failure can be repeated.
        std::mt19937 random(41);
        std::uniform_int_distribution<int> ascii(33, 126);
        // This range takes two bytes in UTF-8, so the one-byte and two-byte forms below are
        // enough.
        std::uniform_int_distribution<int> latin(0xC0, 0x17F);
        std::uniform_int_distribution<int> halfSizes(16, 96); // 8 to 48 px in halves
        std::set<std::pair<uint32_t, float>> distinct;
        for (int i = 0; i < 200; ++i) {
            uint32_t codePoint = uint32_t(i % 2 ? ascii(random) : latin(random));
            float size = 0.5f * float(halfSizes(random));
            char text[5] = {};
            int n = codePoint < 0x80 ? 1 : 2;
            if (n == 1) {
                text[0] = char(codePoint);
            } else {
                // The upper bits go into the first byte and the lower six into the second: 0xE9
                // gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
                text[0] = char(0xC0 | (codePoint >> 6));
                text[1] = char(0x80 | (codePoint & 0x3F));
            }
            glyphAtlas_setSize(atlas.get(), size);
            glyphAtlas_drawText(atlas.get(), 10.0f, 50.0f, text, nullptr);
            std::array<int, 4> box = oracle.box(codePoint, size);
            // A glyph without pixels needs no room in the atlas and causes no update, so it is not
            // counted.
            if (box[2] > box[0] && box[3] > box[1]) {
                distinct.insert({codePoint, size});
            }
        }
        // A growth would report the whole atlas as one more update and spoil the count and the
        // overlap check below.
        ASSERT_TRUE(recorder.resizes.empty());
        // One update per glyph rasterised, none for repeats.
        ASSERT_EQ(recorder.updates.size(), distinct.size());

        const auto& r = recorder.updates;
        for (size_t i = 0; i < r.size(); ++i) {
            // The gap is kept from the left and top borders too; the right and bottom edges need
            // only stay inside the atlas.
            EXPECT_GE(r[i][0], gap);
            EXPECT_GE(r[i][1], gap);
            EXPECT_LE(r[i][2], 1024);
            EXPECT_LE(r[i][3], 1024);
            for (size_t j = i + 1; j < r.size(); ++j) {
                // Grown by the gap, the rectangles still do not meet.
                bool apart = r[i][2] + gap <= r[j][0] || r[j][2] + gap <= r[i][0] ||
                             r[i][3] + gap <= r[j][1] || r[j][3] + gap <= r[i][1];
                EXPECT_TRUE(apart) << "rectangles " << i << " and " << j;
            }
        }
        // Every drawn quad samples one of the reported rectangles.
        std::set<std::array<int, 4>> reported(r.begin(), r.end());
        for (const Quad& q : quads(recorder, atlas.get())) {
            // A quad drawn from the cache must point at a rectangle that was once rasterised, so
            // this covers the repeated glyphs as well.
            EXPECT_TRUE(reported.count({q.ax0, q.ay0, q.ax1, q.ay1}));
        }
    }
}

TEST_F(GlyphAtlasTest, CachedGlyphsAreNotRasterisedAgain) {
    Recorder recorder;
    AtlasPtr atlas = make(recorder);
    // The same bytes as a second font: a cache keyed without the font would share glyphs.
    ASSERT_EQ(glyphAtlas_addFont(atlas.get(), "again", testFontBytes().data(), int(testFontBytes().size())), 1);
    const char* text = "Hello, world";

    glyphAtlas_drawText(atlas.get(), 5.0f, 40.0f, text, nullptr);
    size_t first = recorder.updates.size();
    std::vector<Vertex> firstVertices = recorder.vertices;
    // The space has no pixels and the repeated l and o come from the cache, leaving eight.
    EXPECT_EQ(first, 8u); // H e l o , w r d
    recorder.vertices.clear();
    glyphAtlas_drawText(atlas.get(), 5.0f, 40.0f, text, nullptr);
    EXPECT_EQ(recorder.updates.size(), first);
    // Comparing whole vertices shows that a cached glyph has the same position, texels and colour
    // as a fresh one.
    EXPECT_TRUE(recorder.vertices == firstVertices);

    struct Change {
        const char* what;
        int font;
        float size;
    };
    // Either change must rasterise all eight glyphs again. A cache that ignored the size or the
    // font would return the earlier bitmaps and add no updates.
    for (const Change& change : {Change{"size", 0, 13.0f}, Change{"font", 1, 12.0f}}) {
        size_t before = recorder.updates.size();
        glyphAtlas_setFont(atlas.get(), change.font);
        glyphAtlas_setSize(atlas.get(), change.size);
        glyphAtlas_drawText(atlas.get(), 5.0f, 40.0f, text, nullptr);
        EXPECT_EQ(recorder.updates.size() - before, 8u) << change.what;
    }
}

TEST_F(GlyphAtlasTest, FontsTheRasteriserRefusesGetMinusOne) {
    Recorder recorder;
    AtlasPtr atlas(glyphAtlas_create(recorder.desc(64, 64)));
    std::vector<uint8_t> zeros(64, 0);
    // A real font whose character map table is renamed: without one it is no font.
    std::vector<uint8_t> noCharacterMap = testFontBytes();
    // The table count is a big-endian 16-bit number at byte 4. The 16-byte table records start at
    // byte 12, each with its four-letter tag first.
    uint16_t tables = uint16_t(noCharacterMap[4] << 8 | noCharacterMap[5]);
    for (int i = 0; i < tables; ++i) {
        uint8_t* tag = &noCharacterMap[12 + 16 * size_t(i)];
        if (memcmp(tag, "cmap", 4) == 0) {
            memcpy(tag, "cmaq", 4);
        }
    }
    struct Case {
        const char* what;
        const uint8_t* data;
        int size;
    };
    // The size of 0 and the null pointer have to be turned down before any font data is read.
    for (const Case& c : {Case{"empty", zeros.data(), 0}, Case{"null", nullptr, 64}, Case{"zeros", zeros.data(), 64},
                          Case{"no character map", noCharacterMap.data(), int(noCharacterMap.size())}}) {
        EXPECT_EQ(glyphAtlas_addFont(atlas.get(), c.what, c.data, c.size), -1) << c.what;
    }
    // Refused fonts take no index.
    EXPECT_EQ(glyphAtlas_addFont(atlas.get(), "ok", testFontBytes().data(), int(testFontBytes().size())), 0);
    EXPECT_EQ(glyphAtlas_fontName(atlas.get(), 1), nullptr);
}

TEST_F(GlyphAtlasTest, FontNamesKeepAtMost63Characters) {
    Recorder recorder;
    AtlasPtr atlas(glyphAtlas_create(recorder.desc(64, 64)));
    std::string letters;
    for (int i = 0; i < 80; ++i) {
        letters += char('a' + i % 26);
    }
    // The lengths lie on both sides of the limit: 62 and 63 come back whole, while 64 and 80 are
    // cut to their first 63 characters.
    for (size_t length : {0, 1, 62, 63, 64, 80}) {
        std::string name = letters.substr(0, length);
        int font = glyphAtlas_addFont(atlas.get(), name.c_str(), testFontBytes().data(), int(testFontBytes().size()));
        ASSERT_GE(font, 0);
        EXPECT_EQ(std::string(glyphAtlas_fontName(atlas.get(), font)), letters.substr(0, std::min<size_t>(length, 63)))
            << length;
    }
    // A null name is accepted and reads back as an empty string, not as null.
    int unnamed = glyphAtlas_addFont(atlas.get(), nullptr, testFontBytes().data(), int(testFontBytes().size()));
    EXPECT_STREQ(glyphAtlas_fontName(atlas.get(), unnamed), "");
}

TEST_F(GlyphAtlasTest, Utf8IsDecodedWithinItsEndAndBadBytesAreSkipped) {
    Recorder recorder;
    AtlasPtr atlas = make(recorder);
    struct Case {
        std::string bytes;
        const char* clean; // what the text stands for once the bad bytes are gone
    };
    const Case cases[] = {
        {"A\xFF" "B", "AB"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xE2\x82\xAC!", "\xE2\x82\xAC!"},
        {"\xC3" "B", "B"},          // a broken sequence: the breaking byte still counts
        {"A\xC3", "A"},             // cut at the end
        {"\xF0\x9F" "x", "x"},
        {"\xC0\xAF" "y", "y"},      // overlong
        {"\xED\xA0\x80" "z", "z"},  // surrogate
        {"\x80\x80", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        recorder.vertices.clear();
        // The clean text is drawn first from the same point. Its vertices are the expected result,
        // so a skipped byte may neither draw a glyph nor move the pen.
        glyphAtlas_drawText(atlas.get(), 20.0f, 60.0f, c.clean, nullptr);
        std::vector<Vertex> expected = recorder.vertices;

        // Exactly the text's bytes on the heap, no terminator: a read past `end` trips ASan.
        std::unique_ptr<char[]> exact(new char[c.bytes.size()]);
        memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        recorder.vertices.clear();
        // The explicit end is what stops the decoder here, including in the middle of a sequence
        // that is cut short.
        glyphAtlas_drawText(atlas.get(), 20.0f, 60.0f, exact.get(), exact.get() + c.bytes.size());
        EXPECT_TRUE(recorder.vertices == expected);
    }

    // The example of a bad byte between two letters: two glyphs.
    recorder.vertices.clear();
    const char bad[3] = {'A', '\xFF', 'B'};
    glyphAtlas_drawText(atlas.get(), 0.0f, 0.0f, bad, bad + 3);
    // Six vertices for each of the two glyphs; a placeholder drawn for the bad byte would make 18.
    EXPECT_EQ(recorder.vertices.size(), 12u);
}

TEST_F(GlyphAtlasTest, PenAdvancesWithKerning) {
    Recorder recorder;
    AtlasPtr atlas = make(recorder);
    Oracle oracle;
    const float size = 48.0f;
    glyphAtlas_setSize(atlas.get(), size);
    // Without kerning between these letters the test would pass even if the atlas ignored it.
    ASSERT_NE(oracle.kern('A', 'V', size), 0.0f) << "the font should kern A and V";

    // Pairs that share a glyph on one side; the second pass takes the kerning from the cache.
    const std::string text = "AV AT To Vo VA";
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        recorder.vertices.clear();
        float end = glyphAtlas_drawText(atlas.get(), 30.0f, 100.0f, text.c_str(), nullptr);
        std::vector<Quad> q = quads(recorder, atlas.get());
        // The text has 14 characters, 4 of them spaces.
        ASSERT_EQ(q.size(), 10u); // spaces have no pixels
        float pen = 30.0f;
        size_t visible = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (i > 0) {
                // Kerning is added before the glyph is placed, and pairs with a space count too.
                // The order of the additions matters, since the positions are compared exactly.
                pen += oracle.kern(uint8_t(text[i - 1]), uint8_t(text[i]), size);
            }
            if (text[i] != ' ') {
                // Rounding is applied to the position of each glyph and not to the pen. Were the
                // pen itself rounded, the errors would add up along the line.
                EXPECT_EQ(q[visible++].x0, std::floor(pen + 0.5f) + float(oracle.box(uint8_t(text[i]), size)[0]))
                    << i;
            }
            pen += oracle.advance(uint8_t(text[i]), size);
        }
        // The returned pen includes the advance of the last character and is not rounded.
        EXPECT_FLOAT_EQ(end, pen);
    }
}

TEST_F(GlyphAtlasTest, AlignmentMovesTheTextAroundThePoint) {
    Recorder recorder;
    AtlasPtr atlas = make(recorder);
    Oracle oracle;
    const float size = 40.0f;
    const float x = 500.0f, y = 300.0f;
    glyphAtlas_setSize(atlas.get(), size);
    float s = oracle.scale(size);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&oracle.info, &ascent, &descent, &gap);
    // The width used for centring and right alignment is made of advances plus kerning, not of the
    // visible pixels.
    float width = oracle.advance('T', size) + oracle.kern('T', 'g', size) + oracle.advance('g', size);

    struct Case {
        int alignment;
        float dx; // pen start from x
        float dy; // baseline from y, y down
    };
    // Descent is negative. If ascent were 30 pixels and descent -10, top would put the baseline 30
    // below y, bottom 10 above it, and middle (30 - 10) / 2 = 10 below it, so that the text spans
    // y - 20 to y + 20.
    const Case cases[] = {
        {0, 0.0f, 0.0f}, // the default: left, baseline
        {k_glyphAlignLeft | k_glyphAlignBaseline, 0.0f, 0.0f},
        {k_glyphAlignCenter | k_glyphAlignBaseline, -width / 2, 0.0f},
        {k_glyphAlignRight | k_glyphAlignBaseline, -width, 0.0f},
        {k_glyphAlignLeft | k_glyphAlignTop, 0.0f, float(ascent) * s},
        {k_glyphAlignCenter | k_glyphAlignMiddle, -width / 2, float(ascent + descent) * s / 2},
        {k_glyphAlignRight | k_glyphAlignBottom, -width, float(descent) * s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        // The first case leaves the alignment alone to test the atlas's default, so it has to stay
        // ahead of the cases that set one.
        if (c.alignment) {
            glyphAtlas_setAlignment(atlas.get(), c.alignment);
        }
        recorder.vertices.clear();
        glyphAtlas_drawText(atlas.get(), x, y, "Tg", nullptr);
        std::vector<Quad> q = quads(recorder, atlas.get());
        ASSERT_EQ(q.size(), 2u);
        // The shift is added before rounding, so half of an odd width is rounded together with x.
        EXPECT_EQ(q[0].x0, std::floor(x + c.dx + 0.5f) + float(oracle.box('T', size)[0]));
        EXPECT_EQ(q[0].y0, std::floor(y + c.dy + 0.5f) + float(oracle.box('T', size)[1]));
    }
}

TEST_F(GlyphAtlasTest, WithoutTheTopLeftFlagYPointsUp) {
    Recorder recorder;
    AtlasPtr atlas = make(recorder, 256, 256, 0);
    Oracle oracle;
    glyphAtlas_setSize(atlas.get(), 30.0f);
    glyphAtlas_setAlignment(atlas.get(), k_glyphAlignLeft | k_glyphAlignTop);
    glyphAtlas_drawText(atlas.get(), 10.0f, 400.0f, "g", nullptr);
    std::vector<Quad> q = quads(recorder, atlas.get());
    ASSERT_EQ(q.size(), 1u);
    std::array<int, 4> box = oracle.box('g', 30.0f);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&oracle.info, &ascent, &descent, &gap);
    // With y up, top alignment puts the baseline below the point, so the ascent is subtracted
    // instead of added.
    float baseline = std::floor(400.0f - float(ascent) * oracle.scale(30.0f) + 0.5f);
    // The glyph's top row is at the highest y and samples the atlas row the bitmap starts at.
    EXPECT_EQ(q[0].y1, baseline - float(box[1]));
    EXPECT_EQ(q[0].y0, baseline - float(box[3]));
    for (const Vertex& v : recorder.vertices) {
        // Only the screen is flipped. Atlas rows still run downwards, so the higher y goes with
        // the smaller t.
        EXPECT_EQ(v.y == q[0].y1, std::lround(v.t * 256) == q[0].ay0);
    }
}

TEST_F(GlyphAtlasTest, LongTextArrivesInBatchesWithTheCurrentColour) {
    Recorder recorder;
    AtlasPtr atlas = make(recorder);
    glyphAtlas_setColor(atlas.get(), 0x80402010u);
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += char('a' + i % 26);
    }
    glyphAtlas_drawText(atlas.get(), 0.0f, 30.0f, text.c_str(), nullptr);
    EXPECT_EQ(recorder.vertices.size(), 6u * 400u);
    // More than one call shows that the text was split; the exact batch size is left open.
    EXPECT_GT(recorder.drawCalls.size(), 1u);
    for (int n : recorder.drawCalls) {
        // A batch must end on a whole glyph, because six vertices make one quad.
        EXPECT_EQ(n % 6, 0);
    }
    for (const Vertex& v : recorder.vertices) {
        ASSERT_EQ(v.color, 0x80402010u);
    }
    // Quads follow each other left to right across the batch boundaries.
    std::vector<Quad> q = quads(recorder, atlas.get());
    for (size_t i = 1; i < q.size(); ++i) {
        // Neighbouring quads may overlap a little, so this asks only that each one ends to the
        // right of where the previous one began.
        ASSERT_GT(q[i].x1, q[i - 1].x0) << i;
    }
}

TEST_F(GlyphAtlasTest, NothingIsDrawnWithoutAFontOrASize) {
    Recorder recorder;
    AtlasPtr atlas(glyphAtlas_create(recorder.desc(64, 64)));
    // The return value is the pen's end position, so drawing nothing gives back the x passed in.
    EXPECT_EQ(glyphAtlas_drawText(atlas.get(), 7.0f, 8.0f, "no font yet", nullptr), 7.0f);
    glyphAtlas_addFont(atlas.get(), "sans", testFontBytes().data(), int(testFontBytes().size()));
    // Only index 0 exists, so 1 selects an unknown font. Selecting it is allowed, and the draw
    // that follows does nothing.
    glyphAtlas_setFont(atlas.get(), 1);
    EXPECT_EQ(glyphAtlas_drawText(atlas.get(), 7.0f, 8.0f, "unknown font", nullptr), 7.0f);
    glyphAtlas_setFont(atlas.get(), 0);
    glyphAtlas_setSize(atlas.get(), 0.0f);
    EXPECT_EQ(glyphAtlas_drawText(atlas.get(), 7.0f, 8.0f, "size 0", nullptr), 7.0f);
    EXPECT_TRUE(recorder.vertices.empty());
    EXPECT_TRUE(recorder.updates.empty());
}

TEST_F(GlyphAtlasTest, AGlyphThatDoesNotFitAsksForRoom) {
    Oracle oracle;
    {
        // Refused: the atlas stays as it is and the glyph is left out, but the pen moves on.
        Recorder recorder;
        AtlasPtr atlas = make(recorder, 32, 32);
        glyphAtlas_setSize(atlas.get(), 64.0f);
        float end = glyphAtlas_drawText(atlas.get(), 0.0f, 64.0f, "W", nullptr);
        // The width is doubled first, from 32 to 64. After the refusal the atlas does not go on to
        // ask for another size.
        EXPECT_EQ(recorder.resizes, (std::vector<std::pair<int, int>>{{64, 32}}));
        EXPECT_TRUE(recorder.vertices.empty());
        EXPECT_TRUE(recorder.updates.empty());
        // The advance comes from the font's metrics and needs no texels, so the text after a
        // left-out glyph would still be placed correctly.
        EXPECT_FLOAT_EQ(end, oracle.advance('W', 64.0f));
        int w, h;
        glyphAtlas_texels(atlas.get(), &w, &h);
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 32);
    }
    {
        // Accepted: the atlas doubles a side at a time until the glyph fits, keeping what it held.
        Recorder recorder;
        recorder.resizeAnswer = 1;
        AtlasPtr atlas = make(recorder, 32, 32);
        glyphAtlas_setSize(atlas.get(), 10.0f);
        glyphAtlas_drawText(atlas.get(), 0.0f, 20.0f, "o", nullptr);
        ASSERT_EQ(recorder.updates.size(), 1u);
        // The rectangle of the small glyph is kept to check, after the growth, that neither its
        // texels nor its place have changed.
        std::array<int, 4> small = recorder.updates[0];
        std::vector<uint8_t> smallBitmap = oracle.bitmap('o', 10.0f);

        glyphAtlas_setSize(atlas.get(), 64.0f);
        recorder.vertices.clear();
        glyphAtlas_drawText(atlas.get(), 0.0f, 64.0f, "W", nullptr);
        ASSERT_FALSE(recorder.resizes.empty());
        std::pair<int, int> last = {32, 32};
        for (std::pair<int, int> r : recorder.resizes) {
            // Each request is checked against the previous one, so both sides may grow but never
            // in the same step: 32x32 to 64x32 to 64x64, for example.
            bool oneSideDoubled = (r.first == 2 * last.first && r.second == last.second) ||
                                  (r.first == last.first && r.second == 2 * last.second);
            EXPECT_TRUE(oneSideDoubled) << r.first << "x" << r.second;
            last = r;
        }
        int w, h;
        const uint8_t* texels = glyphAtlas_texels(atlas.get(), &w, &h);
        // The atlas must end at the last size that was accepted.
        EXPECT_EQ(std::make_pair(w, h), last);
        EXPECT_EQ(recorder.vertices.size(), 6u);
        // The whole grown atlas is reported before the new glyph.
        ASSERT_GE(recorder.updates.size(), 3u);
        EXPECT_EQ(recorder.updates[recorder.updates.size() - 2], (std::array<int, 4>{0, 0, w, h}));
        int sw = small[2] - small[0];
        for (int row = 0; row < small[3] - small[1]; ++row) {
            // The glyph keeps its x and y, but rows are now w texels apart instead of 32. A plain
            // copy of the old buffer into the new one would put the rows in the wrong places.
            ASSERT_EQ(0, memcmp(texels + size_t(small[1] + row) * size_t(w) + small[0], &smallBitmap[size_t(row * sw)],
                                size_t(sw)));
        }
        // The glyph cached before the growth still samples its texels in the larger atlas.
        glyphAtlas_setSize(atlas.get(), 10.0f);
        recorder.vertices.clear();
        glyphAtlas_drawText(atlas.get(), 0.0f, 20.0f, "o", nullptr);
        std::vector<Quad> q = quads(recorder, atlas.get());
        ASSERT_EQ(q.size(), 1u);
        // The texel rectangle is the same although the texture coordinates are not: texel 8 is 8 /
        // 32 = 0.25 in the old width and 8 / 64 = 0.125 in one of 64.
        EXPECT_EQ((std::array<int, 4>{q[0].ax0, q[0].ay0, q[0].ax1, q[0].ay1}), small);
    }
}

TEST_F(GlyphAtlasTest, LifecycleCallbacksAndMemory) {
    // Both blocks below must bring the runtime's allocation count back to this value.
    int32_t before = ylMemory_numRuntimeAllocations();
    {
        Recorder recorder;
        // A plain pointer is used because the test checks the state just before and just after the
        // deletion.
        GlyphAtlas* atlas = glyphAtlas_create(recorder.desc(128, 64));
        ASSERT_NE(atlas, nullptr);
        EXPECT_EQ(recorder.creates, 1);
        EXPECT_EQ(recorder.createWidth, 128);
        EXPECT_EQ(recorder.createHeight, 64);
        glyphAtlas_addFont(atlas, "sans", testFontBytes().data(), int(testFontBytes().size()));
        glyphAtlas_drawText(atlas, 0.0f, 20.0f, "memory", nullptr);
        // This makes sure that the atlas's memory is counted at all; otherwise the return to the
        // starting count would prove nothing.
        EXPECT_GT(ylMemory_numRuntimeAllocations(), before);
        EXPECT_EQ(recorder.destroys, 0);
        glyphAtlas_delete(atlas);
        // The destroy callback runs exactly once, during the deletion.
        EXPECT_EQ(recorder.destroys, 1);
        EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
    }
    {
        // A refused creation: null, nothing to destroy, nothing kept.
        Recorder recorder;
        recorder.createAnswer = 0;
        EXPECT_EQ(glyphAtlas_create(recorder.desc(64, 64)), nullptr);
        EXPECT_EQ(recorder.creates, 1);
        EXPECT_EQ(recorder.destroys, 0);
        EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
    }
    // A zero, a negative and a too large side are refused before the create callback is called, so
    // the user has nothing to undo.
    for (std::pair<int, int> size : {std::pair{0, 64}, {64, -1}, {16385, 16}}) {
        Recorder recorder;
        EXPECT_EQ(glyphAtlas_create(recorder.desc(size.first, size.second)), nullptr);
        EXPECT_EQ(recorder.creates, 0);
    }
    // Deleting null has to be accepted and do nothing.
    glyphAtlas_delete(nullptr);
}

} // namespace
