// The memory system's inline parts: the general-purpose heap's calls and the
// per-thread live-block counts, so that the default record's allocation and
// release through ylMemory_alloc and its siblings cost no indirect call and no
// locked instruction. Included by yl_memory.h; nothing here is for callers.
#pragma once

#include <cstdint>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define YL_MEMORY_C_HEAP 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define YL_MEMORY_C_HEAP 1
#endif
#endif

#if defined(YL_MEMORY_C_HEAP)
#include <malloc.h>
#include <cstdlib>

// The thread sanitizer cannot see the general-purpose heap's own synchronisation (it is not
// instrumented) and would report its reuse of memory across threads as races, and the address
// sanitizer sees neither overruns inside its blocks nor leaks of them. In those builds the raw
// allocator runs over the C heap, which the sanitizers intercept.
inline void memory_heapThreadInit() {}

inline void memory_heapConfigure() {}

inline void* memory_heapAlloc(uint64_t size, uint64_t alignment) {
    void* block = nullptr;
    if (alignment < sizeof(void*)) {
        alignment = sizeof(void*);
    }
    return posix_memalign(&block, alignment, size ? size : 1) == 0 ? block : nullptr;
}

inline void memory_heapFree(void* block) {
    free(block);
}

inline void* memory_heapExpand(void* block, uint64_t newSize) {
    return newSize <= malloc_usable_size(block) ? block : nullptr;
}
#else
#include <mimalloc.h>

// The general-purpose heap keeps a heap per thread and needs no global start.
inline void memory_heapThreadInit() {
    mi_thread_init();
}

// Freed spans stay committed for a second before they go back to the system
// (the heap's own delay is 25 ms). A large block freed and taken again soon, as
// a document's buffer or a level's staging memory is, would otherwise fault in
// every page again, which costs more than the work done in them.
inline void memory_heapConfigure() {
    mi_option_set(mi_option_decommit_delay, 1000);
}

inline void* memory_heapAlloc(uint64_t size, uint64_t alignment) {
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

inline void memory_heapFree(void* block) {
    mi_free(block);
}

// Grows or shrinks in place, or fails; never moves.
inline void* memory_heapExpand(void* block, uint64_t newSize) {
    return mi_expand(block, newSize);
}
#endif

// Live blocks of the two global records, counted per thread. Only the owning
// thread writes its counts: plain increments published with release stores. A
// release is counted by the thread that releases. A reader sums every thread's
// releases first and its allocations after (ylMemory_numRuntimeAllocations), so
// each release it sees brings its allocation with it and the sum never dips
// below the true count. An ending thread folds its counts into shared totals.
struct MemoryThreadCounts {
    uint64_t allocations;
    uint64_t releases;
    MemoryThreadCounts* next;
    MemoryThreadCounts* prev;
    uint32_t state; // MemoryCountState
};

enum MemoryCountState : uint32_t {
    k_memoryCountsUnlinked = 0, // the thread has not counted anything yet
    k_memoryCountsLinked = 1,   // readers find the counts in the list
    k_memoryCountsFolded = 2,   // the thread is ending: its counts went into the shared totals
};

extern __thread MemoryThreadCounts memory_threadCounts;
// True while the default record allocates straight from the heap: no tracking, no debug heap.
extern bool memory_defaultIsDirect;
extern uint32_t memory_zeroBytesAlloc;

// Links the thread's counts on its first use, or counts into the shared totals once they are folded.
void memory_countSlow(bool release);

// Counts one allocation, or one release, on the calling thread.
inline void memory_count(bool release) {
    MemoryThreadCounts* counts = &memory_threadCounts;
    if (__builtin_expect(counts->state == k_memoryCountsLinked, 1)) {
        uint64_t* field = release ? &counts->releases : &counts->allocations;
        __atomic_store_n(field, *field + 1, __ATOMIC_RELEASE);
    } else {
        memory_countSlow(release);
    }
}
