/*
 * Runs a world's life and that of its entity slots. initialize lays out one store block and
 * reserves the slot arrays; shutdown gives it all back once the own systems have stopped. A slot
 * goes from Created to Active, may switch between Active and Inactive, and becomes Free only in a
 * flush, so destroying is a request that the pending list holds until then. Systems are told about
 * a change at the point where the masks and records they need are still, or already, in place.
 */
#include "world/world.h"

#include <cstring>
#include <new>

#include "world/world_internal.h"
#include "yl_core/string_interner.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"

namespace yorla::entity {

namespace {

// In bytes, compared with the summed store size; a store of exactly this size is not logged.
constexpr uint64_t k_storeReportSize = 1048576;

StringInterner* createInterner(YlAllocator* allocator) {
    void* block = ylAllocator_alloc(allocator, sizeof(StringInterner), alignof(StringInterner));
    if (!block) {
        ylMemory_outOfMemory(sizeof(StringInterner));
    }
    return new (block) StringInterner(allocator);
}

// The allocator must be the one given to createInterner, because the block goes back to it with
// the same size.
void destroyInterner(StringInterner* interner, YlAllocator* allocator) {
    if (!interner) {
        return;
    }
    interner->dispose();
    interner->~StringInterner();
    ylAllocator_freeSize(allocator, interner, sizeof(StringInterner));
}

// The allocator is set before the first reserve, so the block comes from the world's allocator.
template <class T> void reserveOn(DynArray<T>& array, uint32_t n, YlAllocator* allocator) {
    *array.allocatorField() = allocator;
    array.reserve(n);
}

template <class T> void release(DynArray<T>& array) {
    array.dispose();
    *array.allocatorField() = nullptr;
}

} // namespace

World::World()
    : store(nullptr), storeSize(0), allocator(nullptr), allocationCounter(new AllocationCounter(nullptr)),
      stringsInterner(nullptr), namesInterner(nullptr), typeCount(0), aliveCount(0), currentTime(0),
      deltaTime(0.0f), language(YlUserLanguage_None), initialized(false), awake(false), ticking(false) {
    memset(componentSizes, 0, sizeof(componentSizes));
    memset(componentOffsets, 0, sizeof(componentOffsets));
    // In single precision, as the timestep is kept: 0.04 s gives 40,000 us, not 39,999.
    frameTicker.tickLength = int64_t(SystemDescription::defaultTimestep() * 1000000.0f);
    // In microseconds like tickLength, so one second.
    frameTicker.maxDelta = 1000000;
}

World::~World() {
    dispose();
    // Deleted after dispose, because implShutdown still writes to its backing field.
    delete allocationCounter;
}

void World::initialize(const uint16_t* sizes, size_t types, size_t slots, YlAllocator* worldAllocator) {
    // Masks hold 128 types and index 0xFFFF is never valid: counts read from
    // files must not reach past either.
    if (types > k_maxComponentTypes) {
        ylErr_callFatalHandler("", 0, "Too many component types (%zu)", types);
    }
    if (slots > k_maxCapacity) {
        ylErr_callFatalHandler("", 0, "World capacity too large (%zu)", slots);
    }
    typeCount = types;
    aliveCount = 0;
    allocator = worldAllocator ? worldAllocator : ylMemory_defaultAllocator();
    allocationCounter->backing = allocator;
    memcpy(componentSizes, sizes, types * sizeof(uint16_t));

    uint64_t total = 0;
    for (size_t t = 0; t < types; ++t) {
        componentOffsets[t] = total;
        // Each type's array is rounded up to 16 bytes so the next one starts aligned. With 3
        // slots, a 10-byte type needs 30 bytes, (30 + 15) & ~15 gives 32, and the next offset is
        // 32. Inside an array the stride is the plain size.
        total += (uint64_t(slots) * componentSizes[t] + 15) & ~uint64_t(15);
    }
    if (total > k_storeReportSize) {
        // The size format's flags are the formatter's own: format first, then log the text.
        char text[128];
        ylStr_formatSTB(text, sizeof(text), "Allocating %_$zdb for component store", total);
        ylLog_write(0, YL_LOG_INFO, text);
    }
    store = static_cast<uint8_t*>(ylAllocator_alloc(allocator, total, 16));
    // A null block is accepted when the total is 0, as in a world with no types or no slots.
    if (!store && total != 0) {
        ylErr_callFatalHandler("", 0, "Not enough memory for game world");
    }
    storeSize = total;

    // Full capacity is reserved here, so the push_backs in createEntities stay within it. The
    // capacity of states is also what capacity() reports.
    reserveOn(activeMasks, uint32_t(slots), allocator);
    reserveOn(aliveMasks, uint32_t(slots), allocator);
    reserveOn(enabledMasks, uint32_t(slots), allocator);
    reserveOn(states, uint32_t(slots), allocator);
    reserveOn(generations, uint32_t(slots), allocator);
    reserveOn(names, uint32_t(slots), allocator);
    reserveOn(pendingDestroys, 32, allocator);

    stringsInterner = createInterner(allocator);
    namesInterner = createInterner(allocator);
}

void World::shutdown() {
    if (awake) {
        killSystems();
    }
    if (initialized) {
        shutdownSystems();
    }
    // The allocator is null before initialize and after implShutdown, so it marks whether there is
    // memory to release.
    if (allocator) {
        implShutdown();
    }
}

void World::implShutdown() {
    release(pendingDestroys);
    release(names);
    release(generations);
    release(states);
    release(activeMasks);
    release(aliveMasks);
    release(enabledMasks);
    if (store) {
        // Needs the size from the allocation, so storeSize is reset only afterwards; the allocator
        // is cleared last because the interners are freed through it too.
        ylAllocator_freeSize(allocator, store, storeSize);
    }
    store = nullptr;
    storeSize = 0;
    destroyInterner(namesInterner, allocator);
    destroyInterner(stringsInterner, allocator);
    namesInterner = nullptr;
    stringsInterner = nullptr;
    allocator = nullptr;
    allocationCounter->backing = nullptr;
    typeCount = 0;
    aliveCount = 0;
}

void World::dispose() {
    // Must come before the deletes: killing and shutting down still call into the own systems.
    shutdown();
    for (System* system : systems) {
        delete system;
    }
    systems.dispose();
    systemStates.dispose();
}

Entity World::createEntity() {
    Entity e;
    createEntities(&e, 1);
    return e;
}

Entity World::createEntity(const char* name) {
    Entity e = createEntity();
    setEntityName(e, name);
    return e;
}

void World::createEntities(Entity* out, size_t n) {
    size_t worldCapacity = capacity();
    // Subtracting avoids the overflow that aliveCount + n could have for a huge n. The check runs
    // before any slot is touched.
    if (worldCapacity - aliveCount < n) {
        ylErr_callFatalHandler(
            "", 0, "Component store exhausted, can't create %zu entities (capacity: %zu, alive: %zu)", n,
            worldCapacity, size_t(aliveCount));
    }
    const ComponentMask zero{};
    uint32_t scan = 0;
    for (size_t k = 0; k < n; ++k) {
        uint32_t slots = states.count();
        uint32_t i = scan;
        // Takes the lowest free slot at or after scan. With states Active, Free, Active and n = 2,
        // the first entity gets slot 1; the second finds none from slot 2 on and appends slot 3.
        while (i < slots && states[i] != uint8_t(EntityState::Free)) {
            ++i;
        }
        if (i < slots) {
            // A reused slot keeps its generation, its records and its name.
            states[i] = uint8_t(EntityState::Created);
            activeMasks[i] = zero;
            aliveMasks[i] = zero;
            enabledMasks[i] = zero;
        } else {
            if (slots == worldCapacity) {
                ylErr_callFatalHandler(
                    "", 0, "Component store exhausted, can't create Entity %zu out of %zu (alive: %zu)", k, n,
                    size_t(aliveCount));
            }
            states.push_back(uint8_t(EntityState::Created));
            activeMasks.push_back(zero);
            aliveMasks.push_back(zero);
            enabledMasks.push_back(zero);
            // A fresh slot starts at generation 1, since 0 marks an invalid handle.
            generations.push_back(1);
        }
        out[k] = Entity::make(generations[i], i);
        // The slots before this one are known to be taken, so the whole batch walks the array
        // once.
        scan = i + 1;
    }
    aliveCount += n;
}

Entity World::cloneEntity(Entity source) {
    Entity e;
    cloneEntities(&e, &source, 1);
    return e;
}

// Clones are left in the Created state with an empty active mask, even when the source is active;
// activateEntities then turns on the copied enabled mask.
void World::cloneEntities(Entity* out, const Entity* source, size_t n) {
    createEntities(out, n);
    for (size_t k = 0; k < n; ++k) {
        uint32_t from = source[k].index();
        uint32_t to = out[k].index();
        aliveMasks[to] = aliveMasks[from];
        enabledMasks[to] = enabledMasks[from];
        impl_entity::forEachType(aliveMasks[from], [&](uint8_t t) {
            uint64_t size = componentSizes[t];
            uint8_t* array = store + componentOffsets[t];
            // Moves one record within the type's array: with size 12, from 2 and to 5, bytes 24 to
            // 35 are copied to 60 to 71.
            memcpy(array + to * size, array + from * size, size);
        });
        const char* name = getEntityName(source[k]);
        extendNames(to + 1);
        names[to] = name;
    }
}

// Saves the active mask as the enabled one, so the next activateEntities brings back the same
// components. The order matters: clearing first would lose them.
void World::deactivateSlot(uint32_t index) {
    states[index] = uint8_t(EntityState::Inactive);
    enabledMasks[index] = activeMasks[index];
    activeMasks[index] = ComponentMask{};
}

void World::destroyEntity(Entity e) {
    destroyEntities(&e, 1);
}

void World::destroyEntities(const Entity* list, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        Entity e = list[k];
        if (states[e.index()] == uint8_t(EntityState::Active)) {
            for (System* system : systems) {
                // Told before deactivateSlot, while the active mask still shows which components
                // the entity had.
                system->entitiesDeactivated(&e, 1, *this);
            }
            deactivateSlot(e.index());
        }
        // An entity queued twice would be freed twice, advancing its generation and lowering
        // aliveCount once too often.
        bool queued = false;
        for (Entity pending : pendingDestroys) {
            if (pending == e) {
                queued = true;
                break;
            }
        }
        if (!queued) {
            pendingDestroys.push_back(e);
        }
    }
}

