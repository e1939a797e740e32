// Bytes per second of the identity hash on short keys, typical asset paths and
// whole blobs, with XXH64 on the same inputs as a yardstick; and the chained
// hash index filling with N items (keys in the caller's array) and finding
// each once in another order, at its users' 256 buckets and at a bucket per
// item, beside absl::flat_hash_map<u64, u32> doing the same.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <xxhash.h>

#include "../bench_main.h"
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

// N distinct 64-bit keys, and the order in which they are looked up.
struct Keys {
    std::vector<uint64_t> keys;
    std::vector<uint32_t> order;
    explicit Keys(uint32_t n) : keys(n), order(n) {
        std::mt19937_64 random(n);
        for (uint32_t i = 0; i < n; ++i) {
            keys[i] = random();
            order[i] = i;
        }
        std::shuffle(order.begin(), order.end(), random);
    }
};

// Arguments: N, bucket count.
void BM_YlHashIndexFillAndFind(benchmark::State& state) {
    const Keys k(uint32_t(state.range(0)));
    const uint32_t buckets = uint32_t(state.range(1));
    for (auto _ : state) {
        YlHashIndex index;
        ylHash_initIndex(&index, buckets, 256, nullptr);
        for (uint32_t i = 0; i < k.keys.size(); ++i) {
            ylHash_indexInsert(&index, k.keys[i], i);
        }
        uint64_t found = 0;
        for (uint32_t i : k.order) {
            const uint64_t key = k.keys[i];
            int64_t item = ylHash_indexFirst(&index, key);
            while (item != -1 && k.keys[uint64_t(item)] != key) {
                item = ylHash_indexNext(&index, uint32_t(item));
            }
            found += uint64_t(item);
        }
        benchmark::DoNotOptimize(found);
        ylHash_destroyIndex(&index);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_YlHashIndexFillAndFind)
    ->Args({2000, 256})
    ->Args({2000, 2048})
    ->Args({100000, 256})
    ->Args({100000, 131072})
    ->Unit(benchmark::kMicrosecond);

void BM_AbslFlatHashMapFillAndFind(benchmark::State& state) {
    const Keys k(uint32_t(state.range(0)));
    for (auto _ : state) {
        absl::flat_hash_map<uint64_t, uint32_t> map;
        for (uint32_t i = 0; i < k.keys.size(); ++i) {
            map.emplace(k.keys[i], i);
        }
        uint64_t found = 0;
        for (uint32_t i : k.order) {
            found += map.find(k.keys[i])->second;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AbslFlatHashMapFillAndFind)->Arg(2000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
