// The game's particle effects: one pool and one box emitter per entity whose
// ParticleEmitter is active when the world starts, warmed up for 50 seconds
// so effects are steady when first shown, then emitted, aged and integrated
// once per frame. Emitters that become active later are not simulated. The
// render system bakes the pools. Main thread only.
#pragma once

#include <cstdint>

#include "pimoandgrak/components/components.h"
#include "world/system.h"
#include "world/world.h"
#include "yl_core/dynarray.h"
#include "yl_core/yl_math_types.h"
#include "yl_core/yl_random.h"
#include "yl_render/particle_emitter.h"
#include "yl_render/particle_pool.h"
#include "yl_render/particle_types.h"

namespace pimoandgrak {

// One per entity slot; emitter is null for slots not set up at world start.
struct ParticleEmitterState {
    yorla::BoxEmitter* emitter;
    yorla::ParticlePool pool;
    yorla::Emission emission;
    float accumulator; // fractional particles carried between updates
    yorla::Color4 tint;
};

class ParticleSystem : public yorla::entity::DefaultSystem {
public:
    static constexpr int k_warmUpSteps = 1500;
    static constexpr float k_warmUpStep = 1.0f / 30.0f;

    // Seeds the generator from the game's calendar clock.
    ParticleSystem();
    ~ParticleSystem() override;
    ParticleSystem(const ParticleSystem&) = delete;
    ParticleSystem& operator=(const ParticleSystem&) = delete;

    // The default allocator when given none.
    void initialize(YlAllocator* allocator) override;
    void shutdown() override;
    // Sets up and warms up every active emitter; out of memory is fatal.
    void awake3(yorla::entity::World& world) override;
    // One update with the world's time step for each emitter set up at the
    // start whose ParticleEmitter and Transform are active.
    void frame(const yorla::ComponentPool& pool, yorla::entity::World& world) override;
    // Frees every pool and emitter, then the states.
    void die(yorla::entity::World& world) override;
    void getDescription(yorla::SystemDescription& description) const override;

    // Emission, ageing and simulate with the identity frame.
    void update(ParticleEmitterState& state, const ParticleEmitter& component, float dt);

    // Forces, damping, swirl, growth (size kept within 0..100), spin and the
    // colour keys. The key count is taken within 2..4 (below 2 the colour is
    // left as spawned), and a lifetime of 0 or less counts as the end of life.
    static void simulate(const yorla::ParticlePool& pool, const ParticleEmitter& component,
                         yorla::Random& random, const yorla::Color4& tint, const yorla::Matrix3x3& frame,
                         float dt);

    // The state of a slot, or null when none was set up.
    const ParticleEmitterState* stateAt(uint32_t slot) const;

    YlAllocator* allocator = nullptr;
    yorla::DynArray<ParticleEmitterState> states;
    yorla::Random random;

private:
    void releaseStates();
};

} // namespace pimoandgrak
