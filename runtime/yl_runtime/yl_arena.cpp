/*
 * Keeps a fixed table of named address ranges and builds heaps that live inside one block of a
 * backing allocator. The table is packed from index 0, and changes and lookups run under one
 * mutex, which allocator_init must open first. A named heap puts its record at the front of its
 * block and serves requests from the rest, turning to the backing allocator when that fails. Frees
 * and resizes compare the address with the heap's range to find which of the two owns a block.
 * Heaps with a name are also entered in the table, so ylAllocator_findArena can trace a pointer
 * back to its heap and tracker.
 */
#include "yl_runtime/yl_arena.h"

#include <cstddef>
#include <cstring>

#include "yl_runtime/yl_memory.h"

static YlAllocArena s_memoryArenas[YL_MAX_MEMORY_ARENAS];
// Entries 0 up to this count are in use, without holes; change it only while holding the mutex.
int32_t allocator_numMemoryArenas = 0;
YlMutex allocator_memoryArenaMutex;
bool allocator_isInitialized = false;

// Repeated calls do nothing. The flag is tested outside the mutex, so run this and allocator_shut
// while no other thread uses the registry.
void allocator_init() {
    if (allocator_isInitialized) {
        return;
    }
    ylMutex_open(&allocator_memoryArenaMutex);
    allocator_isInitialized = true;
}

void allocator_shut() {
    if (!allocator_isInitialized) {
        return;
    }
    ylMutex_shut(&allocator_memoryArenaMutex);
    // Only the mutex and flag are reset; the entries and their count remain and are visible again
    // after another init.
    allocator_isInitialized = false;
}

// Returns null when the registry is not initialised or the table is full. The name is stored as a
// pointer, so the string must outlive the entry. The result points into the table, and a later
// removal can shift another arena into that slot.
YlAllocArena* ylAllocator_registerArenaWith(const char* name, uintptr_t base, uint64_t size, YlHeap* heap,
                                            YlAllocTracker* tracker) {
    if (!allocator_isInitialized) {
        return nullptr;
    }
    YlAllocArena* arena = nullptr;
    ylMutex_lock(&allocator_memoryArenaMutex);
    if (allocator_numMemoryArenas < YL_MAX_MEMORY_ARENAS) {
        arena = &s_memoryArenas[allocator_numMemoryArenas++];
        arena->name = name;
        arena->base = base;
        arena->size = size;
        arena->heap = heap;
        arena->tracker = tracker;
    }
    ylMutex_unlock(&allocator_memoryArenaMutex);
    return arena;
}

YlAllocArena* ylAllocator_registerArena(const char* name, uintptr_t base, uint64_t size) {
    return ylAllocator_registerArenaWith(name, base, size, nullptr, nullptr);
}

// Removes the first entry with the base, keeping the order; the caller holds the lock.
static void removeArenaLocked(uintptr_t base) {
    for (int32_t i = 0; i < allocator_numMemoryArenas; ++i) {
        if (s_memoryArenas[i].base == base) {
            // Closes the hole by moving the later entries down one place. Removing index 1 of 5
            // moves 3 entries, and slot 4 is then cleared. For the last entry the length is 0.
            memmove(&s_memoryArenas[i], &s_memoryArenas[i + 1],
                    sizeof(YlAllocArena) * static_cast<size_t>(allocator_numMemoryArenas - i - 1));
            --allocator_numMemoryArenas;
            memset(&s_memoryArenas[allocator_numMemoryArenas], 0, sizeof(YlAllocArena));
            return;
        }
    }
}

void ylAllocator_unregisterArena(uintptr_t base) {
    if (!allocator_isInitialized || base == 0) {
        return;
    }
    ylMutex_lock(&allocator_memoryArenaMutex);
    removeArenaLocked(base);
    ylMutex_unlock(&allocator_memoryArenaMutex);
}

// Changes the range of the first entry with oldBase and keeps its name, heap and tracker. An
// unknown base changes nothing.
void ylAllocator_arenaUpdate(uintptr_t oldBase, uintptr_t newBase, uint64_t newSize) {
    if (!allocator_isInitialized) {
        return;
    }
    ylMutex_lock(&allocator_memoryArenaMutex);
    for (int32_t i = 0; i < allocator_numMemoryArenas; ++i) {
        if (s_memoryArenas[i].base == oldBase) {
            s_memoryArenas[i].base = newBase;
            s_memoryArenas[i].size = newSize;
            break;
        }
    }
    ylMutex_unlock(&allocator_memoryArenaMutex);
}

