/*
 * Raw byte-level array operations where the caller supplies the element size each time. Search and
 * removal work in place on memory the caller owns and report the result through a count, never
 * touching capacity. The dyn functions keep capacity and size in a header before the first
 * element; growth picks a capacity and passes it to one realloc helper, and since that may move
 * the array, callers must keep the returned pointer. The last two functions resize storage through
 * a YlAllocator instead and use no header.
 */
#include "yl_runtime/yl_array.h"

#include <cstdlib>
#include <cstring>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace {

struct DynHeader {
    uint64_t capacity;
    uint64_t size;
};
static_assert(sizeof(DynHeader) == 16);

// Byte range, both ends included, in which capacity grows by half instead of doubling.
constexpr uint64_t k_growthBandLow = 4096;
constexpr uint64_t k_growthBandHigh = 131072;
constexpr uint64_t k_firstBytes = 64;

// Element sizes divide byte distances; 0 would divide by zero.
void checkElementSize(uint64_t elementSize) {
    if (elementSize == 0) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Array element size must not be 0");
    }
}

// Only valid for a non-null pointer that a dyn function returned; callers test for null first.
DynHeader* header(void* array) {
    return reinterpret_cast<DynHeader*>(static_cast<uint8_t*>(array) - sizeof(DynHeader));
}

const DynHeader* header(const void* array) {
    return reinterpret_cast<const DynHeader*>(static_cast<const uint8_t*>(array) - sizeof(DynHeader));
}

// realloc the allocation behind `array` (null: a new one) to hold `capacity`
// elements; a byte count that does not fit in 64 bits is out of memory as well.
void* dynReallocate(void* array, uint64_t capacity, uint64_t elementSize) {
    uint64_t bytes;
    if (__builtin_mul_overflow(capacity, elementSize, &bytes) ||
        __builtin_add_overflow(bytes, sizeof(DynHeader), &bytes)) {
        ylMemory_outOfMemory(UINT64_MAX);
    }
    // realloc must get the header's address, where the allocation starts, not the element pointer.
    // It copies the old header along, so size needs setting only for a new array.
    void* old = array ? header(array) : nullptr;
    auto* grown = static_cast<DynHeader*>(realloc(old, bytes));
    // The lines below use the result unchecked, so they rely on this call not returning.
    if (!grown) {
        ylMemory_outOfMemory(bytes);
    }
    if (!array) {
        grown->size = 0;
    }
    grown->capacity = capacity;
    return grown + 1;
}

} // namespace

// Comparison covers raw bytes, so padding counts and 0.0 does not match -0.0. The range must span
// whole elements, or the last comparison reads past end.
int64_t ylArray_indexOf(const void* begin, const void* end, const void* value, uint64_t elementSize) {
    checkElementSize(elementSize);
    const auto* first = static_cast<const uint8_t*>(begin);
    const auto* last = static_cast<const uint8_t*>(end);
    for (const uint8_t* p = first; p < last; p += elementSize) {
        if (memcmp(p, value, elementSize) == 0) {
            return int64_t((p - first) / elementSize);
        }
    }
    return -1;
}

bool ylArray_contains(const void* begin, const void* end, const void* value, uint64_t elementSize) {
    return ylArray_indexOf(begin, end, value, elementSize) != -1;
}

void* ylArray_erase(void* begin, uint64_t* count, uint64_t elementSize, void* first, void* last) {
    checkElementSize(elementSize);
    auto* b = static_cast<uint8_t*>(begin);
    auto* f = static_cast<uint8_t*>(first);
    auto* l = static_cast<uint8_t*>(last);
    uint8_t* e = b + *count * elementSize;
    // A range outside the array would move memory that is not the array's.
    if (f < b || l < f || l > e) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Array erase range lies outside the array");
    }
    if (f == l) {
        return first;
    }
    // The tail can overlap its destination, hence memmove. With five 4-byte elements, erasing
    // bytes 4 to 12 moves 8 bytes down and leaves a count of 3. Both pointers must sit on element
    // boundaries; only the bounds are checked.
    memmove(f, l, uint64_t(e - l));
    *count -= uint64_t(l - f) / elementSize;
    return first;
}

void* ylArray_eraseIndex(void* begin, uint64_t* count, uint64_t elementSize, uint64_t index,
                         uint64_t number) {
    checkElementSize(elementSize);
    // Subtracting after the index test cannot wrap, whereas index + number could. An index equal
    // to the count passes when number is 0.
    if (index > *count || number > *count - index) {
        ylErr_callFatalHandler(
            __FILE__, __LINE__, "Array erase of %llu elements at %llu is outside a count of %llu",
            static_cast<unsigned long long>(number), static_cast<unsigned long long>(index),
            static_cast<unsigned long long>(*count));
    }
    auto* at = static_cast<uint8_t*>(begin) + index * elementSize;
    if (number == 0) {
        return at;
    }
    memmove(at, at + number * elementSize, (*count - index - number) * elementSize);
    *count -= number;
    return at;
}

