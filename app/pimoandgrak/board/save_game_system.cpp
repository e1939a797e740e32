#include "pimoandgrak/board/save_game_system.h"

#include <initializer_list>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/components/component_access.h"
#include "world/system_scheduler.h"
#include "yl_runtime/yl_memory.h"

namespace pimoandgrak {

using yorla::entity::World;

// Indices 62 and 63 have no component.
const uint8_t COMPONENT_FLAGS[64] = {
    2, 2, 1, 2, 2, 2, 2, 2, 2, 0, // 0 LevelInfo .. 9 Sprite
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, // 10 Canvas .. 19 ScreenFade
    0, 0, 0, 0, 0, 0, 0, 0, 0, 2, // 20 LoadingScreen .. 29 GameState
    1, 2, 0, 0, 0, 0, 2, 0, 0, 0, // 30 IdleSubState .. 39 WalkMark
    0, 0, 2, 0, 0, 0, 0, 0, 0, 0, // 40 Talk .. 49 DeadOne
    0, 0, 2, 2, 2, 2, 2, 2, 0, 0, // 50 ColdOne .. 59 UnlockableButton
    0, 0, 0, 0,                   // 60 Outline, 61 CharacterIcon
};

namespace {

bool isOneOf(int32_t value, std::initializer_list<int32_t> values) {
    for (int32_t v : values) {
        if (v == value) {
            return true;
        }
    }
    return false;
}

// The types the rest test looks at, all in the masks' first word.
constexpr uint64_t k_restTypes =
    uint64_t(1) << ComponentType_Pimo | uint64_t(1) << ComponentType_Grak | uint64_t(1) << ComponentType_Talkable |
    uint64_t(1) << ComponentType_BlowingOne | uint64_t(1) << ComponentType_ColdOne |
    uint64_t(1) << ComponentType_DeadOne | uint64_t(1) << ComponentType_LazyOne |
    uint64_t(1) << ComponentType_MagicOne | uint64_t(1) << ComponentType_ScaredOne | uint64_t(1) << ComponentType_Talk;
static_assert(ComponentType_MagicOne < 64, "the rest test reads the first mask word");

// Something on the board is moving, talking or about to.
bool isBusy(const World& world, uint32_t slot) {
    if ((world.aliveMasks[slot].words[0] & k_restTypes) == 0) {
        return false;
    }
    if (const Pimo* pimo = hasComponent<Pimo>(world, slot); pimo && !isOneOf(pimo->state, {8, 9, 10})) {
        return true;
    }
    if (const Grak* grak = hasComponent<Grak>(world, slot); grak && !isOneOf(grak->state, {8, 9, 10})) {
        return true;
    }
    if (const Talkable* talkable = hasComponent<Talkable>(world, slot); talkable && talkable->state != 2) {
        return true;
    }
    if (const BlowingOne* blowing = hasComponent<BlowingOne>(world, slot); blowing && blowing->state > 2) {
        return true;
    }
    if (const ColdOne* cold = hasComponent<ColdOne>(world, slot); cold && !isOneOf(cold->state, {5, 6})) {
        return true;
    }
    if (const DeadOne* dead = hasComponent<DeadOne>(world, slot); dead && dead->state != 1) {
        return true;
    }
    if (const LazyOne* lazy = hasComponent<LazyOne>(world, slot); lazy && !isOneOf(lazy->state, {0, 2, 3})) {
        return true;
    }
    if (const MagicOne* magic = hasComponent<MagicOne>(world, slot); magic && !isOneOf(magic->state, {0, 2, 3})) {
        return true;
    }
    if (const ScaredOne* scared = hasComponent<ScaredOne>(world, slot);
        scared && !isOneOf(scared->state, {3, 4, 7, 8})) {
        return true;
    }
    const Talk* talk = hasComponent<Talk>(world, slot);
    return talk && talk->state != Talk_Spent;
}

} // namespace

SaveGameSystem::SaveGameSystem(PimoGrakSystem* pimoGrak, BoardSystem* board, yorla::SystemScheduler* owner,
                               YlAllocator* snapshotAllocator)
    : pimoGrakSystem(pimoGrak), boardSystem(board), scheduler(owner),
      m_snapshotAllocator(snapshotAllocator ? snapshotAllocator : ylMemory_defaultAllocator()) {}

SaveGameSystem::~SaveGameSystem() {
    dropAll();
    undoStack.dispose();
}

bool SaveGameSystem::isUndoSnapshotPossible(const World& world) {
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        if (isBusy(world, slot)) {
            return false;
        }
    }
    return true;
}

void SaveGameSystem::pushUndo(const World& world) {
    if (!isUndoSnapshotPossible(world)) {
        return;
    }
    yorla::ComponentPool record{};
    if (world.createSnapshot(record, m_snapshotAllocator, COMPONENT_FLAGS)) {
        undoStack.push_back(record);
    }
}

void SaveGameSystem::dropNewest() {
    World::destroySnapshot(undoStack.back(), m_snapshotAllocator);
    undoStack.pop_back();
}

void SaveGameSystem::dropAll() {
    while (!undoStack.empty()) {
        dropNewest();
    }
}

void SaveGameSystem::afterRestore(World& world) {
    pimoGrakSystem->resetRequested = true;
    boardSystem->buildBoardArray(world);
}

bool SaveGameSystem::pullUndo(World& world) {
    if (undoStack.empty()) {
        return false;
    }
    scheduler->restoreSnapshot(world, undoStack.back(), COMPONENT_FLAGS);
    dropNewest();
    afterRestore(world);
    return true;
}

// The level as it starts, Pimo selected: the oldest snapshot holds the
// selection at the first move, and without a move the selection is the
// player's of the moment.
void SaveGameSystem::restart(World& world) {
    if (!undoStack.empty()) {
        world.restoreSnapshot(undoStack[0], COMPONENT_FLAGS);
        afterRestore(world);
        die(world);
    }
    pimoGrak_selectPimo(world);
}

// What a world that wakes again without dying left is released, not only
// forgotten; the destructor does the same for a run that ends inside a level.
void SaveGameSystem::awake3(World&) {
    dropAll();
}

void SaveGameSystem::die(World&) {
    dropAll();
}

void SaveGameSystem::frame2(World&) {}

void SaveGameSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "SaveGameSystem";
}

} // namespace pimoandgrak
