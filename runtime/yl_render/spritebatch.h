// Textured, coloured, optionally rotated quads collected per frame and grouped
// by texture: each group is drawn with one indexed draw over a shared quad
// index buffer, its vertices appended to a streaming vertex buffer. The
// content can also become a static mesh description with one sub-mesh per
// texture. Main thread only, like the device.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_core/rectangle.h"
#include "yl_core/span.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/resource_enums.h"
#include "yl_graphics/texel_format.h"
#include "yl_graphics/texture_format.h"
#include "yl_graphics/vertex_layout.h"

namespace yorla {

class GraphicsPlumbing;
class Texture;
class TextureAtlas;
struct PipelineDesc;
struct TextureAtlasEntry;

struct SpriteBatchDesc {
    uint32_t maxSprites = 16384; // the vertex buffer's and the quad index buffer's size
    uint32_t maxBatches = 256;
    TexelFormat colorFormat = TexelFormat::Undefined;
    TexelFormat depthFormat = TexelFormat::Undefined;
    int32_t numSamples = 1; // kept, read by nothing
    DisplayBufferUsage usage = DisplayBufferUsage::Stream;
    YlAllocator* allocator = nullptr; // null: the default allocator
};

// Not the immediate-mode vertex's order: colour before the coordinate.
struct SpriteVertex {
    float x, y, z;
    uint32_t color; // red in the low byte
    float u, v;
};

static_assert(sizeof(SpriteVertex) == 24);

// One sprite as the caller gives it: (x, y) is the first corner; the
// coordinates are those of the first and the opposite corner.
struct SpriteInstance {
    float x, y, width, height;
    float uStart, vStart, uEnd, vEnd;
    Color4 color;   // linear
    float rotation; // radians
};

// The four corners of one sprite.
struct SpriteQuad {
    SpriteVertex vertices[4];
};

static_assert(sizeof(SpriteQuad) == 96);

// A static mesh: sub-meshes over one index buffer and the vertex buffers.
struct MeshDesc {
    static constexpr uint32_t k_maxSubMeshes = 32;
    static constexpr uint32_t k_maxVertexBuffers = 8;

    struct Range {
        uint32_t first; // byte offset of the first index
        uint32_t count; // indices
        uint32_t instances;
    };

    BufferHandle indexBuffers[k_maxSubMeshes];
    Range ranges[k_maxSubMeshes];
    uint32_t subMeshCount;
    IndexType indexType;
    BufferHandle vertexBuffers[k_maxVertexBuffers];
    uint32_t vertexBufferCount;
    uint32_t reserved; // written as 0
    VertexBufferFormat vertexFormat;
};

class SpriteBatch {
public:
    struct Batch {
        TextureHandle texture;
        uint32_t count; // sprites
    };

    // An empty batch; the allocator serves the arrays until init sets theirs.
    explicit SpriteBatch(YlAllocator* allocator = nullptr);
    // Releases the arrays; the GPU objects are shutdown's.
    ~SpriteBatch();
    SpriteBatch(const SpriteBatch&) = delete;
    SpriteBatch& operator=(const SpriteBatch&) = delete;

    // Reserves the arrays and creates the shader, pipeline (not cached), quad
    // index buffer and vertex buffer. A shader the device does not make ready
    // stops the program ("Failed to load sprite batch shader").
    void init(const SpriteBatchDesc& desc, GraphicsPlumbing* device);
    // Frees the arrays and destroys the GPU objects.
    void shutdown();

