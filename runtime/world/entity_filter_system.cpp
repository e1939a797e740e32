/*
 * Keeps, for each filter, an array of the entities that matched its mask when the world announced
 * them. Adding a filter only fills a slot; awake3 gives the filters their arrays, the four
 * notifications append to or remove from them, and die frees them while the filters and their
 * handles stay for another awake3. All notifications go through forEachMatch, which picks the
 * filters and the world masks to compare. Slots and arrays come from one allocator, so it must not
 * change while either is held.
 */
#include "world/entity_filter_system.h"

#include <cstring>

#include "world/world.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

static bool followsAlive(EntityFilterType type) {
    return (type & 2u) != 0;
}

EntityFilterSystem::EntityFilterSystem() {
    m_filters.init(sizeof(Filter), alignof(Filter));
}

EntityFilterSystem::~EntityFilterSystem() {
    m_filters.dispose(m_allocator);
}

// The default is stored in m_allocator, so later calls return the same one and arrays go back to
// where they came from.
YlAllocator* EntityFilterSystem::allocator() {
    if (!m_allocator) {
        m_allocator = ylMemory_defaultAllocator();
    }
    return m_allocator;
}

// Both calls that take a handle, removeFilter and getEntities, resolve it here. The generation
// tells a reused slot from the one the handle was made for.
EntityFilterSystem::Filter* EntityFilterSystem::live(EntityFilterHandle handle) const {
    if (!m_filters.isValid(handle.index(), handle.generation())) {
        ylErr_callFatalHandler("", 0, "Invalid handle");
    }
    return static_cast<Filter*>(m_filters.items.get(handle.index()));
}

EntityFilterHandle EntityFilterSystem::addFilter(const entity::ComponentMask& mask, EntityFilterType type) {
    uint32_t index = m_filters.acquire(&m_allocator, EntityFilterHandle::k_slotLimit);
    EntityFilterHandle handle;
    handle_setIndex(handle, int(index));
    // The slot takes the handle's generation, so the check in live can match the two.
    static_cast<uint32_t*>(m_filters.generations.data)[index] = handle.generation();
    // The array stays null until awake3. The world is not searched for entities announced earlier,
    // so a filter added while awake would miss them.
    Filter* filter = static_cast<Filter*>(m_filters.items.get(index));
    *filter = Filter{mask, type, 0, nullptr, 0};
    return handle;
}

EntityFilterHandle EntityFilterSystem::addFilter(uint8_t componentType, EntityFilterType type) {
    entity::ComponentMask mask{};
    mask.add(componentType);
    return addFilter(mask, type);
}

void EntityFilterSystem::removeFilter(EntityFilterHandle handle) {
    // The generation is checked: a stale handle would free another filter's
    // slot or push a free slot twice.
    Filter* filter = live(handle);
    // Before awake3 and after die there is no array, only the slot to release. The array goes
    // first, because its pointer and size are kept in the slot.
    if (filter->entities) {
        ylAllocator_freeSize(allocator(), filter->entities, uint64_t(filter->capacity) * sizeof(Entity));
        filter->entities = nullptr;
    }
    m_filters.release(handle.index(), handle.generation(), &m_allocator);
}

// The span points into the filter's own array. A notification can shift the entries or replace the
// array, so do not hold the span across one.
Span<const Entity> EntityFilterSystem::getEntities(EntityFilterHandle handle) const {
    const Filter* filter = live(handle);
    if (filter->count == 0) {
        return {};
    }
    return Span<const Entity>(filter->entities, filter->count);
}

void EntityFilterSystem::initialize(YlAllocator* allocator_) {
    m_allocator = allocator_;
}

// Only the slots are freed here, so die must have freed the arrays first. The init call sets the
// array up again as the constructor does, ready for new filters.
void EntityFilterSystem::shutdown() {
    m_filters.dispose(m_allocator);
    m_filters.init(sizeof(Filter), alignof(Filter));
}

void EntityFilterSystem::awake3(entity::World& world) {
    m_awake = true;
    uint32_t capacity = uint32_t(world.capacity());
    for (uint32_t i = 0; i < m_filters.slotCount(); ++i) {
        // Generation 0 marks a slot without a filter.
        if (m_filters.generationAt(i) == 0) {
            continue;
        }
        Filter* filter = static_cast<Filter*>(m_filters.items.get(i));
        filter->count = 0;
        filter->capacity = capacity;
        // An earlier pointer is overwritten, so two awake3 calls need a die between them. One
        // entry per world slot is enough as long as no entity is listed twice.
        filter->entities = static_cast<Entity*>(
            ylAllocator_alloc(allocator(), uint64_t(capacity) * sizeof(Entity), alignof(Entity)));
    }
}

