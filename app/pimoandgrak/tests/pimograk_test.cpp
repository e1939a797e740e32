// The characters on the fixed tick over text boards: the ticks spent in each
// state against times worked out from the speeds (one tick is 16,666 us),
// the tiles, positions and animations along walks, jumps, falls, flights in
// wind, holds and refusals, the speech-bubble reaction, and moves off the
// board that must not fault.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "character_fixture.h"

namespace pimoandgrak {
namespace {

using yorla::IntVec2;

constexpr double k_pimoDt = 0.016666; // the tick in seconds

// The states a character passes through, each once per change.
class StateLog {
public:
    // Compares with the last entry only, so a state held for many ticks is logged once but one
    // entered again later is logged again: Idle, Idle, Walking, Idle becomes Idle, Walking, Idle.
    void record(PimoGrakState state) {
        if (states.empty() || states.back() != state) {
            states.push_back(state);
        }
    }
    std::vector<PimoGrakState> states;
};

// Ticks until the character rests in `state` at `tile`, logging its states.
template <class Extra>
int runTo(CharacterLevel& level, yorla::Entity e, PimoGrakState state, IntVec2 tile, StateLog& log, Extra extra,
          int limit = 2000) {
    // Logged before the first tick, so every log opens with the state the test set up.
    log.record(level.state(e));
    return level.tickUntil(
        [&] {
            // Logged before the condition is tested, so the final state is in the log too. The
            // state is sampled between ticks: one entered and left within a single tick does not
            // appear.
            log.record(level.state(e));
            extra();
            return level.state(e) == state && level.tile(e) == tile;
        },
        limit);
}
// For tests that only need the log. Callers of either form take a result above zero as arrival.
int runTo(CharacterLevel& level, yorla::Entity e, PimoGrakState state, IntVec2 tile, StateLog& log) {
    return runTo(level, e, state, tile, log, [] {});
}

struct DisplaySize {
    int32_t width;
    int32_t height;
};
// A wide, a square and a 4:3 window. Speeds and tiles are both fractions of the board, so the tick
// counts must be the same in all three.
constexpr DisplaySize k_sizes[] = {{1280, 720}, {1000, 1000}, {1366, 1024}};

TEST(PimoGrak, WalkAcrossFourTilesAtTheWalkSpeed) {
    // Moves per tile: a tile is 1/32 of the board width at 0.6875 / F widths per second.
    const int perTile = int(std::ceil((1.0 / 32) / (0.6875 * k_pimoDt / CharacterLevel::k_walkFrames)));
    const double seconds = 4 * (1.0 / 32) / (0.6875 / CharacterLevel::k_walkFrames);
    for (const DisplaySize& size : k_sizes) {
        SCOPED_TRACE(size.width);
        CharacterLevel level(size.width, size.height);
        // Rows are given from the top down and the last is row 0, so Pimo stands at (1, 1) on the
        // ground of row 0.
        level.build({".P........", "##########"});
        level.start();
        // The route leads to column 5, but the character targets one tile at a time: after the
        // first tick the target is column 2.
        level.send(level.pimo, 5, 1);
        level.tick();
        EXPECT_EQ(level.state(level.pimo), PimoGrak_Walking);
        EXPECT_EQ(level.control(level.pimo).target, (IntVec2{2, 1}));
        EXPECT_EQ(level.animation(level.pimo).imageIndex, level.frameOf("walk"));
        float lastX = level.transform(level.pimo).position.x;
        int moving = 0;
        // Counting starts after the tick that began the walk. `moving` counts the ticks on which x
        // changed; if it equals the total, there was no pause at a tile's border.
        const int arrived = level.tickUntil([&] {
            const float x = level.transform(level.pimo).position.x;
            EXPECT_GE(x, lastX);
            moving += x != lastX;
            lastX = x;
            return level.state(level.pimo) == PimoGrak_WalkDone;
        });
        // The walk moves on every tick, the last of each tile snapping to its centre.
        EXPECT_EQ(arrived, 4 * perTile);
        EXPECT_EQ(moving, arrived);
        EXPECT_NEAR((arrived - 1) * k_pimoDt, seconds, k_pimoDt);
        EXPECT_EQ(level.tile(level.pimo), (IntVec2{5, 1}));
        // Exact equality holds because the last move sets the tile's centre instead of adding one
        // more step.
        EXPECT_EQ(level.transform(level.pimo).position.x, BoardSystem::fromTileToTransform({5, 1}).x);
        EXPECT_FALSE(level.transform(level.pimo).flipH);
        // WalkDone and Arrived last one tick each, so Idle is reached two ticks after the walk
        // ends.
        level.tick();
        EXPECT_EQ(level.state(level.pimo), PimoGrak_Arrived);
        level.tick();
        EXPECT_EQ(level.state(level.pimo), PimoGrak_Idle);
    }
}

TEST(PimoGrak, JumpOntoAStep) {
    CharacterLevel level;
    level.build({"......", "P.##..", "######"});
    level.start();
    level.send(level.pimo, 3, 2);
    StateLog log;
    bool jumpSeen = false;
    // The goal names both state and tile, as the character is already Idle at the start and would
    // otherwise count as arrived.
    ASSERT_GT(runTo(level, level.pimo, PimoGrak_Idle, {3, 2}, log,
                    [&] {
                        // Checks the first tick seen in the jump only, while its animation is at
                        // its first frame; later ticks show other frames.
                        if (level.state(level.pimo) == PimoGrak_Jumping && !jumpSeen) {
                            jumpSeen = true;
                            // Tile and position move at once; the jump plays in place.
                            EXPECT_EQ(level.tile(level.pimo), (IntVec2{2, 2}));
                            EXPECT_EQ(level.transform(level.pimo).position.y,
                                      BoardSystem::fromTileToTransform({2, 2}).y);
                            EXPECT_EQ(level.transform(level.pimo).position.x,
                                      BoardSystem::fromTileToTransform({2, 2}).x);
                            EXPECT_EQ(level.animation(level.pimo).imageIndex, level.frameOf("jump"));
                        }
                    }),
              0);
    // WalkDone shows only at the end of the route. At the foot of the step the walk passes into
    // the jump within one tick, so the log goes straight from Walking to Jumping.
    EXPECT_EQ(log.states, (std::vector<PimoGrakState>{PimoGrak_Idle, PimoGrak_Walking, PimoGrak_Jumping,
                                                      PimoGrak_JumpDone, PimoGrak_Arrived, PimoGrak_Walking,
                                                      PimoGrak_WalkDone, PimoGrak_Arrived, PimoGrak_Idle}));
}

// On row 16 the tile over a wall is the top row: a wall that reaches it is
// refused, one that stops below it is climbed onto the top row.
TEST(PimoGrak, OnRow16AWallToTheTopRowIsRefused) {
    struct Case {
        const char* name;
        const char* topRow;
        PimoGrakState state;
        IntVec2 tile;
    };
    const Case cases[] = {
        {"the wall reaches the top row", ".#.", PimoGrak_WontClimb, {0, 16}},
        {"the top row is free over it", "...", PimoGrak_Jumping, {1, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharacterLevel level;
        // Rows 17 to 0, the ground under Pimo on row 15.
        level.build({c.topRow, "P#.", "##.", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""});
        level.start();
        ASSERT_EQ(level.tile(level.pimo), (IntVec2{0, 16}));
        // Puts Pimo at the end of a walk with the wall as his next tile, so that the single tick
        // below makes the decision between climbing and refusing.
        level.control(level.pimo).target = {1, 16};
        level.state(level.pimo) = PimoGrak_WalkDone;
        level.tick();
        EXPECT_EQ(level.state(level.pimo), c.state);
        EXPECT_EQ(level.tile(level.pimo), c.tile);
    }
}

TEST(PimoGrak, LedgeFallLandsWithDust) {
    for (const DisplaySize& size : k_sizes) {
        SCOPED_TRACE(size.width);
        CharacterLevel level(size.width, size.height);
        // Pimo starts on a pillar at (0, 3), with two rows of air beside it. The target (1, 1) is
        // at the foot of the pillar, so the route itself asks for the fall.
        level.build({"P.....", "#.....", "#.....", "######"});
        level.start();
        level.send(level.pimo, 1, 1);
        // The fall begins only once he has stepped sideways off the pillar, hence column 1 but
        // still row 3.
        ASSERT_GT(level.tickUntil([&] { return level.state(level.pimo) == PimoGrak_Falling; }), 0);
        EXPECT_EQ(level.tile(level.pimo), (IntVec2{1, 3}));
        // Two rows at two board heights per second: 24 (or 18.75) pixels a
        // tick against 40 (31.25) a row, two ticks a row.
        EXPECT_EQ(level.tickUntil([&] { return level.state(level.pimo) != PimoGrak_Falling; }), 4);
        EXPECT_EQ(level.state(level.pimo), PimoGrak_Landing);
        EXPECT_EQ(level.tile(level.pimo), (IntVec2{1, 1}));
        const Transform& character = level.transform(level.pimo);
        EXPECT_EQ(character.position.y, BoardSystem::fromTileToTransform({1, 1}).y);
        EXPECT_EQ(level.animation(level.pimo).imageIndex, level.frameOf("land"));
        // The dust at the lower left corner of the tile.
        const Transform& dust = *level.game.get<Transform>(level.dust);
        // Half a tile each way from the centre: a tile is 1/32 of the board wide and 1/18 high.
        EXPECT_FLOAT_EQ(dust.position.x, character.position.x - 1.0f / 64);
        EXPECT_FLOAT_EQ(dust.position.y, character.position.y - 1.0f / 36);
        EXPECT_TRUE(level.game.get<Animation>(level.dust)->enabled);
        EXPECT_FALSE(level.game.get<Sprite>(level.dust)->hide);
        EXPECT_EQ(level.game.get<Animation>(level.dust)->imageIndex, 0);
        // A fresh log, so it opens with Landing, the state he is in now, and not with the walk and
        // fall before it.
        StateLog log;
        ASSERT_GT(runTo(level, level.pimo, PimoGrak_Idle, {1, 1}, log), 0);
        EXPECT_EQ(log.states, (std::vector<PimoGrakState>{PimoGrak_Landing, PimoGrak_Landed, PimoGrak_Arrived,
                                                          PimoGrak_Idle}));
    }
}

TEST(PimoGrak, HoverFlyUpAndDownAndLoseTheWind) {
    CharacterLevel level;
    level.build({"...W..", "...W..", "...W..", "...P..", "...B..", "######"});
    // The P takes the place of a W in the map, so the wind in Pimo's own tile, right above the
    // Blowing One, is added by hand.
    level.addWind(3, 2);
    level.start();
    level.tick();
    EXPECT_EQ(level.state(level.pimo), PimoGrak_Hovering);
    EXPECT_EQ(level.animation(level.pimo).imageIndex, level.frameOf("hover"));

    // A row at 0.1 board heights per second, then one tick that finds it reached.
    const int perRow = int(std::ceil((1.0 / 18) / (0.1 * k_pimoDt))) + 1;
    level.send(level.pimo, 3, 5);
    EXPECT_EQ(level.tickUntil([&] { return level.state(level.pimo) != PimoGrak_Hovering; }), 1);
    EXPECT_EQ(level.state(level.pimo), PimoGrak_Flying);
    EXPECT_EQ(level.animation(level.pimo).imageIndex, level.frameOf("fly"));
    EXPECT_EQ(level.tickUntil([&] { return level.state(level.pimo) != PimoGrak_Flying; }), 3 * perRow + 1);
    EXPECT_EQ(level.state(level.pimo), PimoGrak_Hovering);
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{3, 5}));
    EXPECT_EQ(level.transform(level.pimo).position.y, BoardSystem::fromTileToTransform({3, 5}).y);

    // Down through the wind, not a fall: he passes through Flying again and stops in the air at
    // row 3.
    level.send(level.pimo, 3, 3);
    level.tick();
    EXPECT_EQ(level.state(level.pimo), PimoGrak_Flying);
    EXPECT_EQ(level.tickUntil([&] { return level.state(level.pimo) != PimoGrak_Flying; }), 2 * perRow + 1);
    EXPECT_EQ(level.state(level.pimo), PimoGrak_Hovering);
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{3, 3}));

