/*
 * Drives a world's systems through their life: initialise, awaken, process each frame, kill, shut
 * down. The parallel arrays systems and systemStates hold a system and its state at the same
 * index. process lets the frame ticker work out the ticks that are due, runs them, then makes one
 * frame pass; both phases set currentTime and deltaTime for the systems they call.
 */
#include "world/system_run_internal.h"
#include "world/world.h"
#include "yl_runtime/yl_coroutine.h"

namespace yorla::entity {

void World::addSystem(System* system) {
    impl_systems::add(systems, systemStates, system);
}

void World::removeSystem(System* system) {
    impl_systems::remove(systems, systemStates, system);
}

void World::removeAllSystems() {
    systems.dispose();
    systemStates.dispose();
}

void World::initializeSystems(YlAllocator* systemAllocator) {
    impl_systems::initialize(systems, systemStates, *allocationCounter, systemAllocator);
    initialized = true;
}

void World::awakenSystems() {
    impl_systems::awaken(systems, systemStates, *allocationCounter, *this);
    awake = true;
}

bool World::process(int64_t now) {
    if (!impl_systems::startFrame(systemStates, frameTicker, now)) {
        // When startFrame returns false, one tick still runs, but no frame pass.
        tickSystems(1);
        return false;
    }
    if (frameTicker.ticks >= 1) {
        tickSystems(frameTicker.ticks);
    }
    frameSystems(frameTicker.totalTime);
    return true;
}

void World::tickSystems(int count) {
    // Set again on each call because frameSystems leaves the frame's delta here.
    deltaTime = FrameTicker::absToRelTime(frameTicker.tickLength);
    ComponentPool pool;
    setupComponentPool(pool);
    for (int k = 0; k < count; ++k) {
        currentTime = frameTicker.tickTime(uint32_t(k));
        ticking = true;
        for (uint32_t i = 0; i < systems.count(); ++i) {
            if (systemStates[i].description.runState == SystemDescription::k_runStateSkipped) {
                continue;
            }
            tickSystem(*systems[i], systemStates[i], pool);
            // A system may have created entities, so the next one must see the new slot count.
            pool.slotCount = slotCount();
        }
        ticking = false;
        flushPendingDestroys(nullptr);
    }
}

void World::tickSystem(System& system, SystemState& state, const ComponentPool& pool) {
    if (isFrameLimitReached(state)) {
        state.limitReached = true;
        return;
    }
    impl_systems::runTick(system, state, pool, *this);
}

bool World::isFrameLimitReached(const SystemState& state) const {
    if (frameTicker.unlimited) {
        return false;
    }
    // Once set, limitReached keeps the system out of later ticks until it is cleared or the ticker
    // is unlimited.
    return state.limitReached || impl_systems::limitExceeded(state);
}

void World::frameSystems(int64_t time) {
    currentTime = time;
    deltaTime = frameTicker.frameDelta;
    impl_systems::framePhase(systems, systemStates, *this);
}

void World::killSystems() {
    impl_systems::KillLists lists(*this);
    impl_systems::notifyKill(systems, lists, *this);
    // As the destroy flush does: a freed slot's old handles must go stale and
    // the alive count must follow. Queued entities are among the freed ones.
    freeSlots(lists.live.data(), lists.live.count());
    pendingDestroys.clear();
    impl_systems::dieInReverse(systems, *this);
    awake = false;
}

void World::shutdownSystems() {
    impl_systems::shutdownInReverse(systems);
    initialized = false;
}

void World::resetTime() {
    frameTicker.reset();
    currentTime = 0;
}

void World::waitSeconds(float seconds) const {
    // Microseconds, like currentTime: 0.5 gives 500000, so a wait begun at 2000000 ends once
    // currentTime reaches 2500000. Anything under one microsecond returns without yielding.
    int64_t wait = int64_t(double(seconds) * 1000000.0);
    if (wait < 1) {
        return;
    }
    int64_t start = currentTime;
    while (currentTime - start < wait) {
        ylCoroutine_yield();
    }
}

} // namespace yorla::entity
