// The undo stack over in-code levels: the snapshot filter's bytes, the rest
// test over the has mask, undo and restart of real moves with the board and
// the characters' targets following, what the systems are told, what stays
// untouched, and snapshots that cannot be had.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "character_fixture.h"
#include "pimoandgrak/components/component_table.h"
#include "yl_runtime/yl_memory.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;
using yorla::IntVec2;

// Checks the undo stack from its parts up to whole levels. Table tests pin which components a
// snapshot copies and which states allow one. Then UndoTest builds a one-row level whose snapshots
// draw memory from a counting allocator, so leaks and refused blocks show as plain numbers. Its
// move() pushes a snapshot and then walks Pimo to rest. That order matters, because a snapshot
// holds the state before a move and is refused while anything is under way. Undo takes the newest
// snapshot, restart the oldest, and the characters' targets follow only at the next tick.
TEST(UndoFilter, BytesByComponentName) {
    const std::set<std::string> neverCopied = {"Video", "IdleSubState"};
    const std::set<std::string> entityLeftOut = {
        "LevelInfo",   "ParticleEmitter", "Soundtrack", "Rotate",          "PostEffect", "MenuMoveController",
        "Text",        "AmbientSound",    "Canvas",     "Dust",            "LevelMarker", "Cloud",
        "Decoration",  "TitleSafe",       "QuitScreen", "PauseMenu",       "PauseTransition", "ScreenFade",
        "GameState",   "Cursor",          "Torch",      "Click",           "HUD",        "MenuSoundtrack",
        "MenuSounds",  "MenuElement",     "Button",     "CheckBox"};
    int copied = 0;
    for (int t = 0; t < k_componentClassCount; ++t) {
        const std::string name = k_componentClasses[t].name;
        // The byte 1 marks a component that is never copied, 2 one that leaves its whole entity
        // out of the snapshot, and 0 one that is copied. A name in neither set is expected to be
        // copied.
        const uint8_t expected = neverCopied.count(name) ? 1 : entityLeftOut.count(name) ? 2 : 0;
        EXPECT_EQ(COMPONENT_FLAGS[t], expected) << name;
        copied += expected == 0;
    }
    // Catches a component added to the table without a decision on undo. With the byte 0 it passes
    // its own check above, but raises this count to 33. With 2 and 28 names listed above, 32
    // copied ones make 62 classes.
    EXPECT_EQ(copied, 32);
    // These two are read by index, not by name, so the array needs at least 64 entries.
    EXPECT_EQ(COMPONENT_FLAGS[62], 0);
    EXPECT_EQ(COMPONENT_FLAGS[63], 0);
}

// An entity maker: the record with that state, active or only present.
template <class Record> std::function<void(GameWorld&, Entity)> with(int32_t state, bool active = true) {
    // The maker runs long after with() has returned, so it captures by value. The cast goes
    // through the type of the record's own state field, which lets one template serve records with
    // different state types.
    return [=](GameWorld& game, Entity e) { game.add<Record>(e, active).state = decltype(Record::state)(state); };
}

