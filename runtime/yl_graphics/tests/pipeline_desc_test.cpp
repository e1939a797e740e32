/*
 * Checks the pipeline description as a builder: what the constructor fills in, how attribute calls
 * pass through to the vertex layout, and which fields each chained setter touches. The setter test
 * starts from states with marker values, so a setter that resets a neighbouring field shows up.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "yl_graphics/pipeline_desc.h"

using namespace yorla;

namespace {

using BF = BlendFactor;
using TF = TexelFormat;
using VF = VertexAttributeFormat;

// Compares padding along with the fields, so it is stricter than field equality. The rasterizer
// state, which holds floats, is checked through isEquivalent instead.
template <class T> bool sameBytes(const T& a, const T& b) {
    return memcmp(&a, &b, sizeof(T)) == 0;
}

TEST(PipelineDesc, ConstructorGivesDefaultStatesATriangleListAndNoIndexBuffer) {
    PipelineDesc desc;
    EXPECT_EQ(desc.vertexLayout.bufferCount, 0u);
    EXPECT_EQ(desc.vertexLayout.attributeCount, 0u);
    EXPECT_TRUE(desc.shaderHandle.isNull());
    EXPECT_TRUE(sameBytes(desc.depthStencilState, DepthStencilState::Defaults));
    EXPECT_TRUE(sameBytes(desc.blendState, BlendState::Defaults));
    EXPECT_TRUE(desc.rasterizerState.isEquivalent(RasterizerState::Defaults));
    EXPECT_EQ(desc.primitiveType, PrimitiveType::TriangleList);
    EXPECT_EQ(desc.indexType, IndexType::None);
    EXPECT_STREQ(desc.label, "");
}

TEST(PipelineDesc, AttributesForwardToTheVertexLayout) {
    PipelineDesc desc;
    // The first two attributes are packed in buffer 0: Float3 ends at byte 12, where UNorm8x4
    // starts, giving a stride of 16. The third sits in buffer 2 at offset 4 and takes 8 bytes,
    // giving 12.
    desc.attribute(VF::Float3).attribute(VF::UNorm8x4).attribute(VF::Float2, 4, 2).checkStride(99, 1);
    ASSERT_EQ(desc.vertexLayout.attributeCount, 3u);
    EXPECT_EQ(desc.vertexLayout.attributes[1].offset, 12);
    EXPECT_EQ(desc.vertexLayout.attributes[2].bufferIndex, 2);
    // The count is the highest buffer index used plus one, so buffer 1 is included although no
    // attribute reads it.
    EXPECT_EQ(desc.vertexLayout.bufferCount, 3u);
    EXPECT_EQ(desc.vertexLayout.buffers[0].stride, 16);
    EXPECT_EQ(desc.vertexLayout.buffers[2].stride, 12);
}

// The order of the chain matters: raster, depthStencil and blend replace a whole state, so each
// comes before the setters that adjust single fields of it. The other way round, the adjustments
// would be lost.
TEST(PipelineDesc, SettersChangeTheirFieldAndBlendSettersOnlyAttachmentZero) {
    BlendState three = BlendState::from(TF::RGBA32, 3, TF::Depth32);
    DepthStencilState depth = DepthStencilState::Disabled;
    // The reference 5 here and the depth bias 2 below are markers. They survive only if later
    // setters such as depthCompare and cullMode leave the rest of their state alone.
    depth.stencilReference = 5;
    RasterizerState raster = RasterizerState::Defaults;
    raster.depthBias = 2.0f;

    PipelineDesc desc;
    desc.shader(ShaderHandle{0x10007})
        .primitive(PrimitiveType::LineStrip)
        .index(IndexType::UInt32)
        .raster(raster)
        .cullMode(CullMode::Front)
        .faceWinding(FaceWinding::Clockwise)
        .numSamples(4)
        .depthStencil(depth)
        .depthCompare(CompareFunc::Greater)
        .depthWriteEnabled(true)
        .blend(three)
        .blendRGB(BF::SourceAlpha, BF::OneMinusSourceAlpha)
        .blendAlpha(BF::One, BF::Zero)
        .blendColor(0.1f, 0.2f, 0.3f, 0.4f)
        .blendFormat(TF::BGRA32_sRGB, TF::Depth24Stencil8)
        .colorWriteMask(ColorMask::Alpha);

    EXPECT_EQ(desc.shaderHandle.value, 0x10007u);
    EXPECT_EQ(desc.primitiveType, PrimitiveType::LineStrip);
    EXPECT_EQ(desc.indexType, IndexType::UInt32);
    EXPECT_EQ(desc.rasterizerState.depthBias, 2.0f);
    EXPECT_EQ(desc.rasterizerState.cullMode, CullMode::Front);
    EXPECT_EQ(desc.rasterizerState.faceWinding, FaceWinding::Clockwise);
    EXPECT_EQ(desc.rasterizerState.sampleCount, 4);
    EXPECT_EQ(desc.depthStencilState.stencilReference, 5);
    EXPECT_EQ(desc.depthStencilState.depthCompare, CompareFunc::Greater);
    // The Disabled state starts with depth writes off, so the 1 can only come from the setter.
    EXPECT_EQ(desc.depthStencilState.depthWriteEnabled, 1);

    const ColorState& first = desc.blendState.attachments[0];
    EXPECT_EQ(first.format, TF::BGRA32_sRGB);
    EXPECT_EQ(first.writeMask, ColorMask::Alpha);
    EXPECT_EQ(first.blend.enabled, 1);
    EXPECT_EQ(first.blend.sourceRGB, BF::SourceAlpha);
    EXPECT_EQ(first.blend.destinationRGB, BF::OneMinusSourceAlpha);
    EXPECT_EQ(first.blend.sourceAlpha, BF::One);
    EXPECT_EQ(first.blend.destinationAlpha, BF::Zero);
    // Index 3 lies past the attachment count of 3 and is compared too, so even the unused entry
    // must stay untouched.
    for (int i = 1; i < 4; ++i) {
        EXPECT_TRUE(sameBytes(desc.blendState.attachments[i], three.attachments[i])) << i;
    }
    // blendFormat replaces the first attachment's format and the depth format but must not reset
    // the count that came from the three-attachment state.
    EXPECT_EQ(desc.blendState.attachmentCount, 3);
    EXPECT_EQ(desc.blendState.depthFormat, TF::Depth24Stencil8);
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(memcmp(desc.blendState.blendColor, colour, sizeof(colour)), 0);

    // Only alpha: blending is enabled all the same.
    PipelineDesc alphaOnly;
    alphaOnly.blendAlpha(BF::SourceAlpha, BF::Zero);
    EXPECT_EQ(alphaOnly.blendState.attachments[0].blend.enabled, 1);
    // The RGB factors keep their default, so enabling blending through alpha leaves the colour
    // result as it was.
    EXPECT_EQ(alphaOnly.blendState.attachments[0].blend.sourceRGB, BF::One);
}

} // namespace
