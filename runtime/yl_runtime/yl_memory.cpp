/*
 * Sets up and shuts down the runtime's memory system, provides its default and scratch allocators
 * and counts live blocks. Requests to either allocator pass through the ylMemory_wrapGlobal
 * functions, which forward them to the tracker, the plain heap or another backing, depending on
 * s_config and the allocator's state. Each linked thread counts in its own storage, and a lock
 * guards the list used to sum the counts. ylMemory_init has to run before the first allocation;
 * ylMemory_shut clears the allocator states, after which releases do nothing. A failed allocation
 * frees a reserve of pages and ends in the fatal handler.
 */
#include "yl_runtime/yl_memory.h"

#include <pthread.h>
#include <cstdlib>
#include <cstring>

#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_stacktrace.h"
#include "yl_runtime/yl_system.h"

// These three fit the heap functions to the allocator callbacks; the heap needs neither the state
// nor the old sizes, so they are dropped.
static void* rawAlloc(void*, uint64_t size, uint64_t alignment) {
    return memory_heapAlloc(size, alignment);
}

static void rawDealloc(void*, void* block, uint64_t) {
    memory_heapFree(block);
}

static void* rawResize(void*, void* block, uint64_t, uint64_t newSize) {
    return memory_heapExpand(block, newSize);
}

// Bypasses counting, tracking and the out-of-memory report. It serves as the usual backing of the
// default allocator and as the source of the scratch memory.
YlAllocator ylMemory_rawAllocator = {rawAlloc, rawDealloc, rawResize, 0};
bool ylMemory_isInitialized = false;

static YlMemoryConfig s_config;
// The state stays 0 until ylMemory_init stores the address of the backing allocator in it.
static YlAllocator s_defaultAllocator = {ylMemory_wrapGlobalAlloc, ylMemory_wrapGlobalDealloc,
                                         ylMemory_wrapGlobalResizeAlloc, 0};
static YlAllocator s_scratchAllocator = {ylMemory_wrapGlobalAlloc, ylMemory_wrapGlobalDealloc,
                                         ylMemory_wrapGlobalResizeAlloc, 0};
static YlScratchAllocatorWrapper s_scratchAllocatorWrapper;
static YlAllocator s_debugHeapWrapper;
// Its address stands for a block of no bytes and must not reach the heap; ylMemory_realloc turns
// it into null.
uint32_t memory_zeroBytesAlloc = 0xDEADFACE;
// True while default allocations end in the plain heap with no tracker in between; set by
// ylMemory_init and cleared on shutdown.
bool memory_defaultIsDirect = false;
// Pages held back from the start, so that an out-of-memory report has something to work with.
static void* s_outOfMemoryReserve = nullptr;
static uint64_t s_outOfMemoryReserveSize = 0;
static YlAllocTracker s_allocTracker;
static YlStacktraceCache s_defaultAllocatorStackTraceCache;
static bool s_leaksPrinted = false;
static const char* const k_globalArenaName = "Global";

// ---- Live-block counts -------------------------------------------------------
// Every thread that has counted a block has its counts in this list until it
// ends; the lock guards the list and the folding of an ending thread's counts.

__thread MemoryThreadCounts memory_threadCounts;

static pthread_mutex_t s_countsLock = PTHREAD_MUTEX_INITIALIZER;
static MemoryThreadCounts* s_countsList = nullptr;
// The counts of threads that have ended, and what they counted after that.
static uint64_t s_endedAllocations = 0;
static uint64_t s_endedReleases = 0;
static pthread_key_t s_countsKey;
static pthread_once_t s_countsKeyOnce = PTHREAD_ONCE_INIT;

