// The input debugger over real mappers: names with their placeholders, ids,
// unregistering, the history of fired actions and its bound.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/input_debugger.h"
#include "input_mapper_test_support.h"

using namespace yorla;

namespace {

using T = InputEventType;

// The caller's table is only read during registration. Unset names are filled with placeholders,
// and a lookup outside the 32 places gives null.
TEST(InputDebugger, NamesAreCopiedWithPlaceholdersAndLookedUpWithinRange) {
    InputMapper mapper(nullptr);
    InputMapper other(nullptr);
    InputDebugTable table{};
    table.actionNames[0] = "PointAtBoard";
    table.actionNames[1] = "Back";
    table.stateNames[31] = "Held";
    table.rangeNames[0] = "PointerX";
    // A count of 3 does not limit lookups: action 31 below still yields a placeholder and not
    // null.
    table.actionCount = 3;
    InputDebugger debugger(nullptr);
    debugger.registerInputMapper("Game", &mapper, table);
    table.actionNames[0] = "changed later";

    EXPECT_STREQ(debugger.getActionName(&mapper, 0), "PointAtBoard");
    EXPECT_STREQ(debugger.getActionName(&mapper, 2), "<unnamed action>");
    EXPECT_STREQ(debugger.getActionName(&mapper, 31), "<unnamed action>");
    EXPECT_STREQ(debugger.getStateName(&mapper, 31), "Held");
    EXPECT_STREQ(debugger.getStateName(&mapper, 0), "<unnamed state>");
    const InputDebugEntry* entry = debugger.getMapper(&mapper);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "Game");
    EXPECT_STREQ(entry->table.rangeNames[0], "PointerX");
    // The placeholder stands in the stored table itself, so code that reads an entry directly gets
    // a printable name too.
    EXPECT_STREQ(entry->table.rangeNames[1], "<unnamed range>");
    EXPECT_EQ(entry->table.actionCount, 3);
    // Ids start at 1.
    EXPECT_EQ(entry->id, 1);

    // Covers both sides of the range: -1 is just below it and 32 just above.
    for (int index : {-1, 32, 40, 1 << 20}) {
        EXPECT_EQ(debugger.getActionName(&mapper, index), nullptr) << index;
        EXPECT_EQ(debugger.getStateName(&mapper, index), nullptr) << index;
    }
    // A mapper that was never registered gives null from all three lookups, even for index 0.
    EXPECT_EQ(debugger.getMapper(&other), nullptr);
    EXPECT_EQ(debugger.getActionName(&other, 0), nullptr);
    EXPECT_EQ(debugger.getStateName(&other, 0), nullptr);
    debugger.dispose();
}

TEST(InputDebugger, UnregisteringMovesTheLastEntryIntoEachFreedPlace) {
    InputMapper a(nullptr), b(nullptr), c(nullptr);
    InputDebugTable table{};
    InputDebugger debugger(nullptr);
    debugger.registerInputMapper("A", &a, table);
    debugger.registerInputMapper("B", &b, table);
    // B moves from place 1 to place 0 and keeps id 2, so an id does not tell where an entry
    // stands.
    debugger.unregisterInputMapper(&a);
    ASSERT_EQ(debugger.entries().size(), 1u);
    EXPECT_STREQ(debugger.entries()[0].name, "B");
    EXPECT_EQ(debugger.entries()[0].id, 2);

    // [B2, A3, A4, C5] without A: C5 takes A3's place, and the A4 behind it goes too.
    debugger.registerInputMapper("A", &a, table);
    // One mapper may be registered more than once. Each registration gets an id of its own, and
    // the freed id 1 is not given out again.
    debugger.registerInputMapper("A again", &a, table);
    debugger.registerInputMapper("C", &c, table);
    debugger.unregisterInputMapper(&a);
    std::vector<std::pair<std::string, int>> entries;
    for (const InputDebugEntry& entry : debugger.entries()) {
        entries.push_back({entry.name, entry.id});
    }
    EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"B", 2}, {"C", 5}}));
    debugger.unregisterInputMapper(&a); // no entry: nothing changes
    EXPECT_EQ(debugger.entries().size(), 2u);
    debugger.dispose();
}

