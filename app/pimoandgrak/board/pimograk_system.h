// The two player characters, Pimo and Grak: per character a target tile, a
// super target (where the player sent it) and a route between them found by a
// greedy best-first search over the board; every fixed-step tick each
// character's state machine walks, jumps, falls, flies in wind, holds for its
// partner and talks, and every 41,667 us of tick time its animation steps.
// Positions are compared with tile centres in display pixels, so results
// follow the board's display statics. Main thread only.
#pragma once

#include <bitset>
#include <cstdint>
#include <list>

#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "world/world.h"
#include "yl_core/yl_math_types.h"

namespace yorla {
class ResourceCache;
class SpriteAnimation;
} // namespace yorla

namespace pimoandgrak {

class AnimationSystem;
class BoardSystem;
enum BoardFlags : int32_t;

// One search node; the parent lies in the closed list (null for the start).
struct NavigationPoint {
    yorla::IntVec2 tile;
    NavigationPoint* parent;
};

// Nodes in insertion order; nodes keep their address while listed.
using NavigationList = std::list<NavigationPoint>;

// Selects Pimo, as a level starts: every active Controllable's selected flag
// := whether its entity has an active Pimo.
void pimoGrak_selectPimo(yorla::entity::World& world);
// Selects the other character: every active Controllable's selected flag
// turned over.
void pimoGrak_switchCharacter(yorla::entity::World& world);

class PimoGrakSystem : public yorla::entity::DefaultSystem {
public:
    // The lists stay empty and the targets zero until awake3.
    PimoGrakSystem(const yorla::ResourceCache* cache, const BoardSystem* board, AnimationSystem* animations);
    // Nodes point at their parents in the same system's lists.
    PimoGrakSystem(const PimoGrakSystem&) = delete;
    PimoGrakSystem& operator=(const PimoGrakSystem&) = delete;

    // Target := (x, y) and the character's three lists emptied.
    void setPimoTarget(int x, int y);
    void setGrakTarget(int x, int y);
    // Target := (x, landing row of (x, y)), lists emptied, then a search
    // without taking a step.
    void setPimoTarget(yorla::entity::World& world, int x, int y, Controllable* controllable,
                       const BoardPosition* position);
    void setGrakTarget(yorla::entity::World& world, int x, int y, Controllable* controllable,
                       const BoardPosition* position);
    yorla::IntVec2 getPimoTarget() const { return pimoTarget; }
    yorla::IntVec2 getGrakTarget() const { return grakTarget; }
    // The route's last tile; the route must not be empty.
    yorla::IntVec2 getPimoRouteTarget() const { return pimoRoute.front().tile; }
    yorla::IntVec2 getGrakRouteTarget() const { return grakRoute.front().tile; }
    // The next step; the route must not be empty.
    yorla::IntVec2 getNextNavigationPoint(bool isPimo) const;
    bool pimoIsAtSuperTarget(const BoardPosition* position) const;
    bool grakIsAtSuperTarget(const BoardPosition* position) const;
    // After a tap-planned route: its end becomes the super target, unless
    // that is the partner's super target; then the end is dropped and the
    // super target and target become the new end (the own tile for none).
    void setPimoSuperTarget(const BoardPosition* position);
    void setGrakSuperTarget(const BoardPosition* position);
    // flag := false; the character's target := Controllable.target.
    void resetTarget(const Controllable* controllable, bool& flag, bool isPimo);
    // The dust entity shown at the lower left of the character's tile.
    void showDust(yorla::entity::World& world, const Transform* transform, yorla::Entity dust) const;

    // Board questions about the column of (x, y); all total.
    bool isBlowingOneTwoTilesBelow(int x, int y) const;
    bool isPimoOrGrakInWindBelow(int x, int y) const;
    bool isPimoOrGrakInWindAbove(int x, int y) const;
    bool isPimoOrGrakBelowAndWindlost(int x, int y) const;
    // The row a character at (x, y) comes to rest on; y when there is no ground.
    int landingRow(int x, int y) const;

