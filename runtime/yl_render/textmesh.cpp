/*
 * Lays out text in two passes that share one glyph step, CharacterCallback::nextGlyph.
 * textMesh_build first walks the whole text without padding to find its width and line count, and
 * hands the resulting box to the callback. It then places each line against that box and passes
 * the glyphs to buildGlyph, so the box is known before the first quad. Where both passes would
 * give identical glyphs, the measured ones are stored and replayed instead. TextState carries
 * cursor and pen through a pass: nextGlyph adds the glyph's advance, and the caller adds letter
 * spacing and handles line feeds.
 */
#include "yl_render/textmesh.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "yl_graphics/font.h"
#include "yl_render/textmesh_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

struct AnchorFactors {
    float cx, cy; // the box centre per unit of width and height
    float a, b;   // textMesh_origin
};

// Indexed by the TextAnchor value, so the order of the entries must match the enum. For TopRight
// and a 40 by 20 box the centre is (-20, -10), which puts the upper-right corner at (0, 0).
const AnchorFactors k_anchorFactors[9] = {
    {0.5f, -0.5f, 1.0f, -1.0f}, {0.0f, -0.5f, 0.0f, -1.0f}, {-0.5f, -0.5f, -1.0f, -1.0f},
    {0.5f, 0.0f, 1.0f, 0.0f},   {0.0f, 0.0f, 0.0f, 0.0f},   {-0.5f, 0.0f, -1.0f, 0.0f},
    {0.5f, 0.5f, 1.0f, 1.0f},   {0.0f, 0.5f, 0.0f, 1.0f},   {-0.5f, 0.5f, -1.0f, 1.0f},
};

const AnchorFactors& anchorFactors(TextAnchor anchor) {
    // The unsigned cast turns negative values into large ones, so this one comparison rejects both
    // ends of the range.
    if (uint32_t(anchor) > 8) {
        ylAssert_terminate();
    }
    return k_anchorFactors[int(anchor)];
}

// Decodes one code point without reading at or past state.end. False, with a
// state other than 0, for a sequence that is no UTF-8 or is cut off.
bool decodeCodePoint(TextState& state) {
    uint32_t decoder = YL_UTF8_ACCEPT;
    uint32_t codepoint = 0;
    // With no byte left the loop below does not run and the decoder would still say accept, giving
    // the caller a glyph for code point 0.
    if (state.cursor >= state.end) {
        decoder = YL_UTF8_REJECT; // nothing left to decode
    }
    while (state.cursor < state.end) {
        // The cursor moves past each byte that is read, a rejected one included. If the text ends
        // inside a sequence, the loop leaves an intermediate state, which callers treat like a
        // rejection.
        ylUTF8_decode(&decoder, &codepoint, static_cast<uint8_t>(*state.cursor++));
        if (decoder == YL_UTF8_ACCEPT || decoder == YL_UTF8_REJECT) {
            break;
        }
    }
    state.codepoint = codepoint;
    state.decoderState = decoder;
    return decoder == YL_UTF8_ACCEPT;
}

// The largest x1 of the glyphs (-FLT_MAX for none) from the state on, to the
// end of the text or, with `oneLine`, to the next line feed. Counts the
// lines passed into *lines; with `kept`, appends each glyph there.
float measure(CharacterCallback& callback, TextState& state, const TextDesc& desc, float lineAdvance,
              bool oneLine, int* lines, TextGlyph* kept = nullptr, int* keptCount = nullptr) {
    float width = -FLT_MAX;
    while (state.cursor < state.end) {
        if (*state.cursor == '\n') {
            if (oneLine) {
                // The line feed is not consumed and *lines stays as it is, so measuring a single
                // line never changes the caller's count.
                break;
            }
            ++state.cursor;
            state.penX = 0.0f;
            state.penY -= lineAdvance;
            ++*lines;
            continue;
        }
        const TextGlyph glyph = callback.nextGlyph(state, desc);
        // This has to come before the glyph is used: on failure nextGlyph returns zeros, and an x1
        // of 0 would replace the -FLT_MAX that marks a text without glyphs.
        if (state.decoderState != YL_UTF8_ACCEPT) {
            break;
        }
        width = glyph.x1 > width ? glyph.x1 : width;
        // Added after x1 was taken, so the spacing behind the last glyph does not widen the line.
        // Two glyphs 8 wide with advance 10 and spacing 2 span 0..8 and 12..20, giving 20 and not
        // 22.
        state.penX += desc.letterSpacing;
        if (kept) {
            kept[(*keptCount)++] = glyph;
        }
    }
    return width;
}