    // The wind goes: nothing under it but air down to the Blowing One.
    for (uint32_t slot = 0; slot < level.game.world.slotCount(); ++slot) {
        if (BlowingWind* blowing = hasComponent<BlowingWind>(level.game.world, slot)) {
            blowing->enabled = false;
        }
    }
    StateLog log;
    ASSERT_GT(runTo(level, level.pimo, PimoGrak_Idle, {3, 2}, log,
                    [&] {
                        if (level.state(level.pimo) == PimoGrak_WindLost) {
                            // The low 16 bits differ between frames of one animation, so masking
                            // them accepts any frame of windLost, whichever the tick happens to
                            // show.
                            EXPECT_EQ(level.animation(level.pimo).imageIndex & 0xFFFF0000,
                                      level.frameOf("windLost") & 0xFFFF0000);
                        }
                    }),
              0);
    EXPECT_EQ(log.states,
              (std::vector<PimoGrakState>{PimoGrak_Hovering, PimoGrak_WindLost, PimoGrak_Falling, PimoGrak_Landing,
                                          PimoGrak_Landed, PimoGrak_Arrived, PimoGrak_Idle}));
    EXPECT_FALSE(level.control(level.pimo).windlost);
    // The wish to be at row 3 is gone with the wind: the super target is now the tile he landed
    // on.
    EXPECT_EQ(level.pimoGrak.pimoSuperTarget, (IntVec2{3, 2}));
}

