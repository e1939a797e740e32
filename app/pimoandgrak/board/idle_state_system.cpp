/*
 * Gives resting entities small variations at random moments. Each IdleSubState holds its own due
 * time in seconds; a frame compares it with the world's time, applies the variation rules to the
 * entities that are due and draws their next time. The rules move component states and start
 * animations; LazyOneSystem and MagicOneSystem return theirs to resting once the animation has
 * finished. All draws share one generator, so an extra draw in one rule shifts every later result.
 */
#include "pimoandgrak/board/idle_state_system.h"

#include <string>
#include <vector>

#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/drawing/animation_system.h"
#include "pimoandgrak/program/calendar_clock.h"

namespace pimoandgrak {

using yorla::entity::World;

IdleStateSystem::IdleStateSystem(AnimationSystem* animations)
    : animationSystem(animations), generator(uint64_t(calendarClock_now()) * 4561u + 234202789u) {}

void IdleStateSystem::awake3(World&) {
    firstFrame = true;
}

void IdleStateSystem::getDescription(yorla::SystemDescription& description) const {
    DefaultSystem::getDescription(description);
    description.name = "IdleStateSystem";
}

float IdleStateSystem::nextUniform() {
    generator = generator * 4561u + 51349u;
    // A state close to 2^64 rounds up to exactly 1, so both ends of 0 to 1 can occur.
    return float(double(generator) * 0x1p-64);
}

float IdleStateSystem::randomInterval() {
    const float u = nextUniform();
    // With 5 and 20, u = 0.5 gives 12.5 seconds.
    return minInterval > maxInterval ? u : minInterval + u * (maxInterval - minInterval);
}

int32_t IdleStateSystem::nextSigned() {
    generator = generator * 4561u + 51349u;
    return int32_t(uint32_t(generator));
}

void IdleStateSystem::trigger(World& world, uint32_t slot, Animation& animation) {
    if (animation.trigger == AnimationTrigger_Once) {
        const char* listed = world.findString(animation.animations.get());
        std::vector<std::string> names;
        if (listed) {
            extractAnimationStrings(listed, names);
        }
        if (!names.empty()) {
            // Sign-extended and then read as unsigned, the draw has no negative remainder, so the
            // index stays inside the list: with three names, -1 becomes 2^64 - 1 and picks index
            // 0.
            const uint64_t pick = uint64_t(int64_t(nextSigned())) % uint64_t(names.size());
            animationSystem->startAnimation(&animation, names[pick].c_str());
        }
    }
    if (ColdOne* cold = activeComponent<ColdOne>(world, slot); cold && cold->state == ColdOne_Resting) {
        cold->state = ColdOne_IdleVariation;
        // A negative remainder starts nothing; the state still moves.
        const int32_t r = nextSigned() % 2;
        if (r >= 0) {
            animationSystem->startAnimation(&animation,
                                            r == 0 ? Animation_ColdOneIdleBizzle : Animation_ColdOneBlink);
        }
    }
    // Only the state moves here: LazyOneSystem starts the blink while resting and stops doing so
    // in this state, which lets it run to its end.
    if (LazyOne* lazy = activeComponent<LazyOne>(world, slot); lazy && lazy->state == LazyOne_Resting) {
        lazy->state = LazyOne_IdleVariation;
    }
    if (MagicOne* magic = activeComponent<MagicOne>(world, slot); magic && magic->state == MagicOne_Resting) {
        animationSystem->startAnimation(&animation, Animation_MagicOneBlink);
        magic->state = MagicOne_IdleVariation;
    }
    if (ScaredOne* scared = activeComponent<ScaredOne>(world, slot)) {
        // Two variation states keep the posture, so that a ducked one is not taken for a standing
        // one afterwards.
        if (scared->state == ScaredOne_Standing) {
            scared->state = ScaredOne_StandingIdleVariation;
        } else if (scared->state == ScaredOne_Ducked) {
            scared->state = ScaredOne_DuckedIdleVariation;
        }
    }
    PimoGrakState* character = nullptr;
    if (Grak* grak = activeComponent<Grak>(world, slot)) {
        character = &grak->state;
    } else if (Pimo* pimo = activeComponent<Pimo>(world, slot)) {
        character = &pimo->state;
    }
    if (character && *character == PimoGrak_Idle) {
        *character = PimoGrak_IdleVariation;
        const int32_t r = nextSigned() % 3;
        if (r >= 0) {
            // Relies on three consecutive enum values from Animation_Idle1, for r = 0, 1 and 2; -1
            // and -2 start nothing.
            animationSystem->startAnimation(&animation, AnimationEnum(Animation_Idle1 + uint32_t(r)));
        }
    }
}

void IdleStateSystem::frame(const yorla::ComponentPool& pool, World& world) {
    // World time is in microseconds; it is scaled as a double before it is narrowed to float
    // seconds.
    const float now = float(double(world.currentTime) * 1e-6);
    const uint32_t slots = uint32_t(pool.slotCount);
    if (firstFrame) {
        for (uint32_t slot = 0; slot < slots; ++slot) {
            IdleSubState* idle = activeComponent<IdleSubState>(world, slot);
            if (idle && isActiveSlot(world, slot)) {
                idle->nextTriggerTime = now + randomInterval();
            }
        }
    }
    for (uint32_t slot = 0; slot < slots; ++slot) {
        IdleSubState* idle = activeComponent<IdleSubState>(world, slot);
        Animation* animation = activeComponent<Animation>(world, slot);
        // The comparison is strict, so a time drawn as now plus zero does not fire in the same
        // frame.
        if (!idle || !animation || !isActiveSlot(world, slot) || !(idle->nextTriggerTime < now)) {
            continue;
        }
        trigger(world, slot, *animation);
        // Redrawn even when no rule applied, so a busy character waits a whole new interval.
        idle->nextTriggerTime = now + randomInterval();
    }
    firstFrame = false;
}

} // namespace pimoandgrak
