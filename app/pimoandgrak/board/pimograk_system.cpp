/*
 * Drives the two characters as a state machine fed from two sides. In each tick the state handler
 * runs first and picks a new state from the board, the controllable's target and the planned
 * route; the animation step then moves the frame on and turns a finished one-shot animation into
 * its follow-up state, which the handler sees on the next tick. Each character has its own target,
 * super target and three search lists in the system, and these must be reset together. awake3 has
 * to run before the first tick, since it fills the targets and makes the first route search.
 */
#include "pimoandgrak/board/pimograk_system.h"

#include <algorithm>
#include <cmath>

#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/dust_cloud.h"
#include "pimoandgrak/board/pimograk_internal.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "world/sprite_animation.h"
#include "yl_assets/resource_cache.h"

namespace pimoandgrak {

using yorla::Entity;
using yorla::IntVec2;
using yorla::entity::World;

namespace {

// Walking is not listed because the walk animation is started again as each tile is decided.
// Falling, Holding and Idle are not listed because doAnimation requests their animation on every
// step.
bool loops(PimoGrakState state) {
    return state == PimoGrak_Beaming || state == PimoGrak_Flying || state == PimoGrak_Hovering;
}

// Every active Controllable's selected flag := select(slot, controllable).
template <class Select> void selectEach(World& world, Select select) {
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        Controllable* controllable = activeComponent<Controllable>(world, slot);
        if (controllable && isActiveSlot(world, slot)) {
            // The selector runs before the assignment, so it still sees the old flag; the switch
            // below depends on that.
            controllable->selected = select(slot, *controllable);
        }
    }
}

} // namespace

PimoGrakSystem::PimoGrakSystem(const yorla::ResourceCache* cache, const BoardSystem* boardSystem,
                               AnimationSystem* animations)
    : resourceCache(cache), board(boardSystem), animationSystem(animations) {}

void pimoGrak_selectPimo(World& world) {
    selectEach(world, [&](uint32_t slot, const Controllable&) {
        return activeComponent<Pimo>(world, slot) != nullptr;
    });
}

// This keeps exactly one character selected only if exactly one was before: true and false become
// false and true, but two false flags both become true. pimoGrak_selectPimo sets up that starting
// point.
void pimoGrak_switchCharacter(World& world) {
    selectEach(world, [](uint32_t, const Controllable& controllable) { return !controllable.selected; });
}

// The lists are emptied along with the target because their nodes point at parents in the closed
// list and belong to the old search. Afterwards the route is empty, so its front and back must not
// be read until a search has filled it.
void PimoGrakSystem::setPimoTarget(int x, int y) {
    pimoTarget = {x, y};
    pimoClosed.clear();
    pimoOpen.clear();
    pimoRoute.clear();
}

void PimoGrakSystem::setGrakTarget(int x, int y) {
    grakTarget = {x, y};
    grakClosed.clear();
    grakOpen.clear();
    grakRoute.clear();
}

void PimoGrakSystem::setPimoTarget(World& world, int x, int y, Controllable* controllable,
                                   const BoardPosition* position) {
    // The target is dropped to the ground first: a request for (4, 9) with the nearest solid tile
    // below at row 5 plans toward (4, 6).
    setPimoTarget(x, landingRow(x, y));
    calculateWalkPath(world, controllable, position, pimoTarget, pimoClosed, pimoOpen, pimoRoute, true, false);
}

void PimoGrakSystem::setGrakTarget(World& world, int x, int y, Controllable* controllable,
                                   const BoardPosition* position) {
    setGrakTarget(x, landingRow(x, y));
    calculateWalkPath(world, controllable, position, grakTarget, grakClosed, grakOpen, grakRoute, false, false);
}

// The route is stored end first, so the next step is at the back. Calling back() on an empty list
// is undefined, which is why holdExitCheck tests the route before reading it.
IntVec2 PimoGrakSystem::getNextNavigationPoint(bool isPimo) const {
    return (isPimo ? pimoRoute : grakRoute).back().tile;
}

bool PimoGrakSystem::pimoIsAtSuperTarget(const BoardPosition* position) const {
    return sameTile(tileOf(*position), pimoSuperTarget);
}

bool PimoGrakSystem::grakIsAtSuperTarget(const BoardPosition* position) const {
    return sameTile(tileOf(*position), grakSuperTarget);
}

