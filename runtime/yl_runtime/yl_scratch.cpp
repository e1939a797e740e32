/*
 * Hands out blocks from one ring of memory and sends requests the ring cannot take to a backing
 * allocator through a tracker. New blocks go in at head and space comes back at tail in allocation
 * order, although blocks may be freed in any order: a free marks the block's header, and a walk
 * from the tail takes in the marked blocks. A length word and any filler words stand in front of
 * each payload, which is how a bare pointer leads back to its header. Allocating and freeing move
 * head, tail and the live count under the mutex. A block's address decides whether the ring or the
 * tracker frees it.
 */
#include "yl_runtime/yl_scratch.h"

#include <cstring>

#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

// The low 31 bits of a header hold the block's length, counted from the header to the end of the
// payload. Masking removes the freed mark, which shares the word.
static const uint32_t k_lengthMask = 0x7FFFFFFFu;
static const uint64_t k_arenaMinimum = 4096;
// A new ring is aligned like the old one, but never asks the backing for more than this: the
// old ring's alignment comes from its address and can be any power of two, while the tracked
// default allocator and the stack allocator refuse larger alignments, and a refused ring is fatal.
static const uint64_t k_maxRingAlignment = 32768;

static inline YlScratchAllocator* scratchOf(void* state) {
    return static_cast<YlScratchAllocator*>(state);
}

static inline uint32_t* wordAt(uintptr_t address) {
    return reinterpret_cast<uint32_t*>(address);
}

// The acquire pairs with the release in storeWord, so a walk that sees a freed mark also sees what
// the freeing thread wrote before it.
static inline uint32_t loadWord(uintptr_t address) {
    return __atomic_load_n(wordAt(address), __ATOMIC_ACQUIRE);
}

static inline void storeWord(uintptr_t address, uint32_t value) {
    __atomic_store_n(wordAt(address), value, __ATOMIC_RELEASE);
}

static inline int32_t liveBytesOf(const YlScratchAllocator* scratch) {
    return __atomic_load_n(&scratch->liveBytes, __ATOMIC_ACQUIRE);
}

static inline YlMutex* mutexOf(const YlScratchAllocator* scratch) {
    return const_cast<YlMutex*>(&scratch->mutex);
}

// The state is zeroed first, so with size 0 there is no ring and requests go to the backing
// allocator. The returned callbacks expect this scratch as their state.
YlAllocatorCallbacks ylAllocator_scratchInit(YlScratchAllocator* scratch, uint64_t size,
                                             YlAllocator* backing) {
    memset(scratch, 0, sizeof(*scratch));
    ylMutex_open(&scratch->mutex);
    ylAllocator_trackerInit(&scratch->tracker);
    ylAllocator_scratchSetBackingAllocator(scratch, backing ? backing : ylMemory_defaultAllocator(), size);
    return {ylAllocator_scratchAlloc, ylAllocator_scratchDeallocSize, ylAllocator_scratchResizeAlloc};
}

void ylAllocator_scratchSetBackingAllocator(YlScratchAllocator* scratch, YlAllocator* backing,
                                            uint64_t size) {
    scratch->backing = backing;
    if (size > 0) {
        void* ring = ylAllocator_alloc(backing, size, 16);
        if (!ring) {
            ylMemory_outOfMemory(size);
        }
        scratch->begin = reinterpret_cast<uintptr_t>(ring);
        scratch->end = scratch->begin + size;
        scratch->head = scratch->begin;
        scratch->tail = scratch->begin;
        // Only rings of at least 4096 bytes are registered; ylAllocator_scratchDispose applies the
        // same size test before it unregisters.
        if (size >= k_arenaMinimum && allocator_isInitialized) {
            ylAllocator_registerArenaWith("Scratch", scratch->begin, size, nullptr, &scratch->tracker);
        }
    }
    __atomic_store_n(&scratch->liveBytes, 0, __ATOMIC_RELEASE);
}

