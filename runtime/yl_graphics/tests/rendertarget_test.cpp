/*
 * Checks how a render target is built, resized and torn down, using a device that records
 * descriptions, call names and live counts. A description's attachments become textures in list
 * order, and a render buffer is then created over their handles. Texture numbers keep counting up
 * across creations, even after a destroy, so the expected handles follow directly from the order
 * of creation.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "recording_device.h"
#include "yl_graphics/rendertarget.h"

using namespace yorla;
using gfxtest::RecordingDevice;

namespace {

using Kind = GraphicsResourceType;

// Only the two formats are set; fromBackBuffer carries them into attachments 0 and 1.
DisplayCaps backBufferCaps() {
    DisplayCaps caps{};
    caps.backBufferColorFormat = TexelFormat::BGRA32;
    caps.backBufferDepthFormat = TexelFormat::Depth24Stencil8;
    return caps;
}

TEST(RenderTargetDescTest, ANewDescriptionHoldsFiveUnusedDefaults) {
    RenderTargetDesc desc;
    EXPECT_EQ(desc.count, 0u);
    EXPECT_STREQ(desc.label, "");
    // Walks the whole array rather than the first count entries: count is 0 here, and the defaults
    // must hold in unused slots too.
    for (const TextureDesc& t : desc.attachments) {
        EXPECT_EQ(t.content.data, nullptr);
        EXPECT_STREQ(t.label, "");
        EXPECT_EQ(t.format.width + t.format.height + t.format.depthOrSlices + t.format.rowPitch, 0u);
        EXPECT_EQ(int(t.format.texelFormat), 0);
        EXPECT_EQ(int(t.format.type), 0);
        EXPECT_EQ(t.format.ddsMarker, 0);
        EXPECT_EQ(t.samples, 1);
        EXPECT_EQ(t.maxAnisotropy, 1);
        EXPECT_EQ(t.lodMin, 0.0f);
        EXPECT_EQ(t.lodMax, FLT_MAX);
        EXPECT_EQ(int(t.usage), 0);
        EXPECT_EQ(int(t.minFilter), 5);
        EXPECT_EQ(int(t.magFilter), 1);
        EXPECT_EQ(int(t.wrapU) + int(t.wrapV) + int(t.wrapW), 0);
        EXPECT_EQ(t.samplerMode, 1);
        EXPECT_FALSE(t.renderTarget);
    }
}

TEST(RenderTargetTest, BackBufferTargetHasOneColourAndOneDepthAttachment) {
    RenderTargetDesc desc = RenderTargetDesc::fromBackBuffer(640, 480, backBufferCaps());
    ASSERT_EQ(desc.count, 2u);
    EXPECT_STREQ(desc.label, "Back buffer");

    RecordingDevice device;
    RenderTarget target = RenderTarget::from(device, desc);
    // A failed ASSERT ends the test, so textures[0] and textures[1] below are not read out of
    // range.
    ASSERT_EQ(device.textures.size(), 2u);
    EXPECT_EQ(device.textures[0].format.texelFormat, TexelFormat::BGRA32);
    EXPECT_EQ(device.textures[1].format.texelFormat, TexelFormat::Depth24Stencil8);
    for (const TextureDesc& t : device.textures) {
        EXPECT_TRUE(t.renderTarget);
        EXPECT_EQ(t.samples, 1);
        EXPECT_EQ(t.format.width, 640u);
        EXPECT_EQ(t.format.height, 480u);
    }

    // The attachment with a depth format goes to depthAttachment and is not counted, so two
    // textures give one colour attachment.
    EXPECT_EQ(target.numColorAttachments, 1u);
    EXPECT_EQ(target.colorAttachments[0].texture, TextureHandle::make(1, 1));
    EXPECT_EQ(target.colorAttachments[0].format, TexelFormat::BGRA32);
    EXPECT_EQ(target.depthAttachment.texture, TextureHandle::make(1, 2));
    EXPECT_EQ(target.depthAttachment.format, TexelFormat::Depth24Stencil8);
    EXPECT_EQ(target.width, 640);
    EXPECT_EQ(target.height, 480);
    EXPECT_EQ(target.samples, 1);
    EXPECT_EQ(target.renderBuffer, RenderBufferHandle::make(1, 1));

    ASSERT_EQ(device.renderBuffers.size(), 1u);
    const RenderBufferDesc& rb = device.renderBuffers[0];
    EXPECT_EQ(device.renderBufferLabels[0], "Back buffer");
    EXPECT_EQ(rb.numColorAttachments, 1u);
    EXPECT_EQ(rb.colorAttachments[0].texture, TextureHandle::make(1, 1));
    EXPECT_EQ(rb.depthAttachment.texture, TextureHandle::make(1, 2));
    // The render buffer has to come last, since its description holds the handles of the two
    // textures.
    EXPECT_EQ(device.calls.back(), "implCreateRenderBuffer 1");

    target.destroy(device);
    EXPECT_EQ(device.live[int(Kind::Texture)], 0);
    EXPECT_EQ(device.live[int(Kind::RenderBuffer)], 0);
    EXPECT_TRUE(target.renderBuffer.isNull());
    EXPECT_EQ(target.numColorAttachments, 0u);
    EXPECT_TRUE(target.depthAttachment.texture.isNull());
    target.destroy(device); // nothing left to destroy
    // The three matches are two textures and one render buffer from the first destroy. The second
    // finds the handles and the count reset and adds none.
    EXPECT_EQ(device.count("implDestroy"), 3);
}

// The last attachment decides the target's size and samples.
TEST(RenderTargetTest, ColourTargetsInOrderWithTheLastDecidingTheSize) {
    RenderTargetDesc desc = RenderTargetDesc::fromColor(TextureDesc::fromRenderTarget(64, 32, TexelFormat::RGBA32, 1));
    // Differs from the first attachment in size, format and sample count, so the checks can tell
    // which one supplied each value: 16 x 8 with 4 samples can come only from here.
    desc.attachments[1] = TextureDesc::fromRenderTarget(16, 8, TexelFormat::RGBA128F, 4);
    desc.count = 2;
    RecordingDevice device;
    RenderTarget target = RenderTarget::from(device, desc);
    EXPECT_EQ(target.numColorAttachments, 2u);
    EXPECT_EQ(target.colorAttachments[1].format, TexelFormat::RGBA128F);
    EXPECT_EQ(target.width, 16);
    EXPECT_EQ(target.height, 8);
    EXPECT_EQ(target.samples, 4);
    // Neither format is a depth format, so the depth attachment keeps its null handle and
    // TexelFormat::None.
    EXPECT_TRUE(target.depthAttachment.texture.isNull());
    EXPECT_EQ(target.depthAttachment.format, TexelFormat::None);
    EXPECT_TRUE(device.renderBuffers[0].depthAttachment.texture.isNull());
    EXPECT_STREQ(device.renderBuffers[0].label, "");
    target.destroy(device);
}

TEST(RenderTargetTest, ResizeKeepsFormatsFiltersAndSamplesButClampsAndDropsTheLabel) {
    TextureDesc color = TextureDesc::fromRenderTarget(100, 50, TexelFormat::RGBA32, 4);
    // After the resize the filters are still Nearest, while MirroredRepeat is lost and wrapping
    // reads Clamp.
    color.filter(SamplerFilter::Nearest, SamplerFilter::Nearest).wrap(SamplerWrap::MirroredRepeat);
    RenderTargetDesc desc = RenderTargetDesc::fromColor(color);
    desc.attachments[1] = TextureDesc::fromRenderTarget(100, 50, TexelFormat::Depth32, 4);
    desc.count = 2;
    desc.label = "Scene";
    RecordingDevice device;
    RenderTarget target = RenderTarget::from(device, desc);
    // Only the call log is emptied. The recorded descriptions stay, so the resized textures sit at
    // indices 2 and 3 of device.textures.
    device.calls.clear();

    target.resize(device, 300, 200);
    // The old render buffer goes before the textures it refers to, and the new one comes after the
    // new textures, so no render buffer exists without its attachments.
    EXPECT_EQ(device.calls, (std::vector<std::string>{
                                "implDestroyRenderBuffer 1", "implDestroyTexture 1", "implDestroyTexture 2",
                                "implCreateTexture 3", "implCreateTexture 4", "implCreateRenderBuffer 2",
                            }));
    ASSERT_EQ(device.textures.size(), 4u);
    const TextureDesc& resized = device.textures[2];
    EXPECT_EQ(resized.format.width, 300u);
    EXPECT_EQ(resized.format.height, 200u);
    EXPECT_EQ(resized.format.mipCount, 1);
    EXPECT_EQ(resized.format.type, TextureType::Texture2D);
    EXPECT_EQ(resized.format.texelFormat, TexelFormat::RGBA32);
    EXPECT_EQ(resized.format.rowPitch, 1200u); // 300 x 4 bytes
    EXPECT_EQ(resized.samples, 4);
    EXPECT_EQ(resized.minFilter, SamplerFilter::Nearest);
    EXPECT_EQ(resized.magFilter, SamplerFilter::Nearest);
    EXPECT_EQ(resized.wrapU, SamplerWrap::Clamp);
    EXPECT_EQ(resized.wrapV, SamplerWrap::Clamp);
    EXPECT_EQ(resized.wrapW, SamplerWrap::Clamp);
    EXPECT_EQ(resized.usage, DisplayBufferUsage::Immutable);
    EXPECT_EQ(resized.samplerMode, 1);
    EXPECT_EQ(resized.maxAnisotropy, 1);
    EXPECT_TRUE(resized.renderTarget);
    EXPECT_EQ(resized.content.data, nullptr);
    EXPECT_EQ(device.textures[3].format.texelFormat, TexelFormat::Depth32);
    EXPECT_EQ(device.textures[3].samples, 4);

    // The target does not carry the "Scene" label of its description, so the recreated render
    // buffer gets an empty one.
    EXPECT_EQ(device.renderBufferLabels.back(), "");
    EXPECT_EQ(target.width, 300);
    EXPECT_EQ(target.samples, 4);
    EXPECT_EQ(target.colorAttachments[0].texture, TextureHandle::make(1, 3));
    EXPECT_EQ(target.depthAttachment.texture, TextureHandle::make(1, 4));
    target.destroy(device);
    EXPECT_EQ(device.live[int(Kind::Texture)] + device.live[int(Kind::RenderBuffer)], 0);
}

TEST(RenderTargetTest, ARenderBufferThatIsNotReadyLeavesAnEmptyTargetAndAnErrorEntry) {
    RecordingDevice device;
    // Makes the device report Failed for render buffers only, so the failure comes after the
    // textures have been created.
    device.kindStates[Kind::RenderBuffer] = GraphicsResourceState::Failed;
    RenderTarget target;
    {
        RecordingSlot slot(0, YL_LOG_DEBUG);
        target = RenderTarget::from(device, RenderTargetDesc::fromBackBuffer(32, 32, backBufferCaps()));
        std::vector<RecordedEntry> entries = slot.recorder.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, "Failed to create render target");
        EXPECT_EQ(entries[0].level, YL_LOG_ERROR);
        EXPECT_EQ(entries[0].file, "runtime/yl_graphics/rendertarget");
        // The check pins the logged line number, so it breaks when the log entry reports another
        // line.
        EXPECT_EQ(entries[0].line, 113);
    }
    // A failed creation releases what it had already made, both the textures and the unusable
    // render buffer, so the caller has nothing to destroy.
    EXPECT_EQ(device.live[int(Kind::Texture)], 0);
    EXPECT_EQ(device.live[int(Kind::RenderBuffer)], 0);
    EXPECT_TRUE(target.renderBuffer.isNull());
    EXPECT_EQ(target.numColorAttachments, 0u);
    EXPECT_TRUE(target.depthAttachment.texture.isNull());
}

TEST(RenderTargetTest, CreateRenderBufferAttachesByFormat) {
    const TextureDesc descs[] = {
        TextureDesc::fromRenderTarget(8, 8, TexelFormat::Depth16, 1),
        TextureDesc::fromRenderTarget(8, 8, TexelFormat::RGBA32, 1),
        TextureDesc::fromRenderTarget(8, 8, TexelFormat::BGRA32, 1),
    };
    RecordingDevice device;
    RenderBufferDesc rb;
    rb.label = "Shadow";
    // The depth texture comes first in the list: it takes handle 1 but no colour slot, so handles
    // 2 and 3 land in colour slots 0 and 1. The call fills rb in place and keeps its label.
    RenderBufferHandle handle = RenderTarget::createRenderBuffer(rb, Span<const TextureDesc>(descs, 3), device);
    EXPECT_EQ(handle, RenderBufferHandle::make(1, 1));
    EXPECT_EQ(rb.depthAttachment.texture, TextureHandle::make(1, 1));
    ASSERT_EQ(rb.numColorAttachments, 2u);
    EXPECT_EQ(rb.colorAttachments[0].texture, TextureHandle::make(1, 2));
    EXPECT_EQ(rb.colorAttachments[1].texture, TextureHandle::make(1, 3));
    EXPECT_EQ(device.renderBufferLabels[0], "Shadow");
    EXPECT_EQ(device.renderBuffers[0].numColorAttachments, 2u);
}

} // namespace
