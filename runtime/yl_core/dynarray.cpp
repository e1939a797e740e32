/*
 * Does the storage work of a growable array without knowing the element type: elements are runs of
 * elementSize bytes, copied bytewise, and no constructor or destructor runs here. Calls that can
 * grow take the address of the owner's allocator pointer and replace a null one by the default
 * allocator, so that later releases reach the allocator the block came from. reserve grows to just
 * the count asked for, while resize and add first ask enoughCapacityFor for a larger step. Growth
 * may move the block, so element pointers must be fetched again afterwards. Failed allocations go
 * to ylMemory_outOfMemory.
 */
#include "yl_core/dynarray.h"

#include <cstring>

#include "yl_runtime/yl_memory.h"

namespace yorla {

// Writes the default back into the owner's field instead of just returning it, so the owner knows
// whom to free the block with.
static YlAllocator* ownerAllocator(YlAllocator** field) {
    if (!*field) {
        *field = ylMemory_defaultAllocator();
    }
    return *field;
}

// A needed count that does not fit in 32 bits cannot be stored: out of memory.
static uint32_t checkedCount(uint64_t count, uint32_t elementSize) {
    if (count > UINT32_MAX) {
        ylMemory_outOfMemory(count * elementSize);
    }
    return static_cast<uint32_t>(count);
}

// Starts with a capacity of exactly n. With n 0 nothing is allocated, data stays null and the
// allocator field is left as it was; with a null source the elements are left unset.
void DynArrayImpl::init(const void* source, uint32_t n, uint16_t size, uint16_t align,
                        YlAllocator** allocator) {
    elementSize = size;
    alignment = align;
    data = nullptr;
    if (n > 0) {
        // Widened before multiplying, since a 32-bit count times the element size can exceed 32
        // bits.
        uint64_t bytes = static_cast<uint64_t>(n) * size;
        data = ylAllocator_alloc(ownerAllocator(allocator), bytes, align);
        if (!data) {
            ylMemory_outOfMemory(bytes);
        }
        if (source) {
            memcpy(data, source, bytes);
        }
    }
    count = n;
    capacity = n;
}

void DynArrayImpl::releaseBlock(void* block, uint64_t bytes, YlAllocator* allocator) {
    ylAllocator_freeSize(allocator, block, bytes);
}

// Releases the whole capacity, not just the used part, and leaves an empty array that can grow
// again.
void DynArrayImpl::dispose(YlAllocator* allocator) {
    if (data) {
        releaseBlock(data, static_cast<uint64_t>(capacity) * elementSize, allocator);
    }
    data = nullptr;
    count = 0;
    capacity = 0;
}

DynArrayImpl::Block DynArrayImpl::reserveBlock(void* block, uint32_t count, uint32_t n, uint16_t elementSize,
                                               uint16_t alignment, YlAllocator* allocator) {
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    uint64_t newSize = static_cast<uint64_t>(n) * elementSize;
    uint64_t used = static_cast<uint64_t>(count) * elementSize;
    // Resize first, then allocate-copy-release; the old size given is the bytes in use.
    void* moved = ylAllocator_realloc(allocator, block, newSize, used, alignment);
    if (!moved) {
        ylMemory_outOfMemory(newSize);
    }
    return {moved, allocator};
}

void DynArrayImpl::reserve(uint32_t n, YlAllocator** allocator) {
    if (n <= capacity) {
        return;
    }
    // Passing count lets the reallocation carry over just the elements in use, not the spare
    // capacity.
    Block block = reserveBlock(data, count, n, elementSize, alignment, *allocator);
    *allocator = block.allocator;
    data = block.data;
    capacity = n;
}

// The growth step keeps repeated adds from reallocating each time, but a large request wins: with
// a step to 8 and 20 needed, the result is 20.
uint32_t DynArrayImpl::enoughCapacityFor(uint32_t n) const {
    uint32_t grown = grownCapacity(capacity, elementSize);
    return grown > n ? grown : n;
}

// Returns the first new element when growing and the new end when shrinking: from 3 to 5 it points
// at index 3, from 5 to 2 at index 2. New elements are not initialized, and shrinking keeps the
// capacity.
void* DynArrayImpl::resize(uint32_t n, YlAllocator** allocator) {
    if (n > capacity) {
        reserve(enoughCapacityFor(n), allocator);
    }
    uint32_t old = count;
    count = n;
    return get(old < n ? old : n);
}

void* DynArrayImpl::resize(uint32_t n, const void* value, uint32_t valueSize, YlAllocator** allocator) {
    // Taken before the resize changes count. With 4-byte elements, going from 1 to 3 fills bytes 4
    // to 12; when shrinking, p is not below end and nothing is written.
    uint64_t p = static_cast<uint64_t>(count) * elementSize;
    void* result = resize(n, allocator);
    uint64_t end = static_cast<uint64_t>(n) * elementSize;
    uint8_t* bytes = static_cast<uint8_t*>(data);
    // A value size that does not divide the range fills what is left partly.
    for (; valueSize > 0 && p < end; p += valueSize) {
        memcpy(bytes + p, value, end - p < valueSize ? end - p : valueSize);
    }
    return result;
}

// Trades the records without touching elements. Allocators are passed in from outside, so the
// caller has to keep each block paired with its own.
void DynArrayImpl::swap(DynArrayImpl& other) {
    DynArrayImpl held = *this;
    *this = other;
    other = held;
}

void DynArrayImpl::shrinkToFit(YlAllocator* allocator, uint16_t align) {
    if (!data) {
        return;
    }
    uint64_t used = static_cast<uint64_t>(count) * elementSize;
    // Nothing is in use, so the block is given back entirely instead of being shrunk to zero
    // bytes.
    if (used == 0) {
        ylAllocator_freeSize(allocator, data, static_cast<uint64_t>(capacity) * elementSize);
        data = nullptr;
    } else {
        // Tries to shrink in place first; an allocator without a resize function, or one that
        // returns null, leads to a new block and a copy.
        void* block = allocator->resize ? allocator->resize(&allocator->state, data, used, used) : nullptr;
        if (!block) {
            block = ylAllocator_alloc(allocator, used, align);
            if (!block) {
                ylMemory_outOfMemory(used);
            }
            memcpy(block, data, used);
            ylAllocator_freeSize(allocator, data, used);
        }
        data = block;
    }
    capacity = count;
}

void DynArrayImpl::assign(const void* begin, const void* end, YlAllocator** allocator) {
    // Also covers two null pointers. The block is kept for later use.
    if (begin == end) {
        count = 0;
        return;
    }
    uint64_t bytes = static_cast<const uint8_t*>(end) - static_cast<const uint8_t*>(begin);
    uint32_t n = checkedCount(bytes / elementSize, elementSize);
    reserve(n, allocator);
    count = n;
    // The range may be part of this array (then no growth happened).
    memmove(data, begin, bytes);
}

// Appends n elements and returns the first of them. The count is summed in 64 bits, so a total
// beyond 32 bits is caught instead of wrapping.
void* DynArrayImpl::add(const void* source, uint32_t n, YlAllocator** allocator) {
    uint32_t old = count;
    uint32_t needed = checkedCount(static_cast<uint64_t>(old) + n, elementSize);
    if (needed > capacity) {
        // A source inside this array moves with the block.
        bool inside = n > 0 && contains(source);
        // Remembered as an offset because the old address is stale after the reserve. With 8-byte
        // elements and a source at index 1, the offset is 8 and the source becomes the new data
        // plus 8.
        uint64_t offset = inside ? static_cast<const uint8_t*>(source) - static_cast<uint8_t*>(data) : 0;
        reserve(enoughCapacityFor(needed), allocator);
        if (inside) {
            source = static_cast<uint8_t*>(data) + offset;
        }
    }
    void* destination = get(old);
    count = needed;
    if (n > 0) {
        memcpy(destination, source, static_cast<uint64_t>(n) * elementSize);
    }
    return destination;
}

// Closes the gap and keeps the order. The returned position then holds the element that followed
// the range, or is the new end. Of five 4-byte elements, erasing indexes 1 and 2 moves 8 bytes
// down and leaves three.
void* DynArrayImpl::erase(void* first, void* last) {
    if (first != last) {
        uint8_t* end = static_cast<uint8_t*>(get(count));
        memmove(first, last, end - static_cast<uint8_t*>(last));
        count -=
            static_cast<uint32_t>((static_cast<uint8_t*>(last) - static_cast<uint8_t*>(first)) / elementSize);
    }
    return first;
}

// Fills the gap from the end of the array, so at most gap bytes are copied and the order may
// change: erasing b from a b c d e gives a e c d.
void* DynArrayImpl::eraseUnordered(void* first, void* last) {
    uint64_t gap = static_cast<uint8_t*>(last) - static_cast<uint8_t*>(first);
    if (gap == 0) {
        return first;
    }
    uint8_t* end = static_cast<uint8_t*>(get(count));
    if (last != end) {
        uint64_t tail = end - static_cast<uint8_t*>(last);
        // With fewer bytes behind the gap than in it, the tail moves as a whole; otherwise the
        // last gap bytes do. In both cases source and destination cannot overlap, which memcpy
        // requires.
        if (tail < gap) {
            memcpy(first, last, tail);
        } else {
            memcpy(first, end - gap, gap);
        }
    }
    count -= static_cast<uint32_t>(gap / elementSize);
    return first;
}

// The end is exclusive and follows count, not capacity, so an address in the spare room is not
// inside.
bool DynArrayImpl::contains(const void* address) const {
    auto* p = static_cast<const uint8_t*>(address);
    auto* begin = static_cast<const uint8_t*>(data);
    return p >= begin && p < begin + static_cast<uint64_t>(count) * elementSize;
}

void DynArrayImpl::fillMemory(uint8_t byte) {
    if (count > 0) {
        memset(data, byte, static_cast<uint64_t>(count) * elementSize);
    }
}

uint32_t DynArrayImpl::copy(void* destination, uint32_t maximum) const {
    uint32_t n = count < maximum ? count : maximum;
    if (n > 0) {
        memcpy(destination, data, static_cast<uint64_t>(n) * elementSize);
    }
    return n;
}

// Scans for elements equal to the value; each match is dropped by `fill`, which
// closes the hole at p given the new end, and p is tested again.
template <class Fill>
static uint32_t removeMatching(DynArrayImpl& array, const void* value, uint32_t size, Fill fill) {
    uint8_t* p = static_cast<uint8_t*>(array.data);
    uint8_t* end = p + static_cast<uint64_t>(array.count) * size;
    uint32_t removed = 0;
    while (p < end) {
        // Equality is byte for byte, so 0.0 and -0.0 differ. After a match p stays, because an
        // untested element has moved there: removing 7 from 7 7 3 matches twice at index 0 and
        // leaves 3.
        if (memcmp(p, value, size) == 0) {
            end -= size;
            fill(p, end);
            ++removed;
        } else {
            p += size;
        }
    }
    array.count -= removed;
    return removed;
}

// Keeps the order by moving the rest down at each match, so many matches in a long array are
// costly; removeUnordered copies one element per match at most.
uint32_t DynArrayImpl::remove(const void* value, uint32_t size) {
    return removeMatching(*this, value, size,
                          [size](uint8_t* p, uint8_t* end) { memmove(p, p + size, end - p); });
}

uint32_t DynArrayImpl::removeUnordered(const void* value, uint32_t size) {
    return removeMatching(*this, value, size, [size](uint8_t* p, uint8_t* end) {
        // When the match was the last element, p equals the new end and there is nothing to bring
        // in. Removing 7 from 7 1 7 2 first copies the 2 to the front, then just drops the last 7,
        // leaving 2 1.
        if (p != end) {
            memcpy(p, end, size);
        }
    });
}

} // namespace yorla
