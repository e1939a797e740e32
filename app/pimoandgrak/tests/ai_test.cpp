// The interaction rules over text boards: taps mapped to tiles through the
// camera, selection taps, walks with their undo snapshot, refusals, talk and
// the speech bubble's flight, the red button, and the selector's easing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai_fixture.h"

namespace pimoandgrak {
namespace {

using yorla::IntVec2;

// The board is read bottom up: the last string is row 0, so Pimo stands at (1, 1) and the tapped
// tile (5, 2) is open air above row 1.
TEST(AI, TapAtZoomWithMovedCentreMapsToTheTile) {
    AILevel level;
    level.setup({"..........", ".P......G.", "##########"});
    level.start();
    // Both values are static and outlive the level. The fixture's constructor and destructor put
    // back zoom 1 and the centre (1280, 720), so a test may change them freely, but only after the
    // AILevel is constructed.
    CameraSystem::s_zoomFactor = 1.5f;
    CameraSystem::s_center = {1000.0f, 1000.0f};
    // Board point (440, 1240) by hand: x = 1000 + (2 * 220 - 1280) / 1.5,
    // y = 1000 + (1440 * (720 - 180) / 720 - 720) / 1.5; tile (5, 17 - 15).
    level.tapPixels(220.0f, 180.0f);
    // The tap mark keeps the unrounded board point, while the walk target is a whole tile.
    // Checking both separates a wrong camera mapping from a wrong rounding. A tile is 80 board
    // units wide, so 440 / 80 = 5.5 gives column 5.
    const Transform& mark = *level.game.get<Transform>(level.click);
    EXPECT_NEAR(mark.position.x, 440.0f, 1e-3);
    EXPECT_NEAR(mark.position.y, 1240.0f, 1e-3);
    EXPECT_EQ(level.game.get<Click>(level.click)->state, Click_Playing);
    // Tile (5, 2) lands on row 1.
    EXPECT_EQ(level.pimoGrak.pimoSuperTarget, (IntVec2{5, 1}));
    // A handled tap clears its pending flag; left set, it would be handled again in the next
    // frame.
    EXPECT_FALSE(level.gameState().mouseClickPending);
}

TEST(AI, TapJustLeftOfTheBoardTruncatesIntoColumnZero) {
    AILevel level;
    level.setup({"..........", "...P....G.", "##########"});
    level.start();
    // Centre 280 units left: pixel 120 is board x 1000 - 1280 + 240 = -40,
    // half a tile off the board; trunc(-0.5) is column 0.
    CameraSystem::s_center = {1000.0f, 720.0f};
    // The y works out to 60. Measured from the opposite edge that is 660 pixels, or 1320 board
    // units, and 1320 / 80 = 16.5 gives row 17 - 16 = 1, so only the column is off the board.
    level.tapPixels(120.0f, 720.0f - (40.0f * 16 + 20.0f));
    EXPECT_NEAR(level.game.get<Transform>(level.click)->position.x, -40.0f, 1e-3);
    // Rounding down instead of toward zero would give column -1 here, so replacing the truncation
    // with a floor changes which taps at the left edge count.
    EXPECT_EQ(level.pimoGrak.pimoSuperTarget, (IntVec2{0, 1}));
}

TEST(AI, AwakeShowsMarkersAndSelectsPimo) {
    AILevel level;
    level.setup({"..........", ".P......G.", "##########"});
    // Set before the start, so that awake has to overwrite a wrong selection and not merely fill
    // in an empty one. The fixture hides the selector's and the mood's layers for the same reason.
    level.control(level.grak).selected = true;
    level.start();
    EXPECT_TRUE(level.control(level.pimo).selected);
    EXPECT_FALSE(level.control(level.grak).selected);
    EXPECT_TRUE(level.game.get<Layer>(level.selector)->visible);
    EXPECT_TRUE(level.game.get<Layer>(level.mood)->visible);
}

TEST(AI, SelectionTapsSelectOnlyAndWalkTapsPushUndo) {
    AILevel level;
    level.setup({"..........", ".P......G.", "##########"});
    level.start();
    // Counted after the start, so the comparisons below hold whatever the start itself put on the
    // stack.
    const size_t undo = level.saveGame.undoStack.count();
    // Tapping the unselected character's own tile only moves the selection. Both targets stay on
    // the tiles the characters stand on, and no undo snapshot is taken, since nothing on the board
    // is about to change.
    level.tapTile(8, 1);
    EXPECT_FALSE(level.control(level.pimo).selected);
    EXPECT_TRUE(level.control(level.grak).selected);
    EXPECT_EQ(level.pimoGrak.pimoSuperTarget, (IntVec2{1, 1}));
    EXPECT_EQ(level.pimoGrak.grakSuperTarget, (IntVec2{8, 1}));
    EXPECT_EQ(level.saveGame.undoStack.count(), undo);
    EXPECT_FALSE(level.gameState().mouseClickPending);

    // Grak selected: a tap on an empty tile sends him.
    level.tapTile(5, 1);
    EXPECT_EQ(level.pimoGrak.grakSuperTarget, (IntVec2{5, 1}));
    EXPECT_EQ(level.pimoGrak.pimoSuperTarget, (IntVec2{1, 1}));
    EXPECT_EQ(level.saveGame.undoStack.count(), undo + 1);
    // Grak has to arrive before the selection goes back to Pimo, so that the last part starts with
    // both at rest.
    EXPECT_GT(level.tickUntil([&] { return level.tile(level.grak) == IntVec2{5, 1}; }), 0);

    level.tapTile(1, 1);
    EXPECT_TRUE(level.control(level.pimo).selected);
    EXPECT_FALSE(level.control(level.grak).selected);
    level.tapTile(3, 1);
    EXPECT_EQ(level.pimoGrak.pimoSuperTarget, (IntVec2{3, 1}));
}

TEST(AI, SwitchActionTogglesBothSelections) {
    AILevel level;
    level.setup({"..........", ".P......G.", "##########"});
    level.start();
    // The fixture does not schedule the player input system, so this count stays at 1 between
    // ticks and the AI sees a new switch in each of them: to Grak, back to Pimo, and to Grak once
    // more in the tick that tapTile runs.
    level.inputState.triggerCounts[2] = 1;
    level.tick();
    EXPECT_FALSE(level.control(level.pimo).selected);
    EXPECT_TRUE(level.control(level.grak).selected);
    level.tick();
    EXPECT_TRUE(level.control(level.pimo).selected);
    EXPECT_FALSE(level.control(level.grak).selected);
    // The switch and a tap in one frame: the tap moves the newly selected one.
    level.tapTile(5, 1);
    EXPECT_EQ(level.pimoGrak.grakSuperTarget, (IntVec2{5, 1}));
    EXPECT_EQ(level.pimoGrak.pimoSuperTarget, (IntVec2{1, 1}));
}

TEST(AI, TapsIgnoredWhilePausedOrOffTheBoardState) {
    AILevel level;
    level.setup({"..........", ".P......G.", "##########"});
    level.start();
    // A pause leaves the tap pending and does not discard it, which is why the flag is still set
    // after the tick.
    level.gameState().pause = true;
    level.tapTile(5, 1);
    EXPECT_TRUE(level.gameState().mouseClickPending);
    EXPECT_EQ(level.pimoGrak.pimoSuperTarget, (IntVec2{1, 1}));
    // No tick runs between lifting the pause and leaving state 1. Otherwise the tap still pending
    // from the pause would be handled as a walk and spoil the second half.
    level.gameState().pause = false;
    level.gameState().gameState[0] = 4;
    level.tapTile(5, 1);
    // Consumed, but only state 1 moves anyone.
    EXPECT_FALSE(level.gameState().mouseClickPending);
    EXPECT_EQ(level.pimoGrak.pimoSuperTarget, (IntVec2{1, 1}));
    // Outside state 1 the tap mark is not shown either, so a swallowed tap gives no sign on the
    // board.
    EXPECT_EQ(level.game.get<Click>(level.click)->state, Click_Hidden);
}

// The tap is in tiles with row 0 at the bottom, and state and animation are those expected right
// after the tap's frame. The rows member does not own its strings: the list written in the table
// lives as long as the table, so a case must not be copied out to outlive it.
struct RefusalCase {
    const char* name;
    std::initializer_list<const char*> rows;
    IntVec2 tap;
    bool facingLeft;
    PimoGrakState state;
    AnimationEnum animation;
};

// The reason for a refusal follows from what blocks the first step: straight up or a wall beside
// gives WontClimb, straight down or a missing floor beside gives WontFall. With his back to the
// obstacle he enters a turning state first, which remembers the refusal that is to follow.
TEST(AI, UnreachableTapsPlayARefusalTurningFirst) {
    const RefusalCase cases[] = {
        {"own column above",
         {"....", "....", ".P..", "####"},
         {1, 3},
         false,
         PimoGrak_WontClimb,
         Animation_WontClimb},
        {"own column below",
         {"....", ".P..", ".#..", "####"},
         {1, 0},
         false,
         PimoGrak_WontFall,
         Animation_WontFall},
        {"wall beside",
         {"..#...", "..#...", ".P#...", "######"},
         {4, 1},
         false,
         PimoGrak_WontClimb,
         Animation_WontClimb},
        {"wall beside, facing away",
         {"..#...", "..#...", ".P#...", "######"},
         {4, 1},
         true,
         PimoGrak_TurnToWontClimb,
         Animation_Turnaround},
        {"pit beside", {"......", ".P....", "##...."}, {4, 1}, false, PimoGrak_WontFall, Animation_WontFall},
        {"pit beside, facing away",
         {"......", ".P....", "##...."},
         {4, 1},
         true,
         PimoGrak_TurnToWontFall,
         Animation_Turnaround},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        AILevel level;
        level.setup(c.rows);
        level.start();
        // Facing is changed after the start and before the tap, because the tap's own frame
        // decides whether a turn has to come first.
        level.transform(level.pimo).flipH = c.facingLeft;
        const IntVec2 from = level.tile(level.pimo);
        level.tapTile(c.tap.x, c.tap.y);
        EXPECT_EQ(level.state(level.pimo), c.state);
        // The upper 16 bits of imageIndex hold the index of the running animation, so the shift
        // drops the rest before comparing.
        EXPECT_EQ(uint32_t(level.animation(level.pimo).imageIndex) >> 16,
                  level.animations.animationIndices[c.animation]);
        // A refusal must leave the target on his own tile; a target left at the tapped tile would
        // still count as a walk to make.
        EXPECT_EQ(level.pimoGrak.pimoSuperTarget, from);
    }
}

// Calls the rule directly, without a tap or a tick. Only the side on which targetX lies matters,
// not its distance: from (1, 2) toward column 0 the tile looked at is (0, 2), a wall, so the
// answer is true.
TEST(AI, CheckClimbUp) {
    AILevel level;
    level.setup({"#..#", "P...", "####"});
    level.start();
    struct Case {
        IntVec2 at;
        int targetX;
        bool climb;
    };
    // The board has 32 columns and 18 rows whatever the text covers, so column 32 counts as a wall
    // beside (31, 1), while rows 18 and -1 lie outside and give false before any wall is
    // considered.
    const Case cases[] = {
        {{1, 1}, 1, false},                       // own column
        {{1, 1}, 3, false},                       // open tile beside
        {{1, 2}, 0, true},                        // wall beside
        {{0, 2}, 2, false},                       // open the other way
        {{0, 1}, -5, true},                       // off the board columns counts as a wall
        {{31, 1}, 40, true}, {{1, 18}, 5, false}, // off the board rows: nothing
        {{1, -1}, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << " toward " << c.targetX);
        const BoardPosition at{c.at.x, c.at.y, 1, 1, {0, 0}};
        EXPECT_EQ(level.ai.checkClimbUp(c.targetX, &at), c.climb);
    }
}

// Follows one talk from the mouse click to rest, through the real input and game state systems. It
// runs once with Pimo facing the Lazy One and once with his back to him, as the turn must not
// change the outcome.
TEST(AI, TalkClickSendsPimosBubbleAndTheLazyOneWalksOneTileTowardHim) {
    for (bool facingLeft : {false, true}) {
        SCOPED_TRACE(facingLeft);
        PlayedLevel level;
        level.setup({"........", ".P...L..", "########"});
        level.play();
        ASSERT_EQ(level.current(), 1);
        const yorla::Entity lazy = level.at(5, 1);
        level.transform(level.pimo).flipH = facingLeft;
        const size_t undo = level.saveGame.undoStack.count();
        // The game states from the click on, each run of frames once.
        std::vector<int32_t> states;
        // Adds a state only when it differs from the last one noted, so the list holds the order
        // of states and not their lengths. It has to be called after each tick, or a short state
        // could be missed.
        const auto record = [&] {
            if (states.empty() || states.back() != level.current()) {
                states.push_back(level.current());
            }
        };
        level.clickTile(5, 1);
        record();
        EXPECT_EQ(level.current(), 3);
        EXPECT_EQ(level.gameState().gameState[1], 1);
        EXPECT_EQ(level.bubble().target, (IntVec2{5, 1}));
        EXPECT_EQ(level.saveGame.undoStack.count(), undo + 1);
        // clickTile runs two frames, so the turn may already have passed from its first state to
        // the next one; either is correct here.
        if (facingLeft) {
            EXPECT_TRUE(level.state(level.pimo) == PimoGrak_TurnToTalk ||
                        level.state(level.pimo) == PimoGrak_Turning);
        }
        // The condition also records the state, so no frame of the flight goes unnoted. It stops
        // on the frame of the address itself, which matters because the next tick already settles
        // it.
        ASSERT_GT(level.tickUntil(
                      [&] {
                          record();
                          return level.talkable(lazy).state == Talkable_AddressedByPimo;
                      },
                      600),
                  0);
        EXPECT_EQ(level.bubble().state, Talk_Spent);
        const Mood& mood = *level.game.get<Mood>(level.mood);
        EXPECT_EQ(mood.state, Mood_Pimo);
        EXPECT_EQ(mood.target, lazy);
        EXPECT_EQ(uint32_t(level.game.get<Animation>(level.mood)->imageIndex) >> 16,
                  uint32_t(level.indexIn(level.moodAsset, "pimo")));
        // Toward Pimo, who stands to the left.
        EXPECT_EQ(level.talkable(lazy).direction, -1);

        // The next frame settles the address and starts the one-tile walk.
        level.tick();
        record();
        EXPECT_EQ(level.talkable(lazy).state, Talkable_Settled);
        EXPECT_EQ(level.game.get<LazyOne>(lazy)->state, LazyOne_Walking);
        EXPECT_EQ(level.runningIn(lazy), level.indexIn(level.lazyAsset, "walk"));
        EXPECT_TRUE(level.transform(lazy).flipH);
        // The walk has begun but the tile is still the old one; the board position follows only
        // later in the walk.
        EXPECT_EQ(level.tile(lazy), (IntVec2{5, 1}));

        ASSERT_GT(level.tickUntil(
                      [&] {
                          record();
                          return level.current() == 1;
                      },
                      600),
                  0);
        EXPECT_EQ(level.tile(lazy), (IntVec2{4, 1}));
        EXPECT_EQ(level.game.get<LazyOne>(lazy)->state, LazyOne_Resting);
        // Character positions run from 0 to 1 across the board, so the centre of column 4 is 4.5 /
        // 32.
        EXPECT_NEAR(level.transform(lazy).position.x, 4.5 / 32, 1e-6);
        // The board flag must move with him: a stale flag on column 5 would leave a Lazy One there
        // for rules that read the board.
        EXPECT_NE(level.word(4, 1) & (1u << BoardFlag_LazyOne), 0u);
        EXPECT_EQ(level.word(5, 1) & (1u << BoardFlag_LazyOne), 0u);
        EXPECT_EQ(level.game.get<Transform>(level.mood)->position.x, level.transform(lazy).position.x);
        // In both runs he ends facing right, so the turn made for talking is kept.
        EXPECT_FALSE(level.transform(level.pimo).flipH);
        // Talking while the bubble flies, busy while the Lazy One walks,
        // playing once everyone rests.
        EXPECT_EQ(states, (std::vector<int32_t>{3, 0, 1}));

        // One address, one tile.
        level.ticks(120);
        EXPECT_EQ(level.tile(lazy), (IntVec2{4, 1}));
        EXPECT_EQ(level.current(), 1);
    }
}

// Two refusals that look different: in his own column Pimo plays a refusal and stays in state 1,
// borrowing the WontClimb animation, while a talk tap during a walk is dropped and the walk goes
// on.
TEST(AI, TalkRefusedInOwnColumnAndIgnoredOnTheWay) {
    AILevel level;
    level.setup({"........", ".L......", ".#......", ".P......", "########"});
    level.start();
    level.tapTile(1, 3);
    EXPECT_EQ(level.state(level.pimo), PimoGrak_WontTalk);
    EXPECT_EQ(uint32_t(level.animation(level.pimo).imageIndex) >> 16,
              level.animations.animationIndices[Animation_WontClimb]);
    EXPECT_EQ(level.current(), 1);

    // The first level is still alive here. Both use the same static camera, which is harmless as
    // long as neither moves it.
    AILevel walking;
    walking.setup({"........", ".P...L..", "########"});
    walking.start();
    walking.tapTile(3, 1);
    walking.tick();
    walking.tapTile(5, 1);
    EXPECT_EQ(walking.current(), 1);
    EXPECT_EQ(walking.pimoGrak.pimoSuperTarget, (IntVec2{3, 1}));
}

TEST(AI, DuckedScaredOneIsWalkedToByGrakAndTalkedToByPimo) {
    for (bool grakTaps : {true, false}) {
        SCOPED_TRACE(grakTaps);
        AILevel level;
        level.setup({".........", ".P...s.G.", "#########"});
        level.start();
        // Guards the premise: if the board letter did not yield a ducked Scared One, both branches
        // would check something else.
        ASSERT_NE(level.word(5, 1) & (1u << BoardFlag_ScaredOneDown), 0u);
        if (grakTaps) {
            // Pimo is selected at the start, so Grak needs a selection tap first. For Grak the
            // same tap on (5, 1) then means a walk and state 1 stays; for Pimo it means talk and
            // state 3.
            level.tapTile(7, 1);
        }
        level.tapTile(5, 1);
        EXPECT_EQ(level.current(), grakTaps ? 1 : 3);
        if (grakTaps) {
            EXPECT_EQ(level.pimoGrak.getGrakTarget().x, 5);
        }
    }
}

struct BurstCase {
    const char* name;
    std::initializer_list<const char*> rows;
    int burstColumn;
};

TEST(AI, BubbleBurstsOnTheFirstWallOrButton) {
    const BurstCase cases[] = {
        {"wall", {"..........", ".P..#..L..", "##########"}, 4},
        {"button", {"..........", ".P.R...L..", "##########"}, 3},
    };
    for (const BurstCase& c : cases) {
        SCOPED_TRACE(c.name);
        AILevel level;
        level.setup(c.rows);
        level.start();
        // The flight is set up by hand, without a tap: state 3, the bubble on the centre of Pimo's
        // tile (1, 1) and a target behind the obstacle.
        level.gameState().gameState[0] = 3;
        Transform& bubble = level.transform(level.talk);
        bubble.position.x = 1.5f / 32;
        bubble.position.y = 1.5f / 18;
        level.bubble().target = {7, 1};
        level.bubble().state = Talk_PimoBubbleFlying;
        const int frames = level.tickUntil([&] { return level.bubble().state != Talk_PimoBubbleFlying; });
        ASSERT_GT(frames, 0);
        EXPECT_EQ(level.bubble().state, Talk_BurstRequested);
        // Truncating x * 32 gives the column of the bubble's centre, so it bursts inside the
        // obstacle's column and not in front of it.
        EXPECT_EQ(int(bubble.position.x * 32), c.burstColumn);
        // The burst ends the talk: the Lazy One behind the obstacle is not addressed.
        EXPECT_EQ(level.talkable(level.at(7, 1)).state, Talkable_Settled);
    }
}

TEST(AI, BubbleFliesAtItsSpeedAndStopsOnTheCentre) {
    AILevel level;
    level.setup({"..........", ".P.....L..", "##########"});
    level.start();
    level.gameState().gameState[0] = 3;
    Transform& bubble = level.transform(level.talk);
    bubble.position = {1.5f / 32, 1.5f / 18, 0.25f};
    bubble.scale = 0.0f;
    level.bubble().target = {4, 4};
    // Pimo's own bubble: he does not react to it.
    level.bubble().state = Talk_PimoBubbleFlying;
    level.tick();
    // Read after the tick, so it is the length of the frame that moved the bubble.
    const float dt = level.game.world.deltaTime;
    // The distance is measured in 0 to 1 units on both axes, so the speed 0.1484375 means 4.75
    // columns a second sideways but only about 2.7 rows a second upward.
    const double dx = 4.5 / 32 - 1.5 / 32;
    const double dy = 4.5 / 18 - 1.5 / 18;
    const double length = std::sqrt(dx * dx + dy * dy);
    EXPECT_NEAR(bubble.position.x, 1.5 / 32 + dx / length * 0.1484375 * dt, 1e-6);
    EXPECT_NEAR(bubble.position.y, 1.5 / 18 + dy / length * 0.1484375 * dt, 1e-6);
    EXPECT_FLOAT_EQ(bubble.scale, 2.5f * dt);
    EXPECT_EQ(bubble.position.z, 0.25f);

    // Exactly on the centre, and within one step of it: no NaN, no overshoot.
    for (float offset : {0.0f, 0.001f}) {
        // With offset 0 the direction has length zero and dividing by it would give NaN. With
        // 0.001 the remaining way is shorter than the 0.0025 or so covered in a sixtieth of a
        // second, so an unlimited step would pass the centre.
        bubble.position.x = 4.5f / 32 + offset;
        bubble.position.y = 4.5f / 18;
        bubble.scale = 0.8f;
        level.tick();
        EXPECT_FLOAT_EQ(bubble.position.x, 4.5f / 32);
        EXPECT_FLOAT_EQ(bubble.position.y, 4.5f / 18);
        // Growing by 2.5 a second, 0.8 would reach about 0.842 in a sixtieth of a second, so at
        // that frame length 0.83 is the upper limit of the scale.
        EXPECT_FLOAT_EQ(bubble.scale, 0.83f);
        // Reaching the centre does not by itself end the flight, as nobody stands on tile (4, 4)
        // to take the bubble.
        EXPECT_EQ(level.bubble().state, Talk_PimoBubbleFlying);
    }
    level.bubble().state = Talk_Spent;
    level.tick();
    EXPECT_EQ(bubble.scale, 0.0f);
}

struct ButtonCase {
    bool grak;
    PimoGrakState state;
    bool pressed;
};

// Calls the rule directly on one shared level, with no tick between cases. The button at (1, 1) is
// pressed from the tile above, (1, 2), and only by a character in a state that counts as standing
// or walking: falling, landing or an idle variation does not.
TEST(AI, RedButtonPressedByACharacterAtRestOrWalking) {
    const ButtonCase cases[] = {
        {false, PimoGrak_Walking, true},        {false, PimoGrak_Idle, true},
        {false, PimoGrak_JumpDone, true},       {true, PimoGrak_Landed, true},
        {false, PimoGrak_Falling, false},       {true, PimoGrak_Landing, false},
        {false, PimoGrak_IdleVariation, false},
    };
    AILevel level;
    level.setup({"....", ".P.G", ".R.#", "####"});
    level.start();
    const BoardPosition& at = level.position(level.button);
    const RedButton& red = *level.game.get<RedButton>(level.button);
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(int(c.state));
        // Both states are written for each case, so nothing carries over from the one before.
        level.state(level.pimo) = c.grak ? PimoGrak_Idle : c.state;
        level.state(level.grak) = c.grak ? c.state : PimoGrak_Idle;
        if (c.grak) {
            // Grak on the button instead of Pimo.
            RedButton swapped = red;
            swapped.pimo = level.grak;
            swapped.grak = level.pimo;
            // The button's two entities are exchanged while the board still has Pimo's flag above
            // it; this must not press.
            EXPECT_EQ(level.ai.redButtonPressed(&at, &swapped, level.game.world), false);
            // Swapping back makes the copy equal to red again. From here the board flags alone put
            // Grak on the button, since his own position stays at (3, 2).
            std::swap(swapped.pimo, swapped.grak);
            level.board.clearBoardFlag(1, 2, BoardFlag_Pimo);
            level.board.raiseBoardFlag(1, 2, BoardFlag_Grak);
            EXPECT_EQ(level.ai.redButtonPressed(&at, &swapped, level.game.world), c.pressed);
            // Restores the flags, because the next case uses the same board.
            level.board.clearBoardFlag(1, 2, BoardFlag_Grak);
            level.board.raiseBoardFlag(1, 2, BoardFlag_Pimo);
        } else {
            EXPECT_EQ(level.ai.redButtonPressed(&at, &red, level.game.world), c.pressed);
        }
    }
}

TEST(AI, WalkingOntoTheButtonEndsTheLevelAndStopsTaps) {
    AILevel level;
    level.setup({"......", ".P..G.", "###R##", "######"});
    level.start();
    level.tapTile(3, 2);
    ASSERT_GT(level.tickUntil([&] { return level.current() == 5; }), 0);
    EXPECT_EQ(level.gameState().gameState[1], 1);
    // The fixture sets entries 0 and 1 to 1, so 5, 1, 1 is what a shift of the older states down
    // by one entry gives.
    EXPECT_EQ(level.gameState().gameState[2], 1);
    EXPECT_EQ(level.game.get<RedButton>(level.button)->state, RedButton_Pressed);
    EXPECT_EQ(uint32_t(level.animation(level.button).imageIndex) >> 16,
              uint32_t(level.indexIn(level.buttonAsset, "pressed")));
    // A character on the button: taps are left pending.
    level.gameState().gameState[0] = 1;
    level.tapTile(4, 2);
    EXPECT_TRUE(level.gameState().mouseClickPending);
}

TEST(AI, SelectorEasesAThirdPerFrameAndNeverOvershoots) {
    struct Step {
        int64_t micros;
        float factor;
    };
    // The share of the way covered is the frame time times 20, limited to 1: a sixtieth of a
    // second gives a third, 0.05 s exactly 1, and 0.2 s would give 4 without the limit and throw
    // the selector far past its target.
    for (const Step& s : {Step{16667, 16667e-6f * 20}, Step{200000, 1.0f}, Step{50000, 1.0f}}) {
        SCOPED_TRACE(s.micros);
        AILevel level;
        level.setup({"..........", ".P......G.", "##########"});
        level.start();
        Transform& selector = level.transform(level.selector);
        selector.position.x = 2000.0f;
        selector.position.y = 200.0f;
        // The selector is placed in board units of 2560 by 1440 with y running the other way, the
        // characters in 0 to 1, so its start is converted before the frame overwrites it.
        const float nx = 2000.0f / 2560, ny = 1.0f - 200.0f / 1440;
        level.game.frameAt(level.game.now() + s.micros);
        const Transform& target = level.transform(level.pimo);
        // The target as it stood after the frame's ticks.
        const float tx = target.position.x, ty = target.position.y;
        EXPECT_NEAR(selector.position.x, (nx + (tx - nx) * s.factor) * 2560, 0.05);
        EXPECT_NEAR(selector.position.y, 1440 - (ny + (ty - ny) * s.factor) * 1440, 0.05);
        // The spin grows with the distance before the move: 10 on the target, and 10 * (250 * 0.1
        // + 1) = 260 at a distance of 0.1.
        const float spin = 10.0f * (250.0f * std::hypot(tx - nx, ty - ny) + 1.0f);
        EXPECT_NEAR(level.game.get<Rotate>(level.selector)->speed.value, spin, 1e-2); // target to the left
    }
}

} // namespace
} // namespace pimoandgrak
