/*
 * Forwards device calls to a wrapped device and reports them to the linked tracers. Where an
 * operation has two hooks, the whole tracer list runs once before the device and once after it;
 * where it has one, the hook sits where its arguments are valid, so a new context is reported
 * after its creation and a resource about to go is reported before its destruction. The list head
 * is the state that steers this: with an empty list the hook loops do nothing, and the device's
 * results go back to the caller unchanged. The wrapped device is called without a null check, so
 * it must be set and must outlive the proxy's use.
 */
#include "yl_graphics/graphics_proxy.h"

namespace yorla {

using T = GraphicsTracer;

// The calls made per draw go straight to the device while no tracer is
// linked, as a tail call.

GraphicsProxy::GraphicsProxy(GraphicsPlumbing* wrapped) : device(wrapped) {}

// The list runs through the tracers' own next fields, so a tracer can be in one list at a time and
// must be added once: linking the head again would point its next at itself, and the hook loop
// would never end. Adding A and then B gives the order B, A.
void GraphicsProxy::addTracer(GraphicsTracer* tracer) {
    tracer->next = tracers;
    tracers = tracer;
}

void GraphicsProxy::init(const GraphicsConfig& config) {
    // These hooks run on a device that is not initialised yet, and reach only the tracers linked
    // before init.
    trace(&T::preInit, config);
    device->init(config);
    trace(&T::init, config);
}

void GraphicsProxy::shutdown() {
    trace(&T::preShutdown);
    device->shutdown();
    // The device is already shut down here, so a tracer that holds device resources has to release
    // them in its preShutdown hook.
    trace(&T::postShutdown);
}

void GraphicsProxy::updateTexture(TextureHandle texture, const TextureContent& content) {
    trace(&T::preUpdateTexture, texture, content);
    device->updateTexture(texture, content);
    trace(&T::postUpdateTexture, texture);
}

RenderContextHandle GraphicsProxy::createContext() {
    RenderContextHandle context = device->createContext();
    // Runs after the device because the handle does not exist earlier; a null handle is reported
    // like any other.
    trace(&T::createContext, context);
    return context;
}

void GraphicsProxy::destroyContext(RenderContextHandle context) {
    // Runs first, while the handle still names a live context that a tracer can look up. The other
    // destroy calls keep the same order.
    trace(&T::destroyContext, context);
    device->destroyContext(context);
}

void GraphicsProxy::activateContext(RenderContextHandle context) {
    trace(&T::activateContext, context);
    device->activateContext(context);
}

void GraphicsProxy::applyPipelineState(PipelineHandle pipeline) {
    if (!tracers) {
        return device->applyPipelineState(pipeline);
    }
    trace(&T::preApplyPipelineState, pipeline);
    device->applyPipelineState(pipeline);
    trace(&T::postApplyPipelineState);
}

void GraphicsProxy::bindResources(const BindingSet& bindings) {
    if (!tracers) {
        return device->bindResources(bindings);
    }
    trace(&T::preBindResources, bindings);
    device->bindResources(bindings);
    trace(&T::postBindResources);
}

void GraphicsProxy::beginPass(RenderBufferHandle renderBuffer, const RenderTargetCommand& command, int32_t width,
                              int32_t height) {
    // The pass is not open yet when this hook runs.
    trace(&T::beginPass, renderBuffer, command, width, height);
    device->beginPass(renderBuffer, command, width, height);
}

void GraphicsProxy::endPass() {
    // The pass is still open here, so a tracer can act inside it before the device closes it.
    trace(&T::endPass);
    device->endPass();
}

void GraphicsProxy::commitFrame() {
    trace(&T::preCommitFrame);
    // Divides the two hooks: preCommitFrame still belongs to the frame being submitted,
    // postCommitFrame runs once the device has handled the commit.
    device->commitFrame();
    trace(&T::postCommitFrame);
}

void GraphicsProxy::queryResourceStates(GraphicsResourceType type, const void* handles, uint64_t byteSize,
                                        GraphicsResourceState* states) const {
    // This method is const and trace is not, so hooks cannot be called from here as trace is
    // declared.
    device->queryResourceStates(type, handles, byteSize, states);
}

void GraphicsProxy::resetPipelineState(RenderPipelineResetMode mode) {
    trace(&T::resetPipelineState);
    device->resetPipelineState(mode);
}

void GraphicsProxy::setViewport(const Viewport& viewport) {
    trace(&T::setViewport, viewport);
    device->setViewport(viewport);
}

void GraphicsProxy::setScissor(int32_t x, int32_t y, int32_t width, int32_t height) {
    trace(&T::setScissor, x, y, width, height);
    device->setScissor(x, y, width, height);
}

void GraphicsProxy::present(VSync vsync) {
    trace(&T::prePresent, vsync);
    device->present(vsync);
    trace(&T::postPresent);
}

const DisplayCaps* GraphicsProxy::getCaps() {
    const DisplayCaps* caps = device->getCaps();
    // Tracers get the same pointer as the caller, not a copy of the capabilities.
    trace(&T::getCaps, caps);
    return caps;
}

void GraphicsProxy::frameBufferResized(int32_t width, int32_t height) {
    trace(&T::frameBufferResized, width, height);
    device->frameBufferResized(width, height);
}

void GraphicsProxy::setDebugMarker(const char* text) {
    // Text is null when a group is popped, and the hook receives that null too, so tracers must
    // accept it.
    trace(&T::setDebugMarker, text);
    device->setDebugMarker(text);
}

void GraphicsProxy::implCreateBuffers(const BufferDesc* descs, uint32_t count, BufferHandle* handles) {
    trace(&T::preCreateBuffers, descs, count);
    device->implCreateBuffers(descs, count, handles);
    // The batch has one pre hook call per tracer but one post hook call per buffer, since handles
    // exist only now. With a count of 3, each tracer sees preCreateBuffers once and
    // postCreateBuffer three times, with descs[i] paired with handles[i].
    for (uint32_t i = 0; i < count; ++i) {
        trace(&T::postCreateBuffer, descs[i], handles[i]);
    }
}

void GraphicsProxy::implDestroyBuffers(const BufferHandle* handles, uint32_t count) {
    // Every handle is reported before the device destroys the first, because the device takes the
    // whole batch in one call. A count of 0 calls no hook but still reaches the device.
    for (uint32_t i = 0; i < count; ++i) {
        trace(&T::destroyBuffer, handles[i]);
    }
    device->implDestroyBuffers(handles, count);
}

void GraphicsProxy::implUpdateBuffer(BufferHandle buffer, const void* data, uint32_t size) {
    trace(&T::preUpdateBuffer, buffer, data, size);
    device->implUpdateBuffer(buffer, data, size);
    trace(&T::postUpdateBuffer, buffer, data, size);
}

uint64_t GraphicsProxy::implAppendBuffer(BufferHandle buffer, const void* data, uint32_t size) {
    trace(&T::preAppendBuffer, buffer, data, size);
    uint64_t offset = device->implAppendBuffer(buffer, data, size);
    // The offset is known only after the device has placed the data, so just the post hook carries
    // it.
    trace(&T::postAppendBuffer, buffer, data, size, offset);
    return offset;
}

PipelineHandle GraphicsProxy::implCreatePipeline(const PipelineDesc& desc) {
    trace(&T::preCreatePipeline, desc);
    PipelineHandle pipeline = device->implCreatePipeline(desc);
    // The state query is an extra device call made for the hooks alone, so it is skipped when
    // nobody listens.
    if (tracers) {
        GraphicsResourceState state = GraphicsResourceState::Failed;
        // The size is that of one handle, 4 bytes, so one state is written and a single variable
        // is enough room.
        device->queryResourceStates(GraphicsResourceType::Pipeline, &pipeline, sizeof(pipeline), &state);
        trace(&T::postCreatePipeline, desc, pipeline, state);
    }
    return pipeline;
}

void GraphicsProxy::implDestroyPipeline(PipelineHandle pipeline) {
    trace(&T::destroyPipeline, pipeline);
    device->implDestroyPipeline(pipeline);
}

RenderBufferHandle GraphicsProxy::implCreateRenderBuffer(const RenderBufferDesc& desc) {
    trace(&T::preCreateRenderBuffer, desc);
    RenderBufferHandle renderBuffer = device->implCreateRenderBuffer(desc);
    trace(&T::postCreateRenderBuffer, desc, renderBuffer);
    return renderBuffer;
}

void GraphicsProxy::implDestroyRenderBuffer(RenderBufferHandle renderBuffer) {
    trace(&T::destroyRenderBuffer, renderBuffer);
    device->implDestroyRenderBuffer(renderBuffer);
}

ShaderHandle GraphicsProxy::implCreateShader(const ShaderDesc& desc) {
    trace(&T::preCreateShader, desc);
    ShaderHandle shader = device->implCreateShader(desc);
    trace(&T::postCreateShader, desc, shader);
    return shader;
}

void GraphicsProxy::implDestroyShader(ShaderHandle shader) {
    trace(&T::destroyShader, shader);
    device->implDestroyShader(shader);
}

TextureHandle GraphicsProxy::implCreateTexture(const TextureDesc& desc) {
    trace(&T::preCreateTexture, desc);
    TextureHandle texture = device->implCreateTexture(desc);
    trace(&T::postCreateTexture, desc, texture);
    return texture;
}

void GraphicsProxy::implDestroyTexture(TextureHandle texture) {
    trace(&T::destroyTexture, texture);
    device->implDestroyTexture(texture);
}

void GraphicsProxy::implApplyUniforms(ShaderStageIndex stage, int32_t slot, const void* data, uint32_t size) {
    // Calls to the inherited applyUniforms arrive here as well, so tracers see both ways of
    // setting uniforms.
    if (!tracers) {
        return device->implApplyUniforms(stage, slot, data, size);
    }
    trace(&T::preUpdateUniforms, stage, slot, data, size);
    device->implApplyUniforms(stage, slot, data, size);
    trace(&T::postUpdateUniforms);
}

void GraphicsProxy::implDraw(int32_t first, int32_t count, int32_t instances) {
    if (!tracers) {
        return device->implDraw(first, count, instances);
    }
    trace(&T::preDraw, first, count, instances);
    device->implDraw(first, count, instances);
    // Carries no arguments: a tracer that needs the draw's values afterwards has to keep them from
    // preDraw.
    trace(&T::postDraw);
}

void GraphicsProxy::implDebugCapture(const FrameCaptureDesc& desc) {
    // The inherited capture helpers all end in this method, so one hook covers them.
    trace(&T::implDebugCapture, desc);
    device->implDebugCapture(desc);
}

} // namespace yorla
