// The sprite batch's buffers and meshes: quad index buffers, vertex buffers of
// squares, and the static mesh of a batch's content.
#include <cstring>

#include "yl_graphics/buffer_desc.h"
#include "yl_graphics/color.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_render/spritebatch_internal.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

// Scratch memory that stops the program when it cannot be had; none for 0 bytes.
class ScratchBlock {
public:
    // The size is kept because freeing needs it again. It is also the test for failure: a null
    // pointer is an error only when bytes were asked for.
    explicit ScratchBlock(uint64_t size)
        : m_size(size), m_data(size ? ylAllocator_alloc(ylMemory_scratchAllocator(), size, 16) : nullptr) {
        if (size && !m_data) {
            ylMemory_outOfMemory(size);
        }
    }
    ~ScratchBlock() {
        if (m_data) {
            ylAllocator_freeSize(ylMemory_scratchAllocator(), m_data, m_size);
        }
    }
    // A copy would free the same memory a second time.
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;

    // A typed view of raw memory: the contents are undefined until written, and the pointer is
    // null for a block of 0 bytes.
    template <class T> T* as() const { return static_cast<T*>(m_data); }

private:
    uint64_t m_size;
    void* m_data;
};

// Two triangles per quad, 0-1-2 and 0-2-3, sharing the diagonal between corners 0 and 2. With
// firstVertex 0, quad 1 gives 4, 5, 6, 4, 6, 7. The casts to T cut off high bits: in 16 bits quad
// 16384 has base 65536, which becomes 0.
template <class T> void fillQuadIndices(T* out, size_t quads, size_t firstVertex) {
    for (size_t k = 0; k < quads; ++k) {
        const T base = T(firstVertex + 4 * k);
        T* q = out + 6 * k;
        q[0] = base;
        q[1] = T(base + 1);
        q[2] = T(base + 2);
        q[3] = base;
        q[4] = T(base + 2);
        q[5] = T(base + 3);
    }
}

template <class T>
BufferHandle createQuadIndices(GraphicsPlumbing& device, size_t quads, size_t firstVertex,
                               const char* label) {
    const uint64_t bytes = uint64_t(quads) * 6 * sizeof(T);
    // The block is freed on return, so the device has to be done with the index data when
    // implCreateBuffers comes back.
    ScratchBlock block(bytes);
    fillQuadIndices(block.as<T>(), quads, firstVertex);
    BufferDesc desc(DisplayBufferType::Index, DisplayBufferUsage::Immutable, uint32_t(bytes), block.as<T>(),
                    sizeof(T));
    desc.label = label;
    BufferHandle handle{};
    device.implCreateBuffers(&desc, 1, &handle);
    return handle;
}

} // namespace

// Adds the 24 bytes of SpriteVertex behind whatever buffer 0 already holds. With a stride of 12,
// position lands at 12, colour at 24, the coordinate at 28, and the new stride is 36.
void SpriteBatch::initPipeline(PipelineDesc& pipeline) {
    VertexBufferLayout& layout = pipeline.vertexLayout;
    if (layout.bufferCount == 0) {
        layout.buffers[0] = {0, VertexBufferLayout::PerVertex, 1};
        layout.bufferCount = 1;
    }
    // Taken once, so that all three attributes and the new stride count from the same base.
    const uint16_t offset = layout.buffers[0].stride;
    layout.attribute(VertexAttributeFormat::Float3, offset, 0);
    layout.attribute(VertexAttributeFormat::UNorm8x4, uint16_t(offset + 12), 0);
    layout.attribute(VertexAttributeFormat::Float2, uint16_t(offset + 16), 0);
    layout.buffers[0].stride = uint16_t(offset + 24);
    pipeline.primitive(PrimitiveType::TriangleStrip);
}

BufferHandle SpriteBatch::createIndexBuffer(GraphicsPlumbing& device, size_t quads, size_t firstVertex) {
    return createQuadIndices<uint16_t>(device, quads, firstVertex, "");
}

BufferHandle createIndexBufferForQuads(GraphicsPlumbing* device, size_t quads, size_t firstVertex,
                                       const char* label, IndexType* typeOut) {
    // The choice looks at the quad count alone. 16383 quads from vertex 0 end at index 65531,
    // which leaves room for a firstVertex of up to 4 in 16 bits; anything higher wraps.
    const bool small = quads < 16384;
    if (typeOut) {
        *typeOut = small ? IndexType::UInt16 : IndexType::UInt32;
    }
    return small ? createQuadIndices<uint16_t>(*device, quads, firstVertex, label)
                 : createQuadIndices<uint32_t>(*device, quads, firstVertex, label);
}

BufferHandle SpriteBatch::createVertexBuffer(GraphicsPlumbing& device, size_t spriteCount,
                                             DisplayBufferUsage usage) {
    // Created without content, at 96 bytes per sprite: the default 16384 sprites take 1572864
    // bytes. draw or updateVertexBuffer supplies the vertices later.
    BufferDesc desc(DisplayBufferType::Vertex, usage, uint32_t(spriteCount * sizeof(SpriteQuad)), nullptr,
                    sizeof(SpriteVertex));
    BufferHandle handle{};
    device.implCreateBuffers(&desc, 1, &handle);
    return handle;
}

