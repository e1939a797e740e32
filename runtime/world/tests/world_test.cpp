// The entity world: creation and reuse of slots, the component store, the
// three component masks, validity, activation, cloning and names.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "memory_test_support.h"
#include "recording_allocator.h"
#include "recording_system.h"
#include "world/world.h"
#include "yl_core/string_interner.h"
#include "yl_runtime/yl_hash.h"

using namespace yorla;
using entity::ComponentMask;
using entity::World;

// As EXPECT_FATAL, for a pattern held in a variable.
#define EXPECT_FATAL_MATCH(statement, pattern)                                                               \
    EXPECT_DEATH(                                                                                            \
        {                                                                                                    \
            quietFatalReports();                                                                             \
            statement;                                                                                       \
        },                                                                                                   \
        "FATAL\\[" + std::string(pattern) + "\\]")

namespace {

// Record sizes in bytes of types 0, 1 and 2. They differ so that a mix-up of types shows in
// addresses and contents.
const uint16_t k_worldSizes[] = {4, 8, 16};

// Type t is bit t % 64 of word t / 64: type 100, for one, is bit 36 of word 1.
ComponentMask worldMaskOf(std::initializer_list<int> types) {
    ComponentMask mask{};
    for (int t : types) {
        mask.words[t / 64] |= uint64_t(1) << (t % 64);
    }
    return mask;
}

// The reverse of worldMaskOf, as text: a mask with types 1 and 2 reads "{1,2}", an empty one "{}".
// Comparing text makes a failed test print type numbers and not raw words.
std::string typesIn(const ComponentMask& mask) {
    std::string text;
    for (int t = 0; t < 128; ++t) {
        if (mask.words[t / 64] >> (t % 64) & 1) {
            text += (text.empty() ? "" : ",") + std::to_string(t);
        }
    }
    return "{" + text + "}";
}

// Each test gets a fresh world with three component types and room for eight entities.
class WorldTest : public testing::Test {
protected:
    void SetUp() override { world.initialize(k_worldSizes, 3, 8, nullptr); }

    // destroyEntity only queues the entity; the flush frees its slot. Tests that need the slot
    // back at once must do both.
    void destroyNow(Entity e) {
        world.destroyEntity(e);
        world.flushPendingDestroys(nullptr);
    }

    // The own-list journal starts empty after this.
    RecordingSystem* attachRecorder() {
        auto* system = new RecordingSystem(journal, "W");
        // The world owns the system from here on, so the returned pointer must not be deleted.
        world.addSystem(system);
        return system;
    }