// Unlike setPimoTarget and setGrakTarget, this leaves the search lists as they are.
void PimoGrakSystem::resetTarget(const Controllable* controllable, bool& flag, bool isPimo) {
    flag = false;
    (isPimo ? pimoTarget : grakTarget) = controllable->target;
}

void PimoGrakSystem::showDust(World& world, const Transform* transform, Entity dust) const {
    dustCloud_show(world, *animationSystem, *transform, dust);
}

// checkForNextPimoGrakState treats such a tile as a place to hover even when the tile itself has
// no Wind flag.
bool PimoGrakSystem::isBlowingOneTwoTilesBelow(int x, int y) const {
    return board->isBoardFree(x, y - 1) && board->isBoardFlagRaised(x, y - 2, BoardFlag_BlowingOne);
}

namespace {

// Scans the column from `from` in steps of `step` over the board rows: true
// when Pimo or Grak comes before a Blowing One.
bool pimoOrGrakBeforeBlowingOne(const BoardSystem& board, int x, int from, int step) {
    if (x < 0 || x >= BoardSystem::BOARD_ARRAY_X) {
        return false;
    }
    // A start outside rows 0 to 17 ends the loop at once and gives false. The Blowing One is
    // tested first, so it also wins in a tile that carries both flags.
    for (int y = std::clamp(from, -1, 18); isBoardRow(y); y += step) {
        if (board.isBoardFlagRaised(x, y, BoardFlag_BlowingOne)) {
            return false;
        }
        if (board.isBoardFlagRaised(x, y, BoardFlag_Pimo) || board.isBoardFlagRaised(x, y, BoardFlag_Grak)) {
            return true;
        }
    }
    return false;
}

} // namespace

// From row 8 with Grak at row 5, rows 7, 6 and 5 are read and the answer is true; a Blowing One at
// row 6 would end the scan with false. The own row is left out so that a character does not find
// itself.
bool PimoGrakSystem::isPimoOrGrakInWindBelow(int x, int y) const {
    return pimoOrGrakBeforeBlowingOne(*board, x, y - 1, -1);
}

bool PimoGrakSystem::isPimoOrGrakInWindAbove(int x, int y) const {
    return pimoOrGrakBeforeBlowingOne(*board, x, y + 1, +1);
}

bool PimoGrakSystem::isPimoOrGrakBelowAndWindlost(int x, int y) const {
    return board->isBoardFree(x, y - 2) &&
           (board->isBoardFlagRaised(x, y - 1, BoardFlag_Pimo) || board->isBoardFlagRaised(x, y - 1, BoardFlag_Grak));
}

int PimoGrakSystem::landingRow(int x, int y) const {
    // Rows above the board are never solid: start at the first that may land.
    for (int row = std::min(y, BoardSystem::BOARD_ARRAY_Y); row >= 0; --row) {
        if (board->isBoardSolid(x, row - 1)) {
            return row;
        }
    }
    return y;
}

// The lookup checks the asset type, which is what makes the static_cast valid. The result is
// dereferenced at once, so the animation's asset must be available.
const yorla::SpriteAnimation& PimoGrakSystem::spriteAnimationOf(const Animation& animation) const {
    return *static_cast<const yorla::SpriteAnimation*>(
        resourceCache->lookupDataTypeChecked(animation.spriteAnimation.get(), yorla::SpriteAnimation::k_assetType));
}

void PimoGrakSystem::startAnimation(Character& c, uint32_t which) const {
    animationSystem->startAnimation(c.animation, AnimationEnum(which));
}

// A slot with both components counts as Pimo. A missing Collision does not make the result false,
// so callers must test that pointer; after a false result the view may be only partly filled and
// must not be used.
bool PimoGrakSystem::characterAt(World& world, uint32_t slot, Character& out) const {
    Pimo* pimo = activeComponent<Pimo>(world, slot);
    Grak* grak = pimo ? nullptr : activeComponent<Grak>(world, slot);
    if (!pimo && !grak) {
        return false;
    }
    out.isPimo = pimo != nullptr;
    out.state = pimo ? &pimo->state : &grak->state;
    out.collision = activeComponent<Collision>(world, slot);
    out.controllable = activeComponent<Controllable>(world, slot);
    out.position = activeComponent<BoardPosition>(world, slot);
    out.transform = activeComponent<Transform>(world, slot);
    out.animation = activeComponent<Animation>(world, slot);
    return out.controllable && out.position && out.transform && out.animation;
}

