#include "yl_render/glyphatlas.h"

#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

constexpr int k_batchVertices = 6 * 128;
constexpr int k_lutSize = 1024; // power of two
constexpr int k_maxSide = 16384;

struct FontEntry {
    stbtt_fontinfo info;
    int ascent;
    int descent;
    char name[k_glyphAtlasMaxFontName + 1];
};

struct Glyph {
    uint32_t codePoint;
    int font;
    float size;
    int index; // the font's glyph index
    int advance; // unscaled
    int next;  // chain in the lookup table, -1 ends it
    // Atlas rectangle (x, y, w, h) and the offset of its top-left corner from
    // the pen, y down; w or h 0 for a glyph without pixels.
    int x, y, w, h;
    int offsetX, offsetY;
    // The quad as laid out: corners from the pen (y down) and texture
    // coordinates, kept so that a cached glyph costs no arithmetic but adds.
    float quadX0, quadY0, quadX1, quadY1;
    float s0, t0, s1, t1;
};

// A kerning pair as looked up once: the rasteriser's lookup walks the font's
// tables and costs more than the rest of a cached glyph's layout.
struct KernEntry {
    uint64_t key; // k_noKern: empty
    int kern;     // unscaled
};
constexpr uint64_t k_noKern = ~uint64_t(0);

struct State {
    int font = 0;
    float size = 12.0f;
    int alignment = k_glyphAlignLeft | k_glyphAlignBaseline;
    uint32_t color = 0xFFFFFFFFu;
};

} // namespace

struct GlyphAtlas {
    GlyphAtlasDesc desc;
    int width;
    int height;
    uint8_t* texels;
    stbrp_context packer;
    stbrp_node* nodes;
    int nodeCount;

    FontEntry* fonts;
    int fontCount;
    int fontCapacity;

    Glyph* glyphs;
    int glyphCount;
    int glyphCapacity;
    int lut[k_lutSize];

    KernEntry* kerns; // open addressing, power-of-two capacity
    int kernCount;
    int kernCapacity;

    State state;

    int vertexCount;
    float positions[k_batchVertices * 2];
    float texcoords[k_batchVertices * 2];
    uint32_t colors[k_batchVertices];
};

