/*
 * Turns queued jobs into device calls and then drops them. The member flush orders the job
 * pointers and passes them to the static flush, which sends each one through submit. Both the
 * member flush and clear end in releaseBlocks, which frees the blocks and leaves an empty queue. A
 * job pointer must not be used after either of them.
 */
#include "yl_render/render_queue.h"

#include "yl_core/sort.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

void submit(GraphicsPlumbing& device, const RenderJob& job) {
    device.applyPipelineState(job.pipeline);
    device.bindResources(job.bindings);
    for (uint32_t i = 0; i < job.uniformCount; ++i) {
        const UniformData& uniform = job.uniforms[i];
        device.implApplyUniforms(uniform.stage, uniform.slot, uniform.data, uniform.size);
    }
    device.implDraw(int32_t(job.first), int32_t(job.count), int32_t(job.instances));
}

} // namespace

bool RenderJob::isValid(GraphicsPlumbing* device) const {
    bindings.checkResources(device);
    return count != 0;
}

RenderQueue::RenderQueue()
    : blockSettings{100, 8}, allocator(nullptr), blockFill(0), blocks(nullptr), sortMode(SortByKey) {}

void RenderQueue::flush(GraphicsPlumbing& device) {
    if (!jobs.empty()) {
        if (sortMode < KeepOrder) {
            sort_quick(jobs.begin(), jobs.end(), &RenderJob::compare);
        } else if (sortMode != KeepOrder) {
            ylAssert_terminate();
        }
    }
    // Submitting has to come before the release, because the jobs lie in the blocks that are freed
    // next.
    flush(device, jobs.data(), jobs.count());
    releaseBlocks();
}

void RenderQueue::flush(GraphicsPlumbing& device, const RenderJob* const* list, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        submit(device, *list[i]);
    }
}

void RenderQueue::clear() {
    releaseBlocks();
}

void RenderQueue::releaseBlocks() {
    for (BlockNode* node = blocks; node;) {
        // Read now, since the node that holds the link is freed below.
        BlockNode* next = node->next;
        ylAllocator_free(allocator, node->block);
        ylAllocator_free(allocator, node);
        node = next;
    }
    blocks = nullptr;
    blockFill = 0;
    jobs.clear();
}

} // namespace yorla
