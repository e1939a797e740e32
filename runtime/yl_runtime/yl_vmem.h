// Whole pages from the operating system, and read-only views of files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_runtime/yl_allocator.h"

// Result codes of a file view.
enum : int32_t {
    YL_MAP_OK = 0,
    YL_MAP_NOT_FOUND = 1, // cannot be found, read for its size, or opened
    YL_MAP_OFFSET_PAST_END = 2,
    YL_MAP_NOT_A_FILE = 4,
    YL_MAP_READ_FAILED = 5,
    YL_MAP_NO_MEMORY = 6,
    YL_MAP_UNAVAILABLE = 7, // the caller reads the file instead
    YL_MAP_FAILED = 8,      // bad path, failed close or mapping; also "not filled in"
};

struct YlMappedFile {
    int32_t code;
    void* address; // null unless code is 0
    uint64_t size;
};

// System page size (both hold the same value) and its base-2 logarithm; set by ylMemory_init.
extern uint64_t ylMemory_pageSize;
extern uint64_t ylMemory_pageGranularity;
extern uint32_t ylMemory_pageShift;

// The shared empty text: a view at this address is empty and is never unmapped.
extern const char ylMemory_emptyText[1];

// Reads the page size from the system when it is not known yet.
void ylMemory_initPageSize();
// Pages covering `bytes`: rounded up to the granularity, shifted by the page shift.
uint64_t ylMemory_bytesToPages(uint64_t bytes);

void* ylMemory_mapPages(uint64_t size);
void ylMemory_unmapPages(void* address, uint64_t size);

// Page-mapping callbacks in the shape the general-purpose heap's configuration expects; the
// offset counts 8-byte units between the mapping and the returned 64 KiB-aligned address.
void* rpmallocMemoryMap(size_t size, size_t* offset);
void rpmallocMemoryUnmap(void* address, size_t size, size_t offset, size_t release);

void ylMemory_pageStats(uint64_t* bytes, uint32_t* liveRegions, uint32_t* lifetimeRegions);
// The two page counters: pages for the engine itself and pages handed to the heap backing.
void ylMemory_mappedPages(int32_t* runtimePages, int32_t* systemPages);

bool ylMemory_supportsFileMapping();
YlMappedFile ylMemory_mapFile(const char* path, uint64_t offset, uint64_t size);
void ylMemory_unmapFile(void* address, uint64_t size);
void ylMemory_unmapFileFromMemory(void* address, uint64_t size);
YlMappedFile ylMemory_emulateMapFileToMemory(YlAllocator* allocator, const char* path, uint64_t offset,
                                             uint64_t size);
void ylMemory_emulateUnmapFileFromMemory(YlAllocator* allocator, void* address, uint64_t size);
YlMappedFile ylMemory_mapFileToMemory(const char* path, uint64_t offset, uint64_t size,
                                      YlAllocator* allocator);