namespace {

YlAllocator* allocator() {
    return ylMemory_defaultAllocator();
}

void* allocate(uint64_t size) {
    return ylAllocator_alloc(allocator(), size, 16);
}

void release(void* block, uint64_t size) {
    if (block) {
        ylAllocator_freeSize(allocator(), block, size);
    }
}

// Doubles an array's room (at least `minimum` items).
template <class T> void grow(T*& items, int& capacity, int minimum) {
    int wanted = capacity ? capacity * 2 : minimum;
    items = static_cast<T*>(ylAllocator_realloc(allocator(), items, uint64_t(wanted) * sizeof(T),
                                                uint64_t(capacity) * sizeof(T), 16));
    capacity = wanted;
}

// A packer over the whole atlas; with `keptWidth` x `keptHeight` above 0 that
// corner is taken first, so glyphs already placed keep their texels.
void resetPacker(GlyphAtlas* atlas, int keptWidth, int keptHeight) {
    stbrp_init_target(&atlas->packer, atlas->width, atlas->height, atlas->nodes, atlas->nodeCount);
    if (keptWidth > 0 && keptHeight > 0) {
        stbrp_rect kept{};
        kept.w = keptWidth;
        kept.h = keptHeight;
        stbrp_pack_rects(&atlas->packer, &kept, 1);
    }
}

uint32_t hashKey(uint32_t codePoint, int font, float size) {
    uint32_t sizeBits;
    memcpy(&sizeBits, &size, sizeof sizeBits);
    uint32_t h = codePoint * 2654435761u;
    h ^= uint32_t(font) * 0x85EBCA6Bu;
    h ^= sizeBits * 0xC2B2AE35u;
    h ^= h >> 15;
    return h & (k_lutSize - 1);
}

void setTexcoords(Glyph& g, int width, int height) {
    g.s0 = float(g.x) / float(width);
    g.s1 = float(g.x + g.w) / float(width);
    g.t0 = float(g.y) / float(height);
    g.t1 = float(g.y + g.h) / float(height);
}

void flushVertices(GlyphAtlas* atlas) {
    if (atlas->vertexCount > 0 && atlas->desc.callbacks.draw) {
        atlas->desc.callbacks.draw(atlas->desc.user, atlas->positions, atlas->texcoords, atlas->colors,
                                   atlas->vertexCount);
    }
    atlas->vertexCount = 0;
}

// Grows the atlas after the owner agreed: old rows copied into the wider
// layout, the packer restarted around them, the whole atlas reported.
void growAtlas(GlyphAtlas* atlas, int width, int height) {
    uint64_t size = uint64_t(width) * uint64_t(height);
    auto* texels = static_cast<uint8_t*>(allocate(size));
    memset(texels, 0, size);
    for (int row = 0; row < atlas->height; ++row) {
        memcpy(texels + uint64_t(row) * width, atlas->texels + uint64_t(row) * atlas->width, atlas->width);
    }
    release(atlas->texels, uint64_t(atlas->width) * atlas->height);
    release(atlas->nodes, uint64_t(atlas->nodeCount) * sizeof(stbrp_node));
    int keptWidth = atlas->width;
    int keptHeight = atlas->height;
    atlas->texels = texels;
    atlas->width = width;
    atlas->height = height;
    atlas->nodeCount = width;
    atlas->nodes = static_cast<stbrp_node*>(allocate(uint64_t(width) * sizeof(stbrp_node)));
    resetPacker(atlas, keptWidth, keptHeight);
    for (int i = 0; i < atlas->glyphCount; ++i) {
        setTexcoords(atlas->glyphs[i], width, height);
    }
    if (atlas->desc.callbacks.update) {
        const int whole[4] = {0, 0, width, height};
        atlas->desc.callbacks.update(atlas->desc.user, whole, atlas->texels);
    }
}

// Places a w x h bitmap with the padding's empty texels above and to its left,
// so neighbours (and the atlas edges under wrapping) never bleed into it. Asks the
// owner for room while it does not fit; false once refused.
bool placeRect(GlyphAtlas* atlas, int w, int h, int* x, int* y) {
    const int padding = std::max(1, atlas->desc.padding);
    for (;;) {
        stbrp_rect rect{};
        rect.w = w + padding;
        rect.h = h + padding;
        if (stbrp_pack_rects(&atlas->packer, &rect, 1) && rect.was_packed) {
            *x = rect.x + padding;
            *y = rect.y + padding;
            return true;
        }
        int width = atlas->width;
        int height = atlas->height;
        if (width <= height) {
            width *= 2;
        } else {
            height *= 2;
        }
        if (width > k_maxSide || height > k_maxSide || !atlas->desc.callbacks.resize ||
            !atlas->desc.callbacks.resize(atlas->desc.user, width, height)) {
            return false;
        }
        growAtlas(atlas, width, height);
    }
}

// The cached glyph, or a new one rasterised into the atlas; null when the atlas
// has no room for it (`*index` then tells the glyph, for the pen).
const Glyph* findGlyph(GlyphAtlas* atlas, const FontEntry& font, uint32_t codePoint, float scale, int* index) {
    const State& s = atlas->state;
    uint32_t bucket = hashKey(codePoint, s.font, s.size);
    for (int i = atlas->lut[bucket]; i >= 0; i = atlas->glyphs[i].next) {
        const Glyph& g = atlas->glyphs[i];
        if (g.codePoint == codePoint && g.font == s.font && g.size == s.size) {
            return &g;
        }
    }

    Glyph g{};
    g.codePoint = codePoint;
    g.font = s.font;
    g.size = s.size;
    g.index = stbtt_FindGlyphIndex(&font.info, int(codePoint));
    int bearing;
    stbtt_GetGlyphHMetrics(&font.info, g.index, &g.advance, &bearing);
    int x0, y0, x1, y1;
    stbtt_GetGlyphBitmapBox(&font.info, g.index, scale, scale, &x0, &y0, &x1, &y1);
    g.w = x1 - x0;
    g.h = y1 - y0;
    g.offsetX = x0;
    g.offsetY = y0;
    if (g.w > 0 && g.h > 0) {
        if (!placeRect(atlas, g.w, g.h, &g.x, &g.y)) {
            *index = g.index;
            return nullptr;
        }
        stbtt_MakeGlyphBitmap(&font.info, atlas->texels + uint64_t(g.y) * atlas->width + g.x, g.w, g.h,
                              atlas->width, scale, scale, g.index);
        if (atlas->desc.callbacks.update) {
            const int rect[4] = {g.x, g.y, g.x + g.w, g.y + g.h};
            atlas->desc.callbacks.update(atlas->desc.user, rect, atlas->texels);
        }
        setTexcoords(g, atlas->width, atlas->height);
    } else {
        g.w = g.h = 0;
    }
    g.quadX0 = float(g.offsetX);
    g.quadX1 = float(g.offsetX + g.w);
    g.quadY0 = float(g.offsetY);
    g.quadY1 = float(g.offsetY + g.h);

    if (atlas->glyphCount == atlas->glyphCapacity) {
        grow(atlas->glyphs, atlas->glyphCapacity, 64);
    }
    g.next = atlas->lut[bucket];
    atlas->lut[bucket] = atlas->glyphCount;
    atlas->glyphs[atlas->glyphCount] = g;
    return &atlas->glyphs[atlas->glyphCount++];
}

uint64_t kernSlot(uint64_t key, int capacity) {
    key *= 0x9E3779B97F4A7C15ull;
    return (key >> 32) & uint64_t(capacity - 1);
}

void insertKern(KernEntry* table, int capacity, KernEntry entry) {
    uint64_t i = kernSlot(entry.key, capacity);
    while (table[i].key != k_noKern) {
        i = (i + 1) & uint64_t(capacity - 1);
    }
    table[i] = entry;
}

// The pair's kerning in font units, looked up in the font once.
int kernPair(GlyphAtlas* atlas, const FontEntry& font, int fontIndex, int first, int second) {
    if (!font.info.kern && !font.info.gpos) {
        return 0;
    }
    uint64_t key = uint64_t(uint32_t(fontIndex)) << 32 | uint64_t(uint16_t(first)) << 16 | uint16_t(second);
    if (atlas->kernCapacity) {
        for (uint64_t i = kernSlot(key, atlas->kernCapacity);; i = (i + 1) & uint64_t(atlas->kernCapacity - 1)) {
            if (atlas->kerns[i].key == key) {
                return atlas->kerns[i].kern;
            }
            if (atlas->kerns[i].key == k_noKern) {
                break;
            }
        }
    }
    if (2 * (atlas->kernCount + 1) > atlas->kernCapacity) {
        int capacity = atlas->kernCapacity ? 2 * atlas->kernCapacity : 256;
        auto* table = static_cast<KernEntry*>(allocate(uint64_t(capacity) * sizeof(KernEntry)));
        for (int i = 0; i < capacity; ++i) {
            table[i].key = k_noKern;
        }
        for (int i = 0; i < atlas->kernCapacity; ++i) {
            if (atlas->kerns[i].key != k_noKern) {
                insertKern(table, capacity, atlas->kerns[i]);
            }
        }
        release(atlas->kerns, uint64_t(atlas->kernCapacity) * sizeof(KernEntry));
        atlas->kerns = table;
        atlas->kernCapacity = capacity;
    }
    int kern = stbtt_GetGlyphKernAdvance(&font.info, first, second);
    insertKern(atlas->kerns, atlas->kernCapacity, KernEntry{key, kern});
    ++atlas->kernCount;
    return kern;
}

// floor(), without the library call on targets that lack a rounding
// instruction. Floats beyond 2^24 are whole already (and NaN stays NaN).
float floorFast(float v) {
    if (!(v > -16777216.0f && v < 16777216.0f)) {
        return v;
    }
    float t = float(int32_t(v));
    return t > v ? t - 1.0f : t;
}

// Two triangles for the glyph with its origin at (ox, oy), whole pixels.
void emitQuad(GlyphAtlas* atlas, const Glyph& g, float ox, float oy, float ySign) {
    if (atlas->vertexCount + 6 > k_batchVertices) {
        flushVertices(atlas);
    }
    const float x0 = ox + g.quadX0, x1 = ox + g.quadX1;
    const float y0 = oy + ySign * g.quadY0, y1 = oy + ySign * g.quadY1;
    const int v = atlas->vertexCount;
    float* p = atlas->positions + 2 * v;
    float* t = atlas->texcoords + 2 * v;
    const float quad[12] = {x0, y0, x1, y1, x1, y0, x0, y0, x0, y1, x1, y1};
    const float uv[12] = {g.s0, g.t0, g.s1, g.t1, g.s1, g.t0, g.s0, g.t0, g.s0, g.t1, g.s1, g.t1};
    memcpy(p, quad, sizeof quad);
    memcpy(t, uv, sizeof uv);
    uint32_t* c = atlas->colors + v;
    const uint32_t color = atlas->state.color;
    c[0] = c[1] = c[2] = c[3] = c[4] = c[5] = color;
    atlas->vertexCount = v + 6;
}

// Calls `each(codePoint)` for every well-formed character of [text, end). A
// byte that breaks a sequence starts the next character, so the bytes after a
// bad one are not lost.
template <class Each> void forEachCodePoint(const char* text, const char* end, Each each) {
    uint32_t state = YL_UTF8_ACCEPT;
    uint32_t codePoint = 0;
    for (const char* p = text; end ? p < end : *p != 0; ++p) {
        if (state == YL_UTF8_ACCEPT && uint8_t(*p) < 0x80) {
            each(uint32_t(uint8_t(*p)));
            continue;
        }
        uint32_t before = state;
        if (ylUTF8_decode(&state, &codePoint, uint8_t(*p)) == YL_UTF8_REJECT) {
            state = YL_UTF8_ACCEPT;
            if (before != YL_UTF8_ACCEPT) {
                --p; // the byte is decoded again as a lead byte
            }
            continue;
        }
        if (state == YL_UTF8_ACCEPT) {
            each(codePoint);
        }
    }
}

// The pen's advance over the text without rasterising anything.
float measure(GlyphAtlas* atlas, const FontEntry& font, float scale, const char* text, const char* end) {
    float width = 0.0f;
    int previous = -1;
    forEachCodePoint(text, end, [&](uint32_t codePoint) {
        int index = stbtt_FindGlyphIndex(&font.info, int(codePoint));
        int advance, bearing;
        stbtt_GetGlyphHMetrics(&font.info, index, &advance, &bearing);
        if (previous >= 0) {
            width += float(kernPair(atlas, font, atlas->state.font, previous, index)) * scale;
        }
        width += float(advance) * scale;
        previous = index;
    });
    return width;
}

} // namespace