TEST(PimoGrak, WalkingOverTheFloatingPartnerLosesTheWind) {
    CharacterLevel level;
    // Grak floats at (1, 2) in a shaft over the Blowing One. Pimo's way from (0, 3) to (2, 3)
    // crosses the top of that shaft.
    level.build({"P...", "#G#.", "#W#.", "#B##"});
    // Grak's letter hides the wind of his own tile, so it is added here; without it he would have
    // nothing to float on.
    level.addWind(1, 2);
    level.start();
    level.send(level.pimo, 2, 3);
    StateLog log;
    bool windLost2 = false;
    // Not the tile he was sent to: he drops past Grak to (1, 1), the lowest tile of the shaft,
    // where the wind makes him hover.
    ASSERT_GT(runTo(level, level.pimo, PimoGrak_Hovering, {1, 1}, log,
                    [&] {
                        // Once true it stays true, as this first frame may show for only a few of
                        // the ticks.
                        windLost2 = windLost2 || (level.state(level.pimo) == PimoGrak_WindLost &&
                                                  level.animation(level.pimo).imageIndex == level.frameOf("windLost2"));
                    }),
              0);
    EXPECT_TRUE(windLost2);
    // Landing and Landed are passed through even though he ends in wind; Hovering takes the place
    // of Arrived and Idle.
    EXPECT_EQ(log.states, (std::vector<PimoGrakState>{PimoGrak_Idle, PimoGrak_Walking, PimoGrak_WindLost,
                                                      PimoGrak_Falling, PimoGrak_Landing, PimoGrak_Landed,
                                                      PimoGrak_Hovering}));
    EXPECT_EQ(level.state(level.grak), PimoGrak_Hovering);
}

