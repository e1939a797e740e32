// Text from TrueType fonts rasterised at run time: the glyph atlas packs
// glyphs into one single-channel texture and lays out text as triangles; the
// batch collects the triangles of any number of draw calls and sends them to
// the device in one draw at flush. Main thread only, like the device.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_graphics/binding_set.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_render/glyphatlas.h"

namespace yorla {

class Font;
class GraphicsPlumbing;
struct Color4;

class FontBatch {
public:
    // Vertices one flush draws: the room of the vertex buffers.
    static constexpr uint32_t k_maxVertices = 8192;

    FontBatch();
    // Runs shutdown and releases the arrays.
    ~FontBatch();
    FontBatch(const FontBatch&) = delete;
    FontBatch& operator=(const FontBatch&) = delete;

    // Creates the atlas context, which creates the atlas texture, the vertex
    // buffers, the shader and the pipeline on the device. `allocator` (null:
    // the default allocator) serves the vertex arrays. The context stays null
    // when creation fails; the other calls expect one.
    void init(int width, int height, GraphicsPlumbing* device, YlAllocator* allocator);
    // Registers the font's TrueType bytes under `name` (63 characters kept): the
    // font index, or -1 when they are no font. The bytes are used in place, so
    // the font must outlive the batch.
    int addFont(const char* name, const Font* font);
    void setFont(int font);
    // Pixel height from the font's ascent to its descent.
    void setSize(float size);
    // k_glyphAlign* bits of glyphatlas.h.
    void setAlignment(int alignment);
    // Each channel x 255, rounded to nearest and clamped; no sRGB encoding.
    void setColor(const Color4& color);
    void setColor(const float (&color)[4]);
    // Lays out the text at (x, y) on the 1920 x 1080 canvas (y down) with the
    // current state. A glyph the full atlas cannot take stops the program
    // ("Not supported"): the atlas never grows.
    void draw(float x, float y, const char* text);
    // Uploads the atlas when it changed and draws what the draw calls
    // collected, at most k_maxVertices rounded down to whole glyphs (the rest
    // is dropped with one warning per batch); then empties the arrays. Without
    // vertices it does nothing, even with a changed atlas.
    void flush();
    // Empties the arrays without drawing; a changed atlas stays to be uploaded.
    void rewind();
    // Deletes the context, which destroys the GPU objects.
    void shutdown();

    GraphicsPlumbing* plumbing;
    int32_t width;
    int32_t height;
    TextureHandle atlasTexture;
    BufferHandle vertexBuffers[3]; // positions, texture coordinates, colours
    PipelineHandle pipeline;
    ShaderHandle shader;
    BindingSet bindings;
    DynArray<float> positions; // two per vertex
    DynArray<float> texcoords; // two per vertex
    DynArray<uint32_t> colors; // RGBA8, red in the low byte
    bool atlasDirty;
    GlyphAtlas* context;
    bool overflowReported; // the dropped-vertices warning was given
};

} // namespace yorla
