/*
 * Exercises an allocation tracker that keeps a record in front of each block, in a plain and a
 * debug form. A parameterized fixture runs the same tests on both forms, and its helpers choose
 * the matching entry points and the expected guard size. Blocks come from bump backings that
 * remember the last sizes and pointers they were given, which shows what the tracker passed down.
 * Further tests cover the debug form's guards and fills, and a leak report that groups live blocks
 * by the stack trace stored at allocation. Blocks go back through the backing that supplied them
 * before the tracker is shut.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "memory_test_support.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_stacktrace.h"
#include "yl_runtime/yl_tracker.h"

namespace {

// Copies the bytes because a guard can sit at an unaligned address: behind a 10-byte block it
// starts at block + 10, where a direct uint32_t load would be misaligned.
uint32_t readU32(const void* p) {
    uint32_t v;
    memcpy(&v, p, sizeof(v));
    return v;
}

// The bool parameter picks the form, true for debug and false for plain. Expectations that differ
// between the two go through guard() or branch on debug.
class TrackerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        debug = GetParam();
        if (debug) {
            ylAllocator_debugTrackerInit(&tracker, nullptr, 0);
        } else {
            ylAllocator_trackerInit(&tracker);
        }
    }
    // The plain shutdown serves both forms here because the debug tracker was set up without a
    // stack trace cache. LeakReportTest has one and uses the debug shutdown, which takes the cache
    // as well.
    void TearDown() override { ylAllocator_trackerShut(&tracker); }

    // Falls back on the fixture's backing when no allocator is given. A block taken from another
    // allocator must not go to release(), which hands blocks to the fixture's backing.
    void* alloc(uint64_t size, uint64_t alignment, YlAllocator* allocator = nullptr) {
        YlAllocator* b = allocator ? allocator : &backing.allocator;
        return debug ? ylAllocator_debugTrackerAlloc(&tracker, b, nullptr, size, alignment)
                     : ylAllocator_trackerAlloc(&tracker, b, size, alignment);
    }
    void release(void* block) {
        if (debug) {
            ylAllocator_debugTrackerDealloc(&tracker, &backing.allocator, block);
        } else {
            ylAllocator_trackerDealloc(&tracker, &backing.allocator, block);
        }
    }
    // Takes the allocator without a default, so that a test can pass a backing that has no resize.
    void* resize(void* block, uint64_t oldSize, uint64_t newSize, YlAllocator* allocator) {
        return debug ? ylAllocator_debugTrackerResizeAlloc(&tracker, allocator, block, oldSize, newSize)
                     : ylAllocator_trackerResizeAlloc(&tracker, allocator, block, oldSize, newSize);
    }
    // The debug form counts its 4-byte trailing guard in the recorded size: a request for 10 bytes
    // is recorded as 14, in the plain form as 10.
    uint64_t guard() const { return debug ? 4 : 0; }
    // The recorded sizes in the order the tracker lists them.
    std::vector<uint64_t> listedSizes() {
        std::vector<uint64_t> sizes;
        // The lambda captures nothing so that it converts to a function pointer; the vector
        // travels through the user argument instead. Returning true keeps the iteration going.
        ylAllocator_trackerIterate(
            &tracker,
            [](YlAllocRecord* record, void* user) {
                static_cast<std::vector<uint64_t>*>(user)->push_back(record->size);
                return true;
            },
            &sizes);
        return sizes;
    }

    bool debug = false;
    // The second argument gives this backing a resize, which a default-constructed BumpBacking
    // lacks.
    BumpBacking backing{1 << 20, true};
    YlAllocTracker tracker;
};

INSTANTIATE_TEST_SUITE_P(PlainAndDebug, TrackerTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Debug" : "Plain";
                         });

TEST_P(TrackerTest, RecordsBlocksInFrontOfThem) {
    void* block = alloc(10, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    YlAllocRecord* record = ylAllocator_trackerRecord(&tracker, block);
    EXPECT_EQ(record->size, 10 + guard());
    // The check is a hash of the block's own address, so a record can be matched to its block
    // without searching the list.
    EXPECT_EQ(record->check, ylHash_pointer(reinterpret_cast<uintptr_t>(block)));
    // Aligning can move the block away from the start of the raw memory. The record keeps both
    // parts because the backing must get the raw address back.
    EXPECT_EQ(record->raw + record->offset, reinterpret_cast<uintptr_t>(block));
    EXPECT_TRUE(ylAllocator_trackerCheckAllocation(record, block));
    EXPECT_EQ(ylAllocator_trackerGetNumLiveAllocations(&tracker), 1);
    EXPECT_EQ(tracker.totalBytes, 10 + guard());
    EXPECT_EQ(ylAllocator_trackerGetAllocatedSize(&tracker, block), 10 + guard());
    EXPECT_EQ(ylAllocator_trackerGetAllocatedSize(&tracker, nullptr), 0u);
    // The backing was asked for the request plus alignment, gap, record and guard.
    EXPECT_EQ(backing.lastAllocSize, 10 + 16 + tracker.gap + 39 + guard());

    // Read before the release, which overwrites the record with the freed fill.
    void* raw = reinterpret_cast<void*>(record->raw);
    release(block);
    // Releasing null must change nothing: the count, the total and the backing's last free below
    // still describe the release before it.
    release(nullptr);
    EXPECT_EQ(ylAllocator_trackerGetNumLiveAllocations(&tracker), 0);
    EXPECT_EQ(tracker.totalBytes, 0u);
    EXPECT_EQ(backing.lastFreed, raw);
    // The backing is told the recorded size, 10 or 14, and not the larger size with alignment, gap
    // and record that it was asked for.
    EXPECT_EQ(backing.lastFreeSize, 10 + guard());
}

TEST_P(TrackerTest, ListRunsFromNewestToOldest) {
    void* a = alloc(8, 8);
    void* b = alloc(16, 8);
    void* c = alloc(24, 8);
    EXPECT_EQ(listedSizes(), (std::vector<uint64_t>{24 + guard(), 16 + guard(), 8 + guard()}));

    // The callback returns false on its first call, so one of the three records is visited and the
    // iteration ends.
    int visited = 0;
    ylAllocator_trackerIterate(
        &tracker,
        [](YlAllocRecord*, void* user) {
            ++*static_cast<int*>(user);
            return false;
        },
        &visited);
    EXPECT_EQ(visited, 1);

    release(b); // unlink from the middle
    EXPECT_EQ(listedSizes(), (std::vector<uint64_t>{24 + guard(), 8 + guard()}));
    // Here c is the head, so its release moves newest on to a; releasing a, the last one, leaves
    // the list empty.
    release(c);
    release(a);
    EXPECT_EQ(tracker.newest, nullptr);
}

// A refused resize returns null and must leave the record and the byte total as they were, since
// the caller still owns the old block.
TEST_P(TrackerTest, ResizeNeedsTheBackingsResize) {
    BumpBacking noResize;
    void* block = alloc(32, 8, &noResize.allocator);
    EXPECT_EQ(resize(block, 32, 64, &noResize.allocator), nullptr);
    EXPECT_EQ(tracker.totalBytes, 32 + guard());
    EXPECT_EQ(ylAllocator_trackerRecord(&tracker, block)->size, 32 + guard());
    // The block came from noResize, so release() would hand it to the wrong backing.
    if (debug) {
        ylAllocator_debugTrackerDealloc(&tracker, &noResize.allocator, block);
    } else {
        ylAllocator_trackerDealloc(&tracker, &noResize.allocator, block);
    }

    // The newest block of a resizing backing grows in place.
    void* grown = alloc(32, 8);
    // Byte 31 is the last of the old contents; finding 0x42 there after growing shows that they
    // survived.
    memset(grown, 0x42, 32);
    EXPECT_EQ(resize(grown, 32, 100, &backing.allocator), grown);
    EXPECT_EQ(tracker.totalBytes, 100 + guard());
    EXPECT_EQ(ylAllocator_trackerGetAllocatedSize(&tracker, grown), 100 + guard());
    EXPECT_EQ(static_cast<unsigned char*>(grown)[31], 0x42);
    // The trailing guard has to follow the new end, from grown + 32 to grown + 100.
    if (debug) {
        EXPECT_EQ(readU32(static_cast<char*>(grown) + 100), YL_TRACKER_GUARD);
    }
    // A null block is not treated as a request for a new one: the result is null and nothing is
    // recorded, as the live count of 0 below confirms.
    EXPECT_EQ(resize(nullptr, 0, 8, &backing.allocator), nullptr);
    // Size 0 releases.
    EXPECT_EQ(resize(grown, 100, 0, &backing.allocator), nullptr);
    EXPECT_EQ(ylAllocator_trackerGetNumLiveAllocations(&tracker), 0);
}

// The release fill destroys the check value, which is how a second release of the same address is
// noticed.
TEST_P(TrackerTest, ReleaseFillsTheRecordSoASecondReleaseFails) {
    void* block = alloc(10, 256);
    YlAllocRecord* record = ylAllocator_trackerRecord(&tracker, block);
    // Both addresses are taken before the release because record->raw is filled over along with
    // the rest.
    auto* raw = reinterpret_cast<unsigned char*>(record->raw);
    auto* user = static_cast<unsigned char*>(block);
    release(block);
    // Plain: the record and gap; debug: everything from the raw block through the trailing guard.
    const unsigned char* fillEnd = debug ? user + 14 : user;
    // In the debug form user + 14 is the end of the 10 requested bytes plus the 4 guard bytes.
    for (const unsigned char* p = raw; p < fillEnd; ++p) {
        ASSERT_EQ(*p, YL_TRACKER_FILL_FREED) << (p - raw);
    }
    EXPECT_FALSE(ylAllocator_trackerCheckAllocation(record, block));
}

using TrackerDeathTest = TrackerTest;
// The alias shares the fixture class, but TEST_P registers its tests under the new suite name, so
// they need an instantiation of their own.
INSTANTIATE_TEST_SUITE_P(PlainAndDebug, TrackerDeathTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Debug" : "Plain";
                         });

TEST_P(TrackerDeathTest, DoubleReleaseIsFatal) {
    // The alignments vary how far the block lies from its raw memory; the filled record must be
    // recognized at each distance.
    for (uint64_t alignment : {8u, 64u, 4096u}) {
        void* block = alloc(10, alignment);
        release(block);
        // The second release runs in the death test's child process, so the tracker in this
        // process stays usable for the next round.
        EXPECT_DEATH(release(block), "Double free or heap corruption") << alignment;
    }
}

TEST_P(TrackerDeathTest, ForeignPointerIsFatal) {
    // Offset 128 leaves room in front of the pointer for the bytes that are read as a record. They
    // are zero and do not match the hash of the address.
    static unsigned char zeros[256];
    EXPECT_DEATH(release(zeros + 128), "Double free or heap corruption");
    EXPECT_DEATH(ylAllocator_trackerGetAllocatedSize(&tracker, zeros + 128),
                 "Double free or heap corruption");
    EXPECT_DEATH(resize(zeros + 128, 8, 16, &backing.allocator), "Double free or heap corruption");
}

TEST(DebugTracker, GuardsAndFills) {
    YlDebugAllocator debug = ylAllocator_debugAllocatorCreate(ylMemory_defaultAllocator(), nullptr);
    // The front guard takes the last 4 of these 8 gap bytes, which is why it is read at block - 4.
    EXPECT_EQ(debug.tracker.gap, 8u);
    auto* block = static_cast<unsigned char*>(ylAllocator_alloc(&debug.allocator, 10, 8));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(readU32(block - 4), YL_TRACKER_GUARD);
    EXPECT_EQ(readU32(block + 10), YL_TRACKER_GUARD);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(block[i], YL_TRACKER_FILL_NEW);
    }
    YlAllocRecord* record = ylAllocator_trackerRecord(&debug.tracker, block);
    EXPECT_TRUE(ylAllocator_isDebugAllocation(record));
    EXPECT_EQ(ylAllocator_debugTrackerGetStackTraceIndex(record), 0u); // no cache
    // This total leaves out the trailing guard: the tracker holds 14 bytes for the block, of which
    // the caller asked for 10.
    EXPECT_EQ(ylAllocator_debugAllocatorTotalAllocated(&debug), 10u);
    EXPECT_EQ(debug.tracker.totalBytes, 14u);
    ylAllocator_free(&debug.allocator, block);
    EXPECT_EQ(ylAllocator_debugAllocatorDestroy(&debug), 0);
    EXPECT_EQ(ylAllocator_debugAllocatorDestroy(nullptr), 0);
}

TEST(DebugTracker, PlainRecordsAreNoDebugAllocations) {
    YlAllocTracker tracker;
    ylAllocator_trackerInit(&tracker);
    BumpBacking backing;
    void* block = ylAllocator_trackerAlloc(&tracker, &backing.allocator, 16, 8);
    EXPECT_FALSE(ylAllocator_isDebugAllocation(ylAllocator_trackerRecord(&tracker, block)));
    ylAllocator_trackerDealloc(&tracker, &backing.allocator, block);
    ylAllocator_trackerShut(&tracker);
}

// One distinct call site per instantiation.
template <int N>
__attribute__((noinline)) void leakFrom(YlAllocTracker* tracker, YlAllocator* backing,
                                        YlStacktraceCache* cache, std::vector<void*>* out) {
    // The size carries the site number, so a group's byte total in the report tells which site it
    // came from.
    out->push_back(ylAllocator_debugTrackerAlloc(tracker, backing, cache, 100 + N, 8));
}

// The comma fold calls the instantiations in order, N = 0, 1, 2 and so on, giving one distinct
// call stack for each number.
template <int... N>
void leakFromSites(YlAllocTracker* tracker, YlAllocator* backing, YlStacktraceCache* cache,
                   std::vector<void*>* out, std::integer_sequence<int, N...>) {
    (leakFrom<N>(tracker, backing, cache, out), ...);
}

// Runs the debug tracker with a stack trace cache. Tests put their blocks in the vector and leave
// them live for the report; TearDown releases them before the shutdown.
class LeakReportTest : public ::testing::Test {
protected:
    void SetUp() override { ylAllocator_debugTrackerInit(&tracker, &cache, 1 << 20); }
    void TearDown() override {
        for (void* block : blocks) {
            ylAllocator_debugTrackerDealloc(&tracker, &backing.allocator, block);
        }
        ylAllocator_debugTrackerShut(&tracker, &cache);
        EXPECT_EQ(cache.base, nullptr);
    }

    YlAllocTracker tracker;
    YlStacktraceCache cache = {};
    BumpBacking backing;
    std::vector<void*> blocks;
};

TEST_F(LeakReportTest, NothingLeakedPrintsNothing) {
    LogCapture log;
    ylAllocator_debugTrackerPrintLeaks(&tracker, &cache);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(LeakReportTest, GroupsByCallSite) {
    for (int i = 0; i < 3; ++i) {
        leakFrom<0>(&tracker, &backing.allocator, &cache, &blocks);
    }
    leakFrom<1>(&tracker, &backing.allocator, &cache, &blocks);
    // Blocks 0 and 2 come from the same call in the loop, so they must share one cached trace;
    // grouping rests on that index.
    EXPECT_EQ(ylAllocator_debugTrackerGetStackTraceIndex(ylAllocator_trackerRecord(&tracker, blocks[0])),
              ylAllocator_debugTrackerGetStackTraceIndex(ylAllocator_trackerRecord(&tracker, blocks[2])));
    LogCapture log;
    ylAllocator_debugTrackerPrintLeaks(&tracker, &cache);
    // The total and the groups count the callers' bytes alike: 3 x 100 + 101.
    EXPECT_EQ(log.count(YL_LOG_WARNING, "Memory leaks: "), 1);
    EXPECT_TRUE(log.contains("Memory leaks: 401b leaked in 4 allocations"));
    // Newest first: the single block of site 1, then the three of site 0 (300 bytes).
    ASSERT_EQ(log.count(YL_LOG_WARNING, "Leak #"), 2);
    EXPECT_TRUE(log.contains("Leak #1: 101b"));
    EXPECT_TRUE(log.contains("Leak #2: 300b"));
    EXPECT_GT(log.count(YL_LOG_INFO, ""), 0); // the call stacks
}

TEST_F(LeakReportTest, ReportStopsAtThirtyOneGroups) {
    // The 35 sites and the 5 blocks from the loop make 40 allocations in more groups than the
    // report lists.
    leakFromSites(&tracker, &backing.allocator, &cache, &blocks, std::make_integer_sequence<int, 35>());
    for (int i = 0; i < 5; ++i) {
        leakFrom<0>(&tracker, &backing.allocator, &cache, &blocks);
    }
    ASSERT_EQ(blocks.size(), 40u);
    LogCapture log;
    ylAllocator_debugTrackerPrintLeaks(&tracker, &cache);
    // The headline still counts the blocks whose groups fall beyond the limit of 31.
    EXPECT_TRUE(log.contains("in 40 allocations"));
    EXPECT_EQ(log.count(YL_LOG_WARNING, "Leak #"), 31);
    EXPECT_TRUE(log.contains("Leak #31: "));
    EXPECT_FALSE(log.contains("Leak #32: "));
}

} // namespace