// Runs on the ending thread, while its thread-local storage still exists.
static void foldCounts(void* value) {
    MemoryThreadCounts* counts = static_cast<MemoryThreadCounts*>(value);
    pthread_mutex_lock(&s_countsLock);
    // Moving the sums and unlinking happen under one lock, so ylMemory_numRuntimeAllocations finds
    // these counts either in the list or in the ended sums, never in both.
    __atomic_add_fetch(&s_endedAllocations, counts->allocations, __ATOMIC_RELEASE);
    __atomic_add_fetch(&s_endedReleases, counts->releases, __ATOMIC_RELEASE);
    if (counts->prev) {
        counts->prev->next = counts->next;
    } else {
        s_countsList = counts->next;
    }
    if (counts->next) {
        counts->next->prev = counts->prev;
    }
    // Sends whatever this thread still counts to the ended sums; its entry must not be linked
    // again, as its storage is about to go.
    counts->state = k_memoryCountsFolded;
    pthread_mutex_unlock(&s_countsLock);
}

// Run through pthread_once, so threads counting their first blocks at the same time share one key.
static void createCountsKey() {
    if (pthread_key_create(&s_countsKey, foldCounts) != 0) {
        ylErr_callFatalHandler("", 0, "Failed to create the memory counts key");
    }
}

// Handles a thread's first count, which links it into the list, and counts made after folding.
// While linked, the thread adds to its own fields.
void memory_countSlow(bool release) {
    MemoryThreadCounts* counts = &memory_threadCounts;
    if (counts->state == k_memoryCountsUnlinked) {
        pthread_once(&s_countsKeyOnce, createCountsKey);
        pthread_mutex_lock(&s_countsLock);
        counts->prev = nullptr;
        counts->next = s_countsList;
        if (s_countsList) {
            s_countsList->prev = counts;
        }
        s_countsList = counts;
        counts->state = k_memoryCountsLinked;
        pthread_mutex_unlock(&s_countsLock);
        // The value has to be non-null for foldCounts to run when the thread ends; without it the
        // list would keep a pointer into storage that is gone.
        pthread_setspecific(s_countsKey, counts);
    }
    if (counts->state == k_memoryCountsLinked) {
        uint64_t* field = release ? &counts->releases : &counts->allocations;
        // Only the owning thread writes its fields, so a plain read and an atomic store are
        // enough. The release order pairs with the acquire loads of the summing thread.
        __atomic_store_n(field, *field + 1, __ATOMIC_RELEASE);
        return;
    }
    // Blocks counted by the thread's last destructors, after its counts were folded.
    __atomic_add_fetch(release ? &s_endedReleases : &s_endedAllocations, 1, __ATOMIC_ACQ_REL);
}

// Only the total has a meaning, as a block may be released by another thread than the one that
// allocated it. With 5 allocations on one thread and 3 releases on another, the result is 2.
int32_t ylMemory_numRuntimeAllocations() {
    // Releases first: every release seen was counted after its allocation, which the
    // allocation sums read afterwards then include, so the difference never dips.
    pthread_mutex_lock(&s_countsLock);
    uint64_t releases = __atomic_load_n(&s_endedReleases, __ATOMIC_ACQUIRE);
    for (MemoryThreadCounts* counts = s_countsList; counts; counts = counts->next) {
        releases += __atomic_load_n(&counts->releases, __ATOMIC_ACQUIRE);
    }
    uint64_t allocations = __atomic_load_n(&s_endedAllocations, __ATOMIC_ACQUIRE);
    for (MemoryThreadCounts* counts = s_countsList; counts; counts = counts->next) {
        allocations += __atomic_load_n(&counts->allocations, __ATOMIC_ACQUIRE);
    }
    pthread_mutex_unlock(&s_countsLock);
    return static_cast<int32_t>(allocations - releases);
}

static inline YlAllocator* backingOf(void* state) {
    // Callbacks receive the address of the allocator's state field, not its value, and that field
    // holds the pointer to the backing.
    return *static_cast<YlAllocator**>(state);
}

// The registry keeps its entries across a restart of the memory system, so an earlier "Global" is
// taken over instead of being registered a second time.
static void registerGlobalArena(YlAllocTracker* tracker) {
    int32_t count = 0;
    YlAllocArena* arenas = ylAllocator_arenas(&count);
    for (int32_t i = 0; arenas && i < count; ++i) {
        if (arenas[i].base == 0 && arenas[i].name && strcmp(arenas[i].name, k_globalArenaName) == 0) {
            ylMutex_lock(&allocator_memoryArenaMutex);
            // Base 0 with the largest size spans the whole address range. The tracker is replaced
            // as well, because the entry may still hold the one from the previous start.
            arenas[i].size = ~uint64_t(0);
            arenas[i].tracker = tracker;
            ylMutex_unlock(&allocator_memoryArenaMutex);
            return;
        }
    }
    ylAllocator_registerArenaWith(k_globalArenaName, 0, ~uint64_t(0), nullptr, tracker);
}

