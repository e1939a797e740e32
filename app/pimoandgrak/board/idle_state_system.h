// Keeps resting characters alive: at random intervals of world time it plays
// an idle variation on each entity with an IdleSubState, or moves a resting
// kithling or player character into its idle-variation state. One generator
// per instance, seeded from the calendar clock at construction and never
// reset between worlds. Main thread only.
#pragma once

#include <cstdint>

#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "world/world.h"

namespace pimoandgrak {

class AnimationSystem;

class IdleStateSystem : public yorla::entity::DefaultSystem {
public:
    explicit IdleStateSystem(AnimationSystem* animations);

    // Arms the first frame: every idle entity then gets a fresh trigger time.
    void awake3(yorla::entity::World& world) override;
    // The armed first frame draws every trigger time; then each entity whose
    // time has passed gets its idle rule and a new time.
    void frame(const yorla::ComponentPool& pool, yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    // Advances the generator; u = s / 2^64.
    float nextUniform();
    // min + u (max - min), or u alone when min > max.
    float randomInterval();

    AnimationSystem* animationSystem;
    float minInterval = 5.0f;
    float maxInterval = 20.0f;
    uint64_t generator;
    bool firstFrame = false;

private:
    // Advances the generator; its low 32 bits read as a signed number.
    int32_t nextSigned();
    void trigger(yorla::entity::World& world, uint32_t slot, Animation& animation);
};

} // namespace pimoandgrak