    // Declared before the world and so destroyed after it, since the systems the world owns write
    // to it.
    Journal journal;
    World world;
};

// ---- Creation ---------------------------------------------------------------

TEST(WorldCreationTest, CreatingBeyondTheFreeCapacityIsFatal) {
    struct Case {
        size_t existing;
        size_t more;
        const char* message;
    };
    // The whole request is checked before anything is created. With 2 of 4 alive, a request for 3
    // is refused outright even though two would fit, and the message gives the full request.
    const Case cases[] = {
        {4, 1, "Component store exhausted, can't create 1 entities \\(capacity: 4, alive: 4\\)"},
        {2, 3, "Component store exhausted, can't create 3 entities \\(capacity: 4, alive: 2\\)"},
    };
    for (const Case& c : cases) {
        World world;
        world.initialize(k_worldSizes, 3, 4, nullptr);
        Entity made[4];
        world.createEntities(made, c.existing);
        Entity more[4];
        EXPECT_FATAL_MATCH(world.createEntities(more, c.more), c.message) << c.existing;
    }
}

TEST(WorldCreationTest, SlotsRunningOutMidwayIsFatal) {
    // Only an alive count out of step with the slots reaches this check.
    World world;
    world.initialize(k_worldSizes, 3, 4, nullptr);
    Entity made[4];
    world.createEntities(made, 4);
    // With the count lowered to 1, the check up front sees 1 + 2 <= 4 and lets the request
    // through. All four slots are taken, however, so the search for a slot fails at entity 0.
    world.aliveCount = 1;
    EXPECT_FATAL(world.createEntities(made, 2),
                 "Component store exhausted, can't create Entity 0 out of 2 \\(alive: 1\\)");
}

TEST_F(WorldTest, NewSlotsStartAtGenerationOneAndReusedSlotsAdvance) {
    Entity e[3];
    world.createEntities(e, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        // An entity id holds the generation in its upper 16 bits and the slot index in its lower
        // 16, so the first entity of slot 2 is 0x00010002.
        EXPECT_EQ(e[i].id, (1u << 16) | i);
        EXPECT_EQ(world.entityState(e[i]), EntityState::Created);
    }
    world.addComponentToEntity(e[1], 0, true);
    destroyNow(e[1]);
    EXPECT_EQ(world.aliveCount, 2u);

    // The freed slot 1 is taken before a new one is appended. Its generation is now 2, which sets
    // it apart from e[1].
    Entity reused = world.createEntity();
    EXPECT_EQ(reused.index(), 1u);
    EXPECT_EQ(reused.generation(), 2u);
    // The old handle is checked before the new entity gets the component and later code adds it
    // only to the reused slot.
    EXPECT_FALSE(world.isComponentAlive(e[1], 0));
    world.addComponentToEntity(reused, 0, true);
    EXPECT_TRUE(world.isComponentAlive(reused, 0));
    EXPECT_EQ(world.aliveCount, 3u);
}

// The slots are freed in the order 3, 0 but handed out as 0, 3: reuse goes by index and not by
// time of destruction.
TEST_F(WorldTest, CreationFillsFreeSlotsInIndexOrder) {
    Entity e[4];
    world.createEntities(e, 4);
    world.destroyEntity(e[3]);
    world.destroyEntity(e[0]);
    world.flushPendingDestroys(nullptr);

    Entity again[3];
    world.createEntities(again, 3);
    EXPECT_EQ(again[0].index(), 0u);
    EXPECT_EQ(again[1].index(), 3u);
    EXPECT_EQ(again[2].index(), 4u); // appended once the free ones are taken
    EXPECT_EQ(again[2].generation(), 1u);
    EXPECT_EQ(world.slotCount(), 5u);
}

// What a reused slot carries over: an unnamed creation does not clear the previous name, and the
// record's bytes are left alone. The three masks are emptied, which is why the component reads as
// absent although its old bytes are still there.
TEST_F(WorldTest, ReusedSlotKeepsItsRecordsAndNameButNotItsMasks) {
    Entity e = world.createEntity("old");
    auto* record = static_cast<uint8_t*>(world.addComponentToEntity(e, 1, true));
    memset(record, 0xAB, k_worldSizes[1]);
    world.activateEntity(e);
    destroyNow(e);

    Entity reused = world.createEntity();
    ASSERT_EQ(reused.index(), e.index());
    EXPECT_STREQ(world.getEntityName(reused), "old");
    EXPECT_EQ(world.getComponentOfEntity(reused, 1, k_worldSizes[1]), nullptr);
    EXPECT_EQ(record[0], 0xAB); // stale bytes stay until the component is added again
    EXPECT_TRUE(world.activeMasks[e.index()].isZero());
    EXPECT_TRUE(world.enabledMasks[e.index()].isZero());
    EXPECT_TRUE(world.aliveMasks[e.index()].isZero());
}

TEST_F(WorldTest, GenerationWrapsFromTheLargestToOne) {
    Entity e = world.createEntity();
    // Each round adds one to the generation, so 65,534 rounds take it from 1 to 65,535, the
    // largest 16-bit value.
    for (int i = 0; i < 65534; ++i) {
        destroyNow(e);
        e = world.createEntity();
    }
    EXPECT_EQ(e.generation(), 65535u);
    EXPECT_TRUE(world.isEntityValid(e));

    destroyNow(e); // the 65,535th destruction of the slot
    Entity wrapped = world.createEntity();
    EXPECT_EQ(wrapped.index(), 0u);
    // The wrap skips 0, because a handle with generation 0 is never valid.
    EXPECT_EQ(wrapped.generation(), 1u);
    EXPECT_TRUE(world.isEntityValid(wrapped));
    world.addComponentToEntity(wrapped, 2, false);
    EXPECT_TRUE(world.isComponentAlive(wrapped, 2));
    // Same slot, but its generation of 65,535 no longer matches the slot's 1.
    EXPECT_FALSE(world.isEntityValid(e));
}

// A component mask has two 64-bit words, so 128 types are the most it can hold. The capacity ends
// at 65,535, which keeps every index below 0xFFFF, an index that is never valid.
TEST(WorldLimitsTest, TypeCountAndCapacityAreChecked) {
    // One entry more than the largest count tested, so even the refused case of 129 types has a
    // full array behind it.
    static uint16_t sizes[130];
    std::fill(std::begin(sizes), std::end(sizes), 1);
    struct Case {
        size_t types;
        size_t capacity;
        const char* fatal; // null: accepted
    };
    const Case cases[] = {
        {128, 65535, nullptr},
        {129, 4, "Too many component types \\(129\\)"},
        {4, 65536, "World capacity too large \\(65536\\)"},
    };
    for (const Case& c : cases) {
        World world;
        if (c.fatal) {
            EXPECT_FATAL_MATCH(world.initialize(sizes, c.types, c.capacity, nullptr), c.fatal);
        } else {
            LogCapture log; // the store is over 1 MiB
            world.initialize(sizes, c.types, c.capacity, nullptr);
            EXPECT_EQ(world.capacity(), c.capacity);
            EXPECT_EQ(world.typeCount, c.types);
        }
    }
}

// ---- Store ------------------------------------------------------------------

TEST(WorldStoreTest, ArraysStartOnSixteenByteBoundaries) {
    // Sizes that are not multiples of 16, so the padding after each array shows in the offsets.
    const uint16_t sizes[] = {1, 3, 20};
    World world;
    world.initialize(sizes, 3, 5, nullptr);
    // 5 x 1 -> 16, 5 x 3 -> 16, 5 x 20 = 100 -> 112.
    EXPECT_EQ(world.componentOffsets[0], 0u);
    EXPECT_EQ(world.componentOffsets[1], 16u);
    EXPECT_EQ(world.componentOffsets[2], 32u);
    // 16 + 16 + 112: the padding after the last array counts too.
    EXPECT_EQ(world.storeSize, 144u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(world.store) % 16, 0u);

    Entity e[3];
    world.createEntities(e, 3);
    // A record lies at the array's offset plus index times size. The records are packed within an
    // array, so only the start of the array is sure to be on a 16-byte boundary.
    EXPECT_EQ(world.addComponentToEntity(e[2], 2, false), world.store + 32 + 2 * 20);
    EXPECT_EQ(world.getComponentOfEntity(e[2], 2, 20), world.store + 32 + 2 * 20);
    EXPECT_EQ(world.addComponentToEntity(e[1], 1, false), world.store + 16 + 1 * 3);
}

// The report starts above 1,048,576 bytes and not at it. The figure is in millions of bytes with
// one decimal: 2,097,120 gives 2.1.
TEST(WorldStoreTest, StoresAboveOneMebibyteAreReported) {
    struct Case {
        uint16_t size;
        size_t capacity;
        const char* line; // null: nothing logged
    };
    const Case cases[] = {
        {16, 65535, nullptr},                                // 1,048,560 bytes
        {32, 32768, nullptr},                                // exactly 1,048,576
        {32, 65535, "Allocating 2.1Mb for component store"}, // 2,097,120
    };
    for (const Case& c : cases) {
        LogCapture log;
        World world;
        world.initialize(&c.size, 1, c.capacity, nullptr);
        std::vector<std::string> lines;
        for (const LogCapture::Line& line : log.lines) {
            // Other levels are skipped, so only the report itself can make a case fail.
            if (line.level == YL_LOG_INFO) {
                lines.push_back(line.text);
            }
        }
        if (c.line) {
            EXPECT_EQ(lines, std::vector<std::string>{c.line});
        } else {
            EXPECT_TRUE(lines.empty()) << c.capacity;
        }
    }
}

TEST(WorldStoreTest, EverythingComesFromTheWorldAllocatorAndGoesBack) {
    // Declared before the world, which at the end of the test still holds memory from it after the
    // second initialize.
    RecordingAllocator recording;
    World world;
    world.initialize(k_worldSizes, 3, 8, &recording.allocator);
    EXPECT_EQ(world.allocationCounter->backing, &recording.allocator);
    EXPECT_EQ(recording.liveSize(world.store), world.storeSize);
    EXPECT_EQ(world.states.allocator(), &recording.allocator);
    // The arrays per slot are reserved for the full capacity up front. The list of pending
    // destroys starts with 32 entries whatever the capacity, and may grow.
    EXPECT_EQ(world.states.capacity(), 8u);
    EXPECT_EQ(world.names.capacity(), 8u);
    EXPECT_EQ(world.pendingDestroys.capacity(), 32u);
    // A name and an interned string add allocations beyond the fixed arrays, and shutdown must
    // give these back as well.
    Entity e = world.createEntity("a");
    world.internString("text");

    world.shutdown();
    // Nothing is left live after shutdown, and the world has also let go of the allocator pointer.
    EXPECT_TRUE(recording.live.empty());
    EXPECT_EQ(world.allocator, nullptr);
    EXPECT_EQ(world.allocationCounter->backing, nullptr);
    EXPECT_EQ(world.aliveCount, 0u);

    // And it can be initialised again.
    world.initialize(k_worldSizes, 3, 2, &recording.allocator);
    e = world.createEntity();
    EXPECT_EQ(e.index(), 0u);
}

// ---- Masks ------------------------------------------------------------------

TEST_F(WorldTest, MasksFollowEachOperation) {
    struct Case {
        const char* name;
        // Run on a new entity in a new world for each case, so no case depends on the one before
        // it.
        std::function<void(World&, Entity)> steps;
        ComponentMask active, alive, enabled;
    };
    const Case cases[] = {
        {"added as active to an active entity",
         [](World& w, Entity e) {
             w.activateEntity(e);
             // The activation above copied an enabled mask that was still empty. An add reaches
             // only the alive and enabled masks, so type 1 is not active yet.
             w.addComponentToEntity(e, 1, true);
         },
         worldMaskOf({}), worldMaskOf({1}), worldMaskOf({1})},
        {"then set active",
         [](World& w, Entity e) {
             w.activateEntity(e);
             w.addComponentToEntity(e, 1, true);
             // Writes the active bit directly, without waiting for another activation.
             w.setComponentActive(e, 1, true);
         },
         worldMaskOf({1}), worldMaskOf({1}), worldMaskOf({1})},
        {"then activated again",
         [](World& w, Entity e) {
             w.activateEntity(e);
             w.addComponentToEntity(e, 1, true);
             // The second activation copies the enabled mask again, this time with type 1 in it.
             w.activateEntity(e);
         },
         worldMaskOf({1}), worldMaskOf({1}), worldMaskOf({1})},
        {"added inactive is alive only",
         [](World& w, Entity e) {
             // An inactive add leaves the enabled bit clear, so the activation that follows finds
             // nothing to turn on.
             w.addComponentToEntity(e, 2, false);
             w.activateEntity(e);
         },
         worldMaskOf({}), worldMaskOf({2}), worldMaskOf({})},
        {"removed while inactive stays out at activation",
         [](World& w, Entity e) {
             w.addComponentToEntity(e, 1, true);
             w.addComponentToEntity(e, 2, true);
             // Clears the alive and enabled bits, so the activation has only type 2 to copy.
             w.removeComponentFromEntity(e, 1);
             w.activateEntity(e);
         },
         worldMaskOf({2}), worldMaskOf({2}), worldMaskOf({2})},
        {"removed while active stays in the active mask",
         [](World& w, Entity e) {
             w.addComponentToEntity(e, 1, true);
             w.activateEntity(e);
             // Removal clears the alive and enabled bits but not the active one. Code that goes by
             // the active mask must check the alive mask too.
             w.removeComponentFromEntity(e, 1);
         },
         worldMaskOf({1}), worldMaskOf({}), worldMaskOf({})},
        {"and returns to the enabled mask at deactivation",
         [](World& w, Entity e) {
             w.addComponentToEntity(e, 1, true);
             w.activateEntity(e);
             w.removeComponentFromEntity(e, 1);
             // Deactivation moves the whole active mask, including the bit of the removed type, so
             // type 1 is enabled again although the entity no longer holds it.
             w.deactivateEntity(e);
         },
         worldMaskOf({}), worldMaskOf({}), worldMaskOf({1})},
        {"destroy clears only the alive mask",
         [](World& w, Entity e) {
             w.addComponentToEntity(e, 1, true);
             w.addComponentToEntity(e, 2, false);
             w.activateEntity(e);
             // Destroying an active entity deactivates it first, which moves {1} into the enabled
             // mask. The flush then clears only the alive mask; the enabled one is emptied when
             // the slot is reused.
             w.destroyEntity(e);
             w.flushPendingDestroys(nullptr);
         },
         worldMaskOf({}), worldMaskOf({}), worldMaskOf({1})},
        {"a component mask sets active and enabled",
         [](World& w, Entity e) {
             w.addComponentToEntity(e, 0, false);
             // The mask is taken as given, without a check against the types held: neither 2 nor
             // 100 is alive, and 100 is beyond the world's three types.
             w.setComponentMaskOfEntity(e, worldMaskOf({2, 100}));
         },
         worldMaskOf({2, 100}), worldMaskOf({0}), worldMaskOf({2, 100})},
        {"set inactive copies into enabled",
         [](World& w, Entity e) {
             w.addComponentToEntity(e, 1, true);
             w.addComponentToEntity(e, 2, true);
             w.activateEntity(e);
             // Clears bit 1 in the active mask and then copies that mask into enabled, so the
             // component also stays off at the next activation. It is still held.
             w.setComponentActive(e, 1, false);
         },
         worldMaskOf({2}), worldMaskOf({1, 2}), worldMaskOf({2})},
        {"remove all keeps the active mask",
         [](World& w, Entity e) {
             w.addComponentToEntity(e, 1, true);
             w.activateEntity(e);
             // As with a single removal, the active mask is left alone.
             w.removeAllComponentsFromEntity(e);
         },
         worldMaskOf({1}), worldMaskOf({}), worldMaskOf({})},
    };
    for (const Case& c : cases) {
        World w;
        w.initialize(k_worldSizes, 3, 4, nullptr);
        Entity e = w.createEntity();
        c.steps(w, e);
        uint32_t i = e.index();
        EXPECT_EQ(typesIn(w.activeMasks[i]), typesIn(c.active)) << c.name;
        EXPECT_EQ(typesIn(w.aliveMasks[i]), typesIn(c.alive)) << c.name;
        EXPECT_EQ(typesIn(w.enabledMasks[i]), typesIn(c.enabled)) << c.name;
    }
}

TEST_F(WorldTest, SetComponentActiveReturnsThePreviousBit) {
    Entity e = world.createEntity();
    world.addComponentToEntity(e, 1, true);
    world.activateEntity(e);
    // Active until this call, so true comes back. The next two calls both find the bit cleared and
    // return false, the second of them while setting it.
    EXPECT_TRUE(world.setComponentActive(e, 1, false));
    EXPECT_FALSE(world.setComponentActive(e, 1, false));
    EXPECT_FALSE(world.setComponentActive(e, 1, true));
    EXPECT_TRUE(world.isComponentActive(e, 1));
}

TEST_F(WorldTest, AddedRecordsReadAsZeroAndAreListedInTypeOrder) {
    Entity e = world.createEntity();
    // Fills the store with a nonzero byte first, so zeros in the record can only come from the
    // add.
    memset(world.store, 0x5A, world.storeSize);
    auto* record = static_cast<uint8_t*>(world.addComponentToEntity(e, 2, true));
    world.addComponentToEntity(e, 0, false);
    EXPECT_EQ(record, world.store + world.componentOffsets[2]);
    for (int b = 0; b < 16; ++b) {
        EXPECT_EQ(record[b], 0) << b;
    }
    EXPECT_EQ(record[16], 0x5A); // the next slot's record is untouched
    EXPECT_EQ(world.getComponentOfEntity(e, 1, k_worldSizes[1]), nullptr);

    DynArray<entity::Component> components;
    components.push_back(entity::Component{7, nullptr}); // kept: the array is not cleared
    // Appends one entry per type held, by type number and not in the order of the adds: type 2 was
    // added first but comes after type 0.
    world.getComponentsOfEntity(e, components);
    ASSERT_EQ(components.count(), 3u);
    EXPECT_EQ(components[1].type, 0);
    // Type 0 has offset 0 and the entity is in slot 0, so its record is the very start of the
    // store.
    EXPECT_EQ(components[1].data, world.store);
    EXPECT_EQ(components[2].type, 2);
    EXPECT_EQ(components[2].data, record);
}

TEST_F(WorldTest, CountActiveComponentsCountsActiveMasksOnly) {
    Entity e[3];
    world.createEntities(e, 3);
    world.addComponentToEntity(e[0], 1, true);
    world.addComponentToEntity(e[1], 1, true); // holds it, but is inactive
    world.addComponentToEntity(e[2], 2, true);
    world.activateEntity(e[0]);
    world.activateEntity(e[2]);
    // Moves the empty active mask over the enabled one; either way type 1 of e[1] is not active
    // and must not be counted.
    world.deactivateEntity(e[1]);
    // Holds bare pointers into the world's arrays along with the slot count, so it describes the
    // world as of this line.
    WorldAwake awake{&world, world.activeMasks.data(), world.aliveMasks.data(), world.states.data(),
                     world.slotCount()};
    EXPECT_EQ(awake.countActiveComponents(1), 1u);
    EXPECT_EQ(awake.countActiveComponents(2), 1u);
    EXPECT_EQ(awake.countActiveComponents(0), 0u);

    // With a slot count of 0 the null arrays are not read.
    WorldAwake empty{&world, nullptr, nullptr, nullptr, 0};
    EXPECT_EQ(empty.countActiveComponents(1), 0u);
}

// ---- Validity -----------------------------------------------------------------

TEST_F(WorldTest, OnlyLiveEntitiesOfTheCurrentGenerationAreValid) {
    Entity e[3];
    world.createEntities(e, 3);
    // All three hold type 0, so isComponentAlive below differs from case to case only through the
    // validity of the handle.
    for (Entity x : e) {
        world.addComponentToEntity(x, 0, false);
    }
    destroyNow(e[1]);
    Entity freeSlot = e[1];
    destroyNow(e[2]);
    Entity stale = e[2];
    // Takes the lowest free slot, 1, and leaves slot 2 free for the cases below.
    Entity current = world.createEntity(); // slot 1 again, generation 2
    ASSERT_EQ(current.index(), 1u);
    // Reuse emptied the slot's masks, so the component has to be added again for this handle to
    // pass both checks.
    world.addComponentToEntity(current, 0, false);
    // Slot 2 stays free: a handle with its current generation names nothing.
    Entity freeCurrent = Entity::make(world.generations[2], 2);

    struct Case {
        const char* name;
        Entity entity;
        bool valid;
    };
    const Case cases[] = {
        {"live", e[0], true},
        {"reused slot", current, true},
        {"index 0xFFFF", Entity::make(1, 0xFFFF), false},
        {"generation 0", Entity::make(0, 0), false},
        {"stale generation", freeSlot, false},
        {"free slot, old generation", stale, false},
        {"free slot, current generation", freeCurrent, false},
        {"beyond the slot count", Entity::make(1, 5), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(world.isEntityValid(c.entity), c.valid) << c.name;
        EXPECT_EQ(world.isComponentAlive(c.entity, 0), c.valid) << c.name;
    }
    // A valid handle is not enough: the type's alive bit must be set as well.
    EXPECT_FALSE(world.isComponentAlive(e[0], 1)); // valid, but not holding the type
}

// ---- Activation ---------------------------------------------------------------

TEST_F(WorldTest, ActivationReportsCreatedEntitiesThenAllActivated) {
    attachRecorder();
    Entity e[2];
    world.createEntities(e, 2);
    // Takes e[1] from Created to Inactive, so the activation below no longer reports it as
    // created. Both entities are still reported as activated.
    world.deactivateEntity(e[1]);
    journal.calls.clear();

    world.activateEntities(e, 2);
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"W.created[0:1]", "W.activated[0:1 1:1]"}));
    EXPECT_EQ(world.entityState(e[0]), EntityState::Active);
    EXPECT_EQ(world.entityState(e[1]), EntityState::Active);

    journal.calls.clear();
    // activateEntity does not look at the current state; setEntityActive is the call that skips an
    // entity already in the wanted one.
    world.activateEntity(e[0]); // already active: reported again
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"W.activated[0:1]"}));
}