void ylMemory_init(YlMemoryConfig* config) {
    // Has to come first: the size of the reserve below is worked out from ylMemory_pageSize.
    ylMemory_initPageSize();
    memory_heapConfigure();
    memory_heapThreadInit();

    if (config) {
        // Copied, so the caller's structure need not outlive the call. Zero fields are then given
        // their defaults, here and not in the caller's copy.
        s_config = *config;
    } else {
        memset(&s_config, 0, sizeof(s_config));
    }
    if (s_config.stackTraceDepth == 0) {
        s_config.stackTraceDepth = YL_MEMORY_DEFAULT_STACK_TRACE_DEPTH;
    }
    if (s_config.scratchSize == 0) {
        s_config.scratchSize = YL_MEMORY_DEFAULT_SCRATCH_SIZE;
    }

    // Sixteen pages, which is 65536 bytes where a page has 4096.
    s_outOfMemoryReserveSize = ylMemory_pageSize * 16;
    s_outOfMemoryReserve = ylMemory_mapPages(s_outOfMemoryReserveSize);

    YlAllocator* backing = &ylMemory_rawAllocator;
    switch (s_config.allocatorKind) {
        case YL_ALLOCATOR_KIND_DEFAULT:
        case YL_ALLOCATOR_KIND_MALLOC:
            break;
        case YL_ALLOCATOR_KIND_DEBUGHEAP: {
            YlAllocatorCallbacks callbacks = ylAllocator_createDebugHeap(&s_debugHeapWrapper.state);
            s_debugHeapWrapper.alloc = callbacks.alloc;
            s_debugHeapWrapper.dealloc = callbacks.dealloc;
            s_debugHeapWrapper.resize = callbacks.resize;
            backing = &s_debugHeapWrapper;
            break;
        }
        default:
            abort();
    }
    s_defaultAllocator.state = reinterpret_cast<uintptr_t>(backing);
    // Both conditions count: a debug heap or a tracker must see each block, so neither may be
    // bypassed.
    memory_defaultIsDirect = backing == &ylMemory_rawAllocator && !s_config.trackMemory;

    if (s_config.trackMemory) {
        // Done before the arena is registered, since the registry is handed a pointer to this
        // tracker.
        ylAllocator_debugTrackerInit(&s_allocTracker, &s_defaultAllocatorStackTraceCache,
                                     YL_MEMORY_STACK_TRACE_CACHE_SIZE);
    }
    allocator_init();
    registerGlobalArena(s_config.trackMemory ? &s_allocTracker : nullptr);

    memset(&s_scratchAllocatorWrapper, 0, sizeof(s_scratchAllocatorWrapper));
    YlScratchAllocator* scratch = &s_scratchAllocatorWrapper.scratch;
    ylMutex_open(&scratch->mutex);
    ylAllocator_trackerInit(&scratch->tracker);
    // Backed by the raw allocator, so the scratch memory itself does not show up as a live block
    // in the counts.
    ylAllocator_scratchSetBackingAllocator(scratch, &ylMemory_rawAllocator, s_config.scratchSize);
    s_scratchAllocatorWrapper.callbacks = {ylAllocator_scratchAlloc, ylAllocator_scratchDeallocSize,
                                           ylAllocator_scratchResizeAlloc};
    // backingOf reads this pointer back as a YlAllocator, so the wrapper has to begin the way a
    // YlAllocator does, with the three callbacks.
    s_scratchAllocator.state = reinterpret_cast<uintptr_t>(&s_scratchAllocatorWrapper);

    // Lets a restarted memory system print its own leaks.
    s_leaksPrinted = false;
    ylMemory_isInitialized = true;
}

