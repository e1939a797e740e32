/*
 * Puts a bookkeeping record in front of each tracked block and links the records into a
 * newest-first list, so live blocks can be counted, walked and reported as leaks. Plain and debug
 * entry points share the same internal allocate, release and resize routines; a flag adds guard
 * words, fill patterns and a call-stack index. Release and resize find the record by stepping back
 * from the user pointer, and check it before they trust its contents. The list and byte total
 * change under the tracker's mutex, while the live count is atomic. A tracker must be initialised
 * before use, and its gap must stay fixed while blocks are live.
 */
#include "yl_runtime/yl_tracker.h"

#include <cstddef>
#include <cstring>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_stacktrace.h"
#include "yl_runtime/yl_str.h"

static const uint64_t k_recordSize = sizeof(YlAllocRecord);
// Only the trailing guard is counted in a debug record's size; the leading one lives in the gap.
// Reports therefore take off 4 bytes per live block.
static const uint64_t k_guardSize = 4;
static const uint32_t k_maxLeakGroups = 31;
// The record's 16-bit offset must reach the user block.
static const uint64_t k_maxAlignment = 32768;

static_assert(sizeof(YlAllocRecord) == 40, "the user block sits 40 bytes plus the gap after its record");

static inline uintptr_t userOf(const YlAllocRecord* record) {
    return record->raw + record->offset;
}

// A 16-bit hash of the user address, stored at allocation and recomputed at release, so a stray
// pointer must match both this and the raw-plus-offset sum to pass.
static inline uint16_t checkOf(const void* block) {
    return ylHash_pointer(reinterpret_cast<uintptr_t>(block));
}

// Goes through memcpy because the trailing guard sits at user + size, which need not be a multiple
// of 4.
static inline void writeU32(uintptr_t address, uint32_t value) {
    memcpy(reinterpret_cast<void*>(address), &value, sizeof(value));
}

static inline uint32_t readU32(uintptr_t address) {
    uint32_t value;
    memcpy(&value, reinterpret_cast<const void*>(address), sizeof(value));
    return value;
}

// Pure address arithmetic: with the debug gap of 8 the record starts 48 bytes before the block,
// with the plain gap of 0 it starts 40 before. The tracker must be the one that made the block, or
// the gap may not match.
YlAllocRecord* ylAllocator_trackerRecord(const YlAllocTracker* tracker, const void* block) {
    return reinterpret_cast<YlAllocRecord*>(reinterpret_cast<uintptr_t>(block) - tracker->gap - k_recordSize);
}

// Reads the record's memory, so the bytes in front of the block must be readable even when the
// pointer is foreign.
bool ylAllocator_trackerCheckAllocation(const YlAllocRecord* record, const void* block) {
    return userOf(record) == reinterpret_cast<uintptr_t>(block) && record->check == checkOf(block);
}

// Gate for release, resize and size queries. After a release the record holds 0xCD bytes, so raw
// plus offset no longer gives the block's address and the fatal handler is called, as long as that
// memory has not been reused.
static YlAllocRecord* checkedRecord(YlAllocTracker* tracker, const void* block) {
    YlAllocRecord* record = ylAllocator_trackerRecord(tracker, block);
    if (!ylAllocator_trackerCheckAllocation(record, block)) {
        ylErr_callFatalHandler("", 0, "Double free or heap corruption");
    }
    return record;
}

// Sets the list to empty without touching the mutex or any block that is still linked.
static void clearTracker(YlAllocTracker* tracker, uint64_t gap) {
    tracker->newest = nullptr;
    tracker->totalBytes = 0;
    tracker->gap = gap;
    __atomic_store_n(&tracker->liveCount, 0, __ATOMIC_RELAXED);
}

void ylAllocator_trackerInit(YlAllocTracker* tracker) {
    memset(tracker, 0, sizeof(*tracker));
    clearTracker(tracker, 0);
    ylMutex_open(&tracker->mutex);
}

// Blocks that are still live are not handed back to the backing allocator; only the list is
// forgotten. The mutex is shut before the memset wipes it.
void ylAllocator_trackerShut(YlAllocTracker* tracker) {
    ylMutex_shut(&tracker->mutex);
    memset(tracker, 0, sizeof(*tracker));
}