// Each case gets a fresh world with an idle Pimo and the entity under test. A single busy record
// must be enough to forbid the snapshot, even when its component is inactive.
TEST(UndoRestTest, OverTheHasMask) {
    struct Case {
        const char* name;
        std::function<void(GameWorld&, Entity)> make;
        bool possible;
    };
    const Case cases[] = {
        {"Pimo hovering", with<Pimo>(PimoGrak_Hovering), true},
        {"Pimo idle variation", with<Pimo>(PimoGrak_IdleVariation), true},
        {"Pimo walking", with<Pimo>(PimoGrak_Walking), false},
        {"Pimo walking, component inactive", with<Pimo>(PimoGrak_Walking, false), false},
        {"Grak holding", with<Grak>(PimoGrak_Holding), false},
        {"Grak idle", with<Grak>(PimoGrak_Idle), true},
        {"Talkable settled", with<Talkable>(Talkable_Settled), true},
        {"Talkable addressed", with<Talkable>(Talkable_AddressedByGrak), false},
        {"Blowing One 2", with<BlowingOne>(2), true},
        {"Blowing One 3", with<BlowingOne>(3), false},
        {"Cold One 5", with<ColdOne>(5), true},
        {"Cold One 6", with<ColdOne>(6), true},
        {"Cold One 4", with<ColdOne>(4), false},
        {"Dead One 1", with<DeadOne>(1), true},
        {"Dead One 0", with<DeadOne>(0), false},
        {"Lazy One 3", with<LazyOne>(3), true},
        {"Lazy One 1", with<LazyOne>(1), false},
        {"Magic One 2", with<MagicOne>(2), true},
        {"Magic One 4", with<MagicOne>(4), false},
        {"Scared One 8", with<ScaredOne>(8), true},
        {"Scared One 5", with<ScaredOne>(5), false},
        {"a spent bubble", with<Talk>(Talk_Spent), true},
        {"a flying bubble", with<Talk>(Talk_GrakBubbleFlying), false},
        {"a flying bubble, component inactive", with<Talk>(Talk_PimoBubbleFlying, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameWorld game;
        // The calm Pimo comes first, so in the walking cases a check that stopped at the first
        // Pimo record would wrongly allow the snapshot.
        Entity calm = game.create();
        game.add<Pimo>(calm).state = PimoGrak_Idle;
        game.activate(calm);
        Entity e = game.create();
        c.make(game, e);
        // The entity is active in every case; in those named inactive only the component is off.
        game.activate(e);
        EXPECT_EQ(SaveGameSystem::isUndoSnapshotPossible(game.world), c.possible);
    }
    // With nothing in the world there is nothing to wait for, so a snapshot is possible.
    GameWorld empty;
    EXPECT_TRUE(SaveGameSystem::isUndoSnapshotPossible(empty.world));
}

// Blocks from the default allocator, the n-th one refused (0: none); counts
// the blocks alive.
struct RefusingAllocator {
    // The state word is filled in by the constructor with this object's address. A copy would
    // still carry the address of the original and count there.
    YlAllocator allocator{&alloc, &dealloc, nullptr, 0};
    int refuse = 0;
    // Counts every request, the refused one included, while live counts only the blocks handed out
    // and not yet returned.
    int calls = 0;
    int live = 0;

    RefusingAllocator() { allocator.state = reinterpret_cast<uintptr_t>(this); }
    // The callbacks receive a pointer to the allocator's state word, not the word itself, hence
    // the extra dereference.
    static RefusingAllocator* self(void* state) { return *static_cast<RefusingAllocator**>(state); }
    static void* alloc(void* state, uint64_t size, uint64_t alignment) {
        RefusingAllocator* a = self(state);
        // Requests count from 1, so a refuse of 0 matches none. Setting calls back to 0 starts the
        // numbering again for the next round.
        if (++a->calls == a->refuse) {
            return nullptr;
        }
        ++a->live;
        return ylAllocator_alloc(ylMemory_defaultAllocator(), size, alignment);
    }
    static void dealloc(void* state, void* block, uint64_t size) {
        --self(state)->live;
        ylAllocator_freeSize(ylMemory_defaultAllocator(), block, size);
    }
};

// What a system is told of entity changes.
class RecordingSystem : public yorla::entity::DefaultSystem {
public:
    void entitiesCreated2(const Entity* list, size_t n, yorla::entity::World&) override { add(created, list, n); }
    void entitiesActivated(const Entity* list, size_t n, yorla::entity::World&) override { add(activated, list, n); }
    void entitiesDeactivated(const Entity* list, size_t n, yorla::entity::World&) override {
        add(deactivated, list, n);
    }
    void entitiesDestroyed2(const Entity* list, size_t n, yorla::entity::World&) override {
        add(destroyed, list, n);
    }
    void clear() { created.clear(), activated.clear(), deactivated.clear(), destroyed.clear(); }
    bool empty() const { return created.empty() && activated.empty() && deactivated.empty() && destroyed.empty(); }

    std::vector<uint32_t> created, activated, deactivated, destroyed;

private:
    // Appends in the order told and across calls, so a test must call clear() to drop what its own
    // setup caused.
    static void add(std::vector<uint32_t>& to, const Entity* list, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            to.push_back(list[i].id);
        }
    }
};

class UndoTest : public testing::Test {
protected:
    UndoTest() : level(1280, 720, &blocks.allocator) {
        // The last string is row 0, the floor. Pimo stands at 0,1 and Grak at 9,1, with free tiles
        // between them.
        level.build({"P........G", "##########"});
    }

    // A move as a tap makes it: the snapshot, then the walk to the end.
    void move(int x) {
        // Pushed before the walk is ordered. Once Pimo walks, the rest test would refuse the
        // snapshot.
        level.saveGame.pushUndo(level.game.world);
        level.send(level.pimo, x, 1);
        // Both conditions are needed: Pimo is still idle on the old tile before the walk begins,
        // and may be on the new one before it ends. Ending at rest also lets the next move push
        // its snapshot.
        ASSERT_GT(level.tickUntil([&] { return level.state(level.pimo) == PimoGrak_Idle && level.tile(level.pimo).x == x; }),
                  0);
    }
    bool pimoOnBoardAt(int x, int y) const { return level.board.isBoardFlagRaised(x, y, BoardFlag_Pimo); }

    // Declared before the level, so it is built first and destroyed last. The level's snapshots
    // are returned to it when the level goes.
    RefusingAllocator blocks;
    RecordingSystem recorder; // added by a test; outlives the level
    CharacterLevel level;
};

TEST_F(UndoTest, NothingToUndoAtTheStart) {
    level.start();
    // A restart selects Pimo even with an empty stack. Were Pimo not selected already, that alone
    // would change the checksum compared below.
    level.control(level.pimo).selected = true; // as a level starts
    const uint32_t crc = level.game.world.calculateCRC32OfComponents();
    level.saveGame.pullUndo(level.game.world);
    level.saveGame.restart(level.game.world);
    EXPECT_EQ(level.game.world.calculateCRC32OfComponents(), crc);
    EXPECT_FALSE(level.pimoGrak.resetRequested);
    EXPECT_EQ(blocks.calls, 0);
}

TEST_F(UndoTest, UndoOneMoveThenRestartThree) {
    level.start();
    const Transform home = level.transform(level.pimo);
    // The three moves push snapshots with Pimo at 0, 3 and 5. Undo therefore brings back 5 and
    // leaves two, and restart goes to 0 and drops the rest.
    move(3);
    move(5);
    move(7);
    ASSERT_EQ(level.saveGame.undoStack.count(), 3u);

    // The newest snapshot: back where the last move started.
    level.saveGame.pullUndo(level.game.world);
    EXPECT_EQ(level.saveGame.undoStack.count(), 2u);
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{5, 1}));
    EXPECT_TRUE(pimoOnBoardAt(5, 1));
    EXPECT_FALSE(pimoOnBoardAt(7, 1));
    EXPECT_TRUE(level.pimoGrak.resetRequested);
    // The targets were those of the last move until the next tick resets them.
    EXPECT_EQ(level.pimoGrak.pimoSuperTarget, (IntVec2{7, 1}));
    level.tick();
    EXPECT_FALSE(level.pimoGrak.resetRequested);
    EXPECT_EQ(level.pimoGrak.pimoTarget, (IntVec2{5, 1}));
    EXPECT_EQ(level.pimoGrak.pimoSuperTarget, (IntVec2{5, 1}));
    EXPECT_EQ(level.pimoGrak.grakSuperTarget, (IntVec2{9, 1}));
    EXPECT_EQ(level.state(level.pimo), PimoGrak_Idle);
    // A walk to 7 left over from the undone move would show within these ticks.
    level.ticks(30);
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{5, 1}));

    // Restart: the state before the first move, and nothing left to undo.
    level.saveGame.restart(level.game.world);
    EXPECT_EQ(level.saveGame.undoStack.count(), 0u);
    EXPECT_EQ(blocks.live, 0);
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{0, 1}));
    // Compares the whole record byte for byte, so position, scale and the rest must come back
    // exactly, not just the tile.
    EXPECT_EQ(memcmp(&level.transform(level.pimo), &home, sizeof(Transform)), 0);
    EXPECT_TRUE(pimoOnBoardAt(0, 1));
    EXPECT_FALSE(pimoOnBoardAt(5, 1));
    level.tick();
    EXPECT_EQ(level.pimoGrak.pimoSuperTarget, (IntVec2{0, 1}));
    EXPECT_EQ(level.pimoGrak.pimoTarget, (IntVec2{0, 1}));
    // The stack is empty after a restart, so this undo must change nothing.
    level.saveGame.pullUndo(level.game.world);
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{0, 1}));
}

