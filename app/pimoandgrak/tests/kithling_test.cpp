// The kithlings' common rules (directions from the start second, the walking
// speed, falling) and the Cold One, the Dead One and the Scared One on text
// boards, with Pimo and Grak on the fixed tick and addresses set directly.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kithling_fixture.h"
#include "pimoandgrak/program/calendar_clock.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;
using yorla::IntVec2;

constexpr double k_dt = 0.016666; // one frame of one tick, in seconds

// The values a state passes through, each once per change.
template <class State> class Trail {
public:
    // Only a change adds an entry, so a state held for 30 frames appears once, while a state that
    // is left and entered again appears twice.
    void record(State s) {
        if (states.empty() || states.back() != s) {
            states.push_back(s);
        }
    }
    std::vector<State> states;
};

// Ticks until `done`, recording the state after every frame; the frames run.
template <class State, class Done>
int follow(KithlingLevel& level, State& state, Trail<State>& trail, Done done, int limit = 600) {
    // Recorded before the first tick, so a trail begins with the state the caller was in. `state`
    // must refer to the live component, because the lambda reads it again after each frame.
    // Callers take a result above 0 as proof that `done` was reached within the limit.
    trail.record(state);
    return level.tickUntil(
        [&] {
            trail.record(state);
            return done();
        },
        limit);
}

// Pins the calendar clock for its scope. Declare it before the level: the start second is then
// fixed when start() runs, and the clock is released after the level is gone, even when an ASSERT
// leaves the test early.
class KithlingClock {
public:
    explicit KithlingClock(int64_t seconds) { calendarClock_pin(seconds); }
    ~KithlingClock() { calendarClock_unpin(); }
};