// A configured depth of zero or below means the default.
static int32_t stackTraceDepth() {
    int32_t depth = ylMemory_config()->stackTraceDepth;
    return depth > 0 ? depth : YL_MEMORY_DEFAULT_STACK_TRACE_DEPTH;
}

// Kept out of line, and called without tail calls, so that the stack capture below skips a
// fixed number of frames: this one, the tracker entry point and the allocator wrapper.
__attribute__((noinline)) static void* trackedAlloc(YlAllocTracker* tracker, YlAllocator* backing,
                                                    YlStacktraceCache* cache, uint64_t size,
                                                    uint64_t alignment, bool debug) {
    // With the largest accepted alignment the offset is at most 32767 + 8 + 40 = 32815, which fits
    // 16 bits; 65536 could overflow it.
    if (alignment > k_maxAlignment) {
        return nullptr;
    }
    uint64_t gap = tracker->gap;
    // Worst-case padding plus gap, record and guard. For a debug request with alignment 16 this is
    // 16 + 8 + 40 - 1 + 4 = 67, so 100 bytes become 167 from the backing allocator.
    uint64_t extra = (alignment > 8 ? alignment : 8) + gap + k_recordSize - 1 + (debug ? k_guardSize : 0);
    // Refuses sizes whose sum with the overhead would wrap round to a small allocation.
    if (size > UINT64_MAX - extra) {
        return nullptr;
    }
    void* rawBlock = ylAllocator_alloc(backing, size + extra, 8);
    if (!rawBlock) {
        return nullptr;
    }
    uintptr_t raw = reinterpret_cast<uintptr_t>(rawBlock);
    // Leaves room for record and gap first, then rounds up. With raw 0x1008, gap 8 and alignment
    // 16: 0x1038 rounds to 0x1040, the record lands at 0x1010 and the offset is 56. Any padding
    // thus falls before the record, never between it and the block.
    uintptr_t user = ylMemory_addressAlign(raw + gap + k_recordSize, alignment);
    auto* record = reinterpret_cast<YlAllocRecord*>(user - gap - k_recordSize);
    record->raw = raw;
    record->size = size + (debug ? k_guardSize : 0);
    record->offset = static_cast<uint16_t>(user - raw);
    record->check = checkOf(reinterpret_cast<void*>(user));
    record->newer = nullptr;

    // The record's own fields were filled in before locking, since no other thread can reach it
    // until it is linked.
    ylMutex_lock(&tracker->mutex);
    if (debug) {
        // Index 0 is also what a block gets when there is no cache.
        uint32_t index = 0;
        if (cache) {
            // The cache has no lock of its own; the tracker's serialises it.
            index = static_cast<uint32_t>(ylStacktrace_captureWithCache(cache, stackTraceDepth(), 3));
        }
        // The 8-byte gap is filled exactly: the stack index at user - 8, the leading guard at user
        // - 4.
        writeU32(user - 8, index);
        writeU32(user - 4, YL_TRACKER_GUARD);
        writeU32(user + size, YL_TRACKER_GUARD);
        memset(reinterpret_cast<void*>(user), YL_TRACKER_FILL_NEW, size);
    }
    record->older = tracker->newest;
    if (tracker->newest) {
        tracker->newest->newer = record;
    }
    tracker->newest = record;
    tracker->totalBytes += record->size;
    // Atomic although the lock is held, because the live count is also read without the lock.
    __atomic_add_fetch(&tracker->liveCount, 1, __ATOMIC_RELAXED);
    ylMutex_unlock(&tracker->mutex);
    return reinterpret_cast<void*>(user);
}

// Constant-time removal through both links. With C newest, then B, then A, removing B points C's
// older at A and A's newer at C; a record without a newer neighbour is the head, so the head moves
// to its older one.
static void unlinkRecord(YlAllocTracker* tracker, YlAllocRecord* record) {
    ylMutex_lock(&tracker->mutex);
    if (record->newer) {
        record->newer->older = record->older;
    } else {
        tracker->newest = record->older;
    }
    if (record->older) {
        record->older->newer = record->newer;
    }
    tracker->totalBytes -= record->size;
    __atomic_sub_fetch(&tracker->liveCount, 1, __ATOMIC_RELAXED);
    ylMutex_unlock(&tracker->mutex);
}