// The nine arrays run in parallel and need count entries each. The quads are built in scratch
// memory and sent in a single update, so the buffer must have room for count x 96 bytes.
void SpriteBatch::updateVertexBuffer(GraphicsPlumbing& device, BufferHandle buffer, size_t count,
                                     const float* x, const float* y, const float* z, const float* size,
                                     const float* rotation, const float* r, const float* g, const float* b,
                                     const float* a) {
    if (count == 0) {
        return;
    }
    // That back end's texture rows run the other way.
    static constexpr float k_uv[2][4][2] = {
        {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}},
        {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}},
    };
    // Both tables run u along the edge from corner 0 to 1, whereas SpriteBatch::add runs v along
    // it; the second table only turns v round.
    const float(&uv)[4][2] = k_uv[device.getCaps()->plumbingType == GraphicsPlumbingType::D3D11 ? 1 : 0];

    const uint64_t bytes = uint64_t(count) * sizeof(SpriteQuad);
    ScratchBlock block(bytes);
    SpriteQuad* quads = block.as<SpriteQuad>();
    for (size_t i = 0; i < count; ++i) {
        SpriteVertex(&corners)[4] = quads[i].vertices;
        spriteBatch_corners(corners, x[i], y[i], z[i], size[i], size[i], rotation[i]);
        RGBAPixel pixel = RGBAPixel::fromSRGB(Color4{r[i], g[i], b[i], a[i]});
        uint32_t color;
        // Takes the pixel's bytes as they lie in memory, unlike packRGBA with its shifts. The two
        // agree when the pixel stores red first and the machine is little-endian.
        memcpy(&color, &pixel, sizeof color);
        for (int c = 0; c < 4; ++c) {
            corners[c].color = color;
            corners[c].u = uv[c][0];
            corners[c].v = uv[c][1];
        }
    }
    device.implUpdateBuffer(buffer, quads, uint32_t(bytes));
}

// The vertices must already be grouped by batch, in batch order and with every sprite present,
// because the ranges come from the batch counts alone. The caller has to store the returned handle
// in the mesh and set vertexBufferCount, as buildMesh does.
BufferHandle SpriteBatch::buildSubMeshes(GraphicsPlumbing& plumbing, MeshDesc& mesh,
                                         Span<const SpriteVertex> vertices, DisplayBufferUsage usage) const {
    // The description has room for 32 sub-meshes, one per batch.
    if (batches.count() > MeshDesc::k_maxSubMeshes) {
        ylErr_callFatalHandler("", 0, "Too many batches for a mesh (%u, at most %u)", batches.count(),
                               MeshDesc::k_maxSubMeshes);
    }
    mesh.vertexFormat.clear();
    mesh.vertexFormat.attribute(VertexAttributeFormat::Float3, VertexAttributeSemantic::Position, 0);
    mesh.vertexFormat.attribute(VertexAttributeFormat::UNorm8x4, VertexAttributeSemantic::Color, 0);
    mesh.vertexFormat.attribute(VertexAttributeFormat::Float2, VertexAttributeSemantic::TextureCoord, 0);
    mesh.reserved = 0;

    // These indices run through the whole mesh, unlike in draw, where each batch starts again at
    // vertex 0. The 16-bit limit therefore applies to all sprites together.
    const BufferHandle indices = createIndexBuffer(plumbing, sprites.count(), 0);
    mesh.indexType = IndexType::UInt16;
    mesh.subMeshCount = batches.count();
    uint32_t before = 0;
    for (uint32_t i = 0; i < batches.count(); ++i) {
        mesh.indexBuffers[i] = indices;
        // A sprite has six 2-byte indices, hence 12 bytes in the offset but 6 in the count.
        // Batches of 3 and 2 sprites give offset 0 with 18 indices, then offset 36 with 12.
        mesh.ranges[i] = {12 * before, 6 * batches[i].count, 1};
        before += batches[i].count;
    }

    BufferDesc desc(DisplayBufferType::Vertex, usage, uint32_t(vertices.count * sizeof(SpriteVertex)),
                    vertices.data, sizeof(SpriteVertex));
    BufferHandle handle{};
    plumbing.implCreateBuffers(&desc, 1, &handle);
    return handle;
}

void SpriteBatch::buildMesh(GraphicsPlumbing& plumbing, MeshDesc& mesh, const float* offset) const {
    const uint64_t bytes = uint64_t(sprites.count()) * sizeof(SpriteQuad);
    ScratchBlock block(bytes);
    SpriteQuad* out = block.as<SpriteQuad>();
    // One pass over all sprites per batch puts them in the grouped order that buildSubMeshes
    // relies on and keeps the order of adding within a batch. Each sprite belongs to exactly one
    // batch, so the passes together fill the block exactly.
    for (uint32_t b = 0; b < batches.count(); ++b) {
        for (uint32_t i = 0; i < sprites.count(); ++i) {
            if (batchIndices[i] != b) {
                continue;
            }
            *out = sprites[i];
            for (SpriteVertex& v : out->vertices) {
                v.x += offset[0];
                v.y += offset[1];
                v.z += offset[2];
            }
            ++out;
        }
    }
    const Span<const SpriteVertex> vertices(block.as<const SpriteVertex>(), size_t(sprites.count()) * 4);
    // Has to happen while the scratch block is alive, since the span points into it.
    mesh.vertexBuffers[0] = buildSubMeshes(plumbing, mesh, vertices, DisplayBufferUsage::Dynamic);
    mesh.vertexBufferCount = 1;
}

void SpriteBatch::destroyMesh(GraphicsPlumbing* device, MeshDesc* mesh) {
    device->implDestroyBuffers(mesh->vertexBuffers, mesh->vertexBufferCount);
    // Only the counts are reset. The old handles stay in the arrays, so code that reads the
    // description afterwards must go by the counts.
    mesh->vertexBufferCount = 0;
    // Every sub-mesh shares the one index buffer.
    device->implDestroyBuffers(&mesh->indexBuffers[0], 1);
    mesh->subMeshCount = 0;
}

} // namespace yorla
