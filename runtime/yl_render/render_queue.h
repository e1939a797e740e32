// The render queue: a frame's draw requests, ordered by a 64-bit key and
// submitted to the device in one pass. Each job carries its whole state
// (pipeline, bindings, uniform records, range), and every job re-applies all
// of it. The owner allocates the jobs in blocks and appends their pointers;
// the queue sorts, submits and frees the blocks. No locks: the calling thread
// must be allowed to use the device.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_graphics/binding_set.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/graphics_plumbing_types.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

class GraphicsPlumbing;

struct RenderJob {
    static constexpr uint32_t k_maxUniforms = 24;

    // Unsigned: smaller keys are drawn first.
    static bool compare(const RenderJob* a, const RenderJob* b) { return a->key < b->key; }

    // True when the job draws anything (count not 0). The device is asked for
    // the states of the vertex buffers and textures; the answers are not used.
    bool isValid(GraphicsPlumbing* device) const;

    uint64_t key;
    uint32_t first; // first vertex or index
    uint32_t count;
    uint32_t instances;
    PipelineHandle pipeline;
    BindingSet bindings;
    UniformData uniforms[k_maxUniforms]; // applied in order before the draw
    uint32_t uniformCount;               // at most k_maxUniforms
};

class RenderQueue {
public:
    // One block of the owner's job memory in the singly linked block list.
    struct BlockNode {
        void* block;
        BlockNode* next;
    };

    enum SortMode : uint32_t {
        SortByKey = 0, // 1 and 2 sort by key too
        KeepOrder = 3,
    };

    RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // Sorts the jobs as the mode says (modes 0-2 by key, unstable; 3 keeps
    // them as appended; any other mode stops the program through the
    // assertion when there are jobs), submits them, then frees the blocks and
    // empties the queue, keeping the job array's storage.
    void flush(GraphicsPlumbing& device);
    // Submits the jobs in the given order; nothing is sorted or freed.
    static void flush(GraphicsPlumbing& device, const RenderJob* const* jobs, unsigned count);
    // Frees the blocks and empties the queue without submitting.
    void clear();

    uint64_t blockSettings[2]; // 100 and 8; no operation here reads them
    YlAllocator* allocator;    // frees the blocks and nodes (size 0); set before blocks exist
    uint64_t blockFill;
    BlockNode* blocks;
    DynArray<RenderJob*> jobs;
    uint32_t sortMode;

private:
    void releaseBlocks();
};

} // namespace yorla
