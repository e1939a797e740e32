/*
 * Runs the memory system through its public calls and checks the live allocation count, alignment,
 * contents, log output and the ways it stops or shuts down. Tests in the main process share one
 * running runtime, so they compare the count with a value taken at their start instead of
 * expecting zero. Tests that shut or restart the runtime, use up its reserve or expect a fatal
 * stop do so in a child process, which leaves the shared runtime as it was. Child checks report on
 * standard error and end the child with a nonzero status, which the parent sees as a failed test.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory_test_support.h"
#include "yl_runtime/yl_allocators.h"
#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_runtime.h"

namespace {

// Death tests match their pattern against the child's standard error, so log lines must go there
// to be seen. The length is passed as the precision, so printing does not depend on a terminator.
int stderrLogger(void*, const YlLogEntry* entry) {
    fprintf(stderr, "%.*s\n", static_cast<int>(entry->message->length), entry->message->text);
    return 0;
}

// Reads the state of the runtime that is already running, so it holds only while that runtime was
// started without tracking and with the default sizes.
TEST(MemorySystem, DefaultsOfAnAllZeroRecord) {
    YlMemoryConfig* config = ylMemory_config();
    EXPECT_EQ(config->scratchSize, 4194304u);
    EXPECT_EQ(config->stackTraceDepth, 64);
    EXPECT_FALSE(config->trackMemory);
    EXPECT_STREQ(ylMemory_allocatorName(config), "mimalloc");
    // With tracking off, the default record leads straight to the raw allocator. With tracking on,
    // a tracker must exist, as the tracking test below checks.
    EXPECT_EQ(ylMemory_defaultAllocator()->state, reinterpret_cast<uintptr_t>(&ylMemory_rawAllocator));
    // The scratch record's state points at the in-place record, whose state is the scratch allocator.
    auto* inPlace = reinterpret_cast<YlAllocator*>(ylMemory_scratchAllocator()->state);
    // Compares the address of the state field, not its value. Allocator callbacks receive a
    // pointer to that field, as BumpBacking::self shows by dereferencing it, so an allocator can
    // live in the field itself.
    EXPECT_EQ(static_cast<void*>(&inPlace->state), static_cast<void*>(ylMemory_scratch()));
    EXPECT_EQ(ylMemory_allocTracker(), nullptr);
    EXPECT_EQ(ylMemory_allocTrackerStackTraceCache(), nullptr);
    EXPECT_TRUE(ylMemory_isInitialized);
    EXPECT_EQ(ylMemory_rawFootprint(), 0u);
}

TEST(MemorySystem, AllocatorNames) {
    struct Case {
        int32_t kind;
        const char* name;
    };
    // The last two kinds lie outside the known range and still get a name. Looking up a name
    // tolerates what ylMemory_init does not: kind 3 is expected to end the process there.
    const Case cases[] = {
        {0, "mimalloc"}, {1, "malloc"}, {2, "debugheap"}, {7, "mimalloc"}, {-1, "mimalloc"}};
    for (const Case& c : cases) {
        YlMemoryConfig config = {};
        config.allocatorKind = c.kind;
        EXPECT_STREQ(ylMemory_allocatorName(&config), c.name) << c.kind;
    }
}

// A request for zero bytes yields a shared address that is not null and not counted, so freeing it
// must leave the count alone. Otherwise each such free would lower the count with no allocation to
// match.
TEST(MemorySystem, ZeroByteRequestsShareOneAddress) {
    int32_t before = ylMemory_numRuntimeAllocations();
    void* a = ylMemory_alloc(0);
    void* b = ylMemory_alloc(0);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
    ylMemory_free(a, 0);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
    // Reallocating it counts as having no block.
    void* c = ylMemory_realloc(a, 0, 32);
    EXPECT_NE(c, a);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before + 1);
    ylMemory_free(c, 32);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
}

TEST(MemorySystem, EveryBlockIsCounted) {
    int32_t before = ylMemory_numRuntimeAllocations();
    // Both global records feed the same counter. The count must be back at its starting value
    // after each pass, since the second pass measures from the same number.
    YlAllocator* allocators[] = {ylMemory_defaultAllocator(), ylMemory_scratchAllocator()};
    for (YlAllocator* allocator : allocators) {
        void* p = ylAllocator_alloc(allocator, 100, 16);
        void* q = ylAllocator_alloc(allocator, 10, 64);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
        EXPECT_EQ(ylMemory_numRuntimeAllocations(), before + 2);
        // Freeing null must not lower the count, which stays at two above the start.
        ylAllocator_free(allocator, nullptr);
        EXPECT_EQ(ylMemory_numRuntimeAllocations(), before + 2);
        ylAllocator_freeSize(allocator, p, 100);
        EXPECT_EQ(ylAllocator_resizeAlloc(allocator, q, 10, 0), nullptr); // releases
        EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
    }
    void* a = ylMemory_alignedAlloc(48, 128);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 128, 0u);
    ylMemory_alignedFree(a, 48);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
}

TEST(MemorySystem, DefaultBlocksHonourTheirAlignment) {
    YlAllocator* allocator = ylMemory_defaultAllocator();
    for (uint64_t alignment : {0u, 1u, 8u, 16u, 32u, 4096u}) {
        for (uint64_t size : {0u, 1u, 8u, 24u, 100u, 5000u, 100000u}) {
            auto* block = static_cast<unsigned char*>(ylAllocator_alloc(allocator, size, alignment));
            ASSERT_NE(block, nullptr);
            // An alignment of 0 means no demand. It is replaced by 1 because a remainder by zero
            // is undefined.
            uint64_t a = alignment ? alignment : 1;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % a, 0u) << size << "/" << alignment;
            // Touching the first and last byte shows that the whole block is usable. Size 0 is
            // left out because size - 1 would wrap round to the largest 64-bit value, yet such a
            // request must still return a non-null address.
            if (size) {
                block[0] = 1;
                block[size - 1] = 1;
            }
            ylAllocator_freeSize(allocator, block, size);
        }
    }
}

TEST(MemorySystem, ReallocKeepsTheContents) {
    auto* p = static_cast<unsigned char*>(ylMemory_alloc(64));
    for (int i = 0; i < 64; ++i) {
        p[i] = static_cast<unsigned char>(i);
    }
    auto* q = static_cast<unsigned char*>(ylMemory_realloc(p, 64, 100000));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 64; ++i) {
        // Stops at the first wrong byte, so a lost block gives one failure and not 64.
        ASSERT_EQ(q[i], i);
    }
    auto* r = static_cast<unsigned char*>(ylMemory_realloc(q, 100000, 16));
    // Shrinking to 16 bytes keeps indexes 0 to 15, so the last byte kept still holds 15.
    EXPECT_EQ(r[15], 15);
    // Taken while r is live, so the release by the resize to zero shows as one less.
    int32_t before = ylMemory_numRuntimeAllocations();
    EXPECT_EQ(ylMemory_realloc(r, 16, 0), nullptr);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before - 1);
}

TEST(MemorySystem, RawAllocationsAreNotCounted) {
    int32_t before = ylMemory_numRuntimeAllocations();
    void* p = ylMemory_rawAlloc(1000, 256);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
    ylMemory_rawFree(p);
    // The raw allocator grows in place or fails, never moves.
    void* block = ylAllocator_alloc(&ylMemory_rawAllocator, 40, 8);
    void* resized = ylAllocator_resizeAlloc(&ylMemory_rawAllocator, block, 40, 1 << 20);
    // Either result leaves block as the valid address: null means the old block stays as it was,
    // and success returns the same address. That is why the free below uses block and not resized.
    EXPECT_TRUE(resized == nullptr || resized == block);
    ylAllocator_free(&ylMemory_rawAllocator, block);
}

TEST(MemorySystem, StatusFollowsTheLiveCount) {
    // Blocks of other tests may be live; one more makes the status 2 in any case.
    void* p = ylMemory_alloc(8);
    EXPECT_EQ(ylMemory_status(), 2);
    ylMemory_free(p, 8);
    // The exact values need a runtime with no blocks of other tests. The three states are then 2
    // with live blocks, 0 when running with none, and 1 after shutdown.
    EXPECT_IN_CHILD({
        restartRuntime(nullptr);
        CHILD_CHECK(ylMemory_numRuntimeAllocations() == 0);
        CHILD_CHECK(ylMemory_status() == 0);
        ylRuntime_shut();
        CHILD_CHECK(ylMemory_status() == 1);
    });
}

TEST(MemorySystem, ReportNamesTheAllocator) {
    LogCapture log;
    ylMemory_logSystemMemoryStats();
    // Must stop here on failure, because the checks below index the first line.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].level, YL_LOG_INFO);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(log.lines[0].text.rfind("Memory: allocated = 0, reserved = ", 0), 0u);
    EXPECT_NE(log.lines[0].text.find(" live regions, "), std::string::npos);
    EXPECT_NE(log.lines[0].text.find("Allocator: mimalloc"), std::string::npos);
}

using MemorySystemDeathTest = ::testing::Test;

TEST(MemorySystemDeathTest, FailedAllocationIsFatalAfterTheReport) {
    // The backing refuses every request. The record below carries the address of its allocator as
    // state, so the global wrappers pass the request on to it and get null.
    BumpBacking failing;
    failing.failing = true;
    YlAllocator global = {ylMemory_wrapGlobalAlloc, ylMemory_wrapGlobalDealloc,
                          ylMemory_wrapGlobalResizeAlloc, reinterpret_cast<uintptr_t>(&failing.allocator)};
    // Slot 0 is switched to standard error inside the child, so the memory report can be matched.
    // The pattern also fixes the order: the report first, then the message with the 123 bytes
    // asked for.
    EXPECT_DEATH(
        {
            ylLog_destroyLogger(0);
            ylLog_createLogger(0, stderrLogger, nullptr);
            ylAllocator_alloc(&global, 123, 16);
        },
        "Memory: allocated = 0.*Out of memory \\(failed to allocate 123 bytes\\)");
}

// Every kind that must have memory to go on stops the same way when its backing has none.
TEST(MemorySystemDeathTest, KindsThatNeedMemoryStopWithTheSize) {
    static BumpBacking failing;
    failing.failing = true;
    YlAllocator* backing = &failing.allocator;
    // The size reported is the pool's whole storage, 16 * 4 = 64 bytes, requested during init.
    EXPECT_DEATH(
        {
            YlPoolAllocator pool;
            ylAllocator_poolInit(&pool, 16, 16, 4, backing);
        },
        "Out of memory \\(failed to allocate 64 bytes\\)");
    // The first buffer holds 64 bytes, so a request for 100 has to go to the backing. It asks for
    // a block of 4096 bytes, and the message gives that size and not the caller's 100.
    EXPECT_DEATH(
        {
            alignas(16) static unsigned char first[64];
            YlTempAllocator temp;
            ylAllocator_initTemp(&temp, first, sizeof(first), backing);
            ylAllocator_tempAlloc(&temp, 100, 8);
        },
        "Out of memory \\(failed to allocate 4096 bytes\\)");
    // The heap takes its full size from the backing at creation, so it stops before any block is
    // requested.
    EXPECT_DEATH(ylMemory_createNamedHeap("Starved", 65536, backing),
                 "Out of memory \\(failed to allocate 65536 bytes\\)");
    EXPECT_DEATH(
        {
            YlScratchAllocator scratch;
            ylAllocator_scratchInit(&scratch, 1024, backing);
        },
        "Out of memory \\(failed to allocate 1024 bytes\\)");
    // A heap whose pages cannot be mapped.
    EXPECT_DEATH(ylAllocator_createHeap(nullptr, uint64_t(1) << 62),
                 "Out of memory \\(failed to allocate 4611686018427387904 bytes\\)");
}

TEST(MemorySystemDeathTest, UnknownAllocatorKindStops) {
    // The empty pattern accepts any output, so only the death itself is checked. The running
    // memory system is shut first so that init starts from a stopped one.
    EXPECT_DEATH(
        {
            ylMemory_shut();
            YlMemoryConfig config = {};
            config.allocatorKind = 3;
            ylMemory_init(&config);
        },
        "");
}

TEST(MemorySystem, ReserveIsReleasedOnce) {
    // The first call unmaps 16 pages and the second must unmap none. With 100 pages mapped before,
    // both later readings are 84.
    EXPECT_IN_CHILD({
        int32_t before = 0;
        ylMemory_mappedPages(&before, nullptr);
        ylMemory_freeOutOfMemoryReserve();
        int32_t after = 0;
        ylMemory_mappedPages(&after, nullptr);
        CHILD_CHECK(after == before - 16);
        ylMemory_freeOutOfMemoryReserve();
        ylMemory_mappedPages(&after, nullptr);
        CHILD_CHECK(after == before - 16);
    });
}

TEST(MemorySystem, ShutClearsBothRecords) {
    EXPECT_IN_CHILD({
        ylMemory_shut();
        CHILD_CHECK(ylMemory_defaultAllocator()->state == 0);
        CHILD_CHECK(ylMemory_scratchAllocator()->state == 0);
        CHILD_CHECK(!ylMemory_isInitialized);
        CHILD_CHECK(!allocator_isInitialized);
        // The raw allocator needs no memory system.
        void* p = ylMemory_rawAlloc(64, 16);
        CHILD_CHECK(p != nullptr);
        ylMemory_rawFree(p);
    });
}

TEST(MemorySystem, DebugHeapKindWarnsAndServes) {
    // The capture is installed after the runtime has shut and before init, so the warning logged
    // by init lands in it. Starting from a stopped system also lets the counts be exact, 1 and
    // then 0.
    EXPECT_IN_CHILD({
        ylRuntime_shut();
        LogCapture log;
        YlMemoryConfig config = {};
        config.allocatorKind = YL_ALLOCATOR_KIND_DEBUGHEAP;
        ylMemory_init(&config);
        CHILD_CHECK(log.contains("DebugHeap is not available"));
        CHILD_CHECK(strcmp(ylMemory_allocatorName(ylMemory_config()), "debugheap") == 0);
        void* p = ylMemory_alloc(100);
        CHILD_CHECK(p != nullptr);
        memset(p, 1, 100);
        CHILD_CHECK(ylMemory_numRuntimeAllocations() == 1);
        ylMemory_free(p, 100);
        CHILD_CHECK(ylMemory_numRuntimeAllocations() == 0);
        ylMemory_shut();
    });
}

TEST(MemorySystem, TrackingRoutesBothRecordsThroughOneTracker) {
    // One block from each global record gives a live count of 2 on the single tracker, while the
    // scratch block must still lie in scratch memory. The named heap's block is counted by its own
    // tracker, which therefore reads 1 and not 3.
    EXPECT_IN_CHILD({
        YlMemoryConfig memory = {};
        memory.trackMemory = true;
        YlRuntimeConfig config = {};
        config.memoryConfig = &memory;
        restartRuntime(&config);
        YlAllocTracker* tracker = ylMemory_allocTracker();
        CHILD_CHECK(tracker != nullptr);
        CHILD_CHECK(ylMemory_allocTrackerStackTraceCache() != nullptr);
        int32_t count = 0;
        YlAllocArena* arenas = ylAllocator_arenas(&count);
        int32_t globals = 0;
        for (int32_t i = 0; i < count; ++i) {
            // A match adds 1, so the sum is the number of arenas with that name.
            globals += strcmp(arenas[i].name, "Global") == 0;
        }
        CHILD_CHECK(globals == 1); // taken over from the first start, not added again
        CHILD_CHECK(strcmp(arenas[0].name, "Global") == 0 && arenas[0].tracker == tracker);

        auto* p = static_cast<unsigned char*>(ylMemory_alloc(10));
        auto* q = static_cast<unsigned char*>(ylAllocator_alloc(ylMemory_scratchAllocator(), 10, 8));
        CHILD_CHECK(ylAllocator_trackerGetNumLiveAllocations(tracker) == 2);
        CHILD_CHECK(p[0] == YL_TRACKER_FILL_NEW && q[9] == YL_TRACKER_FILL_NEW);
        CHILD_CHECK(ylAllocator_isDebugAllocation(ylAllocator_trackerRecord(tracker, p)));
        CHILD_CHECK(ylAllocator_pointerIsFromScratch(ylMemory_scratch(), q));

        // Named heaps get a tracker of their own, and their arena names it.
        YlAllocator* heap = ylMemory_createNamedHeap("Tracked", 65536, nullptr);
        auto* named = reinterpret_cast<YlNamedHeap*>(heap);
        CHILD_CHECK(named->tracker != nullptr);
        void* h = ylAllocator_alloc(heap, 100, 16);
        CHILD_CHECK(ylAllocator_trackerGetNumLiveAllocations(named->tracker) == 1);
        YlAllocArena arena = ylAllocator_findArena(h);
        CHILD_CHECK(arena.tracker == named->tracker && arena.heap == &named->heap);
        ylAllocator_free(heap, h);
        ylMemory_destroyNamedHeap(heap);

        ylMemory_free(p, 10);
        ylAllocator_free(ylMemory_scratchAllocator(), q);
        CHILD_CHECK(ylAllocator_trackerGetNumLiveAllocations(tracker) == 0);
        ylMemory_shut();
        CHILD_CHECK(ylMemory_allocTracker() == nullptr);
    });
}

// A static object destroyed at process exit, after the runtime has shut
// down, releases its blocks through both global records.
struct HeldUntilExit {
    void* block = nullptr;
    void* scratchBlock = nullptr;
    // Runs during process exit, after ylRuntime_shut, so both frees must accept blocks whose
    // allocators are already gone.
    ~HeldUntilExit() {
        ylAllocator_free(ylMemory_defaultAllocator(), block);
        ylAllocator_free(ylMemory_scratchAllocator(), scratchBlock);
    }
};

// The object must be static and the child must leave through std::exit: that call destroys statics
// but not automatic objects, and _exit would skip both. A crash in the destructor would change the
// exit status and fail the test.
TEST(MemorySystem, ReleasesAfterShutDownDoNothing) {
    EXPECT_EXIT(
        {
            static HeldUntilExit held;
            held.block = ylAllocator_alloc(ylMemory_defaultAllocator(), 48, 16);
            held.scratchBlock = ylAllocator_alloc(ylMemory_scratchAllocator(), 32, 8);
            ylRuntime_shut();
            std::exit(0); // runs the static's destructor
        },
        ::testing::ExitedWithCode(0), "");
}

// The blocks of 24 and 40 bytes are left unfreed on purpose, one from each global record, which
// makes the 2 allocations in the pattern. The logger is passed in the config so that the restarted
// runtime uses it, and the report must reach it during shutdown.
TEST(MemorySystem, LeaksAreReportedBeforeTheLoggersGo) {
    EXPECT_EXIT(
        {
            YlMemoryConfig memory = {};
            memory.trackMemory = true;
            YlRuntimeConfig config = {};
            config.memoryConfig = &memory;
            config.logCallback = stderrLogger;
            restartRuntime(&config);
            ylMemory_alloc(24);
            ylAllocator_alloc(ylMemory_scratchAllocator(), 40, 8);
            ylRuntime_shut();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "Memory leaks: .* leaked in 2 allocations.*Leak #1: ");
}

} // namespace
