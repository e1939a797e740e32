// Appending a million u32 to a DynArray and to a std::vector; and building,
// filling with 64 u32 and dropping a short-lived array over the in-object
// buffered allocator, over the default allocator, and as a std::pmr::vector on
// a monotonic buffer of 1 KiB on the stack; and, for reference, the 64 appends
// alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory_resource>
#include <vector>

#include "../bench_main.h"
#include "yl_core/allocator_adaptors.h"
#include "yl_core/dynarray.h"

namespace {

constexpr uint32_t kMillion = 1000000;
constexpr uint32_t kShort = 64;

template <class Array> void appendMillion(benchmark::State& state) {
    for (auto _ : state) {
        Array array;
        for (uint32_t i = 0; i < kMillion; ++i) {
            array.push_back(i);
        }
        benchmark::DoNotOptimize(array.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
}

// Inlined, so that each array lives in its benchmark's own scope, as short-lived arrays do.
template <class Array> [[gnu::always_inline]] inline void fillShort(Array& array) {
    for (uint32_t i = 0; i < kShort; ++i) {
        array.push_back(i);
    }
    benchmark::DoNotOptimize(array.data());
    benchmark::ClobberMemory();
}

void shortArrayBuffered(benchmark::State& state) {
    for (auto _ : state) {
        yorla::BufferedAllocator<1024, yorla::BackedAllocator<yorla::LinearAllocatorImpl>> buffered;
        yorla::DynArray<uint32_t> array(buffered.allocator());
        fillShort(array);
    }
    state.SetItemsProcessed(state.iterations());
}

void shortArrayDefault(benchmark::State& state) {
    for (auto _ : state) {
        yorla::DynArray<uint32_t> array;
        fillShort(array);
    }
    state.SetItemsProcessed(state.iterations());
}

// The 64 appends alone, into an array that already has the room: the part
// every variant above shares.
void shortArrayFillOnly(benchmark::State& state) {
    yorla::DynArray<uint32_t> array;
    fillShort(array); // grown by appending, as in the loop, so the array stays in registers
    for (auto _ : state) {
        array.clear();
        fillShort(array);
    }
    state.SetItemsProcessed(state.iterations());
}

void shortArrayPmr(benchmark::State& state) {
    for (auto _ : state) {
        alignas(16) uint8_t buffer[1024];
        std::pmr::monotonic_buffer_resource resource(buffer, sizeof(buffer),
                                                     std::pmr::null_memory_resource());
        std::pmr::vector<uint32_t> vector(&resource);
        fillShort(vector);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(appendMillion, yorla::DynArray<uint32_t>);
BENCHMARK_TEMPLATE(appendMillion, std::vector<uint32_t>);
BENCHMARK(shortArrayBuffered);
BENCHMARK(shortArrayDefault);
BENCHMARK(shortArrayPmr);
BENCHMARK(shortArrayFillOnly);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
