/*
 * Exercises a ring allocator that serves short-lived blocks from one region and passes on to a
 * backing allocator what the ring cannot place. Blocks go in at the head; releases may come in
 * another order, but the tail advances only over released blocks, starting with the oldest. The
 * fixture sets up a 1024-byte ring, small enough for the tests to work out each offset by hand,
 * and tears it down after each test. Later tests move or grow the ring with live blocks in it,
 * check its arena registration, and use the process's own scratch allocator.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "memory_test_support.h"
#include "yl_runtime/yl_arena.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_scratch.h"

namespace {

// Reads a header or filler word by copying, which avoids reading through a pointer of another
// type.
uint32_t wordAt(uintptr_t address) {
    uint32_t v;
    memcpy(&v, reinterpret_cast<const void*>(address), sizeof(v));
    return v;
}

// Holds the ring, its backing and the pointers into them. TearDown shuts whatever ring is current,
// so a test that disposes of the ring must call init again before it ends.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override { init(1024); }
    void TearDown() override { ylAllocator_scratchShut(s); }

    void init(uint64_t size) {
        // The callbacks and the ring's state sit side by side in the wrapper, which lets its
        // address serve as a YlAllocator. BlockLayout checks that the allocator's state field
        // falls on the ring.
        wrapper.callbacks = ylAllocator_scratchInit(&wrapper.scratch, size, &backing.allocator);
        s = &wrapper.scratch;
        allocator = reinterpret_cast<YlAllocator*>(&wrapper);
    }
    // Offset from the ring's present start. It means something only for ring blocks, and after a
    // resize only for pointers already shifted to the new ring.
    uintptr_t at(const void* p) const { return reinterpret_cast<uintptr_t>(p) - s->begin; }
    void* alloc(uint64_t size, uint64_t alignment = 4) {
        return ylAllocator_alloc(allocator, size, alignment);
    }
    void release(void* p) { ylAllocator_free(allocator, p); }

    BumpBacking backing{1 << 20, true};
    YlScratchAllocatorWrapper wrapper;
    YlScratchAllocator* s = nullptr;
    YlAllocator* allocator = nullptr;
};

// A block is a 4-byte header, filler up to the payload's alignment, then the payload rounded up to
// 4 bytes. For 10 bytes aligned to 8, the payload starts at 8 and takes 12, so the header holds
// 20. The size reported for the block is the rounded 12, not the 10 asked for.
TEST_F(ScratchTest, BlockLayout) {
    EXPECT_EQ(s->end - s->begin, 1024u);
    EXPECT_EQ(static_cast<void*>(&allocator->state), static_cast<void*>(s));
    void* p = alloc(10, 8);
    EXPECT_EQ(at(p), 8u);
    EXPECT_EQ(wordAt(s->begin), 20u); // header to the end of the payload
    EXPECT_EQ(wordAt(s->begin + 4), YL_SCRATCH_FILLER);
    EXPECT_EQ(s->head, s->begin + 20);
    EXPECT_EQ(s->liveBytes, 20);
    EXPECT_EQ(ylAllocator_scratchAllocatedSize(s, p), 12u);
    EXPECT_EQ(ylAllocator_scratchAllocatedSize(s, nullptr), 0u);
    EXPECT_TRUE(ylAllocator_pointerIsFromScratch(s, p));

    release(p);
    // With the last live block gone, head and tail both go back to the start instead of staying at
    // 20.
    EXPECT_EQ(s->head, s->begin);
    EXPECT_EQ(s->tail, s->begin);
    EXPECT_EQ(s->liveBytes, 0);
}

// The payload offset is the header's 4 bytes rounded up to the alignment, and the length adds the
// size rounded up to 4. One byte aligned to 64 gives offset 64 and length 68; size 0 gives a bare
// header of 4. Alignment 0 behaves like 4.
TEST_F(ScratchTest, AlignmentTable) {
    struct Case {
        uint64_t size;
        uint64_t alignment;
        uint64_t payloadOffset;
        uint32_t length;
    };
    const Case cases[] = {
        {1, 0, 4, 8},     {4, 4, 4, 8},    {5, 4, 4, 12}, {10, 8, 8, 20},
        {16, 16, 16, 32}, {1, 64, 64, 68}, {0, 4, 4, 4},
    };
    for (const Case& c : cases) {
        void* p = alloc(c.size, c.alignment);
        EXPECT_EQ(at(p), c.payloadOffset) << c.size << "/" << c.alignment;
        EXPECT_EQ(wordAt(s->begin), c.length) << c.size << "/" << c.alignment;
        for (uint64_t f = 4; f < c.payloadOffset; f += 4) {
            EXPECT_EQ(wordAt(s->begin + f), YL_SCRATCH_FILLER);
        }
        // Empties the ring, so that the next row starts at offset 0 again.
        release(p);
        EXPECT_EQ(s->head, s->begin);
    }
}

TEST_F(ScratchTest, ReclaimsInAllocationOrder) {
    void* a = alloc(10, 8);
    void* b = alloc(10, 8);
    void* c = alloc(10, 8);
    // Out of order on purpose: b is marked released but its space stays held until a goes. Then
    // the tail passes both in one walk, from 0 to 36.
    release(b);
    EXPECT_EQ(s->tail, s->begin); // a still holds the tail
    release(a);
    // a is [0, 20); b needs no filler, [20, 36); c is [36, 52).
    EXPECT_EQ(s->tail, s->begin + 36); // past a and b, at c
    EXPECT_EQ(at(c), 40u);
    // Only c is left: 52 - 36 = 16.
    EXPECT_EQ(s->liveBytes, 16);
    EXPECT_FALSE(ylAllocator_isScratchRegionAllocated(s, reinterpret_cast<void*>(s->begin),
                                                      reinterpret_cast<void*>(s->begin + 36)));
    // The range begins in released space but reaches into c at 36; a partial overlap counts as
    // allocated.
    EXPECT_TRUE(ylAllocator_isScratchRegionAllocated(s, reinterpret_cast<void*>(s->begin + 30),
                                                     reinterpret_cast<void*>(s->begin + 50)));
    release(c);
    EXPECT_EQ(s->tail, s->begin);
    EXPECT_FALSE(ylAllocator_isScratchRegionAllocated(s, reinterpret_cast<void*>(s->begin),
                                                      reinterpret_cast<void*>(s->end)));
}

TEST_F(ScratchTest, WhatTheRingCannotPlaceComesFromTheBacking) {
    // The ring itself came from the backing, so the count is compared with this baseline and not
    // with zero.
    int allocs = backing.allocCount;
    void* big = alloc(2000, 8);
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(ylAllocator_pointerIsFromScratch(s, big));
    EXPECT_EQ(backing.allocCount, allocs + 1);
    EXPECT_EQ(ylAllocator_trackerGetNumLiveAllocations(&s->tracker), 1);
    // A fallback block reports the exact size asked for, with no header or rounding in it.
    EXPECT_EQ(ylAllocator_scratchAllocatedSize(s, big), 2000u);
    release(big);
    EXPECT_EQ(backing.freeCount, 1);
    EXPECT_EQ(ylAllocator_trackerGetNumLiveAllocations(&s->tracker), 0);

    // Fits the ring but not between head and end.
    void* first = alloc(900, 4);
    // The first block takes [0, 904), which leaves 120 bytes; this one needs 204 with its header.
    void* spill = alloc(200, 4);
    EXPECT_TRUE(ylAllocator_pointerIsFromScratch(s, first));
    EXPECT_FALSE(ylAllocator_pointerIsFromScratch(s, spill));
    release(spill);
    release(first);
}

// Walks the ring through a full wrap. After c the head is back at the start while the tail stands
// at 100, so free space is what lies between them.
TEST_F(ScratchTest, ABlockEndingAtTheEndWrapsTheHead) {
    void* a = alloc(96, 4);  // [0, 100)
    void* b = alloc(896, 4); // [100, 1000)
    release(a);              // tail moves to b
    EXPECT_EQ(s->tail, s->begin + 100);
    void* c = alloc(20, 4); // [1000, 1024): ends exactly at the end
    EXPECT_EQ(at(c), 1004u);
    EXPECT_EQ(s->head, s->begin);
    // The live part wraps now: the next block must end strictly before the tail.
    void* d = alloc(92, 4); // [0, 96)
    EXPECT_TRUE(ylAllocator_pointerIsFromScratch(s, d));
    void* e = alloc(4, 4); // would end at 104, past the tail: spills
    EXPECT_FALSE(ylAllocator_pointerIsFromScratch(s, e));
    // If this block were placed, head and tail would meet, which is how an empty ring looks.
    void* f = alloc(0, 4); // [96, 100) would end at the tail itself: spills
    EXPECT_FALSE(ylAllocator_pointerIsFromScratch(s, f));

    // Wrapped live part [100, 1024) and [0, 96): a range up to the tail is free, one past it is not.
    auto range = [&](uintptr_t from, uintptr_t to) {
        return ylAllocator_isScratchRegionAllocated(s, reinterpret_cast<void*>(s->begin + from),
                                                    reinterpret_cast<void*>(s->begin + to));
    };
    EXPECT_FALSE(range(96, 100));
    // The one byte past the gap is the first byte of b's header; the next check touches the last
    // byte of d instead.
    EXPECT_TRUE(range(96, 101));
    EXPECT_TRUE(range(95, 100));

    release(b); // the walk crosses the end and continues at the start
    EXPECT_EQ(s->tail, s->begin + 1000);
    // c reaches the end of the ring, so the tail goes on at offset 0, where d is still live.
    release(c);
    EXPECT_EQ(s->tail, s->begin);
    // e and f came from the backing, so releasing them leaves the ring's head and tail alone; d is
    // the last ring block and resets both.
    release(f);
    release(e);
    release(d);
    EXPECT_EQ(s->liveBytes, 0);
    EXPECT_EQ(s->head, s->begin);
}

// Each block takes 508 + 4 = 512 bytes, so two fill the ring exactly. The tail is at the start and
// the head at the end, which keeps a full ring apart from an empty one, where both are equal.
TEST_F(ScratchTest, AFullRingStillReclaimsFromItsTail) {
    void* a = alloc(508, 4); // [0, 512)
    void* b = alloc(508, 4); // [512, 1024): the ring is full
    EXPECT_TRUE(ylAllocator_pointerIsFromScratch(s, b));
    EXPECT_TRUE(ylAllocator_isScratchRegionAllocated(s, reinterpret_cast<void*>(s->begin),
                                                     reinterpret_cast<void*>(s->begin + 4)));
    void* spill = alloc(4, 4);
    EXPECT_FALSE(ylAllocator_pointerIsFromScratch(s, spill));
    release(a);
    EXPECT_EQ(s->tail, s->begin + 512);
    // The freed start of the ring serves again.
    void* c = alloc(100, 4);
    // The head has wrapped: the block takes [0, 104), which ends before the tail at 512.
    EXPECT_EQ(at(c), 4u);
    release(b);
    release(c);
    release(spill);
    EXPECT_EQ(s->liveBytes, 0);
    EXPECT_EQ(s->head, s->begin);
    EXPECT_EQ(s->tail, s->begin);
}

// Even shrinking from 16 to 8 is refused with null, so a reallocation has to take a new block and
// copy the 16 old bytes. Byte 15 is the last of them.
TEST_F(ScratchTest, RingBlocksAreNeverResizedInPlace) {
    auto* p = static_cast<unsigned char*>(alloc(16, 4));
    memset(p, 0x77, 16);
    EXPECT_EQ(ylAllocator_resizeAlloc(allocator, p, 16, 8), nullptr);
    auto* q = static_cast<unsigned char*>(ylAllocator_realloc(allocator, p, 64, 16, 4));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(q[15], 0x77);
    // Fallback blocks resize through the tracker over the backing.
    void* big = alloc(4000, 8);
    EXPECT_EQ(ylAllocator_resizeAlloc(allocator, big, 4000, 5000), big);
    EXPECT_EQ(ylAllocator_scratchAllocatedSize(s, big), 5000u);
    release(big);
    release(q);
}

TEST_F(ScratchTest, DisposedAllocatorServesNothing) {
    // Taken before the disposal, which sets `begin` to zero.
    void* ring = reinterpret_cast<void*>(s->begin);
    ylAllocator_scratchDispose(s);
    EXPECT_EQ(backing.lastFreed, ring);
    EXPECT_EQ(backing.lastFreeSize, 1024u);
    EXPECT_EQ(s->backing, nullptr);
    EXPECT_EQ(s->begin, 0u);
    // Disposal clears the backing too, so there is no fallback left and the request gives null.
    EXPECT_EQ(alloc(8), nullptr);
    // Disposal does not shut the mutex, so the test does it before init builds a new ring in the
    // same wrapper. ylAllocator_scratchShut needs no such step.
    ylMutex_shut(&s->mutex);
    init(1024); // for TearDown
}

// A ring of size 0 is valid and differs from a disposed one: the backing stays set, so even 8
// bytes are served from there.
TEST_F(ScratchTest, WithoutARingEverythingFallsBack) {
    ylAllocator_scratchShut(s);
    wrapper.callbacks = ylAllocator_scratchInit(&wrapper.scratch, 0, &backing.allocator);
    void* p = alloc(8);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(ylAllocator_pointerIsFromScratch(s, p));
    release(p);
    ylAllocator_scratchDispose(s);
    ylMutex_shut(&s->mutex);
    init(1024);
}

TEST_F(ScratchTest, ResizeScratchMovesTheRingWithItsBlocks) {
    auto* a = static_cast<unsigned char*>(alloc(10, 8));
    memset(a, 0x21, 10);
    void* other = ylAllocator_alloc(&backing.allocator, 16, 8); // the ring is no longer the newest block
    uintptr_t oldBegin = s->begin;
    // The result is the distance the ring moved. Whoever holds a pointer into the ring must add
    // it, as done for `a2` below; the old pointer is no longer valid.
    int64_t moved = ylAllocator_scratchResizeScratch(s, 2048);
    EXPECT_EQ(s->end - s->begin, 2048u);
    EXPECT_EQ(s->begin, oldBegin + moved);
    auto* a2 = a + moved;
    EXPECT_EQ(a2[9], 0x21);
    // Head and tail keep their offsets from the start, 20 and 0, in the new ring.
    EXPECT_EQ(s->head, s->begin + 20);
    EXPECT_EQ(s->tail, s->begin);
    release(a2);
    EXPECT_EQ(s->liveBytes, 0);
    ylAllocator_free(&backing.allocator, other);

    // Without live blocks the ring is simply replaced.
    moved = ylAllocator_scratchResizeScratch(s, 4096);
    EXPECT_EQ(s->head, s->begin);
    EXPECT_EQ(s->end - s->begin, 4096u);
}

// Live blocks that reach exactly to the ring's end, the first one at its start:
// the head stands at the end (the ring is full) or, once the first block is
// released, back at the start. Moved to a larger ring, the head goes to the old
// ring's end either way, so that new blocks follow the moved ones.
TEST_F(ScratchTest, ResizeScratchOfARingFilledToItsEndPutsTheHeadAfterItsBlocks) {
    for (bool firstReleased : {false, true}) {
        SCOPED_TRACE(firstReleased);
        auto* a = static_cast<unsigned char*>(alloc(496, 4)); // [0, 500)
        auto* b = static_cast<unsigned char*>(alloc(520, 4)); // [500, 1024): ends exactly at the end
        memset(b, 0xA5, 520);
        ASSERT_EQ(s->tail, s->begin);
        // Asserted, because the rest of the test means nothing unless the block ends exactly at
        // the end: 500 + 4 + 520 = 1024.
        ASSERT_EQ(s->head, s->end); // full, not empty
        if (firstReleased) {
            release(a);
            ASSERT_EQ(s->tail, s->begin + 500);
            ASSERT_EQ(s->head, s->begin);
        }

        int64_t moved = ylAllocator_scratchResizeScratch(s, 2048);
        a += moved;
        b += moved;
        EXPECT_EQ(s->end - s->begin, 2048u);
        EXPECT_EQ(s->tail, s->begin);
        EXPECT_EQ(s->head, s->begin + 1024);
        EXPECT_EQ(b[0], 0xA5);
        EXPECT_EQ(b[519], 0xA5);

        // Its header sits at 1024, right where the old ring ended, so the payload is at 1028.
        void* c = alloc(96, 4); // after the moved blocks, in the ring
        EXPECT_EQ(at(c), 1028u);
        // In the second pass the block is already released, and a second release is fatal.
        if (!firstReleased) {
            release(a);
        }
        release(b);
        EXPECT_EQ(s->tail, s->begin + 1024); // the walk passed both moved blocks
        release(c);
        EXPECT_EQ(s->liveBytes, 0);
        EXPECT_EQ(s->head, s->begin);
        // Back to 1024 bytes, so that the second pass fills the ring to its end with the same
        // sizes.
        ylAllocator_scratchResizeScratch(s, 1024);
    }
}

// A result of 0 means that pointers into the ring stay valid. Here only the end moves, from 1024
// to 1500.
TEST_F(ScratchTest, ResizeScratchGrowsInPlaceWhenTheBackingCan) {
    void* a = alloc(10, 8); // live part does not wrap
    uintptr_t begin = s->begin;
    EXPECT_EQ(ylAllocator_scratchResizeScratch(s, 1500), 0);
    EXPECT_EQ(s->begin, begin);
    EXPECT_EQ(s->end, begin + 1500);
    release(a);
}

// Places each block at an offset the test chooses in a 1 MiB-aligned region, raised to the
// alignment asked for, and refuses alignments above 32768 as the tracked default allocator does.
struct PlacingBacking {
    // The region is four times its alignment, 4 MiB, which also meets the rule that
    // aligned_alloc's size be a multiple of the alignment.
    PlacingBacking() {
        region = static_cast<unsigned char*>(aligned_alloc(k_regionAlignment, 4 * k_regionAlignment));
        allocator = {&PlacingBacking::alloc, &PlacingBacking::dealloc, nullptr,
                     reinterpret_cast<uintptr_t>(this)};
    }
    ~PlacingBacking() { free(region); }
    // Not copyable: the allocator's state holds this object's address, and the destructor frees
    // the region.
    PlacingBacking(const PlacingBacking&) = delete;
    PlacingBacking& operator=(const PlacingBacking&) = delete;

    // `state` points at the allocator's state field and not at the object, so it is read once to
    // get `self`. The size is ignored and nothing is reserved: two calls with the same offset
    // return the same place, and a test must keep its blocks apart through `nextOffset`.
    static void* alloc(void* state, uint64_t, uint64_t alignment) {
        auto* self = *static_cast<PlacingBacking**>(state);
        self->lastAlignment = alignment;
        if (alignment > 32768) {
            return nullptr;
        }
        // Rounds the offset up to the alignment, which must be a power of two: 2 MiB + 64 with
        // alignment 4096 becomes 2 MiB + 4096.
        return self->region + ((self->nextOffset + alignment - 1) & ~(alignment - 1));
    }
    static void dealloc(void*, void*, uint64_t) {}

    static const uint64_t k_regionAlignment = 1 << 20;
    YlAllocator allocator;
    unsigned char* region = nullptr;
    uint64_t nextOffset = 0;
    uint64_t lastAlignment = 0;
};

// Blocks keep their offsets when the ring moves, so their payloads stay aligned only if the new
// start is aligned as well as the old one. The request follows the old start's alignment but stops
// at 32768: a ring at 65536 asks for 32768, since this backing would refuse more.
TEST(ScratchResize, NewRingIsAlignedLikeTheOldUpToWhatEveryBackingServes) {
    struct Case {
        uint64_t ringOffset; // in the 1 MiB-aligned region
        uint64_t askedAlignment;
    };
    const Case cases[] = {{64, 64}, {4096, 4096}, {32768, 32768}, {65536, 32768}, {0, 32768}};
    for (const Case& c : cases) {
        PlacingBacking backing;
        backing.nextOffset = c.ringOffset;
        YlScratchAllocatorWrapper wrapper;
        wrapper.callbacks = ylAllocator_scratchInit(&wrapper.scratch, 1024, &backing.allocator);
        YlScratchAllocator* s = &wrapper.scratch;
        ASSERT_EQ(s->begin, reinterpret_cast<uintptr_t>(backing.region + c.ringOffset));
        auto* live =
            static_cast<unsigned char*>(ylAllocator_alloc(reinterpret_cast<YlAllocator*>(&wrapper), 10, 64));
        live[0] = 0x5A;

        // Aligned to 64 but to nothing larger, so a stricter alignment at the new start can only
        // come from the request.
        backing.nextOffset = 2 * PlacingBacking::k_regionAlignment + 64;
        int64_t moved = ylAllocator_scratchResizeScratch(s, 2048);
        EXPECT_EQ(backing.lastAlignment, c.askedAlignment) << c.ringOffset;
        EXPECT_EQ(s->begin % c.askedAlignment, 0u) << c.ringOffset;
        EXPECT_EQ(live[moved], 0x5A) << c.ringOffset;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(live + moved) % 64, 0u) << c.ringOffset;
        ylAllocator_scratchShut(s);
    }
}

// A registered ring can be found from an address inside it, together with the tracker of its
// fallback blocks. The registration must follow the ring when it is resized and go away when it is
// disposed of.
TEST_F(ScratchTest, LargeRingsRegisterAsArena) {
    ylAllocator_scratchShut(s);
    init(8192);
    YlAllocArena arena = ylAllocator_findArena(reinterpret_cast<void*>(s->begin + 100));
    EXPECT_STREQ(arena.name, "Scratch");
    EXPECT_EQ(arena.tracker, &s->tracker);
    uintptr_t begin = s->begin;
    ylAllocator_scratchResizeScratch(s, 16384);
    // 10000 lies past the old 8192 bytes, so this finds the arena only if the new range was
    // registered.
    EXPECT_EQ(ylAllocator_findArena(reinterpret_cast<void*>(s->begin + 10000)).base, s->begin);
    EXPECT_EQ(ylAllocator_findArena(reinterpret_cast<void*>(begin)).base == begin, false);
    ylAllocator_scratchDispose(s);
    EXPECT_EQ(ylAllocator_findArena(reinterpret_cast<void*>(begin)).name, nullptr);
    ylMutex_shut(&s->mutex);
    init(1024);
}

using ScratchDeathTest = ScratchTest;

// EXPECT_DEATH runs its statement in a child process, so the ring here survives and `keep` can be
// released normally.
TEST_F(ScratchDeathTest, DoubleAndForeignReleasesAreFatal) {
    void* p = alloc(10, 8);
    void* keep = alloc(10, 8);
    release(p);
    EXPECT_DEATH(release(p), "Double free or heap corruption");
    // Pointing at the middle leaves 128 readable zero bytes before the pointer, so it is the
    // allocator's check that ends the program and not a bad read.
    static unsigned char zeros[256];
    EXPECT_DEATH(release(zeros + 128), "Double free or heap corruption");
    EXPECT_DEATH(ylAllocator_scratchAllocatedSize(s, zeros + 128), "Double free or heap corruption");
    release(keep);
}

// Uses the process-wide scratch allocator, so counts are compared with `before`: other live
// allocations may exist.
TEST(ProcessScratch, CountsAndServesFromItsRing) {
    YlAllocator* scratch = ylMemory_scratchAllocator();
    YlScratchAllocator* ring = ylMemory_scratch();
    EXPECT_EQ(ring->end - ring->begin, YL_MEMORY_DEFAULT_SCRATCH_SIZE);
    EXPECT_EQ(ring->backing, &ylMemory_rawAllocator);
    int32_t before = ylMemory_numRuntimeAllocations();
    void* p = ylAllocator_alloc(scratch, 100, 16);
    EXPECT_TRUE(ylAllocator_pointerIsFromScratch(ring, p));
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before + 1);
    // One byte more than the whole ring, so it has to come from the backing.
    void* big = ylAllocator_alloc(scratch, YL_MEMORY_DEFAULT_SCRATCH_SIZE + 1, 16);
    EXPECT_FALSE(ylAllocator_pointerIsFromScratch(ring, big));
    ylAllocator_free(scratch, big);
    ylAllocator_free(scratch, p);
    // Releasing null is allowed and must not lower the count checked next.
    ylAllocator_free(scratch, nullptr);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
}

} // namespace
