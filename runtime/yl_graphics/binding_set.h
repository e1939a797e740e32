// What one draw binds: vertex buffers with their offsets, the index buffer,
// and the textures of each shader stage. Fixed arrays with counts; the
// capacities (8 vertex buffers, 12 textures per stage) are the caller's to keep.
#pragma once

#include <cstdint>

#include "yl_graphics/gpu_handle.h"

namespace yorla {

class GraphicsPlumbing;

inline constexpr int k_maxVertexBuffers = 8;
inline constexpr int k_maxStageTextures = 12;

struct BindingSet {
    struct StageTextures {
        TextureHandle handles[k_maxStageTextures];
        uint32_t count;
    };
    // A stage's textures: null and 0 when it has none.
    struct TextureList {
        const TextureHandle* data;
        uint32_t count;
    };

    BufferHandle vertexBuffers[k_maxVertexBuffers];
    uint32_t numVertexBuffers;
    uint32_t vertexBufferOffsets[k_maxVertexBuffers];
    BufferHandle indexBuffer;
    uint32_t indexBufferOffset;
    StageTextures textures[3]; // by ShaderStageIndex

    // Counts, offsets and the index buffer 0; handles past the counts are kept.
    BindingSet();
    void clear();

    BindingSet& addVertexBuffer(BufferHandle handle, uint32_t offset);
    BindingSet& addVertexTexture(TextureHandle handle);
    BindingSet& addFragmentTexture(TextureHandle handle);
    BindingSet& addComputeTexture(TextureHandle handle);

    static BindingSet fromVertexBuffer(BufferHandle vertexBuffer);
    static BindingSet fromVertexAndIndexBuffer(BufferHandle vertexBuffer, BufferHandle indexBuffer);

    // A stage outside 0..2 stops the program (assertion).
    TextureList getTextures(int stageIndex) const;
    // Asks the device for the states of the vertex buffers and of each stage's
    // textures. Nothing acts on the answers: a failed or destroyed resource
    // is not reported.
    void checkResources(GraphicsPlumbing* device) const;
};

} // namespace yorla
