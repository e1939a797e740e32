// The walk marks over text boards: the mark's states along a walk, its tile
// and position on the goal, no mark while the character falls or stands on
// its goal, and a new goal given while the mark dissolves.
#include <gtest/gtest.h>

#include <vector>

#include "character_fixture.h"
#include "pimoandgrak/board/walk_mark_system.h"

namespace pimoandgrak {
namespace {

using yorla::IntVec2;

class MarkedLevel : public CharacterLevel {
public:
    MarkedLevel() { game.addSystem(&marks); }
    // The walk marks' system dies before the world.
    ~MarkedLevel() { game.stop(); }

    // The board, and a walk mark for Pimo.
    void buildMarked(std::initializer_list<const char*> rows) {
        build(rows);
        const yorla::AssetID asset =
            game.addSpriteAnimation("anim/walkmark", {{"idle", 4}, {"appear", 3}, {"dissolve", 3}});
        mark = game.create();
        game.add<WalkMark>(mark).state = WalkMark_Shown;
        game.add<Sprite>(mark).hide = false;
        game.add<Transform>(mark).scale = 1.0f;
        game.add<BoardPosition>(mark);
        game.add<Animation>(mark).spriteAnimation.set(asset);
        game.activate(mark);
        control(pimo).walkMark = mark;
    }

    WalkMarkState markState() { return game.get<WalkMark>(mark)->state; }
    bool hidden() { return game.get<Sprite>(mark)->hide; }
    IntVec2 markTile() { return {game.get<BoardPosition>(mark)->x, game.get<BoardPosition>(mark)->y}; }

    // One tick, logging each change of the mark's state.
    void tickLogged() {
        tick();
        if (log.empty() || log.back() != markState()) {
            log.push_back(markState());
        }
    }

    WalkMarkSystem marks{&animations, &pimoGrak};
    yorla::Entity mark{};
    std::vector<WalkMarkState> log;
};

TEST(WalkMark, AppearsLoopsAndDissolvesAlongAWalk) {
    MarkedLevel level;
    level.buildMarked({".P.......", "#########"});
    level.start();
    // Awake hides a mark whatever it showed.
    EXPECT_EQ(level.markState(), WalkMark_Hidden);
    EXPECT_TRUE(level.hidden());
    level.log.push_back(level.markState());
    // Off an animation step: the appear request shows for a frame.
    while (level.marks.lastAnimationTime + level.marks.animationPeriod <
           uint64_t(level.game.now() + 2 * CharacterLevel::k_tick)) {
        level.tick();
    }
    level.send(level.pimo, 4, 1);
    bool shownOnTheWay = false;
    for (int i = 0; i < 2000 && !(level.log.size() > 2 && level.markState() == WalkMark_Hidden); ++i) {
        level.tickLogged();
        EXPECT_EQ(level.markTile(), (IntVec2{4, 1}));
        const Transform& at = *level.game.get<Transform>(level.mark);
        EXPECT_FLOAT_EQ(at.position.x, 4.5f / 32);
        EXPECT_FLOAT_EQ(at.position.y, 1.5f / 18);
        if (level.markState() == WalkMark_Shown) {
            shownOnTheWay = true;
            EXPECT_FALSE(level.hidden());
            EXPECT_NE(level.tile(level.pimo), (IntVec2{4, 1}));
        }
    }
    const std::vector<WalkMarkState> expected = {
        WalkMark_Hidden, WalkMark_AppearRequested,   WalkMark_Appearing,
        WalkMark_Shown,  WalkMark_DissolveRequested, WalkMark_Dissolving,
        WalkMark_Hidden};
    EXPECT_EQ(level.log, expected);
    EXPECT_TRUE(shownOnTheWay);
    EXPECT_TRUE(level.hidden());
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{4, 1}));
}

TEST(WalkMark, NeverShownOnTheGoal) {
    MarkedLevel level;
    level.buildMarked({".P...", "#####"});
    level.start();
    for (int i = 0; i < 30; ++i) {
        level.tickLogged();
        EXPECT_TRUE(level.hidden());
    }
    EXPECT_EQ(level.log, std::vector<WalkMarkState>{WalkMark_Hidden});
    EXPECT_EQ(level.markTile(), (IntVec2{1, 1}));
}

TEST(WalkMark, HiddenWhileTheCharacterFalls) {
    MarkedLevel level;
    // Pimo starts in the air; its goal stays the tile it started on.
    level.buildMarked({".P...", ".....", ".....", ".....", "#####"});
    level.start();
    bool fell = false;
    const int landed = level.tickUntil([&] {
        const PimoGrakState s = level.state(level.pimo);
        const bool dropping = s == PimoGrak_Falling || s == PimoGrak_Landing || s == PimoGrak_Landed;
        fell = fell || dropping;
        if (dropping) {
            EXPECT_EQ(level.markState(), WalkMark_Hidden);
            EXPECT_TRUE(level.hidden());
        }
        return fell && !dropping;
    });
    ASSERT_GT(landed, 0);
    // Landed away from its goal: the mark appears there.
    EXPECT_NE(level.tile(level.pimo), level.markTile());
    EXPECT_TRUE(level.markState() == WalkMark_AppearRequested || level.markState() == WalkMark_Appearing);
}

TEST(WalkMark, NewGoalWhileDissolvingShowsAfterTheDissolve) {
    MarkedLevel level;
    level.buildMarked({".P.......", "#########"});
    level.start();
    level.send(level.pimo, 3, 1);
    ASSERT_GT(level.tickUntil([&] { return level.markState() == WalkMark_Dissolving; }), 0);
    level.send(level.pimo, 6, 1);
    level.log.assign(1, WalkMark_Dissolving);
    for (int i = 0; i < 40; ++i) {
        level.tickLogged();
        EXPECT_EQ(level.markTile(), (IntVec2{6, 1}));
    }
    // The dissolve runs to its end before the mark appears at the new goal.
    ASSERT_GE(level.log.size(), 4u);
    EXPECT_EQ(level.log[0], WalkMark_Dissolving);
    EXPECT_EQ(level.log[1], WalkMark_Hidden);
    EXPECT_TRUE(level.log[2] == WalkMark_AppearRequested || level.log[2] == WalkMark_Appearing);
}

} // namespace
} // namespace pimoandgrak
