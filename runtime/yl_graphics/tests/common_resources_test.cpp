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
    EXPECT_EQ(single.nextSlot(), 0u);
    EXPECT_EQ(single.nextSlot(), 0u);

    CommonBuffer twice;
    twice.init(BufferDesc(DisplayBufferType::Vertex, Usage::Stream, 16, nullptr, 16));
    const uint32_t expected[] = {1, 0, 1, 0};
    for (uint32_t slot : expected) {
        EXPECT_EQ(twice.nextSlot(), slot);
        EXPECT_EQ(twice.activeSlot, slot);
    }
}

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
    const Case cases[] = {
        {TF::Undefined, Usage::Immutable, TF::BGRA32_sRGB, 1},
        {TF::RGBA32, Usage::Immutable, TF::RGBA32, 1},
        {TF::Depth32, Usage::Dynamic, TF::Depth32, 2},
        {TF::Undefined, Usage::Stream, TF::BGRA32_sRGB, 2},
    };
    for (const Case& c : cases) {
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
    EXPECT_EQ(record.colorAttachments[1].slice, 2);
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(record.colorAttachments[i].texture.value, 0u);
        EXPECT_EQ(record.colorAttachments[i].mipLevel, 0);
        EXPECT_EQ(record.colorAttachments[i].slice, 0);
    }
    EXPECT_EQ(record.depthAttachment.texture.value, 0x30003u);
    EXPECT_EQ(record.depthAttachment.slice, 5);
}

} // namespace
