// Throughput of the engine's sine + cosine pair, random steps and base64 on
// the same inputs as the library functions they stand beside.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <openssl/evp.h>

#include "yl_core/yl_base64.h"
#include "yl_core/yl_math.h"
#include "yl_core/yl_random.h"

namespace {

// A sweep over [-pi, pi]; argument 1 shuffles it, so that which way each
// branch goes is no longer predictable.
std::vector<float> angles(const benchmark::State& state) {
    // The step is 2 pi / 4096, so index 2048 gives 0 and the last angle lies one step, about
    // 0.0015, short of pi.
    std::vector<float> out(4096);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = float(-M_PI + 2 * M_PI * double(i) / double(out.size()));
    }
    if (state.range(0) != 0) {
        // The fixed seed gives both sine benchmarks the same shuffled order.
        std::shuffle(out.begin(), out.end(), std::mt19937(1));
    }
    return out;
}

void BM_EngineSinCos(benchmark::State& state) {
    const std::vector<float> x = angles(state);
    for (auto _ : state) {
        float sum = 0;
        for (float a : x) {
            float s, c;
            yorla::math_sinCos(yorla::Radian{a}, &s, &c);
            // Both results go into the sum, which is then kept alive below, so neither half of the
            // pair can be dropped as unused.
            sum += s + c;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(x.size()));
}

void BM_LibcSinfCosf(benchmark::State& state) {
    const std::vector<float> x = angles(state);
    for (auto _ : state) {
        float sum = 0;
        for (float a : x) {
            // Two separate library calls per angle, against the single call that yields both
            // values in BM_EngineSinCos.
            sum += sinf(a) + cosf(a);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(x.size()));
}

void BM_RandomNext(benchmark::State& state) {
    // Seeded once outside the timed loop, so each iteration carries on the sequence and seeding
    // costs nothing in the result.
    yorla::Random r(12345);
    for (auto _ : state) {
        uint64_t sum = 0;
        // A batch of 1024 steps per iteration makes the cost of the benchmark loop itself small
        // beside them.
        for (int i = 0; i < 1024; ++i) {
            sum += r.next();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}

void BM_MinstdRand(benchmark::State& state) {
    std::minstd_rand r(12345);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (int i = 0; i < 1024; ++i) {
            sum += r();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}

constexpr size_t k_mebibyte = 1 << 20; // a multiple of 3 would not change the picture

// The fixed seed makes every caller get the same bytes, so the encoders share one input and the
// decoders share one text. Each byte is the low 8 bits of one generator step.
std::vector<unsigned char> bytes() {
    std::vector<unsigned char> out(k_mebibyte);
    std::mt19937 gen(7);
    for (unsigned char& b : out) {
        b = static_cast<unsigned char>(gen());
    }
    return out;
}

// Both decoders read text made by the engine's encoder, so OpenSSL's decoder depends on that
// encoder's alphabet and padding.
std::vector<unsigned char> encoded(const std::vector<unsigned char>& data) {
    std::vector<unsigned char> text(yorla::base64_encodedSize(data.size()));
    yorla::base64_encode(text.data(), text.size(), data.data(), data.size());
    return text;
}

void BM_Base64Encode(benchmark::State& state) {
    const std::vector<unsigned char> data = bytes();
    std::vector<unsigned char> text(yorla::base64_encodedSize(data.size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(yorla::base64_encode(text.data(), text.size(), data.data(), data.size()));
        // Makes the compiler treat the output buffer as read, so the writes into it have to happen
        // in each iteration.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_OpenSSLEncodeBlock(benchmark::State& state) {
    const std::vector<unsigned char> data = bytes();
    std::vector<unsigned char> text(yorla::base64_encodedSize(data.size()) + 1); // it writes a NUL
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_EncodeBlock(text.data(), data.data(), int(data.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void BM_Base64Decode(benchmark::State& state) {
    const std::vector<unsigned char> text = encoded(bytes());
    std::vector<unsigned char> out(k_mebibyte + 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(yorla::base64_decode(out.data(), out.size(), text.data(), text.size()));
        benchmark::ClobberMemory();
    }
    // Counts decoded bytes, not characters of text, so that decoding and encoding rates can be
    // compared directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_mebibyte));
}

void BM_OpenSSLDecodeBlock(benchmark::State& state) {
    const std::vector<unsigned char> text = encoded(bytes());
    // EVP_DecodeBlock writes three bytes for every four characters and does not take off those
    // that stand for padding. One mebibyte encodes to 349,526 groups, which decode to 1,048,578
    // bytes, two more than k_mebibyte.
    std::vector<unsigned char> out(k_mebibyte + 3);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), text.data(), int(text.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(k_mebibyte));
}

// Argument 0 keeps the angles in rising order and 1 shuffles them; both benchmarks need the same
// arguments to be comparable.
BENCHMARK(BM_EngineSinCos)->Arg(0)->Arg(1);
BENCHMARK(BM_LibcSinfCosf)->Arg(0)->Arg(1);
BENCHMARK(BM_RandomNext);
BENCHMARK(BM_MinstdRand);
BENCHMARK(BM_Base64Encode);
BENCHMARK(BM_OpenSSLEncodeBlock);
BENCHMARK(BM_Base64Decode);
BENCHMARK(BM_OpenSSLDecodeBlock);

} // namespace

// Unlike ylBench_main, this does not start the runtime, so a benchmark that needs ylRuntime_init
// cannot simply be added here.
BENCHMARK_MAIN();
