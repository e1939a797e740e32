/*
 * Runs one kithling's duck-and-stand behaviour as a state machine kept in its ScaredOne record.
 * doAI answers the address waiting in the Talkable record, then handles lost ground, falling and
 * landing; doAnimation steps the animation and turns a finished duck or rise into the lasting
 * state. Both work on scared.state, while isDown keeps the posture through a fall, which
 * overwrites that state.
 */
#include "pimoandgrak/board/kithlings.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"

namespace pimoandgrak {

using yorla::entity::World;

namespace {

bool isDownState(ScaredOneState state) {
    return state == ScaredOne_Ducked || state == ScaredOne_DuckedIdleVariation;
}

bool isUpState(ScaredOneState state) {
    return state == ScaredOne_Standing || state == ScaredOne_StandingIdleVariation;
}

} // namespace

void ScaredOneSystem::doAI(World& world, Kithling& k) {
    ScaredOne& scared = *activeComponent<ScaredOne>(world, k.slot);
    Talkable& talkable = *k.talkable;
    // Ducking again while still ducking restarts it and raises the depth once more.
    if (talkable.state == Talkable_AddressedByGrak) {
        // The address is used up even when the posture already fits, so it is not answered again
        // on the next call.
        talkable.state = Talkable_Settled;
        if (!isDownState(scared.state)) {
            scared.state = ScaredOne_Ducking;
            scared.isDown = true;
            start(k, Animation_ScaredOneGoDown);
            if (k.layer) {
                k.layer->depth += 1;
            }
        }
    } else if (talkable.state == Talkable_AddressedByPimo) {
        talkable.state = Talkable_Settled;
        if (!isUpState(scared.state)) {
            scared.state = ScaredOne_StandingUp;
            scared.isDown = false;
            start(k, Animation_ScaredOneGoUp);
            if (k.layer) {
                k.layer->depth -= 1;
            }
        }
    }
    // Sees the state set just above: after a fresh Ducking or StandingUp this call checks no
    // ground, so a fall can begin only once that animation has finished.
    switch (scared.state) {
        case ScaredOne_Standing:
        case ScaredOne_StandingIdleVariation:
        case ScaredOne_Ducked:
        case ScaredOne_DuckedIdleVariation:
            if (withoutGround(*k.position)) {
                scared.state = ScaredOne_Falling;
            }
            break;
        case ScaredOne_Falling:
            // No landing animation.
            if (fallStep(world, k, -1)) {
                scared.state = ScaredOne_Landed;
            }
            break;
        case ScaredOne_Landed:
            // Landed lasts until the next doAI call, then isDown picks the posture held before the
            // fall.
            scared.state = scared.isDown ? ScaredOne_Ducked : ScaredOne_Standing;
            break;
        default:
            break;
    }
}

void ScaredOneSystem::doAnimation(World& world, Kithling& k) {
    ScaredOne& scared = *activeComponent<ScaredOne>(world, k.slot);
    // Stepped in every state, but the result counts only in the four states that end with their
    // animation.
    const bool finished = stepOnce(*k.animation);
    switch (scared.state) {
        case ScaredOne_Ducking:
        case ScaredOne_DuckedIdleVariation:
            scared.state = finished ? ScaredOne_Ducked : scared.state;
            break;
        case ScaredOne_StandingUp:
        case ScaredOne_StandingIdleVariation:
            scared.state = finished ? ScaredOne_Standing : scared.state;
            break;
        case ScaredOne_Standing:
            start(k, Animation_ScaredOneIdleUp);
            break;
        case ScaredOne_Ducked:
            start(k, Animation_ScaredOneBlinkDown);
            break;
        default:
            break;
    }
}

} // namespace pimoandgrak
