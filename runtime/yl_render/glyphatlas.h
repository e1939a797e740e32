// Glyph atlas: rasterises TrueType glyphs on demand into one single-channel
// atlas, caches them per font, code point and size, and lays out UTF-8 text as
// textured, coloured triangles handed to a draw callback. The owner keeps the
// GPU side through five callbacks. One context belongs to one thread at a time.
//
// Fonts are trusted data: the rasteriser does not guard against hostile files,
// so only fonts shipped in the asset depot may be added.
#pragma once

#include <cstdint>

namespace yorla {

struct GlyphAtlas;

// Flags of the description: positions with the origin at the top left and y
// pointing down; without it y points up.
enum : int { k_glyphAtlasTopLeft = 1 };

// Alignment bits: one horizontal and one vertical choice.
enum : int {
    k_glyphAlignLeft = 1 << 0,
    k_glyphAlignCenter = 1 << 1,
    k_glyphAlignRight = 1 << 2,
    k_glyphAlignTop = 1 << 3,
    k_glyphAlignMiddle = 1 << 4,
    k_glyphAlignBottom = 1 << 5,
    k_glyphAlignBaseline = 1 << 6,
};

inline constexpr int k_glyphAtlasMaxFontName = 63;

// `rect` is x0, y0, x1, y1 (ends exclusive) inside the atlas; `texels` is the
// whole atlas, one byte per texel, rows of the atlas width.
struct GlyphAtlasCallbacks {
    int (*create)(void* user, int width, int height); // non-zero: ready
    int (*resize)(void* user, int width, int height); // non-zero: the owner follows the growth
    void (*update)(void* user, const int rect[4], const uint8_t* texels);
    void (*draw)(void* user, const float* positions, const float* texcoords, const uint32_t* colors, int count);
    void (*destroy)(void* user);
};

struct GlyphAtlasDesc {
    int width;
    int height;
    int flags;
    void* user;
    GlyphAtlasCallbacks callbacks; // any may be null: skipped (a null create succeeds, a null resize refuses)
    // Empty texels between neighbouring glyphs (at least 1). A texture drawn
    // with its quads grown for an outline, or filtered, needs more than the
    // growth plus the filter's reach, or the neighbours show in the glyph.
    int padding = 1;
};

// Allocates everything from the default allocator and calls `create`; null when
// the size is not positive or `create` refuses.
GlyphAtlas* glyphAtlas_create(const GlyphAtlasDesc& desc);
// Calls `destroy` and releases the context; null is ignored.
void glyphAtlas_delete(GlyphAtlas* atlas);

// Registers TrueType bytes, used in place and never released by the atlas (they
// must outlive it). Keeps the first 63 characters of `name`. Returns the font's
// index, or -1 when the rasteriser refuses the data.
int glyphAtlas_addFont(GlyphAtlas* atlas, const char* name, const uint8_t* data, int size);
// The kept name of a font; null for an index never returned by addFont.
const char* glyphAtlas_fontName(const GlyphAtlas* atlas, int font);

// Current state for drawText. The size is the pixel height from the font's
// ascent to its descent (the rasteriser's pixel-height scale). The colour is
// RGBA8 with red in the low byte. Defaults: font 0, size 12, left + baseline,
// opaque white.
void glyphAtlas_setFont(GlyphAtlas* atlas, int font);
void glyphAtlas_setSize(GlyphAtlas* atlas, float size);
void glyphAtlas_setAlignment(GlyphAtlas* atlas, int alignment);
void glyphAtlas_setColor(GlyphAtlas* atlas, uint32_t rgba);

// Lays out the UTF-8 text [text, end) (end null: up to the terminating zero) at
// (x, y) in pixels; invalid bytes are skipped. Glyphs are snapped to whole
// pixels; each visible one becomes two triangles (six vertices) handed to the
// draw callback in batches, with texture coordinates in atlas units (row 0 at
// 0). A new glyph is reported through update; one that does not fit asks
// resize for a doubled side and is left out if refused. Returns the pen's x
// after the text. Draws nothing for an unknown font or a size not above 0.
float glyphAtlas_drawText(GlyphAtlas* atlas, float x, float y, const char* text, const char* end);

// The atlas texels, one byte each, rows of `*width` bytes.
const uint8_t* glyphAtlas_texels(const GlyphAtlas* atlas, int* width, int* height);

} // namespace yorla
