/*
 * Tests the video stream and its asset loader against devices that record calls instead of
 * drawing. The stream tests open an IVF file, create the GPU objects from the first decoded frame,
 * and compare the recorded calls and descriptions with what one YUV to RGB conversion needs. The
 * loader tests put the same files in a memory depot, load them through a registry and a cache, and
 * then read on from the loaded stream. The order is the same throughout: open and decode a frame,
 * create graphics, convert or decode more, then destroy graphics while the device still exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "render_support/recording_device.h"
#include "video_fixture.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/loader_context.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/builtin_shader_decode_yuv.h"
#include "yl_audio/video_callbacks.h"
#include "yl_audio/video_player.h"
#include "yl_audio/video_stream.h"
#include "yl_core/byte_stream.h"
#include "yl_core/yl_math.h"
#include "yl_graphics/null_plumbing.h"

using namespace yorla;
using rendertest::handleText;
using rendertest::RecordingDevice;

namespace {

// Also keeps where each texture update reads and its row pitch.
class Device : public RecordingDevice {
public:
    // Notes the source pointer and the pitch of mip 0 before passing the call on, so the base
    // class still logs it. The pointer is kept without a copy of the texels: compare it as an
    // address, and only before the decoder moves on to another frame.
    void updateTexture(TextureHandle texture, const TextureContent& content) override {
        updateSources.push_back({content.data, content.mips[0].rowPitch});
        RecordingDevice::updateTexture(texture, content);
    }
    struct Source {
        const void* data;
        uint32_t rowPitch;
    };
    std::vector<Source> updateSources;
};

// Member order matters here. Members are destroyed in reverse, so the stream goes first, while the
// source, the file bytes and the device it may still release objects on are alive.
class VideoStreamTest : public ::testing::Test {
protected:
    // The stream on the file with its first frame decoded and its GPU objects made.
    void openStream(const char* name = "halves_64x48.ivf") {
        file = videofixture::load(name);
        // The bytes sit in a member and not in a local, because tests go on decoding through this
        // source after the helper has returned.
        source = BufferedSource(file.data(), int64_t(file.size()));
        // A failure returns from the helper at once, so createGraphics never runs on a stream that
        // did not open.
        ASSERT_TRUE(stream.open(&source));
        stream.createGraphics(&device);
    }

    RecordingSlot quiet{0};
    Device device;
    std::vector<uint8_t> file;
    BufferedSource source{nullptr, int64_t(0)};
    VideoStream stream;
};

std::vector<uint8_t> bytesOf(const unsigned char* data, size_t size) {
    return std::vector<uint8_t>(data, data + size);
}

TEST_F(VideoStreamTest, CreateGraphicsMakesThePlanesShaderPipelineAndTarget) {
    openStream();
    EXPECT_EQ(stream.plumbing, &device);
    EXPECT_EQ(stream.width, 64u);
    EXPECT_EQ(stream.height, 48u);
    // Seconds per frame, the time base's scale over its rate: 1 / 30 for this file.
    EXPECT_FLOAT_EQ(stream.frameDuration, 1.0f / 30);

    // Three plane textures in the frame's shapes, then the RGB texture.
    ASSERT_EQ(device.textures.size(), 4u);
    VPXFrameFormat format = stream.decoder.getFormat();
    // The planes are created in the order Y, U, V, so the device's creation index p is also the
    // plane index. The expected shapes come from the decoder's own format, which keeps the
    // textures in step with libvpx's row strides.
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const TextureDesc& desc = device.textures[size_t(p)].desc;
        EXPECT_EQ(device.textures[size_t(p)].handle, stream.yuv.planes[p]);
        EXPECT_EQ(desc.format.width, format.planes[p].width);
        EXPECT_EQ(desc.format.height, format.planes[p].height);
        EXPECT_EQ(desc.format.rowPitch, format.planes[p].rowPitch);
        EXPECT_EQ(desc.format.texelFormat, TexelFormat::Luminance8);
    }
    EXPECT_TRUE(stream.yuv.planes[3].isNull());
    const TextureDesc& rgb = device.textures[3].desc;
    EXPECT_EQ(device.textures[3].handle, stream.rgbTexture);
    EXPECT_EQ(rgb.format.width, 64u);
    EXPECT_EQ(rgb.format.height, 48u);
    EXPECT_EQ(rgb.format.depthOrSlices, 1u);
    // 64 texels of 4 bytes each: the target's rows are tightly packed, unlike the planes, whose
    // pitch follows the decoder.
    EXPECT_EQ(rgb.format.rowPitch, 256u);
    EXPECT_EQ(rgb.format.mipCount, 1);
    EXPECT_EQ(rgb.format.texelFormat, TexelFormat::RGBA32_sRGB);
    EXPECT_EQ(rgb.format.type, TextureType::Texture2D);
    EXPECT_EQ(rgb.usage, DisplayBufferUsage::Immutable);
    EXPECT_EQ(rgb.minFilter, SamplerFilter::Linear);
    EXPECT_EQ(rgb.magFilter, SamplerFilter::Linear);
    EXPECT_EQ(rgb.wrapU, SamplerWrap::Clamp);
    EXPECT_EQ(rgb.wrapV, SamplerWrap::Clamp);
    EXPECT_EQ(rgb.wrapW, SamplerWrap::Clamp);
    EXPECT_EQ(rgb.samplerMode, 1);
    EXPECT_TRUE(rgb.renderTarget);
    EXPECT_EQ(rgb.maxAnisotropy, 1);

    ASSERT_EQ(device.shaders.size(), 1u);
    EXPECT_EQ(device.shaders[0].handle, stream.decodeShader);
    const ShaderStageDesc& fragment = device.shaders[0].desc.stages[int(ShaderStageIndex::Fragment)];
    // The sampler order is the binding order: the conversion pass binds Y, U and V to fragment
    // slots 0, 1 and 2, so swapping two names here would swap colour channels on screen.
    ASSERT_EQ(fragment.numSamplers, 3);
    EXPECT_STREQ(fragment.samplers[0].name, "yTexture");
    EXPECT_STREQ(fragment.samplers[1].name, "uTexture");
    EXPECT_STREQ(fragment.samplers[2].name, "vTexture");
    const ShaderStageDesc& vertex = device.shaders[0].desc.stages[int(ShaderStageIndex::Vertex)];
    ASSERT_EQ(vertex.numUniformBlocks, 1);
    // Room for one 4x4 matrix of floats, 16 * 4 = 64 bytes, the same size the conversion pass
    // hands over as uniforms.
    EXPECT_EQ(vertex.uniformBlocks[0].size, 64);
    EXPECT_EQ(device.shaders[0].stages[int(ShaderStageIndex::Vertex)].entryPoint, "vertexMain");
    EXPECT_EQ(device.shaders[0].stages[int(ShaderStageIndex::Fragment)].entryPoint, "fragmentMain");

    ASSERT_EQ(device.pipelines.size(), 1u);
    EXPECT_EQ(device.pipelines[0].handle, stream.triangle.pipeline);
    EXPECT_EQ(device.pipelines[0].desc.shaderHandle, stream.decodeShader);
    // The pipeline's attachment format, attachment count, missing depth and sample count have to
    // agree with the render buffer checked below, as a pipeline is built for one kind of target.
    EXPECT_EQ(device.pipelines[0].desc.blendState.attachments[0].format, TexelFormat::RGBA32_sRGB);
    EXPECT_EQ(device.pipelines[0].desc.blendState.attachmentCount, 1);
    EXPECT_EQ(device.pipelines[0].desc.blendState.depthFormat, TexelFormat::None); // as the target
    EXPECT_EQ(device.pipelines[0].desc.rasterizerState.sampleCount, 1);
    // The layer keeps Metal's orientation: the matrix stays the identity.
    EXPECT_EQ(memcmp(&stream.triangle.matrix, &Matrix4x4_Identity, sizeof(Matrix4x4)), 0);

    ASSERT_EQ(device.renderBuffers.size(), 1u);
    EXPECT_EQ(device.renderBuffers[0].handle, stream.renderBuffer);
    EXPECT_EQ(device.renderBuffers[0].desc.numColorAttachments, 1u);
    EXPECT_EQ(device.renderBuffers[0].desc.colorAttachments[0].texture, stream.rgbTexture);
    EXPECT_TRUE(device.renderBuffers[0].desc.depthAttachment.texture.isNull());
}

// The shader's code by device kind: the GLSL items on Metal, empty texts on
// the null device, none elsewhere.
TEST_F(VideoStreamTest, ShaderCodeByDeviceKind) {
    // One device kind with the code expected for it. The vectors alone cannot tell an empty text
    // from no text, as both compare equal to an empty vector; hasCode makes that difference
    // between the Null and D3D11 rows.
    struct Case {
        GraphicsPlumbingType type;
        std::vector<uint8_t> vsCode, vsSource, fsCode, fsSource;
        bool hasCode;
    } cases[] = {
        {GraphicsPlumbingType::Metal,
         bytesOf(k_shader_applea9_decode_yuv_vs_bytecode, sizeof k_shader_applea9_decode_yuv_vs_bytecode),
         bytesOf(k_shader_applea9_decode_yuv_vs_source_code, sizeof k_shader_applea9_decode_yuv_vs_source_code),
         bytesOf(k_shader_applea9_decode_yuv_fs_bytecode, sizeof k_shader_applea9_decode_yuv_fs_bytecode),
         bytesOf(k_shader_applea9_decode_yuv_fs_source_code, sizeof k_shader_applea9_decode_yuv_fs_source_code),
         true},
        {GraphicsPlumbingType::Null, {}, {}, {}, {}, true},
        {GraphicsPlumbingType::D3D11, {}, {}, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        RecordingDevice kind;
        // The device kind has to be set before createGraphics, which is where the shader code for
        // it is chosen.
        kind.setCaps(c.type, TexelFormat::RGBA32_sRGB);
        std::vector<uint8_t> bytes = videofixture::load("halves_64x48.ivf");
        BufferedSource input(bytes.data(), int64_t(bytes.size()));
        VideoStream video;
        ASSERT_TRUE(video.open(&input));
        video.createGraphics(&kind);
        ASSERT_EQ(kind.shaders.size(), 1u);
        const auto& vs = kind.shaders[0].stages[int(ShaderStageIndex::Vertex)];
        const auto& fs = kind.shaders[0].stages[int(ShaderStageIndex::Fragment)];
        EXPECT_EQ(vs.bytecode, c.vsCode);
        EXPECT_EQ(std::vector<uint8_t>(vs.sourceCode.begin(), vs.sourceCode.end()), c.vsSource);
        EXPECT_EQ(fs.bytecode, c.fsCode);
        EXPECT_EQ(std::vector<uint8_t>(fs.sourceCode.begin(), fs.sourceCode.end()), c.fsSource);
        EXPECT_EQ(vs.hasSourceCode, c.hasCode);
        EXPECT_EQ(fs.hasSourceCode, c.hasCode);
        video.destroyGraphics();
    }
}

TEST_F(VideoStreamTest, AShaderTheDeviceRefusesStops) {
    // The state is forced before the stream opens, so the shader made in createGraphics already
    // reports failure when the stream looks at it.
    device.setState(GraphicsResourceType::Shader, GraphicsResourceState::Failed);
    EXPECT_FATAL(openStream(), "Failed to load video decode shader");
}

// One pass per frame: don't-care actions, the marker, the three planes with
// their strides, one draw of the triangle with Y, U and V; always the same
// RGB texture.
TEST_F(VideoStreamTest, ConversionPass) {
    openStream();
    // The handle texts are taken once, before the loop. Both rounds are compared with them, which
    // also proves that the second frame goes into the same textures as the first.
    const std::string y = handleText(stream.yuv.planes[0].value);
    const std::string u = handleText(stream.yuv.planes[1].value);
    const std::string v = handleText(stream.yuv.planes[2].value);
    // The second round runs on a newly decoded frame, so it shows that a conversion leaves nothing
    // behind that changes the next one.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        device.clearRecords();
        EXPECT_EQ(stream.convertFrameToRGB(), stream.rgbTexture);
        // The whole call list is compared, so order counts as well as content: the uploads come
        // before the bind and the draw that sample them, and the closing null marker comes before
        // the pass ends.
        std::vector<std::string> expected = {
            "beginPass " + handleText(stream.renderBuffer.value) + " 64 48",
            "setDebugMarker YUV to RGB",
            "updateTexture " + y,
            "updateTexture " + u,
            "updateTexture " + v,
            "applyPipelineState " + handleText(stream.triangle.pipeline.value),
            "bindResources v0=" + handleText(stream.triangle.vertexBuffer.value) + "@0 fs0=" + y + " fs1=" + u +
                " fs2=" + v,
            "implApplyUniforms 0 0 64",
            "implDraw 0 3 1",
            "setDebugMarker (null)",
            "endPass",
        };
        EXPECT_EQ(device.calls, expected);
        ASSERT_EQ(device.passes.size(), 1u);
        const RenderTargetCommand& pass = device.passes[0];
        for (const auto& entry : pass.color) {
            EXPECT_EQ(entry.action, RenderTargetAction::DontCare);
        }
        EXPECT_EQ(pass.depthAction, RenderTargetAction::DontCare);
        EXPECT_EQ(pass.stencilAction, RenderTargetAction::DontCare);
        // Each plane straight from libvpx's memory, pitch = stride.
        const vpx_image_t& image = *stream.decoder.image;
        ASSERT_EQ(device.updateSources.size(), 3u);
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(device.updateSources[size_t(p)].data, image.planes[p]) << p;
            EXPECT_EQ(device.updateSources[size_t(p)].rowPitch, uint32_t(image.stride[p])) << p;
        }
        // clearRecords belongs to the base class and does not know this list, so it is emptied by
        // hand; otherwise the second round would find six entries instead of three.
        device.updateSources.clear();
        ASSERT_TRUE(stream.decodeNextFrame());
    }
}

// The null device's shader counter wraps to the null handle after 65535
// creations; with no decode shader there is no triangle, and a conversion
// still uploads the planes but draws nothing instead of drawing through it.
TEST_F(VideoStreamTest, NoDecodeShaderConvertsWithoutDrawing) {
    NullGraphicsPlumbing null;
    // Set before createGraphics, so that the one shader made there is the creation that wraps to
    // the null handle.
    null.nextShader = 0xFFFFu;
    file = videofixture::load("halves_64x48.ivf");
    source = BufferedSource(file.data(), int64_t(file.size()));
    ASSERT_TRUE(stream.open(&source));
    stream.createGraphics(&null);
    ASSERT_TRUE(stream.decodeShader.isNull());
    EXPECT_TRUE(stream.triangle.pipeline.isNull());
    EXPECT_EQ(stream.convertFrameToRGB(), stream.rgbTexture);
    ASSERT_TRUE(stream.decodeNextFrame());
    EXPECT_EQ(stream.convertFrameToRGB(), stream.rgbTexture);
    // Needed here: the null device is a local and dies at the end of this test, while the stream
    // is a fixture member and is destroyed later. Its destructor must find no device left to
    // release objects on.
    stream.destroyGraphics();
}

// destroyGraphics, then the destructor: each object goes once, and the
// vertex buffer another triangle still uses stays.
TEST_F(VideoStreamTest, ReleasingTwiceReleasesNothingTwice) {
    // Created before the stream's own triangle, so the stream picks up this one's vertex buffer
    // instead of making a new one, and is not its last user when it lets go.
    FullscreenTriangle other;
    other.create(device);
    openStream();
    // A copy of the handle, still usable for the expected text after the other triangle has been
    // destroyed.
    const BufferHandle shared = other.vertexBuffer;
    ASSERT_EQ(stream.triangle.vertexBuffer, shared);
    device.clearRecords();

    stream.destroyGraphics();
    std::vector<std::string> destroyed = device.callsStartingWith("implDestroy");
    EXPECT_EQ(destroyed.size(), 7u); // three planes, pipeline, shader, render buffer, RGB texture
    // A set drops duplicates, so equal sizes mean that no destroy call appears twice. With one
    // handle released twice, the list would still hold both calls but the set only one.
    EXPECT_EQ(std::set<std::string>(destroyed.begin(), destroyed.end()).size(), destroyed.size());
    EXPECT_TRUE(device.callsStartingWith("implDestroyBuffers").empty());
    EXPECT_EQ(stream.plumbing, nullptr);
    EXPECT_TRUE(stream.rgbTexture.isNull());
    EXPECT_TRUE(stream.renderBuffer.isNull());
    EXPECT_TRUE(stream.decodeShader.isNull());
    EXPECT_TRUE(stream.triangle.pipeline.isNull());

    device.clearRecords();
    // With the device pointer and the handles already null, neither this call nor the destructor
    // has anything to release.
    stream.destroyGraphics();
    stream.~VideoStream();
    // The fixture destroys its member again at teardown, so a live object has to stand in its
    // place after the explicit destructor call.
    new (&stream) VideoStream;
    EXPECT_TRUE(device.calls.empty());

    // The last user of the vertex buffer goes, and only now is the buffer destroyed.
    other.destroy();
    EXPECT_EQ(device.callsStartingWith("implDestroyBuffers"),
              std::vector<std::string>{"implDestroyBuffers 1 " + handleText(shared.value)});
}

// The blocking callback plays the whole file through one texture.
TEST_F(VideoStreamTest, BlockingCallbackPlaysEveryFrame) {
    openStream();
    BlockingVideoCallback callback;
    EXPECT_TRUE(callback.frameTexture.isNull());
    VideoPlayer player(&callback);
    player.stream = &stream;
    int displays = 0;
    VideoPlayer::State state = VideoPlayer::Rewound;
    // The cap of 100 ticks keeps a player that never reaches the end from hanging the test; the
    // state check below then fails instead.
    for (int tick = 0; tick < 100 && state != VideoPlayer::EndOfStream; ++tick) {
        size_t before = device.passes.size();
        state = player.tick(stream.frameDuration);
        // A conversion is one render pass, so the growth of the pass list during a tick counts the
        // frames displayed in it.
        displays += int(device.passes.size() - before);
        EXPECT_TRUE(state == VideoPlayer::Decoded || state == VideoPlayer::Displayed ||
                    state == VideoPlayer::EndOfStream);
    }
    EXPECT_EQ(state, VideoPlayer::EndOfStream);
    // The file holds eight frames. The first was decoded by openStream before the player started,
    // and it is displayed too.
    EXPECT_EQ(displays, 8);
    EXPECT_EQ(callback.frameTexture, stream.rgbTexture);
}

// Sets up the loader, depot, registry and cache for a load without the rest of the engine. The
// cache is built with the registry's address and is declared last, so it is destroyed first, while
// the registry, loader, depot and file bytes still exist.
class VideoLoaderTest : public ::testing::Test {
protected:
    // The fixture file as the asset of that name.
    ResourceHandle load(const char* name, GraphicsPlumbing* device) {
        // The depot is given a pointer into these bytes, so the fixture keeps them. Growing the
        // outer vector moves the inner ones, which keep their heap buffers, so pointers given out
        // earlier stay valid.
        std::vector<uint8_t>& bytes = files.emplace_back(videofixture::load(name));
        depot.addAsset(name, bytes.data(), bytes.size());
        return depot_loadAssetBlocking(AssetID::fromPath(name), VideoStream::VideoAssetType, &depot, &cache, device);
    }
    VideoStream* streamOf(ResourceHandle handle) {
        // The static_cast checks nothing itself; the lookup by asset type before it is what guards
        // against a handle of another type.
        return static_cast<VideoStream*>(cache.getResourceDataTypeChecked(handle, VideoStream::VideoAssetType));
    }
    void SetUp() override { registry.registerAssetLoader(&loader); }
    void TearDown() override { registry.unregisterAssetLoader(&loader); }

    RecordingSlot quiet{0};
    std::vector<std::vector<uint8_t>> files;
    VideoLoader loader;
    MemoryDepot depot;
    AssetLoaderRegistry registry;
    ResourceCache cache{nullptr, &registry, nullptr};
};

TEST_F(VideoLoaderTest, DescribesItself) {
    AssetLoaderDescription description = assetLoader_describe(loader);
    EXPECT_EQ(description.format, AssetLoaderDescription::NATIVE);
    // The type id and the state size are compared with literals, so a change to either in the
    // loader shows up here.
    EXPECT_EQ(description.assetType, 0x36eda775c7d9f67bu);
    EXPECT_EQ(description.stateSize, 8u);
    EXPECT_TRUE(description.streaming);
    EXPECT_TRUE(description.gpuStep);
}

TEST_F(VideoLoaderTest, BlockingLoadOnTheNullDevice) {
    NullGraphicsPlumbing device;
    device.init(GraphicsConfig{});
    ResourceHandle handle = load("halves_64x48.ivf", &device);
    ASSERT_FALSE(handle.isNull());
    VideoStream* stream = streamOf(handle);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stream) % 16, 0u);
    EXPECT_EQ(stream->plumbing, &device);
    // The decoder points at the source inside the same stream object. A loaded stream therefore
    // cannot be moved to another address without setting this pointer again.
    EXPECT_EQ(stream->decoder.source, &stream->source);
    EXPECT_EQ(stream->source.depot, &depot);
    // The load decodes exactly one frame, the one whose plane shapes the GPU step needs.
    EXPECT_EQ(stream->decoder.framesDecoded, 1u);
    EXPECT_FALSE(stream->rgbTexture.isNull());
    EXPECT_FLOAT_EQ(stream->frameDuration, 1.0f / 30);
    // It reads on after the load: the rest of the file.
    int frames = 1;
    // The count starts at 1 for the frame the load has decoded, so seven more make the file's
    // eight.
    while (stream->decodeNextFrame()) {
        ++frames;
    }
    EXPECT_EQ(frames, 8);
    cache.destroyResources(&handle, 1);
    EXPECT_FALSE(cache.hasResource(handle));
}

// A load abandoned before its header is read opens no decoder and decodes no
// frame, and its GPU step builds nothing; the cache destroys what is left.
TEST_F(VideoLoaderTest, AnAbandonedLoadDecodesNoFrameAndBuildsNoGraphics) {
    NullGraphicsPlumbing device;
    device.init(GraphicsConfig{});
    std::vector<uint8_t>& bytes = files.emplace_back(videofixture::load("halves_64x48.ivf"));
    depot.addAsset("halves_64x48.ivf", bytes.data(), bytes.size());
    // Already true before the first step, so the loader finds the load abandoned from the start.
    // It is declared before the context, which keeps its address, and so outlives it.
    std::atomic<bool> stopped{true};
    AssetLoaderContext context(AssetID::fromPath("halves_64x48.ivf"), &depot, &cache);
    context.abandon = &stopped;
    context.loadingStarted(loader);
    BufferedSource unused(bytes.data(), int64_t(bytes.size()));
    // The steps are called by hand, with the GPU work between the header and the asset. An
    // abandoned load still goes through all of them, so each has to cope with a stream that never
    // opened a decoder.
    loader.readHeader(unused, context);
    loader.acquireGPUResources(device, context);
    loader.readAsset(unused, context);
    loader.releaseGPUResources(device, context);
    ASSERT_FALSE(context.resource.handle.isNull());
    VideoStream* stream = streamOf(context.resource.handle);
    EXPECT_EQ(stream->decoder.framesDecoded, 0u);
    EXPECT_EQ(stream->plumbing, nullptr);
    EXPECT_TRUE(stream->rgbTexture.isNull());
    // Texture handles count up from 1, so an unchanged counter proves that none was created, not
    // even one that was destroyed again.
    EXPECT_EQ(device.nextTexture, 1u); // none made
    context.loadingDone(loader);
    cache.destroyResources(&context.resource.handle, 1);
    EXPECT_FALSE(cache.hasResource(context.resource.handle));
}

// The GPU step builds from the first frame: a video without one stops.
TEST_F(VideoLoaderTest, AVideoWithoutAFirstFrameStops) {
    NullGraphicsPlumbing device;
    device.init(GraphicsConfig{});
    // The two files reach the same stop by different ways: one has no frame after its header,
    // while the other has a first frame the decoder refuses. In both cases the first decode
    // returns false.
    EXPECT_DATA_ERROR(load("header_only.ivf", &device), "Video has no decodable frame");
    EXPECT_DATA_ERROR(load("refused_first.ivf", &device), "Video has no decodable frame");
}

// Frames are read while the movie plays, after its load and outside the
// loader's file scope: a frame cut short there still names the movie.
TEST_F(VideoLoaderTest, AFrameCutShortInPlayNamesTheMovie) {
    NullGraphicsPlumbing device;
    device.init(GraphicsConfig{});
    std::vector<uint8_t>& bytes = files.emplace_back(videofixture::load("halves_64x48.ivf"));
    // The file up to the middle of the third frame's data.
    size_t at = k_ivfHeaderSize;
    // Steps over two whole frames. Each starts with a header whose first 4 bytes give the size of
    // the data after it, so with a 32-byte file header, 12-byte frame headers and sizes of 100 and
    // 50, the third frame would start at 32 + 112 + 62 = 206.
    for (int frame = 0; frame < 2; ++frame) {
        uint32_t size = 0;
        memcpy(&size, bytes.data() + at, 4);
        at += k_ivfFrameHeaderSize + size;
    }
    uint32_t third = 0;
    memcpy(&third, bytes.data() + at, 4);
    // Makes the half a real cut: at least one byte of data stays and at least one is missing, as
    // with 3, where 1 stays.
    ASSERT_GT(third, 2u);
    // The third frame's header stays whole, so the size is read normally and the failure comes
    // from the data. The cut comes before addAsset, which is given the shortened length.
    bytes.resize(at + k_ivfFrameHeaderSize + third / 2);
    depot.addAsset("movies/cut.ivf", bytes.data(), bytes.size());
    // Other ids get a different text, so the check on the movie's name fails if the error is
    // reported under a wrong asset.
    ylErr_setAssetPathLookupCallback([](uint64_t id) -> const char* {
        return id == AssetID::fromPath("movies/cut.ivf").value ? "movies/cut.ivf" : "<unlisted>";
    });
    ResourceHandle handle = depot_loadAssetBlocking(AssetID::fromPath("movies/cut.ivf"),
                                                    VideoStream::VideoAssetType, &depot, &cache, &device);
    VideoStream* stream = streamOf(handle);
    ASSERT_NE(stream, nullptr);
    // The load has taken the first frame, so the loop decodes the second and stops in the third.
    EXPECT_DATA_ERROR_IN(
        {
            while (stream->decodeNextFrame()) {
            }
        },
        "File read error", "movies/cut.ivf");
    // The lookup is set through a free function and not on the fixture, so it is cleared here to
    // keep it from reaching later tests.
    ylErr_setAssetPathLookupCallback(nullptr);
    cache.destroyResources(&handle, 1);
}

} // namespace
