// A system that writes every call it receives into a shared journal, as
// "<name>.<call>" with the world time for ticks and frames and the entities
// (index:generation) for notifications; hooks let a test act inside a call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "world/world.h"

// Turns the callbacks a system receives into strings in one list, so that a test can compare a
// whole run with a literal. Systems built on the same Journal append through note, which keeps the
// order between systems as well as within one. A test sets the public fields first, getDescription
// hands them out when asked, and the entries are then read whole or through matching.
typedef std::vector<std::string> Calls;

// The default fixed step in microseconds.
constexpr int64_t k_tick = 16666;

struct Journal {
    std::vector<std::string> calls;

    // The calls that start with the prefix, in order.
    std::vector<std::string> matching(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            // A call shorter than the prefix compares unequal and is skipped; an empty prefix
            // matches every call. Pass the dot as well: "A" alone would also match a system named
            // "AB".
            if (call.compare(0, prefix.size(), prefix) == 0) {
                found.push_back(call);
            }
        }
        return found;
    }
};

inline std::string entityList(const yorla::Entity* entities, size_t count) {
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) {
        // The space goes before each entity but the first: two give "[0:1 1:1]", none gives "[]".
        text += (i ? " " : "") + std::to_string(entities[i].index()) + ":" +
                std::to_string(entities[i].generation());
    }
    return text + "]";
}

class RecordingSystem : public yorla::entity::DefaultSystem {
public:
    RecordingSystem(Journal& journal, const char* name) : m_journal(journal), m_name(name) {}
    // Writes to the journal on the way out, so the Journal must outlive the system.
    ~RecordingSystem() override { note("deleted"); }

    void entitiesCreated2(const yorla::Entity* e, size_t n, yorla::entity::World&) override {
        note("created" + entityList(e, n));
    }
    void entitiesActivated(const yorla::Entity* e, size_t n, yorla::entity::World&) override {
        note("activated" + entityList(e, n));
    }
    void entitiesDeactivated(const yorla::Entity* e, size_t n, yorla::entity::World&) override {
        note("deactivated" + entityList(e, n));
    }
    void entitiesDestroyed2(const yorla::Entity* e, size_t n, yorla::entity::World&) override {
        note("destroyed" + entityList(e, n));
    }
    void initialize(YlAllocator*) override { note("initialize"); }
    void shutdown() override { note("shutdown"); }
    void awake2(yorla::WorldAwake&, YlAllocator*) override { note("awake2"); }
    void awake3(yorla::entity::World&) override { note("awake3"); }
    void die(yorla::entity::World&) override { note("die"); }
    void tick(const yorla::ComponentPool&, yorla::entity::World& world) override {
        // Noted before the hook runs, so calls the hook sets off come after their tick in the
        // journal.
        note("tick@" + std::to_string(world.currentTime));
        if (onTick) {
            onTick(world);
        }
    }
    void tick2(yorla::entity::World&) override { note("tick2"); }
    void frame(const yorla::ComponentPool&, yorla::entity::World& world) override {
        note("frame@" + std::to_string(world.currentTime));
    }
    void frame2(yorla::entity::World&) override { note("frame2"); }
    void frameFinished(const yorla::entity::World&) override { note("frameFinished"); }
    void getDescription(yorla::SystemDescription& description) const override {
        description.name = m_name;
        description.runState = runState;
        description.tickLimit = tickLimit;
        description.timeLimit = timeLimit;
    }

    uint32_t runState = 0;
    int32_t tickLimit = 0;
    // In microseconds: the scheduler's tests set 1000 and expect it reported as 1ms.
    int32_t timeLimit = 1000000;
    std::function<void(yorla::entity::World&)> onTick;

private:
    void note(const std::string& call) { m_journal.calls.push_back(std::string(m_name) + "." + call); }

    Journal& m_journal;
    // Not a copy: the string must last until the destructor has noted its entry.
    const char* m_name;
};