// The new generation makes old handles fail isEntityValid. Each slot may appear only once in the
// list.
void World::freeSlots(const Entity* list, size_t n) {
    for (size_t k = 0; k < n; ++k) {
        uint32_t i = list[k].index();
        states[i] = uint8_t(EntityState::Free);
        generations[i] = entity_nextGeneration(generations[i]);
        aliveMasks[i] = ComponentMask{};
    }
    aliveCount -= n;
}

void World::implDestroyEntities(const Entity* list, size_t n) {
    for (System* system : systems) {
        system->entitiesDestroyed2(list, n, *this);
    }
    freeSlots(list, n);
}

void World::flushPendingDestroys(const DynArray<System*>* schedulerSystems) {
    if (pendingDestroys.empty()) {
        return;
    }
    // The list is read again after each call: a system may destroy more
    // entities. Each system reads a copy, since those appends may move the list.
    DynArray<Entity> batch(ylMemory_scratchAllocator());
    auto tell = [&](System* system) {
        // destroyEntities only appends, so a different count is enough to show that the copy is
        // out of date. With 3 pending, the first system gets 3; if it destroys 2 more, the next
        // one gets 5.
        if (batch.count() != pendingDestroys.count()) {
            batch.resize(pendingDestroys.count());
            memcpy(batch.data(), pendingDestroys.data(), sizeof(Entity) * pendingDestroys.count());
        }
        system->entitiesDestroyed2(batch.data(), batch.count(), *this);
    };
    if (schedulerSystems) {
        for (System* system : *schedulerSystems) {
            tell(system);
        }
    }
    for (System* system : systems) {
        tell(system);
    }
    // Covers the entities queued during the calls above as well, and runs last so that systems can
    // still read the records.
    freeSlots(pendingDestroys.data(), pendingDestroys.count());
    pendingDestroys.clear();
}

