// Pipeline handles by description: an equal description gives the handle made
// for the first one instead of a second GPU pipeline. Entries are keyed by a
// hash of the three render states and confirmed field by field; the label
// takes no part. Handles are cached as the device returned them, also when
// their creation failed or the pipeline was destroyed elsewhere since.
// Main thread only.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/pipeline_desc.h"

namespace yorla {

class GraphicsPlumbing;

class PipelineCache {
public:
    // A copy of the description and its hash, at the handle's slot index.
    struct Entry {
        PipelineDesc desc;
        uint32_t hash;
    };

    PipelineCache(GraphicsPlumbing* device, YlAllocator* allocator);

    // The allocator of both arrays; set it before they hold storage.
    void setAllocator(YlAllocator* allocator);
    void reserve(uint32_t count);
    // The cached handle of an equal description, else a new pipeline from
    // the device, kept at its slot index.
    PipelineHandle createPipeline(const PipelineDesc& desc);
    // The stored hash at the handle's slot index; the handle is not checked.
    uint32_t getHash(PipelineHandle pipeline) const;
    // Destroys every stored non-null handle and empties the cache; keeps
    // the storage.
    void destroyPipelines();
    // destroyPipelines, then frees the storage and forgets the allocator.
    void dispose();

    // combine32(combine32(depth-stencil, blend), rasterizer) hashes.
    static uint32_t hashOf(const PipelineDesc& desc);

private:
    GraphicsPlumbing* m_device;
    DynArray<Entry> m_entries;
    DynArray<PipelineHandle> m_handles;
};

} // namespace yorla
