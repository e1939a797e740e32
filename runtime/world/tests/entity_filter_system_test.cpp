// Entity filters: the lists kept from the world's notifications.
#include <gtest/gtest.h>

#include <vector>

#include "fatal_capture.h"
#include "world/entity_filter_system.h"
#include "world/world.h"

using namespace yorla;
using entity::ComponentMask;
using entity::World;

namespace {

// Seven component types of 4 bytes each, so the type indices used by the tests run from 0 to 6.
const uint16_t k_filterSizes[] = {4, 4, 4, 4, 4, 4, 4};
constexpr size_t k_capacity = 4;

// Copies the list out, so it can be compared as a vector and does not depend on the system's
// storage when later notifications change it.
std::vector<Entity> listOf(const EntityFilterSystem& system, EntityFilterHandle handle) {
    Span<const Entity> span = system.getEntities(handle);
    return std::vector<Entity>(span.begin(), span.end());
}

// The tests play the world's part: they write the masks directly and then call the notification
// methods by hand. A notification therefore sees just the masks that were set before it.
class EntityFilterTest : public testing::Test {
protected:
    void SetUp() override {
        world.initialize(k_filterSizes, 7, k_capacity, nullptr);
        for (Entity& e : entities) {
            e = world.createEntity();
        }
    }
    void TearDown() override {
        // Not every test awakens the system, and die belongs only to one that is awake. The
        // filters are removed after it, each exactly once.
        if (filters.isAwake()) {
            filters.die(world);
        }
        for (EntityFilterHandle handle : added) {
            filters.removeFilter(handle);
        }
    }
    // Both overloads record the handle for TearDown. A test that removes a filter itself must call
    // addFilter directly, or the second removal would be fatal.
    EntityFilterHandle add(const ComponentMask& mask, EntityFilterType type) {
        added.push_back(filters.addFilter(mask, type));
        return added.back();
    }
    EntityFilterHandle add(uint8_t componentType, EntityFilterType type) {
        added.push_back(filters.addFilter(componentType, type));
        return added.back();
    }
    // Alive and active masks of an entity, as the world would hold them.
    void setMasks(Entity e, std::initializer_list<uint8_t> alive, std::initializer_list<uint8_t> active) {
        ComponentMask a{}, b{};
        for (uint8_t t : alive) {
            a.add(t);
        }
        for (uint8_t t : active) {
            b.add(t);
        }
        // Replaces both masks as a whole and notifies nobody, so types from an earlier call do not
        // linger.
        world.aliveMasks[e.index()] = a;
        world.activeMasks[e.index()] = b;
    }

