#include "yl_runtime/yl_memory.h"

#include <mimalloc.h>
#include <cstdlib>
#include <cstring>

#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_stacktrace.h"
#include "yl_runtime/yl_system.h"

#if defined(__SANITIZE_THREAD__)
#include <malloc.h>

// The thread sanitizer cannot see the general-purpose heap's own synchronisation (it is not
// instrumented) and would report its reuse of memory across threads as races. In that build the
// raw allocator runs over the C heap, which the sanitizer intercepts.
static inline void heapThreadInit() {}

static inline void* heapAlignedAlloc(uint64_t size, uint64_t alignment) {
    void* block = nullptr;
    if (alignment < sizeof(void*)) {
        alignment = sizeof(void*);
    }
    return posix_memalign(&block, alignment, size ? size : 1) == 0 ? block : nullptr;
}

static inline void heapFree(void* block) {
    free(block);
}

static inline void* heapExpand(void* block, uint64_t newSize) {
    return newSize <= malloc_usable_size(block) ? block : nullptr;
}
#else
// The general-purpose heap keeps a heap per thread and needs no global start.
static inline void heapThreadInit() {
    mi_thread_init();
}

static inline void* heapAlignedAlloc(uint64_t size, uint64_t alignment) {
    // Every block is pointer-aligned. Blocks of a multiple of 16 bytes come 16-aligned in
    // practice, which is cheaper than the aligned call; the address is checked, never assumed.
    if (alignment <= sizeof(void*)) {
        return mi_malloc(size);
    }
    if (alignment == 16 && size <= UINT64_MAX - 15) {
        void* block = mi_malloc((size + 15) & ~uint64_t(15));
        if (__builtin_expect((reinterpret_cast<uintptr_t>(block) & 15) == 0, 1)) {
            return block;
        }
        mi_free(block);
    }
    return mi_malloc_aligned(size, alignment);
}

static inline void heapFree(void* block) {
    mi_free(block);
}

// Grows or shrinks in place, or fails; never moves.
static inline void* heapExpand(void* block, uint64_t newSize) {
    return mi_expand(block, newSize);
}
#endif

static void* rawAlloc(void*, uint64_t size, uint64_t alignment) {
    return heapAlignedAlloc(size, alignment);
}

static void rawDealloc(void*, void* block, uint64_t) {
    heapFree(block);
}

static void* rawResize(void*, void* block, uint64_t, uint64_t newSize) {
    return heapExpand(block, newSize);
}

YlAllocator ylMemory_rawAllocator = {rawAlloc, rawDealloc, rawResize, 0};
bool ylMemory_isInitialized = false;

static YlMemoryConfig s_config;
static YlAllocator s_defaultAllocator = {ylMemory_wrapGlobalAlloc, ylMemory_wrapGlobalDealloc,
                                         ylMemory_wrapGlobalResizeAlloc, 0};
static YlAllocator s_scratchAllocator = {ylMemory_wrapGlobalAlloc, ylMemory_wrapGlobalDealloc,
                                         ylMemory_wrapGlobalResizeAlloc, 0};
static YlScratchAllocatorWrapper s_scratchAllocatorWrapper;
static YlAllocator s_debugHeapWrapper;
static uint32_t s_zeroBytesAlloc = 0xDEADFACE;
static void* s_outOfMemoryReserve = nullptr;
static uint64_t s_outOfMemoryReserveSize = 0;
static YlAllocTracker s_allocTracker;
static YlStacktraceCache s_defaultAllocatorStackTraceCache;
static bool s_leaksPrinted = false;
static const char* const k_globalArenaName = "Global";

// Live blocks handed out through the two global records.
static int32_t s_numRuntimeAllocations = 0;

static inline void countBlocks(int32_t delta) {
    __atomic_add_fetch(&s_numRuntimeAllocations, delta, __ATOMIC_RELAXED);
}

static inline YlAllocator* backingOf(void* state) {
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
            arenas[i].size = ~uint64_t(0);
            arenas[i].tracker = tracker;
            ylMutex_unlock(&allocator_memoryArenaMutex);
            return;
        }
    }
    ylAllocator_registerArenaWith(k_globalArenaName, 0, ~uint64_t(0), nullptr, tracker);
}

