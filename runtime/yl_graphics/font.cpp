/*
 * Keeps a font's glyphs and its (code point, size) entries, and measures text with them. Lookups
 * by code point go through forEachEntry, which walks a chain from the hash table, or scans the
 * entries when the table does not match the array. Adding a character files it in the table at
 * once, while load and a direct fill of the array need indexCharacters. The measuring functions
 * turn a code point into an entry or glyph index first, with -1 standing for none.
 */
#include "yl_graphics/font.h"

#include <cstdlib>
#include <cstring>

#include "yl_graphics/utf8_decoder.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

YlAllocator* orDefault(YlAllocator* allocator) {
    return allocator ? allocator : ylMemory_defaultAllocator();
}

} // namespace

Font::Font(YlAllocator* allocator)
    : name(orDefault(allocator)), glyphs(orDefault(allocator)), characters(orDefault(allocator)),
      ttf(orDefault(allocator)), m_codepoints(orDefault(allocator)), m_nextEntry(orDefault(allocator)) {}

void Font::load(DynArray<FontGlyph>& glyphArray, int first, int last, int pixelSize) {
    glyphs.swap(glyphArray);
    firstCharacter = first;
    lastCharacter = last;
    size = pixelSize;
    characters.clear();
    for (int i = 0; first + i <= last; ++i) {
        characters.push_back({first + i, pixelSize, i});
    }
    indexCharacters();
}

// Returns the code point's slot, or the empty slot where it belongs. The shift folds the product's
// high bits into the low ones that the mask keeps. The table must not be empty, and the probe ends
// because at least half of the slots are free.
Font::CodepointSlot* Font::slotOf(int codepoint) const {
    uint32_t mask = m_codepoints.count() - 1;
    uint32_t h = uint32_t(codepoint) * 0x9E3779B1u;
    CodepointSlot* slots = const_cast<CodepointSlot*>(m_codepoints.data());
    for (uint32_t i = (h ^ (h >> 16)) & mask;; i = (i + 1) & mask) {
        if (slots[i].first < 0 || slots[i].codepoint == codepoint) {
            return &slots[i];
        }
    }
}

void Font::indexCharacters() {
    uint32_t count = characters.count();
    uint32_t slots = 16;
    // Doubling keeps the count a power of two, as the mask in slotOf needs: 95 entries give 256
    // slots.
    while (slots < 2 * count) {
        slots *= 2;
    }
    m_codepoints.resize(slots);
    for (CodepointSlot& slot : m_codepoints) {
        slot = CodepointSlot{0, -1, -1};
    }
    m_nextEntry.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        fileCharacter(i);
    }
    // Count and data pointer record which array the table covers; forEachEntry compares both
    // before it relies on the table.
    m_indexedCount = count;
    m_indexedData = characters.data();
}

void Font::fileCharacter(uint32_t i) {
    CodepointSlot* slot = slotOf(characters[i].codepoint);
    if (slot->first < 0) {
        *slot = CodepointSlot{characters[i].codepoint, int32_t(i), int32_t(i)};
    } else {
        // Appending at the tail keeps entry order, so a chain walk meets entries in the same order
        // as a scan. Entries 3, 10 and 12 of one code point link 3 to 10 and 10 to 12.
        m_nextEntry[uint32_t(slot->last)] = int32_t(i);
        slot->last = int32_t(i);
    }
    m_nextEntry[i] = -1;
}

void Font::indexLastCharacter() {
    uint32_t count = characters.count();
    // The ninth entry no longer fits 16 slots at half load (18 > 16), so the table is made again
    // with 32.
    if (m_indexedCount + 1 != count || 2 * count > m_codepoints.count()) {
        indexCharacters();
        return;
    }
    m_nextEntry.push_back(-1);
    fileCharacter(count - 1);
    m_indexedCount = count;
    // The push may have moved the entries, so the pointer is taken anew.
    m_indexedData = characters.data();
}

