// World snapshots (taking, comparing, restoring, filtering), checksums, entity
// dumps and comparisons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "recording_system.h"
#include "world/system_scheduler.h"
#include "world/world.h"

using namespace yorla;
using entity::World;

namespace {

// Checks that a world's snapshots can be taken, compared and put back, and that checksums, dumps
// and size checks read the right records. Expectations rest on computed bytes: fillRecord derives
// a value from slot and type, and the readers compare raw store memory with it. Handles print as
// slot:generation while Entity::make takes the generation first, so make(1, 0) shows as [0:1].
// diffSnapshot supplies the four lists that tell what a restore would undo and bring back. The
// three types differ in size, so a wrong offset or stride shows up as wrong bytes.
const uint16_t k_snapshotSizes[] = {4, 8, 2};

// Type t of slot j holds bytes (16 j + t + 1) repeated, so every record differs.
void fillRecord(World& world, Entity e, uint8_t t, uint8_t salt = 0) {
    // Each type has its own run of records, indexed by slot: type 1 of slot 2 starts 2 * 8 = 16
    // bytes after componentOffsets[1].
    uint8_t* record = world.store + world.componentOffsets[t] + e.index() * world.componentSizes[t];
    // Slot 1 gives 17 for type 0 and 19 for type 2. memset keeps only the low byte; slots 0 to 15
    // with three types reach at most 243, so without a salt no two records share a value.
    memset(record, 16 * int(e.index()) + t + 1 + salt, world.componentSizes[t]);
}

// An active entity whose types are all alive, enabled and active, records filled.
Entity activeEntity(World& world, std::initializer_list<uint8_t> types) {
    Entity e = world.createEntity();
    for (uint8_t t : types) {
        world.addComponentToEntity(e, t, true);
        fillRecord(world, e, t);
    }
    world.activateEntity(e);
    return e;
}

// The flush completes the pending destroy, so the slot is free at once and the next entity created
// can take it under a new generation.
void destroyNow(World& world, Entity e) {
    world.destroyEntity(e);
    world.flushPendingDestroys(nullptr);
}

// Joins the four differences in a fixed order. The first two lists carry handles of the current
// world, the last two those of the snapshot, which is how one slot can appear under two
// generations.
std::string lists(const World& world, const ComponentPool& snapshot) {
    DynArray<Entity> deactivated, destroyed, created, activated;
    World::diffSnapshot(world, snapshot, deactivated, destroyed, created, activated);
    std::string text = entityList(deactivated.data(), deactivated.count()) +
                       entityList(destroyed.data(), destroyed.count()) +
                       entityList(created.data(), created.count()) +
                       entityList(activated.data(), activated.count());
    deactivated.dispose();
    destroyed.dispose();
    created.dispose();
    activated.dispose();
    return text;
}

// Holds one world and the snapshots taken of it. The destructor body runs before the members are
// destroyed, so the snapshots are released while the world still exists.
class SnapshotTest : public ::testing::Test {
protected:
    SnapshotTest() { world.initialize(k_snapshotSizes, 3, 16, nullptr); }
    ~SnapshotTest() override {
        for (ComponentPool* snapshot : taken) {
            world.destroySnapshot(*snapshot, nullptr);
        }
    }
    // The returned reference stays valid over later calls, so a test can hold an older and a newer
    // snapshot side by side. The fixture releases it; a test must not destroy it as well.
    ComponentPool& take(const uint8_t* filter = nullptr) {
        snapshots.emplace_back();
        ComponentPool& snapshot = snapshots.back();
        // The store pointer has to be null here, because createSnapshot takes a non-null one as a
        // data block supplied by the caller.
        snapshot = ComponentPool{};
        EXPECT_TRUE(world.createSnapshot(snapshot, nullptr, filter));
        taken.push_back(&snapshot);
        return snapshot;
    }
    // Returns a copy, so the bytes stay as they were when the world is written to or restored
    // later.
    std::vector<uint8_t> record(uint32_t slot, uint8_t t) const {
        const uint8_t* at = world.store + world.componentOffsets[t] + slot * world.componentSizes[t];
        return std::vector<uint8_t>(at, at + world.componentSizes[t]);
    }