bool PimoGrakSystem::partnerOf(World& world, const Controllable& controllable, Character& out) const {
    // The handle is checked before its index is used, because a partner that no longer exists must
    // not lead to whatever occupies its slot.
    return world.isEntityValid(controllable.partner) && isActiveSlot(world, controllable.partner.index()) &&
           characterAt(world, controllable.partner.index(), out);
}

void PimoGrakSystem::awake3(World& world) {
    resetRequested = false;
    lastAnimationTime = 0;
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        BoardPosition* position = activeComponent<BoardPosition>(world, slot);
        Controllable* controllable = activeComponent<Controllable>(world, slot);
        if (!isActiveSlot(world, slot) || !position || !controllable) {
            continue;
        }
        controllable->target = tileOf(*position);
        const int row = landingRow(position->x, position->y);
        if (Pimo* pimo = activeComponent<Pimo>(world, slot)) {
            pimo->state = PimoGrak_Idle;
            // The super target keeps the tile as placed, while the search target uses the landing
            // row. A Pimo placed at (3, 9) above ground solid at row 4 gets super target (3, 9)
            // and target (3, 5).
            pimoSuperTarget = tileOf(*position);
            setPimoTarget(position->x, row);
            calculateWalkPath(world, controllable, position, pimoTarget, pimoClosed, pimoOpen, pimoRoute, true, false);
        } else if (Grak* grak = activeComponent<Grak>(world, slot)) {
            grak->state = PimoGrak_Idle;
            grakSuperTarget = tileOf(*position);
            setGrakTarget(position->x, row);
            calculateWalkPath(world, controllable, position, grakTarget, grakClosed, grakOpen, grakRoute, false, false);
        }
    }
}

void PimoGrakSystem::tick(const yorla::ComponentPool& pool, World& world) {
    const uint64_t now = uint64_t(world.currentTime);
    // The decision is made once per tick, so both characters step together. Time is restarted from
    // now and late steps are not caught up: with ticks of 16,667 us the steps fall at 50,001 and
    // 100,002 us, every third tick.
    const bool animationStep = now > lastAnimationTime + animationPeriod;
    if (animationStep) {
        lastAnimationTime = now;
    }
    for (uint32_t slot = 0; slot < pool.slotCount; ++slot) {
        Character c;
        if (!isActiveSlot(world, slot) || !characterAt(world, slot, c)) {
            continue;
        }
        // A reset makes the current tile both target and super target and empties the route, so
        // the character has nowhere left to go.
        if (resetRequested) {
            const IntVec2 tile = tileOf(*c.position);
            if (c.isPimo) {
                setPimoTarget(tile.x, tile.y);
                pimoSuperTarget = tile;
            } else {
                setGrakTarget(tile.x, tile.y);
                grakSuperTarget = tile;
            }
        }
        // Without an enabled Collision the character neither moves nor decides, but its animation
        // still runs and can still change its state.
        if (c.collision && c.collision->enabled) {
            handleState(world, c);
        }
        if (animationStep) {
            doAnimation(c);
        }
    }
    // The request is cleared after the loop, not inside it, so that both characters get to see it.
    resetRequested = false;
}

void PimoGrakSystem::frame2(World&) {}

void PimoGrakSystem::debugUI(const World&) const {}

void PimoGrakSystem::reactToSpeechBubble(World& world, Character& c) const {
    const Entity bubble = c.controllable->talk;
    if (!world.isEntityValid(bubble)) {
        return;
    }
    Talk* talk = hasComponent<Talk>(world, bubble.index());
    const Transform* place = hasComponent<Transform>(world, bubble.index());
    if (!talk || !place || talk->state == Talk_Spent) {
        return;
    }
    // The limits are half a tile each way: 1/64 of the width for 32 columns and 1/36 of the height
    // for 18 rows.
    const bool near = std::fabs(place->position.x - c.transform->position.x) < 1.0f / 64.0f &&
                      std::fabs(place->position.y - c.transform->position.y) < 1.0f / 36.0f;
    // A character reacts to its partner's bubble only.
    const TalkState partners = c.isPimo ? Talk_GrakBubbleFlying : Talk_PimoBubbleFlying;
    if (!near || talk->state != partners) {
        return;
    }
    // Only an idle character shows the emotion, but the bubble is asked to burst in any state.
    // That change of the bubble's state also keeps the reaction from repeating on the next tick.
    if (*c.state == PimoGrak_Idle || *c.state == PimoGrak_IdleVariation) {
        *c.state = PimoGrak_Emotion;
        startAnimation(c, Animation_Emotion);
    }
    talk->state = Talk_BurstRequested;
}

