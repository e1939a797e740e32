// The engine's one interface to a GPU. Callers create resources from
// description records and get typed handles back, bind them, draw in passes
// and end each frame through it. Creation is synchronous and never fails
// loudly: the handle is usable at once and queryResourceStates tells whether
// it became ready. Main thread only; nothing here locks.
#pragma once

#include <cstdint>

#include "yl_core/yl_math_types.h"
#include "yl_graphics/binding_set.h"
#include "yl_graphics/buffer_desc.h"
#include "yl_graphics/display_caps.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/graphics_plumbing_types.h"
#include "yl_graphics/render_buffer_desc.h"
#include "yl_graphics/texture_desc.h"

namespace yorla {

struct PipelineDesc;
struct ShaderDesc;

// Back ends override in this order; the unmarked defaults do nothing.
class GraphicsPlumbing {
public:
    virtual void init(const GraphicsConfig& config) = 0;
    virtual void shutdown() = 0;
    // Replaces the texture's texels.
    virtual void updateTexture(TextureHandle texture, const TextureContent& content);
    // Default: 0, no context.
    virtual RenderContextHandle createContext();
    virtual void destroyContext(RenderContextHandle context);
    virtual void activateContext(RenderContextHandle context);
    // Makes the pipeline current for the following draws.
    virtual void applyPipelineState(PipelineHandle pipeline);
    virtual void bindResources(const BindingSet& bindings);
    // renderBuffer k_backBufferHandle: the window's drawable.
    virtual void beginPass(RenderBufferHandle renderBuffer, const RenderTargetCommand& command, int32_t width,
                           int32_t height);
    virtual void endPass();
    // Submits the frame's GPU work and advances the frame.
    virtual void commitFrame();
    // One state per handle of `handles` (byteSize / 4 of them, of the type's
    // kind; a null handle is NotCreated). Default: Failed for every handle.
    virtual void queryResourceStates(GraphicsResourceType type, const void* handles, uint64_t byteSize,
                                     GraphicsResourceState* states) const;
    virtual void resetPipelineState(RenderPipelineResetMode mode);
    virtual void setViewport(const Viewport& viewport) = 0;
    virtual void setScissor(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void present(VSync vsync) = 0;
    virtual const DisplayCaps* getCaps() = 0;
    virtual void frameBufferResized(int32_t width, int32_t height);
    // The application goes to the background, and comes back.
    virtual void onSuspend();
    virtual void onResume();
    // Pushes a named debug group; null pops the innermost one.
    virtual void setDebugMarker(const char* text) = 0;
    virtual ~GraphicsPlumbing();

    // One handle per description into `handles`.
    virtual void implCreateBuffers(const BufferDesc* descs, uint32_t count, BufferHandle* handles);
    virtual void implDestroyBuffers(const BufferHandle* handles, uint32_t count);
    // Replaces the buffer's contents for this frame.
    virtual void implUpdateBuffer(BufferHandle buffer, const void* data, uint32_t size);
    // Returns the byte offset the data was placed at. Default: 0.
    virtual uint64_t implAppendBuffer(BufferHandle buffer, const void* data, uint32_t size);
    // Default: 0, no pipeline.
    virtual PipelineHandle implCreatePipeline(const PipelineDesc& desc);
    virtual void implDestroyPipeline(PipelineHandle pipeline);
    // Default: 0, no render buffer.
    virtual RenderBufferHandle implCreateRenderBuffer(const RenderBufferDesc& desc);
    virtual void implDestroyRenderBuffer(RenderBufferHandle renderBuffer);
    // Default: 0, no shader.
    virtual ShaderHandle implCreateShader(const ShaderDesc& desc);
    virtual void implDestroyShader(ShaderHandle shader);
    virtual TextureHandle implCreateTexture(const TextureDesc& desc) = 0;
    virtual void implDestroyTexture(TextureHandle texture);
    virtual void implApplyUniforms(ShaderStageIndex stage, int32_t slot, const void* data, uint32_t size) = 0;
    virtual void implDraw(int32_t first, int32_t count, int32_t instances);
    virtual void implDebugCapture(const FrameCaptureDesc& desc);

    // implApplyUniforms with the record's stage, slot, data and size.
    void applyUniforms(const UniformData& uniforms);
    // Destroys the index buffer (when set), the vertex buffers in one call
    // (also when there are none) and each stage's textures in stage order,
    // then zeroes the counts, offsets and index fields. The handle arrays keep
    // their stale values.
    void destroyResources(BindingSet& bindings);
    // implDebugCapture of the next frame, of `frame`, or of the request as given;
    // the first two capture one frame and open no viewer.
    void debugCaptureNextFrame();
    void debugCaptureFrame(int32_t frame);
    void debugCapture(const FrameCaptureDesc& desc);
};

// Clears the back buffer in a pass of its own: every colour entry, depth 1.0
// and stencil 0 cleared, with the debug group "Clear back buffer". The first
// form clears to opaque black.
void Graphics_clearBackBuffer(GraphicsPlumbing& device, int32_t width, int32_t height);
void Graphics_clearBackBuffer(GraphicsPlumbing& device, int32_t width, int32_t height, const Color4& color);

} // namespace yorla