TEST_F(WorldTest, SetEntityActiveActsOnlyOnAChange) {
    attachRecorder();
    Entity e = world.createEntity();
    struct Step {
        bool active;
        bool was;
        std::vector<std::string> calls;
        EntityState state;
    };
    // The steps run in order on one entity, each starting from the state the last one left. The
    // creation is reported only at the first activation, so the last step lists no W.created.
    const Step steps[] = {
        {false, false, {}, EntityState::Created}, // created is not active: nothing to do
        {true, false, {"W.created[0:1]", "W.activated[0:1]"}, EntityState::Active},
        {true, true, {}, EntityState::Active},
        {false, true, {"W.deactivated[0:1]"}, EntityState::Inactive},
        {false, false, {}, EntityState::Inactive},
        {true, false, {"W.activated[0:1]"}, EntityState::Active},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        journal.calls.clear();
        EXPECT_EQ(world.setEntityActive(e, steps[i].active), steps[i].was) << i;
        EXPECT_EQ(journal.calls, steps[i].calls) << i;
        EXPECT_EQ(world.entityState(e), steps[i].state) << i;
    }
}

TEST_F(WorldTest, DeactivationMovesTheActiveMaskIntoTheEnabledMask) {
    attachRecorder();
    Entity e[2];
    world.createEntities(e, 2);
    world.addComponentToEntity(e[0], 1, true);
    world.activateEntities(e, 2);
    // Sets type 2 active although the entity does not hold it. After the deactivation it shows in
    // the enabled mask beside type 1, since the mask is moved without a check against the alive
    // one.
    world.setComponentActive(e[0], 2, true);
    journal.calls.clear();

    world.deactivateEntities(e, 2);
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"W.deactivated[0:1 1:1]"}));
    EXPECT_EQ(typesIn(world.enabledMasks[0]), "{1,2}");
    EXPECT_TRUE(world.activeMasks[0].isZero());
    EXPECT_EQ(world.entityState(e[0]), EntityState::Inactive);

    journal.calls.clear();
    // A count of 0 sends no call at all, not one with an empty list.
    world.deactivateEntities(e, 0);
    EXPECT_TRUE(journal.calls.empty());
}

