// The entity world: entities (handles to slots) and their components, each
// component type's records in one array of a single 16-byte aligned store
// block (structure of arrays). Per slot a state, a generation, a name and three
// component masks: alive (the components the entity has), enabled (the ones to
// be active while the entity is active) and active (what systems see; zero
// while the entity is not active). The world also runs a fixed-step pass of
// its own system list. One thread at a time; no operation locks.
//
// Entity operations take the slot index and trust the caller: they do not
// test validity (only isComponentAlive does). Component types stay below the
// type count, at most 128.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/allocation_counter.h"
#include "world/component_mask.h"
#include "world/entity.h"
#include "world/frame_ticker.h"
#include "world/system.h"
#include "world/world_types.h"
#include "yl_core/dynarray.h"
#include "yl_core/ref_counted.h"
#include "yl_runtime/yl_system.h"

namespace yorla {

class StringInterner;

namespace entity {

class World : public RefCounted {
public:
    typedef yorla::SystemState SystemState;

    static constexpr size_t k_maxComponentTypes = 128;
    static constexpr size_t k_maxCapacity = 0xFFFF; // index 0xFFFF is never valid

    // No store, no slots; the tick length from the default timestep.
    World();
    ~World() override;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Sizes the world for typeCount component types and `capacity` slots and
    // creates its two interners. Null allocator: the default one. Fatal: "Too
    // many component types (%zu)" above 128, "World capacity too large (%zu)"
    // above 65535, "Not enough memory for game world".
    void initialize(const uint16_t* componentSizes, size_t typeCount, size_t capacity,
                    YlAllocator* allocator);
    // Kills and shuts down the own systems as needed, then releases the store.
    void shutdown();
    // Releases the slot arrays, the store and the interners; initialize may follow.
    void implShutdown();
    // shutdown, then deletes the own systems and frees the system lists.
    void dispose();

    // Entities start created; reused slots keep their generation, records and
    // name. Fatal when the free capacity is short: "Component store exhausted, ...".
    Entity createEntity();
    Entity createEntity(const char* name);
    void createEntities(Entity* out, size_t n);
    // New entities with the sources' alive and enabled masks, records and names.
    Entity cloneEntity(Entity source);
    void cloneEntities(Entity* out, const Entity* source, size_t n);
    // Deactivates an active entity (telling the own systems), then queues it
    // for the next flush, once. Live entities only.
    void destroyEntity(Entity e);
    void destroyEntities(const Entity* list, size_t n);
    // The flush of a list: own systems told, slots freed (generation + 1,
    // alive mask cleared), alive count lowered.
    void implDestroyEntities(const Entity* list, size_t n);
    // The flush of the pending list, after `schedulerSystems` (may be null) and
    // then the own systems were told; the list may grow while they are told.
    void flushPendingDestroys(const DynArray<System*>* schedulerSystems);

    void activateEntity(Entity e);
    void activateEntities(const Entity* list, size_t n);
    void deactivateEntity(Entity e);
    void deactivateEntities(const Entity* list, size_t n);
    // Returns whether the entity was active; nothing happens when that equals `active`.
    bool setEntityActive(Entity e, bool active);

    // Names are interned; a slot not yet named reads "". Names outlive
    // destruction: a reused slot keeps its old name until renamed.
    void setEntityName(Entity e, const char* name);
    const char* getEntityName(Entity e) const;
    const char* getEntityName(size_t index) const;

    // The record when the type is alive for the slot, else null; `size` is the
    // record size (the stride).
    void* getComponentOfEntity(Entity e, uint8_t type, size_t size) const;
    // Appends the alive components in ascending type order; does not clear `out`.
    void getComponentsOfEntity(Entity e, DynArray<Component>& out) const;
    // Alive (and enabled when `active`), the record zero-filled; the active mask is unchanged.
    void* addComponentToEntity(Entity e, uint8_t type, bool active);
    // Clears the type from the alive and enabled masks only.
    void removeComponentFromEntity(Entity e, uint8_t type);
    void removeAllComponentsFromEntity(Entity e);
    // Active and enabled masks become `mask`.
    void setComponentMaskOfEntity(Entity e, const ComponentMask& mask);
    // Sets the active bit and copies the active mask into the enabled one;
    // returns the previous active bit.
    bool setComponentActive(Entity e, uint8_t type, bool active);
    bool isComponentActive(Entity e, uint8_t type) const;
    // False for an entity that is not valid.
    bool isComponentAlive(Entity e, uint8_t type) const;
    // Index below 0xFFFF and the slot count, generation not 0 and the slot's, slot not free.
    bool isEntityValid(Entity e) const;
    void setupComponentPool(ComponentPool& pool) const;

    StringGUID internString(const char* text);
    // The interned text with that hash, or null.
    const char* findString(StringGUID key) const;
    static StringGUID hashString(const char* text);
    StringInterner* stringInterner() const { return stringsInterner; }
    void setLanguage(YlUserLanguage value) { language = value; }

    // Hooks for checks; they do nothing.
    void assertEntityHasComponent(Entity, uint8_t) const {}
    void assertEntityIsValid(Entity) const {}
    void assertComponentMaskIsValid(Entity) const {}
    void assertComponentIsNotNull(const void*) const {}

