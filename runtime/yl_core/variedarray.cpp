/*
 * Keeps one growable byte block described by three pointers: its start, the write position and the
 * end of its room. Appending rounds the write position up to the item's alignment, goes through
 * the shared growth path when the item does not fit, and then advances the position. An address
 * handed out earlier may be stale after any growth.
 */
#include "yl_core/variedarray.h"

#include <cstring>

#include "yl_runtime/yl_memory.h"

namespace yorla {

static constexpr uint64_t k_blockAlignment = 16;

VariedArray::VariedArray(YlAllocator* allocator)
    : m_allocator(allocator), m_start(nullptr), m_capacityEnd(nullptr), m_end(nullptr) {}

VariedArray::VariedArray(uint64_t bytes, YlAllocator* allocator) : VariedArray(allocator) {
    if (!m_allocator) {
        m_allocator = ylMemory_defaultAllocator();
    }
    if (bytes > 0) {
        reallocate(bytes);
    }
}

VariedArray::~VariedArray() {
    if (m_allocator && m_start) {
        ylAllocator_freeSize(m_allocator, m_start, m_capacityEnd - m_start);
    }
}

// Moves the contents into a block of `bytes`, resize first; a failure is out of memory.
void VariedArray::reallocate(uint64_t bytes) {
    if (!m_allocator) {
        m_allocator = ylMemory_defaultAllocator();
    }
    // Taken as a byte count before the call, since the old pointers cannot be used once the block
    // has moved.
    uint64_t used = m_end - m_start;
    void* block = ylAllocator_realloc(m_allocator, m_start, bytes, used, k_blockAlignment);
    if (!block) {
        ylMemory_outOfMemory(bytes);
    }
    m_start = static_cast<uint8_t*>(block);
    m_capacityEnd = m_start + bytes;
    m_end = m_start + used;
}

void VariedArray::reserve(uint64_t bytes) {
    if (!m_allocator) {
        m_allocator = ylMemory_defaultAllocator();
    }
    if (bytes > capacity()) {
        reallocate(bytes);
    }
}

void* VariedArray::implAdd(uint64_t size, uint64_t alignment) {
    uint64_t a = alignment ? alignment : 1;
    // With 5 bytes used and an alignment of 4 the offset is 8, and bytes 5 to 7 are zeroed below.
    uint64_t offset = m_end ? ylMemory_addressAlign(m_end - m_start, a) : 0;
    uint64_t needed = offset + size;
    if (needed > capacity()) {
        reallocate(2 * needed);
    }
    uint8_t* position = m_start + offset;
    if (position != m_end) {
        memset(m_end, 0, position - m_end);
    }
    m_end = position + size;
    return position;
}

} // namespace yorla
