/*
 * Keeps two parallel arrays, descriptions with their hashes and device handles, both addressed by
 * the handle's slot index. createPipeline searches them from the start and asks the device only
 * when nothing matches, so a lookup costs time in proportion to the highest slot seen. The two
 * arrays must grow and be cleared together, since an index found in one is used in the other.
 */
#include "yl_graphics/pipeline_cache.h"

#include "yl_graphics/graphics_plumbing.h"

namespace yorla {

namespace {

bool sameVertexLayout(const VertexBufferLayout& a, const VertexBufferLayout& b) {
    if (a.bufferCount != b.bufferCount || a.attributeCount != b.attributeCount) {
        return false;
    }
    // Slots past the count are not compared, and the second bound keeps the loop inside the array
    // whatever the count says.
    for (uint32_t i = 0; i < a.bufferCount && i < VertexBufferLayout::k_maxBuffers; ++i) {
        const VertexBufferLayout::BufferLayout& x = a.buffers[i];
        const VertexBufferLayout::BufferLayout& y = b.buffers[i];
        if (x.stride != y.stride || x.stepFunction != y.stepFunction || x.stepRate != y.stepRate) {
            return false;
        }
    }
    for (uint32_t i = 0; i < a.attributeCount && i < VertexBufferLayout::k_maxAttributes; ++i) {
        const VertexBufferLayout::Attribute& x = a.attributes[i];
        const VertexBufferLayout::Attribute& y = b.attributes[i];
        if (x.bufferIndex != y.bufferIndex || x.offset != y.offset || x.format != y.format) {
            return false;
        }
    }
    return true;
}

// The hash is compared first as a cheap rejection. Layout, shader, primitive type and index type
// take no part in it, so two descriptions that differ only there share a hash and are told apart
// here.
bool matches(const PipelineCache::Entry& entry, const PipelineDesc& desc, uint32_t hash) {
    const PipelineDesc& cached = entry.desc;
    return entry.hash == hash && sameVertexLayout(cached.vertexLayout, desc.vertexLayout) &&
           cached.shaderHandle == desc.shaderHandle && cached.primitiveType == desc.primitiveType &&
           cached.indexType == desc.indexType &&
           cached.depthStencilState.isEquivalent(desc.depthStencilState) &&
           cached.blendState.isEquivalent(desc.blendState) &&
           cached.rasterizerState.isEquivalent(desc.rasterizerState);
}

} // namespace

PipelineCache::PipelineCache(GraphicsPlumbing* device, YlAllocator* allocator)
    : m_device(device), m_entries(allocator), m_handles(allocator) {}

void PipelineCache::setAllocator(YlAllocator* allocator) {
    *m_entries.allocatorField() = allocator;
    *m_handles.allocatorField() = allocator;
}

void PipelineCache::reserve(uint32_t count) {
    m_entries.reserve(count);
    m_handles.reserve(count);
}

uint32_t PipelineCache::hashOf(const PipelineDesc& desc) {
    uint32_t hash = graphics_hashCombine32(desc.depthStencilState.getHash(), desc.blendState.getHash());
    return graphics_hashCombine32(hash, desc.rasterizerState.getHash());
}

PipelineHandle PipelineCache::createPipeline(const PipelineDesc& desc) {
    uint32_t hash = hashOf(desc);
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        if (matches(m_entries[i], desc, hash)) {
            return m_handles[i];
        }
    }
    PipelineHandle handle = m_device->implCreatePipeline(desc);
    uint32_t index = handle.index();
    // If the first handle has index 5, both arrays grow to 6 and slots 0 to 4 get filler entries.
    // An index already covered is overwritten, so the description kept there before is no longer
    // found.
    if (m_entries.count() <= index) {
        m_entries.resize(index + 1, Entry{PipelineDesc(), 0});
        m_handles.resize(index + 1, PipelineHandle{});
    }
    m_entries[index] = Entry{desc, hash};
    m_handles[index] = handle;
    return handle;
}

uint32_t PipelineCache::getHash(PipelineHandle pipeline) const {
    return m_entries[pipeline.index()].hash;
}

// The handles go to the device before the arrays are cleared, as they are the only record here of
// what to destroy.
void PipelineCache::destroyPipelines() {
    for (PipelineHandle handle : m_handles) {
        if (!handle.isNull()) {
            m_device->implDestroyPipeline(handle);
        }
    }
    m_entries.clear();
    m_handles.clear();
}

// The allocator is dropped last, when neither array holds storage any more.
void PipelineCache::dispose() {
    destroyPipelines();
    m_entries.dispose();
    m_handles.dispose();
    setAllocator(nullptr);
}

} // namespace yorla
