/*
 * Checks how records for buffers, textures, pipelines, shaders and render buffers are filled from
 * their descriptions. The init tests first set the record to 0xA5 bytes, so a field that init
 * forgets to write, or expects to be zero already, shows up as a wrong value. Two further tests
 * follow a buffer's slots: init sets their number, and nextSlot and appendNewFrame move the active
 * one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "yl_graphics/common_resources.h"

using namespace yorla;

namespace {

using Usage = DisplayBufferUsage;
using TF = TexelFormat;

TEST(CommonBuffer, InitCopiesTheDescriptionAndGivesRewritableBuffersTwoSlots) {
    struct Case {
        Usage usage;
        uint32_t slots;
    };
    // An immutable buffer has a single copy; the other two usages get two, which nextSlot then
    // alternates between.
    const Case cases[] = {{Usage::Immutable, 1}, {Usage::Dynamic, 2}, {Usage::Stream, 2}};
    for (const Case& c : cases) {
        CommonBuffer buffer;
        memset(&buffer, 0xA5, sizeof(buffer));
        buffer.init(BufferDesc(DisplayBufferType::Index, c.usage, 96, nullptr, 4));
        EXPECT_EQ(buffer.size, 96u);
        EXPECT_EQ(buffer.type, DisplayBufferType::Index);
        EXPECT_EQ(buffer.usage, c.usage);
        EXPECT_EQ(buffer.numSlots, c.slots);
        EXPECT_EQ(buffer.appendOffset, 0u);
        EXPECT_EQ(buffer.lastUpdateFrame, 0u);
        EXPECT_EQ(buffer.lastAppendFrame, 0u);
        EXPECT_EQ(buffer.activeSlot, 0u);
    }
}

TEST(CommonBuffer, NextSlotCyclesThroughTheCopies) {
    CommonBuffer single;
    single.init(BufferDesc(DisplayBufferType::Vertex, Usage::Immutable, 16, "", 16));
    // With a single slot the step wraps at once, so the result stays 0.
    EXPECT_EQ(single.nextSlot(), 0u);
    EXPECT_EQ(single.nextSlot(), 0u);

    CommonBuffer twice;
    twice.init(BufferDesc(DisplayBufferType::Vertex, Usage::Stream, 16, nullptr, 16));
    // init leaves slot 0 active and nextSlot advances before it returns, so the first result is 1,
    // not 0.
    const uint32_t expected[] = {1, 0, 1, 0};
    for (uint32_t slot : expected) {
        EXPECT_EQ(twice.nextSlot(), slot);
        EXPECT_EQ(twice.activeSlot, slot);
    }
}

// appendNewFrame compares the given frame with lastAppendFrame. On a difference it clears the
// append offset and moves to the next slot. Storing the frame is left to the caller, who must do
// it, or each further call in that frame restarts the buffer again.
TEST(CommonBuffer, AppendNewFrameRestartsOnlyOnAnotherFrameAndDoesNotStoreIt) {
    CommonBuffer buffer;
    buffer.init(BufferDesc(DisplayBufferType::Vertex, Usage::Dynamic, 256, nullptr, 16));
    struct Step {
        uint32_t frame;
        uint32_t storedFrame; // what the caller keeps in lastAppendFrame before the call
        bool isNew;
        uint32_t slot;
    };
    // Frame 0 is the record's own; frame 5 stays new until the caller stores it.
    const Step steps[] = {
        {0, 0, false, 0}, {5, 0, true, 1}, {5, 0, true, 0}, {5, 5, false, 0}, {6, 5, true, 1},
    };
    for (const Step& step : steps) {
        buffer.lastAppendFrame = step.storedFrame;
        // An offset other than 0 before each call makes the reset visible: a new frame gives 0, a
        // known one keeps 48. The slot carries over between steps, so the two calls with frame 5
        // not yet stored move it from 0 to 1 and back to 0.
        buffer.appendOffset = 48;
        EXPECT_EQ(buffer.appendNewFrame(step.frame), step.isNew) << step.frame;
        EXPECT_EQ(buffer.appendOffset, step.isNew ? 0u : 48u) << step.frame;
        EXPECT_EQ(buffer.activeSlot, step.slot) << step.frame;
        EXPECT_EQ(buffer.lastAppendFrame, step.storedFrame) << step.frame;
    }
}

TEST(CommonTexture, InitTakesTheDefaultColourFormatForUndefinedAndCopiesTheSampler) {
    struct Case {
        TF format;
        Usage usage;
        TF expected;
        uint32_t slots;
    };
    // Only Undefined takes the default passed to init; a depth format is kept as it is.
    const Case cases[] = {
        {TF::Undefined, Usage::Immutable, TF::BGRA32_sRGB, 1},
        {TF::RGBA32, Usage::Immutable, TF::RGBA32, 1},
        {TF::Depth32, Usage::Dynamic, TF::Depth32, 2},
        {TF::Undefined, Usage::Stream, TF::BGRA32_sRGB, 2},
    };
    for (const Case& c : cases) {
        // The shape is built with a real format and the case's format is put in afterwards, so
        // Undefined reaches init and not the shape builder. The last two arguments are 3 levels
        // and 5 slices.
        TextureFormat shape = TextureFormat::from(TextureType::Array, 64, 32, 1, TF::RGBA32, 3, 5);
        shape.texelFormat = c.format;
        TextureDesc desc = TextureDesc::fromFormat(shape, c.usage);
        desc.filter(SamplerFilter::LinearMipNearest, SamplerFilter::Linear)
            .wrap(SamplerWrap::MirroredRepeat, SamplerWrap::ClampToEdge, SamplerWrap::Clamp);
        desc.format.mipCount = 3; // a dynamic description keeps one level
        desc.samples = 4;
        desc.maxAnisotropy = 8;
        desc.samplerMode = 2;
        desc.renderTarget = true;
        desc.lodMin = 1.0f;

        CommonTexture texture;
        memset(&texture, 0xA5, sizeof(texture));
        texture.init(desc, TF::BGRA32_sRGB);
        EXPECT_EQ(texture.format, c.expected);
        EXPECT_EQ(texture.numSlots, c.slots);
        EXPECT_EQ(texture.usage, c.usage);
        EXPECT_EQ(texture.type, TextureType::Array);
        EXPECT_EQ(texture.renderTarget, 1);
        EXPECT_EQ(texture.width, 64u);
        EXPECT_EQ(texture.height, 32u);
        // For an array this is the slice count, 5, not the depth of 1 given with the shape.
        EXPECT_EQ(texture.depthOrSlices, 5u);
        EXPECT_EQ(texture.mipCount, 3u);
        EXPECT_EQ(texture.samples, 4);
        EXPECT_EQ(texture.minFilter, SamplerFilter::LinearMipNearest);
        EXPECT_EQ(texture.magFilter, SamplerFilter::Linear);
        EXPECT_EQ(texture.wrapU, SamplerWrap::MirroredRepeat);
        EXPECT_EQ(texture.wrapV, SamplerWrap::ClampToEdge);
        EXPECT_EQ(texture.wrapW, SamplerWrap::Clamp);
        EXPECT_EQ(texture.samplerMode, 2);
        EXPECT_EQ(texture.maxAnisotropy, 8);
        EXPECT_EQ(texture.lastUpdateFrame, 0u);
        EXPECT_EQ(texture.activeSlot, 0u);
    }
}

TEST(CommonPipeline, InitSubstitutesTheDefaultFormatsAndSizesTheIndex) {
    struct Case {
        IndexType index;
        int8_t indexSize;
        TF color;
        TF depth;
        TF expectedColor;
        TF expectedDepth;
    };
    // Undefined means take the default, while None is a choice of its own and stays. Index types
    // other than the 16- and 32-bit ones, the cast value 3 included, have size -1.
    const Case cases[] = {
        {IndexType::None, -1, TF::Undefined, TF::Undefined, TF::BGRA32_sRGB, TF::Depth24Stencil8},
        {IndexType::UInt16, 2, TF::RGBA128F, TF::None, TF::RGBA128F, TF::None},
        {IndexType::UInt32, 4, TF::Undefined, TF::Depth16, TF::BGRA32_sRGB, TF::Depth16},
        {IndexType(3), -1, TF::RGBA32, TF::Undefined, TF::RGBA32, TF::Depth24Stencil8},
    };
    for (const Case& c : cases) {
        RasterizerState raster = RasterizerState::Defaults;
        raster.sampleCount = 4;
        raster.depthBias = 0.5f;
        raster.slopeScale = 1.5f;
        raster.biasClamp = 2.5f;
        PipelineDesc desc;
        desc.blend(BlendState::from(TF::Undefined, 2, c.depth)).blendFormat(c.color, c.depth);
        desc.shader(ShaderHandle{0x30009}).index(c.index).raster(raster).blendColor(0.1f, 0.2f, 0.3f, 0.4f);

        CommonPipeline pipeline;
        // The cast to void* marks the raw overwrite of a class object as deliberate, which
        // compilers may otherwise warn about.
        memset(static_cast<void*>(&pipeline), 0xA5, sizeof(pipeline));
        pipeline.init(desc, TF::BGRA32_sRGB, TF::Depth24Stencil8);
        EXPECT_EQ(pipeline.indexSize, c.indexSize) << int(c.index);
        EXPECT_EQ(pipeline.colorFormats[0], c.expectedColor) << int(c.index);
        EXPECT_EQ(pipeline.depthFormat, c.expectedDepth) << int(c.index);
        // The description names a colour format for the first attachment only. The other three
        // entries take the default, even the two beyond the attachments in use.
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(pipeline.colorFormats[i], TF::BGRA32_sRGB) << i;
        }
        EXPECT_EQ(pipeline.shader.value, 0x30009u);
        EXPECT_EQ(pipeline.numColorAttachments, 2u);
        EXPECT_EQ(pipeline.sampleCount, 4u);
        EXPECT_EQ(pipeline.depthBias, 0.5f);
        EXPECT_EQ(pipeline.slopeScale, 1.5f);
        EXPECT_EQ(pipeline.biasClamp, 2.5f);
        EXPECT_EQ(pipeline.blendColor[0], 0.1f);
        EXPECT_EQ(pipeline.blendColor[3], 0.4f);
    }
}

TEST(CommonShader, InitKeepsBlockSizesAndSamplerTypesPerStage) {
    // Two 4 x 4 float matrices share block 0, 2 x 64 = 128 bytes; naming block 1 next opens it
    // with a Float3 of 12. The compute block holds four Float4, 4 x 16 = 64.
    ShaderDesc desc{};
    desc.vertexUniform("c_mvpMatrix", UniformType::Matrix4x4, 0)
        .vertexUniform("c_textureMatrix", UniformType::Matrix4x4, 0)
        .vertexUniform("c_tint", UniformType::Float3, 1)
        .fragmentSampler("s_albedo", TextureType::Texture2D)
        .fragmentSampler("s_sky", TextureType::Cube)
        .computeUniformBlock(UniformBlock::fromUniform("c_params", UniformType::Float4, 4));

    CommonShader shader;
    memset(&shader, 0xA5, sizeof(shader));
    shader.init(desc);
    const CommonShader::Stage& vertex = shader.stages[0];
    EXPECT_EQ(vertex.numUniformBlocks, 2);
    EXPECT_EQ(vertex.numSamplers, 0);
    EXPECT_EQ(vertex.blockSizes[0], 128);
    EXPECT_EQ(vertex.blockSizes[1], 12);
    EXPECT_EQ(vertex.blockSizes[2], 0);
    EXPECT_EQ(vertex.samplerTypes[0], TextureType::Undefined);
    const CommonShader::Stage& fragment = shader.stages[1];
    EXPECT_EQ(fragment.numUniformBlocks, 0);
    EXPECT_EQ(fragment.numSamplers, 2);
    EXPECT_EQ(fragment.samplerTypes[0], TextureType::Texture2D);
    EXPECT_EQ(fragment.samplerTypes[1], TextureType::Cube);
    // Index 11 is the last of the 12 samplers, so the clearing is checked at the very end of the
    // array.
    EXPECT_EQ(fragment.samplerTypes[11], TextureType::Undefined);
    EXPECT_EQ(fragment.blockSizes[0], 0);
    EXPECT_EQ(shader.stages[2].numUniformBlocks, 1);
    EXPECT_EQ(shader.stages[2].blockSizes[0], 64);
}

TEST(CommonRenderBuffer, InitKeepsTheUsedAttachmentsAsBytesAndClearsTheRest) {
    RenderBufferDesc desc;
    desc.attachColor(TextureHandle{0x10001})
        .attachColor(TextureHandle{0x20002})
        .attachDepth(TextureHandle{0x30003});
    desc.colorAttachments[1].mipLevel = 3;
    desc.colorAttachments[1].slice = 258; // kept to its low byte
    desc.depthAttachment.slice = 5;

    CommonRenderBuffer record;
    memset(static_cast<void*>(&record), 0xA5, sizeof(record));
    record.init(desc);
    EXPECT_EQ(record.numColorAttachments, 2u);
    EXPECT_EQ(record.colorAttachments[0].texture.value, 0x10001u);
    EXPECT_EQ(record.colorAttachments[0].mipLevel, 0);
    EXPECT_EQ(record.colorAttachments[1].texture.value, 0x20002u);
    EXPECT_EQ(record.colorAttachments[1].mipLevel, 3);
    // 258 is 256 + 2, so 2 remains in one byte.
    EXPECT_EQ(record.colorAttachments[1].slice, 2);
    // Attachments past the count are zeroed, so no stale handle is left in them.
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(record.colorAttachments[i].texture.value, 0u);
        EXPECT_EQ(record.colorAttachments[i].mipLevel, 0);
        EXPECT_EQ(record.colorAttachments[i].slice, 0);
    }
    EXPECT_EQ(record.depthAttachment.texture.value, 0x30003u);
    EXPECT_EQ(record.depthAttachment.slice, 5);
}

} // namespace
