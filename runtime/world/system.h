// Systems: the behaviour run over a world. A system describes itself once
// (SystemDescription) and is then driven by a scheduler: initialised, woken
// on a world, stepped at a fixed timestep, called once per frame, told about
// entity changes, killed and shut down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "world/entity.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

struct ComponentPool;
struct WorldAwake;
namespace entity {
class World;
}

// What a system tells its scheduler. A default-constructed description holds
// the defaults the scheduler writes before asking the system; the system
// overwrites what it sets. Only the name, the run state and the two limits are
// read by the scheduler.
struct SystemDescription {
    enum : uint32_t { k_runStateSkipped = 3 }; // no tick, tick2, frame or frame2 calls

    uint64_t reserved[2] = {0, 0};
    const char* name = "System"; // not owned: must outlive the system
    uint32_t mode = 2;
    uint32_t runState = 0;
    float timestep = defaultTimestep();
    int32_t timeLimit = 1000000; // microseconds of ticks per frame; 0: not timed
    int32_t tickLimit = 0;       // ticks per frame; 0 or below: none
    float timeScale = 1.0f;

    // Process-wide settings, for the main thread. The default timestep (1/60 s)
    // sets a new world's tick length; the global time scale is read by every frame.
    static float defaultTimestep();
    static void setDefaultTimestep(float seconds);
    static float globalTimeScale();
    static void setGlobalTimeScale(float scale);
};

// A scheduler's record of one system. The per-frame fields live for one
// process call; the byte totals are what its allocation counter saw.
struct SystemState {
    SystemDescription description;
    int64_t timeUsed = 0; // microseconds
    int64_t initializeBytes = 0;
    int64_t awakeBytes = 0;
    int32_t ticksRun = 0;
    bool limitReached = false;
};

class SystemScheduler;

// A system belongs to one scheduler at a time and leaves it when destroyed;
// a scheduler that goes first lets its systems go.
class System {
public:
    virtual void entitiesCreated2(const Entity* entities, size_t count, entity::World& world) = 0;
    virtual void entitiesActivated(const Entity* entities, size_t count, entity::World& world) = 0;
    virtual void entitiesDeactivated(const Entity* entities, size_t count, entity::World& world) = 0;
    virtual void entitiesDestroyed2(const Entity* entities, size_t count, entity::World& world) = 0;
    // Leaves the scheduler it was added to (every entry of it).
    virtual ~System();
    virtual void initialize(YlAllocator* allocator) = 0;
    virtual void shutdown() = 0;
    virtual void awake2(WorldAwake& awake, YlAllocator* allocator) = 0;
    virtual void awake3(entity::World& world) = 0;
    virtual void die(entity::World& world) = 0;
    virtual void tick(const ComponentPool& pool, entity::World& world) = 0;
    virtual void tick2(entity::World& world) = 0;
    virtual void frame(const ComponentPool& pool, entity::World& world) = 0;
    virtual void frame2(entity::World& world) = 0;
    virtual void frameFinished(const entity::World& world) = 0;
    virtual void getDescription(SystemDescription& description) const = 0;

private:
    friend class SystemScheduler;
    SystemScheduler* m_scheduler = nullptr; // the scheduler it was added to
};

namespace entity {

// Every operation does nothing except getDescription, which writes the
// defaults named "DefaultSystem". Systems derive from it and override what they need.
class DefaultSystem : public System {
public:
    void entitiesCreated2(const Entity*, size_t, World&) override {}
    void entitiesActivated(const Entity*, size_t, World&) override {}
    void entitiesDeactivated(const Entity*, size_t, World&) override {}
    void entitiesDestroyed2(const Entity*, size_t, World&) override {}
    void initialize(YlAllocator*) override {}
    void shutdown() override {}
    void awake2(WorldAwake&, YlAllocator*) override {}
    void awake3(World&) override {}
    void die(World&) override {}
    void tick(const ComponentPool&, World&) override {}
    void tick2(World&) override {}
    void frame(const ComponentPool&, World&) override {}
    void frame2(World&) override {}
    void frameFinished(const World&) override {}
    void getDescription(SystemDescription& description) const override;
};

} // namespace entity
} // namespace yorla
