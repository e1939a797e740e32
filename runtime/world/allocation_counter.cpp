/*
 * Forwards allocation calls to the backing allocator and counts before the call, so a request that
 * comes back null is counted too.
 */
#include "world/allocation_counter.h"

namespace yorla {

void* AllocationCounter::allocate(uint64_t size, uint64_t alignment) {
    count += 1;
    total += size;
    return ylAllocator_alloc(backing, size, alignment);
}

void AllocationCounter::deallocate(void* block) {
    ylAllocator_free(backing, block);
}

void* AllocationCounter::reallocate(void* block, uint64_t size, uint64_t newSize) {
    return ylAllocator_resizeAlloc(backing, block, size, newSize);
}

} // namespace yorla
