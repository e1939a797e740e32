/*
 * Copies a world's slots and component records into a ComponentPool, puts them back, and compares
 * or checksums live records. Restoring starts from a diff of world and snapshot: systems hear of
 * leaving entities while the old data is still in place, then the memory is overwritten, then they
 * hear of arriving ones. A filter with one byte per type packs the copy by leaving records out;
 * since the packed copy does not describe itself, restoring needs the filter it was created with.
 */
#include <cstring>

#include "world/system_scheduler.h"
#include "world/world.h"
#include "world/world_internal.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

using entity::ComponentMask;

// The types whose filter byte has bit 1: an entity with one of them active is left out.
ComponentMask skippedEntityTypes(const uint8_t* filter, size_t typeCount) {
    ComponentMask mask{};
    for (size_t t = 0; t < typeCount; ++t) {
        // Filter bits: 1 leaves out the type's records, 2 leaves out whole entities that have the
        // type active, and 3 does both.
        if (filter[t] & 2) {
            mask.add(uint8_t(t));
        }
    }
    return mask;
}

// Calls fn(record, size) for each record a filtered snapshot holds, in its order.
template <class Fn> void forEachFilteredRecord(const entity::World& world, const uint8_t* filter, Fn fn) {
    ComponentMask skipped = skippedEntityTypes(filter, world.typeCount);
    size_t slots = world.slotCount();
    const ComponentMask* active = world.activeMasks.data();
    for (size_t t = 0; t < world.typeCount; ++t) {
        if (filter[t] & 1) {
            continue;
        }
        uint64_t size = world.componentSizes[t];
        uint8_t* array = world.store + world.componentOffsets[t];
        for (size_t j = 0; j < slots; ++j) {
            if (active[j].has(uint8_t(t)) && !active[j].hasEither(skipped)) {
                fn(array + j * size, size);
            }
        }
    }
}

// Calls fn(type, record, size) for each active record of the slot, in type order.
template <class Fn> void forEachActiveRecord(const entity::World& world, uint32_t slot, Fn fn) {
    impl_entity::forEachType(world.activeMasks[slot], [&](uint8_t t) {
        uint64_t size = world.componentSizes[t];
        fn(t, world.store + world.componentOffsets[t] + slot * size, size);
    });
}

// Takes the diff on construction, so it must be built before the world changes; the lists then
// stay valid through the restore.
struct EntityLists {
    DynArray<Entity> deactivated{ylMemory_scratchAllocator()};
    DynArray<Entity> destroyed{ylMemory_scratchAllocator()};
    DynArray<Entity> created{ylMemory_scratchAllocator()};
    DynArray<Entity> activated{ylMemory_scratchAllocator()};

    EntityLists(const entity::World& world, const ComponentPool& snapshot) {
        entity::World::diffSnapshot(world, snapshot, deactivated, destroyed, created, activated);
    }
    ~EntityLists() {
        deactivated.dispose();
        destroyed.dispose();
        created.dispose();
        activated.dispose();
    }

    // Deactivation is told before destruction, and an entity that was active and is gone is in
    // both lists. Call this while the world still has its old data.
    void tellLeaving(const DynArray<System*>& systems, entity::World& world) const {
        for (System* system : systems) {
            if (!deactivated.empty()) {
                system->entitiesDeactivated(deactivated.data(), deactivated.count(), world);
            }
            if (!destroyed.empty()) {
                system->entitiesDestroyed2(destroyed.data(), destroyed.count(), world);
            }
        }
    }
    void tellArriving(const DynArray<System*>& systems, entity::World& world) const {
        for (System* system : systems) {
            if (!created.empty()) {
                system->entitiesCreated2(created.data(), created.count(), world);
            }
            if (!activated.empty()) {
                system->entitiesActivated(activated.data(), activated.count(), world);
            }
        }
    }
};

} // namespace