TEST(Kithlings, DirectionsComeFromTheStartSecondInSlotOrder) {
    // Worked out by hand from seconds x 4561 + 234202789, then x 4561 + 51349 per Talkable.
    struct Case {
        int64_t second;
        int expected[3];
    };
    // Two neighbouring seconds give opposite signs in all three places, so a constant direction or
    // a clock that is not read fails at least one case.
    const Case cases[] = {{1700002524, {1, -1, -1}}, {1700002525, {-1, 1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        KithlingClock clock(c.second);
        KithlingLevel level;
        level.build({"P.L.D.M.G", "#########"});
        // The fixture dresses each Talkable with direction 1, so an expected -1 can only come from
        // start().
        level.start();
        ASSERT_EQ(level.kithlings.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            // The fixture fills `kithlings` while walking the slots upwards, so index i is also
            // the order in which the numbers are drawn.
            EXPECT_EQ(level.talkable(level.kithlings[size_t(i)]).direction, c.expected[i]) << i;
        }
    }
}

TEST(Kithlings, EverySystemIsNamedKithlingSystem) {
    KithlingLevel level;
    const yorla::System* systems[] = {&level.blowing, &level.dead,  &level.lazy,
                                      &level.cold,    &level.magic, &level.scared};
    for (const yorla::System* system : systems) {
        yorla::SystemDescription description;
        system->getDescription(description);
        EXPECT_STREQ(description.name, "KithlingSystem");
    }
}

// The fixture gives the Lazy One a "walk" of 12 frames. The test checks the speed over a single
// frame, then over a whole tile.
TEST(Kithlings, TwelveFrameWalkMovesASixteenthOfTheBoardPerSecond) {
    KithlingLevel level;
    level.build({"..L....", "#######"});
    level.start();
    const Entity lazy = level.at(2, 1);
    const float startX = level.transform(lazy).position.x;
    level.address(lazy, Talkable_AddressedByPimo, +1);
    level.tick();
    // The walk starts and moves in the address's frame.
    EXPECT_EQ(level.game.get<LazyOne>(lazy)->state, LazyOne_Walking);
    // The first step is 0.0625 x 0.016666, about 0.00104 board widths. A walk that merely changed
    // state in this frame would leave the difference at 0.
    EXPECT_NEAR(level.transform(lazy).position.x - startX, 0.0625 * k_dt, 1e-6);
    // The 1 added is the tick above, which already moved the Lazy One. 30 frames make 0.49998 s
    // and 31 make 0.51665 s, so the tolerance of one frame below accepts both.
    const int frames =
        level.tickUntil([&] { return level.game.get<LazyOne>(lazy)->state != LazyOne_Walking; }) + 1;
    // One tile is 1/32 of the board: half a second at 0.0625 board widths a second.
    EXPECT_NEAR(frames * k_dt, 0.5, k_dt);
    EXPECT_EQ(level.tile(lazy), (IntVec2{3, 1}));
    // Exact equality on purpose: the walk has to end by setting the tile's own position, since a
    // sum of float steps would miss it by a little.
    EXPECT_EQ(level.transform(lazy).position.x, BoardSystem::fromTileToTransform({3, 1}).x);
}

// A tile is 80 units here, so the tile above the Cold One has its centre at (440, 1240). With Pimo
// at (4, 1), centre (360, 1320), the midpoint is (400, 1280) and the distance 113.14, which over
// 160 gives the scale 0.7071. In these cases the angle runs from the right-hand end of the beam to
// the left-hand end, counter-clockwise with y up: 225 degrees for the first.
TEST(ColdOne, LaserLiesBetweenTheTileAboveAndTheSpeaker) {
    // Board units, y down; the laser sprite is 160 wide.
    struct Case {
        const char* row1;
        const char* row3;
        TalkableState by;
        float x, y, scale, rotation;
    };
    const Case cases[] = {
        {"....PC....", "..........", Talkable_AddressedByPimo, 400.0f, 1280.0f, 0.70710678f, 225.0f},
        {".P...C....", "..........", Talkable_AddressedByPimo, 280.0f, 1280.0f, 2.0615528f, 194.03624f},
        {".....C..G.", "..........", Talkable_AddressedByGrak, 560.0f, 1280.0f, 1.5811388f, 161.56505f},
        {".....C....", ".......G..", Talkable_AddressedByGrak, 520.0f, 1200.0f, 1.1180340f, 206.56505f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row1);
        KithlingLevel level;
        // Rows are written top first, so row3 is y = 3 and row1 is y = 1. The lone block at (7, 2)
        // carries Grak in the last case, and the tile above the Cold One, (5, 2), stays empty.
        level.build({"..........", c.row3, ".......#..", c.row1, "##########"});
        level.start();
        const Entity coldOne = level.at(5, 1);
        const Entity speaker = c.by == Talkable_AddressedByPimo ? level.pimo : level.grak;
        level.address(coldOne, c.by, 1);
        // One frame must take the address, start both beam animations and place the laser;
        // everything below is read after this single tick.
        level.tick();
        EXPECT_EQ(level.game.get<ColdOne>(coldOne)->state, ColdOne_BeamingOut);
        EXPECT_EQ(level.state(speaker), PimoGrak_BeamStart);
        EXPECT_EQ(level.animation(coldOne).imageIndex, level.frameIn(level.coldAsset, "beam"));
        const Entity laser = level.game.get<ColdOne>(coldOne)->laser;
        EXPECT_EQ(level.game.get<ColdOneLaser>(laser)->state, ColdOneLaser_Shown);
        const Transform& t = level.transform(laser);
        EXPECT_FLOAT_EQ(t.position.x, c.x);
        EXPECT_FLOAT_EQ(t.position.y, c.y);
        EXPECT_NEAR(t.scale, c.scale, 1e-5);
        EXPECT_NEAR(t.rotation.value, c.rotation, 1e-3);
        // The address stays open until the release.
        EXPECT_EQ(level.talkable(coldOne).state, c.by);
    }
}

// Follows one whole exchange for each speaker: beam out, swap, beam in, release. The tiles and
// targets must agree at each stage, or the speaker would be left heading for the tile it was taken
// from.
TEST(ColdOne, SwapsWithTheSpeakerAndReleasesIt) {
    for (TalkableState by : {Talkable_AddressedByPimo, Talkable_AddressedByGrak}) {
        SCOPED_TRACE(by);
        KithlingLevel level;
        level.build({"..........", ".P...C..G.", "##########"});
        level.start();
        const Entity coldOne = level.at(5, 1);
        const Entity speaker = by == Talkable_AddressedByPimo ? level.pimo : level.grak;
        const IntVec2 speakerTile = level.tile(speaker);
        // Copies, not references: the swap overwrites both transforms, and the checks inside the
        // loop need the values from before it.
        const Transform speakerBefore = level.transform(speaker);
        const Transform coldBefore = level.transform(coldOne);
        const Entity laser = level.game.get<ColdOne>(coldOne)->laser;
        // A reference into the component, so follow() and the lambda see each new state without
        // looking it up again.
        ColdOneState& state = level.game.get<ColdOne>(coldOne)->state;
        level.address(coldOne, by, 1);
        Trail<ColdOneState> trail;
        bool laserSeen = false;
        ASSERT_GT(follow(level, state, trail,
                         [&] {
                             // Collected over all frames, because the laser is hidden again by the
                             // time the exchange is over.
                             laserSeen |= !level.sprite(laser).hide;
                             // These checks repeat on each frame spent beaming in, so they also
                             // show that neither body drifts after the exchange.
                             if (state == ColdOne_BeamingIn) {
                                 // The instant exchange: tiles, positions, the speaker's target; laser off.
                                 EXPECT_EQ(level.tile(coldOne), speakerTile);
                                 EXPECT_EQ(level.tile(speaker), (IntVec2{5, 1}));
                                 EXPECT_EQ(level.transform(coldOne).position.x, speakerBefore.position.x);
                                 EXPECT_EQ(level.transform(speaker).position.x, coldBefore.position.x);
                                 // The control target moves along with the body; a target left on
                                 // the old tile would disagree with where the speaker now stands.
                                 EXPECT_EQ(level.control(speaker).target, (IntVec2{5, 1}));
                                 EXPECT_EQ(level.game.get<ColdOneLaser>(laser)->state, ColdOneLaser_Hidden);
                                 EXPECT_EQ(level.talkable(coldOne).state, by);
                                 // The speaker beams ("beam" looping) until the release.
                                 EXPECT_EQ(level.state(speaker), PimoGrak_Beaming);
                             }
                             return state == ColdOne_Resting;
                         }),
                  0);
        // Swap and ReleaseSpeaker must each last to the end of a frame, since the trail samples
        // once per frame and would miss a state entered and left within one.
        EXPECT_EQ(trail.states,
                  (std::vector<ColdOneState>{ColdOne_Resting, ColdOne_BeamingOut, ColdOne_Swap,
                                             ColdOne_BeamingIn, ColdOne_ReleaseSpeaker, ColdOne_Resting}));
        EXPECT_TRUE(laserSeen);
        EXPECT_EQ(level.talkable(coldOne).state, Talkable_Settled);
        // Released in the Cold One's frame: idle, target and super target on the new tile.
        EXPECT_EQ(level.state(speaker), PimoGrak_Idle);
        const bool isPimo = by == Talkable_AddressedByPimo;
        // The target and the super target are kept apart for Pimo and Grak, so the test picks the
        // pair that belongs to the speaker.
        EXPECT_EQ(isPimo ? level.pimoGrak.getPimoTarget() : level.pimoGrak.getGrakTarget(), (IntVec2{5, 1}));
        EXPECT_EQ(isPimo ? level.pimoGrak.pimoSuperTarget : level.pimoGrak.grakSuperTarget, (IntVec2{5, 1}));
        // A few more frames show that the speaker stays put and idle. The laser's state was
        // already Hidden while beaming in; its sprite is checked here, after the animation and
        // layer of other systems have had time to follow.
        level.ticks(6);
        EXPECT_TRUE(level.sprite(laser).hide);
        EXPECT_EQ(level.tile(speaker), (IntVec2{5, 1}));
        EXPECT_EQ(level.state(speaker), PimoGrak_Idle);
    }
}

// The Cold One starts on the block at (4, 1) and Pimo on the one at (1, 1). After the swap the
// Cold One stands at (1, 2), so taking away Pimo's old block drops it by one row to (1, 1).
TEST(ColdOne, FallsFromTheSpeakersTileAndTakesAPendingAddressAfterLanding) {
    KithlingLevel level;
    level.build({"......", ".P..C.", ".#..#.", "######"});
    level.start();
    const Entity coldOne = level.at(4, 2);
    ColdOneState& state = level.game.get<ColdOne>(coldOne)->state;
    level.address(coldOne, Talkable_AddressedByPimo, 1);
    // Waits for BeamingIn, when the tiles have already been exchanged; removing the block earlier
    // would take the ground from under Pimo instead.
    ASSERT_GT(level.tickUntil([&] { return state == ColdOne_BeamingIn; }), 0);
    // The block under the speaker's former tile goes away after the swap.
    level.removeBlock(1, 1);
    ASSERT_GT(level.tickUntil([&] { return state == ColdOne_Falling; }), 0);
    EXPECT_EQ(level.tile(coldOne), (IntVec2{1, 2}));
    // Addressed while falling: pending until it rests again.
    level.address(coldOne, Talkable_AddressedByPimo, 1);
    // The trail opens with Falling, the state at the call. Resting must show for a frame before
    // BeamingOut, which proves that the pending address neither cut the landing short nor was
    // lost.
    Trail<ColdOneState> trail;
    ASSERT_GT(follow(level, state, trail, [&] { return state == ColdOne_BeamingOut; }), 0);
    EXPECT_EQ(trail.states, (std::vector<ColdOneState>{ColdOne_Falling, ColdOne_Landing, ColdOne_Landed,
                                                       ColdOne_Resting, ColdOne_BeamingOut}));
    EXPECT_EQ(level.tile(coldOne), (IntVec2{1, 1}));
    EXPECT_FALSE(level.sprite(level.kithlingDust).hide);
    EXPECT_EQ(level.state(level.pimo), PimoGrak_BeamStart);
}

// An address leaves no trace beyond being settled: state and tile are the same after the tick,
// whoever spoke.
TEST(DeadOne, SettlesAnyAddressInTheSameFrame) {
    for (TalkableState by : {Talkable_AddressedByPimo, Talkable_AddressedByGrak}) {
        KithlingLevel level;
        level.build({"P..D..G", "#######"});
        level.start();
        const Entity deadOne = level.at(3, 1);
        level.address(deadOne, by, -1);
        level.tick();
        EXPECT_EQ(level.talkable(deadOne).state, Talkable_Settled);
        EXPECT_EQ(level.game.get<DeadOne>(deadOne)->state, DeadOne_Resting);
        EXPECT_EQ(level.tile(deadOne), (IntVec2{3, 1}));
    }
}

TEST(DeadOne, FallsOntoACharacterWhenItsSupportGoes) {
    KithlingLevel level;
    level.build({"...D..", "...#..", "...P..", "######"});
    level.start();
    const Entity deadOne = level.at(3, 3);
    DeadOneState& state = level.game.get<DeadOne>(deadOne)->state;
    // A few quiet frames first, so that the fall below is caused by the missing block and not by a
    // support check that failed from the start.
    level.ticks(3);
    EXPECT_EQ(state, DeadOne_Resting);
    level.removeBlock(3, 2);
    level.tick();
    EXPECT_EQ(state, DeadOne_Falling);
    // One row at two board heights a second: (1/18) / 2 s.
    const int frames = level.tickUntil([&] { return state != DeadOne_Falling; });
    // One row is 0.05556 and a frame covers 0.03333, a ratio of 1.67, so the fall takes 2 frames.
    // The tick that noticed the missing block is not counted, as it only changes the state.
    EXPECT_EQ(frames, int(std::ceil((1.0 / 18) / (2.0 * k_dt))));
    EXPECT_EQ(state, DeadOne_Landing);
    // Pimo stands at (3, 1), so the Dead One comes to rest on his head at (3, 2) and not on the
    // floor.
    EXPECT_EQ(level.tile(deadOne), (IntVec2{3, 2}));
    EXPECT_EQ(level.transform(deadOne).position.y, BoardSystem::fromTileToTransform({3, 2}).y);
    EXPECT_EQ(level.animation(deadOne).imageIndex, level.frameIn(level.deadAsset, "land"));
    // Dust at the lower-left corner of the tile.
    EXPECT_FALSE(level.sprite(level.kithlingDust).hide);
    // No half tile is added here, unlike the tile centre used for the Dead One itself: column 3 of
    // 32 and row 2 of 18.
    EXPECT_FLOAT_EQ(level.transform(level.kithlingDust).position.x, 3.0f / 32);
    EXPECT_FLOAT_EQ(level.transform(level.kithlingDust).position.y, 2.0f / 18);
    Trail<DeadOneState> trail;
    ASSERT_GT(follow(level, state, trail, [&] { return state == DeadOne_Resting; }), 0);
    EXPECT_EQ(trail.states, (std::vector<DeadOneState>{DeadOne_Landing, DeadOne_Landed, DeadOne_Resting}));
}

// Below row 0 there is no ground to find, so the fall never ends and the row number goes negative.
// The tile and the position must keep working there.
TEST(DeadOne, OnRowZeroFallsForEver) {
    KithlingLevel level;
    level.build({"P.....", "##.D##"});
    level.start();
    const Entity deadOne = level.at(3, 0);
    level.ticks(60);
    // The first frame finds no ground; then each row takes whole frames at
    // two board heights a second, the position snapping to the row's centre.
    const int perRow = int(std::ceil((1.0 / 18) / (2.0 * k_dt)));
    // With 2 frames per row, the 59 moving frames cover 29 rows, so the tile is at y = -29. One
    // frame is left over.
    const int rows = 59 / perRow;
    EXPECT_EQ(level.game.get<DeadOne>(deadOne)->state, DeadOne_Falling);
    EXPECT_EQ(level.tile(deadOne).y, -rows);
    // The leftover frame has moved it 0.03333 below the centre of row -29. Because the position
    // snaps on each row, the overshoot of a row is dropped, and 59 x 0.03333 would be too far.
    const double moved = (59 - rows * perRow) * 2.0 * k_dt;
    EXPECT_NEAR(level.transform(deadOne).position.y, BoardSystem::fromTileToTransform({3, -rows}).y - moved,
                1e-4);
}

// In this test the board word reads 256 while the Scared One is up and 512 once it is down.
// `isDown` turns true as soon as ducking starts, so it must not be taken for what the board shows.
TEST(ScaredOne, BoardWordFollowsThePostureNotTheAddress) {
    KithlingLevel level;
    level.build({"G..S..P", "#######"});
    level.start();
    const Entity scaredOne = level.at(3, 1);
    ScaredOne& scared = *level.game.get<ScaredOne>(scaredOne);
    level.address(scaredOne, Talkable_AddressedByGrak, 1);
    level.tick();
    EXPECT_EQ(scared.state, ScaredOne_Ducking);
    EXPECT_TRUE(scared.isDown);
    EXPECT_EQ(level.animation(scaredOne).imageIndex, level.frameIn(level.scaredAsset, "goDown"));
    int ducking = 0;
    // The bound of 100 keeps a duck that never finishes from hanging the test; the state check
    // after the loop then fails instead.
    while (scared.state == ScaredOne_Ducking && ducking < 100) {
        EXPECT_EQ(level.word(3, 1), 256u);
        level.tick();
        ++ducking;
    }
    EXPECT_EQ(scared.state, ScaredOne_Ducked);
    // The board is rebuilt before the kithlings run: the next frame shows it.
    level.tick();
    EXPECT_EQ(level.word(3, 1), 512u);
    // Pimo stands it up again.
    level.address(scaredOne, Talkable_AddressedByPimo, 1);
    // Waits for the end of the movement, then ticks once more for the same reason as above: the
    // word is one frame behind the state.
    ASSERT_GT(level.tickUntil([&] { return scared.state == ScaredOne_Standing; }), 0);
    level.tick();
    EXPECT_EQ(level.word(3, 1), 256u);
    EXPECT_FALSE(scared.isDown);
}

TEST(ScaredOne, EveryStartedMoveShiftsTheDepthOnce) {
    // Addresses in order, each followed by the frames given: the state and depth after.
    struct Step {
        TalkableState by;
        int frames;
        ScaredOneState state;
        int depth;
    };
    // One level runs through all the steps, so each row builds on the one before. A Settled row
    // gives no address and just lets time pass, enough for the running animation to finish. Two
    // ducks raise the depth to 2, and two stand-ups bring it back to 0.
    const Step steps[] = {
        {Talkable_AddressedByGrak, 1, ScaredOne_Ducking, 1},
        {Talkable_AddressedByGrak, 1, ScaredOne_Ducking, 2}, // ducking again while ducking
        {Talkable_Settled, 30, ScaredOne_Ducked, 2},
        {Talkable_AddressedByGrak, 1, ScaredOne_Ducked, 2}, // already down: nothing
        {Talkable_AddressedByPimo, 1, ScaredOne_StandingUp, 1},
        {Talkable_AddressedByPimo, 1, ScaredOne_StandingUp, 0}, // standing up again
        {Talkable_Settled, 30, ScaredOne_Standing, 0},
        {Talkable_AddressedByPimo, 1, ScaredOne_Standing, 0}, // already up: nothing
    };
    KithlingLevel level;
    level.build({"G..S..P", "#######"});
    level.start();
    const Entity scaredOne = level.at(3, 1);
    for (const Step& step : steps) {
        level.address(scaredOne, step.by, 1);
        level.ticks(step.frames);
        // Also holds for the addresses that change nothing: an ignored one must still be settled,
        // or it would stay open.
        EXPECT_EQ(level.talkable(scaredOne).state, Talkable_Settled);
        EXPECT_EQ(level.game.get<ScaredOne>(scaredOne)->state, step.state) << &step - steps;
        EXPECT_EQ(level.layer(scaredOne).depth, step.depth) << &step - steps;
    }
}

// Runs once for each spelling of the Scared One on the board. The block at (3, 2) holds it up, and
// with that gone it falls two rows, from (3, 3) to (3, 1).
TEST(ScaredOne, FallsAndLandsInItsPosture) {
    for (const char* row : {"...S..", "...s.."}) {
        SCOPED_TRACE(row);
        KithlingLevel level;
        level.build({row, "...#..", "P....G", "######"});
        level.start();
        const Entity scaredOne = level.at(3, 3);
        ScaredOne& scared = *level.game.get<ScaredOne>(scaredOne);
        // A copy, since `scared.state` changes during the fall; the posture it starts with is also
        // the one it must end with.
        const ScaredOneState posture = scared.state;
        level.ticks(2);
        level.removeBlock(3, 2);
        Trail<ScaredOneState> trail;
        // The posture is both the first and the last state, so comparing the state alone would
        // stop before the fall had begun. The trail holding more than one entry shows that it left
        // the posture in between.
        ASSERT_GT(follow(level, scared.state, trail,
                         [&] { return scared.state == posture && trail.states.size() > 1; }),
                  0);
        EXPECT_EQ(trail.states,
                  (std::vector<ScaredOneState>{posture, ScaredOne_Falling, ScaredOne_Landed, posture}));
        EXPECT_EQ(level.tile(scaredOne), (IntVec2{3, 1}));
        EXPECT_FALSE(level.sprite(level.kithlingDust).hide);
    }
}

} // namespace
} // namespace pimoandgrak
