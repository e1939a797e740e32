// Drives an ordered list of systems over one world: initialises them, wakes
// them on the world, runs fixed-step ticks with per-system time and tick
// budgets and one frame call per process, reports entity changes, kills them
// and shuts them down. Systems run one after another in the order added
// (shutdown and die in reverse). Systems are not owned: one destroyed leaves
// the scheduler, and the scheduler's end lets its systems go. Main thread only.
#pragma once

#include <cstdint>

#include "world/allocation_counter.h"
#include "world/system.h"
#include "world/world.h"
#include "yl_core/dynarray.h"

namespace yorla {

class SystemScheduler {
public:
    // Null allocator: the system list grows on the default allocator.
    explicit SystemScheduler(YlAllocator* allocator = nullptr);
    ~SystemScheduler();
    SystemScheduler(const SystemScheduler&) = delete;
    SystemScheduler& operator=(const SystemScheduler&) = delete;

    // Appends the system with a record described by it. A system added to
    // another scheduler is fatal ("System is added to another scheduler").
    void addSystem(System* system);
    // Only a system that was added (its first entry).
    void removeSystem(System* system);
    void removeAllSystems();
    // The first system whose description has that name, or null.
    System* getSystemByName(const char* name) const;

    void initializeSystems(YlAllocator* allocator);
    // Restarts the world's clock, moves created slots to inactive (and to
    // active when their active mask is not zero) and wakes the systems with them.
    void awakenSystems(entity::World& world);
    // One frame at absolute time `now` (microseconds): the fixed ticks due,
    // then the frame pass. The first call after awaken runs one tick at time 0,
    // no frame pass, and returns false.
    bool process(entity::World& world, int64_t now);
    // `count` ticks of the current frame, each ending with the flush of the
    // entities destroyed in it.
    void tickSystems(entity::World& world, int count);
    void frameSystems(entity::World& world, int64_t time);
    // Tells the systems every live entity goes, runs die in reverse, and marks
    // the live slots created for the next awaken.
    void killSystems(entity::World& world);
    void shutdownSystems();
    // World::restoreSnapshot with the scheduler's systems told too: those
    // deactivated and destroyed before the world's own systems, those created
    // and activated after them.
    void restoreSnapshot(entity::World& world, const ComponentPool& snapshot, const uint8_t* filter);

    // The systems in order and their records (record i belongs to system i),
    // to read: they change only through the calls above.
    const DynArray<System*>& systems() const { return m_systems; }
    const DynArray<SystemState>& records() const { return m_records; }

private:
    friend class System;
    // The system's destructor: every entry of it goes.
    void forgetSystem(System* system);

    DynArray<System*> m_systems;
    DynArray<SystemState> m_records; // always on the default allocator

public:
    AllocationCounter allocationCounter;
    bool initialized = false;
    bool awake = false;
    bool ticking = false;
};

} // namespace yorla