void PimoGrakSystem::replanAndDecide(World& world, Character& c) {
    // The search comes first because it may move the controllable's target, which the decision
    // then reads.
    calculateWalkPath(world, c.controllable, c.position, c.isPimo);
    checkForNextPimoGrakState(world, c);
}

void PimoGrakSystem::hover(Character& c) const {
    *c.state = PimoGrak_Hovering;
    startAnimation(c, Animation_Hover);
}

// One case runs per tick, and a state set here is usually handled on the next one. States without
// a case, such as Jumping, Turning or Landing, wait for doAnimation to finish their animation.
void PimoGrakSystem::handleState(World& world, Character& c) {
    reactToSpeechBubble(world, c);
    BoardPosition& p = *c.position;
    Controllable& controllable = *c.controllable;
    switch (*c.state) {
    case PimoGrak_EmotionDone:
    case PimoGrak_WontFallDone:
    case PimoGrak_WontClimbDone:
    case PimoGrak_WontTalkDone:
        // Giving up the old target stops the character from repeating the refused move straight
        // away; Idle plans anew on the next tick.
        controllable.target = tileOf(p);
        *c.state = PimoGrak_Idle;
        break;
    case PimoGrak_Falling:
        fallStep(world, c);
        // fallStep sets Landing only on the tick that reaches the ground, so the landing animation
        // and the dust start once per fall.
        if (*c.state == PimoGrak_Landing) {
            startAnimation(c, Animation_Land);
            showDust(world, c.transform, controllable.dust);
        }
        break;
    case PimoGrak_Flying:
        flyDecision(world, c);
        break;
    case PimoGrak_WindStop:
        p.y = controllable.target.y;
        hover(c);
        break;
    case PimoGrak_Holding:
        // The exit check must come first: it may clear the hold flag, and the decision after it
        // reads that flag to stay, fall or go to Idle.
        holdExitCheck(world, c);
        checkForNextPimoGrakState(world, c);
        break;
    case PimoGrak_Hovering:
        // The route is searched again before the target is read. In wind the character then flies
        // if the target is free in its own column, moves on if it is in another, and otherwise
        // keeps hovering.
        calculateWalkPath(world, c.controllable, c.position, c.isPimo);
        if (board->isBoardFlagRaised(p.x, p.y, BoardFlag_Wind)) {
            const IntVec2 target = controllable.target;
            if (p.y != target.y && p.x == target.x && board->isBoardFree(target)) {
                *c.state = PimoGrak_Flying;
                startAnimation(c, Animation_Fly);
            } else if (p.x != target.x) {
                checkForNextPimoGrakState(world, c);
            }
        } else if (board->isCharacter(p.x, p.y - 1)) {
            *c.state = PimoGrak_Idle;
        } else {
            windLost(c);
        }
        break;
    case PimoGrak_Idle:
    case PimoGrak_IdleVariation:
        replanAndDecide(world, c);
        break;
    case PimoGrak_JumpDone:
    case PimoGrak_WalkDone:
        checkForNextPimoGrakState(world, c);
        break;
    case PimoGrak_Landed: {
        IntVec2& superTarget = superTargetOf(c.isPimo);
        // If the super target is (4, 6) and the character has come to rest at (4, 5), the super
        // target moves down to (4, 5), since the character would otherwise keep aiming at the tile
        // it fell from.
        const bool superTargetAbove = superTarget.x == p.x && superTarget.y == p.y + 1;
        if (controllable.windlost || superTargetAbove) {
            superTarget = tileOf(p);
        }
        if (c.isPimo) {
            setPimoTarget(p.x, p.y);
        } else {
            setGrakTarget(p.x, p.y);
        }
        controllable.target = tileOf(p);
        // The flag is cleared after its use above, so a later ordinary fall keeps its super
        // target.
        controllable.windlost = false;
        checkForNextPimoGrakState(world, c);
        break;
    }
    case PimoGrak_Arrived:
        // An unfinished route is continued within the same tick, without a stop in Idle.
        if (sameTile(tileOf(p), superTargetOf(c.isPimo)) || routeOf(c.isPimo).empty()) {
            *c.state = PimoGrak_Idle;
        } else {
            replanAndDecide(world, c);
        }
        break;
    case PimoGrak_TalkStart: {
        const Entity bubble = controllable.talk;
        // The bubble is optional: without a valid one the character still goes through its talk
        // animation.
        if (world.isEntityValid(bubble)) {
            Talk* talk = hasComponent<Talk>(world, bubble.index());
            Transform* place = hasComponent<Transform>(world, bubble.index());
            if (talk) {
                talk->state = c.isPimo ? Talk_PimoStartsSpeaking : Talk_GrakStartsSpeaking;
            }
            if (place) {
                place->position.x = c.transform->position.x;
                place->position.y = c.transform->position.y;
            }
        }
        *c.state = PimoGrak_Talking;
        startAnimation(c, Animation_Talk);
        break;
    }
    case PimoGrak_Walking:
        walkStep(world, c);
        break;
    default:
        break;
    }
}