// Example: with head at 0x1000, size 10 and alignment 16, the payload starts at 0x1010 and takes
// 12 bytes. The header at 0x1000 gets length 28, the words at 0x1004, 0x1008 and 0x100C become
// fillers, and head moves to 0x101C. A block that does not fit before the ring's end goes to the
// backing allocator.
void* ylAllocator_scratchAlloc(void* state, uint64_t size, uint64_t alignment) {
    YlScratchAllocator* scratch = scratchOf(state);
    // Payload starts and sizes are multiples of 4, which keeps head, and so each header word, on a
    // 4-byte boundary.
    uint64_t a = alignment < 4 ? 4 : alignment;
    uint64_t payloadSize = (size + 3) & ~uint64_t(3);
    // An upper bound for the whole block: header and fillers together take at most the alignment.
    // Size 10 with alignment 16 gives 31, where the block uses 28.
    uint64_t need = a + ((size + 3) | 3);
    // The first test rejects sizes whose rounding would wrap around, and the second keeps the
    // length within the header's 31 bits.
    if (size < UINT64_MAX - a - 3 && need < (1ull << 31) && scratch->begin &&
        need <= scratch->end - scratch->begin) {
        ylMutex_lock(&scratch->mutex);
        uintptr_t head = scratch->head;
        uintptr_t tail = scratch->tail;
        uintptr_t payload = ylMemory_addressAlign(head + 4, a);
        uintptr_t blockEnd = payload + payloadSize;
        // The payload must start strictly inside the ring even for size 0; a pointer equal to the
        // end would not be recognised as a ring block when it is freed.
        bool fits = payload < scratch->end && blockEnd <= scratch->end;
        if (fits && liveBytesOf(scratch) != 0 && head <= tail) {
            // The live part wraps: the block must end strictly before the oldest block.
            fits = blockEnd < tail;
        }
        if (fits) {
            uint32_t length = static_cast<uint32_t>(blockEnd - head);
            storeWord(head, length);
            for (uintptr_t filler = head + 4; filler < payload; filler += 4) {
                storeWord(filler, YL_SCRATCH_FILLER);
            }
            // Changed only under the lock: a plain atomic store keeps outside readers whole.
            __atomic_store_n(&scratch->liveBytes, liveBytesOf(scratch) + static_cast<int32_t>(length),
                             __ATOMIC_RELEASE);
            if (blockEnd == scratch->end) {
                // A ring filled from its very start keeps head at the end, so that full and empty
                // stay apart; otherwise the next block starts over at the beginning.
                blockEnd = tail == scratch->begin ? scratch->end : scratch->begin;
            }
            scratch->head = blockEnd;
            ylMutex_unlock(&scratch->mutex);
            return reinterpret_cast<void*>(payload);
        }
        ylMutex_unlock(&scratch->mutex);
    }
    // After ylAllocator_scratchDispose there is neither a ring nor a backing allocator, and
    // requests get null.
    if (!scratch->backing) {
        return nullptr;
    }
    return ylAllocator_trackerAlloc(&scratch->tracker, scratch->backing, size, alignment);
}

// The header of a ring block: step back over the filler words.
static uintptr_t headerOf(const void* block) {
    // The word before a payload is either a filler or the header itself. The block must therefore
    // be exactly the pointer that was handed out; from inside a payload this would read user data
    // as headers.
    uintptr_t header = reinterpret_cast<uintptr_t>(block) - 4;
    while (loadWord(header) == YL_SCRATCH_FILLER) {
        header -= 4;
    }
    return header;
}

