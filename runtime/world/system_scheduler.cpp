/*
 * Puts the shared list steps in order over a world and keeps each system's back pointer in step
 * with the lists. In a frame, process starts the clock, then tickSystems and frameSystems each
 * write their time into the world before the systems read it. Callers keep the order of
 * initialise, awaken, process, kill and shut down, since the flags record the stage but no call
 * here tests them.
 */
#include "world/system_scheduler.h"

#include "world/system_run_internal.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

static bool listed(const DynArray<System*>& systems, const System* system) {
    for (const System* entry : systems) {
        if (entry == system) {
            return true;
        }
    }
    return false;
}

SystemScheduler::SystemScheduler(YlAllocator* allocator) : m_systems(allocator), m_records(nullptr) {}

SystemScheduler::~SystemScheduler() {
    removeAllSystems();
}

void SystemScheduler::addSystem(System* system) {
    // Adding again to the same scheduler is allowed and makes a second entry with its own record,
    // so the system then runs twice per tick.
    if (system->m_scheduler && system->m_scheduler != this) {
        ylErr_callFatalHandler("", 0, "System is added to another scheduler");
    }
    impl_systems::add(m_systems, m_records, system);
    system->m_scheduler = this;
}

void SystemScheduler::removeSystem(System* system) {
    impl_systems::remove(m_systems, m_records, system);
    // A system added twice still has an entry after one removal. It must keep the pointer, or its
    // destructor would leave that entry behind.
    if (system->m_scheduler == this && !listed(m_systems, system)) {
        system->m_scheduler = nullptr;
    }
}

void SystemScheduler::removeAllSystems() {
    // Must come before the list is emptied: a system that outlives the scheduler would otherwise
    // call into it from its destructor.
    for (System* system : m_systems) {
        system->m_scheduler = nullptr;
    }
    m_systems.dispose();
    m_records.dispose();
}

void SystemScheduler::forgetSystem(System* system) {
    // Runs from the base destructor, when the derived part is gone, so the system is only compared
    // by address and no virtual call is made on it. Each remove takes one entry, hence the loop.
    while (listed(m_systems, system)) {
        impl_systems::remove(m_systems, m_records, system);
    }
    system->m_scheduler = nullptr;
}

System* SystemScheduler::getSystemByName(const char* name) const {
    return impl_systems::findByName(m_systems, m_records, name);
}

void SystemScheduler::initializeSystems(YlAllocator* allocator) {
    impl_systems::initialize(m_systems, m_records, allocationCounter, allocator);
    initialized = true;
}

void SystemScheduler::awakenSystems(entity::World& world) {
    world.frameTicker.reset();
    impl_systems::awaken(m_systems, m_records, allocationCounter, world);
    awake = true;
}

bool SystemScheduler::process(entity::World& world, int64_t now) {
    FrameTicker& ticker = world.frameTicker;
    if (!impl_systems::startFrame(m_records, ticker, now)) {
        tickSystems(world, 1);
        return false;
    }
    // A short frame may owe no tick: 10000 microseconds in hand against a tick of 16666 leaves
    // only the frame pass.
    if (ticker.ticks >= 1) {
        tickSystems(world, ticker.ticks);
    }
    frameSystems(world, ticker.totalTime);
    return true;
}

void SystemScheduler::tickSystems(entity::World& world, int count) {
    const FrameTicker& ticker = world.frameTicker;
    world.deltaTime = FrameTicker::absToRelTime(ticker.tickLength);
    ComponentPool pool;
    world.setupComponentPool(pool);
    for (int k = 0; k < count; ++k) {
        world.currentTime = ticker.tickTime(uint32_t(k));
        ticking = world.ticking = true;
        for (uint32_t i = 0; i < m_systems.count(); ++i) {
            SystemState& record = m_records[i];
            if (record.description.runState == SystemDescription::k_runStateSkipped) {
                continue;
            }
            if (!ticker.unlimited) {
                // Keeps a stopped system stopped until startFrame clears the flag. It also holds
                // the warning to one per frame, as limitExceeded logs whenever it returns true.
                if (record.limitReached) {
                    continue;
                }
                if (impl_systems::limitExceeded(record)) {
                    record.limitReached = true;
                    continue;
                }
            }
            impl_systems::runTick(*m_systems[i], record, pool, world);
            pool.slotCount = world.slotCount();
        }
        ticking = world.ticking = false;
        world.flushPendingDestroys(&m_systems);
    }
}

void SystemScheduler::frameSystems(entity::World& world, int64_t time) {
    // Replaces the time and step the ticks left behind: after ticks at 16666 and 33332 the frame
    // pass may read 40000 and a delta of 0.04 s.
    world.currentTime = time;
    world.deltaTime = world.frameTicker.frameDelta;
    impl_systems::framePhase(m_systems, m_records, world);
}

void SystemScheduler::killSystems(entity::World& world) {
    // Taken before the systems react, because the loop at the end still needs the slots that were
    // live at the start.
    impl_systems::KillLists lists(world);
    impl_systems::notifyKill(m_systems, lists, world);
    impl_systems::dieInReverse(m_systems, world);
    // Live slots only: a free slot marked created would come back as an
    // entity nobody made, outside the alive count.
    for (Entity e : lists.live) {
        world.states[e.index()] = uint8_t(EntityState::Created);
    }
    awake = false;
}

void SystemScheduler::shutdownSystems() {
    impl_systems::shutdownInReverse(m_systems);
    initialized = false;
}

} // namespace yorla
