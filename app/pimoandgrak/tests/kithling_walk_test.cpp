// The walking kithlings on text boards: the Lazy One's one tile per address,
// the Magic One's walk and magic on the kithling ahead, and the Blowing One's
// state decision and wind column with Pimo and Grak standing in it.
#include <gtest/gtest.h>

#include <vector>

#include "kithling_fixture.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;
using yorla::IntVec2;

// Builds small boards from rows of text, top row first, so the last string is y = 0, and steps
// them in ticks to check how walking kithlings react to an address, to the tile ahead and to the
// column above them. The tests share a fixed order: build, then start, then look entities up by
// the tile they begin on, because the handles stay valid when the kithling moves. An address
// carries who spoke and a direction of -1 or +1, and the next tick acts on it. Later checks read
// state, tile, animation and board words between ticks. Each test owns its level, so no board
// state passes from one to another.
TEST(LazyOne, AnOccupiedNextTileOnlySettlesTheAddress) {
    // The kithling at (2, 1) is addressed toward the right.
    for (const char* row : {"..L#....", "..LP...G", "..LD....", "..LS...P"}) {
        // Names the row in a failure message, since the same checks run for a block, Pimo, another
        // kithling and a Scared One ahead.
        SCOPED_TRACE(row);
        KithlingLevel level;
        level.build({"........", row, "########"});
        level.start();
        const Entity lazy = level.at(2, 1);
        level.address(lazy, Talkable_AddressedByGrak, +1);
        level.ticks(40);
        // The address has to be used up even though no step follows.
        EXPECT_EQ(level.talkable(lazy).state, Talkable_Settled);
        EXPECT_EQ(level.game.get<LazyOne>(lazy)->state, LazyOne_Resting);
        EXPECT_EQ(level.tile(lazy), (IntVec2{2, 1}));
        // The drawn position is compared as well as the tile, because a walk that had begun would
        // shift the transform before the tile changes.
        EXPECT_EQ(level.transform(lazy).position.x, BoardSystem::fromTileToTransform({2, 1}).x);
    }
}

TEST(LazyOne, EachAddressMovesItOneTileInTheDirectionThenSet) {
    KithlingLevel level;
    level.build({"P...L...G", "#########"});
    level.start();
    const Entity lazy = level.at(4, 1);
    // A reference into the component, so the lambdas below see the new state after every tick
    // without looking it up again. It relies on the component staying in place while the level
    // runs.
    LazyOneState& state = level.game.get<LazyOne>(lazy)->state;
    // The x is the column expected on the board after the step, not a distance. The steps build on
    // each other: from 4 to 3, to 2, then back to 3.
    struct Step {
        TalkableState by;
        int direction;
        int x;
    };
    for (const Step& step : {Step{Talkable_AddressedByPimo, -1, 3}, Step{Talkable_AddressedByGrak, -1, 2},
                             Step{Talkable_AddressedByGrak, +1, 3}}) {
        level.address(lazy, step.by, step.direction);
        level.tick();
        EXPECT_EQ(state, LazyOne_Walking);
        EXPECT_EQ(level.animation(lazy).imageIndex, level.frameIn(level.lazyAsset, "walk"));
        ASSERT_GT(level.tickUntil([&] { return state == LazyOne_WalkEnded; }), 0);
        EXPECT_EQ(level.tile(lazy).x, step.x);
        level.tick();
        EXPECT_EQ(state, LazyOne_Resting);
        // Forty idle ticks after the walk show that one address gives one tile only; a kithling
        // that kept walking would have left step.x.
        level.ticks(40);
        EXPECT_EQ(level.tile(lazy).x, step.x);
    }
}

TEST(LazyOne, WalksOffALedgeThenFallsAndDiesBelowTheBoard) {
    KithlingLevel level;
    level.build({"P..L.....", "####.####"});
    level.start();
    const Entity lazy = level.at(3, 1);
    LazyOneState& state = level.game.get<LazyOne>(lazy)->state;
    level.address(lazy, Talkable_AddressedByPimo, +1);
    ASSERT_GT(level.tickUntil([&] { return state == LazyOne_WalkEnded; }), 0);
    // The walk ends over the gap at x = 4, still in row 1. Falling starts only with the next tick,
    // so a ledge does not cut the step short.
    EXPECT_EQ(level.tile(lazy), (IntVec2{4, 1}));
    level.tick();
    EXPECT_EQ(state, LazyOne_Falling);
    // Row 0 has no ground below: it falls on off the board and dies there.
    ASSERT_GT(level.tickUntil([&] { return state == LazyOne_Dead; }), 0);
    EXPECT_EQ(level.tile(lazy), (IntVec2{4, -1}));
    EXPECT_EQ(level.animation(lazy).imageIndex, level.frameIn(level.lazyAsset, "death"));
    // Death must be final: with more ticks the body neither falls below -1 nor changes state.
    level.ticks(30);
    EXPECT_EQ(state, LazyOne_Dead);
    EXPECT_EQ(level.tile(lazy), (IntVec2{4, -1}));
}

