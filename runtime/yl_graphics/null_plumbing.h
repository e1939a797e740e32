// A device that creates nothing: dummy handles, every resource ready, a fixed
// capability record, and present paced to 60 frames per second from the first
// present on when asked to wait. Lets the engine run headless. Main thread only.
#pragma once

#include <cstdint>

#include "yl_graphics/graphics_plumbing.h"

namespace yorla {

class NullGraphicsPlumbing : public GraphicsPlumbing {
public:
    int64_t nextPresent = 0; // next frame boundary, in clock ticks; 0 until the first present
    int64_t framePeriod = 0; // clock ticks per frame
    // Last handle handed out per kind; 1 after init.
    uint32_t nextBuffer = 0;
    uint32_t nextPipeline = 0;
    uint32_t nextRenderBuffer = 0;
    uint32_t nextShader = 0;
    uint32_t nextTexture = 0;

    // Restarts the pacing and the five handle counters; may run again.
    void init(const GraphicsConfig& config) override;
    void shutdown() override;
    // State Ready for each of byteSize / 4 handles.
    void queryResourceStates(GraphicsResourceType type, const void* handles, uint64_t byteSize,
                             GraphicsResourceState* states) const override;
    void setViewport(const Viewport& viewport) override;
    // The first present after init returns at once and starts the schedule
    // one period later. Later ones move the schedule to the first boundary
    // not before now and, with vsync on, sleep until the clock reaches it.
    void present(VSync vsync) override;
    // One process-wide record, filled on first use.
    const DisplayCaps* getCaps() override;
    void setDebugMarker(const char* text) override;

    // Handles count up in their low 16 bits only (the 65535th creation after
    // init wraps to 0); generation 0, so no pool resolves them.
    void implCreateBuffers(const BufferDesc* descs, uint32_t count, BufferHandle* handles) override;
    PipelineHandle implCreatePipeline(const PipelineDesc& desc) override;
    RenderBufferHandle implCreateRenderBuffer(const RenderBufferDesc& desc) override;
    ShaderHandle implCreateShader(const ShaderDesc& desc) override;
    TextureHandle implCreateTexture(const TextureDesc& desc) override;
    void implApplyUniforms(ShaderStageIndex stage, int32_t slot, const void* data, uint32_t size) override;
};

// The null display's device.
extern NullGraphicsPlumbing s_graphicsPlumbing;

} // namespace yorla
