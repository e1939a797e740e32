/*
 * Runs the stages of a system list's life over two parallel arrays, in which record i belongs to
 * system i. Adding and removing change both arrays together, and the other steps rely on that when
 * they use one index for both. In a frame, startFrame clears the budgets, limitExceeded checks
 * them before a tick and runTick spends them; framePhase comes after the ticks. At the end the
 * kill lists are built once and told to the systems before these die and shut down in reverse.
 */
#include "world/system_run_internal.h"

#include <cstring>

#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_time.h"

namespace yorla::impl_systems {

void add(Systems& systems, Records& records, System* system) {
    systems.push_back(system);
    SystemState& record = records.push_back(SystemState{});
    system->getDescription(record.description);
}

// Only the first match goes, so a system added twice needs two calls. The return also ends the
// loop before it goes on over arrays that have just shifted.
void remove(Systems& systems, Records& records, System* system) {
    for (uint32_t i = 0; i < systems.count(); ++i) {
        if (systems[i] == system) {
            systems.erase(systems.get(i), systems.get(i + 1));
            records.erase(records.get(i), records.get(i + 1));
            return;
        }
    }
}

// Searches the name pointers stored at add time. The text is not copied, so it must still be alive
// here, and strcmp needs it not to be null.
System* findByName(const Systems& systems, const Records& records, const char* name) {
    for (uint32_t i = 0; i < systems.count(); ++i) {
        if (strcmp(records[i].description.name, name) == 0) {
            return systems[i];
        }
    }
    return nullptr;
}

void initialize(Systems& systems, Records& records, AllocationCounter& counter, YlAllocator* allocator) {
    for (uint32_t i = 0; i < systems.count(); ++i) {
        counter.backing = allocator;
        counter.resetCounts();
        systems[i]->initialize(allocator);
        records[i].initializeBytes = int64_t(counter.total);
    }
}

// An empty list on the scratch allocator with room for every slot of the world.
static DynArray<Entity> slotList(const entity::World& world) {
    DynArray<Entity> list(ylMemory_scratchAllocator());
    list.reserve(uint32_t(world.slotCount()));
    return list;
}

void awaken(Systems& systems, Records& records, AllocationCounter& counter, entity::World& world) {
    uint32_t slots = uint32_t(world.slotCount());
    DynArray<Entity> created = slotList(world);
    DynArray<Entity> activated = slotList(world);
    for (uint32_t i = 0; i < slots; ++i) {
        Entity e = Entity::make(world.generations[i], i);
        if (world.states[i] == uint8_t(EntityState::Created)) {
            created.push_back(e);
            world.states[i] = uint8_t(EntityState::Inactive);
        }
        // Tests the state after the step above, so a created slot with a non-zero mask goes
        // through Inactive to Active in one pass and lands in both lists. With a zero mask it
        // stays Inactive, and a slot that was already Active lands in neither.
        if (world.states[i] == uint8_t(EntityState::Inactive) && !world.activeMasks[i].isZero()) {
            activated.push_back(e);
            world.states[i] = uint8_t(EntityState::Active);
        }
    }

    counter.backing = world.allocator;
    for (uint32_t i = 0; i < systems.count(); ++i) {
        counter.resetCounts();
        WorldAwake context{&world, world.activeMasks.data(), world.aliveMasks.data(), world.states.data(),
                           world.slotCount()};
        // One system gets all four calls before the next gets its first. The states were settled
        // above, so awake2 already sees slots as Active that entitiesActivated reports only later.
        systems[i]->awake2(context, world.allocator);
        systems[i]->awake3(world);
        systems[i]->entitiesCreated2(created.data(), created.count(), world);
        systems[i]->entitiesActivated(activated.data(), activated.count(), world);
        records[i].awakeBytes = int64_t(counter.total);
    }
}

bool startFrame(Records& records, FrameTicker& ticker, int64_t now) {
    // Cleared before the clock is asked, because the scheduler runs one tick even when this
    // returns false, and that tick's budget checks read these fields.
    for (SystemState& record : records) {
        record.timeUsed = 0;
        record.ticksRun = 0;
        record.limitReached = false;
    }
    ticker.setTimeScale(SystemDescription::globalTimeScale());
    if (!ticker.frame(now)) {
        return false;
    }
    if (ticker.clamped) {
        ylLog_format(0, YL_LOG_WARNING, "Very large delta time, clamping to %fs",
                     FrameTicker::absTimeToSeconds(ticker.maxDelta));
    }
    return true;
}

bool limitExceeded(const SystemState& record) {
    const SystemDescription& description = record.description;
    if (description.tickLimit >= 1 && record.ticksRun > description.tickLimit) {
        ylLog_format(0, YL_LOG_WARNING, "%s reached tick limit of %d ticks per frame", description.name,
                     description.tickLimit);
        return true;
    }
    // A limit of 0 needs no test of its own: runTick then adds no time, and 0 > 0 is false.
    if (record.timeUsed > description.timeLimit) {
        ylLog_format(0, YL_LOG_WARNING, "%s reached time limit of %dms", description.name,
                     description.timeLimit / 1000);
        return true;
    }
    return false;
}

void runTick(System& system, SystemState& record, const ComponentPool& pool, entity::World& world) {
    bool timed = record.description.timeLimit >= 1;
    int64_t start = timed ? ylTime_clocks() : 0;
    system.tick(pool, world);
    system.tick2(world);
    if (timed) {
        // Adds up over the frame's ticks: two of 600000 microseconds make 1200000, above the
        // default limit of 1000000, so limitExceeded stops the third. A tick already running is
        // not cut short.
        record.timeUsed += ylTime_microsFromClocks(ylTime_clocks() - start);
    }
    record.ticksRun += 1;
}

void framePhase(Systems& systems, Records& records, entity::World& world) {
    ComponentPool pool;
    world.setupComponentPool(pool);
    for (uint32_t i = 0; i < systems.count(); ++i) {
        if (records[i].description.runState == SystemDescription::k_runStateSkipped) {
            continue;
        }
        systems[i]->frame(pool, world);
        systems[i]->frame2(world);
        // The pool is set up once for the whole pass; without this the next system would miss
        // slots that this one added.
        pool.slotCount = world.slotCount();
    }
    for (System* system : systems) {
        system->frameFinished(world);
    }
}

// Handles are copied before any system is told, so all of them hear of the same set even if one
// changes the world meanwhile. An Active slot is in both lists, a Created or Inactive one only in
// live.
KillLists::KillLists(const entity::World& world) : active(slotList(world)), live(slotList(world)) {
    for (uint32_t i = 0; i < world.slotCount(); ++i) {
        Entity e = Entity::make(world.generations[i], i);
        if (world.states[i] == uint8_t(EntityState::Active)) {
            active.push_back(e);
        }
        if (world.states[i] != uint8_t(EntityState::Free)) {
            live.push_back(e);
        }
    }
}

void notifyKill(Systems& systems, const KillLists& lists, entity::World& world) {
    for (System* system : systems) {
        system->entitiesDeactivated(lists.active.data(), lists.active.count(), world);
        system->entitiesDestroyed2(lists.live.data(), lists.live.count(), world);
    }
}

void dieInReverse(Systems& systems, entity::World& world) {
    // The test comes before the decrement, so the unsigned index never wraps inside the body:
    // three systems give 2, 1, 0, and an empty list gives nothing.
    for (uint32_t i = systems.count(); i-- > 0;) {
        systems[i]->die(world);
    }
}

void shutdownInReverse(Systems& systems) {
    for (uint32_t i = systems.count(); i-- > 0;) {
        systems[i]->shutdown();
    }
}

} // namespace yorla::impl_systems