// Returns a copy made under the lock, so later table changes do not affect it. A base of 0 in the
// result means that nothing matched.
YlAllocArena ylAllocator_findArena(const void* pointer) {
    YlAllocArena found;
    memset(&found, 0, sizeof(found));
    if (!allocator_isInitialized) {
        return found;
    }
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    ylMutex_lock(&allocator_memoryArenaMutex);
    for (int32_t i = 0; i < allocator_numMemoryArenas; ++i) {
        const YlAllocArena& arena = s_memoryArenas[i];
        // Subtracting the base avoids overflow in base + size. For base 0x1000 and size 0x100,
        // 0x10FF matches and 0x1100 does not.
        if (arena.base != 0 && address >= arena.base && address - arena.base < arena.size) {
            found = arena;
            break;
        }
    }
    ylMutex_unlock(&allocator_memoryArenaMutex);
    return found;
}

// Hands out the live table, not a copy, and takes no lock, so entries may move while the caller
// reads them. Before init it returns null and leaves count unwritten.
YlAllocArena* ylAllocator_arenas(int32_t* count) {
    if (!allocator_isInitialized) {
        return nullptr;
    }
    if (count) {
        *count = allocator_numMemoryArenas;
    }
    return s_memoryArenas;
}

// ---------------------------------------------------------------------------
// Named heaps

static const uint64_t k_namedHeapRecordSize = (sizeof(YlNamedHeap) + 15) & ~uint64_t(15);

// Callbacks get the address of allocator.state inside the record, so stepping back by both offsets
// recovers the record itself.
static YlNamedHeap* namedHeapOf(void* state) {
    return reinterpret_cast<YlNamedHeap*>(static_cast<char*>(state) - offsetof(YlNamedHeap, allocator) -
                                          offsetof(YlAllocator, state));
}

// The state word holds the backing allocator's address, not the record's, so it must stay
// unchanged for the life of the heap.
static YlAllocator* backingOf(YlNamedHeap* named) {
    return reinterpret_cast<YlAllocator*>(named->allocator.state);
}

YlAllocator* ylMemory_createNamedHeap(const char* name, uint64_t size, YlAllocator* backing) {
    if (!backing) {
        backing = ylMemory_defaultAllocator();
    }
    if (size < k_namedHeapRecordSize) {
        size = k_namedHeapRecordSize; // room for the record at least; the heap is then empty
    }
    // size covers record and heap together. The 16-byte alignment, with the record size rounded to
    // 16, keeps the start of the heap aligned as well.
    void* block = ylAllocator_alloc(backing, size, 16);
    if (!block) {
        ylMemory_outOfMemory(size);
    }
    auto* named = static_cast<YlNamedHeap*>(block);
    memset(named, 0, sizeof(*named));
    named->allocator.alloc = ylMemory_namedHeapAlloc;
    named->allocator.dealloc = ylMemory_namedHeapDealloc;
    named->allocator.resize = ylMemory_namedHeapResizeAlloc;
    named->allocator.state = reinterpret_cast<uintptr_t>(backing);
    uint64_t heapSize = size - k_namedHeapRecordSize;
    void* heapMemory = static_cast<char*>(block) + k_namedHeapRecordSize;
    named->heap.base = reinterpret_cast<uintptr_t>(heapMemory);
    named->heap.size = heapSize;
    named->heap.allocated = 0;
    // The memory belongs to the backing allocator, so destroyHeap must not unmap it.
    named->heap.ownsMemory = false;
    named->heap.tlsf = ylTlsf_createWithPool(heapMemory, heapSize);

    // The setting is read only at creation; afterwards a non-null tracker selects the tracked
    // path. If the tracker cannot be allocated, the heap simply runs untracked.
    if (ylMemory_config()->trackMemory) {
        auto* tracker = static_cast<YlAllocTracker*>(
            ylAllocator_alloc(backing, sizeof(YlAllocTracker), alignof(YlAllocTracker)));
        if (tracker) {
            ylAllocator_trackerInit(tracker);
        }
        named->tracker = tracker;
    }
    // A heap without a name works the same but has no table entry, so findArena cannot report it.
    if (name && name[0]) {
        // Heap and tracker go in with the entry, under the same hold of the lock.
        ylAllocator_registerArenaWith(name, named->heap.base, named->heap.size, &named->heap, named->tracker);
    }
    return &named->allocator;
}