    // Snapshots: copies of the slot arrays and of the store (or, with a
    // filter of one byte per type, of the chosen records packed type by type,
    // slot by slot; bit 0: the type's records are left out, bit 1: entities
    // with the type active are left out). Blocks come from the allocator (null:
    // the default one); a
    // data block the caller set is used as it is. False when a block could
    // not be had: what this call allocated is released and the snapshot
    // zeroed. The snapshot points at this world's offsets table: it belongs to
    // this initialisation of this world.
    bool createSnapshot(ComponentPool& snapshot, YlAllocator* allocator, const uint8_t* filter) const;
    // Releases every block (a caller's data block too) and zeroes the snapshot;
    // needs no world, so a holder can release what it kept after the world is gone.
    static void destroySnapshot(ComponentPool& snapshot, YlAllocator* allocator);
    // Appends, in slot order, what a restore of the snapshot deactivates,
    // destroys, creates and activates.
    static void diffSnapshot(const World& world, const ComponentPool& snapshot, DynArray<Entity>& deactivated,
                             DynArray<Entity>& destroyed, DynArray<Entity>& created,
                             DynArray<Entity>& activated);
    // Writes the snapshot back, telling the own systems; the filter must be
    // the snapshot's. Free slots advance their generation; names stay.
    void restoreSnapshot(const ComponentPool& snapshot, const uint8_t* filter);

    // CRC-32 of the active records, type by type, slot by slot (0 without
    // types or slots), or of one entity's in type order (0 without types).
    uint32_t calculateCRC32OfComponents() const;
    uint32_t calculateCRC32OfEntity(Entity e) const;
    // Copies the entity's active records that fit, in type order; returns
    // their total size, copied or not.
    size_t dumpEntityToBuffer(Entity e, void* buffer, size_t capacity) const;
    // The first active record that differs from the buffer; records longer
    // than what is left are skipped. All zero when nothing differs.
    ComponentDiff compareEntityAgainstBuffer(Entity e, const void* buffer, size_t length) const;
    // The same type count and the same size for every type.
    bool checkComponentSizes(const uint16_t* sizes, size_t count) const;

    // A tree node per own system whose byte totals are not zero, in the current ImGui window.
    void debugUI() const;

    // The own system list. Systems added here are owned: dispose deletes them.
    void addSystem(System* system);
    void removeSystem(System* system);
    void removeAllSystems();
    void initializeSystems(YlAllocator* allocator);
    void awakenSystems();
    // One frame of the own systems at absolute time `now` (microseconds); false
    // on the first call, which runs one tick only.
    bool process(int64_t now);
    void tickSystems(int count);
    void tickSystem(System& system, SystemState& state, const ComponentPool& pool);
    // Logs the limit a system exceeds; does not set its flag.
    bool isFrameLimitReached(const SystemState& state) const;
    void frameSystems(int64_t time);
    void killSystems();
    void shutdownSystems();
    void resetTime();

    // From inside a coroutine run during the world's ticks or frames: yields
    // until the world's time has advanced by the seconds (whole microseconds;
    // below 1 returns at once).
    void waitSeconds(float seconds) const;

    size_t slotCount() const { return states.count(); }
    size_t capacity() const { return states.capacity(); }
    EntityState entityState(Entity e) const { return EntityState(states[e.index()]); }

    uint16_t componentSizes[k_maxComponentTypes];
    FrameTicker frameTicker;
    uint64_t componentOffsets[k_maxComponentTypes];
    DynArray<ComponentMask> activeMasks;
    DynArray<ComponentMask> aliveMasks;
    DynArray<ComponentMask> enabledMasks;
    DynArray<uint8_t> states; // EntityState; count = slot count, capacity = world capacity
    DynArray<uint16_t> generations;
    DynArray<const char*> names; // may be shorter than the slot count
    DynArray<System*> systems;
    DynArray<SystemState> systemStates;
    DynArray<Entity> pendingDestroys;
    uint8_t* store;
    uint64_t storeSize;
    YlAllocator* allocator;
    AllocationCounter* allocationCounter;
    StringInterner* stringsInterner; // texts of components, by StringGUID
    StringInterner* namesInterner;
    uint64_t typeCount;
    uint64_t aliveCount;
    int64_t currentTime; // microseconds
    float deltaTime;     // seconds
    YlUserLanguage language;
    bool initialized;
    bool awake;
    bool ticking;

private:
    // Free, generation advanced, alive mask cleared, alive count lowered.
    void freeSlots(const Entity* list, size_t n);
    void deactivateSlot(uint32_t index);
    void extendNames(size_t count);
};

} // namespace entity

// What a system's awake2 receives: the world and its per-slot arrays.
struct WorldAwake {
    entity::World* world;
    entity::ComponentMask* activeMasks;
    entity::ComponentMask* aliveMasks;
    uint8_t* states;
    uint64_t slotCount;

    // Interns the text in the world's string interner.
    StringGUID internString(const char* text);
    // Slots whose active mask holds the type, free ones included.
    size_t countActiveComponents(uint8_t type) const;
};

// The localised text of the key in the world's language (-1: the default
// language); without a translation, the world's own interned text; else null.
const char* world_lookupL10nString(const entity::World& world, StringGUID key);
// The same in the given language. found, when given, is true only when the
// text is a translation.
const char* world_lookupL10nString(const entity::World& world, StringGUID key, YlUserLanguage language,
                                   bool* found);

} // namespace yorla
