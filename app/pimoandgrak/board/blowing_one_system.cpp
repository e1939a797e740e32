/*
 * Drives the kithling that blows a column of wind upward. doAI chooses its state from the board
 * and places or hides its wind entities, doAnimation steps its frames, and frameSlot loops the
 * animation of the wind entities themselves. The two halves meet in BlowingOne.state: doAI hands a
 * fall over as BlowingOne_Landing, doAnimation turns that into BlowingOne_Blowing when the landing
 * has played, and the next doAI corrects it to blocked if the column demands it.
 */
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/kithlings.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"

namespace pimoandgrak {

using yorla::entity::World;

namespace {

// A kithling in row 0 has 17 rows above it, so this is the longest possible column.
constexpr int k_windTiles = 17;
constexpr float k_rowHeight = 0.055555556f;

struct Wind {
    BlowingWind* wind;
    Sprite* sprite;
    Transform* transform;
    BoardPosition* position;
};

// True only when the entity has all four components. On false, out may be untouched or hold null
// pointers and must not be used.
bool windOf(World& world, yorla::Entity e, Wind& out) {
    if (!world.isEntityValid(e)) {
        return false;
    }
    const uint32_t slot = e.index();
    out = {hasComponent<BlowingWind>(world, slot), hasComponent<Sprite>(world, slot),
           hasComponent<Transform>(world, slot), hasComponent<BoardPosition>(world, slot)};
    return out.wind && out.sprite && out.transform && out.position;
}

void allWindOff(World& world, const BlowingOne& blowing) {
    for (yorla::Entity e : blowing.wind) {
        Wind w;
        if (windOf(world, e, w)) {
            w.wind->enabled = false;
            w.sprite->hide = true;
        }
    }
}

} // namespace

void BlowingOneSystem::checkForNextBlowingOneState(Kithling& k, BlowingOne& blowing) const {
    const int x = k.position->x;
    const int y = k.position->y;
    // Characters stacked in the column, up to the first level element without one.
    int count = 0;
    for (int row = y + 1; row < BoardSystem::BOARD_ARRAY_Y; ++row) {
        // Gaps and kithlings neither count nor end the search, so a character hovering higher in
        // the column is counted too.
        if (board->isCharacter(x, row)) {
            ++count;
        } else if (board->isBoardFlagRaised(x, row, BoardFlag_LevelElement)) {
            break;
        }
    }
    const BlowingOneState before = blowing.state;
    // Falling takes precedence and returns without starting an animation; doAnimation does that.
    if (withoutGround(*k.position)) {
        blowing.state = BlowingOne_Falling;
        return;
    }
    const bool openAbove = y >= 17 || board->isBoardFree(x, y + 1) ||
                           board->isBoardFlagRaised(x, y + 1, BoardFlag_Pimo) ||
                           board->isBoardFlagRaised(x, y + 1, BoardFlag_Grak);
    // One character can be carried, two in the column block the wind, as does a tile above that is
    // neither free nor held by Pimo or Grak.
    blowing.state = count < 2 && openAbove ? BlowingOne_Blowing : BlowingOne_Blocked;
    if (blowing.state != before) {
        start(k,
              blowing.state == BlowingOne_Blowing ? Animation_BlowingOneBlow : Animation_BlowingOneBlocked);
    }
}

void BlowingOneSystem::showBlowingOneWind(World& world, Kithling& k, const BlowingOne& blowing) const {
    if (blowing.state != BlowingOne_Blowing || !k.talkable->enabled) {
        allWindOff(world, blowing);
        return;
    }
    const int x = k.position->x;
    for (int i = 0; i < k_windTiles; ++i) {
        const int row = k.position->y + 1 + i;
        // A tile that holds nothing but wind counts as free, so the wind raised for an earlier
        // frame does not block itself.
        const bool open = board->isBoardFree(x, row) || board->isBoardFlagRaised(x, row, BoardFlag_Pimo) ||
                          board->isBoardFlagRaised(x, row, BoardFlag_Grak);
        // isBoardFree answers true above the board, so the row test is what ends the wind at the
        // top: from row 15 it fills rows 16 and 17 with entities 0 and 1.
        if (row > 17 || !open) {
            return;
        }
        Wind w;
        if (!windOf(world, blowing.wind[i], w)) {
            // An incomplete wind entity leaves a gap in the column but does not shorten it.
            continue;
        }
        w.wind->enabled = true;
        w.sprite->hide = false;
        w.transform->position.x = k.transform->position.x;
        w.transform->position.y = k.transform->position.y + float(i + 1) * k_rowHeight;
        w.position->x = x;
        w.position->y = row;
    }
}

void BlowingOneSystem::doAI(World& world, Kithling& k) {
    BlowingOne& blowing = *activeComponent<BlowingOne>(world, k.slot);
    Talkable& talkable = *k.talkable;
    if (!talkable.enabled) {
        blowing.state = BlowingOne_Dead;
        allWindOff(world, blowing);
        return;
    }
    // An address interrupts the current state, but only if the tile on that side can be walked to.
    if (settleAddress(talkable)) {
        if (addressWalks(k.position->x + talkable.direction, k.position->y)) {
            blowing.state = BlowingOne_Walking;
            start(k, Animation_BlowingOneWalk);
        }
    }
    switch (blowing.state) {
        case BlowingOne_Blowing:
        case BlowingOne_Blocked:
            // The state is settled before the wind is drawn, so a column that has just been
            // blocked loses its wind in the same step.
            checkForNextBlowingOneState(k, blowing);
            showBlowingOneWind(world, k, blowing);
            break;
        case BlowingOne_Falling:
            showBlowingOneWind(world, k, blowing);
            fallOrDie(world, k, blowing.state, BlowingOne_Landing, Animation_BlowingOneLand, BlowingOne_Dead,
                      Animation_BlowingOneDeath);
            break;
        case BlowingOne_Walking:
            handleKithlingWalk(k.transform, k.talkable, k.position, k.animation, world, &blowing.state,
                               BlowingOne_WalkEnded);
            showBlowingOneWind(world, k, blowing);
            break;
        case BlowingOne_WalkEnded:
            checkForNextBlowingOneState(k, blowing);
            break;
        default:
            break;
    }
}

void BlowingOneSystem::doAnimation(World& world, Kithling& k) {
    BlowingOne& blowing = *activeComponent<BlowingOne>(world, k.slot);
    // Death and landing play through once; the other states loop.
    if (blowing.state != BlowingOne_Dead && blowing.state != BlowingOne_Landing) {
        stepLooping(*k.animation);
        if (blowing.state == BlowingOne_Falling) {
            start(k, Animation_BlowingOneFall);
        }
        return;
    }
    if (stepOnce(*k.animation) && blowing.state == BlowingOne_Landing) {
        blowing.state = BlowingOne_Blowing;
        start(k, Animation_BlowingOneBlow);
    }
}

void BlowingOneSystem::frameSlot(World& world, uint32_t slot, bool animationStep) {
    if (!animationStep || !activeComponent<BlowingWind>(world, slot)) {
        return;
    }
    if (Animation* animation = activeComponent<Animation>(world, slot)) {
        loopFrame(*animation);
    }
}

} // namespace pimoandgrak
