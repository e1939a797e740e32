// Fixed-width binary keys mapped to fixed-width values in two parallel arrays:
// entry i is key i and value i. Keys and values are opaque bytes, so every
// operation is told the key size. Built once (copied in, or filled after
// resize), then searched linearly or, for keys sorted by their bytes, by
// binary search.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"

namespace yorla {

struct BlobTable {
    void* keys;
    void* values;
    uint64_t count;

    // Adopts the two arrays; the owner keeps their memory.
    void init(void* keys, void* values, uint64_t count);
    // One block from the allocator (null: the default one), keys first, values at
    // the next multiple of their alignment (0 counts as 1); both arrays copied in.
    // No entries, no block. A failed allocation is the out-of-memory fatal.
    void initCopy(const void* keys, uint64_t keySize, uint64_t keyAlignment, const void* values,
                  uint64_t valueSize, uint64_t valueAlignment, uint64_t count, YlAllocator* allocator);
    // A block laid out as by initCopy for `count` entries, contents uninitialised.
    // The previous storage is not released: dispose first.
    void resize(uint64_t keySize, uint64_t keyAlignment, uint64_t valueSize, uint64_t valueAlignment,
                uint64_t count, YlAllocator* allocator);
    // The first index whose key has these bytes, else -1.
    int64_t findIndexLinear(const void* key, uint64_t keySize) const;
    // For keys sorted ascending as memcmp orders them: the index of an equal key
    // (any one of several), else -1.
    int64_t findIndexBinary(const void* key, uint64_t keySize) const;
    // With entries and an allocator: releases the block made by initCopy or
    // resize (pass the allocator it came from) and empties the table.
    void dispose(YlAllocator* allocator);
};

} // namespace yorla