    World world;
    // A deque keeps its elements in place when it grows at the end; a vector would move them and
    // leave the pointers in taken dangling.
    std::deque<ComponentPool> snapshots;
    std::vector<ComponentPool*> taken;
};

// One row of the restore table. The callbacks get the world as an argument because each row runs
// in a world of its own, not in the fixture's.
struct EdgeCase {
    const char* label;
    std::function<void(World&)> before;   // the world the snapshot is taken of
    std::function<void(World&)> change;   // what happens after it
    // Passed to both the taking and the restoring. It is read as one byte per type, so a zero byte
    // inside the literal does not end it.
    const char* filter;                   // per-type filter bytes, or null
    const char* expectedLists;            // deactivated, destroyed, created, activated
    std::function<void(const World&)> after;
};

std::vector<uint8_t> bytesAt(const World& world, uint32_t slot, uint8_t t) {
    const uint8_t* at = world.store + world.componentOffsets[t] + slot * world.componentSizes[t];
    return std::vector<uint8_t>(at, at + world.componentSizes[t]);
}

std::vector<uint8_t> filled(const World& world, uint8_t t, int value) {
    return std::vector<uint8_t>(world.componentSizes[t], uint8_t(value));
}

TEST_F(SnapshotTest, RestoresReportAndUndoEachKindOfChange) {
    const EdgeCase cases[] = {
        {"destroy and re-create in one slot",
         [](World& w) {
             activeEntity(w, {0});
             activeEntity(w, {0, 1});
             activeEntity(w, {2});
         },
         [](World& w) {
             // Slot 1 goes from generation 1 to 2 here. Both handles differ although the slot is
             // the same, so the restore has to remove 1:2 and bring back 1:1.
             destroyNow(w, Entity::make(1, 1));
             Entity e = activeEntity(w, {0});
             memset(w.store + w.componentOffsets[0] + 4 * e.index(), 0x77, 4);
         },
         nullptr, "[1:2][1:2][1:1][1:1]",
         [](const World& w) {
             EXPECT_EQ(w.generations[1], 1);
             EXPECT_EQ(w.states[1], uint8_t(EntityState::Active));
             EXPECT_EQ(bytesAt(w, 1, 0), filled(w, 0, 17));
             // The replacement entity has no type 1, so this record is back only if the restore
             // returns the entity's types as well as its bytes.
             EXPECT_EQ(bytesAt(w, 1, 1), filled(w, 1, 18));
             EXPECT_EQ(w.aliveCount, 3u);
         }},
        {"entities appended beyond the snapshot",
         [](World& w) {
             activeEntity(w, {0});
             activeEntity(w, {1});
         },
         [](World& w) {
             // Slot 2 is created but not activated, slot 3 is both. Hence only 3:1 is listed as
             // deactivated, while both are listed as destroyed.
             w.createEntity();
             activeEntity(w, {2});
         },
         nullptr, "[3:1][2:1 3:1][][]",
         [](const World& w) {
             EXPECT_EQ(w.slotCount(), 2u);
             EXPECT_EQ(w.aliveCount, 2u);
         }},
        {"an unchanged world",
         [](World& w) {
             activeEntity(w, {0});
             w.createEntity(); // created, never activated
             destroyNow(w, activeEntity(w, {1}));
         },
         [](World&) {}, nullptr, "[][][][]",
         [](const World& w) {
             EXPECT_EQ(w.generations[0], 1);
             EXPECT_EQ(w.states[1], uint8_t(EntityState::Created));
             EXPECT_EQ(w.generations[1], 1);
             // The slot had generation 1 when created, 2 after the destroy and 3 after the
             // restore.
             EXPECT_EQ(w.generations[2], 3); // free: one more than before
             EXPECT_EQ(w.aliveCount, 2u);
         }},
        {"a deactivation only",
         [](World& w) { activeEntity(w, {0}); },
         [](World& w) { w.deactivateEntity(Entity::make(1, 0)); }, nullptr, "[][][][0:1]",
         [](const World& w) { EXPECT_TRUE(w.activeMasks[0].has(0)); }},
        {"filter bit 1 on type 0 keeps the whole entity",
         [](World& w) {
             activeEntity(w, {0, 1});
             activeEntity(w, {1});
         },
         [](World& w) {
             memset(w.store + w.componentOffsets[0], 0x55, 4);
             memset(w.store + w.componentOffsets[1], 0x55, 8);
             // Type 1 has 8-byte records, so the offset 8 addresses slot 1. Its entity lacks type
             // 0, is not held back by the filter and gets its old bytes again.
             memset(w.store + w.componentOffsets[1] + 8, 0x66, 8);
         },
         "\x02\x00\x00", "[][][][]",
         [](const World& w) {
             EXPECT_EQ(bytesAt(w, 0, 0), filled(w, 0, 0x55));
             EXPECT_EQ(bytesAt(w, 0, 1), filled(w, 1, 0x55));
             EXPECT_EQ(bytesAt(w, 1, 1), filled(w, 1, 18)); // restored
         }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.label);
        World w;
        w.initialize(k_snapshotSizes, 3, 16, nullptr);
        c.before(w);
        ComponentPool snapshot{};
        const uint8_t* filter = reinterpret_cast<const uint8_t*>(c.filter);
        ASSERT_TRUE(w.createSnapshot(snapshot, nullptr, filter));
        c.change(w);
        // Has to be read before the restore, which removes the differences; the same call
        // afterwards must find none.
        EXPECT_EQ(lists(w, snapshot), c.expectedLists);
        w.restoreSnapshot(snapshot, filter);
        EXPECT_EQ(lists(w, snapshot), "[][][][]") << "restored";
        c.after(w);
        w.destroySnapshot(snapshot, nullptr);
    }
}

// Restores in both directions: the empty snapshot shrinks the world to no slots, then the newer
// one has to grow it again. Slot 1 was never activated, so it is listed as created but not as
// activated.
TEST_F(SnapshotTest, AWorldWithFewerSlotsGetsTheRestCreated) {
    ComponentPool& older = take();
    activeEntity(world, {0});
    world.createEntity();
    ComponentPool& newer = take();
    world.restoreSnapshot(older, nullptr);
    EXPECT_EQ(world.slotCount(), 0u);
    EXPECT_EQ(lists(world, newer), "[][][0:1 1:1][0:1]");
    world.restoreSnapshot(newer, nullptr);
    EXPECT_EQ(world.slotCount(), 2u);
    EXPECT_EQ(world.aliveCount, 2u);
    EXPECT_EQ(world.states[0], uint8_t(EntityState::Active));
    EXPECT_EQ(record(0, 0), filled(world, 0, 1));
}

TEST_F(SnapshotTest, FilteredBlocksHoldTheChosenRecordsPacked) {
    Entity first = activeEntity(world, {0, 1});
    Entity second = activeEntity(world, {0, 2});
    activeEntity(world, {0});
    world.deactivateEntity(Entity::make(1, 2)); // inactive: never saved under a filter
    // Bit 0 leaves out the records of a type, bit 1 leaves out entire entities that have it. Type
    // 1 is dropped from the first entity, type 2 excludes the second, and the third is inactive,
    // so only the 4 bytes of type 0 in slot 0 remain.
    const uint8_t filter[] = {0, 1, 2};
    ComponentPool& snapshot = take(filter);
    ASSERT_EQ(snapshot.storeSize, 4u);
    EXPECT_EQ(std::vector<uint8_t>(snapshot.store, snapshot.store + 4), filled(world, 0, 1));

    // Without type 0, the block holds 8 bytes of value 2 and 2 bytes of value 19, with no gap for
    // the slots or types left out.
    const uint8_t typesOnly[] = {1, 0, 0};
    ComponentPool& packed = take(typesOnly);
    // Type 1 of slot 0, then type 2 of slot 1.
    ASSERT_EQ(packed.storeSize, 10u);
    std::vector<uint8_t> expected = filled(world, 1, 2);
    std::vector<uint8_t> tail = filled(world, 2, 19);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(std::vector<uint8_t>(packed.store, packed.store + 10), expected);
    (void)first;
    (void)second;

    ComponentPool& whole = take();
    // With no filter the store is copied as one block, the inactive entity's record included, and
    // the world's offsets apply to it unchanged.
    EXPECT_EQ(whole.storeSize, world.storeSize);
    EXPECT_EQ(whole.offsets, world.componentOffsets);
    EXPECT_EQ(memcmp(whole.store, world.store, world.storeSize), 0);
}

// Generation 0xFFFF is followed by 1, never 0. The second restore gives 2, so the count goes on
// from the world's current value and not from the 0xFFFF held in the snapshot.
TEST_F(SnapshotTest, FreeSlotGenerationsWrapPastZero) {
    Entity e = world.createEntity();
    destroyNow(world, e);
    world.generations[0] = 0xFFFF;
    ComponentPool& snapshot = take();
    world.restoreSnapshot(snapshot, nullptr);
    EXPECT_EQ(world.generations[0], 1);
    world.restoreSnapshot(snapshot, nullptr);
    EXPECT_EQ(world.generations[0], 2);
}

TEST_F(SnapshotTest, SchedulerSystemsHearOfTheRestoreAroundTheWorldsOwn) {
    Journal journal;
    RecordingSystem* own = new RecordingSystem(journal, "own");
    world.addSystem(own);
    RecordingSystem scheduled(journal, "sched");
    SystemScheduler scheduler;
    scheduler.addSystem(&scheduled);

    activeEntity(world, {0});
    ComponentPool& snapshot = take();
    destroyNow(world, Entity::make(1, 0));
    activeEntity(world, {1});
    // Drops the calls recorded during the setup, so that the journal holds those of the restore
    // alone.
    journal.calls.clear();
    scheduler.restoreSnapshot(world, snapshot, nullptr);
    // The scheduler's systems hear of removals before the world's own system and of additions
    // after it. Slot 0 was re-created, so the removals name 0:2 and the additions 0:1.
    const Calls expected = {"sched.deactivated[0:2]", "sched.destroyed[0:2]", "own.deactivated[0:2]",
                            "own.destroyed[0:2]",     "own.created[0:1]",     "own.activated[0:1]",
                            "sched.created[0:1]",     "sched.activated[0:1]"};
    EXPECT_EQ(journal.calls, expected);
    scheduler.removeAllSystems();
    // The world must let go of the system before it is deleted, or it would keep a dangling
    // pointer.
    world.removeSystem(own);
    delete own;
}

// Counts its live blocks and refuses the n-th allocation.
struct FailingAllocator {
    YlAllocator record;
    int failAt;
    int calls = 0;
    int live = 0;

