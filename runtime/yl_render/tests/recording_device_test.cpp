// The recording device the rendering tests share: what it hands out, what it
// keeps and what it reports.
#include <gtest/gtest.h>

#include <cstring>

#include "render_support/recording_device.h"

using namespace yorla;
using rendertest::RecordingDevice;

namespace {

using Calls = std::vector<std::string>;

// A handle is the kind in the upper half and a count from 1 in the lower. Two buffers made in one
// call get 0x10001 and 0x10002, while the texture made after them still starts at 0x60001, since
// counts are not shared between kinds.
TEST(RecordingDevice, HandlesLookLiveAndCountPerKind) {
    RecordingDevice device;
    BufferDesc descs[2] = {BufferDesc::fromVertex(24, DisplayBufferUsage::Stream, 4),
                           BufferDesc::fromIndex(2, DisplayBufferUsage::Dynamic, 6)};
    BufferHandle buffers[2];
    device.implCreateBuffers(descs, 2, buffers);
    TextureHandle texture =
        device.implCreateTexture(TextureDesc::fromRenderTarget(4, 4, TexelFormat::RGBA32, 1));
    PipelineHandle pipeline = device.implCreatePipeline(PipelineDesc{});
    EXPECT_EQ(buffers[0].value, 0x10001u);
    EXPECT_EQ(buffers[1].value, 0x10002u);
    EXPECT_EQ(texture.value, 0x60001u);
    EXPECT_EQ(pipeline.value, 0x30001u);
    EXPECT_EQ(device.calls, (Calls{"implCreateBuffers 2 0x10001 0x10002", "implCreateTexture 0x60001",
                                   "implCreatePipeline 9 0x30001"}));
}

// A state set for one handle wins over the one set for its kind: 0x50002 is Ready although shaders
// as a whole are Failed.
TEST(RecordingDevice, StatesAreSetPerKindOrPerHandle) {
    RecordingDevice device;
    device.setState(GraphicsResourceType::Shader, GraphicsResourceState::Failed);
    device.setState(GraphicsResourceType::Shader, 0x50002, GraphicsResourceState::Ready);
    // The zero is a null handle, which reports NotCreated whatever state its kind was given.
    const uint32_t shaders[3] = {0x50001, 0x50002, 0};
    GraphicsResourceState states[3];
    // The length is in bytes, not handles: 12 here for three handles, and 4 in the texture query
    // below for one.
    device.queryResourceStates(GraphicsResourceType::Shader, shaders, sizeof(shaders), states);
    EXPECT_EQ(states[0], GraphicsResourceState::Failed);
    EXPECT_EQ(states[1], GraphicsResourceState::Ready);
    EXPECT_EQ(states[2], GraphicsResourceState::NotCreated);
    // The kind asked for decides, not the one in the handle's upper half: 0x50001 was Failed as a
    // shader and is Ready as a texture.
    device.queryResourceStates(GraphicsResourceType::Texture, shaders, 4, states);
    EXPECT_EQ(states[0], GraphicsResourceState::Ready) << "other kinds keep Ready";
}

TEST(RecordingDevice, KeepsCopiesOfWhatTheCallerMayChangeAfterwards) {
    RecordingDevice device;
    char label[] = "sprites";
    float data[4] = {1, 2, 3, 4};
    BufferDesc desc(DisplayBufferType::Vertex, DisplayBufferUsage::Immutable, sizeof(data), data, 16);
    desc.label = label;
    BufferHandle buffer;
    device.implCreateBuffers(&desc, 1, &buffer);
    device.implUpdateBuffer(buffer, data, 8);
    // The return value is the byte offset where the data landed. The first append starts at 0 and
    // takes 12 bytes, so the next starts at 12 and exactly fills the 16-byte buffer.
    EXPECT_EQ(device.implAppendBuffer(buffer, data, 12), 0u);
    EXPECT_EQ(device.implAppendBuffer(buffer, data, 4), 12u) << "after the frame's earlier append";
    device.implApplyUniforms(ShaderStageIndex::Fragment, 2, data, 16);
    uint8_t texels[16];
    memset(texels, 7, sizeof(texels));
    TextureHandle texture =
        device.implCreateTexture(TextureDesc::fromPixels(texels, 16, 2, 2, TexelFormat::RGBA32));
    TextureContent content{};
    content.data = texels;
    device.updateTexture(texture, content);
    // The sources are overwritten only after the last call that used them. A device that kept
    // pointers would show the new contents in the checks below. Seven characters are replaced, so
    // the label keeps its closing zero.
    memset(label, 'x', 7);
    memset(data, 0, sizeof(data));
    memset(texels, 0, sizeof(texels));

    ASSERT_EQ(device.buffers.size(), 1u);
    EXPECT_EQ(device.buffers[0].label, "sprites");
    EXPECT_EQ(device.buffers[0].data.size(), 16u);
    // The float 2 is 0x40000000 and fills bytes 4 to 7; in little-endian order its top byte, 0x40,
    // comes last, at index 7.
    EXPECT_EQ(device.buffers[0].data[7], 0x40) << "the float 2 as it was";
    EXPECT_EQ(device.updates.at(0).bytes.size(), 8u);
    EXPECT_EQ(device.appends.at(1).bytes.size(), 4u);
    ASSERT_EQ(device.uniforms.size(), 1u);
    EXPECT_EQ(device.uniforms[0].stage, ShaderStageIndex::Fragment);
    EXPECT_EQ(device.uniforms[0].slot, 2);
    // 2 x 2 texels of four bytes make the 16 bytes, still 7 although the source is now zero.
    EXPECT_EQ(device.textures.at(0).content, std::vector<uint8_t>(16, 7));
    EXPECT_EQ(device.textureUpdates.at(0).bytes, std::vector<uint8_t>(16, 7));
    device.commitFrame();
    EXPECT_EQ(device.implAppendBuffer(buffer, data, 4), 0u) << "a new frame appends from 0";
}

TEST(RecordingDevice, CapsTakeTheKindAndBackBufferFormat) {
    RecordingDevice device;
    EXPECT_EQ(device.getCaps()->plumbingType, GraphicsPlumbingType::Null);
    device.setCaps(GraphicsPlumbingType::D3D11, TexelFormat::BGRA32);
    const DisplayCaps* caps = device.getCaps();
    EXPECT_EQ(caps->plumbingType, GraphicsPlumbingType::D3D11);
    EXPECT_EQ(caps->backBufferColorFormat, TexelFormat::BGRA32);
    // setCaps takes no depth format, so this one is the device's own and holds beside the chosen
    // colour format.
    EXPECT_EQ(caps->backBufferDepthFormat, TexelFormat::Depth24Stencil8);
}

} // namespace