// A restart starts the level as it starts, with Pimo selected, where it kept
// the selection of the first move, or with no move made the one of the moment.
TEST_F(UndoTest, RestartSelectsPimo) {
    level.start();
    // The rounds share one level, so each also relies on the restart before it having put Pimo
    // back at 0,1.
    for (int moves : {0, 1, 2}) {
        SCOPED_TRACE(moves);
        // Grak is selected before the first push, so the oldest snapshot holds that selection and
        // restoring it alone would leave Grak selected.
        level.control(level.pimo).selected = false;
        level.control(level.grak).selected = true;
        for (int i = 1; i <= moves; ++i) {
            move(2 * i);
        }
        level.saveGame.restart(level.game.world);
        EXPECT_EQ(level.tile(level.pimo), (IntVec2{0, 1}));
        EXPECT_TRUE(level.control(level.pimo).selected);
        EXPECT_FALSE(level.control(level.grak).selected);
        EXPECT_EQ(level.saveGame.undoStack.count(), 0u);
        // Lets the characters take their restored tiles as targets before the next round sends
        // Pimo off.
        level.tick();
    }
}

TEST_F(UndoTest, NoSnapshotWhileABubbleFlies) {
    level.start();
    level.game.get<Talk>(level.talk)->state = Talk_PimoBubbleFlying;
    level.saveGame.pushUndo(level.game.world);
    EXPECT_EQ(level.saveGame.undoStack.count(), 0u);
    // The rest test comes before any memory is asked for.
    EXPECT_EQ(blocks.calls, 0);
    level.game.get<Talk>(level.talk)->state = Talk_Spent;
    level.saveGame.pushUndo(level.game.world);
    EXPECT_EQ(level.saveGame.undoStack.count(), 1u);
}

