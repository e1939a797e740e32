// The steps a system list runs, shared by the system scheduler and the
// world's own list: both keep a list of systems and a parallel list of records.
#pragma once

#include <cstdint>

#include "world/allocation_counter.h"
#include "world/frame_ticker.h"
#include "world/system.h"
#include "world/world.h"
#include "yl_core/dynarray.h"

namespace yorla::impl_systems {

typedef DynArray<System*> Systems;
typedef DynArray<SystemState> Records;

// Appends the system and its record, pre-filled with the defaults and then described by the system.
void add(Systems& systems, Records& records, System* system);
// Removes the system and its record, keeping the order of the others; an unknown system changes nothing.
void remove(Systems& systems, Records& records, System* system);
System* findByName(const Systems& systems, const Records& records, const char* name);
// Each system's initialize, counting through the counter (pointed at `allocator`).
void initialize(Systems& systems, Records& records, AllocationCounter& counter, YlAllocator* allocator);
// The awaken pass over the world's slots, without the clock reset.
void awaken(Systems& systems, Records& records, AllocationCounter& counter, entity::World& world);

// Budgets reset, the global time scale taken, the clock advanced to `now` and
// a clamp reported; false on the clock's first call.
bool startFrame(Records& records, FrameTicker& ticker, int64_t now);
// Whether a tick or time limit is exceeded, logging which; the flag is neither read nor set.
bool limitExceeded(const SystemState& record);
// tick and tick2, timed when the system has a time limit.
void runTick(System& system, SystemState& record, const ComponentPool& pool, entity::World& world);
// frame and frame2 of every system not skipped, then frameFinished of all.
void framePhase(Systems& systems, Records& records, entity::World& world);

// The kill lists, on the scratch allocator: active slots, and all live slots.
struct KillLists {
    DynArray<Entity> active;
    DynArray<Entity> live;

    explicit KillLists(const entity::World& world);
};
// Each system in order hears of the active list deactivated and the live list destroyed.
void notifyKill(Systems& systems, const KillLists& lists, entity::World& world);
void dieInReverse(Systems& systems, entity::World& world);
void shutdownInReverse(Systems& systems);

} // namespace yorla::impl_systems
