// Items of different sizes packed one after another in one block, each at its
// own alignment (up to 16: the block is 16-byte aligned). Growth moves the
// block, so holders keep an item's byte offset from data(), not its address.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"

namespace yorla {

class VariedArray {
public:
    // Null: the default allocator, substituted when a block is first needed.
    explicit VariedArray(YlAllocator* allocator = nullptr);
    // A block of `bytes` (none for 0) from the allocator or the default one.
    VariedArray(uint64_t bytes, YlAllocator* allocator);
    ~VariedArray();
    VariedArray(const VariedArray&) = delete;
    VariedArray& operator=(const VariedArray&) = delete;

    // Grows the block to exactly `bytes` when it is smaller; offsets are kept.
    void reserve(uint64_t bytes);
    // Appends an item and returns its address, zeroing the padding before it;
    // the item's own bytes are for the caller to write. A full block doubles the need.
    void* implAdd(uint64_t size, uint64_t alignment);

    uint8_t* data() const { return m_start; }
    // Bytes up to the write position, and bytes of the block.
    uint64_t size() const { return m_end - m_start; }
    uint64_t capacity() const { return m_capacityEnd - m_start; }
    YlAllocator* allocator() const { return m_allocator; }

private:
    void reallocate(uint64_t bytes);

    YlAllocator* m_allocator;
    uint8_t* m_start;
    uint8_t* m_capacityEnd;
    uint8_t* m_end;
};

} // namespace yorla