TEST(PimoGrak, LegUpOntoTheTwoHighWall) {
    CharacterLevel level;
    // The wall in column 3 fills rows 1 and 2, too high for a single jump. Grak, standing at (2,
    // 1) next to it, serves as the step between.
    level.build({"......", "...#..", ".PG#..", "######"});
    level.start();
    level.send(level.pimo, 3, 3);
    StateLog log;
    std::vector<IntVec2> jumps;
    ASSERT_GT(runTo(level, level.pimo, PimoGrak_Idle, {3, 3}, log,
                    [&] {
                        // Notes a tile once per jump: the tile changes as the jump starts and then
                        // stays while the animation plays. The two entries show one jump onto Grak
                        // and one from there onto the wall, each a row high.
                        if (level.state(level.pimo) == PimoGrak_Jumping &&
                            (jumps.empty() || !(jumps.back() == level.tile(level.pimo)))) {
                            jumps.push_back(level.tile(level.pimo));
                        }
                    }),
              0);
    EXPECT_EQ(jumps, (std::vector<IntVec2>{{2, 2}, {3, 3}}));
    // Being climbed on must not move Grak or change his state.
    EXPECT_EQ(level.tile(level.grak), (IntVec2{2, 1}));
    EXPECT_EQ(level.state(level.grak), PimoGrak_Idle);
}

