/*
 * Exercises a pool that keeps the vertices of many slots as runs in two parallel arrays, positions
 * and companions. A slot is allocated, given a vertex count and then written. Growth beyond the
 * capacity extends the last run in place, takes over a free run or moves to the end of the arrays,
 * and release puts a run on the free list. A snapshot copies the live positions, packed, and a
 * restore rebuilds both arrays from it. Fixed cases pin down these rules, and a random run then
 * compares the pool with a plain model after each step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "fatal_capture.h"
#include "recording_allocator.h"
#include "yl_graphics/vertex_pool.h"

using namespace yorla;

namespace {

// Exact comparison of floats works here because the pool copies vertices and does no arithmetic on
// them.
bool same(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The components differ from one another, and y is 0.25 even for tag 0, so swapped components or a
// vertex that was zeroed by mistake show up.
Vector3 tagged(float tag) {
    return Vector3{tag, tag + 0.25f, -tag};
}

// A pool of `slots` slots whose slot i holds counts[i] vertices, set one
// after the other on an empty pool, so that slot i's run follows slot i-1's.
// Vertex v of slot i holds tagged(100 i + v).
void fill(VertexPool& pool, const std::vector<uint32_t>& counts) {
    // A count of 0 reserves nothing, so the next run starts at the same place. Tags stay unique
    // while a slot has at most 100 vertices: vertex 3 of slot 1 is tagged(103).
    for (uint32_t i = 0; i < counts.size(); ++i) {
        pool.allocate(i);
        pool.setVertexCount(i, counts[i]);
        for (uint32_t v = 0; v < counts[i]; ++v) {
            pool.setPosition(i, v, tagged(100.0f * i + v));
        }
    }
}

struct FreeRun {
    uint16_t first;
    uint16_t capacity;
    bool operator==(const FreeRun&) const = default;
};

// Keeps the order of the list, because the tests also check which entry was replaced and where a
// new one was added.
std::vector<FreeRun> freeRuns(const VertexPool& pool) {
    std::vector<FreeRun> runs;
    for (const VertexPoolSlot& entry : pool.freeList) {
        runs.push_back({entry.first, entry.capacity});
    }
    return runs;
}

// Tests that need another size or a recording allocator make a pool of their own beside this one.
class VertexPoolTest : public testing::Test {
protected:
    void SetUp() override { pool.init(8, nullptr); }
    VertexPool pool;
};

TEST_F(VertexPoolTest, InitGivesZeroedSlotsAndRoomForVerticesFromTheGivenAllocator) {
    RecordingAllocator recording;
    {
        VertexPool own;
        own.init(5, &recording.allocator);
        EXPECT_EQ(5u, own.slotCount);
        for (uint32_t i = 0; i < 5; ++i) {
            const VertexPoolSlot& s = own.slots[i];
            // The fields hold no negative values, so one sum of 0 shows that all five are 0.
            EXPECT_EQ(0, s.first + s.count + s.capacity + s.dirty + s.reserved);
        }
        EXPECT_EQ(0u, own.positions.count());
        EXPECT_GE(own.positions.capacity(), 8192u);
        EXPECT_GE(own.companions.capacity(), 8192u);
        // A slot takes 8 bytes, so five take 40, and a vertex takes 12. The arrays reserve their
        // room in init while their count is still 0.
        EXPECT_EQ(40u, recording.liveSize(own.slots));
        EXPECT_EQ(12u * own.positions.capacity(), recording.liveSize(own.positions.data()));
        own.release(0); // nothing reserved: nothing to free
        EXPECT_EQ(0u, own.freeList.count());
        fill(own, {3, 0, 2});
        own.release(2);
        EXPECT_EQ(1u, own.freeList.count());
        EXPECT_TRUE(recording.live.count(own.freeList.data()));
        own.dispose();
        EXPECT_EQ(nullptr, own.slots);
        EXPECT_EQ(0u, own.slotCount);
        EXPECT_TRUE(recording.live.empty());
        // A disposed pool can be initialised again. The end of this block runs the destructor
        // while the recording allocator still exists, so the last check sees what the destructor
        // gave back.
        own.init(2, &recording.allocator); // the destructor returns what this takes
    }
    EXPECT_TRUE(recording.live.empty());
}

TEST_F(VertexPoolTest, AFreshSlotOnAnEmptyPoolTakesTheEndOfTheArraysZeroedAndDirty) {
    // The slot number does not decide the place: slot 3 gets the run at 0 because nothing has been
    // reserved before it.
    pool.allocate(3);
    pool.setVertexCount(3, 4);
    const VertexPoolSlot& s = pool.slots[3];
    EXPECT_EQ(0, s.first);
    EXPECT_EQ(4, s.count);
    EXPECT_EQ(4, s.capacity);
    EXPECT_EQ(1, s.dirty);
    ASSERT_EQ(4u, pool.positions.count());
    ASSERT_EQ(4u, pool.companions.count());
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(same(Vector3{0, 0, 0}, pool.positions[i]));
        EXPECT_TRUE(same(Vector3{0, 0, 0}, pool.companions[i]));
    }
}

TEST_F(VertexPoolTest, TheLastRunGrowsInPlaceAndShrinkingKeepsTheCapacity) {
    fill(pool, {3, 4});
    // Slot 1 holds [3, 7), which ends where the arrays end, so it becomes [3, 9) without a copy.
    // Element 6 is still its vertex 3, and elements 7 and 8 are new.
    pool.setVertexCount(1, 6); // last run: in place
    EXPECT_EQ(3, pool.slots[1].first);
    EXPECT_EQ(6, pool.slots[1].capacity);
    EXPECT_EQ(9u, pool.positions.count());
    EXPECT_EQ(9u, pool.companions.count());
    EXPECT_TRUE(same(tagged(103), pool.positions[6]));
    EXPECT_TRUE(same(Vector3{0, 0, 0}, pool.positions[8]));

    pool.setVertexCount(0, 1); // shrink: the run stays reserved
    EXPECT_EQ(1, pool.slots[0].count);
    EXPECT_EQ(3, pool.slots[0].capacity);
    pool.setVertexCount(0, 3); // back up to the capacity: no move
    EXPECT_EQ(0, pool.slots[0].first);
    EXPECT_EQ(3, pool.slots[0].count);
    EXPECT_TRUE(freeRuns(pool).empty());
    EXPECT_EQ(9u, pool.positions.count());
}

TEST_F(VertexPoolTest, TheDirtyFlagFollowsChangesButNotAnEqualCountOrADelete) {
    fill(pool, {3});
    // The pool raises the flag and the reader of the vertices lowers it. A deletion does not raise
    // it even though the count drops, release leaves it as it is, and allocate sets it back to 0.
    pool.slots[0].dirty = 0; // the consumer has taken the change
    pool.setVertexCount(0, 3);
    EXPECT_EQ(0, pool.slots[0].dirty);
    pool.deleteVertex(0, 0);
    EXPECT_EQ(0, pool.slots[0].dirty);
    pool.setVertexCount(0, 1);
    EXPECT_EQ(1, pool.slots[0].dirty);
    pool.slots[0].dirty = 0;
    pool.setPosition(0, 0, tagged(7));
    EXPECT_EQ(1, pool.slots[0].dirty);
    pool.release(0);
    EXPECT_EQ(1, pool.slots[0].dirty);
    pool.allocate(0);
    EXPECT_EQ(0, pool.slots[0].dirty);
}

TEST_F(VertexPoolTest, ReleaseKeepsTheRunInTheSlotAndListsItAsFree) {
    fill(pool, {3, 2});
    pool.release(0);
    const VertexPoolSlot& s = pool.slots[0];
    EXPECT_EQ(0, s.first);
    // After a release both the slot and the free list describe [0, 3). The slot's copy no longer
    // reserves anything, since the listed run can go to another slot.
    EXPECT_EQ(0, s.count);
    EXPECT_EQ(3, s.capacity);
    ASSERT_EQ(1u, pool.freeList.count());
    EXPECT_EQ(0, pool.freeList[0].first);
    EXPECT_EQ(0, pool.freeList[0].count);
    EXPECT_EQ(3, pool.freeList[0].capacity);
}

// Free runs of capacities 5, 3, 3 and 8 in this order, then slots 4 and 5.
TEST_F(VertexPoolTest, AGrowingRunTakesTheBestFittingFreeRunAndTheEarlierOfEqualOnes) {
    // The runs start at 0, 5, 8, 11, 19 and 20. Slot 5 sits behind slot 4, so slot 4 is not the
    // last run and has to move in order to grow.
    fill(pool, {5, 3, 3, 8, 1, 1});
    for (uint32_t i = 0; i < 4; ++i) {
        pool.release(i);
    }
    ASSERT_EQ((std::vector<FreeRun>{{0, 5}, {5, 3}, {8, 3}, {11, 8}}), freeRuns(pool));

    // All four free runs can hold 3. The two of capacity 3 fit best, and the one at 5 stands
    // earlier in the list.
    pool.setVertexCount(4, 3);
    EXPECT_EQ(5, pool.slots[4].first);
    EXPECT_EQ(3, pool.slots[4].capacity);
    EXPECT_EQ(3, pool.slots[4].count);
    EXPECT_EQ(0, pool.slots[4].reserved);
    EXPECT_TRUE(same(tagged(400), pool.positions[5]));
    // The old run takes the found entry's place.
    EXPECT_EQ((std::vector<FreeRun>{{0, 5}, {19, 1}, {8, 3}, {11, 8}}), freeRuns(pool));

    // The runs of 5 and 8 can hold 4, and the smaller one wins. It is taken whole, so the slot has
    // capacity 5 for a count of 4 and no remainder is listed. The run left behind, {5, 3}, goes
    // into the entry at the front.
    pool.setVertexCount(4, 4);
    EXPECT_EQ(0, pool.slots[4].first);
    EXPECT_EQ(5, pool.slots[4].capacity);
    EXPECT_EQ((std::vector<FreeRun>{{5, 3}, {19, 1}, {8, 3}, {11, 8}}), freeRuns(pool));

    // Nothing fits 9: the run moves to the end and its old run becomes free.
    uint32_t end = pool.positions.count();
    pool.setVertexCount(4, 9);
    EXPECT_EQ(end, pool.slots[4].first);
    EXPECT_EQ(9, pool.slots[4].capacity);
    EXPECT_EQ(end + 9, pool.positions.count());
    EXPECT_EQ(end + 9, pool.companions.count());
    // No entry was taken this time, so there is none to overwrite and the old run is appended.
    EXPECT_EQ((FreeRun{0, 5}), freeRuns(pool).back());
    EXPECT_TRUE(same(tagged(400), pool.positions[end]));
    // The old count was 4, so vertices 4 to 8 are new, and both arrays must hold zeros there.
    for (uint32_t i = 4; i < 9; ++i) {
        EXPECT_TRUE(same(Vector3{0, 0, 0}, pool.positions[end + i]));
        EXPECT_TRUE(same(Vector3{0, 0, 0}, pool.companions[end + i]));
    }
}

// After a restore the companions equal the positions; growing a slot into a
// free run, or to the end, carries both.
TEST_F(VertexPoolTest, CompanionValuesMoveWithTheirRun) {
    struct Case {
        const char* name;
        uint32_t grownTo;
        uint16_t expectedFirst;
    };
    // Slot 2 sits behind slot 1, so growing slot 1 forces a move. Three vertices fit the freed run
    // at 0; four do not and go to the end, at 3 + 2 + 1 = 6.
    for (const Case& c : {Case{"into the free run", 3, 0}, Case{"to the end", 4, 6}}) {
        SCOPED_TRACE(c.name);
        VertexPool p;
        p.init(4, nullptr);
        fill(p, {3, 2, 1});
        // setPosition changes positions alone, so the trip through a snapshot is what gives the
        // companions values that can be followed.
        VertexPoolSnapshot snapshot;
        p.createSnapshot(snapshot);
        p.restoreSnapshot(snapshot);
        p.destroySnapshot(snapshot);
        p.release(0); // frees [0, 3)
        p.setVertexCount(1, c.grownTo);
        ASSERT_EQ(c.expectedFirst, p.slots[1].first);
        for (uint32_t v = 0; v < 2; ++v) {
            EXPECT_TRUE(same(tagged(100.0f + v), p.positions[c.expectedFirst + v])) << v;
            EXPECT_TRUE(same(tagged(100.0f + v), p.companions[c.expectedFirst + v])) << v;
        }
    }
}

TEST_F(VertexPoolTest, DeleteVertexMovesTheLaterVerticesOfBothArrays) {
    fill(pool, {4, 1});
    VertexPoolSnapshot snapshot;
    pool.createSnapshot(snapshot);
    pool.restoreSnapshot(snapshot); // companions = positions
    pool.destroySnapshot(snapshot);
    pool.deleteVertex(0, 1);
    // A reference, so the checks after the second deletion see the new count too. The capacity
    // stays at 4: deleting returns no room to the pool.
    const VertexPoolSlot& s = pool.slots[0];
    EXPECT_EQ(3, s.count);
    EXPECT_EQ(4, s.capacity);
    const float expected[] = {0, 2, 3};
    for (uint32_t v = 0; v < 3; ++v) {
        EXPECT_TRUE(same(tagged(expected[v]), pool.positions[v])) << v;
        EXPECT_TRUE(same(tagged(expected[v]), pool.companions[v])) << v;
    }
    EXPECT_TRUE(same(tagged(100), pool.positions[4])); // the next run is untouched
    pool.deleteVertex(0, 2);                           // the last vertex
    EXPECT_EQ(2, s.count);
    EXPECT_TRUE(same(tagged(2), pool.positions[1]));
}

TEST_F(VertexPoolTest, SnapshotAndRestorePackTheLiveRunsInSlotOrder) {
    fill(pool, {0, 0, 2, 0, 0});
    // Slot 2 already has its run at 0, so slot 0 lands behind it at 2. Order in the arrays and
    // order of slots now differ, and the snapshot must follow the slots: slot 0 at 0, then slot 2
    // at 0 + 3 = 3.
    pool.allocate(0);
    pool.setVertexCount(0, 5); // moves to the end, after slot 2
    pool.setVertexCount(0, 3); // capacity 5 is not kept
    for (uint32_t v = 0; v < 3; ++v) {
        pool.setPosition(0, v, tagged(float(v)));
    }
    pool.allocate(4);
    pool.setVertexCount(4, 2);
    pool.release(4); // released slots have no vertices to keep

    VertexPoolSnapshot snapshot;
    pool.createSnapshot(snapshot);
    ASSERT_EQ(2u, snapshot.entries.count());
    EXPECT_EQ(0, snapshot.entries[0].slot);
    EXPECT_EQ(0, snapshot.entries[0].first);
    EXPECT_EQ(3, snapshot.entries[0].count);
    EXPECT_EQ(2, snapshot.entries[1].slot);
    EXPECT_EQ(3, snapshot.entries[1].first);
    EXPECT_EQ(2, snapshot.entries[1].count);
    ASSERT_EQ(5u, snapshot.positions.count());
    const float tags[] = {0, 1, 2, 200, 201};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(same(tagged(tags[i]), snapshot.positions[i])) << i;
    }

    // Change everything, then restore.
    pool.setVertexCount(2, 7);
    pool.allocate(1);
    pool.setVertexCount(1, 4);
    pool.release(0);
    pool.restoreSnapshot(snapshot);
    // A restore replaces the state and does not merge with it: the free runs are dropped and the
    // arrays shrink to the five saved vertices.
    EXPECT_TRUE(freeRuns(pool).empty());
    ASSERT_EQ(5u, pool.positions.count());
    ASSERT_EQ(5u, pool.companions.count());
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(same(tagged(tags[i]), pool.positions[i])) << i;
        EXPECT_TRUE(same(tagged(tags[i]), pool.companions[i])) << i;
    }
    // The fields are first, count, capacity, dirty and reserved. Restored slots come back with a
    // capacity equal to their count and marked dirty, so that their vertices are read again. Slots
    // without an entry go back to zero, including slot 1, which was filled after the snapshot.
    const VertexPoolSlot expected[] = {{0, 3, 3, 1, 0}, {}, {3, 2, 2, 1, 0}, {}, {}};
    for (uint32_t i = 0; i < 5; ++i) {
        const VertexPoolSlot& s = pool.slots[i];
        const VertexPoolSlot& e = expected[i];
        EXPECT_EQ(e.first, s.first) << i;
        EXPECT_EQ(e.count, s.count) << i;
        EXPECT_EQ(e.capacity, s.capacity) << i;
        EXPECT_EQ(e.dirty, s.dirty) << i;
        EXPECT_EQ(e.reserved, s.reserved) << i;
    }
    // A snapshot taken again reuses its blocks.
    const void* entries = snapshot.entries.data();
    pool.createSnapshot(snapshot);
    EXPECT_EQ(entries, snapshot.entries.data());
    EXPECT_EQ(5u, snapshot.positions.count());

    pool.destroySnapshot(snapshot);
    EXPECT_EQ(nullptr, snapshot.entries.data());
    EXPECT_EQ(nullptr, snapshot.positions.allocator());
    pool.restoreSnapshot(snapshot); // empty: empties both arrays
    EXPECT_EQ(0u, pool.positions.count());
    EXPECT_EQ(0u, pool.companions.count());
    EXPECT_EQ(0, pool.slots[0].count);
}

TEST_F(VertexPoolTest, SnapshotArraysComeFromThePoolsAllocator) {
    RecordingAllocator recording;
    VertexPool own;
    own.init(3, &recording.allocator);
    fill(own, {2, 1});
    VertexPoolSnapshot snapshot;
    own.createSnapshot(snapshot);
    EXPECT_TRUE(recording.live.count(snapshot.entries.data()));
    EXPECT_TRUE(recording.live.count(snapshot.positions.data()));
    // The snapshot holds blocks of its own, so both it and the pool are given back before the
    // check that nothing is live.
    own.destroySnapshot(snapshot);
    own.dispose();
    EXPECT_TRUE(recording.live.empty());
}

TEST_F(VertexPoolTest, TheArraysStayBelow65536Elements) {
    // The last run grows in place up to 65535 elements.
    VertexPool single;
    single.init(1, nullptr);
    // Run starts and capacities are 16-bit values, which is why the arrays stop at 65535 elements.
    // A slot accepts a count straight after init, without a call to allocate.
    single.setVertexCount(0, 65535);
    EXPECT_EQ(65535u, single.positions.count());
    EXPECT_FATAL(single.setVertexCount(0, 65536), "<empty message>");

    // A run moved to the end: 11 elements are in use before it.
    VertexPool pair;
    pair.init(2, nullptr);
    fill(pair, {10, 1});
    // Slot 0 is not the last run, so it would move to 11, and 11 + 65525 = 65536 is one too many,
    // while 65524 fits exactly. 70000 must be refused before it is narrowed, as 16 bits would turn
    // it into 4464. The refused calls change nothing: the next one still finds 11 elements in use.
    EXPECT_FATAL(pair.setVertexCount(0, 65525), "<empty message>");
    EXPECT_FATAL(pair.setVertexCount(0, 70000), "<empty message>");
    pair.setVertexCount(0, 65524);
    EXPECT_EQ(65535u, pair.positions.count());
    EXPECT_EQ(11, pair.slots[0].first);
    EXPECT_TRUE(same(tagged(9), pair.positions[20]));
}

TEST_F(VertexPoolTest, OutOfRangeArgumentsAndReleasedSlotsAreRefused) {
    fill(pool, {2});
    EXPECT_FATAL(pool.allocate(8), "<empty message>");
    EXPECT_FATAL(pool.release(8), "<empty message>");
    EXPECT_FATAL(pool.setVertexCount(8, 1), "<empty message>");
    EXPECT_FATAL(pool.setPosition(8, 0, tagged(1)), "<empty message>");
    EXPECT_FATAL(pool.deleteVertex(8, 0), "<empty message>");
    EXPECT_FATAL(pool.setPosition(0, 2, tagged(1)), "<empty message>");
    EXPECT_FATAL(pool.deleteVertex(0, 2), "<empty message>");
    EXPECT_FATAL(pool.setPosition(1, 0, tagged(1)), "<empty message>"); // no vertices
    pool.setPosition(0, 1, tagged(1));
    pool.deleteVertex(0, 1);

    pool.release(0);
    // A released slot refuses even a count of 0 until allocate has been called for it.
    EXPECT_FATAL(pool.setVertexCount(0, 1), "<empty message>");
    EXPECT_FATAL(pool.setVertexCount(0, 0), "<empty message>");
    pool.allocate(0);
    pool.setVertexCount(0, 1);
    EXPECT_EQ(1, pool.slots[0].count);

    VertexPool wide;
    EXPECT_FATAL(wide.init(65537, nullptr), "<empty message>");
    // With 65536 slots the highest slot number is 65535, and a snapshot entry must hold it
    // unchanged.
    wide.init(65536, nullptr);
    wide.setVertexCount(65535, 2);
    VertexPoolSnapshot snapshot;
    wide.createSnapshot(snapshot);
    EXPECT_EQ(65535, snapshot.entries[0].slot);
    EXPECT_FATAL(pool.restoreSnapshot(snapshot), "<empty message>"); // slot beyond this pool
    wide.destroySnapshot(snapshot);
}

// A model of one vector pair per slot. Values the pool leaves unspecified (a
// count grown without a write) are unknown to the model and not compared.
struct ModelSlot {
    bool released = false;
    uint8_t dirty = 0;
    // An empty optional stands for a vertex that exists but whose value is not known, so it still
    // counts towards the size. Companions are modelled separately because a write to a position
    // does not reach them.
    std::vector<std::optional<Vector3>> positions;
    std::vector<std::optional<Vector3>> companions;
};

// Compares slots with the model and checks that the arrays are equally long, that counts stay
// within capacities and that runs stay inside the arrays without overlap. A failed ASSERT leaves
// only this function, so the caller must ask for the failure itself.
void expectMatches(const VertexPool& pool, const std::vector<ModelSlot>& model, int step) {
    ASSERT_EQ(pool.positions.count(), pool.companions.count()) << step;
    ASSERT_LT(pool.positions.count(), 65536u) << step;
    std::vector<std::pair<uint32_t, uint32_t>> runs; // begin, end
    for (uint32_t i = 0; i < model.size(); ++i) {
        const VertexPoolSlot& s = pool.slots[i];
        const ModelSlot& m = model[i];
        ASSERT_EQ(m.positions.size(), s.count) << "step " << step << " slot " << i;
        ASSERT_LE(s.count, s.capacity) << step;
        ASSERT_LE(uint32_t(s.first) + s.capacity, pool.positions.count()) << step;
        EXPECT_EQ(m.dirty, s.dirty) << "step " << step << " slot " << i;
        for (uint32_t v = 0; v < s.count; ++v) {
            if (m.positions[v]) {
                ASSERT_TRUE(same(*m.positions[v], pool.positions[s.first + v])) << step;
            }
            if (m.companions[v]) {
                ASSERT_TRUE(same(*m.companions[v], pool.companions[s.first + v])) << step;
            }
        }
        // The run of a released slot is on the free list as well, so adding it here would make it
        // overlap with itself.
        if (!m.released && s.capacity != 0) {
            runs.push_back({s.first, s.first + s.capacity});
        }
    }
    for (const VertexPoolSlot& entry : pool.freeList) {
        runs.push_back({entry.first, entry.first + entry.capacity});
    }
    // Once sorted by start, comparing neighbours is enough: [0, 3) and [3, 5) pass, [0, 3) and [2,
    // 5) fail. Gaps between runs are allowed.
    std::sort(runs.begin(), runs.end());
    for (size_t i = 1; i < runs.size(); ++i) {
        ASSERT_LE(runs[i - 1].second, runs[i].first) << "runs overlap at step " << step;
    }
}

TEST_F(VertexPoolTest, RandomOperationsMatchAModelOfOneVectorPairPerSlot) {
    constexpr uint32_t k_slots = 24;
    VertexPool p;
    p.init(k_slots, nullptr);
    std::vector<ModelSlot> model(k_slots);
    std::vector<std::vector<std::optional<Vector3>>> saved; // per slot; empty: no entry
    VertexPoolSnapshot snapshot;
    // The seed is fixed and the standard prescribes the output of mt19937, so a failing step can
    // be reached again. The remainder is used because the results of the standard distributions
    // vary between libraries.
    std::mt19937 random(20240611);
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    float nextTag = 1;
    uint32_t moves = 0;
    uint32_t reused = 0; // moves into a free run

    for (int step = 0; step < 20000; ++step) {
        uint32_t slot = below(k_slots);
        ModelSlot& m = model[slot];
        // Of 100 draws on a live slot, 4 release it, 41 set a count, 35 write, 12 delete, 4 take a
        // snapshot and 4 restore one. A released slot is allocated in 30 of 100 draws and
        // otherwise left alone, since setting its count would stop the program.
        uint32_t op = below(100);
        if (m.released) {
            if (op < 30) {
                p.allocate(slot);
                m = ModelSlot{};
            }
        } else if (op < 4) {
            p.release(slot);
            m.released = true;
            m.positions.clear();
            m.companions.clear();
        } else if (op < 45) {
            uint32_t n = below(21);
            // Where the run should be afterwards: in place, the earliest of
            // the smallest free runs that fit, or the end of the arrays.
            VertexPoolSlot before = p.slots[slot];
            // The expectation is worked out before the call, because the call changes the free
            // list and the end of the arrays on which it depends.
            FreeRun expected{before.first, before.capacity};
            if (n > before.capacity && before.first + before.capacity != p.positions.count()) {
                expected = {uint16_t(p.positions.count()), uint16_t(n)};
                uint32_t smallest = UINT32_MAX;
                for (const VertexPoolSlot& entry : p.freeList) {
                    // The strict comparison keeps the earlier of two equally small runs. The
                    // capacity expected is that of the whole free run, which can exceed n.
                    if (entry.capacity >= n && entry.capacity < smallest) {
                        smallest = entry.capacity;
                        expected = {entry.first, entry.capacity};
                    }
                }
                reused += smallest != UINT32_MAX;
            } else if (n > before.capacity) {
                expected.capacity = uint16_t(n);
            }
            p.setVertexCount(slot, n);
            ASSERT_EQ(expected, (FreeRun{p.slots[slot].first, p.slots[slot].capacity})) << step;
            moves += p.slots[slot].first != before.first;
            // Must come before the resize below, which would make the sizes equal and hide the
            // change.
            if (n != m.positions.size()) {
                m.dirty = 1;
            }
            // Going from 5 to 3 and back to 5 leaves vertices 3 and 4 unknown, even if the run did
            // not move, so old values are not expected to return.
            m.positions.resize(n);
            m.companions.resize(n);
        } else if (op < 80) {
            if (!m.positions.empty()) {
                uint32_t v = below(uint32_t(m.positions.size()));
                Vector3 value = tagged(nextTag++);
                p.setPosition(slot, v, value);
                m.positions[v] = value;
                m.dirty = 1;
            }
        } else if (op < 92) {
            if (!m.positions.empty()) {
                uint32_t v = below(uint32_t(m.positions.size()));
                p.deleteVertex(slot, v);
                m.positions.erase(m.positions.begin() + v);
                m.companions.erase(m.companions.begin() + v);
            }
        } else if (op < 96) {
            p.createSnapshot(snapshot);
            saved.assign(k_slots, {});
            // Start of the next slot's vertices in the packed array. Unknown vertices take up room
            // too, so the total must match the snapshot even where values are not compared.
            uint32_t at = 0;
            for (uint32_t i = 0; i < k_slots; ++i) {
                saved[i] = model[i].positions;
                if (saved[i].empty()) {
                    continue;
                }
                for (uint32_t v = 0; v < saved[i].size(); ++v) {
                    if (saved[i][v]) {
                        ASSERT_TRUE(same(*saved[i][v], snapshot.positions[at + v])) << step;
                    }
                }
                at += uint32_t(saved[i].size());
            }
            ASSERT_EQ(at, snapshot.positions.count()) << step;
        } else if (!saved.empty()) {
            p.restoreSnapshot(snapshot);
            for (uint32_t i = 0; i < k_slots; ++i) {
                // A fresh model slot also ends the released state: after a restore such a slot
                // accepts a count again without allocate.
                model[i] = ModelSlot{};
                model[i].positions = saved[i];
                model[i].companions = saved[i];
                model[i].dirty = saved[i].empty() ? 0 : 1;
            }
        }
        expectMatches(p, model, step);
        if (HasFatalFailure()) {
            return;
        }
    }
    // The run exercised the moving cases.
    EXPECT_GT(moves, 1000u);
    EXPECT_GT(reused, 500u);
    p.destroySnapshot(snapshot);
}

} // namespace