// Room for the glyphs of a measuring pass (at most one per byte of text) on
// the scratch allocator; null when it has none.
class KeptGlyphs {
public:
    explicit KeptGlyphs(uint64_t bytesOfText)
        : m_bytes(bytesOfText * sizeof(TextGlyph)),
          m_glyphs(m_bytes ? static_cast<TextGlyph*>(ylAllocator_alloc(ylMemory_scratchAllocator(), m_bytes, 16))
                           : nullptr) {}
    ~KeptGlyphs() {
        if (m_glyphs) {
            ylAllocator_freeSize(ylMemory_scratchAllocator(), m_glyphs, m_bytes);
        }
    }
    // The destructor frees the block, so a copy would free it a second time.
    KeptGlyphs(const KeptGlyphs&) = delete;
    KeptGlyphs& operator=(const KeptGlyphs&) = delete;
    TextGlyph* glyphs() const { return m_glyphs; }

private:
    // Must stay declared before m_glyphs: members are initialised in declaration order, and the
    // allocation reads this size.
    uint64_t m_bytes;
    TextGlyph* m_glyphs;
};

} // namespace

// The scale s maps ascent - descent to desc.size, so the two must differ. With size 32, ascent 12,
// descent -4 and lineGap 2, s is 2, the line height 36 and the first baseline -24.
TextMetrics textMesh_metrics(const Font& font, const TextDesc& desc) {
    const float s = float(desc.size) / float(font.ascent - font.descent);
    const float lineHeight = s * float(font.ascent - font.descent + font.lineGap);
    return {lineHeight, lineHeight + desc.lineSpacing, -s * float(font.ascent)};
}

TextGlyph DefaultCharacterCallback::nextGlyph(TextState& state, const TextDesc& desc) {
    TextGlyph out{};
    if (!decodeCodePoint(state)) {
        return out;
    }
    const float size = float(desc.size);
    const int entry = font->nearestEntry(int(state.codepoint), desc.size);
    // The index is negative when no entry was found and also when the entry itself holds a
    // negative glyph; both take the missing-glyph branch.
    const int index = entry < 0 ? -1 : font->characters[uint32_t(entry)].glyph;
    float w, h, e, advance;
    if (index >= 0) {
        const FontGlyph& glyph = font->glyphs[uint32_t(index)];
        w = float(glyph.width);
        h = float(glyph.height);
        e = size / float(font->characters[uint32_t(entry)].size);
        out.x0 = state.penX + glyph.xOffset * e;
        // yOffset counts downwards from the pen while layout space points up, hence the
        // subtraction; y0 then lies the scaled height below y1.
        out.y1 = state.penY - glyph.yOffset * e;
        out.x1 = out.x0 + w * e;
        out.y0 = out.y1 - h * e;
        out.u0 = glyph.u0;
        out.v0 = glyph.v0;
        out.u1 = glyph.u1;
        out.v1 = glyph.v1;
        advance = glyph.xAdvance * e;
    } else {
        // Missing: a box on the baseline that takes no room.
        w = size / 2.0f;
        h = float(font->height());
        // The box comes out exactly size high. With size 16 and a font height of 32, e is 0.5 and
        // the box is 4 wide and 16 high.
        e = size / h;
        out.x0 = state.penX;
        out.y0 = state.penY;
        out.x1 = out.x0 + w * e;
        out.y1 = out.y0 + h * e;
        advance = 0.0f;
    }
    if (h >= 1.0f) {
        // Padding is in glyph pixels, so it is scaled like the glyph. It moves the edges only; the
        // advance was taken before, so glyph spacing does not change.
        const float q = state.padding * e;
        out.x0 -= q;
        out.y0 -= q;
        out.x1 += q;
        out.y1 += q;
        // A glyph without width has no texels to grow into (and 0 / 0 here).
        if (w * e > 0.0f) {
            // The texture rectangle grows in the same proportion as the quad, which keeps the
            // texel scale. With padding 2, width 20 and e = 0.5, q is 1 on a quad 10 wide, so u
            // grows by a tenth of its range on each side.
            const float du = q * (out.u1 - out.u0) / (w * e);
            const float dv = q * (out.v0 - out.v1) / (h * e);
            out.u0 -= du;
            out.v0 += dv;
            out.u1 += du;
            out.v1 -= dv;
        }
    }
    state.penX += advance;
    return out;
}

