/*
 * Collects the buffers and textures of a draw in arrays filled from the front. The constructor
 * relies on clear to zero the counts, the add methods append and return the set so that calls
 * chain, and the static makers build on them. getTextures returns a view into the set itself,
 * which must outlive it.
 */
#include "yl_graphics/binding_set.h"

#include "yl_runtime/yl_error.h"

namespace yorla {

BindingSet::BindingSet() {
    clear();
}

void BindingSet::clear() {
    numVertexBuffers = 0;
    for (uint32_t& offset : vertexBufferOffsets) {
        offset = 0;
    }
    indexBuffer = {};
    indexBufferOffset = 0;
    for (StageTextures& stage : textures) {
        stage.count = 0;
    }
}

BindingSet& BindingSet::addVertexBuffer(BufferHandle handle, uint32_t offset) {
    // The count must be below 8 on entry. Handle and offset share one index, so both are stored
    // before it moves on.
    vertexBuffers[numVertexBuffers] = handle;
    vertexBufferOffsets[numVertexBuffers] = offset;
    ++numVertexBuffers;
    return *this;
}

static void append(BindingSet::StageTextures& stage, TextureHandle handle) {
    // The count must be below 12 on entry.
    stage.handles[stage.count++] = handle;
}

BindingSet& BindingSet::addVertexTexture(TextureHandle handle) {
    append(textures[0], handle);
    return *this;
}

BindingSet& BindingSet::addFragmentTexture(TextureHandle handle) {
    append(textures[1], handle);
    return *this;
}

BindingSet& BindingSet::addComputeTexture(TextureHandle handle) {
    append(textures[2], handle);
    return *this;
}

BindingSet BindingSet::fromVertexBuffer(BufferHandle vertexBuffer) {
    BindingSet set;
    set.addVertexBuffer(vertexBuffer, 0);
    return set;
}

BindingSet BindingSet::fromVertexAndIndexBuffer(BufferHandle vertexBuffer, BufferHandle indexBuffer) {
    BindingSet set = fromVertexBuffer(vertexBuffer);
    set.indexBuffer = indexBuffer;
    return set;
}

BindingSet::TextureList BindingSet::getTextures(int stageIndex) const {
    if (stageIndex < 0 || stageIndex > 2) {
        ylAssert_terminate();
    }
    const StageTextures& stage = textures[stageIndex];
    return {stage.count ? stage.handles : nullptr, stage.count};
}

} // namespace yorla
