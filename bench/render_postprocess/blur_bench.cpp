// One full blur of a 1024 x 768 RGBA8 image (sigma 5.12, 16 taps), two sides
// in one program:
//   gpu: GaussianBlurPostProcess with linear sampling on the GPU back end
//        (headless), horizontal into one target, vertical into another, the
//        frame committed and the result read back (which waits for it);
//   cpu: a plain separable loop over the same bytes with the unmerged kernel,
//        horizontal into a float image, vertical into bytes.
// Compare wall time per blur; the goal is gpu at most 1.0 x cpu. The counter
// "llvmpipe_threads" is LP_NUM_THREADS, or the processor count llvmpipe takes
// by default.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../bench_main.h"
#include "metal/mtl.h"
#include "yl_graphics/rendertarget.h"
#include "yl_graphics/window_flags.h"
#include "yl_metal/metalbackend.h"
#include "yl_metal/metalbackend_internal.h"
#include "yl_render/postprocess.h"

using namespace yorla;

namespace {

constexpr int k_width = 1024;
constexpr int k_height = 768;
constexpr float k_sigma = 5.12f;
constexpr int k_taps = 16;

// The pattern is fixed, so both sides blur the same image. A row has 4,096 bytes, so i / 4096 is
// the row number and shifts the pattern by one per row. The cast keeps the low 8 bits: byte 4,096
// is 28,673, stored as 1.
std::vector<uint8_t> sourceTexels() {
    std::vector<uint8_t> texels(size_t(k_width) * k_height * 4);
    for (size_t i = 0; i < texels.size(); ++i) {
        texels[i] = uint8_t(i * 7 + i / 4096);
    }
    return texels;
}

void setCounters(benchmark::State& state) {
    const char* threads = getenv("LP_NUM_THREADS");
    // Taken from the environment when the variable is set; text that is not a number counts as 0.
    // Both sides report the counter, so their rows can be read together.
    state.counters["llvmpipe_threads"] =
        threads ? atof(threads) : double(std::thread::hardware_concurrency());
}

// ---------------------------------------------------------------- gpu

void gpuBlur(benchmark::State& state) {
    std::string error;
    // Without a device the benchmark is reported as skipped with the error text, and the function
    // returns before anything else is created.
    mtl::Ref<mtl::Device> device = mtl::createHeadlessDevice({}, &error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return;
    }
    GraphicsDesc desc{};
    // The description holds a plain pointer, while the reference above keeps the device alive
    // until the function ends, after the shutdown.
    desc.device = device.get();
    WindowFlags flags;
    GraphicsConfig config;
    config.graphicsDesc = &desc;
    config.windowFlags = &flags;
    MetalBackEnd backEnd;
    backEnd.init(config);
    {
        // This inner scope ends before the shutdown below, so everything made with the back end is
        // gone by then.
        std::vector<uint8_t> texels = sourceTexels();
        TextureHandle source = backEnd.implCreateTexture(
            TextureDesc::fromPixels(texels.data(), texels.size(), k_width, k_height, TexelFormat::RGBA32));
        RenderTargetDesc targetDesc = RenderTargetDesc::fromColor(k_width, k_height, TexelFormat::RGBA32, 1);
        RenderTarget horizontal = RenderTarget::from(backEnd, targetDesc);
        RenderTarget vertical = RenderTarget::from(backEnd, targetDesc);
        GaussianBlurPostProcess blur;
        // The cast assigns only the kernel base of the effect. It uses the same sigma and taps as
        // the CPU side; the last flag, true here and false there, selects linear sampling.
        static_cast<GaussKernel&>(blur) = GaussKernel{k_sigma, k_taps, 1, true};
        blur.create(&backEnd, {BlendState::from(TexelFormat::RGBA32, 1, TexelFormat::None), 1, {}, nullptr});
        RenderTargetCommand command{};
        // The old contents of the targets are not needed, since each pass draws over the whole
        // viewport.
        command.color[0].action = RenderTargetAction::DontCare;
        command.depthAction = command.stencilAction = RenderTargetAction::DontCare;

        YlMetalTexture& record =
            backEnd.pools.at<GraphicsResourceType::Texture>(vertical.colorAttachments[0].texture);
        // The handle is resolved to the native texture once, ahead of the loop, so the lookup is
        // not part of the timing.
        auto* result =
            static_cast<mtl::Texture*>(backEnd.objects.get(record.objects[record.common.activeSlot]));
        std::vector<uint8_t> readBack(size_t(k_width) * k_height * 4);
        auto blurOnce = [&] {
            backEnd.beginPass(horizontal.renderBuffer, command, k_width, k_height);
            backEnd.setViewport({0, 0, k_width, k_height});
            // The size passed along is the extent in the direction of the blur: width here, height
            // in the vertical pass.
            blur.postProcess(source, k_width, GaussianBlurPostProcess::Pass::Horizontal);
            // The horizontal pass must end before the next one, which samples its target.
            backEnd.endPass();
            backEnd.beginPass(vertical.renderBuffer, command, k_width, k_height);
            backEnd.setViewport({0, 0, k_width, k_height});
            blur.postProcess(horizontal.colorAttachments[0].texture, k_height,
                             GaussianBlurPostProcess::Pass::Vertical);
            backEnd.endPass();
            backEnd.commitFrame();
            // The frame has to be committed first, as this read waits for its result. Rows are
            // k_width * 4 bytes apart.
            result->getBytes(readBack.data(), k_width * 4, uint32_t(readBack.size()),
                             mtl::Region::make2D(0, 0, k_width, k_height), 0, 0);
            benchmark::DoNotOptimize(readBack.data());
        };
        blurOnce(); // the driver compiles the shader at its first draw
        for (auto _ : state) {
            blurOnce();
        }
        // Effect, targets and source are released while the back end is still running.
        blur.destroy();
        vertical.destroy(backEnd);
        horizontal.destroy(backEnd);
        backEnd.implDestroyTexture(source);
    }
    backEnd.shutdown();
    setCounters(state);
}

// ---------------------------------------------------------------- cpu

void cpuBlur(benchmark::State& state) {
    const std::vector<uint8_t> source = sourceTexels();
    const GaussKernel kernel{k_sigma, k_taps, 1, false};
    const int n = kernel.numberOfValues();
    // Entry 0 is the centre and is applied once; each other entry serves the two texels at that
    // distance on either side.
    std::vector<float> weights(static_cast<size_t>(n));
    kernel.getWeights(weights.data());
    // Floats keep the horizontal result unrounded, so rounding happens only once, after the
    // vertical pass.
    std::vector<float> across(source.size());
    std::vector<uint8_t> out(source.size());
    for (auto _ : state) {
        for (int y = 0; y < k_height; ++y) {
            const uint8_t* row = &source[size_t(y) * k_width * 4];
            float* dst = &across[size_t(y) * k_width * 4];
            for (int x = 0; x < k_width; ++x) {
                for (int c = 0; c < 4; ++c) {
                    float sum = weights[0] * row[x * 4 + c];
                    for (int i = 1; i < n; ++i) {
                        // Texels beyond the border repeat the edge. At x = 0 with i = 3, left is 0
                        // and right is 3.
                        const int left = std::max(x - i, 0);
                        const int right = std::min(x + i, k_width - 1);
                        sum += weights[size_t(i)] * float(row[left * 4 + c] + row[right * 4 + c]);
                    }
                    dst[x * 4 + c] = sum;
                }
            }
        }
        for (int y = 0; y < k_height; ++y) {
            // Runs over bytes instead of pixels: vertically all four channels are treated alike,
            // and neighbours lie a full row of 4,096 values apart.
            for (int x = 0; x < k_width * 4; ++x) {
                float sum = weights[0] * across[size_t(y) * k_width * 4 + size_t(x)];
                for (int i = 1; i < n; ++i) {
                    const int up = std::max(y - i, 0);
                    const int down = std::min(y + i, k_height - 1);
                    sum += weights[size_t(i)] * (across[size_t(up) * k_width * 4 + size_t(x)] +
                                                 across[size_t(down) * k_width * 4 + size_t(x)]);
                }
                // Adding 0.5 before the cast rounds to nearest, and the limit keeps the value
                // within a byte: 254.6 becomes 255.1 and is stored as 255.
                out[size_t(y) * k_width * 4 + size_t(x)] = uint8_t(std::min(sum + 0.5f, 255.0f));
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state);
}

// Wall time is used because the blur does work outside the calling thread, which that thread's CPU
// time would not include.
BENCHMARK(gpuBlur)->Name("blur/gpu")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cpuBlur)->Name("blur/cpu")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