// A mapper with two contexts that both map key 5 to action 1, while key 6 belongs to the camera
// alone. States are declared before the contexts that point to them, and the debugger comes last,
// so it goes first.
struct DebuggedGame {
    MapperRig rig;
    InputState playState;
    InputState cameraState;
    InputContext play{&playState, nullptr};
    InputContext camera{&cameraState, nullptr};
    InputDebugger debugger{nullptr};

    DebuggedGame() {
        play.setName("Play");
        camera.setName("Camera");
        play.mapKeyPressToAction(1, KeyCode{5}).mapTouchPositionToRange(4, TouchAxis::X);
        camera.mapKeyPressToAction(1, KeyCode{5}).mapKeyPressToAction(6, KeyCode{6});
        // The order of adding is the order in which the history lists the contexts within a frame.
        rig.mapper.addContext(&play);
        rig.mapper.addContext(&camera);
        // The table is empty, so the counts the test reads later come from the contexts' own
        // mappings.
        debugger.registerInputMapper("Game", &rig.mapper, InputDebugTable{});
    }
    ~DebuggedGame() { debugger.dispose(); }
};

TEST(InputDebugger, UpdateRecordsEachFiredActionOncePerContext) {
    DebuggedGame game;
    // The same key goes down twice within one frame, yet each context may add only one record.
    game.rig.frame(
        0, {InputEvent::fromKey(KeyCode{5}, T::KeyDown), InputEvent::fromKey(KeyCode{5}, T::KeyDown)});
    // The argument does not reach the record: the frame stored for this update is 0, taken from
    // the debugger's own count.
    game.debugger.update(123456);
    // Nothing fires in this frame, but the update still counts, so key 6 is recorded under frame
    // 2.
    game.rig.frame(16);
    game.debugger.update(0);
    game.rig.frame(32, {InputEvent::fromKey(KeyCode{6}, T::KeyDown)});
    game.debugger.update(0);

    std::vector<std::string> history;
    for (const InputDebugRecord& record : game.debugger.history()) {
        history.push_back(std::string(record.contextName) + " " + std::to_string(record.mapperId) + " " +
                          std::to_string(record.action) + " " + std::to_string(record.frame));
    }
    EXPECT_EQ(history, (std::vector<std::string>{"Play 1 1 0", "Camera 1 1 0", "Camera 1 6 2"}));
    EXPECT_EQ(game.debugger.frameNumber(), 3u);
    const InputDebugEntry* entry = game.debugger.getMapper(&game.rig.mapper);
    // The highest action index is 6 and the highest range index 4; each count is one more.
    EXPECT_EQ(entry->table.actionCount, 7);
    EXPECT_EQ(entry->table.rangeCount, 5);
    game.debugger.clearHistory();
    EXPECT_TRUE(game.debugger.history().empty());
}

// Record 4,097 finds 4,096 present: 1,024 are dropped, 3,072 remain and the new one makes 3,073,
// starting at frame 1024. After 1,023 more the history is full again, and the next record repeats
// the drop.
TEST(InputDebugger, TheHistoryDropsItsOldestRecordsWhenFull) {
    DebuggedGame game;
    // Otherwise key 5 would fire in both contexts and give two records a frame.
    game.camera.setEnabled(false);
    struct Case {
        uint32_t frames;
        uint32_t count;
        int32_t firstFrame;
    };
    // One record per frame; full at 4,096, then the oldest 1,024 go.
    const Case cases[] = {{4095, 4095, 0},
                          {4096, 4096, 0},
                          {4097, 3073, 1024},
                          {4097 + 1023, 4096, 1024},
                          {4097 + 1024, 3073, 2048}};
    // Runs on across the cases, because each gives a running total and not a number of further
    // frames.
    uint32_t frames = 0;
    for (const Case& c : cases) {
        for (; frames < c.frames; ++frames) {
            game.rig.frame(frames, {InputEvent::fromKey(KeyCode{5}, T::KeyDown)});
            game.debugger.update(0);
        }
        Span<const InputDebugRecord> history = game.debugger.history();
        // Stops the test on a wrong size, since the next lines index the first and last record.
        ASSERT_EQ(history.size(), c.count) << c.frames;
        EXPECT_EQ(history[0].frame, c.firstFrame);
        // The newest record is kept even when its arrival caused the drop.
        EXPECT_EQ(history[history.size() - 1].frame, static_cast<int32_t>(c.frames - 1));
    }
}

} // namespace