GlyphAtlas* glyphAtlas_create(const GlyphAtlasDesc& desc) {
    if (desc.width <= 0 || desc.height <= 0 || desc.width > k_maxSide || desc.height > k_maxSide) {
        return nullptr;
    }
    auto* atlas = new (allocate(sizeof(GlyphAtlas))) GlyphAtlas();
    atlas->desc = desc;
    atlas->width = desc.width;
    atlas->height = desc.height;
    uint64_t size = uint64_t(desc.width) * uint64_t(desc.height);
    atlas->texels = static_cast<uint8_t*>(allocate(size));
    memset(atlas->texels, 0, size);
    atlas->nodeCount = desc.width;
    atlas->nodes = static_cast<stbrp_node*>(allocate(uint64_t(desc.width) * sizeof(stbrp_node)));
    resetPacker(atlas, 0, 0);
    for (int& head : atlas->lut) {
        head = -1;
    }
    if (desc.callbacks.create && !desc.callbacks.create(desc.user, desc.width, desc.height)) {
        // The owner made nothing, so there is nothing for its destroy callback.
        atlas->desc.callbacks.destroy = nullptr;
        glyphAtlas_delete(atlas);
        return nullptr;
    }
    return atlas;
}

void glyphAtlas_delete(GlyphAtlas* atlas) {
    if (!atlas) {
        return;
    }
    if (atlas->desc.callbacks.destroy) {
        atlas->desc.callbacks.destroy(atlas->desc.user);
    }
    release(atlas->texels, uint64_t(atlas->width) * atlas->height);
    release(atlas->nodes, uint64_t(atlas->nodeCount) * sizeof(stbrp_node));
    release(atlas->fonts, uint64_t(atlas->fontCapacity) * sizeof(FontEntry));
    release(atlas->glyphs, uint64_t(atlas->glyphCapacity) * sizeof(Glyph));
    release(atlas->kerns, uint64_t(atlas->kernCapacity) * sizeof(KernEntry));
    release(atlas, sizeof(GlyphAtlas));
}

