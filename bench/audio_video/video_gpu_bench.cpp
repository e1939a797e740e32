// Making one decoded 640x360 frame RGB on the headless layer, two ways:
//   gpu: the video stream's pass (three plane uploads, the decode_yuv draw
//        into its RGB target, commit);
//   cpu: the decoder's convertFrameToRGB and uploadFrameRGB into a texture
//        of the packed rows (commit).
// Both report wall time per frame (iterations run by wall time).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../bench_main.h"
#include "ivf_writer.h"
#include "metal/mtl.h"
#include "yl_audio/video_stream.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/window_flags.h"
#include "yl_metal/metalbackend.h"

using namespace yorla;

namespace {

std::vector<uint8_t>* s_file = nullptr;

void paint(int index, vpx_image_t& image) {
    for (int p = 0; p < 3; ++p) {
        unsigned w = p == 0 ? image.d_w : (image.d_w + 1) / 2;
        unsigned h = p == 0 ? image.d_h : (image.d_h + 1) / 2;
        for (unsigned r = 0; r < h; ++r) {
            for (unsigned x = 0; x < w; ++x) {
                image.planes[p][r * image.stride[p] + x] = uint8_t((x * (p + 1) + r * 3 + unsigned(index)) & 0xFF);
            }
        }
    }
}

// A Metal back end on the headless device, for one benchmark run.
struct HeadlessBackEnd {
    explicit HeadlessBackEnd(benchmark::State& state) {
        std::string error;
        device = mtl::createHeadlessDevice({}, &error);
        if (!device) {
            state.SkipWithError(error.c_str());
            return;
        }
        desc.device = device.get();
        config.graphicsDesc = &desc;
        config.windowFlags = &flags;
        backEnd.init(config);
    }
    ~HeadlessBackEnd() {
        if (device) {
            backEnd.shutdown();
        }
    }
    mtl::Ref<mtl::Device> device;
    GraphicsDesc desc{};
    WindowFlags flags;
    GraphicsConfig config;
    MetalBackEnd backEnd;
};

void BM_GpuConversion(benchmark::State& state) {
    HeadlessBackEnd gpu(state);
    if (!gpu.device) {
        return;
    }
    BufferedSource source(s_file->data(), int64_t(s_file->size()));
    VideoStream stream;
    stream.open(&source);
    stream.createGraphics(&gpu.backEnd);
    for (auto _ : state) {
        benchmark::DoNotOptimize(stream.convertFrameToRGB());
        gpu.backEnd.commitFrame();
    }
    stream.destroyGraphics();
}

void BM_CpuConversionAndUpload(benchmark::State& state) {
    HeadlessBackEnd gpu(state);
    if (!gpu.device) {
        return;
    }
    BufferedSource source(s_file->data(), int64_t(s_file->size()));
    VP8Decoder decoder;
    decoder.internalOpen(&source);
    decoder.decodeNextFrame();
    TextureFormat packed = TextureFormat::from2D(640 * 3, 360, TexelFormat::Luminance8, 1);
    TextureHandle texture = gpu.backEnd.implCreateTexture(TextureDesc(nullptr, 0, packed, DisplayBufferUsage::Dynamic));
    for (auto _ : state) {
        decoder.uploadFrameRGB(texture, gpu.backEnd);
        gpu.backEnd.commitFrame();
    }
    gpu.backEnd.implDestroyTexture(texture);
}

BENCHMARK(BM_GpuConversion)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CpuConversionAndUpload)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        std::vector<uint8_t> file = ivffixture::encode({640, 360, 30, 2, paint});
        s_file = &file;
        run();
        s_file = nullptr;
    });
}