TEST(PimoGrak, SideBySideTheFirstTickedHolds) {
    CharacterLevel level;
    level.build({"..PG....", "########"});
    level.start();
    // Grak is sent first, yet Pimo is the one who holds: the order of ticking decides, not the
    // order of sending.
    level.send(level.grak, 7, 1);
    level.send(level.pimo, 6, 1);
    level.tick();
    EXPECT_EQ(level.state(level.pimo), PimoGrak_Holding);
    EXPECT_TRUE(level.control(level.pimo).hold);
    // While he holds, his target is his own tile, so he lays no claim to the one Grak is just
    // leaving.
    EXPECT_EQ(level.control(level.pimo).target, (IntVec2{2, 1}));
    EXPECT_EQ(level.state(level.grak), PimoGrak_Walking);
    EXPECT_EQ(level.control(level.grak).target, (IntVec2{4, 1}));
    const int ticks = level.tickUntil([&] {
        const Controllable& pimo = level.control(level.pimo);
        const Controllable& grak = level.control(level.grak);
        // Checked on every tick of the way: the two must never aim at the same tile, or they would
        // end up inside each other.
        EXPECT_FALSE(pimo.target == grak.target);
        if (!level.pimoGrak.grakRoute.empty()) {
            EXPECT_FALSE(pimo.target == level.pimoGrak.grakRoute.back().tile);
        }
        // Idle alone would not do, as a character can be Idle before setting out; both must also
        // stand on the tiles they were sent to.
        return level.state(level.pimo) == PimoGrak_Idle && level.state(level.grak) == PimoGrak_Idle &&
               level.tile(level.pimo) == IntVec2{6, 1} && level.tile(level.grak) == IntVec2{7, 1};
    });
    EXPECT_GT(ticks, 0);
}

TEST(PimoGrak, RedButtonBelowStopsTheWalk) {
    CharacterLevel level;
    // The button is part of the floor at (2, 0), so it is met on standing at (2, 1), halfway to
    // the tile he was sent to.
    level.build({"P......", "##R####"});
    level.start();
    level.send(level.pimo, 5, 1);
    StateLog log;
    ASSERT_GT(runTo(level, level.pimo, PimoGrak_Idle, {2, 1}, log), 0);
    // The walk is cut short: no WalkDone or Arrived comes between Walking and Idle.
    EXPECT_EQ(log.states, (std::vector<PimoGrakState>{PimoGrak_Idle, PimoGrak_Walking, PimoGrak_Idle}));
    EXPECT_EQ(level.control(level.pimo).target, (IntVec2{2, 1}));
    // Proves that the rest of the route was dropped and not just delayed.
    level.ticks(30);
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{2, 1}));
}

