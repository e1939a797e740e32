// The characters' route search: greedy best-first over the board toward the
// target with the fallbacks for unreachable targets, the route built from the
// closed list, the next step taken with the hold rules, the no-route timer
// and the super targets.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/pimograk_internal.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/components/component_access.h"

namespace pimoandgrak {

using yorla::IntVec2;
using yorla::entity::World;

namespace {

// Each search grows two lists: open holds tiles still to be tried, closed those already expanded,
// and a point's parent refers to an element of closed, so closed must not move its elements while
// it grows. The neighbor checks ask the board which tiles can be entered and append them to open.
// The result is a route stored end first: its front is the destination and its back the next step.
// Each character has its own target, super target, lists and route, while the tile marks are
// shared and belong to one search at a time. A super target can only be taken from a route that
// has already been built.
constexpr uint32_t k_pureWindMask = 0xF7E;
constexpr uint32_t k_windBit = 2048;
// Stands for "no point" when a list is empty; no tile matches it in closed, so a route built
// toward it stays empty.
constexpr NavigationPoint k_noPoint = {{10000, 10000}, nullptr};

} // namespace

// The character's own bit directly below rules a tile out: it will have left that place by the
// time it gets there, so it can't serve as its own floor. Ground may lie further down, since the
// point is dropped onto it when it is added.
bool PimoGrakSystem::isWalkableField(int x, int y, BoardFlags ownBit) const {
    if (!BoardSystem::isValid(x, y)) {
        return false;
    }
    return (y == 0 || !board->isBoardFlagRaised(x, y - 1, ownBit)) && board->isBoardFree(x, y) &&
           board->isGroundBelow(x, y - 1);
}

// A step up by one: the tile needs something solid directly below it that isn't the character
// itself, and the place above the starting tile, (fromX, y), must not be solid or there is no room
// to rise.
bool PimoGrakSystem::isJumpableField(int x, int y, int fromX, BoardFlags ownBit) const {
    if (!BoardSystem::isValid(x, y)) {
        return false;
    }
    return board->isBoardFree(x, y) && y >= 1 && board->isBoardSolid(x, y - 1) &&
           !board->isBoardFlagRaised(x, y - 1, ownBit) && !board->isBoardSolid(fromX, y);
}

// Leaving a wind tile sideways. Another wind tile is accepted without asking whether it is free; a
// free tile with solid ground directly below is accepted too, and a longer drop only under the
// condition further down.
bool PimoGrakSystem::isWalkableFieldFromStream(int x, int y, int fromX, int fromY, BoardFlags ownBit) const {
    if (!BoardSystem::isValid(x, y)) {
        return false;
    }
    if (y >= 1 && board->isBoardFlagRaised(x, y - 1, ownBit)) {
        return false;
    }
    const bool free = board->isBoardFree(x, y);
    const bool wind = board->isBoardFlagRaised(x, y, BoardFlag_Wind);
    if (wind || (free && y >= 1 && board->isBoardSolid(x, y - 1))) {
        return true;
    }
    if (!free || !board->isGroundBelow(x, y - 1)) {
        return false;
    }
    // Off the wind onto ground lower down: only from a stream over a Blowing
    // One, directly or with a character between.
    if (board->isBoardFlagRaised(fromX, fromY - 1, BoardFlag_BlowingOne)) {
        return true;
    }
    return fromY >= 2 && board->isCharacter(fromX, fromY - 1) &&
           board->isBoardFlagRaised(fromX, fromY - 2, BoardFlag_BlowingOne);
}

// Outside the wind the point falls to just above the first solid tile below: asked for y 5 with
// the highest solid tile at row 2, it is listed at row 3. Without anything solid below it keeps y.
// The mark is set for the row where it lands, not the row asked for.
void PimoGrakSystem::addPointToOpenNavigationList(int x, int y, NavigationPoint* parent, NavigationList& open) {
    int row = y;
    if (!board->isBoardFlagRaised(x, y, BoardFlag_Wind)) {
        for (int below = std::min(y - 1, BoardSystem::BOARD_ARRAY_Y - 1); below >= 0; --below) {
            if (board->isBoardSolid(x, below)) {
                row = below + 1;
                break;
            }
        }
    }
    open.push_back({{x, row}, parent});
    if (&open == m_listed.open && BoardSystem::isValid(x, row)) {
        m_listed.tiles.set(size_t(x * BoardSystem::BOARD_ARRAY_Y + row));
    }
}

// During a search one bit per tile answers at once; for other lists, or a tile off the board, both
// lists are scanned. The bit index must be computed exactly as where the marks are set.
bool PimoGrakSystem::isListed(int x, int y, const NavigationList& open, const NavigationList& closed) const {
    // Nodes only move from open to closed during a search: what was ever
    // added is what the two lists hold.
    if (&open == m_listed.open && &closed == m_listed.closed && BoardSystem::isValid(x, y)) {
        return m_listed.tiles.test(size_t(x * BoardSystem::BOARD_ARRAY_Y + y));
    }
    return isPointInNavigationList(x, y, open) || isPointInNavigationList(x, y, closed);
}

void PimoGrakSystem::checkFlyDirection(NavigationPoint* point, NavigationList& open, NavigationList& closed,
                                       BoardFlags, int direction) {
    const int x = point->tile.x;
    const int y = point->tile.y + direction;
    // Only the bits within the mask are compared, so bits outside it don't stop the flight, while
    // any other bit inside it does.
    if (!BoardSystem::isValid(x, y) || (board->word(x, y) & k_pureWindMask) != k_windBit ||
        isListed(x, y, open, closed)) {
        return;
    }
    addPointToOpenNavigationList(x, y, point, open);
}

void PimoGrakSystem::checkWalkDirection(NavigationPoint* point, NavigationList& open, NavigationList& closed,
                                        BoardFlags ownBit, int direction) {
    const int x = point->tile.x;
    const int y = point->tile.y;
    const int nx = x + direction;
    // From the wind there is only the sideways exit on the same row; the jump below is never
    // tried.
    if (board->isBoardFlagRaised(x, y, BoardFlag_Wind)) {
        if (!isListed(nx, y, open, closed) && isWalkableFieldFromStream(nx, y, x, y, ownBit)) {
            addPointToOpenNavigationList(nx, y, point, open);
        }
        return;
    }
    if (!isListed(nx, y, open, closed) && isWalkableField(nx, y, ownBit)) {
        addPointToOpenNavigationList(nx, y, point, open);
        return;
    }
    // Reached when the level tile is blocked or already listed. From (4, 2) to the right, (5, 2)
    // is tried first and then (5, 3).
    if (!isListed(nx, y + 1, open, closed) && isJumpableField(nx, y + 1, x, ownBit)) {
        addPointToOpenNavigationList(nx, y + 1, point, open);
    }
}

// The order decides ties, because the earliest listed of equally distant points is expanded first:
// in the wind up and down come before the sides, elsewhere the sides come first, and right before
// left.
void PimoGrakSystem::checkNeighborFields(NavigationPoint* point, NavigationList& open, NavigationList& closed,
                                         BoardFlags ownBit) {
    if (board->isBoardFlagRaised(point->tile.x, point->tile.y, BoardFlag_Wind)) {
        checkFlyDirection(point, open, closed, ownBit, 1);
        checkFlyDirection(point, open, closed, ownBit, -1);
        checkWalkDirection(point, open, closed, ownBit, 1);
        checkWalkDirection(point, open, closed, ownBit, -1);
    } else {
        checkWalkDirection(point, open, closed, ownBit, 1);
        checkWalkDirection(point, open, closed, ownBit, -1);
        checkFlyDirection(point, open, closed, ownBit, 1);
        checkFlyDirection(point, open, closed, ownBit, -1);
    }
}

int PimoGrakSystem::navPointDistance(const IntVec2& a, const IntVec2& b) {
    return std::abs(a.x - b.x) + std::abs(a.y - b.y);
}

// Removes the point from the list as well as returning it, and the list must not be empty. Only
// the distance left to the target counts, not the steps already made, so the route found need not
// be the shortest.
NavigationPoint PimoGrakSystem::getLowestDistancePoint(NavigationList& list, const IntVec2& target) {
    auto best = list.begin();
    int bestDistance = navPointDistance(best->tile, target);
    for (auto it = std::next(list.begin()); it != list.end(); ++it) {
        const int distance = navPointDistance(it->tile, target);
        if (distance < bestDistance) {
            best = it;
            bestDistance = distance;
        }
    }
    const NavigationPoint point = *best;
    list.erase(best);
    return point;
}

bool PimoGrakSystem::containsPoint(const NavigationList& list, const IntVec2& tile) {
    return isPointInNavigationList(tile.x, tile.y, list);
}

bool PimoGrakSystem::isPointInNavigationList(int x, int y, const NavigationList& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const NavigationPoint& point) { return point.tile.x == x && point.tile.y == y; });
}

