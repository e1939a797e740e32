// Allocation tracking: a record in front of every live block, so that leaks
// can be listed and foreign or doubled releases caught. The debug kind adds
// guard words, fill patterns and the call stack of each allocation.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_thread.h"

struct YlStacktraceCache;

enum : uint32_t {
    YL_TRACKER_GUARD = 0xDEADFACEu,
};

enum : uint8_t {
    YL_TRACKER_FILL_NEW = 0xEF,
    YL_TRACKER_FILL_FREED = 0xCD,
};

// Sits right before the user block, with `gap` bytes between them.
struct YlAllocRecord {
    uintptr_t raw;   // the block from the backing allocator
    uint64_t size;   // the request (debug: + 4 for the trailing guard)
    uint16_t offset; // user block - raw
    uint16_t check;  // pointer hash of the user block
    YlAllocRecord* older;
    YlAllocRecord* newer;
};

struct YlAllocTracker {
    YlAllocRecord* newest;
    uint64_t totalBytes;
    uint64_t gap; // 0 plain, 8 debug
    YlMutex mutex;
    int32_t liveCount; // atomic
};

// A debug tracker over a backing allocator, usable as an allocator.
struct YlDebugAllocator {
    YlAllocator allocator; // state holds the backing allocator's address
    YlAllocTracker tracker;
    YlStacktraceCache* cache;
};

typedef bool (*YlAllocRecordCallback)(YlAllocRecord* record, void* userData);

// Plain tracker
void ylAllocator_trackerInit(YlAllocTracker* tracker);
void ylAllocator_trackerShut(YlAllocTracker* tracker);
void* ylAllocator_trackerAlloc(YlAllocTracker* tracker, YlAllocator* backing, uint64_t size,
                               uint64_t alignment);
void ylAllocator_trackerDealloc(YlAllocTracker* tracker, YlAllocator* backing, void* block);
void* ylAllocator_trackerResizeAlloc(YlAllocTracker* tracker, YlAllocator* backing, void* block,
                                     uint64_t oldSize, uint64_t newSize);
uint64_t ylAllocator_trackerGetAllocatedSize(YlAllocTracker* tracker, const void* block);
bool ylAllocator_trackerCheckAllocation(const YlAllocRecord* record, const void* block);
int32_t ylAllocator_trackerGetNumLiveAllocations(const YlAllocTracker* tracker);
void ylAllocator_trackerIterate(YlAllocTracker* tracker, YlAllocRecordCallback callback, void* userData);
// The record in front of a tracked block (not checked).
YlAllocRecord* ylAllocator_trackerRecord(const YlAllocTracker* tracker, const void* block);

// Debug tracker
void ylAllocator_debugTrackerInit(YlAllocTracker* tracker, YlStacktraceCache* cache, uint64_t cacheSize);
void ylAllocator_debugTrackerShut(YlAllocTracker* tracker, YlStacktraceCache* cache);
void* ylAllocator_debugTrackerAlloc(YlAllocTracker* tracker, YlAllocator* backing, YlStacktraceCache* cache,
                                    uint64_t size, uint64_t alignment);
void ylAllocator_debugTrackerDealloc(YlAllocTracker* tracker, YlAllocator* backing, void* block);
void* ylAllocator_debugTrackerResizeAlloc(YlAllocTracker* tracker, YlAllocator* backing, void* block,
                                          uint64_t oldSize, uint64_t newSize);
void ylAllocator_debugTrackerPrintLeaks(YlAllocTracker* tracker, YlStacktraceCache* cache);
bool ylAllocator_isDebugAllocation(const YlAllocRecord* record);
uint32_t ylAllocator_debugTrackerGetStackTraceIndex(const YlAllocRecord* record);
void ylAllocator_checkLeadingBoundaryMarker(const void* block);

// Debug allocator
YlDebugAllocator ylAllocator_debugAllocatorCreate(YlAllocator* backing, YlStacktraceCache* cache);
void* allocator_debugAllocatorAllocate(void* state, uint64_t size, uint64_t alignment);
void allocator_debugAllocatorDeallocate(void* state, void* block, uint64_t size);
void* allocator_debugAllocatorResizeAlloc(void* state, void* block, uint64_t oldSize, uint64_t newSize);
int32_t ylAllocator_debugAllocatorDestroy(YlDebugAllocator* allocator);
uint64_t ylAllocator_debugAllocatorTotalAllocated(const YlDebugAllocator* allocator);
