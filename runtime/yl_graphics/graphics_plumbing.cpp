/*
 * Supplies the do-nothing defaults of the device interface and the small helpers built on top of
 * it. The helpers hold no state: they unpack or fill a record and then call the virtual
 * operations, so a back end or a wrapping device that overrides those also receives the calls made
 * through the helpers. The functions outside the class work the same way, through the public
 * interface of whichever device they are given.
 */
#include "yl_graphics/graphics_plumbing.h"

namespace yorla {

// The defaults of the optional operations: a back end without the feature
// leaves them as they are.
void GraphicsPlumbing::updateTexture(TextureHandle, const TextureContent&) {}
RenderContextHandle GraphicsPlumbing::createContext() {
    return {};
}
void GraphicsPlumbing::destroyContext(RenderContextHandle) {}
void GraphicsPlumbing::activateContext(RenderContextHandle) {}
void GraphicsPlumbing::applyPipelineState(PipelineHandle) {}
void GraphicsPlumbing::bindResources(const BindingSet&) {}
void GraphicsPlumbing::beginPass(RenderBufferHandle, const RenderTargetCommand&, int32_t, int32_t) {}
void GraphicsPlumbing::endPass() {}
void GraphicsPlumbing::commitFrame() {}

void GraphicsPlumbing::queryResourceStates(GraphicsResourceType, const void*, uint64_t byteSize,
                                           GraphicsResourceState* states) const {
    // Handles are 32 bits wide, so a byteSize of 12 writes three states and 0 writes none; states
    // needs room for that many.
    for (uint64_t i = 0; i < byteSize / sizeof(uint32_t); ++i) {
        states[i] = GraphicsResourceState::Failed;
    }
}

void GraphicsPlumbing::resetPipelineState(RenderPipelineResetMode) {}
void GraphicsPlumbing::setScissor(int32_t, int32_t, int32_t, int32_t) {}
void GraphicsPlumbing::frameBufferResized(int32_t, int32_t) {}
void GraphicsPlumbing::onSuspend() {}
void GraphicsPlumbing::onResume() {}
GraphicsPlumbing::~GraphicsPlumbing() = default;
void GraphicsPlumbing::implCreateBuffers(const BufferDesc*, uint32_t, BufferHandle*) {}
void GraphicsPlumbing::implDestroyBuffers(const BufferHandle*, uint32_t) {}
void GraphicsPlumbing::implUpdateBuffer(BufferHandle, const void*, uint32_t) {}
uint64_t GraphicsPlumbing::implAppendBuffer(BufferHandle, const void*, uint32_t) {
    return 0;
}
PipelineHandle GraphicsPlumbing::implCreatePipeline(const PipelineDesc&) {
    return {};
}
void GraphicsPlumbing::implDestroyPipeline(PipelineHandle) {}
RenderBufferHandle GraphicsPlumbing::implCreateRenderBuffer(const RenderBufferDesc&) {
    return {};
}
void GraphicsPlumbing::implDestroyRenderBuffer(RenderBufferHandle) {}
ShaderHandle GraphicsPlumbing::implCreateShader(const ShaderDesc&) {
    return {};
}
void GraphicsPlumbing::implDestroyShader(ShaderHandle) {}
void GraphicsPlumbing::implDestroyTexture(TextureHandle) {}
void GraphicsPlumbing::implDraw(int32_t, int32_t, int32_t) {}
void GraphicsPlumbing::implDebugCapture(const FrameCaptureDesc&) {}

void GraphicsPlumbing::applyUniforms(const UniformData& uniforms) {
    implApplyUniforms(uniforms.stage, uniforms.slot, uniforms.data, uniforms.size);
}

void GraphicsPlumbing::destroyResources(BindingSet& bindings) {
    // Only the index buffer is tested for null here. Vertex buffer and texture handles are passed
    // on as they are, up to their counts.
    if (!bindings.indexBuffer.isNull()) {
        implDestroyBuffers(&bindings.indexBuffer, 1);
    }
    implDestroyBuffers(bindings.vertexBuffers, bindings.numVertexBuffers);
    for (BindingSet::StageTextures& stage : bindings.textures) {
        for (uint32_t i = 0; i < stage.count; ++i) {
            implDestroyTexture(stage.handles[i]);
        }
    }
    // Comes last because the calls above read the counts it zeroes. A second call on the same set
    // then makes only the empty vertex buffer call.
    bindings.clear();
}

void GraphicsPlumbing::debugCaptureNextFrame() {
    debugCaptureFrame(-1);
}

void GraphicsPlumbing::debugCaptureFrame(int32_t frame) {
    // The fields are frame, numFrames and openViewer: debugCaptureFrame(5) asks for {5, 1, false},
    // and debugCaptureNextFrame arrives as {-1, 1, false}.
    implDebugCapture(FrameCaptureDesc{frame, 1, false});
}

void GraphicsPlumbing::debugCapture(const FrameCaptureDesc& desc) {
    implDebugCapture(desc);
}

void BindingSet::checkResources(GraphicsPlumbing* device) const {
    GraphicsResourceState states[k_maxStageTextures];
    device->queryResourceStates(GraphicsResourceType::Buffer, vertexBuffers,
                                uint64_t(numVertexBuffers) * sizeof(BufferHandle), states);
    for (const StageTextures& stage : textures) {
        // A stage without textures makes no query, while the vertex buffers are queried even when
        // there are none, with a byte size of 0. Three textures give 12 bytes and so three states.
        if (stage.count != 0) {
            device->queryResourceStates(GraphicsResourceType::Texture, stage.handles,
                                        uint64_t(stage.count) * sizeof(TextureHandle), states);
        }
    }
}

void Graphics_clearBackBuffer(GraphicsPlumbing& device, int32_t width, int32_t height) {
    Graphics_clearBackBuffer(device, width, height, Color4{0.0f, 0.0f, 0.0f, 1.0f});
}

void Graphics_clearBackBuffer(GraphicsPlumbing& device, int32_t width, int32_t height, const Color4& color) {
    RenderTargetCommand command{};
    // All four entries get the same action and colour, so the command is filled completely even
    // though the back buffer uses just entry 0.
    for (RenderTargetCommand::ColorEntry& entry : command.color) {
        entry = {RenderTargetAction::Clear, {color.r, color.g, color.b, color.a}};
    }
    command.depthAction = RenderTargetAction::Clear;
    // With the usual less-than depth test, everything nearer than 1.0 passes after this clear.
    command.clearDepth = 1.0f;
    command.stencilAction = RenderTargetAction::Clear;
    command.clearStencil = 0;
    // No draw follows: the clear is carried by the pass's own actions, so beginning and ending the
    // pass is enough.
    device.beginPass(k_backBufferHandle, command, width, height);
    device.setDebugMarker("Clear back buffer");
    // Pops the group before the pass ends, so that group and pass nest and later work does not
    // land in the group.
    device.setDebugMarker(nullptr);
    device.endPass();
}

} // namespace yorla
