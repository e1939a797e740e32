// The undo stack of a level: snapshots of the board entities pushed before
// each move while everything rests, the newest restored by an undo (systems
// told), the oldest by a restart (straight into the world), all dropped when
// the world's systems die. No depth limit. Main thread only.
#pragma once

#include <cstdint>

#include "world/system.h"
#include "world/world.h"
#include "world/world_types.h"
#include "yl_core/dynarray.h"

namespace yorla {
class SystemScheduler;
}

namespace pimoandgrak {

class BoardSystem;
class PimoGrakSystem;

// The snapshot filter, one byte per component type: 1 = never copied, 2 = an
// entity with such a component active is left out, 0 = copied.
extern const uint8_t COMPONENT_FLAGS[64];

static_assert(sizeof(yorla::ComponentPool) == 72 && alignof(yorla::ComponentPool) == 8,
              "an undo record is one snapshot view");

class SaveGameSystem : public yorla::entity::DefaultSystem {
public:
    // snapshotAllocator: where the snapshots' blocks come from; null for the
    // runtime's default allocator.
    SaveGameSystem(PimoGrakSystem* pimoGrak, BoardSystem* board, yorla::SystemScheduler* scheduler,
                   YlAllocator* snapshotAllocator = nullptr);
    ~SaveGameSystem() override;
    SaveGameSystem(const SaveGameSystem&) = delete;
    SaveGameSystem& operator=(const SaveGameSystem&) = delete;

    // Every character, kithling, talkable and speech bubble (has mask) rests;
    // true for a world without slots.
    static bool isUndoSnapshotPossible(const yorla::entity::World& world);
    // Pushes a snapshot when everything rests and the snapshot can be had.
    void pushUndo(const yorla::entity::World& world);
    // Restores and drops the newest snapshot through the scheduler; nothing
    // for an empty stack. Whether a snapshot was restored.
    bool pullUndo(yorla::entity::World& world);
    // Restores the oldest snapshot straight into the world (no system told)
    // and drops all, nothing for an empty stack; then Pimo is selected, as
    // the level starts.
    void restart(yorla::entity::World& world);

    void awake3(yorla::entity::World& world) override;
    // Drops every snapshot, newest first.
    void die(yorla::entity::World& world) override;
    // Does nothing.
    void frame2(yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    PimoGrakSystem* pimoGrakSystem;
    BoardSystem* boardSystem;
    yorla::SystemScheduler* scheduler;
    yorla::DynArray<yorla::ComponentPool> undoStack; // oldest first

private:
    void dropNewest();
    void dropAll();
    void afterRestore(yorla::entity::World& world);

    YlAllocator* m_snapshotAllocator;
};

} // namespace pimoandgrak
