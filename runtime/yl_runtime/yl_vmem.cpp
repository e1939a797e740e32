/*
 * Maps anonymous memory and files through mmap and keeps process-wide tallies of the result. The
 * rpmalloc callbacks sit on top of ylMemory_mapPages and ylMemory_unmapPages: they add 64 KiB
 * alignment and move the pages from the runtime counter to the system counter and back. A file
 * view is either a real mapping or, in the emulated form, an allocated buffer filled by reads, and
 * each kind needs its own release function. Every release must get the size that was obtained,
 * because neither sizes nor addresses are recorded here.
 */
#include "yl_runtime/yl_vmem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

static const char* const k_memorySourceFile = "runtime/yl_runtime/yl_memory";
static const uint64_t k_spanSize = 65536;

const char ylMemory_emptyText[1] = {0};

uint64_t ylMemory_pageSize = 0;
uint64_t ylMemory_pageGranularity = 0;
uint32_t ylMemory_pageShift = 0;

// Page counts, not bytes. A mapped page is counted in one of the two at a time, so their sum is
// the total. The atomics are relaxed because the values are statistics and order no other memory
// access.
static int32_t s_mappedPagesRuntime = 0;
static int32_t s_mappedPagesSystem = 0;
static uint32_t s_numMappedRegionsCurrent = 0;
static uint32_t s_numMappedRegionsLifetime = 0;

// Finds the smallest shift whose power of two reaches the page size: 4096 gives 12.
// ylMemory_pageSize doubles as the "already done" test, so it is set after the two values that go
// with it.
void ylMemory_initPageSize() {
    if (ylMemory_pageSize) {
        return;
    }
    long page = sysconf(_SC_PAGESIZE);
    uint64_t size = page > 0 ? static_cast<uint64_t>(page) : 4096;
    uint32_t shift = 0;
    while ((1ull << shift) < size) {
        ++shift;
    }
    ylMemory_pageShift = shift;
    ylMemory_pageGranularity = size;
    ylMemory_pageSize = size;
}

// With 4096-byte pages, 5000 bytes round up to 8192 and shift down by 12 to 2 pages. Before
// ylMemory_initPageSize has run, the granularity counts as 1, which avoids a division by zero, and
// the shift is 0, so the result is then the byte count itself.
uint64_t ylMemory_bytesToPages(uint64_t bytes) {
    uint64_t granularity = ylMemory_pageGranularity ? ylMemory_pageGranularity : 1;
    uint64_t rounded = (bytes + granularity - 1) / granularity * granularity;
    return rounded >> ylMemory_pageShift;
}

static int32_t pagesOf(uint64_t bytes) {
    return static_cast<int32_t>(ylMemory_bytesToPages(bytes));
}

// Gives null when mmap fails, which includes a size of 0, and touches no counter in that case. A
// refused mprotect goes to the fatal handler instead.
void* ylMemory_mapPages(uint64_t size) {
    ylMemory_initPageSize();
    void* address = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_memorySourceFile, __LINE__, "mmap failed: %s", strerror(errno));
        return nullptr;
    }
    if (mprotect(address, size, PROT_READ | PROT_WRITE) != 0) {
        ylErr_callFatalHandler("", 0, "mprotect failed: %s", strerror(errno));
    }
    __atomic_add_fetch(&s_mappedPagesRuntime, pagesOf(size), __ATOMIC_RELAXED);
    __atomic_add_fetch(&s_numMappedRegionsCurrent, 1u, __ATOMIC_RELAXED);
    __atomic_add_fetch(&s_numMappedRegionsLifetime, 1u, __ATOMIC_RELAXED);
    return address;
}

// The size must be the one given to ylMemory_mapPages, since the counters are lowered by it. The
// lifetime count stays as it is: it records mappings made, not mappings held.
void ylMemory_unmapPages(void* address, uint64_t size) {
    __atomic_sub_fetch(&s_mappedPagesRuntime, pagesOf(size), __ATOMIC_RELAXED);
    __atomic_sub_fetch(&s_numMappedRegionsCurrent, 1u, __ATOMIC_RELAXED);
    if (madvise(address, size, MADV_DONTNEED) != 0) {
        ylErr_callFatalHandler("", 0, "madvise failed: %s", strerror(errno));
    }
    if (mprotect(address, size, PROT_NONE) != 0) {
        ylErr_callFatalHandler("", 0, "mprotect failed: %s", strerror(errno));
    }
    if (munmap(address, size) != 0) {
        ylErr_callFatalHandler("", 0, "munmap failed: %s", strerror(errno));
    }
}

