// The memory system: the general-purpose heap, the out-of-memory reserve, and
// the two allocator records the whole engine uses, the default allocator and
// the scratch allocator. Both count live blocks, route every call through the
// debug tracker when memory tracking is on, and treat a failed allocation as
// fatal ("Out of memory (failed to allocate %zu bytes)").
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_allocators.h"
#include "yl_runtime/yl_memory_fast.h"
#include "yl_runtime/yl_scratch.h"
#include "yl_runtime/yl_tracker.h"
#include "yl_runtime/yl_vmem.h"

struct YlStacktraceCache;

struct YlMemoryConfig {
    uint64_t scratchSize;    // 0: 4 MiB
    int32_t allocatorKind;   // 0 the general-purpose heap, 1 "malloc" (the same heap), 2 "debugheap"
    int32_t breakAlloc;      // stored only
    int32_t stackTraceDepth; // 0: 64
    bool trackMemory;
};

enum : int32_t {
    YL_ALLOCATOR_KIND_DEFAULT = 0,
    YL_ALLOCATOR_KIND_MALLOC = 1,
    YL_ALLOCATOR_KIND_DEBUGHEAP = 2,
};

enum : uint64_t {
    YL_MEMORY_DEFAULT_SCRATCH_SIZE = 4194304,
    YL_MEMORY_STACK_TRACE_CACHE_SIZE = 4194304,
};
enum : int32_t { YL_MEMORY_DEFAULT_STACK_TRACE_DEPTH = 64 };

// Allocates straight from the general-purpose heap on the calling thread; no state.
extern YlAllocator ylMemory_rawAllocator;
extern bool ylMemory_isInitialized;

void ylMemory_init(YlMemoryConfig* config);
void ylMemory_shut();

YlAllocator* ylMemory_defaultAllocator();
YlAllocator* ylMemory_scratchAllocator();
YlScratchAllocator* ylMemory_scratch();

// The default record's calls, inline: straight to the heap and the calling
// thread's counts unless tracking or the debug heap is on. Size 0 to
// ylMemory_alloc returns one shared address without allocating, which
// ylMemory_free ignores.
inline void* ylMemory_alignedAlloc(uint64_t size, uint64_t alignment) {
    if (__builtin_expect(memory_defaultIsDirect, 1)) {
        void* block = memory_heapAlloc(size, alignment);
        if (__builtin_expect(block != nullptr, 1)) {
            memory_count(false);
            return block;
        }
    }
    // Tracking, the debug heap, or a failure to report.
    return ylAllocator_alloc(ylMemory_defaultAllocator(), size, alignment);
}

inline void* ylMemory_alloc(uint64_t size) {
    if (size == 0) {
        return &memory_zeroBytesAlloc;
    }
    return ylMemory_alignedAlloc(size, 16);
}

inline void ylMemory_alignedFree(void* block, uint64_t size) {
    if (__builtin_expect(memory_defaultIsDirect, 1)) {
        if (block) {
            memory_count(true);
            memory_heapFree(block);
        }
        return;
    }
    ylAllocator_freeSize(ylMemory_defaultAllocator(), block, size);
}

inline void ylMemory_free(void* block, uint64_t size) {
    if (block != &memory_zeroBytesAlloc) {
        ylMemory_alignedFree(block, size);
    }
}

void* ylMemory_realloc(void* block, uint64_t oldSize, uint64_t newSize);

// The general-purpose heap directly: no counting, no tracking. Works before ylMemory_init.
void* ylMemory_rawAlloc(uint64_t size, uint64_t alignment);
void ylMemory_rawFree(void* block);

YlMemoryConfig* ylMemory_config();
const char* ylMemory_allocatorName(const YlMemoryConfig* config);
YlAllocTracker* ylMemory_allocTracker();
YlStacktraceCache* ylMemory_allocTrackerStackTraceCache();
// 1: the runtime is not started; 2: blocks are live; 0 otherwise.
int32_t ylMemory_status();
// Live blocks of the two global records, summed over the threads' counts under a
// lock: exact while no allocation or release is in flight, and never below the
// blocks live when it started nor above the blocks handed out by its end.
int32_t ylMemory_numRuntimeAllocations();
uint64_t ylMemory_rawFootprint();
void ylMemory_freeOutOfMemoryReserve();
void ylMemory_logSystemMemoryStats();
// Prints the tracker's leaks once; shut-down calls it while the loggers still exist.
void ylMemory_printLeaks();

// Releases the reserve, logs the memory report and stops the program.
[[noreturn]] void ylMemory_outOfMemory(uint64_t size);

// The callbacks of the two global records; their state holds the backing allocator's address.
// After shut-down (no backing) a release does nothing, so that static objects
// destroyed at process exit may still release what they hold.
void* ylMemory_wrapGlobalAlloc(void* state, uint64_t size, uint64_t alignment);
void ylMemory_wrapGlobalDealloc(void* state, void* block, uint64_t size);
void* ylMemory_wrapGlobalResizeAlloc(void* state, void* block, uint64_t oldSize, uint64_t newSize);
