/*
 * Supplies the do-nothing defaults behind the listener's virtual hooks, so that a derived tracer
 * inherits a harmless body for each device call it does not care about. No hook touches shared
 * state or the `next` link, so walking the list is left to the caller.
 */
#include "yl_graphics/graphics_tracer.h"

namespace yorla {

// Every hook is empty: a tracer overrides the ones it needs.
void GraphicsTracer::preInit(const GraphicsConfig&) {}
void GraphicsTracer::init(const GraphicsConfig&) {}
void GraphicsTracer::preShutdown() {}
void GraphicsTracer::postShutdown() {}
void GraphicsTracer::preCreateBuffers(const BufferDesc*, uint32_t) {}
void GraphicsTracer::postCreateBuffer(const BufferDesc&, BufferHandle) {}
// Destruction is told once, with no pre and post pair; the handle is the sole argument, so a
// tracer that wants the description must have kept it from postCreateBuffer.
void GraphicsTracer::destroyBuffer(BufferHandle) {}
void GraphicsTracer::preUpdateBuffer(BufferHandle, const void*, uint32_t) {}
void GraphicsTracer::postUpdateBuffer(BufferHandle, const void*, uint32_t) {}
void GraphicsTracer::preAppendBuffer(BufferHandle, const void*, uint32_t) {}
void GraphicsTracer::postAppendBuffer(BufferHandle, const void*, uint32_t, uint64_t) {}
void GraphicsTracer::preCreateContext() {}
void GraphicsTracer::createContext(RenderContextHandle) {}
void GraphicsTracer::destroyContext(RenderContextHandle) {}
void GraphicsTracer::activateContext(RenderContextHandle) {}
void GraphicsTracer::preCreatePipeline(const PipelineDesc&) {}
// Carries the state as well as the handle because a handle alone does not tell success:
// GraphicsValidationLayer logs an error here when the state is Failed.
void GraphicsTracer::postCreatePipeline(const PipelineDesc&, PipelineHandle, GraphicsResourceState) {}
void GraphicsTracer::destroyPipeline(PipelineHandle) {}
void GraphicsTracer::preCreateShader(const ShaderDesc&) {}
void GraphicsTracer::postCreateShader(const ShaderDesc&, ShaderHandle) {}
void GraphicsTracer::destroyShader(ShaderHandle) {}
void GraphicsTracer::preCreateRenderBuffer(const RenderBufferDesc&) {}
void GraphicsTracer::postCreateRenderBuffer(const RenderBufferDesc&, RenderBufferHandle) {}
void GraphicsTracer::destroyRenderBuffer(RenderBufferHandle) {}
void GraphicsTracer::preCreateTexture(const TextureDesc&) {}
void GraphicsTracer::postCreateTexture(const TextureDesc&, TextureHandle) {}
void GraphicsTracer::destroyTexture(TextureHandle) {}
void GraphicsTracer::preUpdateTexture(TextureHandle, const TextureContent&) {}
void GraphicsTracer::postUpdateTexture(TextureHandle) {}
void GraphicsTracer::preApplyPipelineState(PipelineHandle) {}
// Gets no arguments, so a tracer that needs the pipeline at this point has to remember it from
// preApplyPipelineState.
void GraphicsTracer::postApplyPipelineState() {}
void GraphicsTracer::preBindResources(const BindingSet&) {}
void GraphicsTracer::postBindResources() {}
void GraphicsTracer::preUpdateUniforms(ShaderStageIndex, int32_t, const void*, uint32_t) {}
void GraphicsTracer::postUpdateUniforms() {}
void GraphicsTracer::preDraw(int32_t, int32_t, int32_t) {}
void GraphicsTracer::postDraw() {}
void GraphicsTracer::beginPass(RenderBufferHandle, const RenderTargetCommand&, int32_t, int32_t) {}
void GraphicsTracer::endPass() {}
void GraphicsTracer::preCommitFrame() {}
void GraphicsTracer::postCommitFrame() {}
void GraphicsTracer::resetPipelineState() {}
void GraphicsTracer::setViewport(const Viewport&) {}
void GraphicsTracer::setScissor(int32_t, int32_t, int32_t, int32_t) {}
void GraphicsTracer::prePresent(VSync) {}
void GraphicsTracer::postPresent() {}
void GraphicsTracer::frameBufferResized(int32_t, int32_t) {}
// GraphicsValidationLayer keeps this pointer instead of copying the record, so the record has to
// stay valid after the hook returns.
void GraphicsTracer::getCaps(const DisplayCaps*) {}
void GraphicsTracer::setDebugMarker(const char*) {}
void GraphicsTracer::implDebugCapture(const FrameCaptureDesc&) {}
// Virtual in the header, so deleting a tracer through a base pointer also runs the derived
// destructor. It leaves `next` alone.
GraphicsTracer::~GraphicsTracer() = default;

} // namespace yorla