TEST_F(WorldTest, DestructionIsDeferredAndQueuedOnce) {
    attachRecorder();
    Entity e[3];
    world.createEntities(e, 3);
    world.activateEntity(e[0]);
    journal.calls.clear();

    // The deactivation is reported at once, but the slot stays taken and counted as alive until
    // the flush.
    world.destroyEntity(e[0]);
    // The entity is already queued and inactive, so this neither queues nor reports it again. A
    // second entry would free the slot twice.
    world.destroyEntity(e[0]);
    // Never activated, so there is no deactivation to report.
    world.destroyEntity(e[2]);
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"W.deactivated[0:1]"}));
    EXPECT_EQ(world.pendingDestroys.count(), 2u);
    EXPECT_EQ(world.entityState(e[0]), EntityState::Inactive);
    EXPECT_EQ(world.aliveCount, 3u);

    journal.calls.clear();
    world.flushPendingDestroys(nullptr);
    // One call for the whole list, in the order the entities were queued.
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"W.destroyed[0:1 2:1]"}));
    EXPECT_EQ(world.aliveCount, 1u);
    EXPECT_EQ(world.generations[0], 2u);
    EXPECT_EQ(world.generations[1], 1u);
    EXPECT_EQ(world.entityState(e[2]), EntityState::Free);
    EXPECT_TRUE(world.pendingDestroys.empty());
}