    // Route search toward `target` (updated to the route's end or fallback);
    // the short form uses the character's own target and lists and steps.
    void calculateWalkPath(yorla::entity::World& world, Controllable* controllable, const BoardPosition* position,
                           yorla::IntVec2& target, NavigationList& closed, NavigationList& open,
                           NavigationList& route, bool isPimo, bool takeStep);
    void calculateWalkPath(yorla::entity::World& world, Controllable* controllable, const BoardPosition* position,
                           bool isPimo);
    void checkNeighborFields(NavigationPoint* point, NavigationList& open, NavigationList& closed,
                             BoardFlags ownBit);
    void checkWalkDirection(NavigationPoint* point, NavigationList& open, NavigationList& closed, BoardFlags ownBit,
                            int direction);
    void checkFlyDirection(NavigationPoint* point, NavigationList& open, NavigationList& closed, BoardFlags ownBit,
                           int direction);
    bool isWalkableField(int x, int y, BoardFlags ownBit) const;
    bool isJumpableField(int x, int y, int fromX, BoardFlags ownBit) const;
    bool isWalkableFieldFromStream(int x, int y, int fromX, int fromY, BoardFlags ownBit) const;
    // Appends (x, landing row) with the parent: wind keeps the row, otherwise
    // the node drops onto the first solid tile below.
    void addPointToOpenNavigationList(int x, int y, NavigationPoint* parent, NavigationList& open);
    // Removes and returns the nearest node (Manhattan); the first of equals wins.
    // The list must not be empty.
    static NavigationPoint getLowestDistancePoint(NavigationList& list, const yorla::IntVec2& target);
    static int navPointDistance(const yorla::IntVec2& a, const yorla::IntVec2& b);
    static bool containsPoint(const NavigationList& list, const yorla::IntVec2& tile);
    static bool isPointInNavigationList(int x, int y, const NavigationList& list);
    // The first node with the smallest |dx|; (10000, 10000) for an empty list.
    static NavigationPoint findClosetsXPoint(const NavigationList& list, const yorla::IntVec2& target);
    // The first node with the smallest distance, ties to the smaller |dx|;
    // (10000, 10000) for an empty list.
    static NavigationPoint findNearestPoint(const NavigationList& list, const yorla::IntVec2& target);
    // The route from `end` back to the start (excluded), front = end, cut at
    // the first tile above a red button.
    void buildWalkingRoute(const NavigationList& closed, const NavigationPoint& end, NavigationList& route) const;
    // The no-route timer: stopped by a route; past 1.25 s the super target
    // becomes the character's tile, every call.
    void resetSuperTarget(const NavigationList& route, const BoardPosition* position,
                          const yorla::entity::World& world, bool isPimo);
    void setNextNavigationPoint(bool isPimo, Controllable* controllable, const BoardPosition* position,
                                yorla::entity::World& world);
    void setNavigationPoint(NavigationList& route, NavigationList& partnerRoute, Controllable* controllable,
                            const BoardPosition* position, yorla::entity::World& world);
    static bool partnerIsNeighbor(const BoardPosition* a, const BoardPosition* b);

    // Targets from the level's characters, state 9, a first search each.
    void awake3(yorla::entity::World& world) override;
    // Per character: the reset request, the state handler (with an enabled
    // Collision) and, on an animation step, the animation. A slot without
    // Controllable, BoardPosition, Transform and Animation is left alone.
    void tick(const yorla::ComponentPool& pool, yorla::entity::World& world) override;
    // Does nothing.
    void frame2(yorla::entity::World& world) override;
    // Does nothing.
    void debugUI(const yorla::entity::World& world) const;

    const yorla::ResourceCache* resourceCache;
    const BoardSystem* board;
    AnimationSystem* animationSystem;
    uint64_t lastAnimationTime = 0;
    uint64_t animationPeriod = 41667;
    uint64_t routeTimeLimit = 1250000;
    bool pimoNoRouteRunning = false;
    uint64_t pimoNoRouteStart = 0;
    bool grakNoRouteRunning = false;
    uint64_t grakNoRouteStart = 0;
    bool resetRequested = false;
    yorla::IntVec2 grakTarget{0, 0};
    yorla::IntVec2 grakSuperTarget{0, 0};
    yorla::IntVec2 pimoTarget{0, 0};
    yorla::IntVec2 pimoSuperTarget{0, 0};
    NavigationList grakClosed;
    NavigationList grakOpen;
    NavigationList grakRoute;
    NavigationList pimoClosed;
    NavigationList pimoOpen;
    NavigationList pimoRoute;

private:
    // The on-board tiles listed (open or closed) in the running search, so
    // that its membership tests need not walk the lists; only those lists.
    struct ListedTiles {
        std::bitset<576> tiles;
        const NavigationList* open = nullptr;
        const NavigationList* closed = nullptr;
    };
    bool isListed(int x, int y, const NavigationList& open, const NavigationList& closed) const;

    struct Character;
    bool characterAt(yorla::entity::World& world, uint32_t slot, Character& out) const;
    bool partnerOf(yorla::entity::World& world, const Controllable& controllable, Character& out) const;
    const yorla::SpriteAnimation& spriteAnimationOf(const Animation& animation) const;
    void startAnimation(Character& c, uint32_t which) const;

    void handleState(yorla::entity::World& world, Character& c);
    void reactToSpeechBubble(yorla::entity::World& world, Character& c) const;
    void checkForNextPimoGrakState(yorla::entity::World& world, Character& c);
    void handleDirection(yorla::entity::World& world, Character& c, int direction);
    void jump(Character& c, int nx);
    void walkStep(yorla::entity::World& world, Character& c);
    void flyDecision(yorla::entity::World& world, Character& c);
    void fly(yorla::entity::World& world, Character& c, int direction);
    void fallStep(yorla::entity::World& world, Character& c);
    void windLost(Character& c) const;
    void holdExitCheck(yorla::entity::World& world, Character& c);
    void hover(Character& c) const;
    void doAnimation(Character& c) const;
    void replanAndDecide(yorla::entity::World& world, Character& c);

    NavigationList& routeOf(bool isPimo) { return isPimo ? pimoRoute : grakRoute; }
    yorla::IntVec2& superTargetOf(bool isPimo) { return isPimo ? pimoSuperTarget : grakSuperTarget; }
    void setSuperTarget(bool isPimo, const BoardPosition* position);

    ListedTiles m_listed;
};

} // namespace pimoandgrak