void DefaultCharacterCallback::setBoundingBox(const float* centre, const float* halfExtents,
                                              const TextDesc& desc) {
    if (centreOut) {
        *centreOut = Vector2{centre[0] * desc.scale, centre[1] * desc.scale};
    }
    if (halfExtentsOut) {
        *halfExtentsOut = Vector2{halfExtents[0] * desc.scale, halfExtents[1] * desc.scale};
    }
}

void TextMeshCharacterCallback::buildGlyph(int index, const TextGlyph& g, const TextDesc& desc) {
    const float s = desc.scale;
    TextVertex* v = vertices + 4 * index;
    v[0] = TextVertex{g.x0 * s, g.y1 * s, desc.depth, g.u0, g.v0};
    v[1] = TextVertex{g.x0 * s, g.y0 * s, desc.depth, g.u0, g.v1};
    v[2] = TextVertex{g.x1 * s, g.y0 * s, desc.depth, g.u1, g.v1};
    v[3] = TextVertex{g.x1 * s, g.y1 * s, desc.depth, g.u1, g.v0};
    // Indices have 16 bits, so 16383 is the largest glyph index whose corners fit: 4 * 16383 + 3 =
    // 65535.
    const uint16_t first = uint16_t(4 * index);
    uint16_t* i = indices + 6 * index;
    // The triangles are upper-left, lower-left, lower-right and upper-right, upper-left,
    // lower-right, both counter-clockwise with y up and a positive scale.
    i[0] = first;
    i[1] = uint16_t(first + 1);
    i[2] = uint16_t(first + 2);
    i[3] = uint16_t(first + 3);
    i[4] = first;
    i[5] = uint16_t(first + 2);
}

void textMesh_build(const Font& font, StringView text, const TextDesc& desc, CharacterCallback& callback) {
    const AnchorFactors& factors = anchorFactors(desc.anchor);
    const TextMetrics metrics = textMesh_metrics(font, desc);
    const char* begin = text.data;
    const char* end = text.data + text.size;

    // At the top left, aligned left and unpadded, the drawing pass would lay
    // out every glyph exactly as the measuring pass does (the same pen, the
    // same arithmetic): the measured glyphs are kept and built after the box.
    const bool drawnAsMeasured = desc.anchor == TextAnchor::TopLeft && desc.alignment == TextAlignment::Left &&
                                 desc.padding == 0.0f && !std::signbit(desc.padding) && text.size > 0;
    // Zero bytes leave glyphs() null, which selects the drawing pass below, as does a failed
    // allocation. Negative zero padding is kept out because it can flip the sign of a zero edge:
    // -0 - 0 is -0, but -0 - (-0) is +0.
    KeptGlyphs kept(drawnAsMeasured ? text.size : 0);
    int keptCount = 0;

    int lines = 1;
    // Kept glyphs start on the drawing pass's baseline (first baseline + 0,
    // which turns a -0 into +0 as there).
    TextState measuring =
        textMesh_state(begin, end, 0.0f, kept.glyphs() ? metrics.firstBaseline + 0.0f : metrics.firstBaseline);
    const float width =
        measure(callback, measuring, desc, metrics.lineAdvance, false, &lines, kept.glyphs(), &keptCount);
    // Line spacing applies between lines only: three lines of height 18 with spacing 2 give 54 + 4
    // = 58.
    const float height = float(lines) * metrics.lineHeight + float(lines - 1) * desc.lineSpacing;
    const float centre[2] = {factors.cx * width, factors.cy * height};
    const float halfExtents[2] = {width / 2.0f, height / 2.0f};
    callback.setBoundingBox(centre, halfExtents, desc);
    // The drawing pass starts each line at 0.5 W - W / 2, +0 for a finite W.
    if (kept.glyphs() && std::isfinite(width)) {
        // On this path nextGlyph has run once per glyph. The drawing pass calls it again, and
        // centred or right-aligned lines a third time, so a callback must not rely on the number
        // of calls.
        for (int i = 0; i < keptCount; ++i) {
            callback.buildGlyph(i, kept.glyphs()[i], desc);
        }
        return;
    }

    const int row = int(desc.anchor) / 3;
    // Moves the text up from the top-anchored position, where the box spans -height to 0. A middle
    // anchor with height 58 raises it by 29, so the box spans -29 to 29.
    const float raise = row == 1 ? height / 2.0f : row == 2 ? height : 0.0f;
    TextState state = textMesh_state(begin, end, desc.padding, metrics.firstBaseline + raise);
    int index = 0;
    bool lineStart = true;
    while (state.cursor < end) {
        if (*state.cursor == '\n') {
            ++state.cursor;
            state.penY -= metrics.lineAdvance;
            lineStart = true;
            continue;
        }
        if (lineStart) {
            lineStart = false;
            // The left edge of the whole box: 0, -width / 2 or -width for the left, centre and
            // right columns.
            state.penX = factors.cx * width - width / 2.0f;
            if (desc.alignment == TextAlignment::Center || desc.alignment == TextAlignment::Right) {
                // A separate state looks ahead to the end of the line, leaving the drawing cursor
                // in place. In a text 40 wide, a line of 10 shifts by 15 when centred and by 30
                // when right-aligned.
                TextState line = textMesh_state(state.cursor, end, 0.0f, state.penY);
                const float lineWidth = measure(callback, line, desc, metrics.lineAdvance, true, &lines);
                state.penX +=
                    desc.alignment == TextAlignment::Center ? (width - lineWidth) / 2.0f : width - lineWidth;
            } else if (desc.alignment != TextAlignment::Left) {
                ylAssert_terminate();
            }
        }
        const TextGlyph glyph = callback.nextGlyph(state, desc);
        // Stops at the same byte as the measuring pass and textMesh_numCharacters, so buffers
        // sized by that count match the glyphs built.
        if (state.decoderState != YL_UTF8_ACCEPT) {
            break;
        }
        callback.buildGlyph(index++, glyph, desc);
        state.penX += desc.letterSpacing;
    }
}