namespace entity {

bool World::createSnapshot(ComponentPool& snapshot, YlAllocator* blocks, const uint8_t* filter) const {
    blocks = blocks ? blocks : ylMemory_defaultAllocator();
    uint64_t slots = slotCount();
    uint64_t maskBytes = slots * sizeof(ComponentMask);
    uint64_t dataSize = storeSize;
    if (filter) {
        dataSize = 0;
        forEachFilteredRecord(*this, filter, [&](const uint8_t*, uint64_t size) { dataSize += size; });
    }
    // States and generations get room for the full capacity, though slotCount entries are filled.
    // A store already set in the snapshot is the caller's buffer: its block has size 0, nothing is
    // allocated for it, and the buffer must hold dataSize bytes.
    struct Block {
        void* data;
        uint64_t size;
        uint64_t alignment;
    } owned[] = {
        {nullptr, maskBytes, 8},
        {nullptr, maskBytes, 8},
        {nullptr, maskBytes, 8},
        {nullptr, capacity(), 1},
        {nullptr, uint64_t(capacity()) * 2, 2},
        {nullptr, snapshot.store ? 0 : dataSize, 16},
    };
    bool failed = false;
    for (Block& block : owned) {
        if (block.size != 0) {
            block.data = ylAllocator_alloc(blocks, block.size, block.alignment);
            failed = failed || !block.data;
        }
    }
    if (failed) {
        for (Block& block : owned) {
            if (block.data) {
                ylAllocator_freeSize(blocks, block.data, block.size);
            }
        }
        snapshot = ComponentPool{};
        return false;
    }
    snapshot.activeMasks = static_cast<ComponentMask*>(owned[0].data);
    snapshot.aliveMasks = static_cast<ComponentMask*>(owned[1].data);
    snapshot.enabledMasks = static_cast<ComponentMask*>(owned[2].data);
    snapshot.states = static_cast<uint8_t*>(owned[3].data);
    snapshot.generations = static_cast<uint16_t*>(owned[4].data);
    if (!snapshot.store) {
        snapshot.store = static_cast<uint8_t*>(owned[5].data);
    }
    snapshot.slotCount = slots;
    snapshot.storeSize = dataSize;
    // Shared with the world, not copied, so destroySnapshot does not free it.
    snapshot.offsets = componentOffsets;
    if (slots != 0) {
        memcpy(snapshot.activeMasks, activeMasks.data(), maskBytes);
        memcpy(snapshot.aliveMasks, aliveMasks.data(), maskBytes);
        memcpy(snapshot.enabledMasks, enabledMasks.data(), maskBytes);
        memcpy(snapshot.states, states.data(), slots);
        memcpy(snapshot.generations, generations.data(), slots * 2);
    }
    if (!filter) {
        if (storeSize != 0) {
            memcpy(snapshot.store, store, storeSize);
        }
    } else {
        uint8_t* out = snapshot.store;
        forEachFilteredRecord(*this, filter, [&](const uint8_t* record, uint64_t size) {
            memcpy(out, record, size);
            out += size;
        });
    }
    return true;
}

// Must get the allocator createSnapshot used. It frees a store the caller supplied as well, so
// that one must come from the same allocator or be set to null first.
void World::destroySnapshot(ComponentPool& snapshot, YlAllocator* blocks) {
    blocks = blocks ? blocks : ylMemory_defaultAllocator();
    void* owned[] = {snapshot.states,     snapshot.generations,  snapshot.activeMasks,
                     snapshot.aliveMasks, snapshot.enabledMasks, snapshot.store};
    for (void* block : owned) {
        if (block) {
            ylAllocator_freeSize(blocks, block, 0);
        }
    }
    snapshot = ComponentPool{};
}

// Appends the events that turn the world into the snapshot, with the world's handles for leaving
// entities and the snapshot's for arriving ones. Changed record data alone yields nothing, as
// states, generations and alive masks are what it compares.
void World::diffSnapshot(const World& world, const ComponentPool& snapshot, DynArray<Entity>& deactivated,
                         DynArray<Entity>& destroyed, DynArray<Entity>& created, DynArray<Entity>& activated) {
    const uint8_t free = uint8_t(EntityState::Free);
    const uint8_t active = uint8_t(EntityState::Active);
    uint32_t worldSlots = uint32_t(world.slotCount());
    uint32_t snapshotSlots = uint32_t(snapshot.slotCount);
    deactivated.reserve(deactivated.count() + worldSlots);
    destroyed.reserve(destroyed.count() + worldSlots);
    created.reserve(created.count() + snapshotSlots);
    activated.reserve(activated.count() + snapshotSlots);
    uint32_t n = worldSlots < snapshotSlots ? worldSlots : snapshotSlots;
    for (uint32_t j = 0; j < n; ++j) {
        uint8_t w = world.states[j];
        uint8_t s = snapshot.states[j];
        uint16_t worldGeneration = world.generations[j];
        uint16_t snapshotGeneration = snapshot.generations[j];
        bool sameAlive = world.aliveMasks[j].equals(snapshot.aliveMasks[j]);
        if (sameAlive && w == s && worldGeneration == snapshotGeneration) {
            continue;
        }
        Entity eW = Entity::make(worldGeneration, j);
        Entity eS = Entity::make(snapshotGeneration, j);
        if (w == active) {
            deactivated.push_back(eW);
        }
        // Another generation or another set of components counts as a different entity. With
        // generation 3 active here and 2 active in the snapshot, the slot gives deactivated and
        // destroyed for 3, created and activated for 2.
        if (worldGeneration != snapshotGeneration || !sameAlive) {
            if (w != free) {
                destroyed.push_back(eW);
            }
            if (s != free) {
                created.push_back(eS);
                if (s == active) {
                    activated.push_back(eS);
                }
            }
        } else if (w != free && s == free) {
            destroyed.push_back(eW);
        } else if (w == free && s != free) {
            created.push_back(eS);
            if (s == active) {
                activated.push_back(eS);
            }
        } else if (w != free && s == active) {
            // Same entity, neither free nor active here, since equal states were skipped above: it
            // just becomes active.
            activated.push_back(eS);
        }
    }
    // Slots past the shorter array exist on one side only, so at most one of these two loops runs.
    for (uint32_t j = n; j < worldSlots; ++j) {
        uint8_t w = world.states[j];
        if (w != free) {
            destroyed.push_back(Entity::make(world.generations[j], j));
            if (w == active) {
                deactivated.push_back(Entity::make(world.generations[j], j));
            }
        }
    }
    for (uint32_t j = n; j < snapshotSlots; ++j) {
        uint8_t s = snapshot.states[j];
        if (s != free) {
            created.push_back(Entity::make(snapshot.generations[j], j));
            if (s == active) {
                activated.push_back(Entity::make(snapshot.generations[j], j));
            }
        }
    }
}

void World::restoreSnapshot(const ComponentPool& snapshot, const uint8_t* filter) {
    EntityLists lists(*this, snapshot);
    lists.tellLeaving(systems, *this);

    uint32_t n = uint32_t(snapshot.slotCount);
    uint64_t maskBytes = uint64_t(n) * sizeof(ComponentMask);
    activeMasks.resize(n);
    aliveMasks.resize(n);
    enabledMasks.resize(n);
    states.resize(n);
    generations.resize(n);
    if (n != 0) {
        memcpy(activeMasks.data(), snapshot.activeMasks, maskBytes);
        memcpy(aliveMasks.data(), snapshot.aliveMasks, maskBytes);
        memcpy(enabledMasks.data(), snapshot.enabledMasks, maskBytes);
        memcpy(states.data(), snapshot.states, n);
    }
    // Slots beyond the old count still hold the generations they had: the
    // arrays never shrink their storage.
    uint64_t alive = 0;
    for (uint32_t j = 0; j < n; ++j) {
        if (states[j] != uint8_t(EntityState::Free)) {
            generations[j] = snapshot.generations[j];
            ++alive;
        } else {
            // A free slot moves on from its present generation, not the snapshot's, so that
            // handles given out after the snapshot do not match a later entity there. At
            // generation 4 it goes to the one after 4.
            generations[j] = entity_nextGeneration(generations[j]);
        }
    }
    // Snapshots carry no names: slots keep the names they have, and the list is just cut or
    // extended to the new count.
    if (names.count() > n) {
        names.resize(n);
    } else {
        extendNames(n);
    }
    aliveCount = alive;

    if (!filter) {
        // Copies the world's own store size, so the snapshot must be unfiltered and from the same
        // layout.
        if (storeSize != 0) {
            memcpy(store, snapshot.store, storeSize);
        }
    } else {
        const uint8_t* in = snapshot.store;
        // Relies on activeMasks holding the snapshot's values by now: the walk then visits the
        // same records in the same order as when they were packed. Records left out by the filter
        // keep their present contents.
        forEachFilteredRecord(*this, filter, [&](uint8_t* record, uint64_t size) {
            memcpy(record, in, size);
            in += size;
        });
    }
    lists.tellArriving(systems, *this);
}

uint32_t World::calculateCRC32OfComponents() const {
    uint32_t crc = 0;
    size_t slots = slotCount();
    if (typeCount == 0 || slots == 0) {
        return 0;
    }
    // Neighbouring active records are one run of bytes: one call each.
    for (size_t t = 0; t < typeCount; ++t) {
        uint64_t size = componentSizes[t];
        const uint8_t* array = store + componentOffsets[t];
        size_t runStart = 0;
        size_t runLength = 0;
        // Example with 12-byte records: slots 0 to 2 and 4 active give one call for 36 bytes at 0
        // and one for 12 bytes at 48.
        for (size_t j = 0; j < slots; ++j) {
            if (activeMasks[uint32_t(j)].has(uint8_t(t))) {
                if (runLength == 0) {
                    runStart = j;
                }
                ++runLength;
            } else if (runLength != 0) {
                crc = ylHash_crc32(crc, array + runStart * size, runLength * size);
                runLength = 0;
            }
        }
        if (runLength != 0) {
            crc = ylHash_crc32(crc, array + runStart * size, runLength * size);
        }
    }
    return crc;
}

// Uses just the slot index, not the generation, so e must be a living entity. Without active
// records the result is 0.
uint32_t World::calculateCRC32OfEntity(Entity e) const {
    uint32_t crc = 0;
    if (typeCount == 0) {
        return 0;
    }
    forEachActiveRecord(*this, e.index(), [&](uint8_t, const uint8_t* record, uint64_t size) {
        crc = ylHash_crc32(crc, record, size);
    });
    return crc;
}

// Returns the size needed, whatever the capacity, so a call with capacity 0 measures. The buffer
// is complete only if the result is not above bufferCapacity.
size_t World::dumpEntityToBuffer(Entity e, void* buffer, size_t bufferCapacity) const {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    size_t left = bufferCapacity;
    size_t total = 0;
    forEachActiveRecord(*this, e.index(), [&](uint8_t, const uint8_t* record, uint64_t size) {
        total += size;
        // A record that does not fit is skipped, but a later smaller one may still go in: with
        // capacity 20 and sizes 12, 16 and 8, the first and third are copied and 36 is returned.
        if (size <= left) {
            memcpy(out, record, size);
            out += size;
            left -= size;
        }
    });
    return total;
}

// The buffer must come from dumpEntityToBuffer with the same types active, as it carries no type
// marks. Equal data gives a zeroed diff.
ComponentDiff World::compareEntityAgainstBuffer(Entity e, const void* buffer, size_t length) const {
    const uint8_t* in = static_cast<const uint8_t*>(buffer);
    size_t left = length;
    ComponentDiff diff{};
    bool found = false;
    forEachActiveRecord(*this, e.index(), [&](uint8_t t, const uint8_t* record, uint64_t size) {
        // The walk cannot be broken off, so later calls return at once after a hit. A record
        // larger than what is left is skipped just as the dump skipped it, if length is the
        // capacity used there.
        if (found || left < size) {
            return;
        }
        for (uint64_t k = 0; k < size; ++k) {
            if (record[k] != in[k]) {
                diff = ComponentDiff{record, in, uint32_t(k), t};
                found = true;
                return;
            }
        }
        in += size;
        left -= size;
    });
    return diff;
}

bool World::checkComponentSizes(const uint16_t* sizes, size_t count) const {
    if (count != typeCount) {
        return false;
    }
    for (size_t t = 0; t < count; ++t) {
        if (sizes[t] != componentSizes[t]) {
            return false;
        }
    }
    return true;
}

} // namespace entity

void SystemScheduler::restoreSnapshot(entity::World& world, const ComponentPool& snapshot,
                                      const uint8_t* filter) {
    // The world makes a diff of its own for its own systems; this one is for the scheduler's and
    // must be taken before the world is restored. The scheduler's systems thus hear of leaving
    // first and of arriving last.
    EntityLists lists(world, snapshot);
    lists.tellLeaving(m_systems, world);
    world.restoreSnapshot(snapshot, filter);
    lists.tellArriving(m_systems, world);
}

} // namespace yorla
