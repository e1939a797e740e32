/*
 * Manages numbered slots in three untyped arrays, with the element sizes set by init. Items and
 * generations grow together, so one index serves both, while freeIndices collects released slots
 * for reuse. acquire only picks a slot: its caller must store a nonzero generation there before
 * isValid or dereference can accept a handle to it.
 */
#include "yl_core/handle.h"

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

static constexpr uint16_t k_indexSize = sizeof(uint32_t);
static constexpr uint16_t k_indexAlignment = 16;

void array_fatalBoundsCheck(uint64_t index, uint64_t count) {
    if (index >= count) {
        ylErr_callFatalHandler("", 0, "Array index out of bounds");
    }
}

void HandleArrayImpl::init(uint16_t itemSize, uint16_t itemAlignment) {
    items = {nullptr, 0, 0, itemSize, itemAlignment};
    generations = {nullptr, 0, 0, k_indexSize, k_indexAlignment};
    freeIndices = {nullptr, 0, 0, k_indexSize, k_indexAlignment};
}

// Appends one uninitialised element, growing by the array's rule when full.
static void growByOne(DynArrayImpl& array, YlAllocator** allocator) {
    array.resize(array.count + 1, allocator);
}

uint32_t HandleArrayImpl::acquire(YlAllocator** allocator, uint32_t slotLimit) {
    if (freeIndices.count > 0) {
        // The count drops first and then indexes the entry just removed, so the stack is last in,
        // first out: after releasing 3 and then 5, the next slots are 5 and 3.
        --freeIndices.count;
        return static_cast<const uint32_t*>(freeIndices.data)[freeIndices.count];
    }
    uint32_t index = generations.count;
    // A slot past the index range would alias slot 0 of the handle's index bits.
    if (index >= slotLimit) {
        ylErr_callFatalHandler("", 0, "Handle array full");
    }
    growByOne(generations, allocator);
    growByOne(items, allocator);
    return index;
}

void HandleArrayImpl::release(uint32_t index, uint32_t, YlAllocator** allocator) {
    // From here on, old handles to the slot no longer match. Release a live slot only once: a
    // second push of its index would give the same slot to two later acquires.
    static_cast<uint32_t*>(generations.data)[index] = 0;
    growByOne(freeIndices, allocator);
    static_cast<uint32_t*>(freeIndices.data)[freeIndices.count - 1] = index;
}

bool HandleArrayImpl::isValid(uint32_t index, uint32_t generation) const {
    // The range test must come before generationAt, which reads the array unchecked.
    return generation != 0 && index < generations.count && liveCount() != 0 &&
           generationAt(index) == generation;
}

void* HandleArrayImpl::dereference(uint32_t index, uint32_t generation) const {
    // Generation 0 needs its own test, because a free slot stores 0 too and would match it.
    if (generation == 0 || index >= generations.count || generationAt(index) != generation) {
        ylErr_callFatalHandler("", 0, "Invalid handle");
    }
    return items.get(index);
}

void HandleArrayImpl::reserve(uint32_t n, YlAllocator** allocator) {
    items.reserve(n, allocator);
    generations.reserve(n, allocator);
    freeIndices.reserve(n, allocator);
}

void HandleArrayImpl::clear() {
    // Old handles now fail the range test, and once their slots are reused they fail by
    // generation. Live items are dropped without a leak report.
    items.count = 0;
    generations.count = 0;
    freeIndices.count = 0;
}

void HandleArrayImpl::swap(HandleArrayImpl& other) {
    items.swap(other.items);
    generations.swap(other.generations);
    freeIndices.swap(other.freeIndices);
}

void HandleArrayImpl::reportLeaks() const {
    uint32_t live = liveCount();
    if (live == 0) {
        return;
    }
    char text[64];
    // Widening before the multiplication keeps the byte total out of 32-bit arithmetic; 3 live
    // items of 24 bytes give 72.
    ylStr_formatSTB(text, sizeof(text), "%$_zub leaked in %zu handles",
                    static_cast<size_t>(live) * items.elementSize, static_cast<size_t>(live));
    ylLog_formatTrace(0, YL_LOG_ERROR, "runtime/yl_core/handlearrayimpl", __LINE__, "%s", text);
}

void HandleArrayImpl::dispose(YlAllocator* allocator) {
    // The report comes first, while the counts still describe the pool.
    reportLeaks();
    items.dispose(allocator);
    generations.dispose(allocator);
    freeIndices.dispose(allocator);
}

} // namespace yorla
