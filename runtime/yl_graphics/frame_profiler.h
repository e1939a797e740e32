// Per-frame statistics of device calls: GraphicsProfiler is a tracer that
// counts and times the calls of each frame into one of two FrameProfile
// records, flipping at every present, so that one record holds the last
// complete frame and the other the frame in progress. Times are clock ticks
// since the runtime started. Main thread only.
#pragma once

#include <cstdint>

#include "yl_graphics/graphics_tracer.h"

namespace yorla {

struct FrameProfile {
    uint32_t numDraws;
    int32_t minDrawCount; // smallest element count of a draw; INT_MAX before the first
    int32_t maxDrawCount;
    uint32_t numNewPipelines;    // applied for the first time since the profiler's init
    uint32_t numPipelineChanges; // applies of a pipeline other than the last one
    uint32_t numBinds;
    uint32_t numUniformUpdates;
    uint32_t uniformBytes;
    uint32_t numBufferUpdates; // updates and appends
    uint32_t bufferBytes;
    uint32_t numTextureUpdates;
    uint32_t textureBytes;
    uint64_t frameStart; // the present that opened the frame
    uint64_t frameEnd;   // and the one that closed it
    uint64_t firstDrawStart;
    uint64_t lastDrawEnd;
    uint64_t drawTime; // summed durations from here on
    // Named apart from the accessors that give them in seconds.
    uint64_t applyPipelineTicks;
    uint64_t bindResourcesTicks;
    uint64_t uniformUpdateTicks;
    uint64_t bufferUpdateTicks;
    uint64_t textureUpdateTicks;

    // Zeroes the record; minDrawCount INT_MAX.
    void init();

    // In seconds.
    double frameDuration() const;
    double drawCallTime() const;
    // 0 without draws.
    double averageDrawCallTime() const;
    double overallDrawDuration() const;
    double applyPipelineTime() const;
    double bindResourcesTime() const;
    double uniformUpdateTime() const;
    double bufferUpdateTime() const;
    double textureUpdateTime() const;
};

class GraphicsProfiler : public GraphicsTracer {
public:
    FrameProfile profiles[2];
    uint32_t current = 0; // index of the record being filled
    uint64_t drawStart = 0;
    uint64_t applyPipelineStart = 0;
    uint64_t bindStart = 0;
    uint64_t uniformStart = 0;
    uint64_t bufferStart = 0;
    uint64_t textureStart = 0;
    bool profileAvailable = false; // a complete frame is in the other record
    // One bit per pipeline slot index; pipelines past it are never counted as new.
    uint32_t* seenPipelines = nullptr;
    uint32_t seenPipelineWords = 0;
    YlAllocator* allocator = nullptr; // of the bit set
    PipelineHandle lastPipeline;

    GraphicsProfiler();
    ~GraphicsProfiler() override;
    GraphicsProfiler(const GraphicsProfiler&) = delete;
    GraphicsProfiler& operator=(const GraphicsProfiler&) = delete;

    FrameProfile& currentProfile() { return profiles[current]; }
    // The last complete frame; meaningful once profileAvailable is set.
    const FrameProfile& lastProfile() const { return profiles[current ^ 1]; }

    // Sizes the bit set for config.numPipelines (numPipelines / 32 + 1 words,
    // reallocated only when that changes) and clears it.
    void init(const GraphicsConfig& config) override;
    void preUpdateBuffer(BufferHandle buffer, const void* data, uint32_t size) override;
    void postUpdateBuffer(BufferHandle buffer, const void* data, uint32_t size) override;
    void preAppendBuffer(BufferHandle buffer, const void* data, uint32_t size) override;
    void postAppendBuffer(BufferHandle buffer, const void* data, uint32_t size, uint64_t offset) override;
    void preUpdateTexture(TextureHandle texture, const TextureContent& content) override;
    void postUpdateTexture(TextureHandle texture) override;
    void preApplyPipelineState(PipelineHandle pipeline) override;
    void postApplyPipelineState() override;
    void preBindResources(const BindingSet& bindings) override;
    void postBindResources() override;
    void preUpdateUniforms(ShaderStageIndex stage, int32_t slot, const void* data, uint32_t size) override;
    void postUpdateUniforms() override;
    void preDraw(int32_t first, int32_t count, int32_t instances) override;
    void postDraw() override;
    void preCommitFrame() override;
    void postCommitFrame() override;
    void prePresent(VSync vsync) override;
    // Closes the frame and opens the other record.
    void postPresent() override;
};

} // namespace yorla
