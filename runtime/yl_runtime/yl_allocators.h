// Allocator kinds for memory with a known shape of use: a temporary (linear)
// allocator over a chain of growing blocks, a stack, a free list, a pool that
// spills into a backing allocator, a heap over one memory range, and the
// debug heap. Only the debug heap locks; every other kind belongs to one
// thread at a time.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_tlsf.h"

// The three callbacks of an allocator whose state record follows them in place.
struct YlAllocatorCallbacks {
    YlAllocFn alloc;
    YlDeallocFn dealloc;
    YlResizeFn resize;
};

// Temporary allocator. Every block starts with an 8-byte link to the next block.
struct YlTempAllocator {
    uintptr_t top;
    uintptr_t firstBlock;
    uint64_t firstSize;
    YlAllocator* backing; // null: the process-wide scratch allocator, taken on first overflow
    uintptr_t currentBlock;
    uintptr_t currentEnd;
    uint64_t nextBlockSize;
};

struct YlStackAllocator {
    uintptr_t base;
    uint64_t capacity;
    uint64_t used;
};

struct YlFreeList {
    void* head;
};

struct YlPoolAllocator {
    YlAllocator* backing;
    uintptr_t memory;
    uint64_t itemSize;
    uint64_t itemCount;
    void* freeList;
};

// A heap over one memory range.
struct YlHeap {
    YlTlsf tlsf; // null for an empty heap
    uintptr_t base;
    uint64_t size;
    uint64_t allocated; // sum of the block sizes of the live blocks
    bool ownsMemory;
};

// Temporary allocator
YlTempAllocator* ylAllocator_createTemp(void* memory, uint64_t size, YlAllocator* backing);
void ylAllocator_initTemp(YlTempAllocator* temp, void* memory, uint64_t size, YlAllocator* backing);
void* ylAllocator_tempAlloc(YlTempAllocator* temp, uint64_t size, uint64_t alignment);
void* ylAllocator_tempResizeAlloc(YlTempAllocator* temp, void* block, uint64_t oldSize, uint64_t newSize);
void* ylAllocator_tempRealloc(YlTempAllocator* temp, void* block, uint64_t oldSize, uint64_t newSize,
                              uint64_t alignment);
uint64_t ylAllocator_tempCapacityRemaining(const YlTempAllocator* temp);
void ylAllocator_destroyTemp(YlTempAllocator* temp);
YlAllocator ylAllocator_tempWrap(YlTempAllocator* temp);

// Stack allocator
YlStackAllocator ylAllocator_stackCreate(void* memory, uint64_t capacity);
void* ylAllocator_stackAlloc(YlStackAllocator* stack, uint64_t size, uint64_t alignment);
void ylAllocator_stackDealloc(YlStackAllocator* stack, void* block);

// Free list: `count` >= 1 items, stride a multiple of 8 (at least 8).
void ylAllocator_createFreeList(YlFreeList* list, void* memory, uint64_t count, uint64_t stride);
void* ylAllocator_freeListAlloc(YlFreeList* list);
void ylAllocator_freeListDealloc(YlFreeList* list, void* item);

// Pool
void ylAllocator_poolInit(YlPoolAllocator* pool, uint64_t itemSize, uint64_t alignment, uint64_t itemCount,
                          YlAllocator* backing);
void ylAllocator_poolShut(YlPoolAllocator* pool);
void* ylAllocator_poolAlloc(YlPoolAllocator* pool);
void* ylAllocator_poolAllocSize(YlPoolAllocator* pool, uint64_t size);
void ylAllocator_poolDealloc(YlPoolAllocator* pool, void* item);
bool ylAllocator_poolContains(const YlPoolAllocator* pool, const void* pointer);
bool ylAllocator_poolExhausted(const YlPoolAllocator* pool);
YlAllocator ylAllocator_poolWrap(YlPoolAllocator* pool);

// Heap
YlHeap ylAllocator_createHeap(void* memory, uint64_t size);
void ylAllocator_destroyHeap(YlHeap* heap);
void* ylAllocator_heapAlloc(YlHeap* heap, uint64_t size, uint64_t alignment);
void ylAllocator_heapDealloc(YlHeap* heap, void* block);
void* ylAllocator_heapResizeAlloc(YlHeap* heap, void* block, uint64_t oldSize, uint64_t newSize);
bool ylAllocator_heapContainsPointer(const YlHeap* heap, const void* pointer);
YlAllocator ylAllocator_heapWrap(YlHeap* heap);

// Debug heap: the general-purpose heap behind one process-wide lock.
YlAllocatorCallbacks ylAllocator_createDebugHeap(uintptr_t* state);
void* ylAllocator_debugHeapAlloc(void* state, uint64_t size, uint64_t alignment);
void ylAllocator_debugHeapDealloc(void* state, void* block, uint64_t size);
void ylAllocator_destroyDebugHeap(uintptr_t* state);
