// A listener on device calls: a graphics proxy runs its pre hooks before the
// call it forwards and its post hooks after it. Every hook does nothing until
// a tracer overrides it. Tracers form a list through `next`; the proxy owns
// none of them.
#pragma once

#include <cstdint>

#include "yl_graphics/graphics_plumbing.h"

namespace yorla {

struct PipelineDesc;
struct ShaderDesc;

class GraphicsTracer {
public:
    GraphicsTracer* next = nullptr;

    virtual void preInit(const GraphicsConfig& config);
    // After the device's init.
    virtual void init(const GraphicsConfig& config);
    virtual void preShutdown();
    virtual void postShutdown();
    // Once per call, with the whole array; then postCreateBuffer per description.
    virtual void preCreateBuffers(const BufferDesc* descs, uint32_t count);
    virtual void postCreateBuffer(const BufferDesc& desc, BufferHandle buffer);
    virtual void destroyBuffer(BufferHandle buffer);
    virtual void preUpdateBuffer(BufferHandle buffer, const void* data, uint32_t size);
    virtual void postUpdateBuffer(BufferHandle buffer, const void* data, uint32_t size);
    virtual void preAppendBuffer(BufferHandle buffer, const void* data, uint32_t size);
    // `offset`: where the device placed the data.
    virtual void postAppendBuffer(BufferHandle buffer, const void* data, uint32_t size, uint64_t offset);
    virtual void preCreateContext();
    virtual void createContext(RenderContextHandle context);
    virtual void destroyContext(RenderContextHandle context);
    virtual void activateContext(RenderContextHandle context);
    virtual void preCreatePipeline(const PipelineDesc& desc);
    // `state`: as the device reports it for the new handle.
    virtual void postCreatePipeline(const PipelineDesc& desc, PipelineHandle pipeline, GraphicsResourceState state);
    virtual void destroyPipeline(PipelineHandle pipeline);
    virtual void preCreateShader(const ShaderDesc& desc);
    virtual void postCreateShader(const ShaderDesc& desc, ShaderHandle shader);
    virtual void destroyShader(ShaderHandle shader);
    virtual void preCreateRenderBuffer(const RenderBufferDesc& desc);
    virtual void postCreateRenderBuffer(const RenderBufferDesc& desc, RenderBufferHandle renderBuffer);
    virtual void destroyRenderBuffer(RenderBufferHandle renderBuffer);
    virtual void preCreateTexture(const TextureDesc& desc);
    virtual void postCreateTexture(const TextureDesc& desc, TextureHandle texture);
    virtual void destroyTexture(TextureHandle texture);
    virtual void preUpdateTexture(TextureHandle texture, const TextureContent& content);
    virtual void postUpdateTexture(TextureHandle texture);
    virtual void preApplyPipelineState(PipelineHandle pipeline);
    virtual void postApplyPipelineState();
    virtual void preBindResources(const BindingSet& bindings);
    virtual void postBindResources();
    virtual void preUpdateUniforms(ShaderStageIndex stage, int32_t slot, const void* data, uint32_t size);
    virtual void postUpdateUniforms();
    virtual void preDraw(int32_t first, int32_t count, int32_t instances);
    virtual void postDraw();
    virtual void beginPass(RenderBufferHandle renderBuffer, const RenderTargetCommand& command, int32_t width,
                           int32_t height);
    virtual void endPass();
    virtual void preCommitFrame();
    virtual void postCommitFrame();
    virtual void resetPipelineState();
    virtual void setViewport(const Viewport& viewport);
    virtual void setScissor(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void prePresent(VSync vsync);
    virtual void postPresent();
    virtual void frameBufferResized(int32_t width, int32_t height);
    // After the device answered: its record.
    virtual void getCaps(const DisplayCaps* caps);
    virtual void setDebugMarker(const char* text);
    virtual void implDebugCapture(const FrameCaptureDesc& desc);
    virtual ~GraphicsTracer();
};

} // namespace yorla
