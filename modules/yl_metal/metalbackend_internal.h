// Shared by the back end's files and its tests: the translation tables onto
// the layer's values, the sampler key, the scissor clamp, the name rule and
// the encoder seam every encoder call goes through.
#pragma once

#include <cstdint>

#include "metal/mtl.h"
#include "yl_metal/metalbackend.h"
#include "yl_graphics/render_states.h"
#include "yl_graphics/texture_desc.h"
#include "yl_graphics/vertex_layout.h"
#include "yl_graphics/primitive_type.h"

namespace yorla {

inline constexpr const char* k_metalLogSource = "modules/yl_metal/metalbackend";

// One device per process: the layer's objects every file of the back end shares.
extern mtl::Ref<mtl::Device> ylMetal_device;
extern mtl::Ref<mtl::Semaphore> ylMetal_semaphore;
extern mtl::Ref<mtl::CommandQueue> ylMetal_commandQueue;
extern mtl::Ref<mtl::Buffer> ylMetal_uniformBuffers[2];
extern mtl::Ref<mtl::CommandBuffer> ylMetal_commandBuffer;         // of the frame being recorded
extern mtl::Ref<mtl::RenderCommandEncoder> ylMetal_commandEncoder; // of the open pass

// Values outside each table stop the program (assertion).
mtl::TextureType metal_textureType(TextureType type);
// Invalid for the BC formats 13..18; 0, 1 and above 27 stop.
mtl::PixelFormat metal_pixelFormat(TexelFormat format);
mtl::SamplerAddressMode metal_addressMode(SamplerWrap wrap);
mtl::SamplerMinMagFilter metal_minMagFilter(SamplerFilter filter);
mtl::SamplerMipFilter metal_mipFilter(SamplerFilter filter);
mtl::PrimitiveType metal_primitiveType(PrimitiveType type);
// False for IndexType::None (no index buffer).
bool metal_indexType(IndexType type, mtl::IndexType* out);
mtl::CullMode metal_cullMode(CullMode mode);
mtl::Winding metal_winding(FaceWinding winding);
mtl::CompareFunction metal_compareFunction(CompareFunc func);
mtl::StencilOperation metal_stencilOperation(StencilOperation op);
mtl::BlendOperation metal_blendOperation(BlendOperation op);
mtl::BlendFactor metal_blendFactor(BlendFactor factor);
mtl::ColorWriteMask metal_colorWriteMask(ColorMask mask);
mtl::VertexFormat metal_vertexFormat(VertexAttributeFormat format);
mtl::VertexStepFunction metal_stepFunction(uint8_t step);
mtl::LoadAction metal_loadAction(RenderTargetAction action);

// The cache key of a texture's sampler settings (slot 0).
YlMetalSamplerKey metal_samplerKey(const TextureDesc& desc);
bool metal_sameSampler(const YlMetalSamplerKey& a, const YlMetalSamplerKey& b);

// The scissor clamped into a target of the given size, each size at least 1.
mtl::ScissorRect metal_clampScissor(int32_t x, int32_t y, int32_t width, int32_t height, int32_t targetWidth,
                                    int32_t targetHeight);

// The device name kept for the caps: names of 32 bytes or more give "".
void metal_copyDeviceName(const std::string& name, char (&out)[32]);

// Every call the back end makes on a render command encoder. The default
// forwards to `target`; a test replaces it to see the calls.
class MetalEncoder {
public:
    virtual ~MetalEncoder() = default;
    mtl::Ref<mtl::RenderCommandEncoder> target;

    virtual void setBlendColor(float r, float g, float b, float a) { target->setBlendColor(r, g, b, a); }
    virtual void setCullMode(mtl::CullMode mode) { target->setCullMode(mode); }
    virtual void setFrontFacingWinding(mtl::Winding winding) { target->setFrontFacingWinding(winding); }
    virtual void setStencilReferenceValue(uint32_t value) { target->setStencilReferenceValue(value); }
    virtual void setDepthBias(float bias, float slope, float clamp) {
        target->setDepthBias(bias, slope, clamp);
    }
    virtual void setRenderPipelineState(mtl::RenderPipelineState* s) { target->setRenderPipelineState(s); }
    virtual void setDepthStencilState(mtl::DepthStencilState* s) { target->setDepthStencilState(s); }
    virtual void setVertexBuffer(mtl::Buffer* b, uint64_t offset, uint32_t index) {
        target->setVertexBuffer(b, offset, index);
    }
    virtual void setFragmentBuffer(mtl::Buffer* b, uint64_t offset, uint32_t index) {
        target->setFragmentBuffer(b, offset, index);
    }
    virtual void setVertexBufferOffset(uint64_t offset, uint32_t index) {
        target->setVertexBufferOffset(offset, index);
    }
    virtual void setFragmentBufferOffset(uint64_t offset, uint32_t index) {
        target->setFragmentBufferOffset(offset, index);
    }
    virtual void setVertexTexture(mtl::Texture* t, uint32_t index) { target->setVertexTexture(t, index); }
    virtual void setFragmentTexture(mtl::Texture* t, uint32_t index) { target->setFragmentTexture(t, index); }
    virtual void setVertexSamplerState(mtl::SamplerState* s, uint32_t index) {
        target->setVertexSamplerState(s, index);
    }
    virtual void setFragmentSamplerState(mtl::SamplerState* s, uint32_t index) {
        target->setFragmentSamplerState(s, index);
    }
    virtual void setViewport(const mtl::Viewport& v) { target->setViewport(v); }
    virtual void setScissorRect(const mtl::ScissorRect& r) { target->setScissorRect(r); }
    virtual void drawPrimitives(mtl::PrimitiveType type, uint64_t start, uint64_t count, uint64_t instances) {
        target->drawPrimitives(type, start, count, instances);
    }
    virtual void drawIndexedPrimitives(mtl::PrimitiveType type, uint64_t count, mtl::IndexType indexType,
                                       mtl::Buffer* buffer, uint64_t offset, uint64_t instances) {
        target->drawIndexedPrimitives(type, count, indexType, buffer, offset, instances);
    }
    virtual void pushDebugGroup(const char* name) { target->pushDebugGroup(name); }
    virtual void popDebugGroup() { target->popDebugGroup(); }
    virtual void endEncoding() { target->endEncoding(); }
};

} // namespace yorla
