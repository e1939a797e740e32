// Per-filter lists of the entities whose component mask holds every bit of the
// filter's mask, kept up to date from the world's notifications. Filters are
// added and removed while the system is not awake; the lists exist between
// awake3 and die. World thread only.
#pragma once

#include <cstdint>

#include "world/component_mask.h"
#include "world/system.h"
#include "yl_core/handle.h"
#include "yl_core/span.h"

namespace yorla {

// Slot index in the low 16 bits, generation (1 to 65535, then 1 again) above.
typedef HandleT<unsigned int, 16, 16, HandleTagEntityFilter> EntityFilterHandle;

// Bit 1 set (2, 3): the alive mask, kept by created and destroyed notifications.
// Bit 1 clear (0, 1): the active mask, kept by activated and deactivated ones.
// No other bit is read.
typedef uint32_t EntityFilterType;

class EntityFilterSystem : public entity::DefaultSystem {
public:
    struct Filter {
        entity::ComponentMask mask;
        EntityFilterType type;
        uint32_t count;
        Entity* entities;  // null outside awake3 .. die
        uint32_t capacity; // the world's slot capacity at awake, more after growth
    };

    EntityFilterSystem();
    ~EntityFilterSystem() override;
    EntityFilterSystem(const EntityFilterSystem&) = delete;
    EntityFilterSystem& operator=(const EntityFilterSystem&) = delete;

    EntityFilterHandle addFilter(const entity::ComponentMask& mask, EntityFilterType type);
    // The mask with only that component type's bit.
    EntityFilterHandle addFilter(uint8_t componentType, EntityFilterType type);
    // Frees the filter's slot. A stale handle is fatal: "Invalid handle".
    void removeFilter(EntityFilterHandle handle);
    // The matching entities in notification order, duplicates included; empty
    // before awake3. A stale handle is fatal: "Invalid handle".
    Span<const Entity> getEntities(EntityFilterHandle handle) const;

    // The allocator of the slots and the lists (null: the default one).
    void initialize(YlAllocator* allocator) override;
    void shutdown() override;
    // Gives every filter an empty list with room for the world's slot capacity.
    void awake3(entity::World& world) override;
    // Frees every list.
    void die(entity::World& world) override;
    void entitiesCreated2(const Entity* entities, size_t count, entity::World& world) override;
    void entitiesActivated(const Entity* entities, size_t count, entity::World& world) override;
    void entitiesDeactivated(const Entity* entities, size_t count, entity::World& world) override;
    void entitiesDestroyed2(const Entity* entities, size_t count, entity::World& world) override;
    void getDescription(SystemDescription& description) const override;

    bool isAwake() const { return m_awake; }

private:
    void append(const Entity* entities, size_t count, const entity::World& world, bool alive);
    void remove(const Entity* entities, size_t count, const entity::World& world, bool alive);
    void grow(Filter& filter);
    Filter* live(EntityFilterHandle handle) const;
    YlAllocator* allocator();

    HandleArrayImpl m_filters;
    YlAllocator* m_allocator = nullptr;
    bool m_awake = false;
};

} // namespace yorla