TEST_F(UndoTest, SnapshotsThatCannotBeHad) {
    level.start();
    // The first block refused, then the last (the component data): what was
    // taken goes back, and nothing is pushed.
    for (int refuse : {1, 6}) {
        SCOPED_TRACE(refuse);
        blocks.calls = 0;
        blocks.refuse = refuse;
        level.saveGame.pushUndo(level.game.world);
        // A push asks for all six blocks before it looks at the results, so even with the first
        // refused there are six calls. The five granted ones must then be returned.
        EXPECT_EQ(blocks.calls, 6);
        EXPECT_EQ(blocks.live, 0);
        EXPECT_EQ(level.saveGame.undoStack.count(), 0u);
    }
    // The move goes on without an undo point.
    level.send(level.pimo, 3, 1);
    EXPECT_GT(level.tickUntil([&] { return level.state(level.pimo) == PimoGrak_Idle && level.tile(level.pimo).x == 3; }),
              0);
    // With nothing pushed there is nothing to go back to, so Pimo stays at 3 and does not return
    // to 0.
    level.saveGame.pullUndo(level.game.world);
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{3, 1}));
}

TEST_F(UndoTest, TheWorldsEndDropsEverySnapshot) {
    level.start();
    move(2);
    move(4);
    // Two snapshots of six blocks each.
    EXPECT_EQ(blocks.live, 12);
    level.saveGame.die(level.game.world);
    EXPECT_EQ(level.saveGame.undoStack.count(), 0u);
    EXPECT_EQ(blocks.live, 0);
}

