// The characters' route search over text boards: routes front (the end) to
// back (the next step) and the final target, hand-traced from the neighbour
// rules; the order ties are broken in; the fallbacks for unreachable
// targets; the no-route timer; the super targets.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "character_fixture.h"

namespace pimoandgrak {
namespace {

using yorla::IntVec2;

std::vector<IntVec2> tilesOf(const NavigationList& list) {
    std::vector<IntVec2> tiles;
    for (const NavigationPoint& point : list) {
        tiles.push_back(point.tile);
    }
    return tiles;
}

struct RouteCase {
    const char* name;
    std::initializer_list<const char*> rows;
    std::vector<IntVec2> wind; // wind entities added beside what the board holds
    IntVec2 target;
    bool air; // the target as given, without its landing row
    std::vector<IntVec2> route;
    IntVec2 finalTarget;
};

TEST(RouteSearch, RoutesOverTextBoards) {
    const RouteCase cases[] = {
        {"flat ground: every tile to the target",
         {"P......", "#######"}, {}, {4, 1}, false,
         {{4, 1}, {3, 1}, {2, 1}, {1, 1}}, {4, 1}},
        {"a step up with headroom",
         {"......", ".P####", "######"}, {}, {4, 2}, false,
         {{4, 2}, {3, 2}, {2, 2}}, {4, 2}},
        {"a ceiling over the mover: no step up, it stays",
         {".#....", ".P####", "######"}, {}, {4, 2}, false,
         {}, {1, 1}},
        {"a four-tile ledge drop is one step",
         {"P.....", "##....", "##....", "##....", "##....", "######"}, {}, {3, 1}, false,
         {{3, 1}, {2, 1}, {1, 5}}, {3, 1}},
        {"up the pure wind over a Blowing One",
         {"..W.", "..W.", "..W.", "P.B.", "####"}, {}, {2, 4}, false,
         {{2, 4}, {2, 3}, {2, 2}, {1, 1}}, {2, 4}},
        {"the partner's wind tile is not entered: the nearest column",
         {"..W.", "..G.", "..W.", "P.B.", "####"}, {{2, 3}}, {2, 4}, false,
         {{2, 2}, {1, 1}}, {2, 2}},
        {"cut at the first red button",
         {"P......", "###R###"}, {}, {6, 1}, false,
         {{3, 1}, {2, 1}, {1, 1}}, {3, 1}},
        {"an air target: the landing tile under it",
         {"P......", "#######"}, {}, {4, 5}, true,
         {{4, 1}, {3, 1}, {2, 1}, {1, 1}}, {4, 1}},
        {"an air target over a gap: the nearest reached column",
         {"P......", "#######"}, {}, {9, 5}, true,
         {{6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}}, {6, 1}},
        {"a target at column 40: the nearest reached column",
         {"P......", "#######"}, {}, {40, 1}, false,
         {{6, 1}, {5, 1}, {4, 1}, {3, 1}, {2, 1}, {1, 1}}, {6, 1}},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        CharacterLevel level;
        level.build(c.rows);
        for (const IntVec2& tile : c.wind) {
            level.addWind(tile.x, tile.y);
        }
        level.start();
        PimoGrakSystem& system = level.pimoGrak;
        Controllable* control = &level.control(level.pimo);
        const BoardPosition* position = &level.position(level.pimo);
        if (c.air) {
            system.setPimoTarget(c.target.x, c.target.y);
            system.calculateWalkPath(level.game.world, control, position, system.pimoTarget, system.pimoClosed,
                                     system.pimoOpen, system.pimoRoute, true, false);
        } else {
            system.setPimoTarget(level.game.world, c.target.x, c.target.y, control, position);
        }
        EXPECT_EQ(tilesOf(system.pimoRoute), c.route);
        EXPECT_EQ(system.getPimoTarget(), c.finalTarget);
        // No step is taken by a planning search.
        EXPECT_EQ(control->target, level.tile(level.pimo));
    }
}

TEST(RouteSearch, EqualDistancesGoToTheFirstFound) {
    CharacterLevel level;
    level.build({".....P.....", "###########", "", ""});
    level.start();
    PimoGrakSystem& system = level.pimoGrak;
    Controllable* control = &level.control(level.pimo);
    const BoardPosition* position = &level.position(level.pimo);

    // (6, 3) is nearer (8, 3) than (4, 3): the left side is never expanded.
    system.setPimoTarget(level.game.world, 8, 3, control, position);
    EXPECT_EQ(tilesOf(system.pimoClosed), (std::vector<IntVec2>{{5, 3}, {6, 3}, {7, 3}, {8, 3}}));
    EXPECT_EQ(tilesOf(system.pimoRoute), (std::vector<IntVec2>{{8, 3}, {7, 3}, {6, 3}}));

    // Straight above, both sides are equally near: right before left each time.
    system.setPimoTarget(5, 6);
    system.calculateWalkPath(level.game.world, control, position, system.pimoTarget, system.pimoClosed,
                             system.pimoOpen, system.pimoRoute, true, false);
    const std::vector<IntVec2> closed = tilesOf(system.pimoClosed);
    ASSERT_GE(closed.size(), 5u);
    EXPECT_EQ(std::vector<IntVec2>(closed.begin(), closed.begin() + 5),
              (std::vector<IntVec2>{{5, 3}, {6, 3}, {4, 3}, {7, 3}, {3, 3}}));
    // Unreachable, and the nearest column is its own: it stays.
    EXPECT_TRUE(system.pimoRoute.empty());
    EXPECT_EQ(system.getPimoTarget(), (IntVec2{5, 3}));
}

TEST(RouteSearch, ListQueries) {
    NavigationList empty;
    for (const NavigationPoint& none :
         {PimoGrakSystem::findClosetsXPoint(empty, {3, 3}), PimoGrakSystem::findNearestPoint(empty, {3, 3})}) {
        EXPECT_EQ(none.tile, (IntVec2{10000, 10000}));
        EXPECT_EQ(none.parent, nullptr);
    }
    NavigationList list = {{{6, 1}, nullptr}, {{2, 5}, nullptr}, {{4, 3}, nullptr}, {{1, 4}, nullptr}};
    // Target (3, 4): distances 6, 2, 2, 2; |dx| 3, 1, 1, 2.
    EXPECT_EQ(PimoGrakSystem::findNearestPoint(list, {3, 4}).tile, (IntVec2{2, 5}));
    EXPECT_EQ(PimoGrakSystem::findClosetsXPoint(list, {3, 4}).tile, (IntVec2{2, 5}));
    // Target (5, 2): distances 2, 6, 2, 6; |dx| 1, 3, 1, 4: the smaller |dx| among equals, then the first.
    EXPECT_EQ(PimoGrakSystem::findNearestPoint(list, {5, 2}).tile, (IntVec2{6, 1}));
    list.push_front({{9, 9}, nullptr});
    EXPECT_EQ(PimoGrakSystem::findNearestPoint(list, {5, 2}).tile, (IntVec2{6, 1}));
    EXPECT_EQ(PimoGrakSystem::findClosetsXPoint(list, {5, 2}).tile, (IntVec2{6, 1}));

    // The nearest is removed; the first of equals.
    NavigationPoint taken = PimoGrakSystem::getLowestDistancePoint(list, {3, 4});
    EXPECT_EQ(taken.tile, (IntVec2{2, 5}));
    EXPECT_EQ(tilesOf(list), (std::vector<IntVec2>{{9, 9}, {6, 1}, {4, 3}, {1, 4}}));
    EXPECT_TRUE(PimoGrakSystem::isPointInNavigationList(4, 3, list));
    EXPECT_FALSE(PimoGrakSystem::containsPoint(list, {2, 5}));
}

TEST(RouteSearch, NoRouteForLongerThanTheLimitResetsTheSuperTarget) {
    CharacterLevel level;
    // Walls two high on both sides.
    level.build({"#.#...", "#P#...", "######"});
    level.start();
    PimoGrakSystem& system = level.pimoGrak;
    system.pimoSuperTarget = {4, 1};
    system.setPimoTarget(level.game.world, 4, 1, &level.control(level.pimo), &level.position(level.pimo));
    ASSERT_TRUE(system.pimoRoute.empty());
    const int64_t from = level.game.now();
    // No route since the level woke: the timer has run from then on and is
    // looked at every other tick (the others fall back to the own tile).
    while (level.game.now() - from < 1200000) {
        level.tick();
        ASSERT_EQ(system.pimoSuperTarget, (IntVec2{4, 1})) << level.game.now() - from;
    }
    level.ticks(10);
    EXPECT_EQ(system.pimoSuperTarget, (IntVec2{1, 1}));
    EXPECT_TRUE(system.pimoNoRouteRunning);
    EXPECT_EQ(level.tile(level.pimo), (IntVec2{1, 1}));
    EXPECT_EQ(level.state(level.pimo), PimoGrak_Idle);
}

// A limit of whole ticks puts a tick exactly on it: there the timer has not
// yet run for more than the limit, and the super target stays. The timer is
// looked at every other tick, so one of the two limits lands on such a tick.
TEST(RouteSearch, NoRouteTimerExactlyAtItsLimitKeepsTheSuperTarget) {
    for (int limitTicks : {20, 21}) {
        SCOPED_TRACE(limitTicks);
        CharacterLevel level;
        level.build({"#.#...", "#P#...", "######"});
        PimoGrakSystem& system = level.pimoGrak;
        const int64_t tickLength = level.game.world.frameTicker.tickLength;
        system.routeTimeLimit = uint64_t(limitTicks * tickLength);
        level.start();
        system.pimoSuperTarget = {4, 1};
        system.setPimoTarget(level.game.world, 4, 1, &level.control(level.pimo), &level.position(level.pimo));
        ASSERT_TRUE(system.pimoNoRouteRunning);
        const int64_t from = int64_t(system.pimoNoRouteStart);
        int64_t resetAt = -1;
        for (int i = 0; i < 2 * limitTicks && resetAt < 0; ++i) {
            level.tick();
            // One tick a frame: the frame's first tick is the one that ran.
            const int64_t ran = level.game.world.frameTicker.tickTime(0) - from;
            if (!(system.pimoSuperTarget == IntVec2{4, 1})) {
                resetAt = ran;
            }
        }
        EXPECT_GT(resetAt, limitTicks * tickLength);
        EXPECT_LE(resetAt, (limitTicks + 2) * tickLength);
        EXPECT_EQ(system.pimoSuperTarget, (IntVec2{1, 1}));
    }
}

TEST(RouteSearch, SuperTargetNeverThePartners) {
    CharacterLevel level;
    level.build({"P.....G", "#######"});
    level.start();
    PimoGrakSystem& system = level.pimoGrak;
    const BoardPosition* position = &level.position(level.pimo);
    system.grakSuperTarget = {4, 1};

    level.send(level.pimo, 3, 1);
    EXPECT_EQ(system.pimoSuperTarget, (IntVec2{3, 1}));
    EXPECT_EQ(tilesOf(system.pimoRoute), (std::vector<IntVec2>{{3, 1}, {2, 1}, {1, 1}}));

    // Ending on the partner's super target: one tile short.
    level.send(level.pimo, 4, 1);
    EXPECT_EQ(tilesOf(system.pimoRoute), (std::vector<IntVec2>{{3, 1}, {2, 1}, {1, 1}}));
    EXPECT_EQ(system.pimoSuperTarget, (IntVec2{3, 1}));
    EXPECT_EQ(system.getPimoTarget(), (IntVec2{3, 1}));
    EXPECT_TRUE(system.pimoIsAtSuperTarget(&level.position(level.pimo)) == false);

    // A route of that one tile: its own tile.
    system.grakSuperTarget = {1, 1};
    level.send(level.pimo, 1, 1);
    EXPECT_TRUE(system.pimoRoute.empty());
    EXPECT_EQ(system.pimoSuperTarget, (IntVec2{0, 1}));
    EXPECT_EQ(system.getPimoTarget(), (IntVec2{0, 1}));
    EXPECT_TRUE(system.pimoIsAtSuperTarget(position));
}

} // namespace
} // namespace pimoandgrak
