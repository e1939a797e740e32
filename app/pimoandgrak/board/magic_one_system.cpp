/*
 * Drives the kithling that walks one tile when addressed or, with a victim ahead, casts magic and
 * takes over its tile. The magic passes back and forth between the two methods: walkStep starts
 * it, doAnimation hides the victim, waits for the end and shifts the body, and the next doAI moves
 * the tile and disables the victim. Until that last step BoardPosition still names the old tile,
 * and the victim search depends on this.
 */
#include "pimoandgrak/board/board_system.h"
#include "pimoandgrak/board/kithlings.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"

namespace pimoandgrak {

using yorla::entity::World;

namespace {

constexpr uint32_t k_victimFrame = 17; // the frame of "magic" at which the victim disappears

// Every other active kithling on (x, y): Collision, Sprite, Talkable and that tile.
template <class Action> void forOtherKithlingsOn(World& world, uint32_t self, int x, int y, Action action) {
    const uint32_t slots = uint32_t(world.slotCount());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        // The caster has to be skipped: on arrival it already stands on the searched tile and
        // would otherwise hide and disable itself.
        if (slot == self || !isActiveSlot(world, slot)) {
            continue;
        }
        Collision* collision = activeComponent<Collision>(world, slot);
        Sprite* sprite = activeComponent<Sprite>(world, slot);
        Talkable* talkable = activeComponent<Talkable>(world, slot);
        const BoardPosition* position = activeComponent<BoardPosition>(world, slot);
        if (collision && sprite && talkable && position && position->x == x && position->y == y) {
            action(*collision, *sprite, *talkable);
        }
    }
}

} // namespace

void MagicOneSystem::startMagic(Kithling& k, MagicOne& magic) const {
    magic.state = MagicOne_Magic;
    start(k, Animation_MagicOneMagic);
    if (k.layer) {
        // Taken back in ArrivalAfterMagic. A way out of the magic that bypasses that state would
        // leave the depth raised, one more with each cast.
        k.layer->depth += 1;
    }
}

void MagicOneSystem::walkStep(World& world, Kithling& k, MagicOne& magic) {
    const int d = k.talkable->direction;
    const int nx = k.position->x + d;
    const int y = k.position->y;
    // Off the board's rows the tile tests are skipped, and only the flag below can stop the walk.
    if (y >= 0 && y < BoardSystem::BOARD_ARRAY_Y) {
        if (nx < 0 || nx >= BoardSystem::BOARD_ARRAY_X) {
            magic.state = MagicOne_WalkEnded;
            return;
        }
        if (!board->isBoardFree(nx, y)) {
            // An occupied tile ends the walk unless its occupant can be a victim; this runs in
            // each frame, so a kithling that enters the tile during the walk also sets off the
            // magic.
            if (board->isKithlingForMagic(nx, y)) {
                startMagic(k, magic);
            } else {
                magic.state = MagicOne_WalkEnded;
            }
            return;
        }
    }
    // A ducked Scared One leaves its tile free yet is a victim.
    if (board->isBoardFlagRaised(nx, y, BoardFlag_ScaredOneDown)) {
        startMagic(k, magic);
        return;
    }
    if (walkToward(*k.transform, *k.position, *k.animation, nx, d, world.deltaTime)) {
        magic.state = MagicOne_WalkEnded;
    }
}

void MagicOneSystem::doAI(World& world, Kithling& k) {
    MagicOne& magic = *activeComponent<MagicOne>(world, k.slot);
    Talkable& talkable = *k.talkable;
    if (settleAddress(talkable)) {
        const int nx = k.position->x + talkable.direction;
        // A kithling ahead is accepted too, although its tile is not free. Walking is set in
        // either case, and walkStep, reached through the switch in this same call, chooses between
        // walk and magic.
        if (addressWalks(nx, k.position->y) || board->isKithling(nx, k.position->y)) {
            magic.state = MagicOne_Walking;
            start(k, Animation_MagicOneWalk);
        }
    }
    switch (magic.state) {
        case MagicOne_Falling:
            fallOrDie(world, k, magic.state, MagicOne_Landing, Animation_MagicOneLand, MagicOne_Dead,
                      Animation_MagicOneDeath);
            break;
        case MagicOne_Resting:
        case MagicOne_IdleVariation:
        case MagicOne_WalkEnded:
            // The ground is tested again after magic as well, since ArrivalAfterMagic leads to
            // Resting.
            restOrFall(k, magic.state, MagicOne_WalkEnded, MagicOne_Resting, MagicOne_Falling);
            break;
        case MagicOne_Landed:
            magic.state = MagicOne_Resting;
            break;
        case MagicOne_ArrivalAfterMagic:
            // The tile follows the body, which doAnimation has already moved. It must change
            // before the search below, which looks on the caster's own new tile.
            k.position->x += talkable.direction;
            magic.state = MagicOne_Resting;
            start(k, Animation_MagicOneIdle);
            if (k.layer) {
                k.layer->depth -= 1;
            }
            forOtherKithlingsOn(world, k.slot, k.position->x, k.position->y,
                                [](Collision& collision, Sprite& sprite, Talkable& victim) {
                                    // The sprite is hidden again here, which also covers a victim
                                    // that came onto the tile after the magic frame.
                                    sprite.hide = true;
                                    victim.enabled = false;
                                    // Collision and address stay on until the caster has arrived,
                                    // so the victim is switched off only when its tile has a new
                                    // owner.
                                    collision.enabled = false;
                                });
            break;
        case MagicOne_Walking:
            walkStep(world, k, magic);
            break;
        default:
            break;
    }
}

void MagicOneSystem::doAnimation(World& world, Kithling& k) {
    MagicOne& magic = *activeComponent<MagicOne>(world, k.slot);
    const bool finished = stepOnce(*k.animation);
    switch (magic.state) {
        case MagicOne_Falling:
        case MagicOne_Resting:
        case MagicOne_WalkEnded:
            // An ended walk goes to the idle picture at once, without waiting for the walk
            // animation to finish.
            start(k, Animation_MagicOneIdle);
            break;
        case MagicOne_IdleVariation:
            magic.state = finished ? MagicOne_Resting : magic.state;
            break;
        case MagicOne_Landing:
            magic.state = finished ? MagicOne_Landed : magic.state;
            break;
        case MagicOne_Magic:
            if (finished) {
                // The frame test below still runs in this step, because it looks at the image and
                // not at the state.
                magic.state = MagicOne_MoveAfterMagic;
            }
            // stepOnce advances one frame at a time, so an equality test cannot miss the frame.
            // The number counts frames of the whole asset, not from the start of "magic".
            if ((uint32_t(k.animation->imageIndex) & 0xFFFF) == k_victimFrame) {
                // The caster's tile is still the old one, so adding the direction gives the
                // victim's: from column 5 facing left, column 4.
                forOtherKithlingsOn(world, k.slot, k.position->x + k.talkable->direction, k.position->y,
                                    [](Collision&, Sprite& sprite, Talkable&) { sprite.hide = true; });
            }
            break;
        case MagicOne_MoveAfterMagic:
            // The body moves in one jump, by the same 0.03125 board widths that one pass of the
            // walk animation covers. The idle picture starts in the same step, so that the jump
            // and the change of picture appear together.
            k.transform->position.x += float(k.talkable->direction) * 0.03125f;
            start(k, Animation_MagicOneIdle);
            magic.state = MagicOne_ArrivalAfterMagic;
            break;
        default:
            break;
    }
}

} // namespace pimoandgrak
