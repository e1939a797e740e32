/*
 * Keeps one emitter, pool and emission setup per world slot and moves the particles forward each
 * frame. awake3 builds the table and runs the warm-up, frame updates the slots, and die releases
 * everything through the allocator given to initialize. Each update emits, then removes expired
 * particles, then moves the rest. An emitter pointer that is not null marks a slot as in use, and
 * the other methods rely on that.
 */
#include "pimoandgrak/drawing/particle_system.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "pimoandgrak/components/component_access.h"
#include "pimoandgrak/program/calendar_clock.h"
#include "world/world_types.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace pimoandgrak {

using yorla::entity::World;

namespace {

constexpr float k_pi = 3.14159265358979f;
constexpr int k_maxColorKeys = 4;

size_t poolCapacity(const ParticleEmitter& c) {
    // A one-shot emitter needs room for a single burst. A continuous one needs its rate times the
    // longest lifetime: 10 per second living up to 2.5 seconds gives 25.
    const float n = c.oneShot ? std::ceil(c.maxEmission) : std::ceil(c.maxEmission * c.maxEnergy);
    // The comparison also fails for NaN, so bad settings give an empty pool instead of an
    // undefined conversion.
    return n > 0.0f ? static_cast<size_t>(n) : 0;
}

yorla::Emission emissionOf(const ParticleEmitter& c) {
    yorla::Emission e;
    e.angularVelocity = c.angularVelocity;
    e.angularVelocitySpread = c.rndAngularVelocity;
    e.velocity = {c.velocity.x, c.velocity.y, 0.0f};
    e.velocitySpread = {c.rndVelocity.x, c.rndVelocity.y, 0.0f};
    e.minLifetime = c.minEnergy;
    e.maxLifetime = c.maxEnergy;
    e.minSize = c.minSize;
    e.maxSize = c.maxSize;
    e.color = {1.0f, 1.0f, 1.0f, 1.0f};
    e.randomRotation = c.rndRotation;
    return e;
}

// The keys to blend over a particle's life: at most four, none below two
// (the colour then stays as spawned).
int colorKeyCount(const ParticleEmitter& c) {
    const int keys = std::min(c.colorAnimationSize, k_maxColorKeys);
    return c.doesAnimateColor && keys >= 2 ? keys : 0;
}

// Linear blend of the keys at the particle's age; the alpha is not tinted.
void animateColor(const yorla::ParticlePool& pool, size_t i, const ParticleEmitter& c, int keys,
                  const yorla::Color4& tint) {
    // Age runs from 0 at birth to 1 at death. A particle without a lifetime counts as fully aged,
    // which avoids dividing by zero.
    const float t = pool.lifetime[i] > 0.0f ? 1.0f - pool.remaining[i] / pool.lifetime[i] : 1.0f;
    const float x = t * float(keys - 1);
    // Stopping at keys - 2 keeps the second key inside the array. With 4 keys, t = 0.5 gives x =
    // 1.5 and blends keys 1 and 2 equally; t = 1 gives k = 2 and f = 1, exactly the last key.
    const int k = std::clamp(int(x), 0, keys - 2);
    const float f = x - float(k);
    const float* a = &c.colorAnimation[4 * k];
    const float* b = a + 4;
    pool.colorR[i] = ((1.0f - f) * a[0] + f * b[0]) * tint.r;
    pool.colorG[i] = ((1.0f - f) * a[1] + f * b[1]) * tint.g;
    pool.colorB[i] = ((1.0f - f) * a[2] + f * b[2]) * tint.b;
    pool.colorA[i] = (1.0f - f) * a[3] + f * b[3];
}

} // namespace

// Seeded from the clock, so the random forces vary between runs.
ParticleSystem::ParticleSystem() : random(uint64_t(calendarClock_now()) * 4561u + 234202789u) {}

ParticleSystem::~ParticleSystem() {
    releaseStates();
}

void ParticleSystem::initialize(YlAllocator* allocator_) {
    allocator = allocator_ ? allocator_ : ylMemory_defaultAllocator();
}

void ParticleSystem::shutdown() {
    // States must be released before this, because releaseStates frees the emitters through this
    // pointer.
    allocator = nullptr;
}

void ParticleSystem::getDescription(yorla::SystemDescription& description) const {
    description.name = "ParticleSystem";
}

void ParticleSystem::awake3(World& world) {
    // Frees what an earlier world left behind before the table is replaced.
    releaseStates();
    states = yorla::DynArray<ParticleEmitterState>(allocator);
    const ParticleEmitterState empty{};
    // The table is sized and filled only here. A slot whose emitter is not active now keeps a null
    // emitter, and frame skips it from then on.
    states.resize(uint32_t(world.slotCount()), empty);
    for (uint32_t slot = 0; slot < states.count(); ++slot) {
        const ParticleEmitter* component = activeComponent<ParticleEmitter>(world, slot);
        if (!component) {
            continue;
        }
        ParticleEmitterState& state = states[slot];
        void* block = ylAllocator_alloc(allocator, sizeof(yorla::BoxEmitter), 16);
        if (!block) {
            ylErr_callFatalHandler(__FILE__, __LINE__, "Out of memory (failed to allocate %zu bytes)",
                                   sizeof(yorla::BoxEmitter));
        }
        state.emitter =
            new (block) yorla::BoxEmitter(component->emitterBox[0], component->emitterBox[1], 0.0f);
        state.pool.create(poolCapacity(*component), allocator, false);
        state.emission = emissionOf(*component);
        state.accumulator = 0.0f;
        state.tint = {1.0f, 1.0f, 1.0f, 1.0f};
        // Runs the emitter ahead so that it can already have particles in flight on the first
        // frame. The pool, emission and tint must be set before this.
        for (int step = 0; step < k_warmUpSteps; ++step) {
            update(state, *component, k_warmUpStep);
        }
    }
}

