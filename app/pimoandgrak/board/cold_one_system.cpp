/*
 * Lets a character that addresses the Cold One change places with it. doAI() takes the address,
 * lays the laser between the two and starts a beam; doAnimation() waits for the animation to end
 * and moves the state on; a later doAI() swaps the places, and a second beam leads to the
 * speaker's release. The two methods hand over through cold.state, while the Talkable's state
 * tells who the speaker is and so must stand until release(). Falling and landing run through the
 * same state field. frameSlot() steps the laser's own animation and shows or hides its sprite.
 */
#include <cmath>

#include "pimoandgrak/board/kithlings.h"
#include "pimoandgrak/board/pimograk_system.h"
#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"

namespace pimoandgrak {

using yorla::Entity;
using yorla::entity::World;

namespace {

// The speaker's state and placement; false when the entity is not a character.
struct Speaker {
    // All four pointers are set when speakerOf() returns true, and writes through them change the
    // speaker's own components.
    PimoGrakState* state;
    BoardPosition* position;
    Transform* transform;
    Controllable* controllable;
    bool isPimo;
};

// Every state but AddressedByPimo selects Grak, even a settled one, so ask only while the address
// stands. A false return can leave nulls in `out`.
bool speakerOf(World& world, const Talkable& talkable, Speaker& out) {
    const bool isPimo = talkable.state == Talkable_AddressedByPimo;
    const Entity e = isPimo ? talkable.pimo : talkable.grak;
    if (!world.isEntityValid(e)) {
        return false;
    }
    const uint32_t slot = e.index();
    Pimo* pimo = isPimo ? activeComponent<Pimo>(world, slot) : nullptr;
    Grak* grak = isPimo ? nullptr : activeComponent<Grak>(world, slot);
    out = {pimo   ? &pimo->state
           : grak ? &grak->state
                  : nullptr,
           activeComponent<BoardPosition>(world, slot), activeComponent<Transform>(world, slot),
           activeComponent<Controllable>(world, slot), isPimo};
    return out.state && out.position && out.transform && out.controllable;
}

bool addressed(const Talkable& talkable) {
    return talkable.state == Talkable_AddressedByPimo || talkable.state == Talkable_AddressedByGrak;
}

} // namespace

ColdOneSystem::ColdOneSystem(const KithlingArgs& args, PimoGrakSystem* characters)
    : KithlingSystem(args), pimoGrak(characters) {}

// Without a usable speaker nothing changes and the address stays pending for the next doAI().
void ColdOneSystem::takeAddress(World& world, Kithling& k, ColdOne& cold) {
    Speaker speaker;
    if (!speakerOf(world, *k.talkable, speaker)) {
        return;
    }
    *speaker.state = PimoGrak_BeamStart;
    cold.state = ColdOne_BeamingOut;
    start(k, Animation_ColdOneBeam);
    // From here on only the laser's picture is at stake: the beam animation and the swap go ahead
    // without it.
    if (!world.isEntityValid(cold.laser)) {
        return;
    }
    const uint32_t laser = cold.laser.index();
    ColdOneLaser* beam = hasComponent<ColdOneLaser>(world, laser);
    Transform* transform = hasComponent<Transform>(world, laser);
    const Sprite* sprite = hasComponent<Sprite>(world, laser);
    if (!beam || !transform || !sprite) {
        return;
    }
    beam->state = ColdOneLaser_Shown;
    // Board units, y down: from the tile above the Cold One to the speaker's tile.
    const float ax = 80.0f * float(k.position->x) + 40.0f;
    // A row's centre lies at 1400 - 80 * y, and 1320 is one tile higher. A Cold One on (4, 2) and
    // a speaker on (10, 5) give a beam from (360, 1160) to (840, 1000).
    const float ay = 1320.0f - 80.0f * float(k.position->y);
    const float bx = 80.0f * float(speaker.position->x) + 40.0f;
    const float by = 1400.0f - 80.0f * float(speaker.position->y);
    const float dx = bx - ax;
    const float dy = by - ay;
    // In that example the middle is (600, 1080) and the length about 506, so a sprite 100 wide is
    // scaled by 5.06; the angle comes to about 198.4 degrees.
    transform->position.x = ax + dx * 0.5f;
    transform->position.y = ay + dy * 0.5f;
    transform->scale = std::sqrt(dx * dx + dy * dy) / float(sprite->width);
    // atan, not atan2: a speaker on either side gives the same half turn.
    transform->rotation.value = std::atan(dy / dx) * -57.295776f + 180.0f;
}

void ColdOneSystem::swap(World& world, Kithling& k, ColdOne& cold) {
    Speaker speaker;
    if (!speakerOf(world, *k.talkable, speaker)) {
        return;
    }
    // Saved first, because the next line overwrites it. The speaker then takes only x and y from
    // it and keeps its own z.
    const yorla::Vector3 former = k.transform->position;
    k.transform->position = speaker.transform->position;
    speaker.transform->position.x = former.x;
    speaker.transform->position.y = former.y;
    const BoardPosition tile = *k.position;
    k.position->x = speaker.position->x;
    k.position->y = speaker.position->y;
    speaker.position->x = tile.x;
    speaker.position->y = tile.y;
    // The target follows to the speaker's new tile, so that it does not go on naming one chosen
    // before the swap.
    speaker.controllable->target = {tile.x, tile.y};
    if (world.isEntityValid(cold.laser)) {
        if (ColdOneLaser* beam = hasComponent<ColdOneLaser>(world, cold.laser.index())) {
            beam->state = ColdOneLaser_Hidden;
        }
    }
    cold.state = ColdOne_BeamingIn;
    start(k, Animation_ColdOneBeam);
}

void ColdOneSystem::release(World& world, Kithling& k, ColdOne& cold) {
    Speaker speaker;
    if (speakerOf(world, *k.talkable, speaker)) {
        *speaker.state = PimoGrak_Idle;
        const BoardPosition& p = *speaker.position;
        if (speaker.isPimo) {
            // Target and super target both become the tile the speaker stands on after the swap,
            // replacing whatever was set before the beam.
            pimoGrak->setPimoTarget(p.x, p.y);
            pimoGrak->pimoSuperTarget = {p.x, p.y};
        } else {
            pimoGrak->setGrakTarget(p.x, p.y);
            pimoGrak->grakSuperTarget = {p.x, p.y};
        }
    }
    // Settled only now, since speakerOf() above still needs the state to find the speaker. It
    // happens without a speaker too, so the Cold One returns to rest either way.
    k.talkable->state = Talkable_Settled;
    cold.state = ColdOne_Resting;
}

void ColdOneSystem::doAI(World& world, Kithling& k) {
    ColdOne& cold = *activeComponent<ColdOne>(world, k.slot);
    // The address stays pending while the Cold One is busy or falling.
    if ((cold.state == ColdOne_Resting || cold.state == ColdOne_IdleVariation) && addressed(*k.talkable)) {
        takeAddress(world, k, cold);
    }
    // An address taken just above has made the state BeamingOut, which has no case here: the
    // ground is not checked during a beam, and a fall can only begin once the Cold One rests
    // again.
    switch (cold.state) {
        case ColdOne_Swap:
            swap(world, k, cold);
            break;
        case ColdOne_ReleaseSpeaker:
            release(world, k, cold);
            break;
        case ColdOne_Falling:
            if (fallStep(world, k, Animation_ColdOneLand)) {
                cold.state = ColdOne_Landing;
            }
            break;
        case ColdOne_Resting:
        case ColdOne_IdleVariation:
            if (withoutGround(*k.position)) {
                cold.state = ColdOne_Falling;
            }
            break;
        case ColdOne_Landed:
            cold.state = ColdOne_Resting;
            break;
        default:
            break;
    }
}

void ColdOneSystem::doAnimation(World& world, Kithling& k) {
    ColdOne& cold = *activeComponent<ColdOne>(world, k.slot);
    // Stepped before the switch, so `finished` speaks of the animation that was already playing,
    // not of one started below.
    const bool finished = stepOnce(*k.animation);
    switch (cold.state) {
        case ColdOne_Falling:
        case ColdOne_Resting:
            start(k, Animation_ColdOneIdle);
            break;
        case ColdOne_BeamingOut:
            cold.state = finished ? ColdOne_Swap : cold.state;
            break;
        case ColdOne_BeamingIn:
            cold.state = finished ? ColdOne_ReleaseSpeaker : cold.state;
            break;
        case ColdOne_IdleVariation:
            cold.state = finished ? ColdOne_Resting : cold.state;
            break;
        case ColdOne_Landing:
            cold.state = finished ? ColdOne_Landed : cold.state;
            break;
        default:
            break;
    }
}

void ColdOneSystem::frameSlot(World& world, uint32_t slot, bool animationStep) {
    if (!animationStep) {
        return;
    }
    const ColdOneLaser* beam = activeComponent<ColdOneLaser>(world, slot);
    Sprite* sprite = activeComponent<Sprite>(world, slot);
    Animation* animation = activeComponent<Animation>(world, slot);
    if (!beam || !sprite || !animation || !animation->enabled) {
        return;
    }
    loopFrame(*animation);
    // What takeAddress() and swap() wrote into the beam's state reaches the sprite here, on an
    // animation step; any other state leaves `hide` as it was.
    if (beam->state == ColdOneLaser_Shown || beam->state == ColdOneLaser_Hidden) {
        sprite->hide = beam->state == ColdOneLaser_Hidden;
    }
}

} // namespace pimoandgrak