// mmap aligns only to the system page. When that is below 64 KiB and the request is at least 64
// KiB, one extra span is mapped so that an aligned address with the full size behind it fits
// inside.
void* rpmallocMemoryMap(size_t size, size_t* offset) {
    ylMemory_initPageSize();
    uint64_t margin = (ylMemory_pageGranularity < k_spanSize && size >= k_spanSize) ? k_spanSize : 0;
    void* address = ylMemory_mapPages(size + margin);
    if (!address) {
        return nullptr;
    }
    int32_t pages = pagesOf(size + margin);
    __atomic_sub_fetch(&s_mappedPagesRuntime, pages, __ATOMIC_RELAXED);
    __atomic_add_fetch(&s_mappedPagesSystem, pages, __ATOMIC_RELAXED);
    if (!margin) {
        if (offset) {
            *offset = 0;
        }
        return address;
    }
    // Always strictly above the mapping, so a non-zero offset marks a margin.
    uintptr_t raw = reinterpret_cast<uintptr_t>(address);
    // An address ending in 0x1000 moves up by 0xF000, or 61440 bytes, and the stored offset is
    // 7680. An address that is already aligned moves by the whole 65536 and stores 8192. Either
    // way the move fits in the margin.
    uintptr_t moved = k_spanSize - (raw & (k_spanSize - 1));
    if (offset) {
        *offset = moved / 8;
    }
    return reinterpret_cast<void*>(raw + moved);
}

void rpmallocMemoryUnmap(void* address, size_t size, size_t offset, size_t release) {
    if (release == 0) {
        return; // partial decommit is not worth a system call
    }
    // Undoes the move to get back to the start of the mapping, then adds the margin to the size.
    // The test has to mirror the one in rpmallocMemoryMap: a 65536-byte block with 4096-byte pages
    // was mapped as 131072 bytes and must be released as such.
    if (offset) {
        address = static_cast<char*>(address) - offset * 8;
        if (ylMemory_pageGranularity < k_spanSize && release >= k_spanSize) {
            release += k_spanSize;
        }
    }
    // The pages return to the runtime counter first, because ylMemory_unmapPages subtracts them
    // from there.
    int32_t pages = pagesOf(release);
    __atomic_sub_fetch(&s_mappedPagesSystem, pages, __ATOMIC_RELAXED);
    __atomic_add_fetch(&s_mappedPagesRuntime, pages, __ATOMIC_RELAXED);
    ylMemory_unmapPages(address, release);
}

void ylMemory_pageStats(uint64_t* bytes, uint32_t* liveRegions, uint32_t* lifetimeRegions) {
    if (bytes) {
        int64_t pages = static_cast<int64_t>(__atomic_load_n(&s_mappedPagesRuntime, __ATOMIC_RELAXED)) +
                        __atomic_load_n(&s_mappedPagesSystem, __ATOMIC_RELAXED);
        *bytes = static_cast<uint64_t>(pages) << ylMemory_pageShift;
    }
    if (liveRegions) {
        *liveRegions = __atomic_load_n(&s_numMappedRegionsCurrent, __ATOMIC_RELAXED);
    }
    if (lifetimeRegions) {
        *lifetimeRegions = __atomic_load_n(&s_numMappedRegionsLifetime, __ATOMIC_RELAXED);
    }
}

void ylMemory_mappedPages(int32_t* runtimePages, int32_t* systemPages) {
    if (runtimePages) {
        *runtimePages = __atomic_load_n(&s_mappedPagesRuntime, __ATOMIC_RELAXED);
    }
    if (systemPages) {
        *systemPages = __atomic_load_n(&s_mappedPagesSystem, __ATOMIC_RELAXED);
    }
}

bool ylMemory_supportsFileMapping() {
    return true;
}

// stat with one retry after giving up the processor.
static bool statWithRetry(const char* path, struct stat* info) {
    if (stat(path, info) == 0) {
        return true;
    }
    sched_yield();
    return stat(path, info) == 0;
}

// The bytes of the file from the offset on; the result code, YL_MAP_OK when the size is set.
static int32_t sizeBehindOffset(const char* path, uint64_t offset, bool regularOnly, uint64_t* size) {
    struct stat info;
    if (!statWithRetry(path, &info)) {
        return YL_MAP_NOT_FOUND;
    }
    if (regularOnly && !S_ISREG(info.st_mode)) {
        return YL_MAP_NOT_A_FILE;
    }
    // Checked before the subtraction below, which is unsigned and would wrap around. An offset
    // equal to the file size passes.
    if (static_cast<uint64_t>(info.st_size) < offset) {
        return YL_MAP_OFFSET_PAST_END;
    }
    *size = static_cast<uint64_t>(info.st_size) - offset;
    return YL_MAP_OK;
}

