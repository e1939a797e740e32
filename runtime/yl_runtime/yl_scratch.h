// The scratch allocator: short-lived blocks carved one after another from a
// ring and reclaimed in allocation order once freed. What the ring cannot
// place goes to the backing allocator, tracked, so a request never fails for
// lack of ring space. Thread-safe.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_allocators.h"
#include "yl_runtime/yl_thread.h"
#include "yl_runtime/yl_tracker.h"

struct YlScratchAllocator {
    YlMutex mutex; // guards head, tail and the walk over block headers
    YlAllocator* backing;
    YlAllocTracker tracker; // the fallback blocks
    uintptr_t begin;
    uintptr_t end;
    uintptr_t head;
    uintptr_t tail;
    int32_t liveBytes; // atomic
};

// The allocator record of a scratch allocator: its callbacks followed by the
// allocator itself in place of the state word. Cast to YlAllocator*.
struct YlScratchAllocatorWrapper {
    YlAllocatorCallbacks callbacks;
    YlScratchAllocator scratch;
};

enum : uint32_t {
    YL_SCRATCH_FREED = 0x80000000u,
    YL_SCRATCH_FILLER = 0xFFFFFFFFu,
};

// The callbacks take the YlScratchAllocator's address as their state.
YlAllocatorCallbacks ylAllocator_scratchInit(YlScratchAllocator* scratch, uint64_t size,
                                             YlAllocator* backing);
void ylAllocator_scratchSetBackingAllocator(YlScratchAllocator* scratch, YlAllocator* backing, uint64_t size);
void* ylAllocator_scratchAlloc(void* scratch, uint64_t size, uint64_t alignment);
void ylAllocator_scratchDealloc(void* scratch, void* block);
void ylAllocator_scratchDeallocSize(void* scratch, void* block, uint64_t size);
void* ylAllocator_scratchResizeAlloc(void* scratch, void* block, uint64_t oldSize, uint64_t newSize);
uint64_t ylAllocator_scratchAllocatedSize(YlScratchAllocator* scratch, const void* block);
bool ylAllocator_pointerIsFromScratch(const YlScratchAllocator* scratch, const void* pointer);
bool ylAllocator_isScratchRegionAllocated(const YlScratchAllocator* scratch, const void* from,
                                          const void* to);
void ylAllocator_scratchDispose(YlScratchAllocator* scratch);
void ylAllocator_scratchShut(YlScratchAllocator* scratch);
int64_t ylAllocator_scratchResizeScratch(YlScratchAllocator* scratch, uint64_t newSize);
