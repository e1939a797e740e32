// Text layout: a UTF-8 text, a font and a text description become glyph
// quads handed one by one to a character callback, in float font pixels, y
// up, multiplied by the description's scale when emitted. Each glyph costs
// one scan of the font's entries; only word wrap allocates. A text ends at
// a byte sequence that is no UTF-8 or is cut off by the end: every pass and
// textMesh_numCharacters stop there alike. Not thread-safe per callback.
#pragma once

#include <cstdint>

#include "yl_core/dyn_string.h"
#include "yl_core/string_view.h"
#include "yl_core/yl_math_types.h"
#include "yl_render/textmesh_types.h"

namespace yorla {

class Font;

// The glyph step over a font, and the box written scaled into the outputs
// that are not null. Found glyphs are scaled by size / the entry's size; a
// missing one is size / 2 wide and the font's height high (both scaled),
// without texture and without advance.
class DefaultCharacterCallback : public CharacterCallback {
public:
    explicit DefaultCharacterCallback(const Font& font, Vector2* centreOut = nullptr,
                                      Vector2* halfExtentsOut = nullptr)
        : font(&font), centreOut(centreOut), halfExtentsOut(halfExtentsOut) {}

    TextGlyph nextGlyph(TextState& state, const TextDesc& desc) override;
    void setBoundingBox(const float* centre, const float* halfExtents, const TextDesc& desc) override;

    const Font* font;
    Vector2* centreOut;
    Vector2* halfExtentsOut;
};

// Glyph i fills vertices 4i..4i+3 (upper-left, lower-left, lower-right,
// upper-right) and indices 6i..6i+5 (4i, 4i+1, 4i+2, 4i+3, 4i, 4i+2).
class TextMeshCharacterCallback : public DefaultCharacterCallback {
public:
    TextMeshCharacterCallback(const Font& font, TextVertex* vertices, uint16_t* indices,
                              Vector2* centreOut = nullptr, Vector2* halfExtentsOut = nullptr)
        : DefaultCharacterCallback(font, centreOut, halfExtentsOut), vertices(vertices), indices(indices) {}

    void buildGlyph(int index, const TextGlyph& glyph, const TextDesc& desc) override;

    TextVertex* vertices;
    uint16_t* indices;
};

// Lays out the text: the box (setBoundingBox) first, then every glyph. An
// anchor above 8, and an alignment above 2 at the first glyph of a line,
// stop the program (assertion).
void textMesh_build(const Font& font, StringView text, const TextDesc& desc, CharacterCallback& callback);
// Over a zero-terminated text into 4 vertices and 6 indices per glyph
// (textMesh_numCharacters of the text); either box output may be null.
void textMesh_build(const Font& font, const char* text, const TextDesc& desc, TextVertex* vertices,
                    uint16_t* indices, Vector2* centreOut, Vector2* halfExtentsOut);
// The glyphs the text gives: its complete code points other than line feed,
// up to the first that is no UTF-8. A null end runs to the terminating zero.
int textMesh_numCharacters(const char* begin, const char* end);
// (centre x, centre y, half width, half height), scaled. A text without
// glyphs has the width -FLT_MAX.
Vector4 textMesh_boundingBox(const Font& font, const char* text, const TextDesc& desc);
// The anchor's factors (A, B): 1, 0, -1 by column and -1, 0, 1 by row.
// Anchors 0..8; others stop the program (assertion).
Vector2 textMesh_origin(TextAnchor anchor);
// The anchor point of a box: centre - halfExtents x (A, B).
Vector2 textMesh_anchor(TextAnchor anchor, const float* centre, const float* halfExtents);
// Rewrites the text with line feeds at spaces so that lines fit maxWidth
// (scaled units) where a space allows, and returns the number of lines. Line
// feeds already in the text are kept and start a new line; bytes from a
// sequence that is no UTF-8 on are copied unchanged.
int textMesh_wrapString(const Font& font, DynString& text, const TextDesc& desc, float maxWidth);

} // namespace yorla