TEST(PimoGrak, RefusalsReturnToIdleWithTheTargetReset) {
    struct Case {
        const char* name;
        std::initializer_list<const char*> rows;
        PimoGrakState start;
        const char* animation; // started with the state; null: the decision starts it
        IntVec2 target;        // Controllable.target before
        std::vector<PimoGrakState> states;
        bool turns = false; // faces left after it
    };
    // The first five cases start inside a refusal and check how it plays out. The last three start
    // at WalkDone and check the decision too: no floor under (1, 1), a wall over rows 1 and 2, and
    // column 32, which is off a board of columns 0 to 31 and is treated like a wall.
    const Case cases[] = {
        {"turned to wontFall", {"P..", "###"}, PimoGrak_TurnToWontFall, "turnaround", {2, 1},
         {PimoGrak_TurnToWontFall, PimoGrak_WontFall, PimoGrak_WontFallDone, PimoGrak_Idle}, true},
        {"turned to wontClimb", {"P..", "###"}, PimoGrak_TurnToWontClimb, "turnaround", {2, 1},
         {PimoGrak_TurnToWontClimb, PimoGrak_WontClimb, PimoGrak_WontClimbDone, PimoGrak_Idle}, true},
        {"wontFall played", {"P..", "###"}, PimoGrak_WontFall, "wontFall", {2, 1},
         {PimoGrak_WontFall, PimoGrak_WontFallDone, PimoGrak_Idle}},
        {"wontClimb played", {"P..", "###"}, PimoGrak_WontClimb, "wontClimb", {2, 1},
         {PimoGrak_WontClimb, PimoGrak_WontClimbDone, PimoGrak_Idle}},
        {"wontTalk played", {"P..", "###"}, PimoGrak_WontTalk, "wontFall", {2, 1},
         {PimoGrak_WontTalk, PimoGrak_WontTalkDone, PimoGrak_Idle}},
        {"a gap ahead", {"P..", "#.."}, PimoGrak_WalkDone, nullptr, {1, 1},
         {PimoGrak_WalkDone, PimoGrak_WontFall, PimoGrak_WontFallDone, PimoGrak_Idle}},
        {"a wall two high ahead", {".#.", "P#.", "###"}, PimoGrak_WalkDone, nullptr, {1, 1},
         {PimoGrak_WalkDone, PimoGrak_WontClimb, PimoGrak_WontClimbDone, PimoGrak_Idle}},
        {"the board's edge below the top row",
         {"...............................P", "################################"}, PimoGrak_WalkDone, nullptr, {32, 1},
         {PimoGrak_WalkDone, PimoGrak_WontClimb, PimoGrak_WontClimbDone, PimoGrak_Idle}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharacterLevel level;
        level.build(c.rows);
        level.start();
        // A refusal leaves the character where it stood, so this is both the tile to end on and
        // the value the target must return to.
        const IntVec2 home = level.tile(level.pimo);
        level.state(level.pimo) = c.start;
        // Setting the state by hand does not start its animation, and these states move on when
        // theirs has played, so both are set together.
        if (c.animation) {
            level.animations.startAnimation(&level.animation(level.pimo), c.animation);
        }
        level.control(level.pimo).target = c.target;
        StateLog log;
        ASSERT_GT(runTo(level, level.pimo, PimoGrak_Idle, home, log), 0);
        EXPECT_EQ(log.states, c.states);
        EXPECT_EQ(level.control(level.pimo).target, home);
        // Only the two cases that begin with a turn end up facing left; the others keep facing the
        // obstacle.
        EXPECT_EQ(level.transform(level.pimo).flipH, c.turns);
    }
}

TEST(PimoGrak, TurnToTalkSendsTheBubble) {
    for (bool isPimo : {true, false}) {
        SCOPED_TRACE(isPimo);
        CharacterLevel level;
        level.build({"P....G", "######"});
        level.start();
        const yorla::Entity e = isPimo ? level.pimo : level.grak;
        // Enters the turn directly for either character, without needing a partner within reach.
        level.state(e) = PimoGrak_TurnToTalk;
        level.animations.startAnimation(&level.animation(e), "turnaround");
        const bool facing = level.transform(e).flipH;
        StateLog log;
        bool talkSeen = false;
        ASSERT_GT(runTo(level, e, PimoGrak_Idle, level.tile(e), log,
                        [&] {
                            if (level.state(e) == PimoGrak_Talking && !talkSeen) {
                                talkSeen = true;
                                EXPECT_EQ(level.animation(e).imageIndex, level.frameOf("talk"));
                            }
                        }),
                  0);
        EXPECT_EQ(log.states, (std::vector<PimoGrakState>{PimoGrak_TurnToTalk, PimoGrak_TalkStart, PimoGrak_Talking,
                                                          PimoGrak_Idle}));
        // The turn flips the character once. The comparison is with the side it faced before, as
        // the two need not start facing the same way.
        EXPECT_NE(level.transform(e).flipH, facing);
        EXPECT_EQ(level.game.get<Talk>(level.talk)->state,
                  isPimo ? Talk_PimoStartsSpeaking : Talk_GrakStartsSpeaking);
        // The bubble starts exactly at the speaker, which is why a speaker must ignore its own
        // bubble; SpeechBubbleOfThePartner checks that.
        const Transform& bubble = *level.game.get<Transform>(level.talk);
        EXPECT_EQ(bubble.position.x, level.transform(e).position.x);
        EXPECT_EQ(bubble.position.y, level.transform(e).position.y);
    }
}

TEST(PimoGrak, BeamLoopsAndWindStopHovers) {
    CharacterLevel level;
    level.build({"P....G", "######"});
    level.start();
    level.state(level.pimo) = PimoGrak_BeamStart;
    ASSERT_GT(level.tickUntil([&] { return level.state(level.pimo) != PimoGrak_BeamStart; }), 0);
    EXPECT_EQ(level.state(level.pimo), PimoGrak_Beaming);
    EXPECT_EQ(level.animation(level.pimo).imageIndex, level.frameOf("beam"));
    std::vector<int32_t> frames;
    // Notes a frame only when it changes, since each shows for several ticks.
    for (int i = 0; i < 30; ++i) {
        level.tick();
        ASSERT_EQ(level.state(level.pimo), PimoGrak_Beaming);
        const int32_t frame = level.animation(level.pimo).imageIndex;
        if (frames.empty() || frames.back() != frame) {
            frames.push_back(frame);
        }
    }
    const int32_t b0 = level.frameOf("beam"), b1 = level.frameOf("beam", 1), b2 = level.frameOf("beam", 2);
    ASSERT_GE(frames.size(), 5u);
    // Five changes are enough to see the three frames run through and start again; the state stays
    // Beaming throughout.
    EXPECT_EQ(std::vector<int32_t>(frames.begin(), frames.begin() + 5), (std::vector<int32_t>{b0, b1, b2, b0, b1}));

    // Nothing enters WindStop; its handler still moves to the target row and hovers.
    level.state(level.pimo) = PimoGrak_WindStop;
    // Three rows above him: the single tick below must take him there at once, with no flight in
    // between.
    level.control(level.pimo).target = {0, 4};
    level.tick();
    EXPECT_EQ(level.state(level.pimo), PimoGrak_Hovering);
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{0, 4}));
    EXPECT_EQ(level.animation(level.pimo).imageIndex, level.frameOf("hover"));
}