void PimoGrakSystem::checkForNextPimoGrakState(World& world, Character& c) {
    BoardPosition& p = *c.position;
    Controllable& controllable = *c.controllable;
    const int x = p.x;
    const int y = p.y;
    // There is no return here, so a hold or a fall can still replace Idle. With the target on the
    // own tile the column test below succeeds and no sideways move follows.
    if (board->isBoardFlagRaised(x, y - 1, BoardFlag_RedButton)) {
        controllable.target = tileOf(p);
        *c.state = PimoGrak_Idle;
    }
    if (controllable.hold) {
        *c.state = PimoGrak_Holding;
        // Holding does not keep a character in the air: with a free tile below, it falls.
        if (x >= 0 && x < BoardSystem::BOARD_ARRAY_X && board->isBoardFree(x, y - 1)) {
            *c.state = PimoGrak_Falling;
        }
        return;
    }
    // A released hold passes through Idle, so a fresh route is searched on the next tick before
    // any move.
    if (*c.state == PimoGrak_Holding) {
        *c.state = PimoGrak_Idle;
        return;
    }
    const int tx = controllable.target.x;
    if (x == tx) {
        if (board->isBoardFlagRaised(x, y, BoardFlag_Wind) || isBlowingOneTwoTilesBelow(x, y)) {
            const NavigationList& route = routeOf(c.isPimo);
            // A walker crossing wind at (5, 7) with (6, 7) as its next step takes that point and
            // stays in Walking; without this it would stop to hover in each windy tile.
            const bool sideways = !route.empty() && route.back().tile.x != x && route.back().tile.y == y;
            if (!sameTile(tileOf(p), superTargetOf(c.isPimo)) && sideways && *c.state == PimoGrak_Walking) {
                setNextNavigationPoint(c.isPimo, c.controllable, c.position, world);
                startAnimation(c, Animation_Walk);
            } else {
                hover(c);
            }
            return;
        }
        if (board->isBoardFree(x, y - 1)) {
            *c.state = PimoGrak_Falling;
            return;
        }
        // Idle remains Idle, while Walking first becomes WalkDone. That state comes back here on
        // the next tick and turns into Arrived, where the super target is checked.
        if (*c.state == PimoGrak_Idle || *c.state == PimoGrak_IdleVariation) {
            return;
        }
        *c.state = *c.state == PimoGrak_Walking ? PimoGrak_WalkDone : PimoGrak_Arrived;
        return;
    }
    // A true flipH means facing left. With flipH true and direction 1, or false and -1, the
    // character turns; doAnimation flips it at the end of the turn and sets Arrived, which then
    // decides again.
    const int direction = x < tx ? 1 : -1;
    // Facing the other way: turn first.
    if (c.transform->flipH == (direction == 1)) {
        *c.state = PimoGrak_Turning;
        startAnimation(c, Animation_Turnaround);
        return;
    }
    handleDirection(world, c, direction);
}

