// The colour and image paths beside their peers on the same inputs: the
// table-driven sRGB encoding beside powf, imageLoader_load beside qoi_decode,
// and the RGBA-to-BGRA swizzle beside memcpy.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <qoi.h>

#include "../bench_main.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/bitmap.h"
#include "yl_graphics/color.h"
#include "yl_graphics/swizzle.h"

namespace {

using namespace yorla;

// Conversions per iteration, whatever the number of colours. It must be a multiple of that number:
// 16384 colours take 64 passes and 1M take one. Otherwise the last pass would overshoot and the
// reported rate would be too low.
constexpr size_t k_conversions = 1 << 20;

// Argument: how many distinct colours the 1M conversions cycle over; 1M
// streams them from memory, 16K keeps them (and the output) in cache so that
// the figure is the conversion itself rather than the memory bus.
std::vector<Color4> colours(size_t count) {
    std::vector<Color4> c(count);
    // The fixed seed gives both encoders the same colours, with channels from 0 up to but not
    // including 1.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (Color4& x : c) {
        x = Color4{unit(random), unit(random), unit(random), unit(random)};
    }
    return c;
}

// Taking the encoder as a template parameter lets the compiler inline it into the loop, so no
// indirect call is measured.
template <class Encode> void encodeAll(benchmark::State& state, Encode encode) {
    const std::vector<Color4> in = colours(size_t(state.range(0)));
    std::vector<RGBAPixel> out(in.size());
    for (auto _ : state) {
        for (size_t done = 0; done < k_conversions; done += in.size()) {
            for (size_t i = 0; i < in.size(); ++i) {
                out[i] = encode(in[i]);
            }
            // Makes the compiler treat the output as read after each pass; otherwise it could drop
            // stores that the next pass overwrites.
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(k_conversions));
}

void BM_PixelFromTable(benchmark::State& state) {
    encodeAll(state, [](const Color4& c) { return RGBAPixel::from(c); });
}

// The sRGB curve itself, one powf per colour channel.
uint8_t exactSRGB8(float x) {
    // Linear near black, a power curve above. For x = 0.5 the curve gives about 0.7354, times 255
    // is 187.5, which becomes 188; x = 0.002 takes the linear branch and becomes 7.
    float c = x <= 0.0031308f ? x * 12.92f : 1.055f * powf(x, 1.0f / 2.4f) - 0.055f;
    float v = c * 255.0f;
    // Clamped before the cast, because converting a float outside the range of uint8_t is
    // undefined.
    return v <= 0.0f ? 0 : v >= 255.0f ? 255 : static_cast<uint8_t>(nearbyintf(v));
}

void BM_PixelFromPowf(benchmark::State& state) {
    encodeAll(state, [](const Color4& c) {
        // Alpha is scaled without the curve and without clamping, so it relies on inputs within 0
        // to 1.
        return RGBAPixel{exactSRGB8(c.r), exactSRGB8(c.g), exactSRGB8(c.b),
                         static_cast<uint8_t>(nearbyintf(c.a * 255.0f))};
    });
}

// A 1024 x 1024 image with gradients, runs and noise, QOI-encoded once.
const std::vector<uint8_t>& qoiImage() {
    // Built on the first call and kept, so both decoders read the same bytes. The callers fetch it
    // before their timed loops.
    static const std::vector<uint8_t> bytes = [] {
        const int side = 1024;
        std::vector<uint8_t> pixels(size_t(side) * side * 4);
        std::mt19937 random(3);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                uint8_t* p = &pixels[(size_t(y) * side + x) * 4];
                // Squares of 64 pixels, about a third of them one flat colour, which gives QOI
                // long runs. Pixel (100, 10) lies in square (1, 0), which is not flat: red 110,
                // green 25 plus 0 to 3 of noise, blue 2. Sums past 255 wrap.
                bool flat = (x / 64 + y / 64) % 3 == 0;
                p[0] = flat ? 40 : uint8_t(x + y);
                p[1] = flat ? 90 : uint8_t(x / 4 + (random() & 3));
                p[2] = flat ? 200 : uint8_t(y / 4);
                p[3] = 255;
            }
        }
        qoi_desc desc{side, side, 4, QOI_SRGB};
        int length = 0;
        void* encoded = qoi_encode(pixels.data(), &desc, &length);
        // qoi_encode returns a malloc'd block, so it is copied into the vector and then freed.
        std::vector<uint8_t> out(static_cast<uint8_t*>(encoded), static_cast<uint8_t*>(encoded) + length);
        free(encoded);
        return out;
    }();
    return bytes;
}

void BM_ImageLoad(benchmark::State& state) {
    const std::vector<uint8_t>& file = qoiImage();
    RGBABitmap bitmap(nullptr);
    for (auto _ : state) {
        // A new source for each load, so that reading starts again at the first byte.
        BufferedSource source(file.data(), int64_t(file.size()));
        bool ok = imageLoader_load(source, bitmap);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(bitmap.pixels);
    }
    // Counts the decoded pixels, 4 MiB per iteration, rather than the smaller encoded input;
    // BM_QoiDecode counts the same way.
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}

void BM_QoiDecode(benchmark::State& state) {
    const std::vector<uint8_t>& file = qoiImage();
    for (auto _ : state) {
        qoi_desc desc;
        // The last argument asks for four channels. The pixels come back in a new block, whose
        // allocation and release are part of the measured time.
        void* pixels = qoi_decode(file.data(), int(file.size()), &desc, 4);
        benchmark::DoNotOptimize(pixels);
        free(pixels);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1024 * 1024 * 4);
}

constexpr size_t k_swizzleBytes = 4 << 20;

void BM_SwizzleRGBAToBGRA(benchmark::State& state) {
    std::vector<uint8_t> in(k_swizzleBytes, 0x5A);
    std::vector<uint8_t> out(k_swizzleBytes);
    for (auto _ : state) {
        rgba_swizzleRGBA32ToBGRA32(out.data(), in.data(), k_swizzleBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_swizzleBytes));
}

// Moves as many bytes as the swizzle without reordering them, which shows how much of the
// swizzle's time is plain memory traffic.
void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> in(k_swizzleBytes, 0x5A);
    std::vector<uint8_t> out(k_swizzleBytes);
    for (auto _ : state) {
        memcpy(out.data(), in.data(), k_swizzleBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_swizzleBytes));
}

BENCHMARK(BM_PixelFromTable)->Arg(1 << 20)->Arg(1 << 14);
BENCHMARK(BM_PixelFromPowf)->Arg(1 << 20)->Arg(1 << 14);
BENCHMARK(BM_ImageLoad);
BENCHMARK(BM_QoiDecode);
BENCHMARK(BM_SwizzleRGBAToBGRA);
BENCHMARK(BM_Memcpy);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
