// The records the device interface passes around: resource kinds and states,
// the creation limits, pass commands, viewports, uniform data and frame
// capture requests.
#pragma once

#include <cstdint>

#include "yl_graphics/resource_enums.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

struct WindowFlags;
struct GraphicsDesc;

// Which pool queryResourceStates reads.
enum class GraphicsResourceType : uint32_t {
    Buffer = 1,
    RenderContext = 2,
    Pipeline = 3,
    RenderBuffer = 4,
    Shader = 5,
    Texture = 6,
};

inline constexpr int k_graphicsResourceTypeCount = 6;

enum class GraphicsResourceState : uint32_t {
    NotCreated = 1, // also the null handle's state
    Ready = 2,
    Failed = 3,
};

// Only Default (0) is ever requested; no back end acts on the mode.
enum class RenderPipelineResetMode : uint32_t {
    Default = 0,
};

// The limits a device is created with, as the display fills them. The pool
// capacities are reservations: pools grow past them up to 65536 slots.
struct GraphicsConfig {
    int32_t numBuffers = 2048;
    int32_t numContexts = 8;
    int32_t numExtraObjects = 0; // extra entries in a back end's object table
    int32_t numPipelines = 1024;
    int32_t numRenderBuffers = 32;
    int32_t numShaders = 1024;
    int32_t numTextures = 1024;
    int32_t reserved0 = 65536; // read by no back end
    int32_t numSamplerStates = 64;
    int32_t uniformBufferSize = 4194304; // bytes of each per-frame uniform buffer
    int32_t reserved1 = 8388608;         // read by no back end
    YlAllocator* allocator = nullptr;    // of every pool and table of the device
    void* displayImpl = nullptr;         // the display's own record; back ends do not read it
    const WindowFlags* windowFlags = nullptr;
    GraphicsDesc* graphicsDesc = nullptr;
};

// What beginPass does with an attachment.
enum class RenderTargetAction : uint32_t {
    Clear = 1,
    Load = 2,
    DontCare = 3,
};

struct RenderTargetCommand {
    struct ColorEntry {
        RenderTargetAction action;
        float clearColor[4]; // red, green, blue, alpha
    };
    ColorEntry color[4]; // by colour attachment; the back buffer uses entry 0
    RenderTargetAction depthAction;
    float clearDepth;
    RenderTargetAction stencilAction;
    uint8_t clearStencil;
};

// In pixels of the pass's target.
struct Viewport {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Off presents without waiting; any other value waits for the display's next frame.
enum class VSync : uint32_t {
    Off = 0,
    On = 1,
};

struct UniformData {
    const void* data;
    uint32_t size; // bytes
    ShaderStageIndex stage;
    uint16_t slot;
};

struct FrameCaptureDesc {
    int32_t frame;      // -1: the next frame
    uint32_t numFrames; // 0 captures nothing
    bool openViewer;    // open the capture tool's viewer afterwards
};

} // namespace yorla