// A system that destroys the rest of the world's entities while told of the
// first destruction, then reads the list it was handed.
class ChainDestroyer : public entity::DefaultSystem {
public:
    void entitiesDestroyed2(const Entity* e, size_t n, entity::World& world) override {
        // Set before the destruction below, so the system adds to the list once, however often it
        // is told.
        if (!chained) {
            chained = true;
            world.destroyEntities(rest.data(), rest.size());
        }
        // Read after the destruction on purpose: `e` must still point at the list as it was handed
        // over, even if the queue behind it has had to move.
        seen.emplace_back(e, e + n);
    }
    void getDescription(SystemDescription& description) const override { description.name = "Chain"; }

    bool chained = false;
    // The entities to destroy on the first call; the test fills it once they exist.
    std::vector<Entity> rest;
    // One copy per call, since the list handed in is only sure to hold during the call.
    std::vector<std::vector<Entity>> seen;
};

// The destroyed entities grow the list past its 32 reserved entries while the
// first system reads it: each system reads a list that stays put, and the later
// one sees the grown list.
TEST(WorldDestroyTest, ASystemDestroyingMoreWhileToldReadsAListThatStaysPut) {
    World world;
    world.initialize(k_worldSizes, 3, 64, nullptr);
    auto* first = new ChainDestroyer();
    auto* second = new ChainDestroyer();
    // Makes the second system a mere listener.
    second->chained = true;
    world.addSystem(first);
    world.addSystem(second);
    // One entity destroyed by the test and 40 by the first system make 41, more than the 32
    // reserved entries.
    Entity e[41];
    world.createEntities(e, 41);
    first->rest.assign(e + 1, e + 41);
    world.destroyEntity(e[0]);
    world.flushPendingDestroys(nullptr);
    ASSERT_EQ(first->seen.size(), 1u);
    // The first system is told once, of the one entity queued at that moment; it is not called
    // again for those it added itself.
    EXPECT_EQ(first->seen[0], std::vector<Entity>{e[0]});
    ASSERT_EQ(second->seen.size(), 1u);
    // The second system is told after the list has grown and gets all 41 in the order of their
    // destruction.
    EXPECT_EQ(second->seen[0], std::vector<Entity>(e, e + 41));
    // The one flush also frees the entities queued while it was running.
    EXPECT_EQ(world.aliveCount, 0u);
    EXPECT_TRUE(world.pendingDestroys.empty());
    for (const Entity& entity : e) {
        EXPECT_FALSE(world.isEntityValid(entity));
    }
}

