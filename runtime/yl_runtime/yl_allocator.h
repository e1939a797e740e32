// The allocator record every container, loader and service allocates through,
// the small call operations over it, and shared address helpers.
#pragma once

#include <cstddef>
#include <cstdint>

typedef void* (*YlAllocFn)(void* state, uint64_t size, uint64_t alignment);
typedef void (*YlDeallocFn)(void* state, void* block, uint64_t size);
typedef void* (*YlResizeFn)(void* state, void* block, uint64_t oldSize, uint64_t newSize);

// The callbacks receive the address of `state`, never the record itself. A kind
// may place its whole state record where `state` stands.
struct YlAllocator {
    YlAllocFn alloc;
    YlDeallocFn dealloc;
    YlResizeFn resize; // may be null
    uintptr_t state;
};

inline void* ylAllocator_alloc(YlAllocator* allocator, uint64_t size, uint64_t alignment) {
    return allocator->alloc(&allocator->state, size, alignment);
}

inline void ylAllocator_free(YlAllocator* allocator, void* block) {
    allocator->dealloc(&allocator->state, block, 0);
}

inline void ylAllocator_freeSize(YlAllocator* allocator, void* block, uint64_t size) {
    allocator->dealloc(&allocator->state, block, size);
}

// Resizes in place when the kind can; null when it cannot. A new size of 0 releases the block.
inline void* ylAllocator_resizeAlloc(YlAllocator* allocator, void* block, uint64_t oldSize,
                                     uint64_t newSize) {
    if (newSize == 0) {
        allocator->dealloc(&allocator->state, block, oldSize);
        return nullptr;
    }
    return allocator->resize ? allocator->resize(&allocator->state, block, oldSize, newSize) : nullptr;
}

void* ylAllocator_realloc(YlAllocator* allocator, void* block, uint64_t newSize, uint64_t oldSize,
                          uint64_t alignment);
bool ylAllocator_isValid(const YlAllocator* allocator);

uint64_t ylMemory_addressAlign(uint64_t address, uint64_t alignment);
uint64_t ylMemory_pointerAlignWithHeader(uint64_t address, uint64_t alignment, uint64_t headerSize);
bool ylMemory_addressCheckAlignment(uint64_t address, uint64_t alignment);
bool ylMemory_pointerCheckAlignment(const void* pointer, uint64_t alignment);
uint64_t ylMemory_addressGetAlignment(uint64_t address);
uint64_t ylMemory_pointerGetAlignment(const void* pointer);
bool ylMemory_pointerRangesAreOverlapping(const void* beginA, const void* endA, const void* beginB,
                                          const void* endB);
bool ylMemory_addressIsValid(uint64_t address);
bool ylMemory_pointerIsValid(const void* pointer);
void ylMemory_mark(void* destination, uint64_t destinationSize, const void* pattern, uint64_t patternSize);
void ylMemory_readVolatile(const void* data, uint64_t size);
void ylMemory_readVolatileString(const char* text);

extern volatile uint64_t ylMemory_dummyVolatile;