static void trackedDealloc(YlAllocTracker* tracker, YlAllocator* backing, void* block, bool debug) {
    if (!block) {
        return;
    }
    YlAllocRecord* record = checkedRecord(tracker, block);
    unlinkRecord(tracker, record);
    // Raw and size are copied out first, because the fill below overwrites the record that holds
    // them.
    uintptr_t raw = record->raw;
    uint64_t size = record->size;
    uintptr_t user = reinterpret_cast<uintptr_t>(block);
    // The fill covers the record and the gap, so a second release fails the check. The debug
    // fill runs from the raw block through the trailing guard, whatever the alignment padding.
    uint64_t fill = debug ? (user - raw) + size : user - raw;
    memset(reinterpret_cast<void*>(raw), YL_TRACKER_FILL_FREED, fill);
    ylAllocator_freeSize(backing, reinterpret_cast<void*>(raw), size);
}

// Changes a block in place, or returns null. Null has two meanings: after newSize 0 the block has
// been released, while a missing or refusing backing resize leaves block, record and totals as
// they were.
static void* trackedResize(YlAllocTracker* tracker, YlAllocator* backing, void* block, uint64_t oldSize,
                           uint64_t newSize, bool debug) {
    if (!block) {
        return nullptr;
    }
    YlAllocRecord* record = checkedRecord(tracker, block);
    if (newSize == 0) {
        trackedDealloc(tracker, backing, block, debug);
        return nullptr;
    }
    if (!backing->resize) {
        return nullptr;
    }
    uintptr_t user = reinterpret_cast<uintptr_t>(block);
    uint64_t prefix = user - record->raw;
    // The backing allocator is told sizes measured from raw, not from the user block. Growing a
    // debug block from 100 to 160 bytes with offset 56 gives from = 56 + 104 = 160 and to = 56 +
    // 160 + 4 = 220. Debug takes the old size from the record and ignores oldSize; plain relies on
    // the caller's value.
    uint64_t from = debug ? prefix + record->size : prefix + oldSize;
    uint64_t to = prefix + newSize + (debug ? k_guardSize : 0);
    void* resized = backing->resize(&backing->state, reinterpret_cast<void*>(record->raw), from, to);
    if (!resized) {
        return nullptr;
    }
    uint64_t stored = newSize + (debug ? k_guardSize : 0);
    ylMutex_lock(&tracker->mutex);
    // Swaps the old size for the new one in the total; the live count and the links stay, since
    // the block does not move.
    tracker->totalBytes = tracker->totalBytes - record->size + stored;
    record->size = stored;
    ylMutex_unlock(&tracker->mutex);
    if (debug) {
        writeU32(user - 4, YL_TRACKER_GUARD);
        // The trailing guard moves with the end of the block; after growth the old guard's bytes
        // belong to the payload.
        writeU32(user + newSize, YL_TRACKER_GUARD);
    }
    return block;
}

void* ylAllocator_trackerAlloc(YlAllocTracker* tracker, YlAllocator* backing, uint64_t size,
                               uint64_t alignment) {
    return trackedAlloc(tracker, backing, nullptr, size, alignment, false);
}

void ylAllocator_trackerDealloc(YlAllocTracker* tracker, YlAllocator* backing, void* block) {
    trackedDealloc(tracker, backing, block, false);
}

void* ylAllocator_trackerResizeAlloc(YlAllocTracker* tracker, YlAllocator* backing, void* block,
                                     uint64_t oldSize, uint64_t newSize) {
    return trackedResize(tracker, backing, block, oldSize, newSize, false);
}

// For a debug block the result includes the trailing guard: a 100-byte request reports 104. Null
// gives 0.
uint64_t ylAllocator_trackerGetAllocatedSize(YlAllocTracker* tracker, const void* block) {
    if (!block) {
        return 0;
    }
    return checkedRecord(tracker, block)->size;
}

int32_t ylAllocator_trackerGetNumLiveAllocations(const YlAllocTracker* tracker) {
    return __atomic_load_n(&tracker->liveCount, __ATOMIC_RELAXED);
}

// Runs the callback with the tracker's lock held, newest block first, until it returns false. The
// callback must not release the record it is given, because the link to the next one is read from
// it afterwards.
void ylAllocator_trackerIterate(YlAllocTracker* tracker, YlAllocRecordCallback callback, void* userData) {
    ylMutex_lock(&tracker->mutex);
    for (YlAllocRecord* record = tracker->newest; record; record = record->older) {
        if (!callback(record, userData)) {
            break;
        }
    }
    ylMutex_unlock(&tracker->mutex);
}