void ylMemory_init(YlMemoryConfig* config) {
    ylMemory_initPageSize();
    heapThreadInit();

    if (config) {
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

    if (s_config.trackMemory) {
        ylAllocator_debugTrackerInit(&s_allocTracker, &s_defaultAllocatorStackTraceCache,
                                     YL_MEMORY_STACK_TRACE_CACHE_SIZE);
    }
    allocator_init();
    registerGlobalArena(s_config.trackMemory ? &s_allocTracker : nullptr);

    memset(&s_scratchAllocatorWrapper, 0, sizeof(s_scratchAllocatorWrapper));
    YlScratchAllocator* scratch = &s_scratchAllocatorWrapper.scratch;
    ylMutex_open(&scratch->mutex);
    ylAllocator_trackerInit(&scratch->tracker);
    ylAllocator_scratchSetBackingAllocator(scratch, &ylMemory_rawAllocator, s_config.scratchSize);
    s_scratchAllocatorWrapper.callbacks = {ylAllocator_scratchAlloc, ylAllocator_scratchDeallocSize,
                                           ylAllocator_scratchResizeAlloc};
    s_scratchAllocator.state = reinterpret_cast<uintptr_t>(&s_scratchAllocatorWrapper);

    s_leaksPrinted = false;
    ylMemory_isInitialized = true;
}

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
    s_defaultAllocator.state = 0;
    s_scratchAllocator.state = 0;

    if (s_config.trackMemory) {
        ylAllocator_debugTrackerShut(&s_allocTracker, &s_defaultAllocatorStackTraceCache);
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

void* ylMemory_alloc(uint64_t size) {
    if (size == 0) {
        return &s_zeroBytesAlloc;
    }
    return ylAllocator_alloc(&s_defaultAllocator, size, 16);
}

void* ylMemory_alignedAlloc(uint64_t size, uint64_t alignment) {
    return ylAllocator_alloc(&s_defaultAllocator, size, alignment);
}

void ylMemory_free(void* block, uint64_t size) {
    if (block == &s_zeroBytesAlloc) {
        return;
    }
    ylAllocator_freeSize(&s_defaultAllocator, block, size);
}

void ylMemory_alignedFree(void* block, uint64_t size) {
    ylAllocator_freeSize(&s_defaultAllocator, block, size);
}

void* ylMemory_realloc(void* block, uint64_t oldSize, uint64_t newSize) {
    if (block == &s_zeroBytesAlloc) {
        block = nullptr;
    }
    return ylAllocator_realloc(&s_defaultAllocator, block, newSize, oldSize, 16);
}

void* ylMemory_rawAlloc(uint64_t size, uint64_t alignment) {
    heapThreadInit();
    return heapAlignedAlloc(size, alignment);
}

void ylMemory_rawFree(void* block) {
    heapFree(block);
}

YlMemoryConfig* ylMemory_config() {
    return &s_config;
}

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

int32_t ylMemory_status() {
    if (!runtime_isInitialized) {
        return 1;
    }
    return ylMemory_numRuntimeAllocations() > 0 ? 2 : 0;
}

int32_t ylMemory_numRuntimeAllocations() {
    return __atomic_load_n(&s_numRuntimeAllocations, __ATOMIC_RELAXED);
}

uint64_t ylMemory_rawFootprint() {
    return 0;
}

void ylMemory_freeOutOfMemoryReserve() {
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
    ylMemory_freeOutOfMemoryReserve();
    ylMemory_logSystemMemoryStats();
    ylErr_callFatalHandler("", 0, "Out of memory (failed to allocate %zu bytes)", static_cast<size_t>(size));
}

void* ylMemory_wrapGlobalAlloc(void* state, uint64_t size, uint64_t alignment) {
    YlAllocator* backing = backingOf(state);
    void* block;
    if (s_config.trackMemory) {
        block = ylAllocator_debugTrackerAlloc(&s_allocTracker, backing, &s_defaultAllocatorStackTraceCache,
                                              size, alignment);
    } else if (backing == &ylMemory_rawAllocator) {
        block = heapAlignedAlloc(size, alignment); // the common case, without the second indirect call
    } else {
        block = backing->alloc(&backing->state, size, alignment);
    }
    if (__builtin_expect(!block, 0)) {
        ylMemory_outOfMemory(size);
    }
    countBlocks(1);
    return block;
}

void ylMemory_wrapGlobalDealloc(void* state, void* block, uint64_t size) {
    if (!block) {
        return;
    }
    // Counted first, so that the release itself can be the last call.
    countBlocks(-1);
    YlAllocator* backing = backingOf(state);
    if (s_config.trackMemory) {
        ylAllocator_debugTrackerDealloc(&s_allocTracker, backing, block);
    } else if (backing == &ylMemory_rawAllocator) {
        heapFree(block);
    } else {
        backing->dealloc(&backing->state, block, size);
    }
}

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