template <class Visit> void Font::forEachEntry(int codepoint, Visit visit) const {
    // A changed count or a moved array shows that the table is stale. A code point edited in place
    // changes neither, so such an edit needs indexCharacters. An empty table must not reach
    // slotOf, whose mask would then be all ones.
    if (m_indexedCount != characters.count() || m_indexedData != characters.data() || m_codepoints.empty()) {
        for (uint32_t i = 0; i < characters.count(); ++i) {
            if (characters[i].codepoint == codepoint && !visit(i)) {
                return;
            }
        }
        return;
    }
    // An unknown code point yields an empty slot, whose first of -1 ends the loop at once.
    for (int32_t i = slotOf(codepoint)->first; i >= 0; i = m_nextEntry[uint32_t(i)]) {
        if (!visit(uint32_t(i))) {
            return;
        }
    }
}

void Font::addCharacters(int pixelSize, const char* text, const char* end) {
    if (!end) {
        end = text + strlen(text);
    }
    uint32_t codepoint = 0;
    while (utf8_nextCodePoint(&text, end, &codepoint)) {
        int cp = int(codepoint);
        if (!hasCharacter(cp, pixelSize)) {
            characters.push_back({cp, pixelSize, -1});
            // Filed before the next code point is decoded, so a repeat within the same text is
            // found and not added twice.
            indexLastCharacter();
        }
        lastCharacter = cp > lastCharacter ? cp : lastCharacter;
        firstCharacter = cp < firstCharacter ? cp : firstCharacter;
    }
}

