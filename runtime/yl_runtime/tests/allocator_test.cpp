/*
 * Checks the generic allocator calls against two counting fakes over malloc, one without a resize
 * callback and one whose resize can be told to refuse, then the address, overlap and fill helpers
 * against fixed values. A test keeps the fake on its stack, wraps it in a YlAllocator whose state
 * word holds the fake's address, runs the ylAllocator calls and reads the counters. The fake must
 * therefore outlive the allocator made from it. The sizes handed to dealloc are logged, because
 * which old size reaches the callback is part of what is checked.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "yl_runtime/yl_allocator.h"

namespace {

// A kind without resize that records every call, over malloc.
struct Recorder {
    int allocs = 0;
    int deallocs = 0;
    std::vector<uint64_t> deallocSizes;
};

void* recAlloc(void* state, uint64_t size, uint64_t) {
    // A callback gets the address of the allocator's state word, not the word itself, so one
    // dereference gives the pointer that makeRecorder stored.
    auto* rec = *static_cast<Recorder**>(state);
    ++rec->allocs;
    // The alignment is dropped: malloc's own alignment covers the 8 that these tests ask for.
    return malloc(size);
}

void recDealloc(void* state, void* block, uint64_t size) {
    auto* rec = *static_cast<Recorder**>(state);
    ++rec->deallocs;
    rec->deallocSizes.push_back(size);
    free(block);
}

YlAllocator makeRecorder(Recorder* rec) {
    return YlAllocator{recAlloc, recDealloc, nullptr, reinterpret_cast<uintptr_t>(rec)};
}

// A kind with resize: either grows in place (realloc) or refuses.
struct Resizer {
    Recorder rec;
    int resizes = 0;
    // Makes rszResize return null and leave the block as it was.
    bool refuse = false;
    // Makes rszAlloc fail before it counts, so a request failed this way does not show in
    // rec.allocs.
    bool failAlloc = false;
};

void* rszAlloc(void* state, uint64_t size, uint64_t) {
    auto* r = *static_cast<Resizer**>(state);
    if (r->failAlloc) {
        return nullptr;
    }
    ++r->rec.allocs;
    return malloc(size);
}

void rszDealloc(void* state, void* block, uint64_t size) {
    auto* r = *static_cast<Resizer**>(state);
    ++r->rec.deallocs;
    r->rec.deallocSizes.push_back(size);
    free(block);
}

void* rszResize(void* state, void* block, uint64_t, uint64_t newSize) {
    auto* r = *static_cast<Resizer**>(state);
    // Counted before the refusal is looked at: resizes holds attempts, not successes.
    ++r->resizes;
    return r->refuse ? nullptr : realloc(block, newSize);
}

YlAllocator makeResizer(Resizer* r) {
    return YlAllocator{rszAlloc, rszDealloc, rszResize, reinterpret_cast<uintptr_t>(r)};
}

TEST(AllocatorRealloc, NoBlockAllocates) {
    Recorder rec;
    YlAllocator a = makeRecorder(&rec);
    // The order is block, new size, old size, alignment.
    void* p = ylAllocator_realloc(&a, nullptr, 32, 0, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(rec.allocs, 1);
    EXPECT_EQ(rec.deallocs, 0);
    ylAllocator_free(&a, p);
}

TEST(AllocatorRealloc, NewSizeZeroReleasesOnce) {
    Recorder rec;
    YlAllocator a = makeRecorder(&rec);
    void* p = ylAllocator_alloc(&a, 64, 8);
    // New size 0 acts as a free, so the test has nothing left to release.
    EXPECT_EQ(ylAllocator_realloc(&a, p, 0, 64, 8), nullptr);
    EXPECT_EQ(rec.deallocs, 1);
    EXPECT_EQ(rec.deallocSizes.at(0), 64u);
}

TEST(AllocatorRealloc, ShrinkAndGrowCopyWithoutResize) {
    Recorder rec;
    YlAllocator a = makeRecorder(&rec);
    auto* p = static_cast<uint8_t*>(ylAllocator_alloc(&a, 64, 8));
    for (int i = 0; i < 64; ++i) {
        p[i] = static_cast<uint8_t>(i);
    }
    auto* q = static_cast<uint8_t*>(ylAllocator_realloc(&a, p, 16, 64, 8));
    ASSERT_NE(q, nullptr);
    // Without resize even a shrink takes a new block and releases the old one with its size.
    EXPECT_EQ(rec.allocs, 2);
    // The braces make a list of one element, 64, not 64 zeros.
    EXPECT_EQ(rec.deallocSizes, std::vector<uint64_t>{64});
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(q[i], i);
    }
    // Only 16 bytes have a known value after growing from 16 to 64; the 48 behind them are not
    // checked.
    auto* r = static_cast<uint8_t*>(ylAllocator_realloc(&a, q, 64, 16, 8));
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(r[i], i);
    }
    ylAllocator_free(&a, r);
}

TEST(AllocatorRealloc, UnknownOldSizeReleasesAndAllocatesFresh) {
    Recorder rec;
    YlAllocator a = makeRecorder(&rec);
    void* p = ylAllocator_alloc(&a, 64, 8);
    // A live block with old size 0 leaves no count of bytes to copy, so the contents are given up,
    // and dealloc gets the 0 as it came.
    void* q = ylAllocator_realloc(&a, p, 128, 0, 8);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(rec.deallocs, 1);
    EXPECT_EQ(rec.deallocSizes.at(0), 0u);
    ylAllocator_free(&a, q);
}

TEST(AllocatorRealloc, ResizeIsTriedFirst) {
    struct Case {
        bool refuse;
        uint64_t oldSize;
        int allocs;        // after the first allocation
        bool contentsKept; // old size 0 means nothing is known to copy
    } cases[] = {{false, 16, 0, true}, {true, 16, 1, true}, {true, 0, 1, false}};
    // The rows are: resize succeeds and nothing else is called; resize refuses and a new block
    // gets the 16 old bytes; resize refuses with an unknown old size and a new block comes without
    // them.
    for (const Case& c : cases) {
        Resizer r;
        r.refuse = c.refuse;
        YlAllocator a = makeResizer(&r);
        auto* p = static_cast<char*>(ylAllocator_alloc(&a, 16, 8));
        memcpy(p, "0123456789abcdef", 16);
        auto* q = static_cast<char*>(ylAllocator_realloc(&a, p, 64, c.oldSize, 8));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(r.resizes, 1);
        EXPECT_EQ(r.rec.allocs - 1, c.allocs);
        // A fallback allocation is paired with one release of the old block, so one expected
        // number serves both counters.
        EXPECT_EQ(r.rec.deallocs, c.allocs);
        if (c.contentsKept) {
            EXPECT_EQ(memcmp(q, "0123456789abcdef", 16), 0);
        }
        ylAllocator_free(&a, q);
    }
}

TEST(AllocatorRealloc, FailedAllocationReleasesTheOldBlock) {
    Resizer r;
    r.refuse = true;
    YlAllocator a = makeResizer(&r);
    void* p = ylAllocator_alloc(&a, 16, 8);
    // Set only now, so that the first block exists; with resize refusing too, the fallback
    // allocation is reached and fails.
    r.failAlloc = true;
    // Unlike C realloc, a failure does not leave the old block with the caller: p is gone and must
    // not be used or freed again.
    EXPECT_EQ(ylAllocator_realloc(&a, p, 64, 16, 8), nullptr);
    EXPECT_EQ(r.rec.deallocs, 1);
    EXPECT_EQ(r.rec.deallocSizes.at(0), 16u);
}

TEST(AllocatorResizeAlloc, WithResizePassesTheResult) {
    Resizer r;
    YlAllocator a = makeResizer(&r);
    void* p = ylAllocator_alloc(&a, 16, 8);
    // The old size comes before the new one here, the reverse of ylAllocator_realloc.
    void* q = ylAllocator_resizeAlloc(&a, p, 16, 32);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(r.resizes, 1);
    r.refuse = true;
    // There is no fallback to a new block: null means q is still live with its 32 bytes.
    EXPECT_EQ(ylAllocator_resizeAlloc(&a, q, 32, 64), nullptr);
    EXPECT_EQ(r.rec.deallocs, 0);
    // Size 0 goes straight to dealloc, so resizes stays at 2, one success and one refusal.
    EXPECT_EQ(ylAllocator_resizeAlloc(&a, q, 32, 0), nullptr);
    EXPECT_EQ(r.rec.deallocSizes, std::vector<uint64_t>{32});
    EXPECT_EQ(r.resizes, 2);
}

TEST(AllocatorResizeAlloc, WithoutResizeLeavesBlock) {
    Recorder rec;
    YlAllocator a = makeRecorder(&rec);
    void* p = ylAllocator_alloc(&a, 64, 8);
    EXPECT_EQ(ylAllocator_resizeAlloc(&a, p, 64, 128), nullptr);
    EXPECT_EQ(rec.deallocs, 0);
    // Null again, but this time the block is released; only the requested size tells the two
    // results apart.
    EXPECT_EQ(ylAllocator_resizeAlloc(&a, p, 64, 0), nullptr);
    EXPECT_EQ(rec.deallocs, 1);
}

TEST(AllocatorIsValid, NeedsAllocAndDealloc) {
    Recorder rec;
    YlAllocator a = makeRecorder(&rec);
    // The recorder has no resize, so this also shows that resize is optional.
    EXPECT_TRUE(ylAllocator_isValid(&a));
    EXPECT_FALSE(ylAllocator_isValid(nullptr));
    YlAllocator noAlloc = a;
    noAlloc.alloc = nullptr;
    EXPECT_FALSE(ylAllocator_isValid(&noAlloc));
    YlAllocator noDealloc = a;
    noDealloc.dealloc = nullptr;
    EXPECT_FALSE(ylAllocator_isValid(&noDealloc));
}

TEST(MemoryAddress, AlignWithHeader) {
    // The header's room is added before rounding up: 0x1001 + 8 = 0x1009 gives 0x1010, while
    // 0x1009 + 8 = 0x1011 gives 0x1020. Alignment 0 leaves the address alone.
    struct Case {
        uint64_t address, alignment, header, expected;
    } cases[] = {
        {0x1001, 16, 8, 0x1010},
        {0x1009, 16, 8, 0x1020},
        {0x1000, 16, 0, 0x1000},
        {0x1000, 0, 0, 0x1000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ylMemory_pointerAlignWithHeader(c.address, c.alignment, c.header), c.expected) << c.address;
    }
}

TEST(MemoryAddress, AlignmentAndValidity) {
    // The alignment is the lowest set bit: 16 for 0x30, 1 for 0x31. Address 0 has no set bit and
    // gives the largest 32-bit value.
    EXPECT_EQ(ylMemory_addressGetAlignment(0x30), 16u);
    EXPECT_EQ(ylMemory_addressGetAlignment(0x31), 1u);
    EXPECT_EQ(ylMemory_addressGetAlignment(0), 0xFFFFFFFFu);
    EXPECT_EQ(ylMemory_addressAlign(17, 0), 17u);
    EXPECT_EQ(ylMemory_addressAlign(17, 16), 32u);
    EXPECT_TRUE(ylMemory_pointerIsValid(nullptr));
    // 0x10000 is the lowest non-null address accepted here; 0xFFFF, one below, is refused.
    EXPECT_TRUE(ylMemory_addressIsValid(0x10000));
    EXPECT_FALSE(ylMemory_addressIsValid(0xFFFF));
    EXPECT_FALSE(ylMemory_addressIsValid(0xCDCDCDCDCDCDCDCDull));
    EXPECT_FALSE(ylMemory_addressIsValid(0xFFFFFFFFFFFFFFFFull));
}

TEST(MemoryAddress, RangesOverlap) {
    char b[16] = {};
    EXPECT_TRUE(ylMemory_pointerRangesAreOverlapping(b, b + 8, b + 4, b + 12));
    EXPECT_TRUE(ylMemory_pointerRangesAreOverlapping(b + 4, b + 12, b, b + 8));
    EXPECT_TRUE(ylMemory_pointerRangesAreOverlapping(b, b + 16, b + 4, b + 8));
    // The ranges are half-open: one that ends at b + 8 does not meet one that starts there.
    EXPECT_FALSE(ylMemory_pointerRangesAreOverlapping(b, b + 8, b + 8, b + 16));
    EXPECT_FALSE(ylMemory_pointerRangesAreOverlapping(b + 8, b + 16, b, b + 8));
}

TEST(MemoryMark, RepeatsPatternAndCutsLastCopy) {
    uint8_t out[10];
    const uint8_t pattern[4] = {1, 2, 3, 4};
    ylMemory_mark(out, sizeof(out), pattern, sizeof(pattern));
    const uint8_t expected[10] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2};
    EXPECT_EQ(memcmp(out, expected, sizeof(out)), 0);
}

TEST(MemoryMarkDeathTest, EmptyPatternIsFatal) {
    uint8_t out[4] = {};
    // EXPECT_DEATH runs the call in a child process and matches its error output, so rewording the
    // message breaks this test.
    EXPECT_DEATH(ylMemory_mark(out, sizeof(out), out, 0), "pattern is empty");
}

} // namespace