    explicit FailingAllocator(int n) : failAt(n) {
        record.alloc = [](void* state, uint64_t size, uint64_t alignment) -> void* {
            // The callbacks receive the address of the state field, not its value, so one more
            // dereference leads back to the object. As that field stores this, the allocator must
            // not be copied or moved.
            FailingAllocator* self = *static_cast<FailingAllocator**>(state);
            // The count is raised before the comparison, so the first call is number 1 and a
            // failAt of 0 never refuses.
            if (++self->calls == self->failAt) {
                return nullptr;
            }
            ++self->live;
            // aligned_alloc expects a size that is a multiple of the alignment; with 16, a request
            // for 10 bytes becomes 16.
            return aligned_alloc(alignment < 16 ? 16 : alignment, (size + 15) & ~uint64_t(15));
        };
        record.dealloc = [](void* state, void* block, uint64_t) {
            FailingAllocator* self = *static_cast<FailingAllocator**>(state);
            --self->live;
            free(block);
        };
        record.resize = nullptr;
        record.state = reinterpret_cast<uintptr_t>(this);
    }
};

TEST_F(SnapshotTest, AFailedAllocationLeavesNothingBehind) {
    activeEntity(world, {0, 1});
    // An unfiltered snapshot takes six blocks, as the count of live blocks below confirms, so this
    // refuses each of them in turn. The blocks obtained before the refusal must be given back and
    // the snapshot left empty.
    for (int n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        FailingAllocator failing(n);
        ComponentPool snapshot{};
        EXPECT_FALSE(world.createSnapshot(snapshot, &failing.record, nullptr));
        EXPECT_EQ(failing.live, 0);
        EXPECT_EQ(snapshot.store, nullptr);
        EXPECT_EQ(snapshot.states, nullptr);
        EXPECT_EQ(snapshot.slotCount, 0u);
    }
    FailingAllocator never(0);
    ComponentPool snapshot{};
    ASSERT_TRUE(world.createSnapshot(snapshot, &never.record, nullptr));
    EXPECT_EQ(never.live, 6);
    world.destroySnapshot(snapshot, &never.record);
    EXPECT_EQ(never.live, 0);
    EXPECT_EQ(snapshot.states, nullptr);

    // A data block of the caller's is used as it is and released with the rest.
    FailingAllocator supplied(0);
    ComponentPool withData{};
    // The block has to come from the allocator that is later passed to destroySnapshot, since that
    // releases it too. It counts as one of the six live blocks, so createSnapshot adds only five.
    withData.store = static_cast<uint8_t*>(supplied.record.alloc(&supplied.record.state, world.storeSize, 16));
    uint8_t* given = withData.store;
    ASSERT_TRUE(world.createSnapshot(withData, &supplied.record, nullptr));
    EXPECT_EQ(withData.store, given);
    EXPECT_EQ(supplied.live, 6);
    world.destroySnapshot(withData, &supplied.record);
    EXPECT_EQ(supplied.live, 0);
}

// CRC-32 (reflected 0xEDB88320), bit by bit.
uint32_t crc32(uint32_t crc, const std::vector<uint8_t>& bytes) {
    crc = ~crc;
    for (uint8_t byte : bytes) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) {
            // The subtraction yields all ones if the low bit is set and zero otherwise, so the
            // polynomial is applied only when a one is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

TEST_F(SnapshotTest, ChecksumsCoverActiveRecordsOnly) {
    EXPECT_EQ(world.calculateCRC32OfComponents(), 0u);
    Entity a = activeEntity(world, {0, 2});
    Entity b = activeEntity(world, {0, 1});
    Entity c = activeEntity(world, {1});
    world.deactivateEntity(c);

    std::vector<uint8_t> bytes;
    // The order is part of the checksum: type by type, and by ascending slot within a type. Slot 2
    // is absent because its entity is inactive.
    for (auto [slot, t] : {std::pair{0u, 0}, {1u, 0}, {1u, 1}, {0u, 2}}) {
        std::vector<uint8_t> r = record(slot, uint8_t(t));
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    uint32_t all = world.calculateCRC32OfComponents();
    EXPECT_EQ(all, crc32(0, bytes));

    // For a single entity the records follow in ascending type order.
    std::vector<uint8_t> ofB = record(1, 0);
    std::vector<uint8_t> r = record(1, 1);
    ofB.insert(ofB.end(), r.begin(), r.end());
    EXPECT_EQ(world.calculateCRC32OfEntity(b), crc32(0, ofB));

    fillRecord(world, c, 1, 100); // inactive entity
    EXPECT_EQ(world.calculateCRC32OfComponents(), all);
    world.store[world.componentOffsets[2] + 1] ^= 1; // second byte of a's type 2
    EXPECT_NE(world.calculateCRC32OfComponents(), all);
    (void)a;
}

TEST_F(SnapshotTest, DumpsAndComparisons) {
    Entity e = activeEntity(world, {0, 1, 2});
    // A null buffer only asks for the size needed: 4 + 8 + 2 = 14.
    EXPECT_EQ(world.dumpEntityToBuffer(e, nullptr, 0), 14u);

    uint8_t full[14];
    ASSERT_EQ(world.dumpEntityToBuffer(e, full, sizeof(full)), 14u);
    entity::ComponentDiff none = world.compareEntityAgainstBuffer(e, full, sizeof(full));
    // A null component pointer means no difference; the type alone cannot tell, as 0 is also a
    // valid type.
    EXPECT_EQ(none.component, nullptr);
    EXPECT_EQ(none.buffer, nullptr);
    EXPECT_EQ(none.offset, 0u);
    EXPECT_EQ(none.type, 0u);

    // 6 bytes: type 0 (4) fits, type 1 (8) is skipped, type 2 (2) still fits.
    uint8_t partial[6] = {};
    EXPECT_EQ(world.dumpEntityToBuffer(e, partial, sizeof(partial)), 14u);
    std::vector<uint8_t> expected = record(0, 0);
    std::vector<uint8_t> last = record(0, 2);
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_EQ(std::vector<uint8_t>(partial, partial + 6), expected);
    // The comparison has to skip the same record as the dump did. Otherwise it would read the type
    // 2 bytes, stored at offset 4, as part of type 1.
    EXPECT_EQ(world.compareEntityAgainstBuffer(e, partial, sizeof(partial)).component, nullptr);

    full[4 + 5] ^= 0xFF; // byte 5 of the type-1 record
    entity::ComponentDiff diff = world.compareEntityAgainstBuffer(e, full, sizeof(full));
    EXPECT_EQ(diff.type, 1u);
    EXPECT_EQ(diff.offset, 5u);
    // Both pointers mark the start of the differing record; the position of the byte within it is
    // given by offset alone.
    EXPECT_EQ(diff.buffer, full + 4);
    EXPECT_EQ(diff.component, world.store + world.componentOffsets[1]);
}

// Both the number of types and each size have to match: a shorter list is refused even though its
// sizes agree as far as they go.
TEST_F(SnapshotTest, ComponentSizesCheck) {
    const uint16_t fewer[] = {4, 8};
    const uint16_t other[] = {4, 8, 3};
    EXPECT_TRUE(world.checkComponentSizes(k_snapshotSizes, 3));
    EXPECT_FALSE(world.checkComponentSizes(fewer, 2));
    EXPECT_FALSE(world.checkComponentSizes(other, 3));
}

} // namespace
