// Fonts of pre-rasterised glyphs in a texture atlas: the glyphs with their
// atlas rectangles and pixel metrics, the (code point, pixel size) entries
// that point at them, the typeface's vertical metrics, the atlas texture and
// optionally the TrueType file. Entries are found through a code-point table
// that the font keeps beside them. Text is UTF-8; measurements are in pixels
// at the size asked for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_assets/asset_id.h"
#include "yl_core/dyn_string.h"
#include "yl_core/dynarray.h"
#include "yl_core/ref_counted.h"
#include "yl_core/string_view.h"
#include "yl_graphics/gpu_handle.h"

namespace yorla {

struct FontGlyph {
    float u0, v0; // upper-left; v counts up from the atlas bottom
    float u1, v1; // lower-right
    uint32_t width, height;
    float xOffset; // pen to the left edge
    float yOffset; // baseline to the top edge, downwards positive
    float xAdvance;
};

struct FontCharacter {
    int32_t codepoint;
    int32_t size;  // the pixel size the glyph was made for
    int32_t glyph; // -1: known, no glyph yet
};

static_assert(sizeof(FontGlyph) == 36 && alignof(FontGlyph) == 4);
static_assert(sizeof(FontCharacter) == 12 && alignof(FontCharacter) == 4);

class Font : public RefCounted {
public:
    static constexpr uint64_t k_assetType = 0x0fd782389c07b29f;
    static constexpr int32_t k_defaultHeight = 12; // when size is -1
    static constexpr int32_t k_defaultWidth = 6;

    // Empty, size -1; the allocator (null: the default one) serves the name
    // and the arrays.
    explicit Font(YlAllocator* allocator = nullptr);

    // Swaps in the glyph array (the caller gets the old one) and makes one
    // entry {first + i, size, i} per code point first..last.
    void load(DynArray<FontGlyph>& glyphArray, int first, int last, int pixelSize);
    // Makes the code-point table from the entries. The functions here keep it;
    // whoever fills `characters` directly (a loader) calls this after. While
    // the table does not cover the array, lookups scan the entries.
    void indexCharacters();
    // An entry without glyph for every code point of the text (null end: to
    // the terminating zero) that has none at the size; first and last
    // character widen to the code points seen.
    void addCharacters(int pixelSize, const char* text, const char* end);
    // 0-9, a-z, A-Z.
    void addASCIICharacters(int pixelSize);
    // Appends the glyph and points the entry {codepoint, size}, if any, at it.
    void addGlyph(int codepoint, int pixelSize, const FontGlyph& glyph);
    void removeAllGlyphs();
    uint8_t* allocateTTF(size_t bytes);
    const uint8_t* getTTF(size_t& bytes) const;

    // Exact (code point, size), else -1.
    int getGlyphIndex(int codepoint, int pixelSize) const;
    bool hasCharacter(int codepoint, int pixelSize) const;
    // The exact size when there is an entry of it, else the entry of the
    // nearest size (the earlier one on a tie); -1 when none.
    int getNearestGlyphIndex(int codepoint, int pixelSize) const;
    // The index of the entry that rule takes, or -1: text layout scales the
    // glyph by the entry's size.
    int nearestEntry(int codepoint, int pixelSize) const;

    // Glyph index -1 gives the defaults: width size / 2, height size (6 and
    // 12 when size is -1), advance 0, mapping four zeros.
    int glyphWidthInPixels(int codepoint, int pixelSize) const;
    int glyphWidthInPixels(int glyph) const;
    int glyphHeightInPixels(int codepoint, int pixelSize) const;
    int glyphHeightInPixels(int glyph) const;
    // The size of the entry at the index; -1 gives the default height.
    int characterHeightInPixels(int index) const;
    float characterXAdvance(int codepoint, int pixelSize) const;
    float characterXAdvance(int glyph) const;
    // u0, v0, u1, v1.
    void getMapping(int codepoint, int pixelSize, float* out) const;
    void getMapping(int glyph, float* out) const;
    int height() const;

    // Letter spacing after the last glyph of a line is not counted.
    float lineWidthInPixels(StringView text, int pixelSize, float letterSpacing) const; // the first line
    float textWidthInPixels(StringView text, int pixelSize, float letterSpacing) const; // the widest line
    // LF, CR and CR LF each break a line once.
    float textHeightInPixels(StringView text, int pixelSize, float lineSpacing) const;

    AssetID textureAsset{}; // the atlas texture, 0 for none
    TextureHandle texture{};
    DynString name;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t lineGap = 0;
    uint32_t textureMetadata[2] = {0, 0}; // atlas pixel width and height; read by nothing
    int32_t firstCharacter = 0;
    int32_t lastCharacter = 0;
    int32_t size = -1;
    DynArray<FontGlyph> glyphs;
    DynArray<FontCharacter> characters;
    DynArray<uint8_t> ttf;

private:
    // Per code point its first and last entry; entries of one code point are
    // chained in entry order through m_nextEntry (-1 ends a chain).
    struct CodepointSlot {
        int32_t codepoint;
        int32_t first; // -1: an empty slot
        int32_t last;
    };

    float widthInPixels(StringView text, int pixelSize, float letterSpacing, bool multiLine) const;
    // Calls visit(entry index) for the entries of the code point in entry
    // order until it returns false.
    template <class Visit> void forEachEntry(int codepoint, Visit visit) const;
    // Files the last entry; the whole table is made again when it needs room
    // or did not cover the entries before it.
    void indexLastCharacter();
    // Appends entry i to its code point's chain (m_nextEntry has room for it).
    void fileCharacter(uint32_t i);
    CodepointSlot* slotOf(int codepoint) const;

    DynArray<CodepointSlot> m_codepoints; // open addressing, a power of two, at most half full
    DynArray<int32_t> m_nextEntry;
    uint32_t m_indexedCount = 0;
    const FontCharacter* m_indexedData = nullptr;
};

} // namespace yorla
