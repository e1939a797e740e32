// The records of text layout: the description of a text's look, its anchor
// and alignment, the cursor of one pass, a laid-out glyph, the mesh vertex,
// and the callback interface that receives the glyphs. Layout space has y
// pointing up; the functions are in textmesh.h.
#pragma once

#include <cstdint>

namespace yorla {

// Per line, inside the text's width.
enum class TextAlignment : int32_t { Left = 0, Center = 1, Right = 2 };

// Row x 3 + column: the point of the text's box that lies at the origin.
enum class TextAnchor : int32_t {
    TopLeft = 0,
    TopCenter = 1,
    TopRight = 2,
    MiddleLeft = 3,
    MiddleCenter = 4,
    MiddleRight = 5,
    BottomLeft = 6,
    BottomCenter = 7,
    BottomRight = 8,
};

struct TextDesc {
    int32_t size = 0; // pixel size of the text
    TextAlignment alignment = TextAlignment::Left;
    TextAnchor anchor = TextAnchor::TopLeft;
    float letterSpacing = 0.0f; // added to the pen after every glyph
    float lineSpacing = 0.0f;   // added between lines
    float scale = 1.0f;         // multiplies every emitted position and box
    float depth = 0.0f;         // z of every emitted vertex
    float padding = 0.0f;       // grows every glyph quad on all sides, in glyph pixels
};

// The cursor of one pass over a text. decoderState is 0 after a complete
// code point; anything else means the text ended inside a sequence or held
// one that is no UTF-8, and the pass ends there.
struct TextState {
    const char* cursor;
    const char* end;
    uint32_t codepoint;
    uint32_t decoderState;
    float penX;
    float padding;
    float penY;
};

// (x0, y0) lower-left, (x1, y1) upper-right; (u0, v0) belongs to the
// upper-left corner (x0, y1), (u1, v1) to the lower-right (x1, y0).
struct TextGlyph {
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
};

struct TextVertex {
    float x, y, z;
    float u, v;
};

static_assert(sizeof(TextVertex) == 20);

class CharacterCallback {
public:
    // Decodes the next code point at state.cursor and lays out its glyph.
    virtual TextGlyph nextGlyph(TextState& state, const TextDesc& desc) = 0;
    virtual void buildGlyph(int index, const TextGlyph& glyph, const TextDesc& desc) = 0;
    // Called once per layout, before any glyph is built; unscaled.
    virtual void setBoundingBox(const float* centre, const float* halfExtents, const TextDesc& desc) = 0;
    virtual ~CharacterCallback() = default;
};

} // namespace yorla
