/*
 * Checks the allocator adaptors by handing them small ranges and comparing the exact offsets, null
 * returns and backing calls that follow. The early tests drive one adaptor each through the
 * generic `ylAllocator_*` functions, then look into its state to see what a call left behind.
 * Sizes are picked to land exactly on a limit or one byte past it. The last test runs a growing
 * array over every adaptor, which exercises allocation, resizing and release together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "memory_test_support.h"
#include "recording_allocator.h"
#include "yl_core/allocator_adaptors.h"
#include "yl_core/dynarray.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;
using Call = RecordingAllocator::Call;

namespace {

// A range that starts at a multiple of 16.
struct Range {
    alignas(16) uint8_t bytes[256];
};

// Offsets keep the expectations independent of where the range lies. Since its base is a multiple
// of 16, an offset that is a multiple of 8 or 16 is an equally aligned address.
int64_t offsetIn(const Range& range, const void* block) {
    return static_cast<const uint8_t*>(block) - range.bytes;
}

// The bytes used up so far, alignment padding included.
uint64_t topOf(const LinearAllocatorImpl& impl, const Range& range) {
    return impl.top - reinterpret_cast<uintptr_t>(range.bytes);
}

TEST(LinearAllocator, BumpsThroughItsRangeAndResizesOnlyTheNewestBlock) {
    Range range;
    LinearAllocator linear(range.bytes, 100);
    YlAllocator* allocator = linear.allocator();
    void* forty = ylAllocator_alloc(allocator, 40, 8);
    EXPECT_EQ(offsetIn(range, forty), 0);
    // 40 + 70 = 110 exceeds 100. The failed call must leave the top at 40, or the 60 bytes asked
    // for next would no longer fit.
    EXPECT_EQ(ylAllocator_alloc(allocator, 70, 8), nullptr);
    EXPECT_EQ(topOf(linear.impl, range), 40u);
    EXPECT_NE(ylAllocator_alloc(allocator, 60, 1), nullptr) << "exactly to the end";
    EXPECT_EQ(ylAllocator_alloc(allocator, 1, 1), nullptr);

    linear.impl.reset();
    void* first = ylAllocator_alloc(allocator, 10, 8);
    // The first block ends at 10, which rounds up to 16 for this alignment; the block then ends at
    // 32.
    void* second = ylAllocator_alloc(allocator, 16, 16);
    EXPECT_EQ(offsetIn(range, first), 0);
    EXPECT_EQ(offsetIn(range, second), 16);
    EXPECT_EQ(ylAllocator_resizeAlloc(allocator, second, 16, 32), second);
    EXPECT_EQ(topOf(linear.impl, range), 48u);
    // Bytes 10 to 15 are only padding, yet the older block may not grow into them: what counts is
    // being the newest block, not having room behind it.
    EXPECT_EQ(ylAllocator_resizeAlloc(allocator, first, 10, 12), nullptr);
    // 16 + 85 = 101, one byte too many. The shrink that follows ends the block at 16 + 8 = 24.
    EXPECT_EQ(ylAllocator_resizeAlloc(allocator, second, 32, 85), nullptr) << "past the end";
    EXPECT_EQ(ylAllocator_resizeAlloc(allocator, second, 32, 8), second) << "shrinking gives bytes back";
    EXPECT_EQ(topOf(linear.impl, range), 24u);
    ylAllocator_freeSize(allocator, second, 8); // does nothing
    EXPECT_EQ(topOf(linear.impl, range), 24u);

    // The core places start + offset at the alignment.
    LinearAllocatorImpl impl(range.bytes, sizeof(range.bytes));
    // With offset 8 the block starts at 8, so that 8 + 8 = 16 is aligned. It ends at 32, where the
    // next block starts without padding.
    EXPECT_EQ(offsetIn(range, impl.allocate(24, 16, 8)), 8);
    EXPECT_EQ(offsetIn(range, impl.allocate(4, 0, 0)), 32) << "alignment 0 counts as 1";
    EXPECT_TRUE(impl.isFromHeap(range.bytes + 255));
    EXPECT_FALSE(impl.isFromHeap(range.bytes + 256));
    EXPECT_EQ(impl.heap(), range.bytes);

    LinearAllocator empty;
    EXPECT_EQ(ylAllocator_alloc(empty.allocator(), 1, 1), nullptr);
}

TEST(BackedAllocator, SpillsToItsBackingAndReleasesOnlyWhatCameFromThere) {
    RecordingAllocator recorder(RecordingAllocator::Resize::Refuse);
    Range range;
    BackedAllocator<LinearAllocatorImpl> backed(range.bytes, 64, &recorder.allocator);
    YlAllocator* allocator = backed.allocator();
    void* inside = ylAllocator_alloc(allocator, 48, 16);
    EXPECT_EQ(offsetIn(range, inside), 0);
    // Only 16 of the 64 bytes are left, so these 32 come from the recorder.
    void* outside = ylAllocator_alloc(allocator, 32, 16);
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{'a', 32, 0}}));
    // The inside block grows to exactly the end of the range, and the backing hears nothing of it.
    EXPECT_EQ(ylAllocator_resizeAlloc(allocator, inside, 48, 64), inside);
    EXPECT_EQ(ylAllocator_resizeAlloc(allocator, outside, 32, 40), nullptr);
    ylAllocator_freeSize(allocator, inside, 64);
    ylAllocator_freeSize(allocator, nullptr, 0);
    ylAllocator_freeSize(allocator, outside, 40);
    // Resizing and freeing the outside block reach the backing; freeing the inside block or null
    // does not.
    EXPECT_EQ(recorder.calls, (std::vector<Call>{{'a', 32, 0}, {'r', 40, 32}, {'d', 40, 0}}));
    EXPECT_TRUE(recorder.live.empty());
}

TEST(BufferedAllocator, BackedBufferServesSmallBlocksAndTheDefaultAllocatorLargeOnes) {
    BufferedAllocator<1024, BackedAllocator<LinearAllocatorImpl>> buffered;
    YlAllocator* allocator = buffered.allocator();
    int32_t live = ylMemory_numRuntimeAllocations();
    void* small = ylAllocator_alloc(allocator, 100, 8);
    EXPECT_EQ(small, buffered.buffer());
    // The buffer has 924 bytes left, so this goes to the default allocator and raises the
    // runtime's allocation count by one until it is freed.
    void* large = ylAllocator_alloc(allocator, 2000, 8);
    EXPECT_FALSE(buffered.backing().impl.isFromHeap(large));
    EXPECT_EQ(buffered.backing().backing, ylMemory_defaultAllocator());
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), live + 1);
    memset(large, 0x5A, 2000);
    ylAllocator_freeSize(allocator, small, 100); // ignored
    ylAllocator_freeSize(allocator, large, 2000);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), live);
    // The small block ended at 100, which rounds up to 104 for alignment 8. Had its release
    // counted, this block would start at 0 again.
    EXPECT_EQ(ylAllocator_alloc(allocator, 100, 8), buffered.buffer() + 104) << "buffer blocks stay taken";
}

TEST(BufferedAllocator, BackedReturnsNullBeforeTheMemorySystemRuns) {
    // The flag cleared here is global, so the change is kept to the child. The first 32 bytes fit
    // in the buffer; the next 64 need a backing, and none is picked up while the flag is false.
    EXPECT_IN_CHILD({
        BufferedAllocator<64, BackedAllocator<LinearAllocatorImpl>> buffered;
        ylMemory_isInitialized = false;
        CHILD_CHECK(ylAllocator_alloc(buffered.allocator(), 32, 8) == buffered.buffer());
        CHILD_CHECK(ylAllocator_alloc(buffered.allocator(), 64, 8) == nullptr);
        CHILD_CHECK(buffered.backing().backing == nullptr);
        ylMemory_isInitialized = true;
    });
}

TEST(BufferedAllocator, TempBufferThenBlocksOfTheTemporaryAllocator) {
    BufferedAllocator<128, TempAllocator> buffered;
    YlAllocator* allocator = buffered.allocator();
    const YlTempAllocator& temp = buffered.backing().temp;
    // The first 8 bytes of the buffer hold the link to the following block, 0 while there is none,
    // so user blocks start at 8.
    uint64_t link;
    memcpy(&link, buffered.buffer(), sizeof(link));
    EXPECT_EQ(link, 0u);
    EXPECT_EQ(temp.nextBlockSize, 4096u);
    EXPECT_EQ(temp.backing, nullptr);

    void* first = ylAllocator_alloc(allocator, 100, 8);
    EXPECT_EQ(first, buffered.buffer() + 8);
    // The first block ends at 108, and 112 + 100 = 212 is past the buffer's 128 bytes. A 4096-byte
    // block is fetched, and only now is the backing set.
    void* second = ylAllocator_alloc(allocator, 100, 8);
    EXPECT_EQ(temp.currentEnd - temp.currentBlock, 4096u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(second), temp.currentBlock + 8);
    EXPECT_EQ(temp.backing, ylMemory_scratchAllocator());
    memcpy(&link, buffered.buffer(), sizeof(link));
    EXPECT_EQ(link, temp.currentBlock) << "the buffer links to the new block";
    ylAllocator_freeSize(allocator, first, 100); // does nothing
    // The second block ends at 108 within the new block, so the next one starts at 112.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ylAllocator_alloc(allocator, 8, 8)), temp.currentBlock + 112);
}

// The temporary resize rule: only the newest block grows, in place; a block
// that does not grow comes back unchanged and the top stays.
TEST(BufferedAllocator, TempResizeRule) {
    struct Case {
        bool newest;
        uint64_t newSize;
        bool sameBlock;
        uint64_t topAfter; // from the buffer start
    };
    // Blocks: 16 bytes at 8, then 16 bytes at 24 (the newest); top at 40 of 256.
    const Case cases[] = {
        {false, 8, true, 40}, {false, 16, true, 40},  {false, 17, false, 40}, {true, 8, true, 40},
        {true, 16, true, 40}, {true, 100, true, 124}, {true, 232, true, 256}, {true, 233, false, 40},
    };
    // Each case gets a fresh buffer, so the top is at 40 before every resize. The newest block
    // starts at 24: 24 + 232 = 256 just fits, 233 does not. Unlike the linear allocator, shrinking
    // to 8 leaves the top at 40.
    for (const Case& c : cases) {
        BufferedAllocator<256, TempAllocator> buffered;
        YlAllocator* allocator = buffered.allocator();
        void* older = ylAllocator_alloc(allocator, 16, 8);
        void* newest = ylAllocator_alloc(allocator, 16, 8);
        void* block = c.newest ? newest : older;
        void* resized = ylAllocator_resizeAlloc(allocator, block, 16, c.newSize);
        EXPECT_EQ(resized, c.sameBlock ? block : nullptr) << c.newest << " " << c.newSize;
        EXPECT_EQ(buffered.backing().temp.top - reinterpret_cast<uintptr_t>(buffered.buffer()), c.topAfter);
    }
}

TEST(HeapAllocator, TlsfHeapBehindTheRecord) {
    std::vector<uint8_t> memory(64 * 1024);
    HeapAllocator heap(memory.data(), memory.size());
    YlAllocator* allocator = heap.allocator();
    void* a = ylAllocator_alloc(allocator, 100, 16);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(ylAllocator_heapContainsPointer(&heap.heap, a));
    // A lower bound only, since the heap may count more than the bytes requested.
    EXPECT_GE(heap.heap.allocated, 100u);
    EXPECT_EQ(ylAllocator_resizeAlloc(allocator, a, 100, 200), a) << "the next block is free";
    void* b = ylAllocator_alloc(allocator, 100, 16);
    // A refused resize leaves the block as it was, so it is still freed with its size of 200.
    EXPECT_EQ(ylAllocator_resizeAlloc(allocator, a, 200, 4000), nullptr) << "the next block is in use";
    ylAllocator_freeSize(allocator, a, 200);
    ylAllocator_freeSize(allocator, b, 100);
    EXPECT_EQ(heap.heap.allocated, 0u);
    // 1 MiB can never fit in the 64 KiB heap.
    EXPECT_EQ(ylAllocator_alloc(allocator, 1 << 20, 16), nullptr);
}

TEST(HeapWrapper, ForwardsToALinearAllocatorOverMemoryElsewhere) {
    Range range;
    HeapWrapper<LinearAllocator> wrapper(range.bytes, 64);
    YlAllocator* allocator = wrapper.allocator();
    void* block = ylAllocator_alloc(allocator, 24, 8);
    EXPECT_EQ(offsetIn(range, block), 0);
    EXPECT_EQ(ylAllocator_resizeAlloc(allocator, block, 24, 64), block);
    EXPECT_EQ(ylAllocator_alloc(allocator, 1, 1), nullptr);
    // Null here means the block is gone, not that the resize failed.
    EXPECT_EQ(ylAllocator_resizeAlloc(allocator, block, 64, 0), nullptr) << "size 0 releases";
    EXPECT_EQ(topOf(wrapper.kind().impl, range), 64u) << "a release gives nothing back";
}

// A growing array over each adaptor keeps its contents.
template <class Make> void fillThousand(Make make) {
    // The owner is declared before the array so that it is destroyed after it: the array still
    // needs the allocator to release its storage.
    auto owner = make();
    DynArray<uint32_t> array(owner->allocator());
    std::vector<uint32_t> model;
    for (uint32_t i = 0; i < 1000; ++i) {
        array.push_back(i * 40503u);
        model.push_back(i * 40503u);
    }
    EXPECT_EQ(std::vector<uint32_t>(array.begin(), array.end()), model);
}

TEST(AllocatorAdaptors, DynArrayOfAThousandOverEachAdaptor) {
    // Static, so that the lambdas can use it without a capture. Each adaptor is gone before the
    // next one takes over the same memory.
    static std::vector<uint8_t> memory(64 * 1024);
    fillThousand([] { return std::make_unique<LinearAllocator>(memory.data(), memory.size()); });
    // 256 bytes hold at most 64 elements, so the array must outgrow the range and keep its
    // contents on the way out.
    fillThousand([] { return std::make_unique<BackedAllocator<LinearAllocatorImpl>>(memory.data(), 256); });
    fillThousand([] { return std::make_unique<HeapAllocator>(memory.data(), memory.size()); });
    fillThousand([] { return std::make_unique<HeapWrapper<LinearAllocator>>(memory.data(), memory.size()); });
    // The elements take 4000 of the 4096 bytes and nothing backs the buffer, so there is little
    // room for old copies left behind by growth.
    fillThousand([] { return std::make_unique<BufferedAllocator<4096, LinearAllocator>>(); });
    fillThousand(
        [] { return std::make_unique<BufferedAllocator<1024, BackedAllocator<LinearAllocatorImpl>>>(); });
    // The temporary buffers range from far too small for the 4000 bytes, which forces a move to a
    // new block, to several times larger.
    fillThousand([] { return std::make_unique<BufferedAllocator<128, TempAllocator>>(); });
    fillThousand([] { return std::make_unique<BufferedAllocator<1024, TempAllocator>>(); });
    fillThousand([] { return std::make_unique<BufferedAllocator<8192, TempAllocator>>(); });
    fillThousand([] { return std::make_unique<BufferedAllocator<10240, TempAllocator>>(); });
    fillThousand([] { return std::make_unique<BufferedAllocator<16384, TempAllocator>>(); });
}

} // namespace
