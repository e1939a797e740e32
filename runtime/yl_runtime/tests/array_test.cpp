/*
 * Checks the ylArray functions in three groups: searching and removing in raw arrays the caller
 * owns, growable arrays whose size and capacity are read back from the element pointer, and
 * reallocation through a YlAllocator. A growable array starts as null, and calls that change its
 * capacity may return a different pointer, so the tests carry on with the returned one. The size
 * is set by the test through ylArray_dynSizePtr, as growing only makes room. For the last group
 * ResizeRecorder supplies the allocator and notes the sizes it is handed. Misuse that stops the
 * program is checked in death tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "yl_runtime/yl_array.h"

namespace {

// ---------------------------------------------------------------------------
// Algorithms on raw arrays

TEST(ArrayAlgorithms, IndexOfAndContains) {
    // 5 stands at indexes 0 and 2, so the expected 0 pins the search to the first match; 4 is
    // absent and gives -1.
    const int32_t values[] = {5, 7, 5, 9};
    struct Case {
        int32_t value;
        int64_t index;
    } cases[] = {{5, 0}, {7, 1}, {9, 3}, {4, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(ylArray_indexOf(values, values + 4, &c.value, 4), c.index) << c.value;
        EXPECT_EQ(ylArray_contains(values, values + 4, &c.value, 4), c.index != -1) << c.value;
    }
    // Equal begin and end pointers make an empty range, so the 5 stored at that very address must
    // not be found.
    int32_t five = 5;
    EXPECT_EQ(ylArray_indexOf(values, values, &five, 4), -1);
    EXPECT_FALSE(ylArray_contains(values, values, &five, 4));
    // Whole elements are compared, not their first bytes.
    const uint16_t pairs[] = {0x0102, 0x0103};
    const uint16_t wanted = 0x0103;
    EXPECT_EQ(ylArray_indexOf(pairs, pairs + 2, &wanted, 2), 1);
}

TEST(ArrayAlgorithms, RemoveKeepsOrderRemoveUnorderedSwaps) {
    // Ordered removal closes gaps by moving later elements down; unordered removal fills a gap
    // from the end. For {1, 4, 1, 5, 1} a forward scan puts the last 1 into slot 0, has to look at
    // slot 0 again, fills it with 5, then drops the 1 at index 2: {5, 4}.
    struct Case {
        std::vector<int32_t> in;
        int32_t value;
        std::vector<int32_t> ordered;
        std::vector<int32_t> unordered;
    } cases[] = {
        {{1, 2, 1, 3}, 1, {2, 3}, {3, 2}}, {{1, 1, 1}, 1, {}, {}},
        {{2, 3}, 1, {2, 3}, {2, 3}},       {{}, 1, {}, {}},
        {{4, 5, 1}, 1, {4, 5}, {4, 5}},    {{1, 4, 1, 5, 1}, 1, {4, 5}, {5, 4}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> a = c.in;
        // The elements are moved in place and the new count is returned. The vector keeps its old
        // size, so just the first n elements are compared.
        uint64_t n = ylArray_remove(a.data(), a.size(), &c.value, 4);
        EXPECT_EQ(std::vector<int32_t>(a.begin(), a.begin() + n), c.ordered);
        std::vector<int32_t> b = c.in;
        n = ylArray_removeUnordered(b.data(), b.size(), &c.value, 4);
        EXPECT_EQ(std::vector<int32_t>(b.begin(), b.begin() + n), c.unordered);
    }
}

TEST(ArrayAlgorithms, EraseRangesAndIndexes) {
    struct Case {
        // {4, 0} is the edge: an index equal to the count is accepted as long as nothing is to be
        // erased there.
        uint64_t index;
        uint64_t number;
        const char* left;
    } cases[] = {
        {1, 2, "ad"}, {0, 4, ""}, {3, 1, "abc"}, {0, 1, "bcd"}, {2, 0, "abcd"}, {4, 0, "abcd"},
    };
    for (const Case& c : cases) {
        char a[4] = {'a', 'b', 'c', 'd'};
        uint64_t count = 4;
        // The count is updated through its pointer, and the result is the address of the erased
        // position. For {1, 2} that is a + 1, which now holds 'd'.
        void* at = ylArray_eraseIndex(a, &count, 1, c.index, c.number);
        EXPECT_EQ(at, a + c.index);
        EXPECT_EQ(std::string(a, count), c.left) << c.index << "+" << c.number;

        char b[4] = {'a', 'b', 'c', 'd'};
        // The first call lowered the count, so it is set again before the same case runs as a
        // half-open pointer range.
        count = 4;
        EXPECT_EQ(ylArray_erase(b, &count, 1, b + c.index, b + c.index + c.number), b + c.index);
        EXPECT_EQ(std::string(b, count), c.left) << c.index << "+" << c.number;
    }
    // Multi-byte elements move whole.
    int64_t wide[] = {10, 20, 30, 40, 50};
    // Erasing two elements at index 1 moves 40 and 50 down by 16 bytes, to indexes 1 and 2.
    uint64_t count = 5;
    ylArray_eraseIndex(wide, &count, 8, 1, 2);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(wide[0], 10);
    EXPECT_EQ(wide[1], 40);
    EXPECT_EQ(wide[2], 50);
}

TEST(ArrayAlgorithmsDeathTest, RangesOutsideTheArrayAreFatal) {
    char a[8] = {'a', 'b', 'c', 'd'};  // room past the count keeps a + 5 inside the object
    // Each death statement runs in a child process, so this count is still 4 for the next one.
    uint64_t count = 4;
    EXPECT_DEATH(ylArray_eraseIndex(a, &count, 1, 3, 2), "outside a count of 4");
    // Erasing nothing does not excuse an index beyond the count.
    EXPECT_DEATH(ylArray_eraseIndex(a, &count, 1, 5, 0), "outside a count of 4");
    // 1 + ~0ull wraps to 0, so a plain test of index + number against the count would let this
    // through.
    EXPECT_DEATH(ylArray_eraseIndex(a, &count, 1, 1, ~0ull), "outside a count of 4");
    EXPECT_DEATH(ylArray_erase(a, &count, 1, a + 2, a + 1), "outside the array");
    EXPECT_DEATH(ylArray_erase(a, &count, 1, a + 2, a + 5), "outside the array");
    int32_t one = 1;
    EXPECT_DEATH(ylArray_indexOf(a, a + 4, &one, 0), "element size must not be 0");
}

// ---------------------------------------------------------------------------
// Plain dynamic arrays

TEST(ArrayDynamic, GrowthRule) {
    // The branch depends on capacity times element size, not on the number of elements. An empty
    // array gets 64 / elementSize elements but at least one: 64 / 100 is 0 and becomes 1.
    struct Case {
        uint64_t capacity;
        uint64_t elementSize;
        uint64_t next;
    } cases[] = {
        {0, 8, 8},                                    // 64 bytes' worth
        {0, 3, 21},                                   // rounded down
        {0, 64, 1},        {0, 100, 1},   {8, 8, 16}, // doubles below 4096 bytes
        {511, 8, 1022},                               // 4088 bytes: still below the band
        {512, 8, 768},                                // 4096 bytes: by half
        {600, 8, 900},     {601, 8, 902},             // (3 × 601 + 1) / 2
        {16384, 8, 24576},                            // 131072 bytes: still in the band
        {16385, 8, 32770},                            // above it: doubles
        {20000, 8, 40000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ylArray_dynGrowCapacity(c.capacity, c.elementSize), c.next)
            << c.capacity << "x" << c.elementSize;
    }
    // The capacity is 2^63 + 1, whose double would wrap to 2; the result stops at the largest
    // value instead.
    EXPECT_EQ(ylArray_dynGrowCapacity(~0ull / 2 + 2, 1), ~0ull);
}

TEST(ArrayDynamic, GrowCountsElements) {
    // Null is a valid empty array: it has no size to point at, and growing it by nothing allocates
    // nothing.
    EXPECT_EQ(ylArray_dynSize(nullptr), 0u);
    EXPECT_EQ(ylArray_dynCapacity(nullptr), 0u);
    EXPECT_EQ(ylArray_dynSizePtr(nullptr), nullptr);
    EXPECT_EQ(ylArray_dynGrow(nullptr, 0, 8), nullptr);

    // The second argument is the number of elements to add room for, not the total.
    auto* a = static_cast<uint64_t*>(ylArray_dynGrow(nullptr, 1, 8));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ylArray_dynCapacity(a), 8u);
    EXPECT_EQ(ylArray_dynSize(a), 0u);
    for (uint64_t i = 0; i < 8; ++i) {
        a[i] = i * 11;
    }
    *ylArray_dynSizePtr(a) = 8;
    EXPECT_EQ(ylArray_dynGrow(a, 0, 8), a); // room already there

    // Size 8 plus 1 exceeds the capacity of 8, so the array grows and may move; the old pointer
    // must not be used afterwards.
    a = static_cast<uint64_t*>(ylArray_dynGrow(a, 1, 8));
    EXPECT_EQ(ylArray_dynCapacity(a), 16u);
    EXPECT_EQ(ylArray_dynSize(a), 8u);
    for (uint64_t i = 0; i < 8; ++i) {
        EXPECT_EQ(a[i], i * 11);
    }
    // Several growth steps at once.
    a = static_cast<uint64_t*>(ylArray_dynGrow(a, 1000, 8));
    // 8 + 1000 elements need 1008 places. 768 falls short, so one more step is taken, and the
    // result is not trimmed to 1008.
    EXPECT_EQ(ylArray_dynCapacity(a), 1152u); // 16 ... 512 doubling, then 768, 1152 by half
    ylArray_dynFree(a);
    ylArray_dynFree(nullptr);

    void* big = ylArray_dynGrow(nullptr, 1, 100);
    EXPECT_EQ(ylArray_dynCapacity(big), 1u);
    ylArray_dynFree(big);
}

TEST(ArrayDynamic, ReserveIsExact) {
    EXPECT_EQ(ylArray_dynReserve(nullptr, 0, 4), nullptr);
    // Reserve takes the total capacity wanted, and gives exactly that instead of following the
    // growth steps.
    void* a = ylArray_dynReserve(nullptr, 10, 4);
    EXPECT_EQ(ylArray_dynCapacity(a), 10u);
    EXPECT_EQ(ylArray_dynSize(a), 0u);
    *ylArray_dynSizePtr(a) = 3;
    // A request below the present capacity changes nothing; reserving does not shrink.
    EXPECT_EQ(ylArray_dynReserve(a, 5, 4), a);
    EXPECT_EQ(ylArray_dynCapacity(a), 10u);
    a = ylArray_dynReserve(a, 1000, 4);
    EXPECT_EQ(ylArray_dynCapacity(a), 1000u);
    EXPECT_EQ(ylArray_dynSize(a), 3u);
    ylArray_dynFree(a);
}

TEST(ArrayDynamic, ChangeCapacityClampsTheSize) {
    // {10, 4} cuts the size down to the new capacity, while {10, 40} and {0, 1} show that extra
    // room does not raise it.
    struct Case {
        uint64_t size;
        uint64_t capacity;
        uint64_t sizeAfter;
    } cases[] = {{10, 40, 10}, {10, 10, 10}, {10, 4, 4}, {0, 1, 0}};
    for (const Case& c : cases) {
        auto* a = static_cast<char*>(ylArray_dynReserve(nullptr, 16, 1));
        memcpy(a, "0123456789abcdef", 16);
        *ylArray_dynSizePtr(a) = c.size;
        a = static_cast<char*>(ylArray_dynChangeCapacity(a, c.capacity));
        EXPECT_EQ(ylArray_dynCapacity(a), c.capacity);
        EXPECT_EQ(ylArray_dynSize(a), c.sizeAfter) << c.capacity;
        // Every element the size still claims is inside the allocation and kept.
        EXPECT_EQ(std::string(a, ylArray_dynSize(a)), std::string("0123456789", c.sizeAfter));
        // Capacity 0 gives null, the empty array, which leaves nothing for ylArray_dynFree.
        EXPECT_EQ(ylArray_dynChangeCapacity(a, 0), nullptr);
    }
    void* fresh = ylArray_dynChangeCapacity(nullptr, 7);
    EXPECT_EQ(ylArray_dynCapacity(fresh), 7u);
    EXPECT_EQ(ylArray_dynSize(fresh), 0u);
    ylArray_dynFree(fresh);
    EXPECT_EQ(ylArray_dynChangeCapacity(nullptr, 0), nullptr);
}

TEST(ArrayDynamicDeathTest, OverflowingGrowthIsOutOfMemory) {
    void* a = ylArray_dynGrow(nullptr, 1, 8);
    // The element count fits in 64 bits but its size in bytes does not; such a product must end in
    // the out-of-memory stop, not wrap round.
    EXPECT_DEATH(ylArray_dynGrow(a, ~0ull, 8), "Out of memory \\(failed to allocate");
    EXPECT_DEATH(ylArray_dynGrow(a, ~0ull / 4, 8), "Out of memory \\(failed to allocate");
    EXPECT_DEATH(ylArray_dynReserve(a, ~0ull / 2, 4), "Out of memory \\(failed to allocate");
    EXPECT_DEATH(ylArray_dynChangeCapacity(a, ~0ull - 8), "Out of memory \\(failed to allocate");
    EXPECT_DEATH(ylArray_dynGrowCapacity(0, 0), "element size must not be 0");
    ylArray_dynFree(a);
}

// ---------------------------------------------------------------------------
// Reallocation through an allocator

struct ResizeRecorder {
    YlAllocator record;
    int allocs = 0;
    int resizes = 0;
    std::vector<uint64_t> deallocSizes;
    std::vector<uint64_t> resizeOldSizes;
    // Makes doResize return null without touching the block, which stays valid for the caller to
    // release.
    bool resizeFails = false;

    // The state argument points at the place holding the recorder's address, hence the extra
    // dereference.
    static ResizeRecorder* self(void* state) { return *static_cast<ResizeRecorder**>(state); }
    // The alignment is ignored, as malloc already satisfies the 8 bytes these tests ask for.
    static void* doAlloc(void* state, uint64_t size, uint64_t) {
        ++self(state)->allocs;
        return malloc(size);
    }
    static void doDealloc(void* state, void* block, uint64_t size) {
        self(state)->deallocSizes.push_back(size);
        free(block);
    }
    static void* doResize(void* state, void* block, uint64_t oldSize, uint64_t newSize) {
        ResizeRecorder* r = self(state);
        ++r->resizes;
        r->resizeOldSizes.push_back(oldSize);
        return r->resizeFails ? nullptr : realloc(block, newSize);
    }
    explicit ResizeRecorder(bool withResize) {
        // A null resize callback leaves the caller with allocating, copying and releasing.
        record = YlAllocator{doAlloc, doDealloc, withResize ? doResize : nullptr,
                             reinterpret_cast<uintptr_t>(this)};
    }
};

TEST(ArrayReallocate, KeepContentsCopiesTheSmallerSize) {
    ResizeRecorder r(false);
    auto* p = static_cast<char*>(ylArray_reallocateKeepContents(nullptr, 0, 64, 8, &r.record));
    memcpy(p, "0123456789abcdef", 16);
    p = static_cast<char*>(ylArray_reallocateKeepContents(p, 64, 16, 8, &r.record));
    EXPECT_EQ(memcmp(p, "0123456789abcdef", 16), 0);
    // Growing from 16 to 128 may copy just 16 bytes; more would read past the old block.
    p = static_cast<char*>(ylArray_reallocateKeepContents(p, 16, 128, 8, &r.record));
    EXPECT_EQ(memcmp(p, "0123456789abcdef", 16), 0);
    EXPECT_EQ(ylArray_reallocateKeepContents(p, 128, 0, 8, &r.record), nullptr);
    // Each release is told the size the block had: 64 and 16 at the two moves, 128 at the final
    // one.
    EXPECT_EQ(r.deallocSizes, (std::vector<uint64_t>{64, 16, 128}));

    ResizeRecorder withResize(true);
    p = static_cast<char*>(ylArray_reallocateKeepContents(nullptr, 0, 16, 8, &withResize.record));
    p = static_cast<char*>(ylArray_reallocateKeepContents(p, 16, 32, 8, &withResize.record));
    EXPECT_EQ(withResize.resizes, 1);
    EXPECT_EQ(withResize.allocs, 1);
    ylArray_reallocateKeepContents(p, 32, 0, 8, &withResize.record);
}

TEST(ArrayReallocate, LooseContentsNeverCopies) {
    for (bool withResize : {false, true}) {
        for (bool resizeFails : {false, true}) {
            ResizeRecorder r(withResize);
            r.resizeFails = resizeFails;
            void* p = ylArray_reallocateLooseContents(nullptr, 32, 8, &r.record);
            EXPECT_EQ(r.allocs, 1);
            // No old size is passed here, so the allocator is told 0 in both its resize and its
            // release callback.
            p = ylArray_reallocateLooseContents(p, 64, 8, &r.record);
            ASSERT_NE(p, nullptr);
            if (withResize) {
                EXPECT_EQ(r.resizeOldSizes, std::vector<uint64_t>{0});
            }
            // Without a working resize the block is replaced: a second allocation and one release.
            // The final call with size 0 then adds one more release.
            bool moved = !withResize || resizeFails;
            EXPECT_EQ(r.allocs, moved ? 2 : 1);
            EXPECT_EQ(r.deallocSizes, moved ? std::vector<uint64_t>{0} : std::vector<uint64_t>{});
            EXPECT_EQ(ylArray_reallocateLooseContents(p, 0, 8, &r.record), nullptr);
            EXPECT_EQ(r.deallocSizes.size(), moved ? 2u : 1u);
        }
    }
}

} // namespace
