#include "yl_graphics/null_plumbing.h"

#include <time.h>

#include "yl_runtime/yl_time.h"

namespace yorla {

NullGraphicsPlumbing s_graphicsPlumbing;

namespace {

// Only the low half counts; the high half stays as it was.
uint32_t nextHandle(uint32_t* counter) {
    *counter = (*counter & 0xFFFF0000u) | ((*counter + 1) & 0xFFFFu);
    return *counter;
}

} // namespace

void NullGraphicsPlumbing::init(const GraphicsConfig&) {
    framePeriod = ylTime_clockFrequency() / 60;
    // The refresh starts at the first present: the first picture is not held
    // back by the time the start-up took.
    nextPresent = 0;
    nextBuffer = nextPipeline = nextRenderBuffer = nextShader = nextTexture = 1;
}

void NullGraphicsPlumbing::shutdown() {} // nothing to release

void NullGraphicsPlumbing::queryResourceStates(GraphicsResourceType, const void*, uint64_t byteSize,
                                               GraphicsResourceState* states) const {
    for (uint64_t i = 0; i < byteSize / 4; ++i) {
        states[i] = GraphicsResourceState::Ready;
    }
}

void NullGraphicsPlumbing::setViewport(const Viewport&) {} // nothing to draw into

void NullGraphicsPlumbing::present(VSync vsync) {
    int64_t now = ylTime_clocks();
    if (nextPresent == 0) {
        nextPresent = now + framePeriod;
        return;
    }
    // A period of 0 (before init) would never catch up.
    while (framePeriod > 0 && nextPresent < now) {
        nextPresent += framePeriod;
    }
    if (vsync == VSync::Off) {
        return;
    }
    // Slept, not spun: a headless run should not hold a core for the wait.
    // The loop covers early wake-ups (signals) and a clock that a test drives.
    for (int64_t left = nextPresent - ylTime_clocks(); left > 0; left = nextPresent - ylTime_clocks()) {
        // A microsecond over, so that the truncation to microseconds never wakes early.
        int64_t nanos = (ylTime_microsFromClocks(left) + 1) * 1000;
        timespec wait{time_t(nanos / 1000000000), long(nanos % 1000000000)};
        nanosleep(&wait, nullptr);
    }
}

const DisplayCaps* NullGraphicsPlumbing::getCaps() {
    static DisplayCaps caps;
    if (!caps.filled) {
        caps.features = 1; // instancing
        caps.plumbingType = GraphicsPlumbingType::Null;
        caps.defaultTexelFormatFlags();
        caps.backBufferColorFormat = static_cast<TexelFormat>(3);
        caps.backBufferDepthFormat = static_cast<TexelFormat>(12);
        caps.sizeLimits[0] = 4096;
        caps.sizeLimits[1] = 0;
        caps.sizeLimits[2] = 8;
        caps.sizeLimits[3] = 4096;
        caps.furtherLimits[0] = 4;
        caps.furtherLimits[1] = 256;
        caps.filled = 1;
    }
    return &caps;
}

void NullGraphicsPlumbing::setDebugMarker(const char*) {} // no debugger to show it

void NullGraphicsPlumbing::implCreateBuffers(const BufferDesc*, uint32_t count, BufferHandle* handles) {
    for (uint32_t i = 0; i < count; ++i) {
        handles[i] = BufferHandle{nextHandle(&nextBuffer)};
    }
}

PipelineHandle NullGraphicsPlumbing::implCreatePipeline(const PipelineDesc&) {
    return PipelineHandle{nextHandle(&nextPipeline)};
}

RenderBufferHandle NullGraphicsPlumbing::implCreateRenderBuffer(const RenderBufferDesc&) {
    return RenderBufferHandle{nextHandle(&nextRenderBuffer)};
}

ShaderHandle NullGraphicsPlumbing::implCreateShader(const ShaderDesc&) {
    return ShaderHandle{nextHandle(&nextShader)};
}

TextureHandle NullGraphicsPlumbing::implCreateTexture(const TextureDesc&) {
    return TextureHandle{nextHandle(&nextTexture)};
}

void NullGraphicsPlumbing::implApplyUniforms(ShaderStageIndex, int32_t, const void*, uint32_t) {} // no GPU

} // namespace yorla