void ParticleSystem::frame(const yorla::ComponentPool& pool, World& world) {
    // The world may have more slots than it had when the table was built, so the smaller count
    // limits the loop.
    const uint64_t slots = std::min<uint64_t>(pool.slotCount, states.count());
    for (uint32_t slot = 0; slot < slots; ++slot) {
        ParticleEmitterState& state = states[slot];
        const ParticleEmitter* component = activeComponent<ParticleEmitter>(world, slot);
        // If the emitter or its Transform is inactive, the particles freeze: they neither move nor
        // age until it is active again.
        if (state.emitter && component && activeComponent<Transform>(world, slot)) {
            update(state, *component, world.deltaTime);
        }
    }
}

void ParticleSystem::die(World&) {
    releaseStates();
}

void ParticleSystem::releaseStates() {
    for (ParticleEmitterState& state : states) {
        if (state.emitter) {
            state.pool.destroy();
            // The emitter was built with placement new, so its destructor is called by hand before
            // the block is freed.
            state.emitter->~BoxEmitter();
            ylAllocator_free(allocator, state.emitter);
            state.emitter = nullptr;
        }
    }
    states.dispose();
}

const ParticleEmitterState* ParticleSystem::stateAt(uint32_t slot) const {
    // The pointer is into the state table, so it is valid only until the states are next released.
    return slot < states.count() && states[slot].emitter ? &states[slot] : nullptr;
}

void ParticleSystem::update(ParticleEmitterState& state, const ParticleEmitter& c, float dt) {
    yorla::ParticlePool& pool = state.pool;
    if (c.emit) {
        if (!c.oneShot) {
            // The accumulator carries fractions of a particle between steps. At 30 per second and
            // dt = 0.05 it reaches 1.5, emits one and keeps 0.5; the next step emits two.
            state.accumulator += c.maxEmission * dt;
            if (state.accumulator >= 1.0f) {
                const float whole = std::floor(state.accumulator);
                state.accumulator -= whole;
                // The whole part has already been taken off, so particles that find no room are
                // dropped, not saved up.
                const size_t n = std::min<size_t>(size_t(whole), size_t(pool.capacity - pool.count));
                if (n > 0) {
                    state.emitter->emitParticles(state.emission, n, pool);
                }
            }
        } else if (pool.count == 0) {
            // Fires only when the pool is empty, so a one-shot emitter left on bursts again once
            // its last particle has died.
            state.emitter->emitParticles(state.emission, size_t(pool.capacity), pool);
        }
    }
    // Runs even when emission is off, so particles already in flight live out their time.
    yorla::particlePool_killParticles(pool, dt);
    static const yorla::Matrix3x3 identity{{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
    simulate(pool, c, random, state.tint, identity, dt);
}

void ParticleSystem::simulate(const yorla::ParticlePool& pool, const ParticleEmitter& c,
                              yorla::Random& random, const yorla::Color4& tint, const yorla::Matrix3x3& frame,
                              float dt) {
    // Drawn once per step, not per particle, so the whole pool feels the same random force. With
    // force 10, spread 4 and u1 = 0.25, rx is 12.
    const float u1 = random.nextFloat();
    const float u2 = random.nextFloat();
    const float rx = c.force.x + std::fabs(c.rndForce.x) * (1.0f - 2.0f * u1);
    const float ry = c.force.y + std::fabs(c.rndForce.y) * (1.0f - 2.0f * u2);
    // The acceleration in the frame's axes (the first two columns).
    const float ax = (frame.m[0] * rx + frame.m[3] * ry) * dt;
    const float ay = (frame.m[1] * rx + frame.m[4] * ry) * dt;
    // Damping is the share of speed kept over a second, applied linearly: 0.5 with dt = 0.1 gives
    // a factor of 0.95, and 1 means no loss.
    const float d = 1.0f + (c.damping - 1.0f) * dt;
    const bool swirl = c.rotation != 0.0f;
    const int keys = colorKeyCount(c);
    const yorla::Matrix3x3 s = swirl
                                   ? yorla::Matrix3x3::fromEuler({0.0f}, {0.0f}, {c.rotation * k_pi / 180.0f})
                                   : yorla::Matrix3x3{};
    for (size_t i = 0; i < pool.count; ++i) {
        // Held in locals because the rotation below needs both components before either is
        // overwritten.
        const float vx = d * pool.velX[i] + ax;
        const float vy = d * pool.velY[i] + ay;
        if (swirl) {
            pool.velX[i] = vx * s.m[0] + vy * s.m[3];
            pool.velY[i] = vx * s.m[1] + vy * s.m[4];
            pool.velZ[i] = vx * s.m[2] + vy * s.m[5];
        } else {
            pool.velX[i] = vx;
            pool.velY[i] = vy;
            pool.velZ[i] = 0.0f;
        }
        // Uses the velocity just updated, so a force moves the particle within the same step.
        pool.posX[i] += pool.velX[i] * dt;
        pool.posY[i] += pool.velY[i] * dt;
        pool.posZ[i] += pool.velZ[i] * dt;
        // The limits keep a shrinking particle from going below zero and a growing one from
        // passing 100.
        pool.size[i] = std::clamp(pool.size[i] + c.sizeGrow * dt, 0.0f, 100.0f);
        pool.rotation[i] += pool.spin[i] * dt;
        if (keys != 0) {
            animateColor(pool, i, c, keys, tint);
        }
    }
}

} // namespace pimoandgrak
