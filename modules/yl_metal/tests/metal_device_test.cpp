// Caps, the frame cycle, uniforms, buffers, the object table's delayed
// release and the failures the back end reports, on a headless device.
#include "metal_test_support.h"

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace yorla;
using namespace metaltest;

namespace {

using DeviceTest = MetalTest;

// Checks the capabilities a headless device reports, field by field, then their string form and
// the device name.
TEST_F(DeviceTest, CapsFields) {
    const DisplayCaps* caps = m_backEnd.getCaps();
    EXPECT_EQ(caps->features, 31u);
    EXPECT_EQ(caps->plumbingType, GraphicsPlumbingType::Metal);
    EXPECT_EQ(caps->gpuVendor, GPUVendor::Unknown);
    EXPECT_EQ(caps->filled, 1);
    EXPECT_EQ(caps->debugLabels, 0);
    for (int f = 0; f < k_texelFormatCount; ++f) {
        // Formats that none of the ranges below covers, 0, 1 and 13 to 22, must have no flag set.
        // Formats 13 to 18 are the BC ones, for which the back end has no pixel format.
        uint8_t expected = 0;
        if (f >= 2 && f <= 8)
            expected = 0xEF;
        if (f == 9)
            expected = 0x0B;
        if (f >= 10 && f <= 12)
            expected = 0xFD;
        if (f >= 23)
            expected = 5; // the layer grants the ASTC feature set
        // The format's number is added to the message, since the loop would otherwise not tell
        // which one failed.
        EXPECT_EQ(caps->texelFormatFlags[f], expected) << f;
    }
    EXPECT_EQ(caps->sizeLimits[0], 8192u);
    EXPECT_EQ(caps->sizeLimits[1], 2048u);
    EXPECT_EQ(caps->sizeLimits[2], 8u);
    EXPECT_EQ(caps->sizeLimits[3], 8192u);
    EXPECT_EQ(caps->maxAnisotropy, 16.0f);
    EXPECT_EQ(caps->furtherLimits[0], 8u);
    EXPECT_EQ(caps->furtherLimits[1], 0u);
    EXPECT_EQ(caps->backBufferColorFormat, TexelFormat::BGRA32);
    EXPECT_EQ(caps->backBufferDepthFormat, TexelFormat::Depth24Stencil8);
    char text[64];
    displayCapsToString(*caps, text, sizeof text);
    EXPECT_STREQ(text, "0_0_1_0_8192_8192_0");
    // The name is kept exactly when it has fewer than 32 bytes.
    const std::string& name = m_device->name();
    // The field has 32 bytes including the terminating zero. A name of 31 characters is kept; one
    // of 32 is dropped as a whole, not cut short.
    EXPECT_EQ(std::string(caps->deviceName), name.size() >= 32 ? std::string() : name);
    // A dropped or empty name reads as "Unknown" through the getter, while the field itself stays
    // empty.
    EXPECT_STREQ(caps->getDeviceName(), name.size() >= 32 || name.empty() ? "Unknown" : name.c_str());
}

TEST_F(DeviceTest, DebugFlagsTurnLabelsOnAndGivenFormatsAreKept) {
    // The fixture has already started the back end. Flags and formats are taken over during init,
    // so it has to be restarted for the changes to count.
    m_backEnd.shutdown();
    m_flags.debug = 1;
    m_desc.colorFormat = TexelFormat::RGBA32;
    m_desc.depthFormat = TexelFormat::Depth32;
    m_backEnd.init(m_config);
    EXPECT_EQ(m_backEnd.getCaps()->debugLabels, 1);
    EXPECT_EQ(m_backEnd.getCaps()->backBufferColorFormat, TexelFormat::RGBA32);
    EXPECT_EQ(m_backEnd.getCaps()->backBufferDepthFormat, TexelFormat::Depth32);
    BufferDesc desc(DisplayBufferType::Vertex, DisplayBufferUsage::Dynamic, 64, nullptr, 8);
    desc.label = "vertices";
    BufferHandle handle;
    m_backEnd.implCreateBuffers(&desc, 1, &handle);
    YlMetalBuffer& record = m_backEnd.pools.at<GraphicsResourceType::Buffer>(handle);
    // Index 1 is the dynamic buffer's second copy: the label must reach both copies, not just the
    // first.
    EXPECT_EQ(m_backEnd.objects.get(record.objects[1])->label(), "vertices");
    m_backEnd.implDestroyBuffers(&handle, 1);
}

TEST(MetalObjectTable, CapacityOrderAndGrowth) {
    GraphicsConfig config; // the display's numbers
    YlMetalIDPool table;
    table.init(config);
    EXPECT_EQ(table.capacity, 30720);
    // Numbering starts at 1, because 0 in a record means that there is no object.
    EXPECT_EQ(table.allocateSlot(), 1);
    EXPECT_EQ(table.allocateSlot(), 2);
    table.dispose();

    GraphicsConfig tiny{};
    tiny.numBuffers = 1;
    tiny.numPipelines = tiny.numShaders = tiny.numTextures = tiny.numExtraObjects = 0;
    table.init(tiny); // 2 x 2 = 4 slots: 1..3 usable
    ASSERT_EQ(table.capacity, 4);
    for (int32_t expected = 1; expected <= 3; ++expected) {
        EXPECT_EQ(table.allocateSlot(), expected);
    }
    // Slot 2 is released in frame 10 and slot 1 in frame 11. Neither is free yet: a release waits
    // until collectGarbage is called with a frame at least 3 later.
    table.releaseResource(10, 2);
    table.releaseResource(11, 1);
    // Slots 1 to 3 are all taken or waiting, so the table grows from 4 to 8 instead of reusing one
    // early.
    EXPECT_EQ(table.allocateSlot(), 4); // the table doubles
    EXPECT_EQ(table.capacity, 8);
    // The releases survive the growth in their order.
    table.collectGarbage(13);
    // Growth added slots 4 to 7 and 4 is in use, which leaves 5, 6 and 7. At frame 13 the release
    // of frame 10 is due and adds slot 2; that of frame 11 is not.
    EXPECT_EQ(table.numFree, 3 + 1);
    // The slot freed last is handed out first, so 2 comes before the fresh slot 5.
    EXPECT_EQ(table.allocateSlot(), 2);
    // At frame 14 the release of frame 11 falls due and slot 1 returns. After it the unused slots
    // follow from 5.
    table.collectGarbage(14);
    EXPECT_EQ(table.allocateSlot(), 1);
    EXPECT_EQ(table.allocateSlot(), 5);
    table.dispose();
}

// A stream buffer has two copies. Appends of one frame go into the same copy one after the other,
// and the first append of the next frame switches copies and starts at 0.
TEST_F(DeviceTest, AppendsShareTheActiveCopyWithinAFrame) {
    BufferDesc desc(DisplayBufferType::Vertex, DisplayBufferUsage::Stream, 64, nullptr, 4);
    BufferHandle handle;
    m_backEnd.implCreateBuffers(&desc, 1, &handle);
    ASSERT_EQ(state(GraphicsResourceType::Buffer, handle.value), GraphicsResourceState::Ready);
    YlMetalBuffer& record = m_backEnd.pools.at<GraphicsResourceType::Buffer>(handle);
    uint8_t a[10], b[6];
    memset(a, 0xAA, sizeof a);
    memset(b, 0xBB, sizeof b);
    EXPECT_EQ(m_backEnd.implAppendBuffer(handle, a, 10), 0u);
    EXPECT_EQ(record.common.activeSlot, 1u); // the first append of the first frame moves the slot
    // The first append ended at 10, and the next one starts at the following multiple of 4, which
    // is 12. The stored end, 12 + 6 = 18, is not rounded.
    EXPECT_EQ(m_backEnd.implAppendBuffer(handle, b, 6), 12u);
    EXPECT_EQ(record.common.appendOffset, 18u);
    // Slot 1 is active, so the data is looked for in copy 1. The bytes checked are the last of the
    // first append and both ends of the second.
    auto* copy1 = static_cast<mtl::Buffer*>(m_backEnd.objects.get(record.objects[1]));
    const uint8_t* bytes = static_cast<const uint8_t*>(copy1->contents());
    EXPECT_EQ(bytes[9], 0xAA);
    EXPECT_EQ(bytes[12], 0xBB);
    EXPECT_EQ(bytes[17], 0xBB);

    // A commit without a pass does nothing, so an empty pass is recorded to make the frame
    // advance.
    RenderTargetCommand command{};
    command.color[0].action = RenderTargetAction::Clear;
    command.depthAction = command.stencilAction = RenderTargetAction::DontCare;
    m_backEnd.beginPass(k_backBufferHandle, command, k_size, k_size);
    m_backEnd.endPass();
    m_backEnd.commitFrame();
    // In the new frame the offset is 0 again and copy 0 is active, so the copy used by the frame
    // just committed is not overwritten.
    EXPECT_EQ(m_backEnd.implAppendBuffer(handle, b, 6), 0u);
    EXPECT_EQ(record.common.activeSlot, 0u);
    auto* copy0 = static_cast<mtl::Buffer*>(m_backEnd.objects.get(record.objects[0]));
    EXPECT_EQ(static_cast<const uint8_t*>(copy0->contents())[0], 0xBB);
    m_backEnd.implDestroyBuffers(&handle, 1);
}

// Follows updates through the copies of a resource: a single copy for an immutable buffer, two for
// a dynamic buffer and a dynamic texture.
TEST_F(DeviceTest, UpdatesWriteTheNextCopy) {
    // Reads the first byte of one copy straight from the buffer's memory. The slot must name a
    // copy that exists.
    auto firstByte = [&](const YlMetalBuffer& record, int slot) {
        auto* buffer = static_cast<mtl::Buffer*>(m_backEnd.objects.get(record.objects[slot]));
        return static_cast<const uint8_t*>(buffer->contents())[0];
    };
    // The arrays differ in their first byte, 1, 2 and 3, which is enough to tell who wrote a copy
    // last.
    const uint8_t initial[16] = {1}, a[16] = {2}, b[16] = {3};
    // An immutable buffer has one copy: an update overwrites it.
    BufferDesc fixed(DisplayBufferType::Vertex, DisplayBufferUsage::Immutable, 16, initial, 4);
    BufferDesc dynamic(DisplayBufferType::Vertex, DisplayBufferUsage::Dynamic, 16, nullptr, 4);
    BufferHandle handles[2];
    m_backEnd.implCreateBuffers(&fixed, 1, &handles[0]);
    m_backEnd.implCreateBuffers(&dynamic, 1, &handles[1]);
    YlMetalBuffer& one = m_backEnd.pools.at<GraphicsResourceType::Buffer>(handles[0]);
    // A 0 in the second place means that no second copy was made.
    EXPECT_EQ(one.objects[1], 0);
    EXPECT_EQ(firstByte(one, 0), 1);
    m_backEnd.implUpdateBuffer(handles[0], a, 16);
    EXPECT_EQ(firstByte(one, 0), 2);
    // Two copies: updates alternate between them.
    YlMetalBuffer& two = m_backEnd.pools.at<GraphicsResourceType::Buffer>(handles[1]);
    // Slot 0 is active at first. The first update therefore writes copy 1 and the second goes back
    // to copy 0, even within one frame.
    m_backEnd.implUpdateBuffer(handles[1], a, 16);
    m_backEnd.implUpdateBuffer(handles[1], b, 16);
    EXPECT_EQ(firstByte(two, 1), 2);
    EXPECT_EQ(firstByte(two, 0), 3);
    // The record notes the frame of its last update.
    EXPECT_EQ(two.common.lastUpdateFrame, m_backEnd.frame);
    m_backEnd.implDestroyBuffers(handles, 2);

    // A dynamic texture: the update goes into the next copy.
    TextureHandle texture = m_backEnd.implCreateTexture(TextureDesc::fromFormat(
        TextureFormat::from2D(2, 2, TexelFormat::RGBA32, 1), DisplayBufferUsage::Dynamic));
    ASSERT_EQ(state(GraphicsResourceType::Texture, texture.value), GraphicsResourceState::Ready);
    uint8_t texels[16];
    for (int i = 0; i < 16; ++i) {
        // The values run from 0 to 9 * 15 = 135, so they fit into a byte and no two are equal.
        // Swapped rows, texels or channels would show.
        texels[i] = uint8_t(9 * i);
    }
    TextureContent content{};
    content.init(texels, sizeof texels, TextureFormat::from2D(2, 2, TexelFormat::RGBA32, 1));
    m_backEnd.updateTexture(texture, content);
    // The texture started on copy 0; the update wrote copy 1 and made it the active one.
    EXPECT_EQ(m_backEnd.pools.at<GraphicsResourceType::Texture>(texture).common.activeSlot, 1u);
    uint8_t out[16] = {};
    // The row length is 2 texels of 4 bytes, which is 8.
    textureObject(texture)->getBytes(out, 8, mtl::Region::make2D(0, 0, 2, 2), 0);
    EXPECT_EQ(0, memcmp(out, texels, 16));
    m_backEnd.implDestroyTexture(texture);
}

// Threads of this process named like the device thread.
int deviceThreadCount() {
    // Linux lists each thread of the process as a directory here, with the thread's name in its
    // comm file.
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) {
        // A count of -1 makes the caller's check for at least one thread fail, where the process
        // directory cannot be read.
        return -1;
    }
    while (dirent* entry = readdir(dir)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        // getline drops the newline that ends comm, so the name can be compared as it is. If a
        // thread ends before its file is opened, the read fails and the thread is not counted.
        if (std::getline(comm, name) && name == "mtl-device") {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

// Uploads are queued on the device thread and hold the device; once the back
// end is shut, dropping the caller's device must end that thread at once (one
// still running while the process exits crashes inside the driver).
TEST_F(DeviceTest, ShutdownLetsQueuedUploadsFinish) {
    const int before = deviceThreadCount();
    // The fixture's own device must show up in the count, or the comparison at the end would prove
    // nothing.
    ASSERT_GE(before, 1);
    const uint32_t side = 1024;
    // Each texture takes 1024 * 1024 * 4 bytes, 4 MiB. Eight of them give the device thread enough
    // work that uploads can still be queued at shutdown.
    std::vector<uint8_t> texels(size_t(side) * side * 4, 0x5a);
    for (int i = 0; i < 8; ++i) {
        TextureHandle texture = m_backEnd.implCreateTexture(TextureDesc::fromFormat(
            TextureFormat::from2D(side, side, TexelFormat::RGBA32, 1), DisplayBufferUsage::Dynamic));
        TextureContent content{};
        content.init(texels.data(), texels.size(), TextureFormat::from2D(side, side, TexelFormat::RGBA32, 1));
        m_backEnd.updateTexture(texture, content);
        // Destroyed straight after the update, while its upload may still be waiting on the device
        // thread.
        m_backEnd.implDestroyTexture(texture);
    }
    m_backEnd.shutdown();
    // The fixture's references go after the shutdown, so that none of them keeps the device and
    // its thread alive.
    s_view = nullptr;
    m_device = nullptr;
    // Counted at once, without waiting: a thread that was still finishing would keep the number at
    // its old value and fail the test.
    EXPECT_LE(deviceThreadCount(), before - 1);
}

// The limits on each side: filling a buffer exactly works, one byte more is refused.
TEST_F(DeviceTest, WritesPastTheEndAreRefused) {
    // Gathers the errors logged during the test; they are compared as a whole at the end.
    RecordingSlot slot(0, YL_LOG_ERROR);
    uint8_t bytes[64] = {};
    BufferDesc desc(DisplayBufferType::Vertex, DisplayBufferUsage::Stream, 32, nullptr, 4);
    BufferHandle handle;
    m_backEnd.implCreateBuffers(&desc, 1, &handle);
    YlMetalBuffer& record = m_backEnd.pools.at<GraphicsResourceType::Buffer>(handle);
    EXPECT_EQ(m_backEnd.implAppendBuffer(handle, bytes, 16), 0u);
    EXPECT_EQ(m_backEnd.implAppendBuffer(handle, bytes, 16), 16u); // ends exactly at 32
    m_backEnd.implAppendBuffer(handle, bytes, 1);                  // at 32: refused
    // A refused append changes nothing: the end stays at 32 and copy 1 stays active.
    EXPECT_EQ(record.common.appendOffset, 32u);
    EXPECT_EQ(record.common.activeSlot, 1u);
    m_backEnd.implUpdateBuffer(handle, bytes, 32);
    m_backEnd.implUpdateBuffer(handle, bytes, 33); // refused: the slot stays
    // The full update of 32 bytes moved the slot from 1 to 0. Had the one of 33 bytes been taken,
    // it would be back at 1.
    EXPECT_EQ(record.common.activeSlot, 0u);
    m_backEnd.implDestroyBuffers(&handle, 1);

    RenderTargetCommand command{};
    command.color[0].action = RenderTargetAction::Clear;
    command.depthAction = command.stencilAction = RenderTargetAction::DontCare;
    // Uniforms outside a pass are ignored, so the limit can be tested only inside one.
    m_backEnd.beginPass(k_backBufferHandle, command, k_size, k_size);
    // Sets the offset by hand to 64 bytes before the end, which saves filling the whole buffer
    // with calls.
    m_backEnd.uniformOffset = m_backEnd.uniformBufferSize - 64;
    m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 0, bytes, 64); // ends exactly at the end
    EXPECT_EQ(m_backEnd.uniformOffset, m_backEnd.uniformBufferSize);
    m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 0, bytes, 1);
    // The refused byte leaves the offset at the end, so nothing is written behind the buffer.
    EXPECT_EQ(m_backEnd.uniformOffset, m_backEnd.uniformBufferSize);
    m_backEnd.endPass();
    m_backEnd.commitFrame();
    // The exact list also shows that the writes ending right at the limit logged no error.
    std::vector<std::string> messages = slot.recorder.messages();
    EXPECT_EQ(messages, (std::vector<std::string>{"Append of 1 bytes exceeds the buffer",
                                                  "Buffer update of 33 bytes exceeds the buffer",
                                                  "Uniform buffer full: 1 bytes refused"}));
}

TEST_F(DeviceTest, TexturesWithEqualSamplerSettingsShareOneState) {
    uint8_t texels[16] = {};
    // Builds textures that differ just in the two sampler settings passed in, so a difference in
    // their sampler objects must come from those.
    auto make = [&](float lodMax, SamplerWrap wrap) {
        TextureDesc desc = TextureDesc::fromPixels(texels, sizeof texels, 2, 2, TexelFormat::RGBA32);
        desc.lodMax = lodMax;
        desc.wrap(wrap);
        return m_backEnd.implCreateTexture(desc);
    };
    TextureHandle a = make(2.0f, SamplerWrap::Repeat);
    // The largest level differs from that of the first texture by 0.0004, too little to give
    // another cache key. The two must share one sampler state.
    TextureHandle b = make(2.0004f, SamplerWrap::Repeat);
    TextureHandle c = make(2.0f, SamplerWrap::MirroredRepeat);
    auto sampler = [&](TextureHandle t) {
        return m_backEnd.pools.at<GraphicsResourceType::Texture>(t).samplerObject;
    };
    // A slot of 0 would mean no object, and two textures without a sampler would pass the equality
    // check below.
    EXPECT_NE(sampler(a), 0);
    EXPECT_EQ(sampler(a), sampler(b));
    EXPECT_NE(sampler(a), sampler(c));
    // Three textures, but two different keys.
    EXPECT_EQ(m_backEnd.samplerCache.size(), 2u);
    for (TextureHandle t : {a, b, c}) {
        m_backEnd.implDestroyTexture(t);
    }
    EXPECT_EQ(m_backEnd.samplerCache.size(), 2u); // sampler states live until shut-down
}

TEST_F(DeviceTest, UniformsAdvanceInSixteensOnlyInAPass) {
    uint8_t data[20] = {1};
    m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 0, data, 20); // no pass: ignored
    EXPECT_EQ(m_backEnd.uniformOffset, 0u);
    RenderTargetCommand command{};
    command.color[0].action = RenderTargetAction::Clear;
    command.depthAction = command.stencilAction = RenderTargetAction::DontCare;
    m_backEnd.beginPass(k_backBufferHandle, command, k_size, k_size);
    m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 0, data, 20);
    // 20 bytes are rounded up to the next multiple of 16, which is 32. The second call adds the
    // same again and ends at 64, as both stages draw from one offset.
    EXPECT_EQ(m_backEnd.uniformOffset, 32u);
    m_backEnd.implApplyUniforms(ShaderStageIndex::Vertex, 1, data, 20);
    EXPECT_EQ(m_backEnd.uniformOffset, 64u);
    m_backEnd.endPass();
    m_backEnd.commitFrame();
    // The commit switches to the other of the two uniform buffers and starts it from 0, so the
    // next frame does not write over what the last one uses.
    EXPECT_EQ(m_backEnd.uniformOffset, 0u);
    EXPECT_EQ(m_backEnd.uniformBufferIndex, 1u);
}

