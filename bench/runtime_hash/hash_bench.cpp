// Bytes per second of the identity hash on short keys, typical asset paths and
// whole blobs, with XXH64 on the same inputs as a yardstick.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <xxhash.h>

#include "yl_runtime/yl_hash.h"

namespace {

std::vector<uint8_t> makeInput(int64_t size) {
    std::vector<uint8_t> data(static_cast<size_t>(size));
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint8_t& b : data) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x);
    }
    return data;
}

void BM_MurmurHash64A(benchmark::State& state) {
    std::vector<uint8_t> data = makeInput(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ylHash_murmur64(data.data(), data.size(), 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_XXH64(benchmark::State& state) {
    std::vector<uint8_t> data = makeInput(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(XXH64(data.data(), data.size(), 0));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_MurmurHash64A)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_XXH64)->Arg(64)->Arg(1024)->Arg(1 << 20);

} // namespace

BENCHMARK_MAIN();