TEST(MagicOne, WalksOnlyToAFreeTileOrAKithling) {
    // A free tile gives Walking and a kithling gives Magic, yet both end at x = 3, since the Magic
    // One takes over its victim's tile. A block or Pimo ahead leaves it resting at x = 2.
    struct Case {
        const char* row;
        MagicOneState after; // right after the address's frame
        int x;               // once it rests again
    };
    const Case cases[] = {
        {"..M#....", MagicOne_Resting, 2}, {"..MP...G", MagicOne_Resting, 2},
        {"..M.....", MagicOne_Walking, 3}, {"..ML....", MagicOne_Magic, 3},
        {"..MS....", MagicOne_Magic, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        KithlingLevel level;
        level.build({"........", c.row, "########"});
        level.start();
        const Entity magic = level.at(2, 1);
        MagicOneState& state = level.game.get<MagicOne>(magic)->state;
        level.address(magic, Talkable_AddressedByGrak, +1);
        level.tick();
        EXPECT_EQ(level.talkable(magic).state, Talkable_Settled);
        EXPECT_EQ(state, c.after);
        // The result is not asserted, because in the two blocked cases the Magic One already rests
        // here. The state check that follows catches a run that never came to rest.
        level.tickUntil([&] { return state == MagicOne_Resting; });
        EXPECT_EQ(state, MagicOne_Resting);
        EXPECT_EQ(level.tile(magic), (IntVec2{c.x, 1}));
        // Magic raises the depth to 1, as the next test shows, so it must be back at 0 once the
        // Magic One rests.
        EXPECT_EQ(level.layer(magic).depth, 0);
    }
}

TEST(MagicOne, VictimHiddenAtFrameSeventeenThenTakenOffTheBoard) {
    // A standing and a ducked Scared One: the ducked one's tile counts as free.
    for (const char* row : {"..MS....", "..Ms...."}) {
        SCOPED_TRACE(row);
        KithlingLevel level;
        level.build({"P......G", row, "########"});
        level.start();
        const Entity magic = level.at(2, 1);
        const Entity victim = level.at(3, 1);
        MagicOneState& state = level.game.get<MagicOne>(magic)->state;
        level.address(magic, Talkable_AddressedByPimo, +1);
        ASSERT_GT(level.tickUntil([&] { return state == MagicOne_Magic; }), 0);
        EXPECT_EQ(level.layer(magic).depth, 1);
        // Hidden on the step that shows absolute frame 17 of the asset ("magic" is frames 9-20).
        ASSERT_GT(level.tickUntil([&] { return level.sprite(victim).hide; }), 0);
        // The animation counts its frames from 0 and starts at asset frame 9, so asset frame 17 is
        // its frame 17 - 9 = 8.
        EXPECT_EQ(level.animation(magic).imageIndex, level.frameIn(level.magicAsset, "magic", 17 - 9));
        EXPECT_EQ(state, MagicOne_Magic);
        // Hiding is only visual at this point. The victim stays talkable until the Magic One has
        // arrived, which is checked further down.
        EXPECT_TRUE(level.talkable(victim).enabled);
        ASSERT_GT(level.tickUntil([&] { return state == MagicOne_MoveAfterMagic; }), 0);
        // Taken as the move begins, as the base for the shift of 0.03125 (1/32) checked on
        // arrival.
        const float before = level.transform(magic).position.x;
        ASSERT_GT(level.tickUntil([&] { return state == MagicOne_ArrivalAfterMagic; }), 0);
        // Drawn one tile on; the tile follows in the next frame.
        EXPECT_FLOAT_EQ(level.transform(magic).position.x, before + 0.03125f);
        EXPECT_EQ(level.tile(magic), (IntVec2{2, 1}));
        level.tick();
        EXPECT_EQ(state, MagicOne_Resting);
        EXPECT_EQ(level.tile(magic), (IntVec2{3, 1}));
        EXPECT_EQ(level.layer(magic).depth, 0);
        EXPECT_FALSE(level.talkable(victim).enabled);
        EXPECT_FALSE(level.game.get<Collision>(victim)->enabled);
        // The board word is read one tick after the victim's collision was found disabled. The
        // comparison is exact, so any flag the victim left on the tile would fail it.
        level.tick();
        EXPECT_EQ(level.word(3, 1), 1024u);
    }
}

TEST(MagicOne, DiesBelowRowZero) {
    KithlingLevel level;
    level.build({"P..M....", "###.####"});
    level.start();
    const Entity magic = level.at(3, 1);
    MagicOneState& state = level.game.get<MagicOne>(magic)->state;
    // No address is given: the missing ground under x = 3 alone makes it fall.
    level.ticks(2);
    EXPECT_EQ(state, MagicOne_Falling);
    ASSERT_GT(level.tickUntil([&] { return state == MagicOne_Dead; }), 0);
    EXPECT_EQ(level.tile(magic).y, -1);
    EXPECT_EQ(level.animation(magic).imageIndex, level.frameIn(level.magicAsset, "death"));
    level.ticks(30);
    EXPECT_EQ(state, MagicOne_Dead);
}

TEST(BlowingOne, StateAndWindFromTheColumnAbove) {
    // The Blowing One at (2, 1) under four rows (top first); the state and
    // the wind after the first frame. Wind i stands on the (i + 1)-th tile above.
    struct Case {
        // The strings are rows y = 5 down to y = 2, so rows[3] is the tile right above the Blowing
        // One. A wind of 16 fills y = 2 to y = 17. With a block at y = 3 only wind 0, at y = 2, is
        // left, and a Grak above that block no longer counts as a second character.
        const char* name;
        const char* rows[4];
        BlowingOneState state;
        int wind;
    };
    const Case cases[] = {
        {"Pimo on it: the wind passes", {"......", "......", "......", "..P..."}, BlowingOne_Blowing, 16},
        {"Pimo higher up", {"......", "..P...", "......", "......"}, BlowingOne_Blowing, 16},
        {"Pimo and Grak stacked", {"......", "......", "..G...", "..P..."}, BlowingOne_Blocked, 0},
        {"Pimo and Grak apart", {"......", "..G...", "......", "..P..."}, BlowingOne_Blocked, 0},
        {"a block ends the count", {"......", "..G...", "..#...", "..P..."}, BlowingOne_Blowing, 1},
        {"a block above", {"......", "......", "......", "..#..."}, BlowingOne_Blocked, 0},
        {"a kithling above", {"......", "......", "......", "..D..."}, BlowingOne_Blocked, 0},
        {"a red button above", {"......", "......", "......", "..R..."}, BlowingOne_Blocked, 0},
        {"a block higher up", {"......", "......", "..#...", "......"}, BlowingOne_Blowing, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KithlingLevel level;
        level.build({c.rows[0], c.rows[1], c.rows[2], c.rows[3], "..B...", "######"});
        level.start();
        const Entity blowing = level.at(2, 1);
        level.tick();
        const BlowingOne& b = *level.game.get<BlowingOne>(blowing);
        EXPECT_EQ(b.state, c.state);
        EXPECT_EQ(level.windOn(blowing), c.wind);
        // The winds that are on must be the first ones, without gaps: wind 0 at y = 2, wind 15 at
        // y = 17.
        for (int i = 0; i < c.wind; ++i) {
            EXPECT_EQ(level.tile(b.wind[i]), (IntVec2{2, 2 + i}));
            EXPECT_FALSE(level.sprite(b.wind[i]).hide);
            EXPECT_NEAR(level.transform(b.wind[i]).position.y, BoardSystem::fromTileToTransform({2, 2 + i}).y,
                        1e-5);
        }
        // The state alone is not enough; the matching animation has to run too.
        if (c.state == BlowingOne_Blocked) {
            EXPECT_EQ(level.runningIn(blowing), level.indexIn(level.blowingAsset, "blocked"));
        }
    }
}

TEST(BlowingOne, StackedCharactersSwitchEveryWindOff) {
    KithlingLevel level;
    level.build({"......", "......", "..P...", "..B...", "######"});
    level.start();
    const Entity blowing = level.at(2, 1);
    level.ticks(3);
    EXPECT_EQ(level.game.get<BlowingOne>(blowing)->state, BlowingOne_Blowing);
    EXPECT_EQ(level.windOn(blowing), 16);
    EXPECT_TRUE(level.board.isBoardFlagRaised(2, 2, BoardFlag_Wind));
    // Grak steps into the column right above Pimo.
    Entity grak = level.game.addBoardEntity(2, 3);
    // The component and its state are set before activation, so Grak joins the level complete.
    level.game.add<Grak>(grak).state = PimoGrak_Idle;
    level.game.activate(grak);
    level.tick();
    EXPECT_EQ(level.game.get<BlowingOne>(blowing)->state, BlowingOne_Blocked);
    EXPECT_EQ(level.windOn(blowing), 0);
    // The winds are already off, but the board words are checked a tick later. Exact values are
    // expected, so a wind flag left on either tile fails.
    level.tick();
    // Both characters' tiles lose the wind.
    EXPECT_EQ(level.word(2, 2), 2u);
    EXPECT_EQ(level.word(2, 3), 4u);
}

TEST(BlowingOne, AKithlingInTheColumnStopsTheWindBelowItOnly) {
    KithlingLevel level;
    level.build({"......", ".L....", ".#....", "......", "..B...", "######"});
    level.start();
    const Entity blowing = level.at(2, 1);
    const Entity lazy = level.at(1, 4);
    level.ticks(2);
    ASSERT_EQ(level.windOn(blowing), 16);
    // The Lazy One stands on the block at (1, 3), so a step to the right takes it into the open
    // column at x = 2.
    level.address(lazy, Talkable_AddressedByPimo, +1);
    ASSERT_GT(level.tickUntil([&] { return level.tile(lazy).x == 2; }), 0);
    // One more tick, so that the Blowing One is updated with the Lazy One's new tile in its
    // column.
    level.tick();
    // The Lazy One stands in the wind at (2, 4): the wind below it is renewed,
    // the wind from its tile up keeps its state.
    EXPECT_EQ(level.tile(lazy).y, 4);
    EXPECT_EQ(level.windOn(blowing), 16);
    EXPECT_EQ(level.game.get<BlowingOne>(blowing)->state, BlowingOne_Blowing);
    // It falls down the column onto the Blowing One, which is then blocked and windless.
    ASSERT_GT(level.tickUntil([&] { return level.game.get<LazyOne>(lazy)->state == LazyOne_Landing; }), 0);
    // It drops from y = 4 to y = 2, the tile directly above the Blowing One, which is the case
    // that blocks it.
    EXPECT_EQ(level.tile(lazy), (IntVec2{2, 2}));
    level.tick();
    EXPECT_EQ(level.game.get<BlowingOne>(blowing)->state, BlowingOne_Blocked);
    EXPECT_EQ(level.windOn(blowing), 0);
}

TEST(BlowingOne, WindAboveAStoppingTileKeepsItsState) {
    KithlingLevel level;
    level.build({"......", "......", "......", "..B...", "######"});
    level.start();
    const Entity blowing = level.at(2, 1);
    const BlowingOne& b = *level.game.get<BlowingOne>(blowing);
    level.tick();
    ASSERT_EQ(level.windOn(blowing), 16);
    // Wind 5 switched off by hand is renewed while the column is open...
    level.game.get<BlowingWind>(b.wind[5])->enabled = false;
    level.tick();
    EXPECT_TRUE(level.game.get<BlowingWind>(b.wind[5])->enabled);
    // ...but not once a block stands below it; wind 10 stays on though blocked.
    Entity block = level.game.addBoardEntity(2, 5);
    level.game.activate(block);
    level.game.get<BlowingWind>(b.wind[5])->enabled = false;
    level.ticks(2);
    EXPECT_EQ(level.game.get<BlowingOne>(blowing)->state, BlowingOne_Blowing);
    EXPECT_FALSE(level.game.get<BlowingWind>(b.wind[5])->enabled);
    EXPECT_TRUE(level.game.get<BlowingWind>(b.wind[10])->enabled);
    // Only the wind switched off by hand is missing: 16 - 1 = 15.
    EXPECT_EQ(level.windOn(blowing), 15);
}

TEST(BlowingOne, TopRowBlowsWithoutWind) {
    KithlingLevel level;
    // Eighteen rows put the Blowing One at y = 17. From y = 1 the sixteen winds end in that same
    // row, so here there is no tile left for even one.
    level.build({"..B...", "..#...", "......", "......", "......", "......", "......", "......", "......",
                 "......", "......", "......", "......", "......", "......", "......", "......", "######"});
    level.start();
    const Entity blowing = level.at(2, 17);
    // Forced to Blocked first, so that Blowing and its animation must come from the update and not
    // from the starting state.
    level.game.get<BlowingOne>(blowing)->state = BlowingOne_Blocked;
    level.ticks(2);
    EXPECT_EQ(level.game.get<BlowingOne>(blowing)->state, BlowingOne_Blowing);
    EXPECT_EQ(level.runningIn(blowing), level.indexIn(level.blowingAsset, "blow"));
    EXPECT_EQ(level.windOn(blowing), 0);
}

TEST(BlowingOne, VanishedThroughAMagicOneDropsItsWind) {
    KithlingLevel level;
    level.build({"........", "P.MB...G", "########"});
    level.start();
    const Entity magic = level.at(2, 1);
    const Entity blowing = level.at(3, 1);
    level.ticks(2);
    ASSERT_EQ(level.windOn(blowing), 16);
    level.address(magic, Talkable_AddressedByPimo, +1);
    // The victim's talkable going off marks the moment it leaves the board; the Blowing One turns
    // Dead and drops its wind by the next tick.
    ASSERT_GT(level.tickUntil([&] { return !level.talkable(blowing).enabled; }), 0);
    level.tick();
    EXPECT_EQ(level.game.get<BlowingOne>(blowing)->state, BlowingOne_Dead);
    EXPECT_EQ(level.windOn(blowing), 0);
    // Goes through the whole array, because a wind left visible would have no Blowing One under
    // it.
    for (Entity w : level.game.get<BlowingOne>(blowing)->wind) {
        EXPECT_TRUE(level.sprite(w).hide);
    }
    level.tick();
    EXPECT_EQ(level.word(3, 1), 1024u);
    // The tile above, where wind 0 stood, must be entirely clear, while (3, 1) now holds the Magic
    // One.
    EXPECT_EQ(level.word(3, 2), 0u);
}

TEST(BlowingOne, WalksOneTileAndBlowsAgain) {
    KithlingLevel level;
    level.build({"P.B....G", "########"});
    level.start();
    const Entity blowing = level.at(2, 1);
    BlowingOneState& state = level.game.get<BlowingOne>(blowing)->state;
    level.ticks(2);
    level.address(blowing, Talkable_AddressedByGrak, +1);
    level.tick();
    EXPECT_EQ(state, BlowingOne_Walking);
    // The wind goes off as soon as the walk starts, so none is left standing in the old column.
    EXPECT_EQ(level.windOn(blowing), 0);
    ASSERT_GT(level.tickUntil([&] { return state == BlowingOne_WalkEnded; }), 0);
    EXPECT_EQ(level.tile(blowing), (IntVec2{3, 1}));
    level.tick();
    EXPECT_EQ(state, BlowingOne_Blowing);
    level.tick();
    EXPECT_EQ(level.windOn(blowing), 16);
    // Wind 0 has moved along, to the tile above the new place at (3, 1).
    EXPECT_EQ(level.tile(level.game.get<BlowingOne>(blowing)->wind[0]), (IntVec2{3, 2}));
}

TEST(KithlingAnimations, LaserAndWindLoopOnEveryAnimationStep) {
    KithlingLevel level;
    level.build({"P..C..B..G", "##########"});
    level.start();
    const Entity laser = level.game.get<ColdOne>(level.at(3, 1))->laser;
    const Entity wind = level.game.get<BlowingOne>(level.at(6, 1))->wind[4];
    // Both assets hold one three-frame animation: frames 0, 1, 2, then 0 again
    // (the wind is followed after the laser, from where it stands then).
    for (Entity e : {laser, wind}) {
        // Starts with the frame shown now, which need not be 0, as the wind has already run
        // through the laser's 40 ticks.
        std::vector<int32_t> frames{level.animation(e).imageIndex};
        // The first change is measured from world time 0, later ones from the change before.
        int64_t lastChange = 0;
        for (int i = 0; i < 40; ++i) {
            level.tick();
            if (level.animation(e).imageIndex != frames.back()) {
                // At most one step per 41,667 us of world time.
                EXPECT_GT(level.game.now() - lastChange, 41667);
                lastChange = level.game.now();
                frames.push_back(level.animation(e).imageIndex);
            }
        }
        // Eight entries are the starting frame and seven changes, enough to go through the three
        // frames twice.
        ASSERT_GE(frames.size(), 8u);
        for (size_t i = 0; i < frames.size(); ++i) {
            // Each entry must be the one before plus one, modulo 3: a start at 2 gives 2, 0, 1, 2.
            // A skipped or repeated frame breaks the row from there on.
            EXPECT_EQ(frames[i], int32_t((size_t(frames[0]) + i) % 3)) << i;
        }
    }
}

} // namespace
} // namespace pimoandgrak