// ---- Clone and names ------------------------------------------------------------

TEST_F(WorldTest, CloneCopiesMasksRecordsAndName) {
    Entity source = world.createEntity("hero");
    auto* a = static_cast<uint8_t*>(world.addComponentToEntity(source, 0, true));
    auto* c = static_cast<uint8_t*>(world.addComponentToEntity(source, 2, false));
    memset(a, 0x11, k_worldSizes[0]);
    memset(c, 0x22, k_worldSizes[2]);
    world.activateEntity(source);
    Entity unnamed = world.createEntity();
    Entity filler[3];
    // The fillers take slots 2 to 4, so the clones land in 5 and 6, away from their sources.
    world.createEntities(filler, 3);

    Entity sources[2] = {source, unnamed};
    Entity clones[2];
    world.cloneEntities(clones, sources, 2);
    ASSERT_EQ(clones[0].index(), 5u);
    EXPECT_EQ(world.entityState(clones[0]), EntityState::Created);
    EXPECT_TRUE(world.activeMasks[5].isZero());
    EXPECT_EQ(typesIn(world.aliveMasks[5]), "{0,2}");
    EXPECT_EQ(typesIn(world.enabledMasks[5]), "{0}");
    const auto* a2 = static_cast<const uint8_t*>(world.getComponentOfEntity(clones[0], 0, k_worldSizes[0]));
    const auto* c2 = static_cast<const uint8_t*>(world.getComponentOfEntity(clones[0], 2, k_worldSizes[2]));
    ASSERT_NE(a2, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(memcmp(a2, a, k_worldSizes[0]), 0);
    EXPECT_EQ(memcmp(c2, c, k_worldSizes[2]), 0);
    // Equal bytes at another address: the clone has a record of its own.
    EXPECT_NE(c2, c);
    EXPECT_STREQ(world.getEntityName(clones[0]), "hero");
    EXPECT_STREQ(world.getEntityName(clones[1]), "");
    // The names reach up to the second clone in slot 6. The slots in between that were never named
    // hold an empty string and not a null pointer.
    EXPECT_EQ(world.names.count(), 7u);
    for (uint32_t i = 1; i < 5; ++i) {
        EXPECT_STREQ(world.names[i], "") << i;
    }
    EXPECT_EQ(world.cloneEntity(source).index(), 7u);
}

TEST_F(WorldTest, NamesAreInternedAndUnnamedSlotsReadEmpty) {
    Entity e[6];
    world.createEntities(e, 6);
    EXPECT_STREQ(world.getEntityName(e[3]), "");
    // A lookup by bare index past the end of the names gives an empty string; it does not read
    // beyond the array.
    EXPECT_STREQ(world.getEntityName(size_t(200)), "");

    world.setEntityName(e[5], "five");
    // Naming slot 5 extends the names to 6 entries, and the five before it are filled with empty
    // strings.
    ASSERT_EQ(world.names.count(), 6u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_STREQ(world.getEntityName(e[i]), "") << i;
    }
    // The same characters at another address than the literal, so equal pointers below must come
    // from the interner.
    std::string copy = "five";
    world.setEntityName(e[0], copy.c_str());
    EXPECT_EQ(world.getEntityName(e[0]), world.getEntityName(size_t(5))); // one interned copy
    // The stored name is not the caller's buffer, which may therefore go away after the call.
    EXPECT_NE(world.getEntityName(e[0]), copy.c_str());
    EXPECT_EQ(world.names.count(), 6u);
}

// ---- Strings --------------------------------------------------------------------

TEST_F(WorldTest, StringsAreFoundByTheirHash) {
    const char* text = "door_opened";
    // A string's key is the 64-bit Murmur hash of its characters with seed 0, without the
    // terminating zero.
    uint64_t murmur = ylHash_murmur64(text, strlen(text), 0);
    EXPECT_EQ(World::hashString(text).value, murmur);
    EXPECT_EQ(world.findString(World::hashString(text)), nullptr); // hashing does not intern

    StringGUID key = world.internString(text);
    EXPECT_EQ(key.value, murmur);
    EXPECT_STREQ(world.findString(key), text);
    // The world keeps a copy of its own, so the lookup does not depend on the caller's text.
    EXPECT_NE(world.findString(key), text);
    world.internString("other");
    EXPECT_STREQ(world.findString(key), text);
    // A key that differs in a single bit finds nothing; there is no nearest match.
    EXPECT_EQ(world.findString(StringGUID{murmur ^ 1}), nullptr);

    const char* range = "door_opened_twice";
    // The first 11 characters of this longer text are "door_opened", so hashing a range must stop
    // at its end and not at the terminator.
    EXPECT_EQ(StringGUID::fromString(range, range + 11), key);
    EXPECT_EQ(StringGUID::fromString(text), key);

    // Interning uses only the world pointer, so the arrays can be null here.
    WorldAwake awake{&world, nullptr, nullptr, nullptr, 0};
    EXPECT_EQ(awake.internString("awake text").value, ylHash_murmur64("awake text", 10, 0));
    EXPECT_STREQ(world.findString(StringGUID{ylHash_murmur64("awake text", 10, 0)}), "awake text");
    // The third string interned, after "door_opened" and "other", so its index is 2.
    EXPECT_EQ(world.stringInterner()->find("awake text"), 2);
    // Entity names have an interner of their own; a string interned through the world does not
    // show up there.
    EXPECT_EQ(world.namesInterner->find("awake text"), -1);
}

} // namespace
