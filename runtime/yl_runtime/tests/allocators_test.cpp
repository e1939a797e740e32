/*
 * Exercises the temporary, stack, free list, pool, heap and debug heap allocators over small
 * buffers whose layout is known, so that addresses and counters can be compared exactly. Where an
 * allocator needs more memory than its buffer, a BumpBacking usually stands behind it, and its
 * counters and last-call fields show what was asked of it. Some allocators are also driven through
 * a wrap call, which gives a YlAllocator over the same state, to show where the generic calls
 * behave differently from the direct ones. Stack blocks are released newest first, and an
 * allocator is shut down while its backing still exists.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "memory_test_support.h"
#include "yl_runtime/yl_allocators.h"
#include "yl_runtime/yl_memory.h"

namespace {

// ---------------------------------------------------------------------------
// Temporary allocator

TEST(TempAllocator, OverflowAddsGrowingBlocksFromTheBacking) {
    alignas(16) unsigned char first[64];
    BumpBacking backing;
    YlTempAllocator temp;
    ylAllocator_initTemp(&temp, first, sizeof(first), &backing.allocator);
    // A block starts with an 8-byte link word, which leaves 56 of the 64 bytes to hand out.
    EXPECT_EQ(temp.top, reinterpret_cast<uintptr_t>(first) + 8);
    EXPECT_EQ(ylAllocator_tempCapacityRemaining(&temp), 56u);

    void* small = ylAllocator_tempAlloc(&temp, 16, 8);
    EXPECT_EQ(small, first + 8);

    // 40 bytes are left, too few for 100, so a new block is taken from the backing. It has 4096
    // bytes, and the size planned for the next one doubles to 8192.
    void* big = ylAllocator_tempAlloc(&temp, 100, 8);
    EXPECT_EQ(backing.allocCount, 1);
    EXPECT_EQ(backing.lastAllocSize, 4096u);
    EXPECT_EQ(big, static_cast<unsigned char*>(backing.lastBlock) + 8); // right after the link word
    EXPECT_EQ(temp.nextBlockSize, 8192u);
    // The link word of the full block now holds the address of its successor, which chains the
    // blocks from the oldest on.
    uintptr_t link;
    memcpy(&link, first, sizeof(link));
    EXPECT_EQ(link, reinterpret_cast<uintptr_t>(backing.lastBlock));

    // A request larger than the next block gets a block of its own size plus alignment and link.
    void* huge = ylAllocator_tempAlloc(&temp, 10000, 16);
    EXPECT_EQ(backing.lastAllocSize, 10000u + 16 + 8);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(huge) % 16, 0u);
    // 10024 bytes did not fit the planned 8192, yet the planned size still doubles.
    EXPECT_EQ(temp.nextBlockSize, 16384u);

    ylAllocator_destroyTemp(&temp);
    // Two blocks came from the backing and two go back; the first one belongs to the test and is
    // not freed.
    EXPECT_EQ(backing.freeCount, 2);
    EXPECT_EQ(temp.firstBlock, 0u);
}

TEST(TempAllocator, OverflowWithoutBackingUsesTheScratchAllocator) {
    alignas(16) unsigned char first[64];
    YlTempAllocator temp;
    ylAllocator_initTemp(&temp, first, sizeof(first), nullptr);
    // The count covers the whole runtime, so only its change from here on says something about
    // this test.
    int32_t before = ylMemory_numRuntimeAllocations();
    void* p = ylAllocator_tempAlloc(&temp, 100, 8);
    // With no backing given, the scratch allocator has been put in its place by the time the
    // overflow is served.
    EXPECT_EQ(temp.backing, ylMemory_scratchAllocator());
    EXPECT_TRUE(ylAllocator_pointerIsFromScratch(ylMemory_scratch(), p));
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before + 1);
    ylAllocator_destroyTemp(&temp);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);
}

TEST(TempAllocator, CreatePlacesTheRecordInTheMemory) {
    alignas(16) unsigned char memory[256];
    YlTempAllocator* temp = ylAllocator_createTemp(memory, sizeof(memory), nullptr);
    EXPECT_EQ(static_cast<void*>(temp), static_cast<void*>(memory));
    void* p = ylAllocator_tempAlloc(temp, 8, 8);
    // The record comes first and the link word after it, so nothing is handed out below that
    // point.
    EXPECT_GE(static_cast<unsigned char*>(p), memory + sizeof(YlTempAllocator) + 8);
    EXPECT_LT(static_cast<unsigned char*>(p), memory + sizeof(memory));
    ylAllocator_destroyTemp(temp);
}

TEST(TempAllocator, ResizeAndReallocWorkOnlyForTheNewestBlock) {
    alignas(16) unsigned char first[256];
    BumpBacking backing;
    YlTempAllocator temp;
    ylAllocator_initTemp(&temp, first, sizeof(first), &backing.allocator);
    auto* a = static_cast<unsigned char*>(ylAllocator_tempAlloc(&temp, 16, 8));
    auto* b = static_cast<unsigned char*>(ylAllocator_tempAlloc(&temp, 16, 8));
    memset(a, 0x5A, 16);

    EXPECT_EQ(ylAllocator_tempResizeAlloc(&temp, b, 16, 32), b); // newest, room left
    // The old size was 16 and the new one is 32, so the top moves up by 16 and b keeps its
    // address.
    EXPECT_EQ(temp.top, reinterpret_cast<uintptr_t>(b) + 32);
    EXPECT_EQ(ylAllocator_tempResizeAlloc(&temp, a, 16, 32), nullptr);   // not the newest
    EXPECT_EQ(ylAllocator_tempResizeAlloc(&temp, b, 32, 4096), nullptr); // no room
    EXPECT_EQ(ylAllocator_tempResizeAlloc(&temp, a, 16, 8), a);          // shrinking gives nothing back
    // Neither the two refusals nor the shrink of a moved the top.
    EXPECT_EQ(temp.top, reinterpret_cast<uintptr_t>(b) + 32);

    // The old size comes before the new one, unlike in ylAllocator_realloc. Going from 32 to 8
    // bytes lowers the top by 24, which works only because nothing lies above b.
    EXPECT_EQ(ylAllocator_tempRealloc(&temp, b, 32, 8, 8), b); // the newest shrinks in place
    EXPECT_EQ(temp.top, reinterpret_cast<uintptr_t>(b) + 8);
    // Block a has b above it and cannot grow where it is, so its 16 bytes are copied to a new
    // block. The old bytes are not given back, which is why a can be passed again below.
    auto* moved = static_cast<unsigned char*>(ylAllocator_tempRealloc(&temp, a, 16, 64, 8));
    EXPECT_NE(moved, a);
    EXPECT_EQ(moved[15], 0x5A);
    EXPECT_EQ(ylAllocator_tempRealloc(&temp, a, 16, 8, 8), a);
    // Without an old block this is a plain allocation.
    void* fresh = ylAllocator_tempRealloc(&temp, nullptr, 0, 24, 8);
    EXPECT_NE(fresh, nullptr);
    ylAllocator_destroyTemp(&temp);
}

TEST(TempAllocator, WrappedReallocAlwaysCopies) {
    alignas(16) unsigned char first[512];
    YlTempAllocator temp;
    ylAllocator_initTemp(&temp, first, sizeof(first), nullptr);
    YlAllocator wrapped = ylAllocator_tempWrap(&temp);
    auto* a = static_cast<unsigned char*>(ylAllocator_alloc(&wrapped, 16, 8));
    memset(a, 0x33, 16);
    // Block a is the newest, and ylAllocator_tempResizeAlloc could grow it in place. The wrapper
    // offers no such resize, so the generic call takes a new block and copies 16 bytes.
    auto* b = static_cast<unsigned char*>(ylAllocator_realloc(&wrapped, a, 32, 16, 8));
    EXPECT_NE(a, b);
    EXPECT_EQ(b[15], 0x33);
    EXPECT_EQ(ylAllocator_resizeAlloc(&wrapped, b, 32, 40), nullptr);
    ylAllocator_free(&wrapped, b); // does nothing
    ylAllocator_destroyTemp(&temp);
}

// ---------------------------------------------------------------------------
// Stack allocator

TEST(StackAllocator, GapsHoldTheirLengthAndReleaseRestoresTheTop) {
    alignas(16) unsigned char memory[256];
    YlStackAllocator stack = ylAllocator_stackCreate(memory, sizeof(memory));
    void* a = ylAllocator_stackAlloc(&stack, 10, 16);
    // The top is already aligned: a whole alignment of gap.
    EXPECT_EQ(a, memory + 16);
    // The 16-byte gap and the 10 bytes asked for; the end of a block is not rounded up.
    EXPECT_EQ(stack.used, 26u);
    uint64_t before = stack.used;
    void* b = ylAllocator_stackAlloc(&stack, 8, 0); // alignment 0 counts as 16
    // From 26 the next multiple of 16 is 32, so this gap is 6 bytes.
    EXPECT_EQ(b, memory + 32);
    // Blocks must be released newest first. The gap length stored in front of b takes the top back
    // from 40 to 26, not merely to the start of b.
    ylAllocator_stackDealloc(&stack, b);
    EXPECT_EQ(stack.used, before);
    // Null is ignored and leaves the top alone.
    ylAllocator_stackDealloc(&stack, nullptr);
    ylAllocator_stackDealloc(&stack, a);
    EXPECT_EQ(stack.used, 0u);
}

TEST(StackAllocator, GapTable) {
    struct Case {
        uint64_t used;
        uint64_t alignment;
        uint64_t gap;
    };
    // The gap is the smallest number of at least 2 that brings the offset to a multiple of the
    // alignment. From 3 with alignment 4, a gap of 1 would align but is too small, so it becomes 5
    // and the block starts at 8.
    const Case cases[] = {
        {0, 1, 2}, {0, 2, 2},    {1, 2, 3},   {0, 4, 4},   {3, 4, 5},
        {2, 4, 2}, {15, 16, 17}, {14, 16, 2}, {0, 16, 16},
    };
    alignas(16) unsigned char memory[128];
    for (const Case& c : cases) {
        YlStackAllocator stack = ylAllocator_stackCreate(memory, sizeof(memory));
        // Setting the offset by hand gives any starting point without allocations below it.
        stack.used = c.used;
        void* p = ylAllocator_stackAlloc(&stack, 4, c.alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<unsigned char*>(p) - memory, static_cast<ptrdiff_t>(c.used + c.gap))
            << c.used << " " << c.alignment;
        ylAllocator_stackDealloc(&stack, p);
        // Coming back to the exact offset shows that the gap was recorded and read back, for 17 as
        // well as for 2.
        EXPECT_EQ(stack.used, c.used);
    }
}

TEST(StackAllocator, RefusesToPassItsCapacity) {
    alignas(16) unsigned char memory[100];
    YlStackAllocator stack = ylAllocator_stackCreate(memory, sizeof(memory));
    // A gap of 4 and 60 bytes bring the offset to 64.
    ASSERT_NE(ylAllocator_stackAlloc(&stack, 60, 4), nullptr);
    uint64_t used = stack.used;
    // 64 + 4 + 40 = 108 passes the 100 bytes; the refusal must leave the offset unchanged.
    EXPECT_EQ(ylAllocator_stackAlloc(&stack, 40, 4), nullptr);
    EXPECT_EQ(stack.used, used);
    // Asks for 100 - 64 - 4 = 32 bytes, which with the gap fills the memory to its last byte.
    EXPECT_NE(ylAllocator_stackAlloc(&stack, 100 - used - 4, 4), nullptr);
    EXPECT_EQ(stack.used, 100u);
}

// ---------------------------------------------------------------------------
// Free list and pool

TEST(FreeList, HandsOutItemsInOrderAndTakesThemBackFirst) {
    alignas(8) unsigned char memory[4 * 24];
    YlFreeList list;
    // Four strides of 27 would need 108 bytes, more than the 96 there are.
    ylAllocator_createFreeList(&list, memory, 4, 27); // stride rounds down to 24
    std::vector<void*> items;
    // Null marks the end of the list and ends the loop.
    while (void* item = ylAllocator_freeListAlloc(&list)) {
        items.push_back(item);
    }
    ASSERT_EQ(items.size(), 4u);
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i], memory + 24 * i);
    }
    ylAllocator_freeListDealloc(&list, items[2]);
    // The released item goes to the front and is the only free one, so the call after this finds
    // nothing.
    EXPECT_EQ(ylAllocator_freeListAlloc(&list), items[2]);
    EXPECT_EQ(ylAllocator_freeListAlloc(&list), nullptr);
}

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override { ylAllocator_poolInit(&pool, 16, 16, 4, &backing.allocator); }
    void TearDown() override { ylAllocator_poolShut(&pool); }

    // The second argument gives the backing a working resize, which the wrapper test needs for
    // blocks outside the pool.
    BumpBacking backing{1 << 16, true};
    YlPoolAllocator pool;
};

TEST_F(PoolTest, GivesItsItemsThenNull) {
    // The items take 4 * 16 = 64 bytes, and 8 more are asked for in the same single block.
    EXPECT_EQ(backing.lastAllocSize, 4u * 16 + 8);
    std::vector<void*> items;
    for (int i = 0; i < 4; ++i) {
        void* item = ylAllocator_poolAllocSize(&pool, 999); // the size is ignored
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(ylAllocator_poolContains(&pool, item));
        items.push_back(item);
    }
    EXPECT_EQ(ylAllocator_poolAlloc(&pool), nullptr);
    EXPECT_TRUE(ylAllocator_poolExhausted(&pool));
    ylAllocator_poolDealloc(&pool, nullptr);
    ylAllocator_poolDealloc(&pool, items[1]);
    EXPECT_FALSE(ylAllocator_poolExhausted(&pool));
    EXPECT_EQ(ylAllocator_poolAlloc(&pool), items[1]);
}

TEST_F(PoolTest, ContainsOnlyItemStarts) {
    auto* item = static_cast<unsigned char*>(ylAllocator_poolAlloc(&pool));
    EXPECT_TRUE(ylAllocator_poolContains(&pool, item));
    // Inside the pool's memory, but in the middle of an item.
    EXPECT_FALSE(ylAllocator_poolContains(&pool, item + 8));
    // One past the last item, where a fifth would start.
    EXPECT_FALSE(ylAllocator_poolContains(&pool, reinterpret_cast<void*>(pool.memory + 4 * 16)));
    EXPECT_FALSE(ylAllocator_poolContains(&pool, &pool));
}

TEST_F(PoolTest, WrapperSpillsWhatThePoolCannotServe) {
    YlAllocator wrapped = ylAllocator_poolWrap(&pool);
    std::vector<void*> items;
    for (int i = 0; i < 4; ++i) {
        items.push_back(ylAllocator_alloc(&wrapped, 16, 8));
        EXPECT_TRUE(ylAllocator_poolContains(&pool, items.back()));
    }
    // Read after the pool is emptied, since the pool's own block already counts as an allocation.
    int allocs = backing.allocCount;
    void* fifth = ylAllocator_alloc(&wrapped, 16, 8);
    EXPECT_FALSE(ylAllocator_poolContains(&pool, fifth));
    EXPECT_EQ(backing.allocCount, allocs + 1);

    // Gives the pool a free item again, so the next request goes to the backing for its size
    // alone.
    ylAllocator_freeSize(&wrapped, items[0], 16);
    void* large = ylAllocator_alloc(&wrapped, 17, 8); // larger than an item
    EXPECT_FALSE(ylAllocator_poolContains(&pool, large));
    EXPECT_EQ(backing.allocCount, allocs + 2);

    // Resizing an item within its size keeps it; beyond, fails.
    EXPECT_EQ(ylAllocator_resizeAlloc(&wrapped, items[1], 8, 16), items[1]);
    EXPECT_EQ(ylAllocator_resizeAlloc(&wrapped, items[1], 16, 17), nullptr);
    // Foreign blocks go to the backing's resize; size 0 releases them there.
    EXPECT_EQ(ylAllocator_resizeAlloc(&wrapped, large, 17, 40), large);
    int frees = backing.freeCount;
    EXPECT_EQ(ylAllocator_resizeAlloc(&wrapped, fifth, 16, 0), nullptr);
    EXPECT_EQ(backing.freeCount, frees + 1);
    // The block was resized to 40 above, and that is the size the backing must be told.
    ylAllocator_freeSize(&wrapped, large, 40);
    EXPECT_EQ(backing.lastFreed, large);
    EXPECT_EQ(backing.lastFreeSize, 40u);
}

TEST(PoolWrapper, ServesOnlyAlignmentsEveryItemHas) {
    BumpBacking backing;
    YlPoolAllocator pool;
    // Items of 24 bytes from a 16-aligned block: only every other item is 16-aligned.
    ylAllocator_poolInit(&pool, 24, 16, 4, &backing.allocator);
    YlAllocator wrapped = ylAllocator_poolWrap(&pool);
    // The items start at offsets 0, 24, 48 and 72, and only 0 and 48 are multiples of 16. The
    // wrapper does not try its luck with the next item: such a request goes to the backing, even
    // though 8 bytes would fit.
    for (int i = 0; i < 4; ++i) {
        void* p = ylAllocator_alloc(&wrapped, 8, 16);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_FALSE(ylAllocator_poolContains(&pool, p));
    }
    // A stride of 24 keeps every item 8-aligned, so the pool may serve this one.
    void* p = ylAllocator_alloc(&wrapped, 8, 8);
    EXPECT_TRUE(ylAllocator_poolContains(&pool, p));
    ylAllocator_poolShut(&pool);
}

// ---------------------------------------------------------------------------
// Heap

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Elements of 8 bytes give the heap 8-aligned memory; the vector must not be resized
        // afterwards, as the heap keeps pointing into it.
        memory.resize(64 * 1024 / 8);
        heap = ylAllocator_createHeap(memory.data(), 64 * 1024);
        ASSERT_NE(heap.tlsf, nullptr);
    }
    std::vector<uint64_t> memory;
    YlHeap heap;
};

TEST_F(HeapTest, CountsBlockSizes) {
    void* a = ylAllocator_heapAlloc(&heap, 10, 8);
    void* b = ylAllocator_heapAlloc(&heap, 100, 64);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
    // The counter adds up the sizes of the blocks given out, not the sizes asked for.
    EXPECT_EQ(heap.allocated, ylTlsf_blockSize(a) + ylTlsf_blockSize(b));
    EXPECT_TRUE(ylAllocator_heapContainsPointer(&heap, a));
    // The first address past the end no longer belongs to the heap.
    EXPECT_FALSE(ylAllocator_heapContainsPointer(&heap, reinterpret_cast<void*>(heap.base + heap.size)));
    ylAllocator_heapDealloc(&heap, a);
    ylAllocator_heapDealloc(&heap, nullptr);
    ylAllocator_heapDealloc(&heap, b);
    EXPECT_EQ(heap.allocated, 0u);
    // 1 MiB can never fit into 64 KiB; the answer is null, not a fatal error.
    EXPECT_EQ(ylAllocator_heapAlloc(&heap, 1 << 20, 8), nullptr);
}

TEST_F(HeapTest, ResizeGrowsIntoAFreeNeighbourOnly) {
    void* a = ylAllocator_heapAlloc(&heap, 64, 8);
    void* b = ylAllocator_heapAlloc(&heap, 64, 8);
    // Keeps the space of b, once freed, apart from the free memory behind it.
    void* c = ylAllocator_heapAlloc(&heap, 64, 8);
    EXPECT_EQ(ylAllocator_heapResizeAlloc(&heap, a, 64, 128), nullptr); // b is in use
    // A refused resize leaves the block as it was.
    EXPECT_EQ(ylTlsf_blockSize(a), 64u);
    ylAllocator_heapDealloc(&heap, b);
    EXPECT_EQ(ylAllocator_heapResizeAlloc(&heap, a, 64, 128), a);
    // Growing in place must be added to the counter too, or it would not return to 0 at the end.
    EXPECT_EQ(heap.allocated, ylTlsf_blockSize(a) + ylTlsf_blockSize(c));

    YlAllocator wrapped = ylAllocator_heapWrap(&heap);
    EXPECT_EQ(ylAllocator_resizeAlloc(&wrapped, a, 0, 32), a); // the old size is not used
    ylAllocator_free(&wrapped, a);
    ylAllocator_free(&wrapped, c);
    EXPECT_EQ(heap.allocated, 0u);
}

TEST(Heap, EmptyHeapServesNothing) {
    // No memory and size 0 give a heap record without a TLSF instance; the calls on it must return
    // null rather than follow the null pointer.
    YlHeap heap = ylAllocator_createHeap(nullptr, 0);
    EXPECT_EQ(heap.tlsf, nullptr);
    EXPECT_EQ(ylAllocator_heapAlloc(&heap, 16, 8), nullptr);
    YlAllocator wrapped = ylAllocator_heapWrap(&heap);
    EXPECT_EQ(ylAllocator_alloc(&wrapped, 16, 8), nullptr);
    ylAllocator_destroyHeap(&heap);
}

TEST(Heap, MapsAndUnmapsItsOwnMemory) {
    int32_t before = 0;
    ylMemory_mappedPages(&before, nullptr);
    // No memory but a size: the heap maps its own pages and has to unmap them when destroyed.
    YlHeap heap = ylAllocator_createHeap(nullptr, 1 << 16);
    ASSERT_NE(heap.tlsf, nullptr);
    EXPECT_TRUE(heap.ownsMemory);
    void* p = ylAllocator_heapAlloc(&heap, 1000, 16);
    EXPECT_TRUE(ylAllocator_heapContainsPointer(&heap, p));
    ylAllocator_destroyHeap(&heap);
    // Destroying also clears the record, so no stale range or ownership is left in it.
    EXPECT_EQ(heap.tlsf, nullptr);
    EXPECT_EQ(heap.base, 0u);
    EXPECT_FALSE(heap.ownsMemory);
    int32_t after = 0;
    ylMemory_mappedPages(&after, nullptr);
    EXPECT_EQ(after, before);
}

// ---------------------------------------------------------------------------
// Debug heap

TEST(DebugHeap, WarnsAndAllocates) {
    // Any value other than 0, to show that creation overwrites the state.
    uintptr_t state = 123;
    YlAllocatorCallbacks callbacks;
    {
        // Limited to this block, so that only the creation is captured.
        LogCapture log;
        callbacks = ylAllocator_createDebugHeap(&state);
        EXPECT_TRUE(log.contains("DebugHeap is not available"));
    }
    EXPECT_EQ(state, 0u);
    EXPECT_EQ(callbacks.resize, nullptr);
    // The callbacks take the address of the state word, as those of a YlAllocator do.
    void* p = callbacks.alloc(&state, 100, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
    memset(p, 1, 100);
    callbacks.dealloc(&state, p, 100);
    callbacks.dealloc(&state, nullptr, 0);
    ylAllocator_destroyDebugHeap(&state);
}

} // namespace