// Rows are ignored, and of equally near columns the point listed first wins.
NavigationPoint PimoGrakSystem::findClosetsXPoint(const NavigationList& list, const IntVec2& target) {
    const NavigationPoint* best = nullptr;
    for (const NavigationPoint& point : list) {
        if (!best || std::abs(point.tile.x - target.x) < std::abs(best->tile.x - target.x)) {
            best = &point;
        }
    }
    return best ? *best : k_noPoint;
}

// Equal distances are settled by the nearer column: for target (5, 5), both (3, 5) and (5, 3) are
// 2 away, and (5, 3) wins with a column difference of 0.
NavigationPoint PimoGrakSystem::findNearestPoint(const NavigationList& list, const IntVec2& target) {
    const NavigationPoint* best = nullptr;
    for (const NavigationPoint& point : list) {
        if (!best) {
            best = &point;
            continue;
        }
        const int distance = navPointDistance(point.tile, target);
        const int bestDistance = navPointDistance(best->tile, target);
        if (distance < bestDistance ||
            (distance == bestDistance && std::abs(point.tile.x - target.x) < std::abs(best->tile.x - target.x))) {
            best = &point;
        }
    }
    return best ? *best : k_noPoint;
}

// The end is looked up by tile, so the caller may pass a point without a parent; the parents come
// from the match in closed. An end that was never expanded leaves the route empty.
void PimoGrakSystem::buildWalkingRoute(const NavigationList& closed, const NavigationPoint& end,
                                       NavigationList& route) const {
    route.clear();
    auto found = std::find_if(closed.begin(), closed.end(),
                              [&](const NavigationPoint& point) { return sameTile(point.tile, end.tile); });
    if (found == closed.end()) {
        return;
    }
    for (const NavigationPoint* point = &*found; point; point = point->parent) {
        route.push_back(*point);
    }
    route.pop_back(); // the character's own tile
    if (route.empty()) {
        return;
    }
    // From the next step toward the end, the end itself not examined: the
    // character stops on the first red button on its way.
    for (auto it = std::prev(route.end()); it != route.begin(); --it) {
        if (board->isBoardFlagRaised(it->tile.x, it->tile.y - 1, BoardFlag_RedButton)) {
            // Drops everything beyond the button. With D, C, B, A stored end first and B above a
            // button, D and C go, and B becomes the new end.
            route.erase(route.begin(), it);
            return;
        }
    }
}

