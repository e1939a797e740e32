// Allocation throughput: the default allocator (the counting wrapper over the
// general-purpose heap, through its record and through the inline calls)
// against that heap called directly, our heap, and the scratch ring. Small alloc/free pairs and a mixed-size churn, on 1 and 4 threads.
#include <benchmark/benchmark.h>
#include <mimalloc.h>

#include <cstdint>
#include <vector>

#include "../bench_main.h"
#include "yl_runtime/yl_allocators.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_runtime.h"

namespace {

constexpr int kSizeCount = 4096;
constexpr int kWindow = 256;

// Deterministic pseudo-random sizes: small ones from 16 to 256 bytes, and a mix where one block
// in eight is larger (up to 8 KiB).
struct Sizes {
    uint32_t small[kSizeCount];
    uint32_t mixed[kSizeCount];
    uint32_t slot[kSizeCount];
    Sizes() {
        uint32_t x = 2463534242u;
        auto next = [&x] {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return x;
        };
        for (int i = 0; i < kSizeCount; ++i) {
            small[i] = 16 + next() % 241;
            mixed[i] = next() % 8 == 0 ? 256 + next() % 8000 : 16 + next() % 241;
            slot[i] = next() % kWindow;
        }
    }
};
const Sizes s_sizes;

// The ways to get and give back a block.
struct Mimalloc {
    void* alloc(uint64_t size) { return mi_malloc(size); }
    void release(void* block, uint64_t) { mi_free(block); }
};

// What the default allocator asks of it: 16-byte alignment.
struct MimallocAligned {
    void* alloc(uint64_t size) { return mi_malloc_aligned(size, 16); }
    void release(void* block, uint64_t) { mi_free(block); }
};

struct DefaultAllocator {
    YlAllocator* allocator = ylMemory_defaultAllocator();
    void* alloc(uint64_t size) { return ylAllocator_alloc(allocator, size, 16); }
    void release(void* block, uint64_t size) { ylAllocator_freeSize(allocator, block, size); }
};

// The default record's inline calls, as the engine's own code makes them.
struct MemoryCalls {
    void* alloc(uint64_t size) { return ylMemory_alloc(size); }
    void release(void* block, uint64_t size) { ylMemory_free(block, size); }
};

struct ScratchAllocator {
    YlAllocator* allocator = ylMemory_scratchAllocator();
    void* alloc(uint64_t size) { return ylAllocator_alloc(allocator, size, 16); }
    void release(void* block, uint64_t size) { ylAllocator_freeSize(allocator, block, size); }
};

// A heap belongs to one thread: each benchmark thread makes its own.
struct Heap {
    YlHeap heap = ylAllocator_createHeap(nullptr, 64ull << 20);
    ~Heap() { ylAllocator_destroyHeap(&heap); }
    void* alloc(uint64_t size) { return ylAllocator_heapAlloc(&heap, size, 16); }
    void release(void* block, uint64_t) { ylAllocator_heapDealloc(&heap, block); }
};

template <class Kind> void smallPairs(benchmark::State& state) {
    Kind kind;
    int i = 0;
    for (auto _ : state) {
        uint32_t size = s_sizes.small[i];
        void* block = kind.alloc(size);
        benchmark::DoNotOptimize(block);
        kind.release(block, size);
        i = (i + 1) & (kSizeCount - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

// A window of live blocks; each step replaces one at a random slot.
template <class Kind> void mixedChurn(benchmark::State& state) {
    Kind kind;
    void* blocks[kWindow];
    uint32_t sizes[kWindow];
    for (int j = 0; j < kWindow; ++j) {
        sizes[j] = s_sizes.mixed[j];
        blocks[j] = kind.alloc(sizes[j]);
    }
    int i = 0;
    for (auto _ : state) {
        uint32_t slot = s_sizes.slot[i];
        kind.release(blocks[slot], sizes[slot]);
        sizes[slot] = s_sizes.mixed[i];
        blocks[slot] = kind.alloc(sizes[slot]);
        benchmark::DoNotOptimize(blocks[slot]);
        i = (i + 1) & (kSizeCount - 1);
    }
    for (int j = 0; j < kWindow; ++j) {
        kind.release(blocks[j], sizes[j]);
    }
    state.SetItemsProcessed(state.iterations());
}

#define YL_MEMORY_BENCH(function, kind)                                                                      \
    BENCHMARK_TEMPLATE(function, kind)->Threads(1)->Threads(4)->UseRealTime()

YL_MEMORY_BENCH(smallPairs, Mimalloc);
YL_MEMORY_BENCH(smallPairs, MimallocAligned);
YL_MEMORY_BENCH(smallPairs, DefaultAllocator);
YL_MEMORY_BENCH(smallPairs, MemoryCalls);
YL_MEMORY_BENCH(smallPairs, Heap);
YL_MEMORY_BENCH(smallPairs, ScratchAllocator);
YL_MEMORY_BENCH(mixedChurn, Mimalloc);
YL_MEMORY_BENCH(mixedChurn, MimallocAligned);
YL_MEMORY_BENCH(mixedChurn, DefaultAllocator);
YL_MEMORY_BENCH(mixedChurn, MemoryCalls);
YL_MEMORY_BENCH(mixedChurn, Heap);
YL_MEMORY_BENCH(mixedChurn, ScratchAllocator);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
