// A device that wraps another device and reports every forwarded call to a
// list of tracers: their pre hooks in list order, then the device, then their
// post hooks. Owns neither the device nor the tracers. onSuspend and onResume
// are not forwarded. Main thread only.
#pragma once

#include <cstdint>

#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/graphics_tracer.h"

namespace yorla {

class GraphicsProxy : public GraphicsPlumbing {
public:
    GraphicsPlumbing* device;
    GraphicsTracer* tracers = nullptr; // the list's head

    explicit GraphicsProxy(GraphicsPlumbing* device);

    // At the head of the list: the newest tracer runs first.
    void addTracer(GraphicsTracer* tracer);

    void init(const GraphicsConfig& config) override;
    void shutdown() override;
    void updateTexture(TextureHandle texture, const TextureContent& content) override;
    RenderContextHandle createContext() override;
    void destroyContext(RenderContextHandle context) override;
    void activateContext(RenderContextHandle context) override;
    void applyPipelineState(PipelineHandle pipeline) override;
    void bindResources(const BindingSet& bindings) override;
    void beginPass(RenderBufferHandle renderBuffer, const RenderTargetCommand& command, int32_t width,
                   int32_t height) override;
    void endPass() override;
    void commitFrame() override;
    // Straight to the device, without hooks.
    void queryResourceStates(GraphicsResourceType type, const void* handles, uint64_t byteSize,
                             GraphicsResourceState* states) const override;
    // The mode does not reach the tracers.
    void resetPipelineState(RenderPipelineResetMode mode) override;
    void setViewport(const Viewport& viewport) override;
    void setScissor(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void present(VSync vsync) override;
    const DisplayCaps* getCaps() override;
    void frameBufferResized(int32_t width, int32_t height) override;
    void setDebugMarker(const char* text) override;

    void implCreateBuffers(const BufferDesc* descs, uint32_t count, BufferHandle* handles) override;
    void implDestroyBuffers(const BufferHandle* handles, uint32_t count) override;
    void implUpdateBuffer(BufferHandle buffer, const void* data, uint32_t size) override;
    uint64_t implAppendBuffer(BufferHandle buffer, const void* data, uint32_t size) override;
    // The post hook gets the state the device reports for the new handle
    // (Failed when it writes none).
    PipelineHandle implCreatePipeline(const PipelineDesc& desc) override;
    void implDestroyPipeline(PipelineHandle pipeline) override;
    RenderBufferHandle implCreateRenderBuffer(const RenderBufferDesc& desc) override;
    void implDestroyRenderBuffer(RenderBufferHandle renderBuffer) override;
    ShaderHandle implCreateShader(const ShaderDesc& desc) override;
    void implDestroyShader(ShaderHandle shader) override;
    TextureHandle implCreateTexture(const TextureDesc& desc) override;
    void implDestroyTexture(TextureHandle texture) override;
    void implApplyUniforms(ShaderStageIndex stage, int32_t slot, const void* data, uint32_t size) override;
    void implDraw(int32_t first, int32_t count, int32_t instances) override;
    void implDebugCapture(const FrameCaptureDesc& desc) override;

private:
    template <class... Params, class... Args> void trace(void (GraphicsTracer::*hook)(Params...), Args&&... args) {
        for (GraphicsTracer* tracer = tracers; tracer; tracer = tracer->next) {
            (tracer->*hook)(args...);
        }
    }
};

} // namespace yorla
