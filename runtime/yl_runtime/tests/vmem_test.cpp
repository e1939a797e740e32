/*
 * Tests page mapping, the rpmalloc map and unmap callbacks, and file mapping together with its
 * emulation by reading into a buffer. Counter tests take a snapshot of the global page counters,
 * run an operation and compare the differences, so mappings made earlier in the process do not
 * matter. Direct and file mappings move the runtime count, while the heap callbacks move the
 * system count. File tests write a patterned temporary file and compare the mapped or read bytes
 * with it. Failure tests expect a result code with a null address.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memory_test_support.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_vmem.h"

namespace {

// The first two counters are in pages, the last two in mapped regions: a mapping of many pages
// raises live and lifetime by one.
struct PageCounters {
    int32_t runtime = 0;
    int32_t system = 0;
    uint32_t live = 0;
    uint32_t lifetime = 0;

    // Collects the values with two separate calls, so comparing snapshots assumes that no other
    // thread maps pages in the meantime.
    static PageCounters read() {
        PageCounters c;
        ylMemory_mappedPages(&c.runtime, &c.system);
        ylMemory_pageStats(nullptr, &c.live, &c.lifetime);
        return c;
    }
};

TEST(PageMapping, PageSizeIsAPowerOfTwoWithMatchingShift) {
    ASSERT_GT(ylMemory_pageSize, 0u);
    EXPECT_EQ(ylMemory_pageSize, ylMemory_pageGranularity);
    EXPECT_EQ(uint64_t(1) << ylMemory_pageShift, ylMemory_pageSize);
    // The conversion rounds up: 0 bytes need no page, a single byte needs a whole one, and one
    // byte more than a page needs two.
    EXPECT_EQ(ylMemory_bytesToPages(0), 0u);
    EXPECT_EQ(ylMemory_bytesToPages(1), 1u);
    EXPECT_EQ(ylMemory_bytesToPages(ylMemory_pageSize), 1u);
    EXPECT_EQ(ylMemory_bytesToPages(ylMemory_pageSize + 1), 2u);
}

TEST(PageMapping, MapAndUnmapKeepTheCounters) {
    PageCounters before = PageCounters::read();
    auto* p = static_cast<unsigned char*>(ylMemory_mapPages(1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % ylMemory_pageSize, 0u);
    EXPECT_EQ(p[0], 0);           // fresh pages read zero
    p[ylMemory_pageSize - 1] = 7; // the whole page is writable
    PageCounters mapped = PageCounters::read();
    EXPECT_EQ(mapped.runtime, before.runtime + 1);
    EXPECT_EQ(mapped.live, before.live + 1);
    EXPECT_EQ(mapped.lifetime, before.lifetime + 1);

    uint64_t bytes = 0;
    ylMemory_pageStats(&bytes, nullptr, nullptr);
    // The byte total covers both owners: runtime and system pages are added and then shifted into
    // bytes. With 4096-byte pages the shift is 12.
    EXPECT_EQ(bytes, static_cast<uint64_t>(mapped.runtime + mapped.system) << ylMemory_pageShift);

    ylMemory_unmapPages(p, 1);
    PageCounters after = PageCounters::read();
    EXPECT_EQ(after.runtime, before.runtime);
    EXPECT_EQ(after.live, before.live);
    // Lifetime counts the mappings ever made, so unmapping does not lower it.
    EXPECT_EQ(after.lifetime, before.lifetime + 1);
}

TEST(PageMapping, FailingMapReturnsNullAndLogs) {
    PageCounters before = PageCounters::read();
    LogCapture log;
    // No machine has this much address space: the reservation itself fails.
    EXPECT_EQ(ylMemory_mapPages(uint64_t(1) << 62), nullptr);
    EXPECT_TRUE(log.contains("mmap failed: "));
    // A failed mapping must leave no trace in the counters, not even in the lifetime count.
    PageCounters after = PageCounters::read();
    EXPECT_EQ(after.runtime, before.runtime);
    EXPECT_EQ(after.lifetime, before.lifetime);
}

// Mapping and unmapping both run in the child process, so this process's counters stay as they
// are. Moving the address by one byte takes it off the page boundary that madvise requires.
TEST(PageMappingDeathTest, UnmappingAMisalignedAddressIsFatal) {
    EXPECT_DEATH(
        {
            auto* p = static_cast<char*>(ylMemory_mapPages(ylMemory_pageSize));
            ylMemory_unmapPages(p + 1, 16);
        },
        "madvise failed: ");
}

TEST(PageMapping, HeapMapCallbackAlignsToSpansWithAMargin) {
    const uint64_t span = 65536;
    // Pages smaller than a span give no span alignment by themselves, so the callback maps one
    // span more and moves the start up to a boundary.
    const uint64_t margin = ylMemory_pageGranularity < span ? span : 0;
    const uint64_t size = 2 * span;
    PageCounters before = PageCounters::read();
    // Starts out nonzero so that the check for 0 below holds only if the callback writes the
    // offset.
    size_t offset = 12345;
    auto* p = static_cast<unsigned char*>(rpmallocMemoryMap(size, &offset));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % span, 0u);
    // Touching the first and the last byte shows that the requested range is still fully mapped
    // after the move.
    p[0] = 1;
    p[size - 1] = 1;
    // The counters include the margin. With 4096-byte pages this is (131072 + 65536) / 4096 = 48
    // pages.
    const int32_t pages = static_cast<int32_t>((size + margin) >> ylMemory_pageShift);
    PageCounters mapped = PageCounters::read();
    EXPECT_EQ(mapped.system, before.system + pages);
    EXPECT_EQ(mapped.runtime, before.runtime);
    EXPECT_EQ(mapped.live, before.live + 1);
    if (margin) {
        // The distance moved, in 8-byte units; always above zero and at most a span.
        EXPECT_GT(offset, 0u);
        EXPECT_LE(offset * 8, span);
    } else {
        EXPECT_EQ(offset, 0u);
    }
    // The offset must come back unchanged, as it leads from the aligned address to the real start
    // of the mapping. The system count returning to its old value shows that the margin is
    // released too.
    rpmallocMemoryUnmap(p, size, offset, size);
    PageCounters after = PageCounters::read();
    EXPECT_EQ(after.system, before.system);
    EXPECT_EQ(after.runtime, before.runtime);
    EXPECT_EQ(after.live, before.live);
}

TEST(PageMapping, HeapMapCallbackSmallRequestsNeedNoMargin) {
    // Any nonzero value will do: the callback has to overwrite it with 0, since a block smaller
    // than a span is not moved.
    size_t offset = 99;
    void* p = rpmallocMemoryMap(ylMemory_pageSize, &offset);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(offset, 0u);
    // Taken after the mapping, so the zero release must leave live unchanged and the full release
    // must lower it by one.
    PageCounters before = PageCounters::read();
    // A zero release is a partial decommit: nothing happens.
    rpmallocMemoryUnmap(p, ylMemory_pageSize, 0, 0);
    EXPECT_EQ(PageCounters::read().live, before.live);
    rpmallocMemoryUnmap(p, ylMemory_pageSize, 0, ylMemory_pageSize);
    EXPECT_EQ(PageCounters::read().live, before.live - 1);
}

// A directory of files for one test.
class FileMappingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp puts the generated name over the X characters.
        char pattern[] = "/tmp/yl_vmem_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/data.bin";
        content.resize(3 * ylMemory_pageSize + 123); // a few pages and a bit, whatever the page size
        // The pattern repeats after 26 bytes, which does not divide a power-of-two page size, so a
        // view from the wrong page shows up in the comparison. With 4096-byte pages the second
        // page starts at 4096 % 26 = 14, the letter 'o'.
        for (size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>('a' + i % 26);
        }
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
    // The file goes first, since rmdir removes only an empty directory.
    void TearDown() override {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }

    std::string dir;
    std::string path;
    std::string content;
};

TEST_F(FileMappingTest, MapsTheWholeFileAndCountsItsPages) {
    PageCounters before = PageCounters::read();
    // A size of 0 asks for the rest of the file from the offset on.
    YlMappedFile view = ylMemory_mapFile(path.c_str(), 0, 0);
    ASSERT_EQ(view.code, YL_MAP_OK);
    ASSERT_EQ(view.size, content.size());
    EXPECT_EQ(memcmp(view.address, content.data(), content.size()), 0);
    PageCounters mapped = PageCounters::read();
    // Counted in whole pages: three pages and 123 bytes take four.
    EXPECT_EQ(mapped.runtime, before.runtime + static_cast<int32_t>(ylMemory_bytesToPages(content.size())));
    EXPECT_EQ(mapped.live, before.live); // file views are not counted as regions
    ylMemory_unmapFile(view.address, view.size);
    EXPECT_EQ(PageCounters::read().runtime, before.runtime);
}

TEST_F(FileMappingTest, MapsARangeFromAPageOffset) {
    // Mapping needs an offset on a page boundary, so exactly one page is skipped; two pages and
    // 123 bytes remain.
    YlMappedFile view = ylMemory_mapFile(path.c_str(), ylMemory_pageSize, 0);
    ASSERT_EQ(view.code, YL_MAP_OK);
    EXPECT_EQ(view.size, content.size() - ylMemory_pageSize);
    EXPECT_EQ(memcmp(view.address, content.data() + ylMemory_pageSize, view.size), 0);
    ylMemory_unmapFileFromMemory(view.address, view.size);
}

TEST_F(FileMappingTest, ResultCodes) {
    // The directory exists and the file does not, so the failure can come only from the last part
    // of the path.
    std::string missing = dir + "/missing.bin";
    struct Case {
        const char* name;
        std::string path;
        uint64_t offset;
        int32_t code;
    };
    // One byte past the end has a code of its own, while an offset exactly at the end is accepted
    // and fails later, at the mapping itself.
    const Case cases[] = {
        {"directory", dir, 0, YL_MAP_NOT_A_FILE},
        {"missing file", missing, 0, YL_MAP_NOT_FOUND},
        {"offset past the end", path, content.size() + 1, YL_MAP_OFFSET_PAST_END},
        // The offset leaves an empty range, which the system refuses to map.
        {"empty range", path, content.size(), YL_MAP_FAILED},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a message logged by one from counting for the next.
        LogCapture log;
        YlMappedFile view = ylMemory_mapFile(c.path.c_str(), c.offset, 0);
        EXPECT_EQ(view.code, c.code) << c.name;
        EXPECT_EQ(view.address, nullptr) << c.name;
        EXPECT_EQ(view.size, 0u) << c.name;
        // The mmap message is expected for the failed mapping alone; the other cases must end
        // without a failed mmap call.
        EXPECT_EQ(log.contains("mmap failed: "), c.code == YL_MAP_FAILED) << c.name;
    }
}

TEST_F(FileMappingTest, MappingIsAlwaysAvailable) {
    EXPECT_TRUE(ylMemory_supportsFileMapping());
    BumpBacking backing;
    YlMappedFile view = ylMemory_mapFileToMemory(path.c_str(), 0, 0, &backing.allocator);
    ASSERT_EQ(view.code, YL_MAP_OK);
    EXPECT_EQ(backing.allocCount, 0); // mapped, never read into a buffer
    ylMemory_unmapFileFromMemory(view.address, view.size);
}

TEST(FileMapping, UnmappingTheEmptyTextDoesNothing) {
    PageCounters before = PageCounters::read();
    // The address alone marks the empty text as not mapped: it is ignored with size 0 and also
    // with 4096, which would otherwise lower the page count.
    ylMemory_unmapFile(const_cast<char*>(ylMemory_emptyText), 0);
    ylMemory_unmapFile(const_cast<char*>(ylMemory_emptyText), 4096);
    EXPECT_EQ(PageCounters::read().runtime, before.runtime);
}

TEST_F(FileMappingTest, EmulatedReadGivesTheSameBytes) {
    BumpBacking backing;
    YlMappedFile whole = ylMemory_emulateMapFileToMemory(&backing.allocator, path.c_str(), 0, 0);
    ASSERT_EQ(whole.code, YL_MAP_OK);
    ASSERT_EQ(whole.size, content.size());
    EXPECT_EQ(memcmp(whole.address, content.data(), content.size()), 0);
    ylMemory_emulateUnmapFileFromMemory(&backing.allocator, whole.address, whole.size);
    // Undoing an emulated mapping is a plain free: the allocator gets the same address and size
    // back.
    EXPECT_EQ(backing.lastFreed, whole.address);
    EXPECT_EQ(backing.lastFreeSize, whole.size);

    // An offset of 100 is on no page boundary, which the emulation accepts because it reads the
    // bytes instead of mapping them.
    YlMappedFile range = ylMemory_emulateMapFileToMemory(&backing.allocator, path.c_str(), 100, 50);
    ASSERT_EQ(range.code, YL_MAP_OK);
    EXPECT_EQ(range.size, 50u);
    EXPECT_EQ(memcmp(range.address, content.data() + 100, 50), 0);
}

TEST_F(FileMappingTest, EmulatedReadFailuresReleaseTheBuffer) {
    std::string longPath(1024, 'x');
    struct Case {
        const char* name;
        std::string path;
        uint64_t offset;
        uint64_t size;
        bool failAllocation;
        int32_t code;
    };
    // A size of 0 takes the length from the file, so an offset past the end is noticed before
    // reading. With an explicit size the same mistake shows up as a failed read. In the short read
    // 100 bytes are asked for where 10 are left.
    const Case cases[] = {
        {"empty path", "", 0, 0, false, YL_MAP_FAILED},
        {"path of 1024 bytes", longPath, 0, 0, false, YL_MAP_FAILED},
        {"missing file", dir + "/missing.bin", 0, 0, false, YL_MAP_NOT_FOUND},
        {"missing file with a size", dir + "/missing.bin", 0, 10, false, YL_MAP_NOT_FOUND},
        {"offset past the end", path, content.size() + 5, 0, false, YL_MAP_OFFSET_PAST_END},
        // The range runs past the end of the file: a short read is no success.
        {"short read", path, content.size() - 10, 100, false, YL_MAP_READ_FAILED},
        {"range beyond the end", path, content.size() + 100, 10, false, YL_MAP_READ_FAILED},
        {"no buffer", path, 0, 10, true, YL_MAP_NO_MEMORY},
    };
    for (const Case& c : cases) {
        // Each case starts with its own backing, so live begins at 0 and counts nothing from the
        // case before.
        BumpBacking backing;
        backing.failing = c.failAllocation;
        LogCapture log;
        YlMappedFile view =
            ylMemory_emulateMapFileToMemory(&backing.allocator, c.path.c_str(), c.offset, c.size);
        EXPECT_EQ(view.code, c.code) << c.name;
        EXPECT_EQ(view.address, nullptr) << c.name;
        // A failed read is noticed when the buffer already exists, so the function itself must
        // free it; the caller gets a null address and could not.
        EXPECT_EQ(backing.live, 0) << c.name;
    }
}

} // namespace
