// Fonts: building, the nearest-size rule, text metrics, the font chunk and
// its loader, and the UTF-8 decoding the metrics share with text layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "texture_test_support.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/font.h"
#include "yl_graphics/font_loader.h"
#include "yl_graphics/texture_loader.h"
#include "yl_graphics/utf8_decoder.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Values are given in field order. Tests tell glyphs apart by advance, width and height; the
// texture coordinates and offsets are the same for all glyphs made here.
FontGlyph glyph(float xAdvance, uint32_t width = 5, uint32_t height = 9) {
    return FontGlyph{0.25f, 0.75f, 0.5f, 0.5f, width, height, 1.0f, -7.0f, xAdvance};
}

// The bytes as the binary token lays them out, written by hand.
struct Bytes {
    std::vector<uint8_t> data;
    // The width written is that of the argument's type, so callers cast each number to the exact
    // type the format has. Bytes go out in the machine's own order and without padding between
    // fields.
    template <class T> Bytes& put(T value) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        data.insert(data.end(), bytes, bytes + sizeof(T));
        return *this;
    }
    // A 32-bit length followed by the characters, with no terminator.
    Bytes& text(const std::string& s) {
        put(uint32_t(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
};

} // namespace

// Broken input yields no replacement character: the bad bytes are skipped and decoding goes on.
// For a valid one, E2 82 AC carries the bits 2, 2 and 2C, which join to 0x20AC.
TEST(Utf8Decoder, DecodesAndNeverReadsPastTheEnd) {
    struct Case {
        const char* what;
        // Some literals below are split after an escape, because \x takes all hex digits that
        // follow: written in one piece, the letter after it would become part of the number.
        std::string bytes;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"ascii", "Az", {'A', 'z'}},
        {"two bytes", "\xC3\xA9", {0xE9}},
        {"three bytes", "\xE2\x82\xAC!", {0x20AC, '!'}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
        {"a broken sequence restarts at the breaking byte",
         "\xC3"
         "A",
         {'A'}},
        {"a byte that begins nothing",
         "\xFF"
         "b",
         {'b'}},
        {"an overlong form",
         "\xC0\xAF"
         "c",
         {'c'}},
        {"cut at the end", "x\xE2\x82", {'x'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact-size block, so that a read past it is caught.
        std::unique_ptr<char[]> block(new char[c.bytes.size()]);
        memcpy(block.get(), c.bytes.data(), c.bytes.size());
        const char* cursor = block.get();
        const char* end = cursor + c.bytes.size();
        std::vector<uint32_t> decoded;
        uint32_t codePoint = 0;
        while (utf8_nextCodePoint(&cursor, end, &codePoint)) {
            decoded.push_back(codePoint);
        }
        EXPECT_EQ(decoded, c.expected);
        // The cursor must reach the end even when the text breaks off inside a sequence. After 'x'
        // the two leftover bytes are consumed without giving a code point, so a caller's loop
        // ends.
        EXPECT_EQ(cursor, end);
    }
}

TEST(Font, LoadMakesOneEntryPerCodePointAndSwapsTheGlyphs) {
    Font font;
    DynArray<FontGlyph> glyphs;
    // One glyph for each code point from 32 to 126, which is 126 - 32 + 1 = 95.
    for (int i = 0; i < 95; ++i) {
        glyphs.push_back(glyph(float(i)));
    }
    font.glyphs.push_back(glyph(99.0f)); // comes back to the caller
    // The arrays are exchanged and not copied, so the caller is left holding whatever glyphs the
    // font had before.
    font.load(glyphs, 32, 126, 22);
    ASSERT_EQ(font.characters.count(), 95u);
    for (int i = 0; i < 95; ++i) {
        EXPECT_EQ(font.characters[uint32_t(i)].codepoint, 32 + i);
        EXPECT_EQ(font.characters[uint32_t(i)].size, 22);
        EXPECT_EQ(font.characters[uint32_t(i)].glyph, i);
    }
    EXPECT_EQ(font.glyphs.count(), 95u);
    ASSERT_EQ(glyphs.count(), 1u);
    EXPECT_EQ(glyphs[0].xAdvance, 99.0f);
    EXPECT_EQ(font.height(), 22);
    EXPECT_EQ(font.firstCharacter, 32);
    EXPECT_EQ(font.lastCharacter, 126);
    // 'A' is 65, so its entry and glyph are number 65 - 32 = 33, and glyph 33 was made with an
    // advance of 33.
    EXPECT_EQ(font.characterXAdvance('A', 22), float('A' - 32));

    // An empty range is accepted and still replaces what was there: the 95 entries of the first
    // load are gone.
    font.load(glyphs, 5, 4, 10); // nothing when last < first
    EXPECT_EQ(font.characters.count(), 0u);
}

// Without a glyph the height is the font size and the width half of it, rounded down, so size 7
// gives 3. A size of -1 falls back to 12 and 6.
TEST(Font, MissingGlyphsTakeTheDefaults) {
    struct Case {
        int size;
        int width;
        int height;
    } cases[] = {{-1, 6, 12}, {20, 10, 20}, {7, 3, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Font font;
        // The calls that take a glyph index get no size, so they can only go by this field. It is
        // set to the size the character is added at to make both kinds agree.
        font.size = c.size;
        font.addCharacters(c.size, "q", nullptr);
        EXPECT_EQ(font.glyphWidthInPixels('q', c.size), c.width);
        EXPECT_EQ(font.glyphHeightInPixels('q', c.size), c.height);
        // The one-argument form takes a glyph index, not a code point, and -1 means no glyph.
        EXPECT_EQ(font.glyphWidthInPixels(-1), c.width);
        EXPECT_EQ(font.characterHeightInPixels(-1), c.height);
        EXPECT_EQ(font.height(), c.height);
        EXPECT_EQ(font.characterXAdvance('q', c.size), 0.0f);
        // Filled with ones so that the zeros found afterwards must have been written by the call.
        float mapping[4] = {1, 1, 1, 1};
        font.getMapping('q', c.size, mapping);
        EXPECT_EQ(mapping[0] + mapping[1] + mapping[2] + mapping[3], 0.0f);
    }
}

TEST(Font, CharactersAreAddedOncePerSize) {
    Font font;
    font.addASCIICharacters(16);
    font.addASCIICharacters(16);
    // 10 digits, 26 small and 26 capital letters in that order make 62, which puts 'a' at index 10
    // and 'A' at 36. The second call adds nothing.
    ASSERT_EQ(font.characters.count(), 62u);
    EXPECT_EQ(font.characters[0].codepoint, '0');
    EXPECT_EQ(font.characters[10].codepoint, 'a');
    EXPECT_EQ(font.characters[36].codepoint, 'A');
    // A character is added without a glyph; its entry holds -1 until one is attached.
    EXPECT_EQ(font.characters[61].glyph, -1);
    EXPECT_EQ(font.firstCharacter, 0); // a new font starts at 0
    EXPECT_EQ(font.lastCharacter, 'z');
    const char text[] = "a\xC3\xA9";
    font.addCharacters(16, text, text + 1); // the end bounds the text
    EXPECT_EQ(font.characters.count(), 62u);
    // Without an end pointer the text runs to its terminator. The 'a' is known already, so the one
    // new entry is the two-byte character 0xE9, which also raises lastCharacter.
    font.addCharacters(16, text, nullptr);
    EXPECT_EQ(font.characters.count(), 63u);
    EXPECT_EQ(font.lastCharacter, 0xE9);
    // An entry is identified by code point and size together, so the same letter at size 20 is a
    // new one.
    font.addCharacters(20, "a", nullptr);
    EXPECT_EQ(font.characters.count(), 64u);
    EXPECT_TRUE(font.hasCharacter('a', 20));
    EXPECT_FALSE(font.hasCharacter('a', 21));
}

TEST(Font, GlyphsAttachToTheirEntryOnly) {
    Font font;
    font.addCharacters(12, "ab", nullptr);
    // The glyph takes index 0 although no entry refers to it, which is why the glyph for 'b' below
    // gets index 1.
    font.addGlyph('x', 12, glyph(4.0f)); // no entry: appended, entries untouched
    EXPECT_EQ(font.glyphs.count(), 1u);
    EXPECT_EQ(font.getGlyphIndex('a', 12), -1);
    EXPECT_EQ(font.getGlyphIndex('b', 12), -1);
    font.addGlyph('b', 12, glyph(8.0f, 3, 4));
    EXPECT_EQ(font.getGlyphIndex('b', 12), 1);
    EXPECT_EQ(font.glyphWidthInPixels('b', 12), 3);
    EXPECT_EQ(font.glyphHeightInPixels(1), 4);
    EXPECT_EQ(font.characterXAdvance(1), 8.0f);
    float mapping[4];
    font.getMapping(1, mapping);
    EXPECT_EQ(mapping[0], 0.25f);
    EXPECT_EQ(mapping[3], 0.5f);
    // The entries stay but go back to -1, as an index kept here would point into an emptied array.
    font.removeAllGlyphs();
    EXPECT_EQ(font.glyphs.count(), 0u);
    EXPECT_EQ(font.getGlyphIndex('b', 12), -1);
    EXPECT_EQ(font.characters.count(), 2u);

    // Starts at 1 to show that the size is written even when there is no font data to return.
    size_t bytes = 1;
    EXPECT_EQ(font.getTTF(bytes), nullptr);
    EXPECT_EQ(bytes, 0u);
    // Returns room inside the font for the caller to fill. The font keeps the block and its size,
    // and the test frees nothing.
    uint8_t* ttf = font.allocateTTF(5);
    memcpy(ttf, "true!", 5);
    EXPECT_EQ(memcmp(font.getTTF(bytes), "true!", 5), 0);
    EXPECT_EQ(bytes, 5u);
}

TEST(Font, NearestSizeTakesTheEarlierOnATie) {
    Font font;
    for (int i = 0; i < 4; ++i) {
        font.glyphs.push_back(glyph(float(i)));
    }
    // The 'd' sizes lie so far apart that a distance does not fit 32 bits. From -2147483647 to
    // 2046820400 it is 4194304047, which wrapped would read as 100663249 and seem nearer than the
    // true 979435567 to the first entry.
    const FontCharacter entries[] = {{'a', 10, 0}, {'a', 14, 1}, {'a', 30, 2}, {'c', 12, -1}, {'c', 40, 3},
                                     {'d', -1168048080, 0}, {'d', 2046820400, 1}};
    for (const FontCharacter& entry : entries) {
        font.characters.push_back(entry);
    }
    // The expected value is the glyph index, not the entry's position. For 'c' at 13 the entry at
    // 12 is closest but has no glyph, so the one at 40 wins despite its distance.
    struct Case {
        int codepoint;
        int size;
        int glyph;
    } cases[] = {
        {'a', 12, 0},  // 10 and 14 both 2 away
        {'a', 13, 1},  // 14 nearer
        {'a', 14, 1},  // exact
        {'a', 1, 0},   //
        {'a', 100, 2}, //
        {'b', 12, -1}, // no entry
        {'c', 12, -1}, // exact ends the scan, without glyph
        {'c', 13, 3},  // an entry without glyph gives way to the next
        // Sizes from a damaged file: the distances pass the int range.
        {'d', 1000, 0},
        {'d', 2147483647, 1},
        {'d', -2147483647, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(font.getNearestGlyphIndex(c.codepoint, c.size), c.glyph)
            << char(c.codepoint) << " " << c.size;
    }
}

// 'a' advances 10 and 'b' 6 at size 20; 'z' has no glyph.
TEST(Font, WidthsMeasureTheFirstOrTheWidestLine) {
    Font font;
    // 'z' gets an entry but no glyph, unlike a character the font does not know at all.
    font.addCharacters(20, "abz", nullptr);
    font.addGlyph('a', 20, glyph(10.0f));
    font.addGlyph('b', 20, glyph(6.0f));
    // `line` is the width of the text up to the first break, `widest` the largest over all lines.
    // "\nab" therefore gives 0 and 16, and "za" gives 0 + 2 + 10 = 12.
    struct Case {
        const char* text;
        int size;
        float spacing;
        float line;
        float widest;
    } cases[] = {
        {"", 20, 2, 0, 0},
        {"a\nabb", 20, 2, 10, 26}, // 10 + 2 + 6 + 2 + 6; no spacing after the last glyph
        {"abb\na", 20, 2, 26, 26},
        {"ab", 40, 0, 32, 32}, // scaled by 40 / 20
        {"za", 20, 2, 12, 12}, // a missing glyph adds spacing only
        {"\nab", 20, 0, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(font.lineWidthInPixels(c.text, c.size, c.spacing), c.line);
        EXPECT_FLOAT_EQ(font.textWidthInPixels(c.text, c.size, c.spacing), c.widest);
    }
    // A cut sequence at the end is not read past (an exact-size block).
    std::unique_ptr<char[]> cut(new char[4]{'a', 'b', '\xE2', '\x82'});
    // The block has no terminator, so the given length alone ends the scan. The two bytes of the
    // broken sequence add no width, leaving 10 + 6 = 16.
    EXPECT_FLOAT_EQ(font.textWidthInPixels(StringView(cut.get(), 4), 20, 0), 16);
}

// ascent 8, descent -2, line gap 2: a line at size 10 is 12 high.
TEST(Font, HeightsCountEachLineBreakOnce) {
    // A line is 8 + 2 + 2 = 12 high, and the spacing of 3 goes between lines: two lines make 24 +
    // 3 = 27, three make 36 + 6 = 42. "\r\n" is one break while "\n\r" is two, and empty text
    // still counts as one line.
    Font font;
    font.ascent = 8;
    font.descent = -2;
    font.lineGap = 2;
    struct Case {
        const char* text;
        float height;
    } cases[] = {
        {"x", 12}, {"", 12}, {"a\r\nb", 27}, {"a\rb\nc", 42}, {"a\n\r", 42}, {"\r\n\r\n", 42},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(font.textHeightInPixels(c.text, 10, 3), c.height) << c.text;
    }
}

namespace {

// A font chunk: name, texture 0x1234, characters 32-33, size 16, metrics 12,
// -4, 1, two glyphs, two entries (the second naming `lastGlyph`) and the
// TrueType bytes.
Bytes fontChunk(const std::string& name, const std::string& ttfBytes, uint64_t texture = 0x1234,
                int32_t lastGlyph = 1) {
    // The order of the calls is the file format, so the casts and their sequence have to follow
    // what the loader reads.
    Bytes b;
    b.put(Font::k_assetType).text(name).put(texture).put(uint32_t(32)).put(uint32_t(33));
    b.put(int32_t(16)).put(int32_t(12)).put(int32_t(-4)).put(int32_t(1));
    b.put(uint32_t(2));
    // The glyphs differ by their index: glyph 1 has u0 0.125, width 7 and advance 8, the values
    // the tests look for. Each takes 36 bytes, four floats, two integers and three floats.
    for (int i = 0; i < 2; ++i) {
        b.put(0.125f * float(i)).put(0.5f).put(0.25f).put(0.375f).put(uint32_t(6 + i)).put(uint32_t(11));
        b.put(1.5f).put(-9.0f).put(7.0f + float(i));
    }
    b.put(uint32_t(2)).put(int32_t(32)).put(int32_t(16)).put(int32_t(0));
    b.put(int32_t(33)).put(int32_t(16)).put(lastGlyph);
    // The TrueType bytes come last behind their own count, so with an empty string the chunk ends
    // in a zero count.
    b.put(uint32_t(ttfBytes.size()));
    b.data.insert(b.data.end(), ttfBytes.begin(), ttfBytes.end());
    return b;
}

} // namespace

TEST(FontChunk, ReadsEveryFieldInOrder) {
    struct Case {
        std::string name;
        std::string ttf;
    } cases[] = {{"Sans", "TTF"}, {std::string(300, 'n'), ""}};
    // The long name is cut to 255 characters in the font, yet the reader must still step over all
    // 300 in the source or the fields after it would be read from the wrong place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ttf);
        Bytes bytes = fontChunk(c.name, c.ttf);
        bytes.put(uint32_t(0xC0FFEE)); // what follows the chunk
        BufferedSource source(bytes.data.data(), int64_t(bytes.data.size()));
        BinaryS11nToken token;
        Font font;
        FontLoader::loadFont(source, token, font);
        // The reader has to stop right behind the chunk, leaving the four extra bytes for whoever
        // reads next.
        EXPECT_EQ(source.position, int64_t(bytes.data.size() - 4));
        EXPECT_EQ(std::string(font.name.data, font.name.length), c.name.substr(0, 255));
        EXPECT_EQ(font.textureAsset.value, 0x1234u);
        EXPECT_EQ(font.firstCharacter, 32);
        EXPECT_EQ(font.lastCharacter, 33);
        EXPECT_EQ(font.size, 16);
        EXPECT_EQ(font.ascent, 12);
        EXPECT_EQ(font.descent, -4);
        EXPECT_EQ(font.lineGap, 1);
        ASSERT_EQ(font.glyphs.count(), 2u);
        EXPECT_EQ(font.glyphs[1].u0, 0.125f);
        EXPECT_EQ(font.glyphs[1].v1, 0.375f);
        EXPECT_EQ(font.glyphs[1].width, 7u);
        EXPECT_EQ(font.glyphs[1].height, 11u);
        EXPECT_EQ(font.glyphs[1].yOffset, -9.0f);
        EXPECT_EQ(font.glyphs[1].xAdvance, 8.0f);
        ASSERT_EQ(font.characters.count(), 2u);
        EXPECT_EQ(font.getGlyphIndex(33, 16), 1);
        // Preset to a value neither case has, so the size must come from the call, including the 0
        // for a font without TrueType data.
        size_t size = 9;
        const uint8_t* ttf = font.getTTF(size);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ttf), size), c.ttf);
    }
}

TEST(FontChunk, AnotherChunkIdStops) {
    Bytes bytes = fontChunk("Sans", "");
    // Flips one bit of the chunk id, which is the first thing read, and leaves the rest of the
    // chunk intact.
    bytes.data[0] ^= 1;
    BufferedSource source(bytes.data.data(), int64_t(bytes.data.size()));
    BinaryS11nToken token;
    Font font;
    EXPECT_FATAL(FontLoader::loadFont(source, token, font), "Unexpected chunk type, expected=.*, actual=.*");
    Bytes cut = fontChunk("Sans", "TTF");
    // The count still says 3 TrueType bytes but 2 are left. A short file is reported as a data
    // error, whereas the wrong id above is fatal.
    cut.data.pop_back();
    BufferedSource shortSource(cut.data.data(), int64_t(cut.data.size()));
    EXPECT_DATA_ERROR(FontLoader::loadFont(shortSource, token, font), "Read error");
}

// Metrics of a damaged font at the ends of their range still give a height.
TEST(Font, HeightOfExtremeMetricsIsComputedWithoutOverflow) {
    Font font;
    // Ascent minus descent is 4000000000, more than a 32-bit int holds, so it has to be computed
    // in a wider type. Two lines at size 16 without gap or spacing then give 32.
    font.ascent = 2000000000;
    font.descent = -2000000000;
    font.lineGap = 0;
    EXPECT_FLOAT_EQ(font.textHeightInPixels(StringView("a\nb", 3), 16, 0.0f), 32.0f);
}

// A damaged count is refused before its array is reserved, not after
// gigabytes are asked for.
TEST(FontChunk, CountsBeyondTheBytesLeftStop) {
    Bytes intact = fontChunk("Sans", "");
    size_t end = intact.data.size();
    struct Case {
        const char* field;
        // Counted backwards: the TrueType count is the last 4 bytes. Before it stand two entries
        // of 12 bytes and their count, 28 together, and before those two glyphs of 36 bytes, 72,
        // and their count. This holds only while the chunk carries no TrueType bytes.
        size_t at; // of the count, from the chunk's end
    } cases[] = {{"glyphs", 4 + 28 + 4 + 72}, {"characters", 4 + 28}, {"ttf", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        Bytes bytes = intact;
        uint32_t claimed = 0xffffffff;
        // The claimed count is the largest a 32-bit field can hold, far more than the bytes that
        // follow could fill.
        memcpy(&bytes.data[end - c.at], &claimed, 4);
        BufferedSource source(bytes.data.data(), int64_t(bytes.data.size()));
        BinaryS11nToken token;
        Font font;
        EXPECT_DATA_ERROR(FontLoader::loadFont(source, token, font), "Read error");
    }
}

// An entry's glyph is -1 or one of the glyphs: anything else would have every
// measurement and layout read outside the glyph array.
TEST(FontChunk, AGlyphIndexOutsideTheGlyphsStops) {
    // With two glyphs, 2 is the first index too high, and -2 shows that -1 is the one negative
    // value accepted. The widths tell which glyph was used: advance 7 for glyph 0, 8 for glyph 1
    // and nothing for -1.
    struct Case {
        int32_t glyph;
        bool loads;
        float width; // of "!" at size 16: the advance of the glyph named
    } cases[] = {{-1, true, 0.0f}, {1, true, 8.0f}, {0, true, 7.0f},
                 {-2, false, 0.0f}, {2, false, 0.0f}, {50000000, false, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.glyph);
        Bytes bytes = fontChunk("Sans", "", 0x1234, c.glyph);
        BufferedSource source(bytes.data.data(), int64_t(bytes.data.size()));
        BinaryS11nToken token;
        Font font;
        if (c.loads) {
            FontLoader::loadFont(source, token, font);
            EXPECT_EQ(font.getGlyphIndex(33, 16), c.glyph);
            EXPECT_FLOAT_EQ(font.textWidthInPixels("!", 16, 0.0f), c.width);
        } else {
            EXPECT_DATA_ERROR(FontLoader::loadFont(source, token, font),
                              "Invalid font: character 33 names glyph -?[0-9]+ of 2");
        }
    }
}

// The atlas texture is loaded first; the font then copies its handle and size.
TEST(FontLoaderTest, ResolvesTheLoadedAtlasTexture) {
    // The loaders are declared before the registry and the cache that are given pointers to them,
    // so they are destroyed after both.
    TextureLoader textureLoader;
    FontLoader fontLoader;
    AssetLoaderDescription description = assetLoader_describe(fontLoader);
    EXPECT_EQ(description.assetType, 0x0fd782389c07b29fu);
    EXPECT_EQ(description.stateSize, 8u);
    // Having no GPU step is what allows the fonts below to be loaded with a null device, while the
    // texture needs one.
    EXPECT_FALSE(description.gpuStep);

    AssetLoaderRegistry registry;
    registry.registerAssetLoader(&textureLoader);
    registry.registerAssetLoader(&fontLoader);
    ResourceCache cache(nullptr, &registry, nullptr);
    test::RecordingDevice device;
    test::TextureFileSpec spec;
    // The two sizes differ so that an exchange of width and height in the font's copy would show.
    spec.metaWidth = 256;
    spec.metaHeight = 128;
    std::vector<uint8_t> texture = test::textureFile(spec);
    Bytes withTexture = fontChunk("Sans", "", AssetID::fromPath("atlas.tex").value);
    // This path is never put into the depot, so the font refers to a texture that cannot be found.
    Bytes withoutTexture = fontChunk("Mono", "", AssetID::fromPath("absent.tex").value);
    MemoryDepot depot;
    depot.addAsset("atlas.tex", texture.data(), texture.size());
    depot.addAsset("sans.font", withTexture.data.data(), withTexture.data.size());
    depot.addAsset("mono.font", withoutTexture.data.data(), withoutTexture.data.size());

    ResourceHandle atlas = depot_loadAssetBlocking(AssetID::fromPath("atlas.tex"), Texture::k_assetType,
                                                   &depot, &cache, &device);
    ResourceHandle sans =
        depot_loadAssetBlocking(AssetID::fromPath("sans.font"), Font::k_assetType, &depot, &cache, nullptr);
    ResourceHandle mono =
        depot_loadAssetBlocking(AssetID::fromPath("mono.font"), Font::k_assetType, &depot, &cache, nullptr);
    auto* loaded = static_cast<Font*>(cache.getResourceDataTypeChecked(sans, Font::k_assetType));
    auto* made = static_cast<Texture*>(cache.getResourceDataTypeChecked(atlas, Texture::k_assetType));
    ASSERT_TRUE(loaded && made);
    EXPECT_EQ(loaded->referenceCount, 1u);
    EXPECT_EQ(loaded->texture.value, made->handle.value);
    EXPECT_EQ(loaded->textureMetadata[0], 256u);
    EXPECT_EQ(loaded->textureMetadata[1], 128u);
    auto* lone = static_cast<Font*>(cache.getResourceDataTypeChecked(mono, Font::k_assetType));
    // An atlas that is not there does not fail the font: it loads with its name and a null texture
    // handle.
    EXPECT_TRUE(lone->texture.isNull());
    EXPECT_EQ(std::string(lone->name.data, lone->name.length), "Mono");

    // Loaded again: the font is kept as it is, not built anew over its arrays.
    loaded->referenceCount = 3;
    // The array's address, the number of allocations and the altered reference count are three
    // traces that building the font again would disturb.
    const FontGlyph* glyphs = loaded->glyphs.data();
    int32_t allocations = ylMemory_numRuntimeAllocations();
    EXPECT_EQ(depot_loadAssetBlocking(AssetID::fromPath("sans.font"), Font::k_assetType, &depot, &cache, nullptr),
              sans);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), allocations);
    EXPECT_EQ(loaded->glyphs.data(), glyphs);
    EXPECT_EQ(loaded->referenceCount, 3u);
    // Puts back the count that loading gave, before the resources are destroyed.
    loaded->referenceCount = 1;
    // The fonts are listed ahead of the atlas whose handle one of them holds.
    ResourceHandle all[] = {mono, sans, atlas};
    cache.destroyResources(all, 3);
}

namespace {

// The lookups as a scan of the entries in entry order (the nearest-size rule:
// the exact size, else the nearest, the earlier on a tie, an entry without
// glyph giving way to any later one).
struct ScanModel {
    std::vector<FontCharacter> entries;

    // Returns the position of an entry, not its glyph, and -1 when the code point has none. The
    // position can be compared with the font's because both hold the entries in the same order.
    int nearest(int codepoint, int size) const {
        int best = -1;
        for (size_t i = 0; i < entries.size(); ++i) {
            const FontCharacter& e = entries[i];
            if (e.codepoint != codepoint) {
                continue;
            }
            // An exact size ends the search even if that entry has no glyph.
            if (e.size == size) {
                return int(i);
            }
            // A best entry without glyph is replaced by any later one, however far. Otherwise the
            // strict comparison keeps the earlier on a tie: with 10 and 14 for a wanted 12, 2 < 2
            // is false and 10 stays.
            if (best < 0 || entries[size_t(best)].glyph == -1 ||
                std::abs(e.size - size) < std::abs(entries[size_t(best)].size - size)) {
                best = int(i);
            }
        }
        return best;
    }
    // The answer -1 covers both a missing entry and an entry without glyph.
    int exact(int codepoint, int size) const {
        for (const FontCharacter& e : entries) {
            if (e.codepoint == codepoint && e.size == size) {
                return e.glyph;
            }
        }
        return -1;
    }
};

// The generator is passed by reference, so each call continues the sequence and probes other
// values. A failed ASSERT leaves this function but not the test that called it.
void expectLookupsAgree(const Font& font, const ScanModel& model, std::mt19937& random) {
    for (int probe = 0; probe < 20000; ++probe) {
        // Reaches past the 2500 code points the test creates, and the sizes run over 8 to 37 where
        // the entries have steps of 5, so misses and in-between sizes are probed as well as hits.
        int codepoint = int(random() % 3000);
        int size = int(8 + random() % 30);
        ASSERT_EQ(font.nearestEntry(codepoint, size), model.nearest(codepoint, size)) << codepoint << " " << size;
        ASSERT_EQ(font.getGlyphIndex(codepoint, size), model.exact(codepoint, size)) << codepoint << " " << size;
        ASSERT_EQ(font.hasCharacter(codepoint, size),
                  std::any_of(model.entries.begin(), model.entries.end(),
                              [&](const FontCharacter& e) { return e.codepoint == codepoint && e.size == size; }));
    }
}

} // namespace

// Thousands of code points at several sizes, some without glyphs, added in
// mixed order: every lookup agrees with a scan, through the font's table, and
// through the scan it falls back to when the entries were written directly.
TEST(FontLookup, ManyCodePointsAndSizesAgreeWithAScan) {
    // The fixed seed makes a failure repeat with the same entries and probes.
    std::mt19937 random(44);
    Font font;
    ScanModel model;
    // Checking after each round tests the table at three stages of its growth, not just once it is
    // full.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 1500; ++i) {
            int codepoint = int(random() % 2500);
            // One of the six sizes 8, 13, 18, 23, 28 and 33.
            int size = int(8 + (random() % 6) * 5);
            std::string text;
            if (codepoint < 0x80) {
                // A zero byte would end the text before it began, so code point 0 becomes 1, and
                // the glyph below must be attached under the same replacement.
                text.push_back(char(codepoint == 0 ? 1 : codepoint));
            } else if (codepoint < 0x800) {
                text.push_back(char(0xC0 | (codepoint >> 6)));
                text.push_back(char(0x80 | (codepoint & 0x3F)));
            } else {
                // The highest code point here is 2499, or 0x9C3, which becomes E0 A7 83. Three
                // bytes are therefore enough and no longer form is needed.
                text.push_back(char(0xE0 | (codepoint >> 12)));
                text.push_back(char(0x80 | ((codepoint >> 6) & 0x3F)));
                text.push_back(char(0x80 | (codepoint & 0x3F)));
            }
            font.addCharacters(size, text.c_str(), nullptr);
            // About one round in three leaves the entry as it is, so entries without glyphs are
            // mixed in.
            if (random() % 3 != 0) {
                font.addGlyph(codepoint == 0 ? 1 : codepoint, size, glyph(float(i)));
            }
        }
        // Taken from the font itself, which has already dropped repeated pairs, so the model has
        // the same entries at the same positions.
        model.entries.assign(font.characters.begin(), font.characters.end());
        expectLookupsAgree(font, model, random);
    }
    // Guards the test's own strength: 4500 draws from 15000 possible pairs repeat some, and too
    // few entries would make the agreement mean little.
    ASSERT_GT(font.characters.count(), 3000u);

    // Entries written as a loader writes them: found by scanning until the
    // table is made again.
    Font loaded;
    // A new order moves the ties and the entries without glyphs around, so results cannot depend
    // on the order in which characters were added.
    std::shuffle(model.entries.begin(), model.entries.end(), random);
    // Copies the entries straight into the array that resize returns, past the calls that keep the
    // table up to date. The font gets no glyphs, as these lookups need just the numbers in the
    // entries.
    memcpy(loaded.characters.resize(uint32_t(model.entries.size())), model.entries.data(),
           model.entries.size() * sizeof(FontCharacter));
    expectLookupsAgree(loaded, model, random);
    // The same probes must give the same answers once the table exists, which shows that it
    // changes the speed of a lookup and not its result.
    loaded.indexCharacters();
    expectLookupsAgree(loaded, model, random);
}