// Destroying a texture frees its handle at once, but its object stays in the table until the
// commit of the third frame after it.
TEST_F(DeviceTest, ReleasesCountCommittedFrames) {
    RenderTargetCommand command{};
    command.color[0].action = RenderTargetAction::Clear;
    command.depthAction = command.stencilAction = RenderTargetAction::DontCare;
    // The pass is needed, because a commit without one neither advances the frame nor collects
    // anything.
    auto frameWithPass = [&] {
        m_backEnd.beginPass(k_backBufferHandle, command, k_size, k_size);
        m_backEnd.endPass();
        m_backEnd.commitFrame();
    };
    uint8_t pixels[16] = {};
    TextureHandle texture = m_backEnd.implCreateTexture(
        TextureDesc::fromPixels(pixels, sizeof pixels, 2, 2, TexelFormat::RGBA32));
    ASSERT_EQ(state(GraphicsResourceType::Texture, texture.value), GraphicsResourceState::Ready);
    int32_t slot = m_backEnd.pools.at<GraphicsResourceType::Texture>(texture).objects[0];
    // This reference keeps the object alive after the table lets go of it, so its address cannot
    // be given to a new object and the pointer comparisons stay meaningful.
    mtl::Ref<mtl::Object> object = m_backEnd.objects.get(slot);
    ASSERT_TRUE(object);
    uint32_t start = m_backEnd.frame;

    m_backEnd.implDestroyTexture(texture);
    TextureHandle again = m_backEnd.implCreateTexture(
        TextureDesc::fromPixels(pixels, sizeof pixels, 2, 2, TexelFormat::RGBA32));
    // The pool entry is reused immediately, but the handle's value differs, so the old handle
    // cannot be mistaken for the new one.
    EXPECT_EQ(again.index(), texture.index());
    EXPECT_NE(again.value, texture.value);
    // The old object still sits in its slot, so the new texture must have been given another one.
    EXPECT_EQ(m_backEnd.objects.get(slot), object.get());

    m_backEnd.commitFrame(); // no pass: nothing happens
    EXPECT_EQ(m_backEnd.frame, start);
    frameWithPass(); // commit of N
    frameWithPass(); // N + 1
    frameWithPass(); // N + 2
    // Three commits are not enough. This is the distance the table test shows: what is released in
    // frame 10 stays through 12 and goes at 13.
    EXPECT_EQ(m_backEnd.objects.get(slot), object.get());
    frameWithPass(); // N + 3
    EXPECT_EQ(m_backEnd.objects.get(slot), nullptr);
    m_backEnd.implDestroyTexture(again);
}