// Keeps the order of the survivors: removing 7 from 7 1 7 2 leaves 1 2 in front and returns 2. The
// value must lie outside the array, since copies could overwrite it midway.
uint64_t ylArray_remove(void* begin, uint64_t count, const void* value, uint64_t elementSize) {
    checkElementSize(elementSize);
    auto* elements = static_cast<uint8_t*>(begin);
    uint64_t kept = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t* element = elements + i * elementSize;
        if (memcmp(element, value, elementSize) == 0) {
            continue;
        }
        if (kept != i) {
            memcpy(elements + kept * elementSize, element, elementSize);
        }
        ++kept;
    }
    return kept;
}

uint64_t ylArray_removeUnordered(void* begin, uint64_t count, const void* value, uint64_t elementSize) {
    checkElementSize(elementSize);
    auto* elements = static_cast<uint8_t*>(begin);
    uint64_t i = 0;
    while (i < count) {
        uint8_t* element = elements + i * elementSize;
        if (memcmp(element, value, elementSize) != 0) {
            ++i;
            continue;
        }
        // The last element fills the gap and i stays put, because that element has not been
        // compared yet. For 7 1 2 7, the first fill brings in another 7, the second brings in 2,
        // and the result is 2 1.
        --count;
        if (i != count) {
            memcpy(element, elements + count * elementSize, elementSize);
        }
    }
    return count;
}

uint64_t ylArray_dynSize(const void* array) {
    return array ? header(array)->size : 0;
}

uint64_t ylArray_dynCapacity(const void* array) {
    return array ? header(array)->capacity : 0;
}

// The pointer goes stale once the array is reallocated or freed.
uint64_t* ylArray_dynSizePtr(void* array) {
    return array ? &header(array)->size : nullptr;
}

uint64_t ylArray_dynGrowCapacity(uint64_t capacity, uint64_t elementSize) {
    checkElementSize(elementSize);
    if (capacity == 0) {
        // The first allocation holds 64 bytes' worth: 8 elements of 8 bytes, 2 of 24, or 1 of
        // anything larger than 64.
        return elementSize <= k_firstBytes ? k_firstBytes / elementSize : 1;
    }
    uint64_t bytes;
    bool overflow = __builtin_mul_overflow(capacity, elementSize, &bytes);
    if (!overflow && bytes >= k_growthBandLow && bytes <= k_growthBandHigh) {
        // Half as much again, rounded up. With 8-byte elements, 512 fill 4096 bytes and grow to
        // 768, while 511 fall below the band and double to 1022.
        return (3 * capacity + 1) / 2;
    }
    // Saturate so that growth loops end; the byte count then fails as out of memory.
    return capacity > UINT64_MAX / 2 ? UINT64_MAX : capacity * 2;
}

void* ylArray_dynGrow(void* array, uint64_t extra, uint64_t elementSize) {
    uint64_t current = ylArray_dynCapacity(array);
    uint64_t needed;
    if (__builtin_add_overflow(ylArray_dynSize(array), extra, &needed)) {
        ylMemory_outOfMemory(UINT64_MAX);
    }
    uint64_t capacity = current;
    // Steps through the growth sequence instead of jumping to the exact need: an empty array of
    // 4-byte elements asked for 20 goes 16, then 32.
    while (capacity < needed) {
        capacity = ylArray_dynGrowCapacity(capacity, elementSize);
    }
    if (current >= capacity) {
        return array;
    }
    return dynReallocate(array, capacity, elementSize);
}

// Allocates exactly the requested capacity, without growth steps, and never shrinks.
void* ylArray_dynReserve(void* array, uint64_t capacity, uint64_t elementSize) {
    if (ylArray_dynCapacity(array) >= capacity) {
        return array;
    }
    return dynReallocate(array, capacity, elementSize);
}

void* ylArray_dynChangeCapacity(void* array, uint64_t capacity) {
    if (capacity == 0) {
        ylArray_dynFree(array);
        return nullptr;
    }
    void* resized = dynReallocate(array, capacity, 1);
    // Shrinking below the size drops the elements past the new end.
    DynHeader* h = header(resized);
    if (h->size > capacity) {
        h->size = capacity;
    }
    return resized;
}

void ylArray_dynFree(void* array) {
    if (array) {
        free(header(array));
    }
}

void* ylArray_reallocateKeepContents(void* block, uint64_t oldSize, uint64_t newSize, uint64_t alignment,
                                     YlAllocator* allocator) {
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    return ylAllocator_realloc(allocator, block, newSize, oldSize, alignment);
}

void* ylArray_reallocateLooseContents(void* block, uint64_t newSize, uint64_t alignment,
                                      YlAllocator* allocator) {
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    if (!block) {
        return ylAllocator_alloc(allocator, newSize, alignment);
    }
    // Checked after the null case, so only an existing block is freed here.
    if (newSize == 0) {
        ylAllocator_free(allocator, block);
        return nullptr;
    }
    if (allocator->resize) {
        if (void* resized = allocator->resize(&allocator->state, block, 0, newSize)) {
            return resized;
        }
    }
    // Reached when there is no resize callback or it returned null; the block is then still held.
    // Freeing before allocating avoids holding both blocks at once, at the cost of the old
    // contents.
    ylAllocator_free(allocator, block);
    return ylAllocator_alloc(allocator, newSize, alignment);
}