// Prints at most once between init and shutdown, so an early call by the program is not repeated
// by ylMemory_shut.
void ylMemory_printLeaks() {
    if (s_config.trackMemory && !s_leaksPrinted) {
        s_leaksPrinted = true;
        ylAllocator_debugTrackerPrintLeaks(&s_allocTracker, &s_defaultAllocatorStackTraceCache);
    }
}

void ylMemory_shut() {
    // Leaked records may live in the scratch ring: report them before anything is released.
    ylMemory_printLeaks();
    ylMemory_freeOutOfMemoryReserve();

    YlScratchAllocator* scratch = &s_scratchAllocatorWrapper.scratch;
    // A null begin means the scratch allocator was never set up or is already disposed of, and
    // then its mutex must not be closed either.
    if (scratch->begin) {
        ylAllocator_scratchDispose(scratch);
        ylMutex_shut(&scratch->mutex);
    }
    memset(&s_scratchAllocatorWrapper, 0, sizeof(s_scratchAllocatorWrapper));

    if (s_config.allocatorKind == YL_ALLOCATOR_KIND_DEBUGHEAP) {
        ylAllocator_destroyDebugHeap(&s_debugHeapWrapper.state);
    } else if (s_config.allocatorKind > YL_ALLOCATOR_KIND_DEBUGHEAP || s_config.allocatorKind < 0) {
        abort();
    }
    memory_defaultIsDirect = false;
    // From here on ylMemory_wrapGlobalDealloc finds no backing and returns before it counts or
    // frees.
    s_defaultAllocator.state = 0;
    s_scratchAllocator.state = 0;

    if (s_config.trackMemory) {
        ylAllocator_debugTrackerShut(&s_allocTracker, &s_defaultAllocatorStackTraceCache);
        // Also makes ylMemory_allocTracker return null, so nobody is handed a tracker that has
        // been shut.
        s_config.trackMemory = false;
    }
    if (allocator_isInitialized) {
        allocator_shut();
    }
    ylMemory_isInitialized = false;
}

YlAllocator* ylMemory_defaultAllocator() {
    return &s_defaultAllocator;
}

YlAllocator* ylMemory_scratchAllocator() {
    return &s_scratchAllocator;
}

YlScratchAllocator* ylMemory_scratch() {
    return &s_scratchAllocatorWrapper.scratch;
}

void* ylMemory_realloc(void* block, uint64_t oldSize, uint64_t newSize) {
    if (block == &memory_zeroBytesAlloc) {
        block = nullptr;
    }
    return ylAllocator_realloc(&s_defaultAllocator, block, newSize, oldSize, 16);
}

// Blocks from here are neither counted nor tracked, so they go back through ylMemory_rawFree; the
// default allocator would count a release that has no allocation.
void* ylMemory_rawAlloc(uint64_t size, uint64_t alignment) {
    memory_heapThreadInit();
    return memory_heapAlloc(size, alignment);
}

void ylMemory_rawFree(void* block) {
    memory_heapFree(block);
}

YlMemoryConfig* ylMemory_config() {
    return &s_config;
}

// Null asks about the configuration in use. Every kind other than malloc and debugheap gets the
// default name.
const char* ylMemory_allocatorName(const YlMemoryConfig* config) {
    if (!config) {
        config = &s_config;
    }
    switch (config->allocatorKind) {
        case YL_ALLOCATOR_KIND_MALLOC:
            return "malloc";
        case YL_ALLOCATOR_KIND_DEBUGHEAP:
            return "debugheap";
        default:
            return "mimalloc";
    }
}

YlAllocTracker* ylMemory_allocTracker() {
    return s_config.trackMemory ? &s_allocTracker : nullptr;
}

YlStacktraceCache* ylMemory_allocTrackerStackTraceCache() {
    return s_config.trackMemory ? &s_defaultAllocatorStackTraceCache : nullptr;
}

// Gives 1 while the runtime is not initialized, 2 while counted blocks are live and 0 when none
// are.
int32_t ylMemory_status() {
    if (!runtime_isInitialized) {
        return 1;
    }
    return ylMemory_numRuntimeAllocations() > 0 ? 2 : 0;
}


uint64_t ylMemory_rawFootprint() {
    return 0;
}