    World world;
    Entity entities[k_capacity];
    EntityFilterSystem filters;
    std::vector<EntityFilterHandle> added; // removed at the end
};

TEST_F(EntityFilterTest, ActiveFiltersFollowActivationsAndKeepDuplicates) {
    filters.initialize(nullptr);
    EntityFilterHandle type5 = add(uint8_t(5), 0);
    // Type 2 has bit 1 set, which makes this an alive filter; type 0 above makes an active one.
    EntityFilterHandle alive5 = add(uint8_t(5), 2);
    EXPECT_TRUE(filters.getEntities(type5).empty()); // no list before awake
    filters.awake3(world);

    Entity e = entities[0];
    setMasks(e, {5}, {}); // alive, not active: no match
    filters.entitiesActivated(&e, 1, world);
    EXPECT_TRUE(listOf(filters, type5).empty());

    // Type 6 is more than the filter asks for. Extra components do not prevent a match.
    setMasks(e, {5, 6}, {5, 6});
    filters.entitiesActivated(&e, 1, world);
    EXPECT_EQ(listOf(filters, type5), std::vector<Entity>{e});
    filters.entitiesActivated(&e, 1, world);
    EXPECT_EQ(listOf(filters, type5), (std::vector<Entity>{e, e}));
    EXPECT_TRUE(listOf(filters, alive5).empty()); // alive filters ignore activations

    // The list holds e twice at this point, and one deactivation takes out one entry, not all
    // entries of that entity.
    filters.entitiesDeactivated(&e, 1, world);
    EXPECT_EQ(listOf(filters, type5), std::vector<Entity>{e});
    filters.entitiesDestroyed2(&e, 1, world); // not an active filter's notification
    EXPECT_EQ(listOf(filters, type5), std::vector<Entity>{e});
}

TEST_F(EntityFilterTest, AliveFiltersFollowCreationAndDestruction) {
    ComponentMask both{};
    both.add(1);
    both.add(3);
    EntityFilterHandle filter = add(both, 3); // bit 1 set: alive
    filters.awake3(world);
    // The first entity has exactly the two types, the second lacks type 3 and the third has both
    // and more. A match needs every type of the filter's mask, so the first and third are listed.
    setMasks(entities[0], {1, 3}, {});
    setMasks(entities[1], {1}, {1});
    setMasks(entities[2], {0, 1, 3, 4}, {});
    filters.entitiesCreated2(entities, 3, world);
    EXPECT_EQ(listOf(filters, filter), (std::vector<Entity>{entities[0], entities[2]}));
    // Activations do not concern an alive filter; otherwise the list would now hold duplicates.
    filters.entitiesActivated(entities, 3, world);
    EXPECT_EQ(listOf(filters, filter).size(), 2u);
    filters.entitiesDestroyed2(&entities[0], 1, world);
    EXPECT_EQ(listOf(filters, filter), std::vector<Entity>{entities[2]});
}

TEST_F(EntityFilterTest, RemovalTakesTheFirstOccurrenceAndKeepsTheOrder) {
    EntityFilterHandle filter = add(uint8_t(2), 0);
    filters.awake3(world);
    for (Entity e : entities) {
        setMasks(e, {2}, {2});
    }
    Entity reported[] = {entities[0], entities[1], entities[2], entities[1], entities[3]};
    filters.entitiesActivated(reported, 5, world);
    // Entities 0, 1, 2, 1, 3 become 0, 2, 1, 3. Filling the hole with the last entry would give 0,
    // 3, 2, 1 and break the order that users of the list see.
    filters.entitiesDeactivated(&entities[1], 1, world);
    EXPECT_EQ(listOf(filters, filter),
              (std::vector<Entity>{entities[0], entities[2], entities[1], entities[3]}));
    // An entity not in the list is ignored.
    Entity stranger = Entity::make(9, 3);
    // The masks match the filter, so it is only the entity's absence from the list that leaves the
    // list unchanged.
    setMasks(stranger, {2}, {2});
    filters.entitiesDeactivated(&stranger, 1, world);
    EXPECT_EQ(listOf(filters, filter).size(), 4u);
}

TEST_F(EntityFilterTest, ListsGrowPastTheSlotCapacity) {
    EntityFilterHandle filter = add(uint8_t(0), 0);
    filters.awake3(world);
    Entity e = entities[1];
    setMasks(e, {0}, {0});
    // Duplicates let a list become longer than the number of entity slots, so the slot count is no
    // upper bound for its storage.
    const size_t reports = world.capacity() + 1;
    for (size_t i = 0; i < reports; ++i) {
        filters.entitiesActivated(&e, 1, world);
    }
    EXPECT_EQ(listOf(filters, filter), std::vector<Entity>(reports, e));
}

TEST_F(EntityFilterTest, StaleHandlesAreFatal) {
    EntityFilterHandle gone = filters.addFilter(uint8_t(1), 0);
    filters.removeFilter(gone);
    EntityFilterHandle kept = filters.addFilter(uint8_t(2), 0); // reuses the slot
    // Makes sure the test covers reuse: both handles have the same index, so the old one has to be
    // told apart by something other than its slot.
    ASSERT_EQ(kept.index(), gone.index());
    EXPECT_FATAL(filters.getEntities(gone), "Invalid handle");
    EXPECT_FATAL(filters.removeFilter(gone), "Invalid handle");
    // The slot is now empty, not reused, and its last handle must be refused just the same.
    filters.removeFilter(kept);
    EXPECT_FATAL(filters.removeFilter(kept), "Invalid handle");
}

TEST(EntityFilterDescriptionTest, Name) {
    EntityFilterSystem system;
    SystemDescription description;
    system.getDescription(description);
    EXPECT_STREQ(description.name, "EntityFilterSystem");
}

} // namespace