void ylMemory_destroyNamedHeap(YlAllocator* heap) {
    if (!heap) {
        return;
    }
    // This cast needs allocator to be the first member of YlNamedHeap, since createNamedHeap
    // returned its address.
    auto* named = reinterpret_cast<YlNamedHeap*>(heap);
    // Fetched up front because the record that holds it is freed at the end.
    YlAllocator* backing = backingOf(named);
    if (allocator_isInitialized && named->heap.base != 0) {
        // The entry goes first, so that findArena stops handing out the heap and tracker before
        // they are torn down.
        ylAllocator_unregisterArena(named->heap.base);
    }
    if (named->tracker) {
        ylAllocator_trackerShut(named->tracker);
        ylAllocator_freeSize(backing, named->tracker, sizeof(YlAllocTracker));
        named->tracker = nullptr;
    }
    // Gives back the same total that createNamedHeap requested, including any increase to the
    // minimum.
    uint64_t total = named->heap.size + k_namedHeapRecordSize;
    ylAllocator_destroyHeap(&named->heap);
    ylAllocator_freeSize(backing, named, total);
}

// Tries the heap's own range first and the backing allocator second, so a block may come from
// either. With a tracker, both attempts go through it and it is told which allocator to use.
void* ylMemory_namedHeapAlloc(void* state, uint64_t size, uint64_t alignment) {
    YlNamedHeap* named = namedHeapOf(state);
    YlAllocator* backing = backingOf(named);
    void* block;
    if (named->tracker) {
        // The tracker takes a YlAllocator, so the inner heap is wrapped for the call.
        YlAllocator heapAllocator = ylAllocator_heapWrap(&named->heap);
        block = ylAllocator_trackerAlloc(named->tracker, &heapAllocator, size, alignment);
    } else {
        block = ylAllocator_heapAlloc(&named->heap, size, alignment);
    }
    if (block) {
        return block;
    }
    // Full or fragmented: spill into the backing allocator.
    if (named->tracker) {
        return ylAllocator_trackerAlloc(named->tracker, backing, size, alignment);
    }
    return ylAllocator_alloc(backing, size, alignment);
}

void ylMemory_namedHeapDealloc(void* state, void* block, uint64_t size) {
    if (!block) {
        return;
    }
    YlNamedHeap* named = namedHeapOf(state);
    YlAllocator* backing = backingOf(named);
    // The address tells where namedHeapAlloc found the block. This choice must mirror the one made
    // there, or a block would be returned to the wrong allocator.
    if (ylAllocator_heapContainsPointer(&named->heap, block)) {
        if (named->tracker) {
            YlAllocator heapAllocator = ylAllocator_heapWrap(&named->heap);
            ylAllocator_trackerDealloc(named->tracker, &heapAllocator, block);
        } else {
            ylAllocator_heapDealloc(&named->heap, block);
        }
        return;
    }
    if (named->tracker) {
        ylAllocator_trackerDealloc(named->tracker, backing, block);
    } else {
        ylAllocator_freeSize(backing, block, size);
    }
}

// Resizes only within the allocator that owns the block. When that returns null for a nonzero
// size, ylAllocator_realloc allocates afresh, which may move a block from the heap to the backing
// allocator.
void* ylMemory_namedHeapResizeAlloc(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
    YlNamedHeap* named = namedHeapOf(state);
    YlAllocator* backing = backingOf(named);
    if (ylAllocator_heapContainsPointer(&named->heap, block)) {
        if (named->tracker) {
            YlAllocator heapAllocator = ylAllocator_heapWrap(&named->heap);
            return ylAllocator_trackerResizeAlloc(named->tracker, &heapAllocator, block, oldSize, newSize);
        }
        // A new size of 0 means release; heapResizeAlloc has no such case of its own, so it is
        // handled before the call.
        if (newSize == 0) {
            ylAllocator_heapDealloc(&named->heap, block);
            return nullptr;
        }
        return ylAllocator_heapResizeAlloc(&named->heap, block, oldSize, newSize);
    }
    if (named->tracker) {
        return ylAllocator_trackerResizeAlloc(named->tracker, backing, block, oldSize, newSize);
    }
    if (newSize == 0) {
        ylAllocator_freeSize(backing, block, oldSize);
        return nullptr;
    }
    // The backing allocator may have no resize callback; null then tells the caller to move the
    // block.
    return backing->resize ? backing->resize(&backing->state, block, oldSize, newSize) : nullptr;
}
