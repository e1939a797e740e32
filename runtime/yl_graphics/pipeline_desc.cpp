/*
 * Builds a description by starting from complete defaults and changing one nested state at a time.
 * Each setter returns the same object, so calls chain and edit it in place. Order matters where a
 * setter replaces a whole state: raster, depthStencil and blend overwrite what the narrower
 * setters wrote earlier, so they belong before them in a chain.
 */
#include "yl_graphics/pipeline_desc.h"

namespace yorla {

// The layout and the shader handle are left to their own default constructors. The label is a bare
// pointer, so text assigned to it must outlive its use.
PipelineDesc::PipelineDesc()
    : depthStencilState(DepthStencilState::Defaults), blendState(BlendState::Defaults),
      rasterizerState(RasterizerState::Defaults), primitiveType(PrimitiveType::TriangleList),
      indexType(IndexType::None), label("") {}

// The order of calls decides the offsets, since each attribute starts where the earlier ones in
// buffer 0 end.
PipelineDesc& PipelineDesc::attribute(VertexAttributeFormat format) {
    vertexLayout.attribute(format);
    return *this;
}

PipelineDesc& PipelineDesc::attribute(VertexAttributeFormat format, uint16_t offset, uint32_t bufferIndex) {
    vertexLayout.attribute(format, offset, bufferIndex);
    return *this;
}

PipelineDesc& PipelineDesc::checkStride(uint32_t, uint32_t) {
    return *this;
}

PipelineDesc& PipelineDesc::shader(ShaderHandle handle) {
    shaderHandle = handle;
    return *this;
}

PipelineDesc& PipelineDesc::primitive(PrimitiveType type) {
    primitiveType = type;
    return *this;
}

PipelineDesc& PipelineDesc::index(IndexType type) {
    indexType = type;
    return *this;
}

PipelineDesc& PipelineDesc::cullMode(CullMode mode) {
    rasterizerState.cullMode = mode;
    return *this;
}

PipelineDesc& PipelineDesc::faceWinding(FaceWinding winding) {
    rasterizerState.faceWinding = winding;
    return *this;
}

PipelineDesc& PipelineDesc::numSamples(int32_t count) {
    rasterizerState.sampleCount = count;
    return *this;
}

// Also replaces the cull mode, winding and sample count: cullMode(x) followed by raster(s) leaves
// the cull mode of s.
PipelineDesc& PipelineDesc::raster(const RasterizerState& state) {
    rasterizerState = state;
    return *this;
}

PipelineDesc& PipelineDesc::depthCompare(CompareFunc func) {
    depthStencilState.depthCompare = func;
    return *this;
}

PipelineDesc& PipelineDesc::depthWriteEnabled(bool enabled) {
    depthStencilState.depthWriteEnabled = enabled;
    return *this;
}

PipelineDesc& PipelineDesc::depthStencil(const DepthStencilState& state) {
    depthStencilState = state;
    return *this;
}

// Replaces every attachment as well as the blend colour and the depth format.
PipelineDesc& PipelineDesc::blend(const BlendState& state) {
    blendState = state;
    return *this;
}

// The alpha factors stay as they were, although enabling blending puts them into effect too; call
// blendAlpha as well to choose them.
PipelineDesc& PipelineDesc::blendRGB(BlendFactor source, BlendFactor destination) {
    ColorBlendState& first = blendState.attachments[0].blend;
    first.enabled = 1;
    first.sourceRGB = source;
    first.destinationRGB = destination;
    return *this;
}

PipelineDesc& PipelineDesc::blendAlpha(BlendFactor source, BlendFactor destination) {
    ColorBlendState& first = blendState.attachments[0].blend;
    first.enabled = 1;
    first.sourceAlpha = source;
    first.destinationAlpha = destination;
    return *this;
}

// One colour for the whole blend state, not for one attachment; it does not enable blending.
PipelineDesc& PipelineDesc::blendColor(float red, float green, float blue, float alpha) {
    blendState.blendColor[0] = red;
    blendState.blendColor[1] = green;
    blendState.blendColor[2] = blue;
    blendState.blendColor[3] = alpha;
    return *this;
}

// The depth format lives in the blend state, so a later depthStencil call keeps it and a later
// blend call replaces it.
PipelineDesc& PipelineDesc::blendFormat(TexelFormat color, TexelFormat depth) {
    blendState.attachments[0].format = color;
    blendState.depthFormat = depth;
    return *this;
}

PipelineDesc& PipelineDesc::colorWriteMask(ColorMask mask) {
    blendState.attachments[0].writeMask = mask;
    return *this;
}

} // namespace yorla