void Font::addASCIICharacters(int pixelSize) {
    addCharacters(pixelSize, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", nullptr);
}

void Font::addGlyph(int codepoint, int pixelSize, const FontGlyph& glyph) {
    // The glyph is stored even when no entry matches; it can then be reached by index alone. A
    // glyph the entry named before stays in the array.
    glyphs.push_back(glyph);
    forEachEntry(codepoint, [&](uint32_t i) {
        if (characters[i].size != pixelSize) {
            return true;
        }
        characters[i].glyph = int32_t(glyphs.count() - 1);
        return false;
    });
}

void Font::removeAllGlyphs() {
    glyphs.clear();
    for (FontCharacter& character : characters) {
        // The entries stay known but must let go of indices into the emptied array. Their code
        // points are unchanged, so the table still holds.
        character.glyph = -1;
    }
}

uint8_t* Font::allocateTTF(size_t bytes) {
    return ttf.resize(uint32_t(bytes));
}

const uint8_t* Font::getTTF(size_t& bytes) const {
    bytes = ttf.count();
    return ttf.data();
}

int Font::getGlyphIndex(int codepoint, int pixelSize) const {
    // Stays -1 both for a missing entry and for one without glyph; hasCharacter tells the two
    // apart.
    int glyph = -1;
    forEachEntry(codepoint, [&](uint32_t i) {
        if (characters[i].size != pixelSize) {
            return true;
        }
        glyph = characters[i].glyph;
        return false;
    });
    return glyph;
}

bool Font::hasCharacter(int codepoint, int pixelSize) const {
    bool found = false;
    forEachEntry(codepoint, [&](uint32_t i) {
        found = characters[i].size == pixelSize;
        return !found;
    });
    return found;
}

int Font::nearestEntry(int codepoint, int pixelSize) const {
    int best = -1;
    int exact = -1;
    forEachEntry(codepoint, [&](uint32_t i) {
        const FontCharacter& entry = characters[i];
        if (entry.size == pixelSize) {
            // An exact size ends the search even if that entry has no glyph yet.
            exact = int(i);
            return false;
        }
        // An entry without glyph never holds its place against a later one.
        // The distances in 64 bits: a damaged size may lie anywhere in int.
        if (best < 0 || characters[uint32_t(best)].glyph == -1 ||
            std::llabs(int64_t(entry.size) - pixelSize) <
                std::llabs(int64_t(characters[uint32_t(best)].size) - pixelSize)) {
            best = int(i);
        }
        return true;
    });
    return exact >= 0 ? exact : best;
}

int Font::getNearestGlyphIndex(int codepoint, int pixelSize) const {
    int entry = nearestEntry(codepoint, pixelSize);
    return entry < 0 ? -1 : characters[uint32_t(entry)].glyph;
}

int Font::height() const {
    return size == -1 ? k_defaultHeight : size;
}

int Font::glyphWidthInPixels(int glyph) const {
    if (glyph == -1) {
        return size == -1 ? k_defaultWidth : size / 2;
    }
    return int(glyphs[uint32_t(glyph)].width);
}

int Font::glyphWidthInPixels(int codepoint, int pixelSize) const {
    return glyphWidthInPixels(getGlyphIndex(codepoint, pixelSize));
}

int Font::glyphHeightInPixels(int glyph) const {
    return glyph == -1 ? height() : int(glyphs[uint32_t(glyph)].height);
}

int Font::glyphHeightInPixels(int codepoint, int pixelSize) const {
    return glyphHeightInPixels(getGlyphIndex(codepoint, pixelSize));
}

int Font::characterHeightInPixels(int index) const {
    return index == -1 ? height() : characters[uint32_t(index)].size;
}

float Font::characterXAdvance(int glyph) const {
    return glyph == -1 ? 0.0f : glyphs[uint32_t(glyph)].xAdvance;
}

float Font::characterXAdvance(int codepoint, int pixelSize) const {
    return characterXAdvance(getGlyphIndex(codepoint, pixelSize));
}

void Font::getMapping(int glyph, float* out) const {
    if (glyph == -1) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const FontGlyph& g = glyphs[uint32_t(glyph)];
    out[0] = g.u0;
    out[1] = g.v0;
    out[2] = g.u1;
    out[3] = g.v1;
}

void Font::getMapping(int codepoint, int pixelSize, float* out) const {
    getMapping(getGlyphIndex(codepoint, pixelSize), out);
}

float Font::widthInPixels(StringView text, int pixelSize, float letterSpacing, bool multiLine) const {
    float x = 0.0f;
    float result = 0.0f;
    const char* cursor = text.data;
    const char* end = text.data + text.size;
    uint32_t codepoint = 0;
    while (utf8_nextCodePoint(&cursor, end, &codepoint)) {
        if (codepoint == '\n') {
            if (!multiLine) {
                break;
            }
            x = 0.0f;
            continue;
        }
        int entry = nearestEntry(int(codepoint), pixelSize);
        if (entry >= 0 && characters[uint32_t(entry)].glyph != -1) {
            const FontCharacter& character = characters[uint32_t(entry)];
            // The advance is scaled from the entry's size to the one asked for: 10 at size 20
            // counts as 5 at size 10. A character without glyph adds just the letter spacing.
            x += glyphs[uint32_t(character.glyph)].xAdvance * float(pixelSize) / float(character.size);
        }
        // Taken before the spacing is added, which keeps trailing spacing out: two advances of 5
        // with spacing 2 give 12, not 14.
        result = x > result ? x : result;
        x += letterSpacing;
    }
    return result;
}

float Font::lineWidthInPixels(StringView text, int pixelSize, float letterSpacing) const {
    return widthInPixels(text, pixelSize, letterSpacing, false);
}

float Font::textWidthInPixels(StringView text, int pixelSize, float letterSpacing) const {
    return widthInPixels(text, pixelSize, letterSpacing, true);
}

float Font::textHeightInPixels(StringView text, int pixelSize, float lineSpacing) const {
    int lines = 1;
    for (uint64_t i = 0; i < text.size; ++i) {
        if (text.data[i] == '\n') {
            ++lines;
        } else if (text.data[i] == '\r') {
            ++lines;
            if (i + 1 < text.size && text.data[i + 1] == '\n') {
                ++i;
            }
        }
    }
    float typeface = float(ascent) - float(descent); // damaged metrics must not overflow an int
    // Each line is the pixel size stretched by the line gap. With ascent 800, descent -200, gap
    // 100, size 20 and spacing 4, two lines give 2 * 20 * 1100 / 1000 + 4 = 48.
    return float(lines) * float(pixelSize) * (typeface + float(lineGap)) / typeface +
           float(lines - 1) * lineSpacing;
}

} // namespace yorla
