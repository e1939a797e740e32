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
      ttf(orDefault(allocator)) {}

void Font::load(DynArray<FontGlyph>& glyphArray, int first, int last, int pixelSize) {
    glyphs.swap(glyphArray);
    firstCharacter = first;
    lastCharacter = last;
    size = pixelSize;
    characters.clear();
    for (int i = 0; first + i <= last; ++i) {
        characters.push_back({first + i, pixelSize, i});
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
        }
        lastCharacter = cp > lastCharacter ? cp : lastCharacter;
        firstCharacter = cp < firstCharacter ? cp : firstCharacter;
    }
}

void Font::addASCIICharacters(int pixelSize) {
    addCharacters(pixelSize, "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", nullptr);
}

void Font::addGlyph(int codepoint, int pixelSize, const FontGlyph& glyph) {
    glyphs.push_back(glyph);
    for (FontCharacter& character : characters) {
        if (character.codepoint == codepoint && character.size == pixelSize) {
            character.glyph = int32_t(glyphs.count() - 1);
            return;
        }
    }
}

void Font::removeAllGlyphs() {
    glyphs.clear();
    for (FontCharacter& character : characters) {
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
    for (const FontCharacter& character : characters) {
        if (character.codepoint == codepoint && character.size == pixelSize) {
            return character.glyph;
        }
    }
    return -1;
}

bool Font::hasCharacter(int codepoint, int pixelSize) const {
    for (const FontCharacter& character : characters) {
        if (character.codepoint == codepoint && character.size == pixelSize) {
            return true;
        }
    }
    return false;
}

int Font::nearestEntry(int codepoint, int pixelSize) const {
    int best = -1;
    for (uint32_t i = 0; i < characters.count(); ++i) {
        const FontCharacter& entry = characters[i];
        if (entry.codepoint != codepoint) {
            continue;
        }
        if (entry.size == pixelSize) {
            return int(i);
        }
        // An entry without glyph never holds its place against a later one.
        if (best < 0 || characters[uint32_t(best)].glyph == -1 ||
            abs(entry.size - pixelSize) < abs(characters[uint32_t(best)].size - pixelSize)) {
            best = int(i);
        }
    }
    return best;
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
            x += glyphs[uint32_t(character.glyph)].xAdvance * float(pixelSize) / float(character.size);
        }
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
    float typeface = float(ascent - descent);
    return float(lines) * float(pixelSize) * (typeface + float(lineGap)) / typeface +
           float(lines - 1) * lineSpacing;
}

} // namespace yorla