void EntityFilterSystem::die(entity::World&) {
    for (uint32_t i = 0; i < m_filters.slotCount(); ++i) {
        if (m_filters.generationAt(i) == 0) {
            continue;
        }
        Filter* filter = static_cast<Filter*>(m_filters.items.get(i));
        if (filter->entities) {
            ylAllocator_freeSize(allocator(), filter->entities, uint64_t(filter->capacity) * sizeof(Entity));
        }
        // Back to the state addFilter leaves, so a later removeFilter does not free the array
        // again.
        filter->entities = nullptr;
        filter->count = 0;
        filter->capacity = 0;
    }
    m_awake = false;
}

// Duplicates are kept, so a list can outgrow the slot capacity: it then grows.
void EntityFilterSystem::grow(Filter& filter) {
    // A capacity of 0 to 8 becomes 16, and larger ones double: 100 becomes 200.
    uint32_t capacity = filter.capacity < 8 ? 16 : filter.capacity * 2;
    Entity* grown = static_cast<Entity*>(
        ylAllocator_alloc(allocator(), uint64_t(capacity) * sizeof(Entity), alignof(Entity)));
    if (!grown) {
        ylErr_callFatalHandler("", 0, "Out of memory (failed to allocate %zu bytes)",
                               size_t(capacity) * sizeof(Entity));
    }
    if (filter.entities) {
        memcpy(grown, filter.entities, size_t(filter.count) * sizeof(Entity));
        // The size passed is that of the old array, so filter.capacity may change only after this
        // call.
        ylAllocator_freeSize(allocator(), filter.entities, uint64_t(filter.capacity) * sizeof(Entity));
    }
    filter.entities = grown;
    filter.capacity = capacity;
}

// Calls visit(filter, entity) for each live filter following the given mask,
// in slot order, and each notified entity that matches it, in order.
template <class Visit>
static void forEachMatch(HandleArrayImpl& filters, const Entity* entities, size_t count,
                         const entity::World& world, bool alive, Visit visit) {
    for (uint32_t i = 0; i < filters.slotCount(); ++i) {
        if (filters.generationAt(i) == 0) {
            continue;
        }
        EntityFilterSystem::Filter& filter = *static_cast<EntityFilterSystem::Filter*>(filters.items.get(i));
        // One notification concerns one kind of mask, so filters of the other kind are left alone.
        if (followsAlive(filter.type) != alive) {
            continue;
        }
        for (size_t k = 0; k < count; ++k) {
            uint32_t index = entities[k].index();
            // The mask is read as it stands during the call. On removal it must still hold the
            // filter's bits, or the entity is not matched and stays listed.
            const entity::ComponentMask& mask = alive ? world.aliveMasks[index] : world.activeMasks[index];
            if (mask.hasAll(filter.mask)) {
                visit(filter, entities[k]);
            }
        }
    }
}

void EntityFilterSystem::append(const Entity* entities, size_t count, const entity::World& world, bool alive) {
    forEachMatch(m_filters, entities, count, world, alive, [this](Filter& filter, Entity e) {
        if (filter.count == filter.capacity) {
            grow(filter);
        }
        filter.entities[filter.count++] = e;
    });
}

void EntityFilterSystem::remove(const Entity* entities, size_t count, const entity::World& world, bool alive) {
    forEachMatch(m_filters, entities, count, world, alive, [](Filter& filter, Entity e) {
        for (uint32_t at = 0; at < filter.count; ++at) {
            // The whole id is compared, generation included, so an older entity of the same slot
            // is not taken for this one.
            if (filter.entities[at] == e) {
                // Closes the gap and keeps the order: removing entry 1 of 4 moves 4 - 1 - 1 = 2
                // entries down. The ranges overlap, hence memmove.
                memmove(filter.entities + at, filter.entities + at + 1,
                        size_t(filter.count - at - 1) * sizeof(Entity));
                --filter.count;
                // Ends the visit for this filter and entity only; one notification takes out one
                // of several duplicates.
                return;
            }
        }
    });
}

// Created pairs with destroyed and activated with deactivated. Both sides of a pair must pass the
// same flag, or entities would be added to some filters and removed from others.
void EntityFilterSystem::entitiesCreated2(const Entity* entities, size_t count, entity::World& world) {
    append(entities, count, world, true);
}

void EntityFilterSystem::entitiesActivated(const Entity* entities, size_t count, entity::World& world) {
    append(entities, count, world, false);
}

void EntityFilterSystem::entitiesDeactivated(const Entity* entities, size_t count, entity::World& world) {
    remove(entities, count, world, false);
}

void EntityFilterSystem::entitiesDestroyed2(const Entity* entities, size_t count, entity::World& world) {
    remove(entities, count, world, true);
}

void EntityFilterSystem::getDescription(SystemDescription& description) const {
    description.name = "EntityFilterSystem";
}

} // namespace yorla