TEST(PimoGrak, SpeechBubbleOfThePartner) {
    struct Case {
        const char* name;
        TalkState talk;
        float dx;
        PimoGrakState before;
        PimoGrakState after;
        TalkState talkAfter;
    };
    // The reach is 1/64 of the board, half a tile: 0.01 is inside, 1/64 + 0.0001 just outside.
    // Only the partner's bubble counts. A Pimo who is talking still makes it burst but keeps his
    // state, so his own speech is not broken off.
    const Case cases[] = {
        {"Grak's bubble reaches idle Pimo", Talk_GrakBubbleFlying, 0.01f, PimoGrak_Idle, PimoGrak_Emotion,
         Talk_BurstRequested},
        {"Pimo's own bubble", Talk_PimoBubbleFlying, 0.0f, PimoGrak_Idle, PimoGrak_Idle, Talk_PimoBubbleFlying},
        {"Grak's bubble just too far", Talk_GrakBubbleFlying, 1.0f / 64 + 1e-4f, PimoGrak_Idle, PimoGrak_Idle,
         Talk_GrakBubbleFlying},
        {"Grak's bubble reaches talking Pimo", Talk_GrakBubbleFlying, 0.0f, PimoGrak_Talking, PimoGrak_Talking,
         Talk_BurstRequested},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CharacterLevel level;
        level.build({"P....G", "######"});
        level.start();
        level.state(level.pimo) = c.before;
        Talk& talk = *level.game.get<Talk>(level.talk);
        Transform& place = *level.game.get<Transform>(level.talk);
        // Placed on Pimo first and then shifted, so `dx` is the whole distance between them.
        place.position = level.transform(level.pimo).position;
        place.position.x += c.dx;
        talk.state = c.talk;
        level.tick();
        EXPECT_EQ(level.state(level.pimo), c.after);
        EXPECT_EQ(talk.state, c.talkAfter);
        if (c.after == PimoGrak_Emotion) {
            EXPECT_EQ(level.animation(level.pimo).imageIndex, level.frameOf("emotion"));
        }
    }
}