// An empty route starts the timer once and any non-empty one stops it. After the limit the
// character's own tile becomes its super target, so it gives up; the timer stays running, so
// further calls with an empty route do the same.
void PimoGrakSystem::resetSuperTarget(const NavigationList& route, const BoardPosition* position, const World& world,
                                      bool isPimo) {
    bool& running = isPimo ? pimoNoRouteRunning : grakNoRouteRunning;
    uint64_t& start = isPimo ? pimoNoRouteStart : grakNoRouteStart;
    if (!route.empty()) {
        running = false;
        return;
    }
    const uint64_t now = uint64_t(world.currentTime);
    if (!running) {
        running = true;
        start = now;
    } else if (now - start > routeTimeLimit) {
        superTargetOf(isPimo) = tileOf(*position);
    }
}

void PimoGrakSystem::calculateWalkPath(World& world, Controllable* controllable, const BoardPosition* position,
                                       bool isPimo) {
    if (isPimo) {
        calculateWalkPath(world, controllable, position, pimoTarget, pimoClosed, pimoOpen, pimoRoute, true, true);
    } else {
        calculateWalkPath(world, controllable, position, grakTarget, grakClosed, grakOpen, grakRoute, false, true);
    }
}

// The target is narrowed to what can be reached, while the super target keeps the original wish;
// that is why arriving at the one switches to the other.
void PimoGrakSystem::calculateWalkPath(World& world, Controllable* controllable, const BoardPosition* position,
                                       IntVec2& target, NavigationList& closed, NavigationList& open,
                                       NavigationList& route, bool isPimo, bool takeStep) {
    const IntVec2 own = tileOf(*position);
    if (sameTile(own, target)) {
        // Arrived: the next call heads for the super target.
        if (!sameTile(own, superTargetOf(isPimo))) {
            target = superTargetOf(isPimo);
        }
        resetSuperTarget(route, position, world, isPimo);
        return;
    }
    closed.clear();
    open.clear();
    route.clear();
    struct Listing {
        ListedTiles& listed;
        // Runs on the early returns too. Marks left attached to these lists would give stale
        // answers once the lists are changed outside a search.
        ~Listing() { listed.open = listed.closed = nullptr; }
    } listing{m_listed};
    m_listed.tiles.reset();
    m_listed.open = &open;
    m_listed.closed = &closed;
    if (BoardSystem::isValid(own.x, own.y)) {
        m_listed.tiles.set(size_t(own.x * BoardSystem::BOARD_ARRAY_Y + own.y));
    }
    // The start is listed directly, without being dropped to the ground, and its null parent is
    // what ends the walk back when the route is built.
    open.push_back({own, nullptr});
    const BoardFlags ownBit = isPimo ? BoardFlag_Pimo : BoardFlag_Grak;
    bool found = false;
    while (!open.empty()) {
        closed.push_back(getLowestDistancePoint(open, target));
        NavigationPoint* point = &closed.back();
        if (sameTile(point->tile, target)) {
            buildWalkingRoute(closed, *point, route);
            if (!route.empty()) {
                // May be nearer than the tile searched for, when a red button cut the route short.
                target = route.front().tile;
            }
            found = true;
            break;
        }
        checkNeighborFields(point, open, closed, ownBit);
    }
    bool timed = true;
    if (!found) {
        // The landing tile under the target, when it was reached.
        bool landed = false;
        if (target.y >= 0) {
            for (int row = std::min(target.y - 1, BoardSystem::BOARD_ARRAY_Y - 1); row >= 0; --row) {
                if (!board->isBoardSolid(target.x, row)) {
                    continue;
                }
                const IntVec2 landing{target.x, row + 1};
                if (containsPoint(closed, landing)) {
                    landed = true;
                    if (sameTile(landing, own)) {
                        // Already at the best reachable place: the target goes back to the step in
                        // progress, and neither a step nor the timer follows.
                        target = controllable->target;
                        return;
                    }
                    buildWalkingRoute(closed, {landing, nullptr}, route);
                    // False while the character is in the target's column between landing and
                    // target: with target (6, 5), landing (6, 2) and own tile (6, 4), the timer
                    // call at the end is skipped.
                    timed = !(own.x == target.x && own.y >= landing.y && own.y <= target.y);
                    target = landing;
                }
                // Only the first solid tile below the target counts, whether or not its landing
                // was reached.
                break;
            }
        }
        // Else the reached tile whose column is nearest.
        if (!landed) {
            // Closed holds at least the start tile here, so a real point comes back.
            const NavigationPoint nearest = findClosetsXPoint(closed, target);
            if (sameTile(nearest.tile, own)) {
                target = controllable->target;
                return;
            }
            buildWalkingRoute(closed, nearest, route);
            target = nearest.tile;
        }
    }
    if (takeStep && !route.empty()) {
        setNextNavigationPoint(isPimo, controllable, position, world);
    }
    if (timed) {
        resetSuperTarget(route, position, world, isPimo);
    }
}

