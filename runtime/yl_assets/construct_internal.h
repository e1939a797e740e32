// Objects of the asset layer placed in blocks of an allocator.
#pragma once

#include <new>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

// A T constructed in a block of the allocator; exhausted memory stops the
// program as everywhere.
template <class T, class... Args> T* assets_create(YlAllocator* allocator, Args&&... args) {
    void* block = ylAllocator_alloc(allocator, sizeof(T), alignof(T));
    if (!block) {
        ylMemory_outOfMemory(sizeof(T));
    }
    return new (block) T(static_cast<Args&&>(args)...);
}

// Destroys the object and releases its block with the size it was made with.
template <class T> void assets_destroy(YlAllocator* allocator, T* object, uint64_t size = sizeof(T)) {
    object->~T();
    ylAllocator_freeSize(allocator, object, size);
}

} // namespace yorla
