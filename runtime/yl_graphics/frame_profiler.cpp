/*
 * Times device calls by pairs of hooks: the pre hook stores the clock in a start field of the
 * profiler, and its post hook adds the ticks since then to the record being filled. Buffer updates
 * and appends share one start field, so a pair must end before the next of its kind begins. The
 * present closes one record and opens the other with the same clock reading, so that frames meet
 * without a gap. Accessors turn the tick sums into seconds on request.
 */
#include "yl_graphics/frame_profiler.h"

#include <climits>
#include <cstring>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_time.h"

namespace yorla {

namespace {

uint64_t now() {
    return static_cast<uint64_t>(ylTime_clocks());
}

double seconds(uint64_t ticks) {
    return static_cast<double>(ticks) / static_cast<double>(ylTime_clockFrequency());
}

} // namespace

void FrameProfile::init() {
    memset(this, 0, sizeof(*this));
    minDrawCount = INT_MAX;
}

// Needs a closed record: frameEnd stays 0 until the present, and the unsigned difference would
// wrap. The very first frame has a frameStart of 0, so its duration counts from the clock's
// origin.
double FrameProfile::frameDuration() const {
    return seconds(frameEnd - frameStart);
}

double FrameProfile::drawCallTime() const {
    return seconds(drawTime);
}

double FrameProfile::averageDrawCallTime() const {
    return numDraws ? seconds(drawTime) / numDraws : 0.0;
}

// Includes the work between draws, which drawCallTime() leaves out: draws at ticks 10 to 12 and 20
// to 23 give 13 here and 5 there.
double FrameProfile::overallDrawDuration() const {
    return seconds(lastDrawEnd - firstDrawStart);
}

double FrameProfile::applyPipelineTime() const {
    return seconds(applyPipelineTicks);
}

double FrameProfile::bindResourcesTime() const {
    return seconds(bindResourcesTicks);
}

double FrameProfile::uniformUpdateTime() const {
    return seconds(uniformUpdateTicks);
}

double FrameProfile::bufferUpdateTime() const {
    return seconds(bufferUpdateTicks);
}

double FrameProfile::textureUpdateTime() const {
    return seconds(textureUpdateTicks);
}

GraphicsProfiler::GraphicsProfiler() {
    profiles[0].init();
    profiles[1].init();
}

GraphicsProfiler::~GraphicsProfiler() {
    if (seenPipelines) {
        ylAllocator_freeSize(allocator, seenPipelines, seenPipelineWords * sizeof(uint32_t));
    }
}

void GraphicsProfiler::init(const GraphicsConfig& config) {
    // The extra word covers the remainder: 100 pipelines give 3 + 1 = 4 words, slots 0 to 127. A
    // count of 0 or less still gives one word.
    uint32_t words = static_cast<uint32_t>(config.numPipelines > 0 ? config.numPipelines : 0) / 32 + 1;
    if (words != seenPipelineWords) {
        if (seenPipelines) {
            // Comes before the allocator is replaced: the block must go back, with its old size,
            // to the one it came from.
            ylAllocator_freeSize(allocator, seenPipelines, seenPipelineWords * sizeof(uint32_t));
        }
        allocator = config.allocator ? config.allocator : ylMemory_defaultAllocator();
        seenPipelines = static_cast<uint32_t*>(ylAllocator_alloc(allocator, words * sizeof(uint32_t), 4));
        // Without a bit set no pipeline counts as new.
        seenPipelineWords = seenPipelines ? words : 0;
    }
    if (seenPipelines) {
        memset(seenPipelines, 0, seenPipelineWords * sizeof(uint32_t));
    }
    lastPipeline = PipelineHandle{};
}

void GraphicsProfiler::preUpdateBuffer(BufferHandle, const void*, uint32_t) {
    bufferStart = now();
}

void GraphicsProfiler::postUpdateBuffer(BufferHandle, const void*, uint32_t size) {
    FrameProfile& profile = currentProfile();
    ++profile.numBufferUpdates;
    profile.bufferBytes += size;
    profile.bufferUpdateTicks += now() - bufferStart;
}

void GraphicsProfiler::preAppendBuffer(BufferHandle, const void*, uint32_t) {
    bufferStart = now();
}

void GraphicsProfiler::postAppendBuffer(BufferHandle buffer, const void* data, uint32_t size, uint64_t) {
    postUpdateBuffer(buffer, data, size);
}

void GraphicsProfiler::preUpdateTexture(TextureHandle, const TextureContent& content) {
    FrameProfile& profile = currentProfile();
    ++profile.numTextureUpdates;
    profile.textureBytes += static_cast<uint32_t>(content.getContentSizeInBytes());
    // Stamped last, so that working out the content's size is not charged to the update.
    textureStart = now();
}

void GraphicsProfiler::postUpdateTexture(TextureHandle) {
    currentProfile().textureUpdateTicks += now() - textureStart;
}

void GraphicsProfiler::preApplyPipelineState(PipelineHandle pipeline) {
    // Stamped before the early return, because the post hook times a repeated apply too, though it
    // is no pipeline change.
    applyPipelineStart = now();
    if (pipeline.value == lastPipeline.value) {
        return;
    }
    FrameProfile& profile = currentProfile();
    ++profile.numPipelineChanges;
    lastPipeline = pipeline;
    uint32_t index = pipeline.index();
    // Slot 70 is bit 6 of word 2. After a failed allocation the word count is 0, so this test also
    // keeps the null array from being read.
    if (index / 32 < seenPipelineWords) {
        uint32_t bit = 1u << (index % 32);
        if (!(seenPipelines[index / 32] & bit)) {
            seenPipelines[index / 32] |= bit;
            ++profile.numNewPipelines;
        }
    }
}

void GraphicsProfiler::postApplyPipelineState() {
    currentProfile().applyPipelineTicks += now() - applyPipelineStart;
}

void GraphicsProfiler::preBindResources(const BindingSet&) {
    bindStart = now();
}

void GraphicsProfiler::postBindResources() {
    FrameProfile& profile = currentProfile();
    profile.bindResourcesTicks += now() - bindStart;
    ++profile.numBinds;
}

void GraphicsProfiler::preUpdateUniforms(ShaderStageIndex, int32_t, const void*, uint32_t size) {
    currentProfile().uniformBytes += size;
    uniformStart = now();
}

void GraphicsProfiler::postUpdateUniforms() {
    FrameProfile& profile = currentProfile();
    ++profile.numUniformUpdates;
    profile.uniformUpdateTicks += now() - uniformStart;
}

void GraphicsProfiler::preDraw(int32_t, int32_t count, int32_t) {
    FrameProfile& profile = currentProfile();
    ++profile.numDraws;
    if (count < profile.minDrawCount) {
        profile.minDrawCount = count;
    }
    if (count > profile.maxDrawCount) {
        profile.maxDrawCount = count;
    }
    // Read after the counting above, which therefore adds nothing to the draw time.
    drawStart = now();
    if (profile.firstDrawStart == 0) {
        profile.firstDrawStart = drawStart;
    }
}

void GraphicsProfiler::postDraw() {
    FrameProfile& profile = currentProfile();
    profile.lastDrawEnd = now();
    profile.drawTime += profile.lastDrawEnd - drawStart;
}

void GraphicsProfiler::preCommitFrame() {} // frames are cut at present

void GraphicsProfiler::postCommitFrame() {} // frames are cut at present

void GraphicsProfiler::prePresent(VSync) {} // the present itself is not timed

void GraphicsProfiler::postPresent() {
    uint64_t time = now();
    currentProfile().frameEnd = time;
    current ^= 1;
    FrameProfile& next = currentProfile();
    // Wipes the frame before last: a reference from lastProfile() kept across a present now names
    // the record being filled.
    next.init();
    next.frameStart = time;
    profileAvailable = true;
    // Lets the first pipeline of the new frame count as a change even when the last frame ended
    // with it.
    lastPipeline = PipelineHandle{};
}

} // namespace yorla