void ylMemory_freeOutOfMemoryReserve() {
    // The exchange hands the pointer to one caller only, so the pages are unmapped once even if
    // two threads run out of memory together or shutdown follows.
    void* reserve = __atomic_exchange_n(&s_outOfMemoryReserve, nullptr, __ATOMIC_ACQ_REL);
    if (reserve) {
        ylMemory_unmapPages(reserve, s_outOfMemoryReserveSize);
    }
}

void ylMemory_logSystemMemoryStats() {
    YlOSInfo info;
    ylMachine_detectOS(&info);
    uint64_t bytes = 0;
    uint32_t liveRegions = 0, lifetimeRegions = 0;
    // The byte counts are shifted by 20 to print mebibytes: 268435456 bytes appear as 256. The
    // casts match the %zu of the format.
    ylMemory_pageStats(&bytes, &liveRegions, &lifetimeRegions);
    ylLog_formatTrace(
        0, YL_LOG_INFO, nullptr, 0,
        "Memory: allocated = %zu, reserved = %zu, free = %zu, total = %zu. %zu live regions, %zu "
        "total. Allocator: %s",
        size_t(0), static_cast<size_t>(bytes >> 20), static_cast<size_t>(info.freeMemory >> 20),
        static_cast<size_t>(info.physicalMemory >> 20), static_cast<size_t>(liveRegions),
        static_cast<size_t>(lifetimeRegions), ylMemory_allocatorName(&s_config));
}

[[noreturn]] void ylMemory_outOfMemory(uint64_t size) {
    // Comes first, because writing the statistics and the report may itself need memory.
    ylMemory_freeOutOfMemoryReserve();
    ylMemory_logSystemMemoryStats();
    ylErr_callFatalHandler("", 0, "Out of memory (failed to allocate %zu bytes)", static_cast<size_t>(size));
}

// Never returns null: a failed request ends in ylMemory_outOfMemory. The count is raised only once
// a block exists, and the same path serves the default and the scratch allocator.
void* ylMemory_wrapGlobalAlloc(void* state, uint64_t size, uint64_t alignment) {
    YlAllocator* backing = backingOf(state);
    void* block;
    if (s_config.trackMemory) {
        block = ylAllocator_debugTrackerAlloc(&s_allocTracker, backing, &s_defaultAllocatorStackTraceCache,
                                              size, alignment);
    } else if (backing == &ylMemory_rawAllocator) {
        block = memory_heapAlloc(size, alignment); // the common case, without the second indirect call
    } else {
        block = backing->alloc(&backing->state, size, alignment);
    }
    if (__builtin_expect(!block, 0)) {
        ylMemory_outOfMemory(size);
    }
    memory_count(false);
    return block;
}

// A null block is ignored and not counted, which keeps the releases in step with the allocations.
void ylMemory_wrapGlobalDealloc(void* state, void* block, uint64_t size) {
    YlAllocator* backing = backingOf(state);
    // Without a backing the runtime has shut down and its heaps went with it:
    // a static object released at process exit has nothing left to give back.
    if (!block || !backing) {
        return;
    }
    // Counted first, so that the release itself can be the last call.
    memory_count(true);
    if (s_config.trackMemory) {
        ylAllocator_debugTrackerDealloc(&s_allocTracker, backing, block);
    } else if (backing == &ylMemory_rawAllocator) {
        memory_heapFree(block);
    } else {
        backing->dealloc(&backing->state, block, size);
    }
}

// A resize to 0 is a release and returns null. For another size the block stays one live block, so
// nothing is counted here; null then means it was not resized, as happens where the backing has no
// resize callback.
void* ylMemory_wrapGlobalResizeAlloc(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
    if (newSize == 0) {
        ylMemory_wrapGlobalDealloc(state, block, oldSize);
        return nullptr;
    }
    YlAllocator* backing = backingOf(state);
    if (s_config.trackMemory) {
        return ylAllocator_debugTrackerResizeAlloc(&s_allocTracker, backing, block, oldSize, newSize);
    }
    return backing->resize ? backing->resize(&backing->state, block, oldSize, newSize) : nullptr;
}
