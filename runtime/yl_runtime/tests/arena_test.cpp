/*
 * Covers the registry of memory arenas and the named heaps that enter themselves in it. The
 * registry is shared by the whole process and holds entries from start-up, so the tests count from
 * what they found and take their own entries out again. A named heap lives in one block from a
 * backing allocator and passes on to that backing what it cannot serve; BumpBacking's counters
 * tell which of the two answered. Fake ranges are only compared as addresses and are never read or
 * written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory_test_support.h"
#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_memory.h"

namespace {

// Fake ranges far from anything the process maps.
uintptr_t fakeBase(int i) {
    // Bases lie 0x100000 apart while the largest range registered here has 0x200 bytes, so no two
    // of them overlap.
    return 0x7e0000000000ull + static_cast<uintptr_t>(i) * 0x100000;
}

std::vector<std::string> arenaNames() {
    int32_t count = 0;
    YlAllocArena* arenas = ylAllocator_arenas(&count);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        // Copies the name, so the list does not change when entries are removed later.
        names.push_back(arenas[i].name);
    }
    return names;
}

class ArenaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(allocator_isInitialized);
        ylAllocator_arenas(&startCount);
    }
    void TearDown() override {
        // Runs after a failed test as well, and removes bases whether or not they were registered.
        // 80 is more than the registry can hold, so it covers every index the tests use.
        for (int i = 0; i < 80; ++i) {
            ylAllocator_unregisterArena(fakeBase(i));
        }
        int32_t count = 0;
        ylAllocator_arenas(&count);
        // Fails when a test leaves behind an arena outside the fake ranges.
        EXPECT_EQ(count, startCount);
    }
    int32_t startCount = 0;
};

TEST_F(ArenaTest, StartUpRegistersGlobalAndScratch) {
    std::vector<std::string> names = arenaNames();
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "Global");
    EXPECT_EQ(names[1], "Scratch");
    int32_t count = 0;
    YlAllocArena* arenas = ylAllocator_arenas(&count);
    EXPECT_EQ(arenas[0].base, 0u);
    // All bits set: the entry spans the whole address space.
    EXPECT_EQ(arenas[0].size, ~uint64_t(0));
    EXPECT_EQ(arenas[1].base, ylMemory_scratch()->begin);
    EXPECT_EQ(arenas[1].tracker, &ylMemory_scratch()->tracker);
}

TEST_F(ArenaTest, RegistryHoldsSixtyFour) {
    int i = 0;
    while (allocator_numMemoryArenas < YL_MAX_MEMORY_ARENAS) {
        // i ends up at the first base that was not registered, which the refused call below then
        // uses.
        ASSERT_NE(ylAllocator_registerArena("fill", fakeBase(i++), 16), nullptr);
    }
    EXPECT_EQ(ylAllocator_registerArena("one too many", fakeBase(i), 16), nullptr);
    EXPECT_EQ(allocator_numMemoryArenas, YL_MAX_MEMORY_ARENAS);
    // One byte into the refused range: finding nothing shows that the refusal left no entry
    // behind.
    YlAllocArena found = ylAllocator_findArena(reinterpret_cast<void*>(fakeBase(i) + 1));
    EXPECT_EQ(found.name, nullptr);
}

TEST_F(ArenaTest, UnregisterKeepsTheOrder) {
    ylAllocator_registerArena("first", fakeBase(1), 16);
    ylAllocator_registerArena("second", fakeBase(2), 16);
    ylAllocator_registerArena("third", fakeBase(3), 16);
    // 0 is the base of Global, so a plain comparison of bases would remove it.
    ylAllocator_unregisterArena(0); // removes nothing, not even Global
    ylAllocator_unregisterArena(fakeBase(2));
    std::vector<std::string> names = arenaNames();
    ASSERT_EQ(names.size(), static_cast<size_t>(startCount + 2));
    EXPECT_EQ(names[0], "Global");
    EXPECT_EQ(names[startCount], "first");
    // The third entry moves down into the gap; the last one is not swapped in ahead of others.
    EXPECT_EQ(names[startCount + 1], "third");
}

TEST_F(ArenaTest, FindLooksOnlyAtFixedRanges) {
    ylAllocator_registerArena("range", fakeBase(1), 0x100);
    // The last byte of the range; the address after it, checked below, is already outside.
    YlAllocArena inside = ylAllocator_findArena(reinterpret_cast<void*>(fakeBase(1) + 0xFF));
    EXPECT_STREQ(inside.name, "range");
    EXPECT_EQ(inside.base, fakeBase(1));
    YlAllocArena end = ylAllocator_findArena(reinterpret_cast<void*>(fakeBase(1) + 0x100));
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.base, 0u);
    // "Global" covers every address but has no base: never found.
    int local = 0;
    YlAllocArena none = ylAllocator_findArena(&local);
    EXPECT_EQ(none.name, nullptr);
    EXPECT_EQ(none.size, 0u);
    EXPECT_EQ(none.tracker, nullptr);

    // Takes the old base, the new base and the new size. The entry keeps its name and is no longer
    // found at its old place.
    ylAllocator_arenaUpdate(fakeBase(1), fakeBase(2), 0x200);
    EXPECT_STREQ(ylAllocator_findArena(reinterpret_cast<void*>(fakeBase(2) + 0x1FF)).name, "range");
    EXPECT_EQ(ylAllocator_findArena(reinterpret_cast<void*>(fakeBase(1))).name, nullptr);
}

TEST_F(ArenaTest, ClosedRegistryDoesNothingAndKeepsItsEntries) {
    ylAllocator_registerArena("kept", fakeBase(5), 16);
    allocator_shut();
    EXPECT_EQ(ylAllocator_registerArena("lost", fakeBase(6), 16), nullptr);
    // An odd start value, to show that a closed registry does not write the count at all.
    int32_t count = -7;
    EXPECT_EQ(ylAllocator_arenas(&count), nullptr);
    EXPECT_EQ(count, -7);
    EXPECT_EQ(ylAllocator_findArena(reinterpret_cast<void*>(fakeBase(5))).name, nullptr);
    // Must come before the test ends: the next SetUp requires an open registry, and TearDown can
    // remove the entry only from an open one.
    allocator_init();
    EXPECT_STREQ(ylAllocator_findArena(reinterpret_cast<void*>(fakeBase(5))).name, "kept");
}

class NamedHeapTest : public ::testing::Test {
protected:
    // The second argument makes this a backing that cannot resize.
    BumpBacking backing{1 << 20, false};
};

TEST_F(NamedHeapTest, LivesInOneBlockAndRegistersItself) {
    YlAllocator* heap = ylMemory_createNamedHeap("TestHeap", 64 * 1024, &backing.allocator);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(static_cast<void*>(heap), backing.lastBlock);
    EXPECT_EQ(backing.allocCount, 1);
    // The allocator sits at the very start of the YlNamedHeap, so a pointer to one is a pointer to
    // the other.
    auto* named = reinterpret_cast<YlNamedHeap*>(heap);
    EXPECT_EQ(named->tracker, nullptr);

    void* block = ylAllocator_alloc(heap, 1000, 16);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(backing.allocCount, 1); // served by the heap
    YlAllocArena arena = ylAllocator_findArena(block);
    EXPECT_STREQ(arena.name, "TestHeap");
    EXPECT_EQ(arena.heap, &named->heap);
    EXPECT_EQ(arena.tracker, nullptr);
    // The heap counts whole blocks, which may be larger than the request.
    EXPECT_GE(named->heap.allocated, 1000u);

    // Resizing in place works inside the heap.
    EXPECT_EQ(ylAllocator_resizeAlloc(heap, block, 1000, 2000), block);
    ylAllocator_free(heap, block);
    EXPECT_EQ(named->heap.allocated, 0u);

    ylMemory_destroyNamedHeap(heap);
    EXPECT_EQ(backing.freeCount, 1);
    EXPECT_EQ(backing.lastFreed, backing.lastBlock);
    // The size given at creation covers the record as well as the heap, and the same number goes
    // back.
    EXPECT_EQ(backing.lastFreeSize, 64u * 1024);
    // The memory of block is released by now; only its address is looked up.
    EXPECT_EQ(ylAllocator_findArena(block).name, nullptr);
    ylMemory_destroyNamedHeap(nullptr);
}

TEST_F(NamedHeapTest, SpillsIntoItsBackingWhenFull) {
    YlAllocator* heap = ylMemory_createNamedHeap("Small", 64 * 1024, &backing.allocator);
    // Twice the size of the heap, so it takes a second block from the backing.
    void* big = ylAllocator_alloc(heap, 128 * 1024, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(backing.allocCount, 2);
    EXPECT_EQ(big, backing.lastBlock);
    // A spilled block lies outside the registered range, so it cannot be traced to this heap.
    EXPECT_EQ(ylAllocator_findArena(big).name, nullptr);
    EXPECT_EQ(ylAllocator_resizeAlloc(heap, big, 128 * 1024, 64), nullptr); // the backing cannot resize
    ylAllocator_freeSize(heap, big, 128 * 1024);
    // Only the spilled block has gone back; the heap's own block is still out.
    EXPECT_EQ(backing.freeCount, 1);
    EXPECT_EQ(backing.lastFreed, big);
    EXPECT_EQ(backing.lastFreeSize, 128u * 1024);
    ylMemory_destroyNamedHeap(heap);
}

TEST_F(NamedHeapTest, UnnamedHeapsStayOutOfTheRegistry) {
    int32_t before = 0;
    ylAllocator_arenas(&before);
    YlAllocator* unnamed = ylMemory_createNamedHeap(nullptr, 8192, &backing.allocator);
    YlAllocator* empty = ylMemory_createNamedHeap("", 8192, &backing.allocator);
    int32_t after = 0;
    ylAllocator_arenas(&after);
    EXPECT_EQ(after, before);
    // Leaving out the name skips only the registration; the heap serves as usual.
    void* p = ylAllocator_alloc(unnamed, 100, 8);
    EXPECT_NE(p, nullptr);
    ylAllocator_free(unnamed, p);
    ylMemory_destroyNamedHeap(empty);
    ylMemory_destroyNamedHeap(unnamed);
}

TEST_F(NamedHeapTest, TooSmallForAHeapStillServesFromTheBacking) {
    YlAllocator* heap = ylMemory_createNamedHeap("Tiny", 8, &backing.allocator);
    auto* named = reinterpret_cast<YlNamedHeap*>(heap);
    // 8 bytes leave no room for a heap, but creation still returns a usable allocator that sends
    // requests to the backing.
    EXPECT_EQ(named->heap.tlsf, nullptr);
    void* p = ylAllocator_alloc(heap, 100, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, backing.lastBlock);
    ylAllocator_free(heap, p);
    ylMemory_destroyNamedHeap(heap);
    // One release for p and one for the block holding the record.
    EXPECT_EQ(backing.freeCount, 2);
}

TEST_F(NamedHeapTest, DefaultBackingIsTheDefaultAllocator) {
    int32_t before = ylMemory_numRuntimeAllocations();
    YlAllocator* heap = ylMemory_createNamedHeap("OnDefault", 16384, nullptr);
    // The heap counts as one runtime allocation, since its record and memory share a block.
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before + 1);
    ylMemory_destroyNamedHeap(heap);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
}

} // namespace
