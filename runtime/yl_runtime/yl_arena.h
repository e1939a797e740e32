// Memory arenas: named address ranges the runtime knows about, for debug
// views; and named heaps, fixed-size heaps that live inside one block of a
// backing allocator and spill into it when full.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_allocators.h"
#include "yl_runtime/yl_thread.h"
#include "yl_runtime/yl_tracker.h"

enum { YL_MAX_MEMORY_ARENAS = 64 };

struct YlAllocArena {
    const char* name; // not copied: must outlive the entry
    uintptr_t base;   // 0: no fixed range
    uint64_t size;    // all ones: the whole address space
    YlHeap* heap;
    YlAllocTracker* tracker;
};

// The record at the start of a named heap's block; users see `allocator`.
struct YlNamedHeap {
    YlAllocator allocator; // state holds the backing allocator's address
    YlHeap heap;
    YlAllocTracker* tracker;
};

extern int32_t allocator_numMemoryArenas;
extern YlMutex allocator_memoryArenaMutex;
extern bool allocator_isInitialized;

void allocator_init();
void allocator_shut();
YlAllocArena* ylAllocator_registerArena(const char* name, uintptr_t base, uint64_t size);
// Registers with the heap and tracker filled in under the same hold of the lock.
YlAllocArena* ylAllocator_registerArenaWith(const char* name, uintptr_t base, uint64_t size, YlHeap* heap,
                                            YlAllocTracker* tracker);
void ylAllocator_unregisterArena(uintptr_t base);
void ylAllocator_arenaUpdate(uintptr_t oldBase, uintptr_t newBase, uint64_t newSize);
YlAllocArena ylAllocator_findArena(const void* pointer);
YlAllocArena* ylAllocator_arenas(int32_t* count);

YlAllocator* ylMemory_createNamedHeap(const char* name, uint64_t size, YlAllocator* backing);
void ylMemory_destroyNamedHeap(YlAllocator* heap);
void* ylMemory_namedHeapAlloc(void* state, uint64_t size, uint64_t alignment);
void ylMemory_namedHeapDealloc(void* state, void* block, uint64_t size);
void* ylMemory_namedHeapResizeAlloc(void* state, void* block, uint64_t oldSize, uint64_t newSize);