// Example: A, B and C are allocated in that order. Freeing B marks it and lowers the live count,
// but the tail stays at A; freeing A then moves the tail over both and stops at C.
void ylAllocator_scratchDealloc(void* state, void* block) {
    YlScratchAllocator* scratch = scratchOf(state);
    if (!block) {
        return;
    }
    if (!ylAllocator_pointerIsFromScratch(scratch, block)) {
        ylAllocator_trackerDealloc(&scratch->tracker, scratch->backing, block);
        return;
    }
    uintptr_t header = headerOf(block);
    // Marked outside the lock while the walk reads headers under it, hence the atomics. Only the
    // block's owner writes its header once it is handed out, so no read-modify-write is needed.
    uint32_t old = loadWord(header);
    if (old & YL_SCRATCH_FREED) {
        ylErr_callFatalHandler("", 0, "Double free or heap corruption");
    }
    storeWord(header, old | YL_SCRATCH_FREED);
    int32_t length = static_cast<int32_t>(old & k_lengthMask);

    ylMutex_lock(&scratch->mutex);
    int32_t live = liveBytesOf(scratch) - length;
    __atomic_store_n(&scratch->liveBytes, live, __ATOMIC_RELEASE);
    // With nothing live, both ends return to the start without a walk, and the next block has the
    // whole ring unbroken before it.
    if (live == 0) {
        scratch->head = scratch->begin;
        scratch->tail = scratch->begin;
    } else {
        // Reclaim from the tail, in allocation order: a live block stops the walk.
        uintptr_t tail = scratch->tail;
        while (tail != scratch->head) {
            uint32_t word = loadWord(tail);
            if (!(word & YL_SCRATCH_FREED)) {
                break;
            }
            tail += word & k_lengthMask;
            // Blocks never straddle the ring's end, so the walk lands on it exactly. A head
            // resting there has to move to the start together with the tail, or the loop would
            // miss it and walk the ring again.
            if (tail == scratch->end) {
                if (scratch->head == scratch->end) {
                    scratch->head = scratch->begin;
                }
                tail = scratch->begin;
            }
        }
        scratch->tail = tail;
        if (scratch->head == scratch->end && tail != scratch->begin) {
            scratch->head = scratch->begin; // a full ring got room at its start
        }
    }
    ylMutex_unlock(&scratch->mutex);
}

void ylAllocator_scratchDeallocSize(void* state, void* block, uint64_t) {
    ylAllocator_scratchDealloc(state, block);
}

void* ylAllocator_scratchResizeAlloc(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
    YlScratchAllocator* scratch = scratchOf(state);
    if (ylAllocator_pointerIsFromScratch(scratch, block) || !scratch->backing) {
        return nullptr; // ring blocks never change size in place
    }
    return ylAllocator_trackerResizeAlloc(&scratch->tracker, scratch->backing, block, oldSize, newSize);
}

uint64_t ylAllocator_scratchAllocatedSize(YlScratchAllocator* scratch, const void* block) {
    if (!block) {
        return 0;
    }
    // Counts from the payload to the block's end, so the result is the request rounded up to 4: 12
    // for a request of 10.
    if (ylAllocator_pointerIsFromScratch(scratch, block)) {
        uintptr_t header = headerOf(block);
        return header + (loadWord(header) & k_lengthMask) - reinterpret_cast<uintptr_t>(block);
    }
    return ylAllocator_trackerGetAllocatedSize(&scratch->tracker, block);
}

// The end is exclusive. Without a ring both bounds are 0 and no pointer matches, which sends every
// block to the tracker.
bool ylAllocator_pointerIsFromScratch(const YlScratchAllocator* scratch, const void* pointer) {
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    return address >= scratch->begin && address < scratch->end;
}

// Freed blocks that the tail has not passed yet still count as allocated. Example: with tail at
// offset 300 and head at 100, the region from 100 to 300 gives false and the one from 96 to 200
// gives true.
bool ylAllocator_isScratchRegionAllocated(const YlScratchAllocator* scratch, const void* from,
                                          const void* to) {
    // An empty ring has head equal to tail, which the wrapped case below would take for a full
    // one.
    if (liveBytesOf(scratch) == 0) {
        return false;
    }
    uintptr_t begin = reinterpret_cast<uintptr_t>(from);
    uintptr_t end = reinterpret_cast<uintptr_t>(to);
    ylMutex_lock(mutexOf(scratch));
    uintptr_t head = scratch->head;
    uintptr_t tail = scratch->tail;
    ylMutex_unlock(mutexOf(scratch));
    if (tail >= head) {
        // Live part: [tail, end of ring) and [start of ring, head).
        return begin < head || end > tail;
    }
    return ylMemory_pointerRangesAreOverlapping(from, to, reinterpret_cast<const void*>(tail),
                                                reinterpret_cast<const void*>(head));
}