// True for the eight surrounding tiles; sharing one tile doesn't count.
bool PimoGrakSystem::partnerIsNeighbor(const BoardPosition* a, const BoardPosition* b) {
    const int dx = std::abs(a->x - b->x);
    const int dy = std::abs(a->y - b->y);
    return dx <= 1 && dy <= 1 && (dx | dy) != 0;
}

void PimoGrakSystem::setNextNavigationPoint(bool isPimo, Controllable* controllable, const BoardPosition* position,
                                            World& world) {
    setNavigationPoint(routeOf(isPimo), routeOf(!isPimo), controllable, position, world);
}

void PimoGrakSystem::setNavigationPoint(NavigationList& route, NavigationList& partnerRoute,
                                        Controllable* controllable, const BoardPosition* position, World& world) {
    if (route.empty()) {
        return;
    }
    const IntVec2 next = route.back().tile;
    Character partner;
    bool take = true;
    // A partner already on hold is ignored, otherwise both could wait for each other.
    if (partnerOf(world, *controllable, partner) && !partner.controllable->hold) {
        const bool partnerMoves = !partnerRoute.empty();
        if (partnerMoves && partnerIsNeighbor(position, partner.position) && *partner.state != PimoGrak_Flying) {
            take = false;
        } else if ((partnerMoves && sameTile(next, partnerRoute.back().tile)) ||
                   sameTile(next, partner.controllable->target)) {
            take = false;
        }
    }
    if (take) {
        controllable->target = next;
        route.pop_back();
    } else {
        // The step stays in the route, since it was not taken.
        controllable->hold = true;
    }
    // The character is told by the route's address, so the member list itself must be passed, not
    // a copy. Taking the last step empties the route and so starts the timer.
    resetSuperTarget(route, position, world, &route == &pimoRoute);
}

// Without a route the character stays where it is.
void PimoGrakSystem::setSuperTarget(bool isPimo, const BoardPosition* position) {
    NavigationList& route = routeOf(isPimo);
    IntVec2& superTarget = superTargetOf(isPimo);
    if (route.empty()) {
        superTarget = tileOf(*position);
        return;
    }
    if (!sameTile(route.front().tile, superTargetOf(!isPimo))) {
        superTarget = route.front().tile;
        return;
    }
    // Never the partner's place: one tile short of it.
    route.pop_front();
    // If the partner's place was the only step, nothing remains and the own tile is used. With (7,
    // 2), (6, 2) stored end first and the partner bound for (7, 2), the end becomes (6, 2), and
    // the walking target follows so that it agrees with the shortened route.
    const IntVec2 end = route.empty() ? tileOf(*position) : route.front().tile;
    superTarget = end;
    (isPimo ? pimoTarget : grakTarget) = end;
}

void PimoGrakSystem::setPimoSuperTarget(const BoardPosition* position) {
    setSuperTarget(true, position);
}

void PimoGrakSystem::setGrakSuperTarget(const BoardPosition* position) {
    setSuperTarget(false, position);
}

} // namespace pimoandgrak
