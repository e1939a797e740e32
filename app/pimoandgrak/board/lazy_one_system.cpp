/*
 * Drives the kithling that walks one tile when addressed and otherwise rests, blinks, falls or
 * dies. doAI takes the address and moves the body, while doAnimation ends the states that last as
 * long as their animation. A fall passes through both: doAI sets Landing, doAnimation turns it
 * into Landed at the last frame, and the next doAI rests.
 */
#include "pimoandgrak/board/kithlings.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"

namespace pimoandgrak {

using yorla::entity::World;

void LazyOneSystem::doAI(World& world, Kithling& k) {
    LazyOne& lazy = *activeComponent<LazyOne>(world, k.slot);
    Talkable& talkable = *k.talkable;
    if (settleAddress(talkable)) {
        const int nx = k.position->x + talkable.direction;
        // A blocked tile leaves the state as it is, though the address is already used up.
        if (addressWalks(nx, k.position->y)) {
            lazy.state = LazyOne_Walking;
            start(k, Animation_LazyOneWalk);
        }
    }
    switch (lazy.state) {
        case LazyOne_Falling:
            fallOrDie(world, k, lazy.state, LazyOne_Landing, Animation_LazyOneLand, LazyOne_Dead,
                      Animation_LazyOneDeath);
            break;
        case LazyOne_Resting:
        case LazyOne_IdleVariation:
        case LazyOne_WalkEnded:
            // An ended walk tests the ground before it rests, so a step over an edge turns into a
            // fall.
            restOrFall(k, lazy.state, LazyOne_WalkEnded, LazyOne_Resting, LazyOne_Falling);
            break;
        case LazyOne_Landed:
            lazy.state = LazyOne_Resting;
            break;
        case LazyOne_Walking:
            handleKithlingWalk(k.transform, k.talkable, k.position, k.animation, world, &lazy.state,
                               LazyOne_WalkEnded);
            break;
        default:
            break;
    }
}

void LazyOneSystem::doAnimation(World& world, Kithling& k) {
    LazyOne& lazy = *activeComponent<LazyOne>(world, k.slot);
    // Stepped before the switch, so an animation started below is not advanced in the same step.
    const bool finished = stepOnce(*k.animation);
    switch (lazy.state) {
        case LazyOne_Falling:
        case LazyOne_Resting:
            start(k, Animation_LazyOneBlink);
            break;
        case LazyOne_IdleVariation:
            lazy.state = finished ? LazyOne_Resting : lazy.state;
            break;
        case LazyOne_Landing:
            lazy.state = finished ? LazyOne_Landed : lazy.state;
            break;
        default:
            break;
    }
}

} // namespace pimoandgrak