void PimoGrakSystem::holdExitCheck(World& world, Character& c) {
    Controllable& controllable = *c.controllable;
    Character partner;
    // With no partner, or with the partner at its super target, there is nothing to wait for.
    if (!partnerOf(world, controllable, partner) ||
        sameTile(tileOf(*partner.position), superTargetOf(partner.isPimo))) {
        controllable.hold = false;
        return;
    }
    const NavigationList& route = routeOf(c.isPimo);
    if (route.empty()) {
        return;
    }
    const IntVec2 next = route.back().tile;
    const NavigationList& partnerRoute = routeOf(partner.isPimo);
    const BoardPosition& p = *c.position;
    // The hold goes on while the next tile is taken, something is on top of the character, the
    // partner is heading for the same tile, or the two are neighbours. For example, a next step of
    // (6, 4) waits while the partner's target is (6, 4).
    const bool keep = !board->isBoardFree(next) || (isBoardRow(p.y + 1) && !board->isBoardFree(p.x, p.y + 1)) ||
                      (!partnerRoute.empty() && sameTile(next, partnerRoute.back().tile)) ||
                      sameTile(next, partner.controllable->target) || partnerIsNeighbor(&p, partner.position);
    if (!keep) {
        controllable.hold = false;
    }
}

void PimoGrakSystem::doAnimation(Character& c) const {
    Animation& animation = *c.animation;
    bool finished = false;
    // The first step after a start only clears the flag, so the first frame is not skipped.
    if (animation.firstFrame) {
        animation.firstFrame = false;
    } else {
        const yorla::SpriteAnimation& asset = spriteAnimationOf(animation);
        // The index packs the animation in the upper 16 bits and the frame, counted over the whole
        // asset, in the lower 16: 0x0002000A is animation 2, frame 10.
        const uint32_t value = uint32_t(animation.imageIndex);
        const uint32_t index = value >> 16;
        const uint32_t frame = value & 0xFFFF;
        // An index or frame the asset does not have counts as finished.
        if (index >= asset.animations.count() || frame >= asset.frames.count()) {
            finished = true;
        } else {
            const yorla::SpriteAnimation::Animation& run = asset.animations[index];
            // With firstFrame 8 and frameCount 4, frame 10 moves on to 11. At 11 the test 12 < 12
            // fails, so a looping state returns to 8 and any other state stays on 11 and counts as
            // finished.
            if (frame + 1 < uint32_t(run.firstFrame) + run.frameCount) {
                animation.imageIndex = int32_t(value + 1);
            } else if (loops(*c.state)) {
                animation.imageIndex = int32_t(index << 16 | run.firstFrame);
            } else {
                finished = true;
            }
        }
    }
    PimoGrakState& state = *c.state;
    bool& flipH = c.transform->flipH;
    // These states do not wait for a finished animation: their animation is requested at every
    // step, which also covers the ways into Idle or Falling that start none themselves.
    switch (state) {
    case PimoGrak_BeamStart:
        startAnimation(c, Animation_Beam);
        state = PimoGrak_Beaming;
        return;
    case PimoGrak_Falling:
        startAnimation(c, Animation_Fall);
        return;
    case PimoGrak_Holding:
    case PimoGrak_Idle:
        startAnimation(c, Animation_Idle);
        return;
    default:
        break;
    }
    if (!finished) {
        return;
    }
    // States ending in Done, and Landed and Arrived, hand control back to handleState on the next
    // tick. The turning states flip the sprite only now, so the turn plays in the old orientation.
    switch (state) {
    case PimoGrak_Emotion: state = PimoGrak_EmotionDone; break;
    case PimoGrak_IdleVariation:
    case PimoGrak_Talking:
    case PimoGrak_TalkStart: state = PimoGrak_Idle; break;
    case PimoGrak_Jumping: state = PimoGrak_JumpDone; break;
    case PimoGrak_Landing: state = PimoGrak_Landed; break;
    case PimoGrak_TurnToTalk:
        state = PimoGrak_TalkStart;
        flipH = !flipH;
        break;
    case PimoGrak_Turning:
        state = PimoGrak_Arrived;
        flipH = !flipH;
        break;
    case PimoGrak_TurnToWontFall:
        state = PimoGrak_WontFall;
        flipH = !flipH;
        // handleState has no case for WontFall or WontClimb, so the refusal animation must be
        // started here.
        startAnimation(c, Animation_WontFall);
        break;
    case PimoGrak_TurnToWontClimb:
        state = PimoGrak_WontClimb;
        flipH = !flipH;
        startAnimation(c, Animation_WontClimb);
        break;
    case PimoGrak_WindLost: state = PimoGrak_Falling; break;
    case PimoGrak_WontFall: state = PimoGrak_WontFallDone; break;
    case PimoGrak_WontClimb: state = PimoGrak_WontClimbDone; break;
    case PimoGrak_WontTalk: state = PimoGrak_WontTalkDone; break;
    default: break;
    }
}

} // namespace pimoandgrak