    // n / 4 sprites on the texture's batch, left for the caller to fill; the
    // batch is made even when that is none.
    SpriteVertex* addVertices(size_t n, TextureHandle texture);
    // The texture's batch, appended with no sprite when there is none.
    uint16_t getBatch(TextureHandle texture);
    // Colour sRGB-encoded, alpha x 255.
    void add(const SpriteInstance& sprite, TextureHandle texture);
    // An atlas entry on the atlas's texture, white, or with a colour. An entry
    // the atlas does not have, or an atlas without a texture, adds nothing and
    // logs an error.
    void add(float x, float y, float w, float h, const TextureAtlas& atlas, const char* name);
    void add(const Vector2& position, const Vector2& size, const TextureAtlas& atlas, const char* name,
             const Color4& color);
    void add(const Vector2& position, const Vector2& size, Texture* texture, const TextureAtlasEntry& entry,
             const Color4& color);
    // A texel rectangle read as left, top, right, bottom.
    void add(const Vector2& position, const Vector2& size, Texture* texture, const RectangleT<int>& rect,
             const Color4& color);

    // draw(matrix) over a 1920 x 1080 area, origin top left, y down.
    void draw();
    // Inside a pass: every batch in order of first use, at most maxSprites
    // sprites in all (the rest are not drawn; one warning per batch object).
    // The sprites stay until rewind or clear.
    void draw(const Matrix4x4& matrix);
    // Empty the sprites and batches; capacity kept.
    void rewind();
    void clear();
    void reserve(size_t sprites, size_t batches);
    void setAllocator(YlAllocator* allocator);
    // Frees the arrays and forgets their allocator.
    void dispose();

    // The sprites batch by batch with `offset` added to every position, as one
    // mesh of usage 2. Out of scratch memory stops the program.
    void buildMesh(GraphicsPlumbing& device, MeshDesc& desc, const float* offset) const;
    // The format, one quad index buffer for every sprite, one sub-mesh per
    // batch, and the vertex buffer made from `vertices` (returned). More than
    // 32 batches stop the program ("Too many batches for a mesh").
    BufferHandle buildSubMeshes(GraphicsPlumbing& device, MeshDesc& desc, Span<const SpriteVertex> vertices,
                                DisplayBufferUsage usage) const;
    // Destroys the vertex buffers and the shared index buffer once.
    static void destroyMesh(GraphicsPlumbing* device, MeshDesc* desc);

    // Half extents and centre of every corner's box; an empty batch gives -inf
    // and +inf.
    void getBoundingBox(float (&halfExtents)[3], float (&centre)[3]) const;

    // Appends the sprite layout at the current stride of buffer 0 (made when
    // there is none) and sets the primitive to 17, the strip.
    static void initPipeline(PipelineDesc& desc);
    // Immutable 16-bit quad indices from firstVertex; quads beyond 16384 wrap.
    static BufferHandle createIndexBuffer(GraphicsPlumbing& device, size_t quads, size_t firstVertex);
    static BufferHandle createVertexBuffer(GraphicsPlumbing& device, size_t sprites,
                                           DisplayBufferUsage usage);
    // `count` squares of edge size[i] at (x, y, z)[i] rotated by rotation[i];
    // colour x 255 without sRGB encoding. Count 0 does nothing.
    static void updateVertexBuffer(GraphicsPlumbing& device, BufferHandle buffer, size_t count,
                                   const float* x, const float* y, const float* z, const float* size,
                                   const float* rotation, const float* r, const float* g, const float* b,
                                   const float* a);

    GraphicsPlumbing* device;
    SpriteBatchDesc desc;
    DynArray<Batch> batches; // in order of first use
    PipelineHandle pipeline;
    BufferHandle indexBuffer;
    BufferHandle vertexBuffer;
    ShaderHandle shader;
    DynArray<SpriteQuad> sprites;
    DynArray<uint16_t> batchIndices; // one per sprite
    bool overflowReported;           // the dropped-sprites warning was given
};

// Quad indices from firstVertex: 16-bit below 16384 quads, 32-bit from there;
// the type chosen goes to typeOut when given. With 16-bit indices
// firstVertex + 4 x quads must stay within 65536.
BufferHandle createIndexBufferForQuads(GraphicsPlumbing* device, size_t quads, size_t firstVertex,
                                       const char* label, IndexType* typeOut);

} // namespace yorla