int glyphAtlas_addFont(GlyphAtlas* atlas, const char* name, const uint8_t* data, int size) {
    FontEntry font{};
    if (!data || size <= 0 || !stbtt_InitFont(&font.info, data, 0)) {
        return -1;
    }
    stbtt_GetFontVMetrics(&font.info, &font.ascent, &font.descent, nullptr);
    if (name) {
        memcpy(font.name, name, strnlen(name, k_glyphAtlasMaxFontName));
    }
    if (atlas->fontCount == atlas->fontCapacity) {
        grow(atlas->fonts, atlas->fontCapacity, 4);
    }
    atlas->fonts[atlas->fontCount] = font;
    return atlas->fontCount++;
}

const char* glyphAtlas_fontName(const GlyphAtlas* atlas, int font) {
    return (font >= 0 && font < atlas->fontCount) ? atlas->fonts[font].name : nullptr;
}

void glyphAtlas_setFont(GlyphAtlas* atlas, int font) {
    atlas->state.font = font;
}

void glyphAtlas_setSize(GlyphAtlas* atlas, float size) {
    atlas->state.size = size;
}

void glyphAtlas_setAlignment(GlyphAtlas* atlas, int alignment) {
    atlas->state.alignment = alignment;
}

void glyphAtlas_setColor(GlyphAtlas* atlas, uint32_t rgba) {
    atlas->state.color = rgba;
}