// A size of 0 asks for everything from the offset on, and only that case looks at the file's size
// and type first. The offset has to be a multiple of the page size, as mmap requires; otherwise
// the result is YL_MAP_FAILED.
YlMappedFile ylMemory_mapFile(const char* path, uint64_t offset, uint64_t size) {
    YlMappedFile result = {YL_MAP_FAILED, nullptr, 0};
    if (!path) {
        return result;
    }
    if (size == 0) {
        int32_t code = sizeBehindOffset(path, offset, true, &size);
        if (code != YL_MAP_OK) {
            result.code = code;
            return result;
        }
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.code = YL_MAP_NOT_FOUND;
        return result;
    }
    void* address = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, static_cast<off_t>(offset));
    // Saved at once, since close may overwrite errno. The mapping outlives the descriptor.
    int mapError = errno;
    close(fd);
    if (address == MAP_FAILED) {
        ylLog_formatTrace(0, YL_LOG_ERROR, k_memorySourceFile, __LINE__, "mmap failed: %s (%s, %llu, %zd)",
                          strerror(mapError), path, static_cast<unsigned long long>(offset),
                          static_cast<ssize_t>(size));
        return result;
    }
    __atomic_add_fetch(&s_mappedPagesRuntime, pagesOf(size), __ATOMIC_RELAXED);
    result.code = YL_MAP_OK;
    result.address = address;
    result.size = size;
    return result;
}

void ylMemory_unmapFile(void* address, uint64_t size) {
    if (!address || address == ylMemory_emptyText) {
        return;
    }
    if (munmap(address, size) != 0) {
        ylErr_callFatalHandler("", 0, "munmap failed: %s", strerror(errno));
    }
    __atomic_sub_fetch(&s_mappedPagesRuntime, pagesOf(size), __ATOMIC_RELAXED);
}

void ylMemory_unmapFileFromMemory(void* address, uint64_t size) {
    ylMemory_unmapFile(address, size);
}

// Reads the range into a buffer that the caller then owns and gives back through
// ylMemory_emulateUnmapFileFromMemory with the same allocator and the returned size. Each failure
// after the allocation frees the buffer first.
YlMappedFile ylMemory_emulateMapFileToMemory(YlAllocator* allocator, const char* path, uint64_t offset,
                                             uint64_t size) {
    YlMappedFile result = {YL_MAP_FAILED, nullptr, 0};
    if (!path) {
        return result;
    }
    if (size == 0) {
        size_t length = strlen(path);
        if (length == 0 || length > 1023) {
            return result;
        }
        int32_t code = sizeBehindOffset(path, offset, false, &size);
        if (code != YL_MAP_OK) {
            result.code = code;
            return result;
        }
    }
    auto* buffer = static_cast<char*>(ylAllocator_alloc(allocator, size, 16));
    if (!buffer) {
        result.code = YL_MAP_NO_MEMORY;
        return result;
    }
    YlFileHandle file = 0;
    if (ylFile_open(path, YL_FILE_MODE_READ, &file) != YL_FILE_OK) {
        ylAllocator_freeSize(allocator, buffer, size);
        result.code = YL_MAP_NOT_FOUND;
        return result;
    }
    // The handle is used as the descriptor plus one, which leaves 0 free for the empty handle
    // above.
    int fd = static_cast<int>(file - 1);
    // A short read is no success: keep reading until the range is in, or the file ends early.
    uint64_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes means the file ended before the range was complete, which counts as a failure
        // just like a read error.
        if (n <= 0) {
            ylFile_close(file);
            ylAllocator_freeSize(allocator, buffer, size);
            result.code = YL_MAP_READ_FAILED;
            return result;
        }
        done += static_cast<uint64_t>(n);
    }
    if (ylFile_close(file) != YL_FILE_OK) {
        ylAllocator_freeSize(allocator, buffer, size);
        return result;
    }
    result.code = YL_MAP_OK;
    result.address = buffer;
    result.size = size;
    return result;
}

void ylMemory_emulateUnmapFileFromMemory(YlAllocator* allocator, void* address, uint64_t size) {
    ylAllocator_freeSize(allocator, address, size);
}

YlMappedFile ylMemory_mapFileToMemory(const char* path, uint64_t offset, uint64_t size,
                                      YlAllocator* allocator) {
    YlMappedFile result = ylMemory_mapFile(path, offset, size);
    if (result.code == YL_MAP_UNAVAILABLE) {
        result = ylMemory_emulateMapFileToMemory(allocator ? allocator : ylMemory_defaultAllocator(), path,
                                                 offset, size);
    }
    return result;
}