TEST(PimoGrak, IdleShowsItsFirstFrameAndAVariationPlaysThrough) {
    CharacterLevel level;
    level.build({"P....G", "######"});
    level.start();
    level.ticks(3); // the first animation step
    // Longer than the few ticks an animation step takes, so an idle that ran on would show a
    // second frame here.
    for (int i = 0; i < 20; ++i) {
        level.tick();
        EXPECT_EQ(level.animation(level.pimo).imageIndex, level.frameOf("idle"));
    }
    level.state(level.pimo) = PimoGrak_IdleVariation;
    level.animations.startAnimation(&level.animation(level.pimo), "idle2");
    std::vector<int32_t> frames;
    level.tickUntil([&] {
        const int32_t frame = level.animation(level.pimo).imageIndex;
        // The state is checked as well, so that the idle frame shown on the tick that ends the
        // variation is not noted.
        if (level.state(level.pimo) == PimoGrak_IdleVariation && (frames.empty() || frames.back() != frame)) {
            frames.push_back(frame);
        }
        return level.state(level.pimo) == PimoGrak_Idle;
    });
    EXPECT_EQ(frames, (std::vector<int32_t>{level.frameOf("idle2"), level.frameOf("idle2", 1)}));
}

TEST(PimoGrak, DisabledCollisionStillAnimates) {
    CharacterLevel level;
    level.build({"P....G", "######"});
    level.start();
    // With its collision off the character takes no decisions about tiles, though its animation
    // must still run to the end.
    level.game.get<Collision>(level.pimo)->enabled = false;
    level.send(level.pimo, 4, 1);
    level.state(level.pimo) = PimoGrak_Jumping;
    level.animations.startAnimation(&level.animation(level.pimo), "jump");
    ASSERT_GT(level.tickUntil([&] { return level.state(level.pimo) != PimoGrak_Jumping; }), 0);
    EXPECT_EQ(level.state(level.pimo), PimoGrak_JumpDone);
    // JumpDone would normally lead on to Arrived; here it must stay, and the route to (4, 1) must
    // leave tile and target alone.
    level.ticks(60);
    EXPECT_EQ(level.state(level.pimo), PimoGrak_JumpDone);
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{0, 1}));
    EXPECT_EQ(level.control(level.pimo).target, (IntVec2{0, 1}));
}

TEST(PimoGrak, OffTheBoardWithoutFault) {
    // The top row at either edge: the jump leaves the board.
    for (int side : {-1, 1}) {
        SCOPED_TRACE(side);
        CharacterLevel level;
        if (side > 0) {
            level.build({"...............................P", "...............................#", "", "", "", "",
                         "", "", "", "", "", "", "", "", "", "", "", "G"});
        } else {
            level.build({"P...............................", "#...............................", "", "", "", "",
                         "", "", "", "", "", "", "", "", "", "", "", "G"});
            // Turned to face left, towards the edge it is about to leave.
            level.transform(level.pimo).flipH = true;
        }
        level.start();
        const int edge = side > 0 ? 31 : 0;
        // Column 32 or -1 on row 17: one past the last column on either side.
        level.control(level.pimo).target = {edge + side, 17};
        level.state(level.pimo) = PimoGrak_WalkDone;
        level.tick();
        EXPECT_EQ(level.state(level.pimo), PimoGrak_Jumping);
        EXPECT_EQ(level.tile(level.pimo), (IntVec2{edge + side, 18}));
        // About five seconds off the board, during which every look at the tiles around him is out
        // of range and must be survived.
        level.ticks(300);
    }
    // Nothing under row 0: it falls for ever.
    CharacterLevel level;
    // Pimo's letter is on row 0 itself, so there is no row below to land on.
    level.build({"", "...G", "P..."});
    level.start();
    level.ticks(300);
    EXPECT_EQ(level.state(level.pimo), PimoGrak_Falling);
    // At two ticks a row, 300 ticks are some 150 rows, well beyond 100. The tile row keeps
    // counting below zero instead of stopping at the edge.
    EXPECT_LT(level.tile(level.pimo).y, -100);
}

} // namespace
} // namespace pimoandgrak
