// A render pipeline as created through the device: vertex input, shader,
// depth-stencil, blend and rasterizer states, primitive and index type. Built
// with fluent setters; the setters do not check capacities.
#pragma once

#include <cstdint>

#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/primitive_type.h"
#include "yl_graphics/render_states.h"
#include "yl_graphics/resource_enums.h"
#include "yl_graphics/vertex_layout.h"

namespace yorla {

struct PipelineDesc {
    VertexBufferLayout vertexLayout;
    ShaderHandle shaderHandle;
    DepthStencilState depthStencilState;
    BlendState blendState;
    RasterizerState rasterizerState;
    PrimitiveType primitiveType;
    IndexType indexType;
    const char* label;

    // No buffers or attributes, no shader, default states, triangle list, no
    // index buffer, the empty label.
    PipelineDesc();

    // Appends to buffer 0 right after what it holds, or at an offset in a
    // given buffer (VertexBufferLayout::attribute).
    PipelineDesc& attribute(VertexAttributeFormat format);
    PipelineDesc& attribute(VertexAttributeFormat format, uint16_t offset, uint32_t bufferIndex);
    // Does nothing: strides are taken as given.
    PipelineDesc& checkStride(uint32_t stride, uint32_t count);
    PipelineDesc& shader(ShaderHandle handle);
    PipelineDesc& primitive(PrimitiveType type);
    PipelineDesc& index(IndexType type);
    PipelineDesc& cullMode(CullMode mode);
    PipelineDesc& faceWinding(FaceWinding winding);
    PipelineDesc& numSamples(int32_t count);
    PipelineDesc& raster(const RasterizerState& state);
    PipelineDesc& depthCompare(CompareFunc func);
    PipelineDesc& depthWriteEnabled(bool enabled);
    PipelineDesc& depthStencil(const DepthStencilState& state);
    PipelineDesc& blend(const BlendState& state);
    // The blend setters below change colour attachment 0 only; set several
    // attachments through blend(). The first two also enable blending.
    PipelineDesc& blendRGB(BlendFactor source, BlendFactor destination);
    PipelineDesc& blendAlpha(BlendFactor source, BlendFactor destination);
    PipelineDesc& blendColor(float red, float green, float blue, float alpha);
    // Attachment 0's colour format and the depth format.
    PipelineDesc& blendFormat(TexelFormat color, TexelFormat depth);
    PipelineDesc& colorWriteMask(ColorMask mask);
};

} // namespace yorla