void ylAllocator_scratchDispose(YlScratchAllocator* scratch) {
    // Taken before the bounds are cleared, because both the free and the unregister test need it.
    uint64_t size = scratch->end - scratch->begin;
    if (scratch->backing) {
        if (scratch->begin) {
            ylAllocator_freeSize(scratch->backing, reinterpret_cast<void*>(scratch->begin), size);
        }
        scratch->backing = nullptr;
        ylAllocator_trackerShut(&scratch->tracker);
        if (size >= k_arenaMinimum && allocator_isInitialized) {
            ylAllocator_unregisterArena(scratch->begin);
        }
    }
    scratch->begin = 0;
    scratch->end = 0;
    scratch->head = 0;
    scratch->tail = 0;
    __atomic_store_n(&scratch->liveBytes, 0, __ATOMIC_RELEASE);
}

void ylAllocator_scratchShut(YlScratchAllocator* scratch) {
    // Disposing clears begin, so a second call does nothing.
    if (scratch->begin) {
        ylAllocator_scratchDispose(scratch);
        ylMutex_shut(&scratch->mutex);
    }
}

// Returns the distance from the old start to the new one, 0 when the ring was resized in place.
// Bounds, head and tail change here without the lock, so no other thread may use the scratch
// meanwhile.
int64_t ylAllocator_scratchResizeScratch(YlScratchAllocator* scratch, uint64_t newSize) {
    YlAllocator* backing = scratch->backing;
    uintptr_t oldBegin = scratch->begin;
    uint64_t oldSize = scratch->end - scratch->begin;
    bool live = liveBytesOf(scratch) != 0;

    // Resizing in place is tried only while the live part runs straight from tail to head. A
    // wrapped one passes through the old end, and its walk depends on that end staying where it
    // is.
    if (oldBegin && scratch->tail < scratch->head && backing->resize) {
        if (backing->resize(&backing->state, reinterpret_cast<void*>(oldBegin), oldSize, newSize)) {
            scratch->end = oldBegin + newSize;
            ylAllocator_arenaUpdate(oldBegin, oldBegin, newSize);
            return 0;
        }
    }

    uint64_t alignment = oldBegin ? ylMemory_addressGetAlignment(oldBegin) : 16;
    if (alignment > k_maxRingAlignment) {
        alignment = k_maxRingAlignment;
    }
    uintptr_t newBegin;
    if (live) {
        void* ring = ylAllocator_alloc(backing, newSize, alignment);
        if (!ring) {
            ylErr_callFatalHandler("", 0, "Out of memory");
        }
        newBegin = reinterpret_cast<uintptr_t>(ring);
        // Headers hold lengths rather than addresses, so they need no adjusting after the copy.
        memcpy(ring, reinterpret_cast<const void*>(oldBegin), oldSize < newSize ? oldSize : newSize);
        uint64_t headOffset = scratch->head - oldBegin;
        if (headOffset == 0) {
            headOffset = oldSize; // the live part ended exactly at the old end
        }
        ylAllocator_freeSize(backing, reinterpret_cast<void*>(oldBegin), oldSize);
        scratch->head = newBegin + headOffset;
    } else {
        // With nothing live there is nothing to copy, so the old ring goes back first and the two
        // need not exist at once.
        if (oldBegin) {
            ylAllocator_freeSize(backing, reinterpret_cast<void*>(oldBegin), oldSize);
        }
        void* ring = ylAllocator_alloc(backing, newSize, alignment);
        if (!ring) {
            ylErr_callFatalHandler("", 0, "Out of memory");
        }
        newBegin = reinterpret_cast<uintptr_t>(ring);
        scratch->head = newBegin;
    }
    if (oldBegin) {
        ylAllocator_arenaUpdate(oldBegin, newBegin, newSize);
    }
    scratch->tail = newBegin;
    scratch->begin = newBegin;
    scratch->end = newBegin + newSize;
    return static_cast<int64_t>(newBegin - oldBegin);
}
