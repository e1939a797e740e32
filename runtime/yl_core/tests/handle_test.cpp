/*
 * Tests handles, which pack a slot index and a generation into one integer, and the HandleArray
 * pool that gives them out. Generations come from a counter that belongs to the handle type, not
 * to a pool or slot, so tests that expect exact numbers use a tag of their own. The pool tests
 * follow slots through acquire, release and reuse, and check that an old handle is rejected once
 * its slot has a new generation. Recording helpers show what memory the pool still holds and what
 * it logs when disposed with live slots.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "recording_allocator.h"
#include "yl_core/handle.h"

using namespace yorla;

namespace {

// Tags of the tests' own, so that no other code draws from their counters.
struct FirstTag {};
struct SmallFirstTag {};
struct WrapTag {};
struct SmallWrapTag {};
// Several tests draw from PoolTag's counter, so they compare generations with each other and
// expect no fixed number.
struct PoolTag {};
struct SmallPoolTag {};

using FirstHandle = HandleT<uint32_t, 16, 16, FirstTag>;
using SmallFirstHandle = HandleT<uint8_t, 5, 3, SmallFirstTag>;
using PoolHandle = HandleT<uint32_t, 16, 16, PoolTag>;
using SmallPoolHandle = HandleT<uint8_t, 5, 3, SmallPoolTag>;

// 40 bytes with an alignment of 1: the size gives the leak total in the last test, and the
// alignment differs from the 16 of the bookkeeping arrays.
struct Item {
    uint8_t bytes[40];
};

TEST(Handles, FirstHandleOfAKindIsGenerationOneAtSlotZero) {
    HandleArray<Item, FirstHandle> pool;
    FirstHandle first = pool.acquire();
    // Generation 1 above 16 index bits is 1 << 16 = 65536. In the small layout, with 5 index bits,
    // it is 1 << 5 = 32.
    EXPECT_EQ(first.value, 65536u);
    EXPECT_EQ(first.index(), 0u);
    EXPECT_EQ(first.generation(), 1u);

    HandleArray<uint32_t, SmallFirstHandle> small;
    SmallFirstHandle smallFirst = small.acquire();
    EXPECT_EQ(smallFirst.value, 32u);
    // The second slot also takes the second generation: 2 << 5 | 1 = 65.
    EXPECT_EQ(small.acquire().value, 2 << 5 | 1);
    pool.release(first);
    small.clear();
}

// Each handle_setIndex takes the next generation of H and keeps only the index bits that fit:
// 0x12345 becomes 0x2345 in 16 bits, and 33 becomes 1 in 5. The counter carries on between calls,
// so a caller that expects to start at 1 needs a handle type nobody has used.
template <class H> std::vector<uint32_t> drawGenerations(int count, int index) {
    std::vector<uint32_t> generations;
    for (int i = 0; i < count; ++i) {
        H handle;
        handle_setIndex(handle, index);
        EXPECT_EQ(handle.index(), static_cast<uint32_t>(index) & H::k_indexMask);
        generations.push_back(handle.generation());
    }
    return generations;
}

// Generation 0 is skipped, so 16 bits give 65535 different values and draw 65536, at index 65535,
// is 1 again. Three bits give seven, so the eighth draw is 1.
TEST(Handles, GenerationsCountUpAndWrapToOne) {
    std::vector<uint32_t> wide = drawGenerations<HandleT<uint32_t, 16, 16, WrapTag>>(65537, 0x12345);
    for (uint32_t i = 0; i < 65535; ++i) {
        ASSERT_EQ(wide[i], i + 1);
    }
    EXPECT_EQ(wide[65535], 1u);
    EXPECT_EQ(wide[65536], 2u);

    std::vector<uint32_t> small = drawGenerations<HandleT<uint8_t, 5, 3, SmallWrapTag>>(9, 33);
    EXPECT_EQ(small, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 1, 2}));
}

TEST(HandleArray, ReleasedSlotsAreReusedLastFirst) {
    RecordingAllocator recorder;
    HandleArray<Item, PoolHandle> pool(&recorder.allocator);
    std::vector<PoolHandle> handles;
    for (int i = 0; i < 7; ++i) {
        handles.push_back(pool.acquire());
        // Marks each slot with its own index, so that slot 5 can be recognised after its reuse.
        pool.get(handles.back())->bytes[0] = static_cast<uint8_t>(i);
    }
    pool.release(handles[2]);
    pool.release(handles[5]);
    EXPECT_EQ(pool.liveCount(), 5u);
    // Slot 5 was released last and comes back first, then slot 2. No slot is added, so the count
    // stays at 7.
    PoolHandle again5 = pool.acquire();
    PoolHandle again2 = pool.acquire();
    EXPECT_EQ(again5.index(), 5u);
    EXPECT_EQ(again2.index(), 2u);
    EXPECT_EQ(pool.slotCount(), 7u);
    // Released slots keep their bytes until the owner writes them.
    EXPECT_EQ(pool.get(again5)->bytes[0], 5);

    // Iteration sees live slots by their current handles.
    pool.release(handles[0]);
    // A free slot yields the null handle, which is how a loop over the slots can skip it.
    EXPECT_EQ(pool.handleAt(0), PoolHandle{});
    EXPECT_EQ(pool.handleAt(5), again5);
    EXPECT_EQ(pool.itemAt(3), pool.get(handles[3]));

    // The bookkeeping arrays ask for 16-byte alignment, the items for their own.
    pool.reserve(100);
    EXPECT_EQ(recorder.lastAlignment, 16u);
    pool.clear();
    EXPECT_EQ(pool.slotCount(), 0u);
    EXPECT_EQ(pool.acquire().index(), 0u);
    // dispose reports live slots as leaks, so the pool is emptied first.
    pool.clear();
    pool.dispose();
    EXPECT_TRUE(recorder.live.empty());
}

TEST(HandleArray, ValidityNeverStopsAndRejectsStaleNullAndForeignHandles) {
    HandleArray<Item, PoolHandle> pool;
    PoolHandle a = pool.acquire();
    PoolHandle b = pool.acquire();
    EXPECT_TRUE(pool.isValid(a));
    EXPECT_TRUE(pool.isValid(b));

    pool.release(a);
    PoolHandle reused = pool.acquire();
    EXPECT_EQ(reused.index(), a.index());
    EXPECT_NE(reused.generation(), a.generation());
    EXPECT_TRUE(pool.isValid(reused));
    EXPECT_FALSE(pool.isValid(a)) << "stale";
    EXPECT_FALSE(pool.isValid(PoolHandle{})) << "null";
    // Only the index is wrong here: the generation is b's own, but two slots make 2 the first
    // index out of range. The next check keeps b's index and spoils only the generation.
    EXPECT_FALSE(pool.isValid(PoolHandle::make(b.generation(), 2))) << "index at the slot count";
    EXPECT_FALSE(pool.isValid(PoolHandle::make(0, 1))) << "generation 0";

    pool.release(reused);
    pool.release(b);
    EXPECT_FALSE(pool.isValid(b)) << "every slot free";
    EXPECT_FALSE(pool.isValid(reused));
}

TEST(HandleArrayDeathTest, InvalidHandlesBoundsAndAFullPoolStop) {
    HandleArray<Item, PoolHandle> pool;
    PoolHandle stale = pool.acquire();
    pool.release(stale);
    PoolHandle live = pool.acquire();
    EXPECT_EQ(pool.get(live), pool.itemAt(0));

    const PoolHandle invalid[] = {stale, PoolHandle{}, PoolHandle::make(live.generation(), 1),
                                  PoolHandle::make(0, 0)};
    // Where isValid would answer false, get stops. The list covers an old generation, the null
    // handle, an index past the only slot and generation 0.
    for (PoolHandle handle : invalid) {
        EXPECT_FATAL(pool.get(handle), "Invalid handle") << handle.value;
    }

    // An index must be below the count, so 3 of 4 passes, 4 of 4 stops, and a count of 0 admits no
    // index.
    array_fatalBoundsCheck(3, 4);
    array_fatalBoundsCheck(0, 1);
    EXPECT_FATAL(array_fatalBoundsCheck(4, 4), "Array index out of bounds");
    EXPECT_FATAL(array_fatalBoundsCheck(0, 0), "Array index out of bounds");

    // The last slot of each layout is served; one more stops instead of aliasing slot 0.
    HandleArray<uint32_t, SmallPoolHandle> small;
    // Five index bits address 32 slots; the 16-bit layout below has 65536.
    for (uint32_t i = 0; i < 32; ++i) {
        ASSERT_EQ(small.acquire().index(), i);
    }
    EXPECT_FATAL(small.acquire(), "Handle array full");
    // Generations run from 1 to 7 and start over, so slot 7, the eighth acquired, holds generation
    // 1.
    small.release(SmallPoolHandle::make(1, 7));
    EXPECT_EQ(small.acquire().index(), 7u); // a freed slot is still served when full
    small.clear();

    HandleArray<uint32_t, PoolHandle> wide;
    for (uint32_t i = 0; i < 65536; ++i) {
        ASSERT_EQ(wide.acquire().index(), i);
    }
    EXPECT_FATAL(wide.acquire(), "Handle array full");
    wide.clear();
    pool.release(live);
}

TEST(HandleArray, DisposeWithLiveSlotsLogsOneLeakEntry) {
    RecordingAllocator recorder;
    RecordingSlot slot(0, YL_LOG_DEBUG);
    {
        // The inner scope destroys the pool before the entries are read, so the count of one also
        // covers its destruction.
        HandleArray<Item, PoolHandle> pool(&recorder.allocator);
        for (int i = 0; i < 4; ++i) {
            pool.acquire();
        }
        pool.release(PoolHandle::make(1, 1));
        pool.dispose();
        EXPECT_TRUE(recorder.live.empty());
        pool.dispose(); // nothing live, nothing logged
    }
    std::vector<RecordedEntry> entries = slot.recorder.entries();
    ASSERT_EQ(entries.size(), 1u);
    // Four slots less the released one leave three: 3 * 40 = 120 bytes.
    EXPECT_EQ(entries[0].message, "120b leaked in 3 handles");
    EXPECT_EQ(entries[0].level, YL_LOG_ERROR);
    EXPECT_EQ(entries[0].file, "runtime/yl_core/handlearrayimpl");
}

} // namespace