void World::activateEntity(Entity e) {
    activateEntities(&e, 1);
}

void World::activateEntities(const Entity* list, size_t n) {
    DynArray<Entity> created(ylMemory_scratchAllocator());
    created.reserve(uint32_t(n));
    for (size_t k = 0; k < n; ++k) {
        uint32_t i = list[k].index();
        // Collected before the state is overwritten, so entitiesCreated2 reports an entity only on
        // its first activation, not when it returns from Inactive.
        if (states[i] == uint8_t(EntityState::Created)) {
            created.push_back(list[k]);
        }
        states[i] = uint8_t(EntityState::Active);
        activeMasks[i] = enabledMasks[i];
    }
    // Starts after every listed slot is active, so a system sees the whole batch in its final
    // state. Each system hears of the creation before the activation.
    for (System* system : systems) {
        if (!created.empty()) {
            system->entitiesCreated2(created.data(), created.count(), *this);
        }
        system->entitiesActivated(list, n, *this);
    }
}

void World::deactivateEntity(Entity e) {
    deactivateEntities(&e, 1);
}

// List active entities only: for others the active mask is empty, and deactivateSlot would copy
// that over the enabled mask. setEntityActive checks this first.
void World::deactivateEntities(const Entity* list, size_t n) {
    if (n == 0) {
        return;
    }
    for (System* system : systems) {
        system->entitiesDeactivated(list, n, *this);
    }
    for (size_t k = 0; k < n; ++k) {
        deactivateSlot(list[k].index());
    }
}

bool World::setEntityActive(Entity e, bool active) {
    bool was = states[e.index()] == uint8_t(EntityState::Active);
    if (active != was) {
        if (active) {
            activateEntity(e);
        } else {
            deactivateEntity(e);
        }
    }
    return was;
}

} // namespace yorla::entity
