/*
 * Handles what hangs on a slot: its name, its component masks and its records, along with the text
 * hashes that components store. A record is found from its type's offset plus slot index times
 * record size, and the alive mask decides whether it counts as present. Adding a component changes
 * the alive and enabled masks, and systems see it once activation copies enabled into active.
 */
#include <cstring>

#include "world/world.h"
#include "world/world_internal.h"
#include "yl_core/string_interner.h"

namespace yorla {

// The end is exclusive, so the text needs no terminator.
StringGUID StringGUID::fromString(const char* begin, const char* end) {
    return StringGUID{stringInterner_hash(begin, uint64_t(end - begin))};
}

StringGUID StringGUID::fromString(const char* text) {
    return StringGUID{stringInterner_hash(text)};
}

StringGUID WorldAwake::internString(const char* text) {
    return world->internString(text);
}

size_t WorldAwake::countActiveComponents(uint8_t type) const {
    size_t count = 0;
    for (uint64_t i = 0; i < slotCount; ++i) {
        if (activeMasks[i].has(type)) {
            ++count;
        }
    }
    return count;
}

namespace entity {

namespace {
// Stands for a missing name both as padding in extendNames and as the result for slots past the
// end of names.
const char k_noName[] = "";
}

// Only grows. With 2 names held, naming slot 5 resizes to 6 and fills slots 2 to 4 with the
// placeholder.
void World::extendNames(size_t count) {
    if (names.count() < count) {
        names.resize(uint32_t(count), k_noName);
    }
}

void World::setEntityName(Entity e, const char* name) {
    const char* interned = namesInterner->intern(name);
    extendNames(e.index() + 1);
    names[e.index()] = interned;
}

const char* World::getEntityName(Entity e) const {
    return getEntityName(size_t(e.index()));
}

const char* World::getEntityName(size_t index) const {
    uint32_t i = uint32_t(index & 0xFFFF);
    return i < names.count() ? names[i] : k_noName;
}

void* World::getComponentOfEntity(Entity e, uint8_t type, size_t size) const {
    uint32_t i = e.index();
    if (!aliveMasks[i].has(type)) {
        return nullptr;
    }
    // The size must equal componentSizes[type]. For offset 32, slot 3 and size 12 the record is at
    // byte 68.
    return store + componentOffsets[type] + uint64_t(i) * size;
}

void World::getComponentsOfEntity(Entity e, DynArray<Component>& out) const {
    uint32_t i = e.index();
    const ComponentMask& alive = aliveMasks[i];
    // Room for all is reserved at once, on top of what the caller already has in the list.
    uint32_t wanted = out.count() + impl_entity::typeCountOf(alive);
    if (out.capacity() < wanted) {
        out.reserve(wanted);
    }
    impl_entity::forEachType(alive, [&](uint8_t t) {
        out.push_back(Component{t, store + componentOffsets[t] + uint64_t(i) * componentSizes[t]});
    });
}

void* World::addComponentToEntity(Entity e, uint8_t type, bool active) {
    uint32_t i = e.index();
    aliveMasks[i].add(type);
    if (active) {
        enabledMasks[i].add(type);
    }
    uint8_t* record = store + componentOffsets[type] + uint64_t(i) * componentSizes[type];
    // Clears what an earlier owner of the slot left in the record. Adding a type the entity
    // already has wipes its data too.
    memset(record, 0, componentSizes[type]);
    return record;
}

// The record's bytes stay in the store until the type is added again.
void World::removeComponentFromEntity(Entity e, uint8_t type) {
    aliveMasks[e.index()].remove(type);
    enabledMasks[e.index()].remove(type);
}

void World::removeAllComponentsFromEntity(Entity e) {
    aliveMasks[e.index()].clear();
    enabledMasks[e.index()].clear();
}

void World::setComponentMaskOfEntity(Entity e, const ComponentMask& mask) {
    activeMasks[e.index()] = mask;
    enabledMasks[e.index()] = mask;
}

bool World::setComponentActive(Entity e, uint8_t type, bool active) {
    ComponentMask& mask = activeMasks[e.index()];
    bool was = mask.has(type);
    if (active) {
        mask.add(type);
    } else {
        mask.remove(type);
    }
    // The whole mask is copied, so enabled equals active after the call.
    enabledMasks[e.index()] = mask;
    return was;
}

bool World::isComponentActive(Entity e, uint8_t type) const {
    return activeMasks[e.index()].has(type);
}

bool World::isEntityValid(Entity e) const {
    uint32_t i = e.index();
    // The count test comes before the array reads. A handle of generation 3 fails once its slot
    // has moved on to 4.
    return i != Entity::k_invalidIndex && e.generation() != 0 && i < states.count() &&
           states[i] != uint8_t(EntityState::Free) && generations[i] == e.generation();
}

bool World::isComponentAlive(Entity e, uint8_t type) const {
    return isEntityValid(e) && aliveMasks[e.index()].has(type);
}

// The pool holds plain pointers and the slot count of this moment, so it must be set up again
// after slots are added or the world is initialised anew.
void World::setupComponentPool(ComponentPool& pool) const {
    // The view hands systems write access to the world's arrays.
    World& self = const_cast<World&>(*this);
    pool.store = store;
    pool.states = self.states.data();
    pool.generations = self.generations.data();
    pool.activeMasks = self.activeMasks.data();
    pool.aliveMasks = self.aliveMasks.data();
    pool.offsets = componentOffsets;
    pool.slotCount = slotCount();
    pool.storeSize = storeSize;
}

StringGUID World::internString(const char* text) {
    return StringGUID{stringsInterner->internHash(text)};
}

const char* World::findString(StringGUID key) const {
    // The interner walks the key's bucket and hashes each candidate's text again.
    return stringsInterner->findString(key.value);
}

// Computes the key without adding the text to the interner, so findString may not know it.
StringGUID World::hashString(const char* text) {
    return StringGUID::fromString(text);
}

} // namespace entity
} // namespace yorla
