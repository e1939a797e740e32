// An allocator adaptor that counts what is allocated through it: the number of
// allocations and their bytes. Releases and resizes pass through uncounted.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"

namespace yorla {

class AllocationCounter {
public:
    explicit AllocationCounter(YlAllocator* backing = nullptr) : backing(backing) {}
    virtual ~AllocationCounter() = default;

    // Counts one allocation of `size` bytes, then allocates from the backing allocator.
    virtual void* allocate(uint64_t size, uint64_t alignment);
    // Frees through the backing allocator (size 0).
    virtual void deallocate(void* block);
    // A new size of 0 frees the block and returns null; otherwise the backing
    // allocator's resize, or null when it has none.
    virtual void* reallocate(void* block, uint64_t size, uint64_t newSize);

    void resetCounts() {
        count = 0;
        total = 0;
    }

    YlAllocator* backing;
    uint64_t count = 0;
    uint64_t total = 0;
};

} // namespace yorla