void ylAllocator_debugTrackerInit(YlAllocTracker* tracker, YlStacktraceCache* cache, uint64_t cacheSize) {
    ylAllocator_trackerInit(tracker);
    // Must follow the plain initialisation, which sets the gap to 0.
    tracker->gap = 8;
    if (cache && cacheSize > 0) {
        void* pages = ylMemory_mapPages(cacheSize);
        if (!pages) {
            ylMemory_outOfMemory(cacheSize);
        }
        ylStacktrace_initCache(cache, pages, cacheSize);
    }
}

// Unmaps the cache only if it has pages, then zeroes it, so shutting it again finds no base and
// skips the unmap.
void ylAllocator_debugTrackerShut(YlAllocTracker* tracker, YlStacktraceCache* cache) {
    ylAllocator_trackerShut(tracker);
    if (cache && cache->base) {
        ylMemory_unmapPages(cache->base, cache->size);
        memset(cache, 0, sizeof(*cache));
    }
}

void* ylAllocator_debugTrackerAlloc(YlAllocTracker* tracker, YlAllocator* backing, YlStacktraceCache* cache,
                                    uint64_t size, uint64_t alignment) {
    void* block = trackedAlloc(tracker, backing, cache, size, alignment, true);
    // Leaves something to do after the call, so the compiler cannot turn it into a jump and drop
    // this frame; the capture's skip of 3 would then swallow one of the caller's frames.
    asm volatile("" ::: "memory");
    return block;
}

void ylAllocator_debugTrackerDealloc(YlAllocTracker* tracker, YlAllocator* backing, void* block) {
    trackedDealloc(tracker, backing, block, true);
}

void* ylAllocator_debugTrackerResizeAlloc(YlAllocTracker* tracker, YlAllocator* backing, void* block,
                                          uint64_t oldSize, uint64_t newSize) {
    return trackedResize(tracker, backing, block, oldSize, newSize, true);
}

// Tests the word just before the user block. In a plain record, with no gap, those bytes are the
// last four of its `newer` link instead.
bool ylAllocator_isDebugAllocation(const YlAllocRecord* record) {
    return readU32(userOf(record) - 4) == YL_TRACKER_GUARD;
}

// Meaningful for debug records only, where the gap holds the index.
uint32_t ylAllocator_debugTrackerGetStackTraceIndex(const YlAllocRecord* record) {
    return readU32(userOf(record) - 8);
}

void ylAllocator_checkLeadingBoundaryMarker(const void*) {}

void ylAllocator_debugTrackerPrintLeaks(YlAllocTracker* tracker, YlStacktraceCache* cache) {
    // Total and count are read under one lock so that they match; the guard subtraction below
    // depends on it.
    ylMutex_lock(&tracker->mutex);
    uint64_t totalBytes = tracker->totalBytes;
    uint32_t live = static_cast<uint32_t>(ylAllocator_trackerGetNumLiveAllocations(tracker));
    ylMutex_unlock(&tracker->mutex);
    // Even a leaked zero-byte debug block adds 4 bytes for its guard, so a total of 0 means
    // nothing is live.
    if (totalBytes == 0) {
        return;
    }
    // The callers' bytes, as each group below counts them: the trailing guards are the tracker's own.
    char text[256];
    ylStr_formatSTB(text, sizeof(text), "Memory leaks: %$_zdb leaked in %u allocations",
                    static_cast<size_t>(totalBytes - uint64_t(live) * k_guardSize), static_cast<unsigned>(live));
    ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "%s", text);

    struct Group {
        uint32_t index;
        uint64_t bytes;
    };
    Group groups[k_maxLeakGroups];
    uint32_t numGroups = 0;
    ylMutex_lock(&tracker->mutex);
    // Sums bytes per stack index in a fixed array, so reporting leaks allocates nothing for the
    // grouping. The walk ends as soon as group 31 opens, so the groups may cover less than the
    // total line.
    for (YlAllocRecord* record = tracker->newest; record && numGroups < k_maxLeakGroups;
         record = record->older) {
        uint32_t index = ylAllocator_debugTrackerGetStackTraceIndex(record);
        uint32_t g = 0;
        while (g < numGroups && groups[g].index != index) {
            ++g;
        }
        if (g == numGroups) {
            groups[numGroups++] = {index, 0};
        }
        groups[g].bytes += record->size - k_guardSize;
    }
    ylMutex_unlock(&tracker->mutex);

    for (uint32_t g = 0; g < numGroups; ++g) {
        ylStr_formatSTB(text, sizeof(text), "Leak #%u: %$_zdb", g + 1, static_cast<size_t>(groups[g].bytes));
        ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "%s", text);
        uint32_t count = 0;
        void* const* frames = nullptr;
        // An index outside the cache has no frames to look up, and the group is then logged with a
        // count of 0.
        if (cache && groups[g].index < cache->count) {
            frames = ylStacktrace_getFromCache(cache, static_cast<int32_t>(groups[g].index), &count);
        }
        ylStacktrace_log(YL_LOG_INFO, frames, frames ? count : 0, 0);
    }
}