void textMesh_build(const Font& font, const char* text, const TextDesc& desc, TextVertex* vertices,
                    uint16_t* indices, Vector2* centreOut, Vector2* halfExtentsOut) {
    TextMeshCharacterCallback callback(font, vertices, indices, centreOut, halfExtentsOut);
    textMesh_build(font, StringView(text, strlen(text)), desc, callback);
}

int textMesh_numCharacters(const char* begin, const char* end) {
    if (!end) {
        end = begin + strlen(begin);
    }
    int count = 0;
    uint32_t decoder = YL_UTF8_ACCEPT;
    uint32_t codepoint = 0;
    for (const char* p = begin; p < end; ++p) {
        ylUTF8_decode(&decoder, &codepoint, static_cast<uint8_t>(*p));
        if (decoder == YL_UTF8_REJECT) {
            break;
        }
        // The decoder accepts only on the last byte of a sequence, so a multi-byte character
        // counts once, and one cut off by the end adds nothing.
        if (decoder == YL_UTF8_ACCEPT && codepoint != '\n') {
            ++count;
        }
    }
    return count;
}

namespace {

// Keeps the box and builds nothing.
class BoundingBoxTextMeshCallback : public DefaultCharacterCallback {
public:
    explicit BoundingBoxTextMeshCallback(const Font& font) : DefaultCharacterCallback(font) {}

    void buildGlyph(int, const TextGlyph&, const TextDesc&) override {}
    void setBoundingBox(const float* centre, const float* halfExtents, const TextDesc& desc) override {
        box = Vector4{centre[0] * desc.scale, centre[1] * desc.scale, halfExtents[0] * desc.scale,
                      halfExtents[1] * desc.scale};
    }

    Vector4 box{};
};

} // namespace

Vector4 textMesh_boundingBox(const Font& font, const char* text, const TextDesc& desc) {
    BoundingBoxTextMeshCallback callback(font);
    // Runs the complete layout; the box is stored before the glyphs reach the empty buildGlyph.
    textMesh_build(font, StringView(text, strlen(text)), desc, callback);
    return callback.box;
}

Vector2 textMesh_origin(TextAnchor anchor) {
    const AnchorFactors& factors = anchorFactors(anchor);
    return Vector2{factors.a, factors.b};
}

// For the box textMesh_build reports with the same anchor and scale 1, this gives the layout
// origin: TopRight with centre (-20, -10) and half extents (20, 10) yields (0, 0).
Vector2 textMesh_anchor(TextAnchor anchor, const float* centre, const float* halfExtents) {
    const Vector2 origin = textMesh_origin(anchor);
    return Vector2{centre[0] - halfExtents[0] * origin.x, centre[1] - halfExtents[1] * origin.y};
}

} // namespace yorla