float glyphAtlas_drawText(GlyphAtlas* atlas, float x, float y, const char* text, const char* end) {
    const State& s = atlas->state;
    if (s.font < 0 || s.font >= atlas->fontCount || !(s.size > 0.0f) || !text) {
        return x;
    }
    const FontEntry& font = atlas->fonts[s.font];
    float scale = stbtt_ScaleForPixelHeight(&font.info, s.size);

    if (s.alignment & k_glyphAlignCenter) {
        x -= 0.5f * measure(atlas, font, scale, text, end);
    } else if (s.alignment & k_glyphAlignRight) {
        x -= measure(atlas, font, scale, text, end);
    }
    // Offsets from the given y to the baseline, y down.
    float drop = 0.0f;
    if (s.alignment & k_glyphAlignTop) {
        drop = float(font.ascent) * scale;
    } else if (s.alignment & k_glyphAlignMiddle) {
        drop = 0.5f * float(font.ascent + font.descent) * scale;
    } else if (s.alignment & k_glyphAlignBottom) {
        drop = float(font.descent) * scale;
    }
    float ySign = (atlas->desc.flags & k_glyphAtlasTopLeft) ? 1.0f : -1.0f;
    float baseline = floorFast(y + ySign * drop + 0.5f);

    int previous = -1;
    forEachCodePoint(text, end, [&](uint32_t codePoint) {
        int index = 0;
        const Glyph* g = findGlyph(atlas, font, codePoint, scale, &index);
        int advance;
        if (g) {
            index = g->index;
            advance = g->advance;
        } else {
            int bearing;
            stbtt_GetGlyphHMetrics(&font.info, index, &advance, &bearing);
        }
        if (previous >= 0) {
            x += float(kernPair(atlas, font, s.font, previous, index)) * scale;
        }
        // A glyph left out for want of room still moves the pen.
        if (g && g->w > 0) {
            emitQuad(atlas, *g, floorFast(x + 0.5f), baseline, ySign);
        }
        x += float(advance) * scale;
        previous = index;
    });
    flushVertices(atlas);
    return x;
}

const uint8_t* glyphAtlas_texels(const GlyphAtlas* atlas, int* width, int* height) {
    *width = atlas->width;
    *height = atlas->height;
    return atlas->texels;
}

} // namespace yorla