YlDebugAllocator ylAllocator_debugAllocatorCreate(YlAllocator* backing, YlStacktraceCache* cache) {
    YlDebugAllocator debug;
    memset(&debug, 0, sizeof(debug));
    debug.allocator.alloc = allocator_debugAllocatorAllocate;
    debug.allocator.dealloc = allocator_debugAllocatorDeallocate;
    debug.allocator.resize = allocator_debugAllocatorResizeAlloc;
    debug.allocator.state = reinterpret_cast<uintptr_t>(backing);
    // No cache is passed, so no pages are mapped here; the stack cache is the caller's or the one
    // fetched below.
    ylAllocator_debugTrackerInit(&debug.tracker, nullptr, 0);
    debug.cache = cache ? cache : ylMemory_allocTrackerStackTraceCache();
    return debug;
}

// The callbacks receive the address of the allocator's state field and step back to the enclosing
// structure. The state pointer must therefore lie inside a YlDebugAllocator; a copy of its
// YlAllocator member alone would lead to a wrong address.
static YlDebugAllocator* debugAllocatorOf(void* state) {
    return reinterpret_cast<YlDebugAllocator*>(
        static_cast<char*>(state) - offsetof(YlDebugAllocator, allocator) - offsetof(YlAllocator, state));
}

void* allocator_debugAllocatorAllocate(void* state, uint64_t size, uint64_t alignment) {
    YlDebugAllocator* debug = debugAllocatorOf(state);
    auto* backing = reinterpret_cast<YlAllocator*>(debug->allocator.state);
    return ylAllocator_debugTrackerAlloc(&debug->tracker, backing, debug->cache, size, alignment);
}

// The size argument is unused, as the record already holds it.
void allocator_debugAllocatorDeallocate(void* state, void* block, uint64_t) {
    YlDebugAllocator* debug = debugAllocatorOf(state);
    auto* backing = reinterpret_cast<YlAllocator*>(debug->allocator.state);
    ylAllocator_debugTrackerDealloc(&debug->tracker, backing, block);
}

void* allocator_debugAllocatorResizeAlloc(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
    YlDebugAllocator* debug = debugAllocatorOf(state);
    auto* backing = reinterpret_cast<YlAllocator*>(debug->allocator.state);
    return ylAllocator_debugTrackerResizeAlloc(&debug->tracker, backing, block, oldSize, newSize);
}

// Returns the number of blocks still live, read before the shutdown zeroes it. The leaked blocks
// are not released, and the stack cache is only let go of, not unmapped.
int32_t ylAllocator_debugAllocatorDestroy(YlDebugAllocator* allocator) {
    if (!allocator) {
        return 0;
    }
    int32_t leaked = ylAllocator_trackerGetNumLiveAllocations(&allocator->tracker);
    ylAllocator_debugTrackerPrintLeaks(&allocator->tracker, allocator->cache);
    ylAllocator_trackerShut(&allocator->tracker);
    allocator->allocator.state = 0;
    allocator->cache = nullptr;
    return leaked;
}

// Payload bytes only: live blocks of 100 and 20 bytes make a total of 128, less 2 * 4 for the
// guards, so 120.
uint64_t ylAllocator_debugAllocatorTotalAllocated(const YlDebugAllocator* allocator) {
    int32_t live = ylAllocator_trackerGetNumLiveAllocations(&allocator->tracker);
    return allocator->tracker.totalBytes - k_guardSize * static_cast<uint64_t>(live);
}