// Makes one object after another that cannot be created. Each must end in the Failed state with a
// logged error, while valid ones made in between still become Ready.
TEST_F(DeviceTest, FailuresGiveStateThreeAndLog) {
    RecordingSlot slot(0, YL_LOG_ERROR);
    // The back end translates BC formats to an invalid pixel format, so the creation fails before
    // a texture is asked for.
    TextureDesc bc = TextureDesc::fromRenderTarget(4, 4, TexelFormat::BC1, 1);
    TextureHandle bcTexture = m_backEnd.implCreateTexture(bc);
    EXPECT_EQ(state(GraphicsResourceType::Texture, bcTexture.value), GraphicsResourceState::Failed);

    // The layer makes no PVRTC texture: a failure, not a ready texture without storage.
    std::vector<uint8_t> pvrtc(32 * 8 / 2);
    TextureHandle pvrtcTexture = m_backEnd.implCreateTexture(
        TextureDesc::fromPixels(pvrtc.data(), pvrtc.size(), 8, 8, TexelFormat::PVRTC_RGBA4));
    EXPECT_EQ(state(GraphicsResourceType::Texture, pvrtcTexture.value), GraphicsResourceState::Failed);

    // Above the layer's 256 MiB buffer limit.
    BufferDesc huge(DisplayBufferType::Vertex, DisplayBufferUsage::Dynamic, 300u << 20, nullptr, 4);
    BufferHandle hugeBuffer;
    // 300 << 20 is 314,572,800, which still fits into 32 bits. The size limit refuses the buffer,
    // not a number that wrapped around.
    m_backEnd.implCreateBuffers(&huge, 1, &hugeBuffer);
    EXPECT_EQ(state(GraphicsResourceType::Buffer, hugeBuffer.value), GraphicsResourceState::Failed);

    // The container itself is well formed and both entries are present. The vertex stage's GLSL is
    // what does not compile.
    const char* broken = "GLSLLIB 1\n@vertex vmain\n#version 450\nvoid main() { nonsense; }\n"
                         "@fragment fmain\n#version 450\nvoid main() {}\n";
    ShaderHandle brokenShader = shader(broken);
    EXPECT_EQ(state(GraphicsResourceType::Shader, brokenShader.value), GraphicsResourceState::Failed);
    // The library compiles here, but the vertex name is not in it. The next shader does the same
    // for the fragment stage, as each stage has its own message.
    ShaderHandle noVertex = shader(k_solidShader, "missing", "fmain");
    EXPECT_EQ(state(GraphicsResourceType::Shader, noVertex.value), GraphicsResourceState::Failed);
    ShaderHandle noFragment = shader(k_solidShader, "vmain", "missing");
    EXPECT_EQ(state(GraphicsResourceType::Shader, noFragment.value), GraphicsResourceState::Failed);

    // A pipeline the layer refuses: no device renders with 3 samples.
    ShaderHandle solid = shader(k_solidShader);
    ASSERT_EQ(state(GraphicsResourceType::Shader, solid.value), GraphicsResourceState::Ready);
    PipelineHandle refused =
        m_backEnd.implCreatePipeline(solidPipelineDesc(solid, TexelFormat::BGRA32).numSamples(3));
    EXPECT_EQ(state(GraphicsResourceType::Pipeline, refused.value), GraphicsResourceState::Failed);
    // The same description without the odd sample count works, which ties the refusal above to the
    // count of 3.
    PipelineHandle good = m_backEnd.implCreatePipeline(solidPipelineDesc(solid, TexelFormat::BGRA32));
    EXPECT_EQ(state(GraphicsResourceType::Pipeline, good.value), GraphicsResourceState::Ready);

    std::vector<std::string> messages = slot.recorder.messages();
    // Looks for a part of a message, since the rest of the text comes from the layer below.
    auto has = [&](const std::string& text) {
        for (const std::string& m : messages) {
            if (m.find(text) != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(has("Unsupported texture pixel format"));
    EXPECT_TRUE(has("vertex shader entry function not found"));
    EXPECT_TRUE(has("fragment shader entry function not found"));
    EXPECT_TRUE(has("nonsense")) << "the layer's GLSL error text";
    EXPECT_TRUE(has("sample count 3"));
    // Each entry must carry the back end's fixed log name instead of a path to a source file.
    for (const RecordedEntry& entry : slot.recorder.entries()) {
        EXPECT_EQ(entry.file, "modules/yl_metal/metalbackend");
        EXPECT_EQ(entry.level, YL_LOG_ERROR);
    }
    // A failed creation still hands out a handle that has a state, so failed handles are destroyed
    // like the good ones.
    m_backEnd.implDestroyPipeline(good);
    m_backEnd.implDestroyPipeline(refused);
    for (ShaderHandle h : {brokenShader, noVertex, noFragment, solid}) {
        m_backEnd.implDestroyShader(h);
    }
    m_backEnd.implDestroyBuffers(&hugeBuffer, 1);
    m_backEnd.implDestroyTexture(bcTexture);
    m_backEnd.implDestroyTexture(pvrtcTexture);
}

// The buffer is left undestroyed on purpose: shutdown has to count and report it, and the back end
// must start again afterwards.
TEST_F(DeviceTest, LeakedHandlesAreLoggedAndInitWorksTwice) {
    RecordingSlot slot(0, YL_LOG_ERROR);
    BufferDesc desc(DisplayBufferType::Vertex, DisplayBufferUsage::Dynamic, 64, nullptr, 8);
    BufferHandle handle;
    m_backEnd.implCreateBuffers(&desc, 1, &handle);
    m_backEnd.shutdown();
    bool leaked = false;
    for (const std::string& m : slot.recorder.messages()) {
        // The number in the text is the count of handles left over, here the one buffer.
        leaked = leaked || m.find("leaked in 1 handles") != std::string::npos;
    }
    EXPECT_TRUE(leaked);
    // The old handle belongs to the pools that were shut down. It is overwritten by a new
    // creation, not used again.
    m_backEnd.init(m_config);
    m_backEnd.implCreateBuffers(&desc, 1, &handle);
    EXPECT_EQ(state(GraphicsResourceType::Buffer, handle.value), GraphicsResourceState::Ready);
    m_backEnd.implDestroyBuffers(&handle, 1);
}

TEST(MetalNoDevice, LogsAndFailsEveryCreation) {
    RecordingSlot slot(0, YL_LOG_ERROR);
    // A back end of its own, outside the fixture, with a graphics description that names no
    // device.
    MetalBackEnd backEnd;
    GraphicsDesc desc{};
    GraphicsConfig config;
    config.graphicsDesc = &desc;
    // Without a device init logs an error and returns. Creations afterwards still give handles,
    // which can be queried and destroyed.
    backEnd.init(config);
    BufferDesc bufferDesc(DisplayBufferType::Vertex, DisplayBufferUsage::Dynamic, 64, nullptr, 8);
    BufferHandle buffer;
    backEnd.implCreateBuffers(&bufferDesc, 1, &buffer);
    TextureHandle texture =
        backEnd.implCreateTexture(TextureDesc::fromRenderTarget(4, 4, TexelFormat::RGBA32, 1));
    GraphicsResourceState states[2];
    // The 4 is the size in bytes of the handle passed in, so one state is written.
    backEnd.queryResourceStates(GraphicsResourceType::Buffer, &buffer, 4, &states[0]);
    backEnd.queryResourceStates(GraphicsResourceType::Texture, &texture, 4, &states[1]);
    EXPECT_EQ(states[0], GraphicsResourceState::Failed);
    EXPECT_EQ(states[1], GraphicsResourceState::Failed);
    RenderTargetCommand command{};
    command.color[0].action = RenderTargetAction::Clear;
    // Without a device no pass opens, yet the caller may still go through the usual endPass and
    // commitFrame.
    backEnd.beginPass(k_backBufferHandle, command, 4, 4);
    EXPECT_FALSE(backEnd.inPass);
    backEnd.endPass();
    backEnd.commitFrame();
    // Frames count from 1, and a commit without an open pass does not advance the number.
    EXPECT_EQ(backEnd.frame, 1u);
    backEnd.implDestroyBuffers(&buffer, 1);
    backEnd.implDestroyTexture(texture);
    backEnd.shutdown();
    // Fatal, because the next line reads the first message. That one comes from init; later
    // failures may add more.
    ASSERT_FALSE(slot.recorder.messages().empty());
    EXPECT_EQ(slot.recorder.messages()[0], "No graphics device");
}

} // namespace

namespace {

TEST(MetalBackEndDeathTest, BadUsageOrResourceTypeStops) {
    // In this style the child process runs the test program anew instead of continuing from a
    // fork. A fork copies just the calling thread, which goes badly with threads left by other
    // tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The back end is made inside the statement, so it exists in the child process alone. It is
    // never initialised: the check on the usage value has to stop the program without a device.
    EXPECT_DEATH(
        {
            MetalBackEnd backEnd;
            BufferDesc desc(DisplayBufferType::Vertex, DisplayBufferUsage(4), 16, nullptr, 4);
            BufferHandle handle;
            backEnd.implCreateBuffers(&desc, 1, &handle);
        },
        "");
    // The same for a resource type outside the known ones: the query must stop instead of
    // returning some state.
    EXPECT_DEATH(
        {
            MetalBackEnd backEnd;
            uint32_t handle = 0;
            GraphicsResourceState s;
            backEnd.queryResourceStates(GraphicsResourceType(7), &handle, 4, &s);
        },
        "");
}

} // namespace