// Snapshots still held when the world wakes again or the system is destroyed
// (a run that ends inside a level) go back to their allocator.
TEST_F(UndoTest, SnapshotsHeldAtAWakeOrAtTheSystemsEndAreReleased) {
    level.start();
    move(2);
    EXPECT_EQ(blocks.live, 6);
    level.saveGame.awake3(level.game.world);
    EXPECT_EQ(level.saveGame.undoStack.count(), 0u);
    EXPECT_EQ(blocks.live, 0);

    // A second system over the same world and allocator, so its destructor can be tested apart
    // from the level's own, without die() being called.
    auto held = std::make_unique<SaveGameSystem>(&level.pimoGrak, &level.board, nullptr, &blocks.allocator);
    held->pushUndo(level.game.world);
    // The world has not changed since the first push, yet this is a snapshot of its own: 12
    // blocks, not 6.
    held->pushUndo(level.game.world);
    EXPECT_EQ(blocks.live, 12);
    held.reset();
    EXPECT_EQ(blocks.live, 0);
}

TEST_F(UndoTest, UndoTellsTheSystemsAndRestartDoesNot) {
    level.game.addSystem(&recorder);
    const Entity wall = level.game.addBoardEntity(8, 4);
    level.game.activate(wall);
    level.start();
    for (bool undo : {true, false}) {
        SCOPED_TRACE(undo);
        level.saveGame.pushUndo(level.game.world);
        // A board entity goes and another comes.
        level.game.world.destroyEntity(wall);
        // The destroyed wall is gone only after this tick; its validity is checked below.
        level.tick();
        Entity added = level.game.create();
        level.game.add<Transform>(added).scale = 1.0f;
        level.game.activate(added);
        ASSERT_FALSE(level.game.world.isEntityValid(wall));
        // Forgets the wall's end and the new entity's start, so that only what the undo or restart
        // reports is left.
        recorder.clear();
        if (undo) {
            level.saveGame.pullUndo(level.game.world);
            EXPECT_EQ(recorder.deactivated, (std::vector<uint32_t>{added.id}));
            EXPECT_EQ(recorder.destroyed, (std::vector<uint32_t>{added.id}));
            // The wall returns under its old id, so handles held from before the undo are valid
            // again. That also lets the second round destroy the same wall.
            EXPECT_EQ(recorder.created, (std::vector<uint32_t>{wall.id}));
            EXPECT_EQ(recorder.activated, (std::vector<uint32_t>{wall.id}));
        } else {
            level.saveGame.restart(level.game.world);
            // The restart is silent, but the checks below show that it changes the entities and
            // the board just as the undo does.
            EXPECT_TRUE(recorder.empty());
        }
        EXPECT_TRUE(level.game.world.isEntityValid(wall));
        EXPECT_FALSE(level.game.world.isEntityValid(added));
        EXPECT_TRUE(level.board.isBoardLevelElement(8, 4));
    }
    level.game.scheduler.removeSystem(&recorder);
}

TEST_F(UndoTest, GameStatePauseAndMenusStayAsTheyAre) {
    Entity state = level.game.create();
    GameState& game = level.game.add<GameState>(state);
    game.gameState[0] = 1;
    level.game.activate(state);
    Entity menu = level.game.create();
    level.game.add<MenuElement>(menu).enabled = false;
    // Transform is a copied component, but MenuElement on the same entity leaves the whole entity
    // out. The position set after the snapshot must therefore survive the undo.
    level.game.add<Transform>(menu).position.x = 0.25f;
    level.game.activate(menu);
    level.start();
    move(4);
    GameState& now = *level.game.get<GameState>(state);
    now.gameState[0] = 10;
    now.gameState[1] = 1;
    now.pause = true;
    level.game.get<MenuElement>(menu)->enabled = true;
    level.game.get<Transform>(menu)->position.x = 0.75f;
    level.saveGame.pullUndo(level.game.world);
    // Shows that the undo did take place, without which the unchanged values below would prove
    // nothing.
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{0, 1}));
    EXPECT_EQ(now.gameState[0], 10);
    EXPECT_EQ(now.gameState[1], 1);
    EXPECT_TRUE(now.pause);
    EXPECT_TRUE(level.game.get<MenuElement>(menu)->enabled);
    EXPECT_EQ(level.game.get<Transform>(menu)->position.x, 0.75f);
}

} // namespace
} // namespace pimoandgrak
