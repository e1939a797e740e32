/*
 * Runs the Dead One's cycle of resting, falling, landing and resting again. doAI() makes the moves
 * that depend on the board, and doAnimation() makes the one that waits for the landing animation
 * to end.
 */
#include "pimoandgrak/board/kithlings.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"

namespace pimoandgrak {

using yorla::entity::World;

void DeadOneSystem::doAI(World& world, Kithling& k) {
    DeadOne& dead = *activeComponent<DeadOne>(world, k.slot);
    // Done before the state is looked at, so an address is dealt with even in mid-fall.
    settleAddress(*k.talkable);
    switch (dead.state) {
        case DeadOne_Falling:
            // Below row 0 no tile below is on the board: it falls on for ever.
            if (fallStep(world, k, Animation_DeadOneLand)) {
                dead.state = DeadOne_Landing;
            }
            break;
        case DeadOne_Resting:
            dead.state = withoutGround(*k.position) ? DeadOne_Falling : DeadOne_Resting;
            break;
        // Landed lasts until the next doAI(); the ground is tested again only in the call after
        // that.
        case DeadOne_Landed:
            dead.state = DeadOne_Resting;
            break;
        default:
            break;
    }
}

void DeadOneSystem::doAnimation(World& world, Kithling& k) {
    DeadOne& dead = *activeComponent<DeadOne>(world, k.slot);
    const bool finished = stepOnce(*k.animation);
    switch (dead.state) {
        case DeadOne_Landing:
            dead.state = finished ? DeadOne_Landed : dead.state;
            break;
        case DeadOne_Resting:
            start(k, Animation_DeadOneIdle);
            break;
        case DeadOne_Falling:
            start(k, Animation_DeadOneFall);
            break;
        default:
            break;
    }
}

} // namespace pimoandgrak
