// Video frames converted on the GPU through the Metal back end, headless: the
// decode_yuv shader's output read back from the stream's RGB texture.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "render_support/gpu_fixture.h"
#include "video_fixture.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/video_stream.h"

using namespace yorla;
using rendertest::GpuFixture;
using rendertest::Rgba;

namespace {

// The shader's conversion written out on the CPU, then the sRGB target's
// encoding of the linear result, as the bytes a read-back gives.
Rgba expectedPixel(uint8_t y, uint8_t u, uint8_t v) {
    double yy = y / 255.0 - 0.0625, uu = u / 255.0 - 0.5, vv = v / 255.0 - 0.5;
    double rgb[3] = {1.164383 * yy + 1.596027 * vv, 1.164383 * yy - 0.391762 * uu - 0.812968 * vv,
                     1.164383 * yy + 2.017232 * uu};
    Rgba out{0, 0, 0, 255};
    for (int i = 0; i < 3; ++i) {
        double linear = std::pow(std::max(std::fabs(rgb[i]), 1.1920929e-7), 2.2);
        linear = std::min(linear, 1.0);
        double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        out[size_t(i)] = uint8_t(std::lround(encoded * 255));
    }
    return out;
}

std::string text(Rgba c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
           std::to_string(c[3]);
}

class VideoGpu : public GpuFixture {
protected:
    // The stream's converted frame against the formula over its decoded
    // planes, at points of each half.
    void expectHalves(VideoStream& stream) {
        TextureHandle rgb = stream.convertFrameToRGB();
        EXPECT_EQ(rgb, stream.rgbTexture);
        m_backEnd.commitFrame();
        std::vector<Rgba> pixels = readRgba(textureObject(rgb));
        ASSERT_EQ(pixels.size(), 64u * 48u);
        const vpx_image_t& image = *stream.decoder.image;
        // Inside the picture: the plane textures repeat, so their edge texels
        // blend with the opposite edge under linear filtering.
        struct Probe {
            int x, y;
        } probes[] = {{8, 1}, {40, 16}, {20, 30}, {56, 46}};
        std::vector<Rgba> wanted;
        for (const Probe& p : probes) {
            uint8_t y = image.planes[0][p.y * image.stride[0] + p.x];
            uint8_t u = image.planes[1][p.y / 2 * image.stride[1] + p.x / 2];
            uint8_t v = image.planes[2][p.y / 2 * image.stride[2] + p.x / 2];
            Rgba want = expectedPixel(y, u, v);
            Rgba got = pixels[size_t(p.y) * 64 + size_t(p.x)];
            EXPECT_TRUE(near(got, want, 3)) << p.x << "," << p.y << ": " << text(got) << " vs " << text(want);
            wanted.push_back(want);
        }
        // The halves differ enough that a picture upside down would fail above:
        // the video's top is at the top, row 0 first.
        EXPECT_FALSE(near(wanted.front(), wanted.back(), 30)) << text(wanted.front()) << " / " << text(wanted.back());
        // Row 0 holds the top half's colour (blended a little with the bottom
        // edge's chroma by the repeating planes).
        auto distance = [](Rgba a, Rgba b) {
            int sum = 0;
            for (int i = 0; i < 3; ++i) {
                sum += std::abs(int(a[size_t(i)]) - int(b[size_t(i)]));
            }
            return sum;
        };
        for (int x : {8, 32, 56}) {
            Rgba row0 = pixels[size_t(x)];
            EXPECT_LT(distance(row0, wanted.front()), distance(row0, wanted.back())) << x << ": " << text(row0);
        }
        // The pipeline matches the pass (the display here has a depth format).
        ASSERT_EQ(m_backEnd.getCaps()->backBufferDepthFormat, TexelFormat::Depth24Stencil8);
        for (const std::string& message : quiet.recorder.messages()) {
            EXPECT_EQ(message.find("does not match"), std::string::npos) << message;
        }
    }

    RecordingSlot quiet{0};
    std::vector<uint8_t> file = videofixture::load("halves_64x48.ivf");
};

TEST_F(VideoGpu, ConvertsTheHalvesUpright) {
    BufferedSource source(file.data(), int64_t(file.size()));
    VideoStream stream;
    ASSERT_TRUE(stream.open(&source));
    stream.createGraphics(&m_backEnd);
    EXPECT_EQ(state(GraphicsResourceType::Shader, stream.decodeShader.value), GraphicsResourceState::Ready);
    EXPECT_EQ(state(GraphicsResourceType::RenderBuffer, stream.renderBuffer.value), GraphicsResourceState::Ready);
    expectHalves(stream);
    // The next frame lands in the same texture.
    ASSERT_TRUE(stream.decodeNextFrame());
    expectHalves(stream);
    stream.destroyGraphics();
}

TEST_F(VideoGpu, BlockingLoadFromAMemoryDepot) {
    VideoLoader loader;
    AssetLoaderRegistry registry;
    registry.registerAssetLoader(&loader);
    ResourceCache cache{nullptr, &registry, nullptr};
    MemoryDepot depot;
    depot.addAsset("movies/halves.ivf", file.data(), file.size());
    ResourceHandle handle = depot_loadAssetBlocking(AssetID::fromPath("movies/halves.ivf"),
                                                    VideoStream::VideoAssetType, &depot, &cache, &m_backEnd);
    ASSERT_FALSE(handle.isNull());
    auto* stream = static_cast<VideoStream*>(cache.getResourceDataTypeChecked(handle, VideoStream::VideoAssetType));
    ASSERT_NE(stream, nullptr);
    expectHalves(*stream);
    cache.destroyResources(&handle, 1);
    registry.unregisterAssetLoader(&loader);
}

} // namespace
