/*
 * Checks how a growable array of plain values and a byte block of mixed-size items choose
 * capacities, call their allocator and keep their contents. The allocator tests clear the record
 * of calls, run one operation and compare the calls it made with the expected ones, under
 * allocators that offer no resize, refuse it, or move the block. The recorder is declared ahead of
 * the arrays that use it, because their destructors still release through it. Where that last
 * release matters, an inner scope ends the array first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fatal_capture.h"
#include "recording_allocator.h"
#include "yl_core/dynarray.h"
#include "yl_core/variedarray.h"
#include "yl_runtime/yl_memory.h"

using yorla::DynArray;
using yorla::DynArrayImpl;
using yorla::VariedArray;
using Call = RecordingAllocator::Call;
using Resize = RecordingAllocator::Resize;

namespace {

template <class T> std::vector<T> contents(const DynArray<T>& array) {
    return std::vector<T>(array.begin(), array.end());
}

// Appends one by one, so capacity follows the growth rule: three uint32_t values put into an empty
// array leave room for 16, not 3.
template <class T> void fill(DynArray<T>& array, std::initializer_list<T> values) {
    for (const T& value : values) {
        array.push_back(value);
    }
}

// ---------------------------------------------------------------- growth

TEST(DynArrayGrowth, FirstGrowthAndBandLimits) {
    struct Case {
        uint32_t capacity, elementSize, grown;
    };
    // An empty array starts with 64 bytes' worth of elements, but at least one: 64 / 24 gives 2,
    // while 64 / 65 gives 0 and so becomes 1. With 4-byte elements growth doubles up to 1023,
    // takes 1.5 times from 1024 to 32768, rounded up (1025 gives 1538), and doubles again from
    // 32769.
    const Case cases[] = {
        {0, 1, 64},
        {0, 4, 16},
        {0, 8, 8},
        {0, 24, 2},
        {0, 64, 1},
        {0, 65, 1},
        {0, 1000, 1},
        {1023, 4, 2046},
        {1024, 4, 1536},
        {1025, 4, 1538},
        {32768, 4, 49152},
        {32769, 4, 65538},
        {16, 4, 32},
        {1, 65, 2},
        // A count beyond 32 bits is not a capacity; growth stops at the largest one.
        {0x80000000u, 1, UINT32_MAX},
        {UINT32_MAX, 1, UINT32_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DynArrayImpl::grownCapacity(c.capacity, c.elementSize), c.grown)
            << c.capacity << " x " << c.elementSize;
    }
}

TEST(DynArrayGrowth, AppendingTakesTheGrownCapacityOrTheNeed) {
    uint32_t ten[10] = {}, twenty[20] = {};
    DynArray<uint32_t> a, b;
    // The larger of grown capacity and need wins. An empty uint32_t array would grow to 64 / 4 =
    // 16, which covers 10 elements but not 20.
    a.add(ten, 10);
    b.add(twenty, 20);
    EXPECT_EQ(a.capacity(), 16u);
    EXPECT_EQ(b.capacity(), 20u);
    // Growing by need from 20: the grown capacity 40 beats 21.
    b.push_back(1);
    EXPECT_EQ(b.capacity(), 40u);
    // reserve and assign take exactly what is asked.
    DynArray<uint32_t> c;
    c.reserve(3);
    EXPECT_EQ(c.capacity(), 3u);
    c.reserve(2);
    EXPECT_EQ(c.capacity(), 3u);
    const uint32_t five[5] = {1, 2, 3, 4, 5};
    c.assign(five, five + 5);
    EXPECT_EQ(c.capacity(), 5u);
    EXPECT_EQ(contents(c), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

// The reserve sequence, call by call: the resize and release callbacks are told
// the bytes in use (0 when none); only dispose passes capacity x size.
TEST(DynArrayReserve, CallsTheAllocatorWithTheBytesInUse) {
    // A Call names the callback ('a' allocate, 'r' resize, 'd' release), then a byte size, then
    // the bytes in use for a resize. Growing 16 full elements to 32 asks for 32 x 4 = 128 with 16
    // x 4 = 64 in use.
    struct Case {
        Resize mode;
        std::vector<Call> growFull;  // 16 -> 32 elements, all 16 in use
        std::vector<Call> growEmpty; // cleared, reserve 100
        std::vector<Call> growThree; // 3 in use, reserve 200
    };
    // With contents to keep, the new block is allocated before the old one is released, since the
    // elements are copied across. With nothing in use the old block goes first, so the two are not
    // held together. A refused resize falls back to the same steps.
    const Case cases[] = {
        {Resize::None,
         {{'a', 128, 0}, {'d', 64, 0}},
         {{'d', 0, 0}, {'a', 400, 0}},
         {{'a', 800, 0}, {'d', 12, 0}}},
        {Resize::Refuse,
         {{'r', 128, 64}, {'a', 128, 0}, {'d', 64, 0}},
         {{'r', 400, 0}, {'d', 0, 0}, {'a', 400, 0}},
         {{'r', 800, 12}, {'a', 800, 0}, {'d', 12, 0}}},
        {Resize::Moves, {{'r', 128, 64}}, {{'r', 400, 0}}, {{'r', 800, 12}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        RecordingAllocator recorder(c.mode);
        {
            DynArray<uint32_t> a(&recorder.allocator);
            for (uint32_t i = 0; i < 16; ++i) {
                a.push_back(i * 7);
            }
            EXPECT_EQ(recorder.calls, (std::vector<Call>{{'a', 64, 0}}));
            EXPECT_EQ(recorder.lastAlignment, alignof(uint32_t));
            recorder.calls.clear();

            // 16 x 7 = 112 carries on the series, so one formula checks both the elements that
            // were moved and the new one.
            a.push_back(112);
            EXPECT_EQ(recorder.calls, c.growFull);
            EXPECT_EQ(a.capacity(), 32u);
            for (uint32_t i = 0; i < 17; ++i) {
                ASSERT_EQ(a[i], i * 7);
            }
            recorder.calls.clear();

            a.clear();
            EXPECT_EQ(a.capacity(), 32u);
            a.reserve(100);
            EXPECT_EQ(recorder.calls, c.growEmpty);
            recorder.calls.clear();

            fill(a, {5u, 6u, 7u});
            a.reserve(200);
            EXPECT_EQ(recorder.calls, c.growThree);
            EXPECT_EQ(contents(a), (std::vector<uint32_t>{5, 6, 7}));
            EXPECT_EQ(recorder.liveSize(a.data()), 800u);
            recorder.calls.clear();
        }
        // The destructor passes the whole capacity, 200 x 4 = 800 bytes, although only three
        // elements were in use.
        EXPECT_EQ(recorder.calls, (std::vector<Call>{{'d', 800, 0}}));
        EXPECT_TRUE(recorder.live.empty());
    }
}

TEST(DynArrayReserve, NullOwnerAllocatorBecomesTheDefaultAtFirstGrowth) {
    DynArray<uint64_t> a;
    EXPECT_EQ(a.allocator(), nullptr);
    // Reserving nothing needs no block, so the field stays null. The first real allocation fills
    // it in, and dispose keeps that choice.
    a.reserve(0);
    EXPECT_EQ(a.allocator(), nullptr);
    a.push_back(1);
    EXPECT_EQ(a.allocator(), ylMemory_defaultAllocator());
    a.dispose();
    EXPECT_EQ(a.allocator(), ylMemory_defaultAllocator());
    EXPECT_EQ(a.data(), nullptr);

    // The core writes into the field it is given.
    YlAllocator* field = nullptr;
    DynArrayImpl impl{};
    // init resolves a null allocator through the caller's field, and that same field must then be
    // given to dispose. A null source still yields a count and an exact capacity of 3.
    impl.init(nullptr, 3, 8, 8, &field);
    EXPECT_EQ(field, ylMemory_defaultAllocator());
    EXPECT_EQ(impl.count, 3u);
    EXPECT_EQ(impl.capacity, 3u);
    impl.dispose(field);
}

// Growing on the default allocator keeps the contents, through in-place resizes
// and moves alike.
TEST(DynArrayReserve, LongAppendOnTheDefaultAllocatorKeepsEveryElement) {
    DynArray<uint32_t> a;
    std::vector<uint32_t> model;
    for (uint32_t i = 0; i < 100000; ++i) {
        // The product wraps modulo 2^32. As the multiplier is odd, no two indexes here give the
        // same value, so a lost or misplaced element cannot match by chance.
        uint32_t value = i * 2654435761u;
        a.push_back(value);
        model.push_back(value);
    }
    EXPECT_EQ(contents(a), model);
}

TEST(DynArrayReserve, AppendingFromItselfWhileGrowing) {
    RecordingAllocator recorder(Resize::None);
    DynArray<uint32_t> a(&recorder.allocator);
    for (uint32_t i = 0; i < 16; ++i) {
        a.push_back(i + 100);
    }
    a.push_back(a[3]);       // full: the block moves under the value
    a.add(a.data() + 1, 16); // 17 + 16 > 32: moves again
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < 16; ++i) {
        expected.push_back(i + 100);
    }
    expected.push_back(103);
    // Copied out first, because a std::vector may not insert a range of its own elements.
    std::vector<uint32_t> appended(expected.begin() + 1, expected.begin() + 17);
    expected.insert(expected.end(), appended.begin(), appended.end());
    EXPECT_EQ(contents(a), expected);
    // Growth from 32 gave a block of 64 for the 33 elements, so 70 moves it once more while the
    // fill value is still a reference to a[0].
    a.resize(70, a[0]);
    EXPECT_EQ(a[69], 100u);
}

// ---------------------------------------------------------------- operations

TEST(DynArrayOperations, EraseUnorderedFillsTheGapFromTheEnd) {
    struct Case {
        std::vector<uint32_t> before;
        uint32_t first, last;
        std::vector<uint32_t> after;
    };
    // Elements from the end fill the gap and keep their order among themselves: removing 0..2 of
    // five brings 13 and 14 to the front. If fewer elements follow the range than it held, just
    // those move, as with 13 when 0..3 of four goes.
    const Case cases[] = {
        {{10, 11, 12, 13}, 1, 2, {10, 13, 12}},
        {{10, 11, 12, 13, 14}, 0, 2, {13, 14, 12}},
        {{10, 11, 12, 13}, 0, 3, {13}},
        {{10, 11, 12, 13}, 2, 4, {10, 11}}, // reaches the end: cut off
        {{10, 11, 12, 13}, 1, 1, {10, 11, 12, 13}},
        {{10, 11, 12, 13, 14, 15}, 1, 3, {10, 14, 15, 13}},
    };
    for (const Case& c : cases) {
        DynArray<uint32_t> a;
        a.add(c.before.data(), static_cast<uint32_t>(c.before.size()));
        uint32_t* result = a.eraseUnordered(a.get(c.first), a.get(c.last));
        EXPECT_EQ(result, a.get(c.first));
        EXPECT_EQ(contents(a), c.after) << c.first << ".." << c.last;
    }
}

TEST(DynArrayOperations, EraseKeepsTheOrder) {
    struct Case {
        uint32_t first, last;
        std::vector<uint32_t> after;
    };
    const Case cases[] = {
        {1, 3, {10, 13, 14}}, {0, 5, {}}, {4, 5, {10, 11, 12, 13}}, {2, 2, {10, 11, 12, 13, 14}}};
    for (const Case& c : cases) {
        DynArray<uint32_t> a;
        fill(a, {10u, 11u, 12u, 13u, 14u});
        EXPECT_EQ(a.erase(a.get(c.first), a.get(c.last)), a.get(c.first));
        EXPECT_EQ(contents(a), c.after);
    }
}

TEST(DynArrayOperations, RemoveEveryMatch) {
    struct Case {
        std::vector<uint32_t> before;
        uint32_t value;
        bool unordered;
        uint32_t removed;
        std::vector<uint32_t> after;
    };
    // Unordered removal must look again at a slot it has filled from the end, or 7, 7, 7 would
    // keep a 7. In 1, 2, 1, 3 the first 1 is replaced by 3, then the second 1, by now last, is cut
    // off, leaving 3, 2.
    const Case cases[] = {
        {{7, 7, 1, 7}, 7, false, 3, {1}},
        {{7, 1, 2}, 7, true, 1, {2, 1}},
        {{1, 2, 1, 3}, 1, false, 2, {2, 3}},
        {{1, 2, 1, 3}, 1, true, 2, {3, 2}},
        {{7, 7, 7}, 7, true, 3, {}},
        {{1, 2, 3}, 9, false, 0, {1, 2, 3}},
        {{}, 9, true, 0, {}},
    };
    for (const Case& c : cases) {
        DynArray<uint32_t> a;
        a.add(c.before.data(), static_cast<uint32_t>(c.before.size()));
        uint32_t removed = c.unordered ? a.removeUnordered(c.value) : a.remove(c.value);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(contents(a), c.after);
    }
    // The value may be an element itself.
    DynArray<uint32_t> a;
    fill(a, {4u, 5u, 4u});
    // The argument refers to slot 0, which the 5 overwrites during removal. The value has to be
    // taken beforehand, or the last 4 would be compared with 5 and stay.
    EXPECT_EQ(a.remove(a[0]), 2u);
    EXPECT_EQ(contents(a), (std::vector<uint32_t>{5}));
}

TEST(DynArrayOperations, ResizeAssignAddAndCopy) {
    DynArray<uint16_t> a;
    uint16_t* first = a.resize(3, uint16_t(0xABCD));
    EXPECT_EQ(first, a.data());
    EXPECT_EQ(contents(a), (std::vector<uint16_t>{0xABCD, 0xABCD, 0xABCD}));
    EXPECT_EQ(a.capacity(), 32u);
    // Shrinking returns the end; growing returns the first new element.
    EXPECT_EQ(a.resize(1), a.data() + 1);
    EXPECT_EQ(a.resize(1), a.data() + 1);
    EXPECT_EQ(a.resize(2, uint16_t(7)), a.data() + 1);
    EXPECT_EQ(contents(a), (std::vector<uint16_t>{0xABCD, 7}));

    const uint16_t values[] = {1, 2, 3};
    EXPECT_EQ(a.add(values, 0), a.end());
    EXPECT_EQ(a.count(), 2u);
    uint16_t* added = a.add(values, 3);
    EXPECT_EQ(added, a.data() + 2);
    EXPECT_EQ(contents(a), (std::vector<uint16_t>{0xABCD, 7, 1, 2, 3}));

    // contains asks whether an address lies among the elements in use; it does not compare values.
    EXPECT_TRUE(a.contains(a.data()));
    EXPECT_TRUE(a.contains(a.data() + 4));
    EXPECT_FALSE(a.contains(a.data() + 5)); // within capacity, not in use
    EXPECT_FALSE(a.contains(a.data() - 1));

    uint16_t out[8] = {};
    EXPECT_EQ(a.copy(out, 2), 2u);
    EXPECT_EQ(a.copy(out, 8), 5u);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 6), (std::vector<uint16_t>{0xABCD, 7, 1, 2, 3, 0}));

    a.pop_back();
    // fillMemory sets bytes, so two bytes of 0x11 make each element 0x1111. The count is 4 by now,
    // which leaves the popped 3 standing in the block.
    a.fillMemory(0x11);
    EXPECT_EQ(contents(a), (std::vector<uint16_t>(4, 0x1111)));
    EXPECT_EQ(a[4], 3u); // beyond the count: untouched

    uint32_t capacity = a.capacity();
    uint16_t* block = a.data();
    a.assign(values, values);
    EXPECT_EQ(a.count(), 0u);
    EXPECT_EQ(a.capacity(), capacity);
    EXPECT_EQ(a.data(), block);
    // A range inside the array itself.
    a.assign(values, values + 3);
    // Source and destination overlap: elements 1 and 2 move down to 0 and 1, so the block must not
    // be emptied or replaced before they are read.
    a.assign(a.data() + 1, a.data() + 3);
    EXPECT_EQ(contents(a), (std::vector<uint16_t>{2, 3}));
}

TEST(DynArrayOperations, ShrinkSwapAndDispose) {
    struct Case {
        Resize mode;
        std::vector<Call> shrinkThree; // 3 of 16 in use
    };
    // The elements sit in the first growth's 16, so the block shrinks from 64 to 3 x 4 = 12 bytes.
    // The second 12 in a resize is the bytes in use.
    const Case cases[] = {
        {Resize::None, {{'a', 12, 0}, {'d', 12, 0}}},
        {Resize::Refuse, {{'r', 12, 12}, {'a', 12, 0}, {'d', 12, 0}}},
        {Resize::Moves, {{'r', 12, 12}}},
    };
    for (const Case& c : cases) {
        RecordingAllocator recorder(c.mode);
        DynArray<uint32_t> a(&recorder.allocator);
        a.dispose();
        a.shrinkToFit();
        EXPECT_TRUE(recorder.calls.empty()) << "nothing allocated, nothing to release";

        fill(a, {1u, 2u, 3u});
        recorder.calls.clear();
        a.shrinkToFit();
        EXPECT_EQ(recorder.calls, c.shrinkThree);
        EXPECT_EQ(a.capacity(), 3u);
        EXPECT_EQ(contents(a), (std::vector<uint32_t>{1, 2, 3}));

        a.reserve(10);
        a.clear();
        recorder.calls.clear();
        // With no elements left, shrinking gives up the block altogether and, like dispose, passes
        // the capacity: 10 x 4 = 40 bytes rather than 0.
        a.shrinkToFit();
        EXPECT_EQ(recorder.calls, (std::vector<Call>{{'d', 40, 0}}));
        EXPECT_EQ(a.data(), nullptr);
        EXPECT_EQ(a.capacity(), 0u);
        EXPECT_TRUE(recorder.live.empty());
    }

    RecordingAllocator other;
    DynArray<uint32_t> a, b(&other.allocator);
    fill(a, {1u});
    fill(b, {2u, 3u});
    // Allocators travel with their blocks; otherwise a block would be released through an
    // allocator that did not make it. a has held the default one since its first append.
    a.swap(b);
    EXPECT_EQ(contents(a), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(a.allocator(), &other.allocator);
    EXPECT_EQ(contents(b), (std::vector<uint32_t>{1}));
    EXPECT_EQ(b.allocator(), ylMemory_defaultAllocator());

    DynArray<uint32_t> moved(std::move(a));
    EXPECT_EQ(contents(moved), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(a.data(), nullptr);
    // Move assignment releases the block held until now, so nothing from other is live even though
    // moved and b are still in scope.
    moved = std::move(b);
    EXPECT_EQ(contents(moved), (std::vector<uint32_t>{1}));
    EXPECT_EQ(other.live.size(), 0u);
}

// ---------------------------------------------------------------- varied array

TEST(VariedArray, PacksItemsAtTheirAlignment) {
    RecordingAllocator recorder;
    {
        VariedArray items(&recorder.allocator);
        uint8_t* first = static_cast<uint8_t*>(items.implAdd(24, 8));
        // implAdd allocates twice the need, 2 x 24 = 48 bytes, and aligns the block to 16 although
        // this item asks for 8.
        EXPECT_EQ(recorder.calls, (std::vector<Call>{{'a', 48, 0}}));
        EXPECT_EQ(recorder.lastAlignment, 16u);
        EXPECT_EQ(first, items.data());
        memset(items.data() + 24, 0xEE, 24); // stale bytes where padding will be
        EXPECT_EQ(static_cast<uint8_t*>(items.implAdd(4, 4)) - items.data(), 24);
        // The second item ends at 28, so one aligned to 8 starts at 32. Bytes 28 to 31 become
        // padding and are zeroed, which the stale 0xEE makes visible.
        EXPECT_EQ(static_cast<uint8_t*>(items.implAdd(8, 8)) - items.data(), 32);
        for (int i = 28; i < 32; ++i) {
            EXPECT_EQ(items.data()[i], 0) << i;
        }
        EXPECT_EQ(items.data()[24], 0xEE); // the caller's own bytes are left alone
        EXPECT_EQ(items.size(), 40u);

        // Growth moves the block: offsets and bytes survive, the need doubles.
        memset(items.data(), 0x5A, 40);
        recorder.calls.clear();
        // 40 rounds up to 48 and the item ends at 64, past the capacity of 48, so 2 x 64 = 128
        // bytes are allocated. The release is told the 40 bytes used before this item.
        EXPECT_EQ(static_cast<uint8_t*>(items.implAdd(16, 16)) - items.data(), 48);
        EXPECT_EQ(recorder.calls, (std::vector<Call>{{'a', 128, 0}, {'d', 40, 0}}));
        EXPECT_EQ(items.capacity(), 128u);
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(items.data()[i], 0x5A) << i;
        }
        EXPECT_EQ(items.data()[40], 0);

        items.reserve(64); // smaller: nothing
        EXPECT_EQ(items.capacity(), 128u);
        items.reserve(200);
        EXPECT_EQ(items.capacity(), 200u);
        EXPECT_EQ(items.size(), 64u);
        recorder.calls.clear();
    }
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{'d', 200, 0}}));
    EXPECT_TRUE(recorder.live.empty());

    VariedArray sized(100, nullptr);
    EXPECT_EQ(sized.allocator(), ylMemory_defaultAllocator());
    EXPECT_EQ(sized.capacity(), 100u);
    EXPECT_EQ(sized.size(), 0u);
    EXPECT_EQ(sized.implAdd(3, 1), sized.data());
    VariedArray unset;
    // Unlike DynArray, reserving 0 here does set the default allocator, though no block is made.
    unset.reserve(0);
    EXPECT_EQ(unset.allocator(), ylMemory_defaultAllocator());
    EXPECT_EQ(unset.data(), nullptr);
}

// ---------------------------------------------------------------- out of memory

TEST(DynArrayDeathTest, FailedAllocationsAreOutOfMemory) {
    RecordingAllocator recorder;
    // The byte counts show which rule sized each request: 64 from the first growth, exactly 3 x 4
    // = 12 from init, 2 x 24 = 48 from implAdd and 10 from reserve.
    recorder.failing = true;
    DynArray<uint32_t> a(&recorder.allocator);
    EXPECT_FATAL(a.push_back(1), "Out of memory \\(failed to allocate 64 bytes\\)");
    uint32_t three[3] = {};
    EXPECT_FATAL(a.init(three, 3), "Out of memory \\(failed to allocate 12 bytes\\)");
    VariedArray items(&recorder.allocator);
    EXPECT_FATAL(items.implAdd(24, 8), "Out of memory \\(failed to allocate 48 bytes\\)");
    EXPECT_FATAL(items.reserve(10), "Out of memory \\(failed to allocate 10 bytes\\)");

    // A count that would pass 32 bits fails before anything is written.
    uint8_t byte = 0;
    // UINT32_MAX - 2 + 5 is 4294967298, two more than 2^32. In 32 bits the sum would wrap to 2 and
    // seem to fit, so it has to be formed in a wider type. The block is really one byte long and
    // must not be touched.
    DynArrayImpl full{&byte, UINT32_MAX - 2, UINT32_MAX - 2, 1, 1};
    YlAllocator* field = &recorder.allocator;
    EXPECT_FATAL(full.add(&byte, 5, &field), "Out of memory \\(failed to allocate 4294967298 bytes\\)");
}

} // namespace
