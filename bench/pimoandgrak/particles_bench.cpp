// particles/system: one frame of ten emitters of 400 live particles each
//                   through ParticleSystem::update (emission from the
//                   accumulator, ageing, random force, damping, swirl,
//                   growth, spin, four colour keys).
// particles/pool:   the same work written directly over the pools: the
//                   emitter's emitParticles, particlePool_killParticles and
//                   one plain loop with the same formulas.
// Compare CPU time per iteration.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

#include "../bench_main.h"
#include "pimoandgrak/drawing/particle_system.h"

using namespace pimoandgrak;

namespace {

// Runs one particle effect in two ways, so that the general system can be set against a
// hand-written loop. Both benchmarks read their settings from effect() and apply them to ten
// Effect objects, each holding its own emitter, pool and emission state. Each first takes 150
// untimed steps, 2.5 seconds of effect time against a particle life of 2, so that timing starts
// with particles dying as others are born. The live counter shows whether both carried the same
// load.
constexpr int k_emitters = 10;
constexpr float k_dt = 1.0f / 60.0f;

ParticleEmitter effect() {
    ParticleEmitter c;
    // Fields not assigned below stay zero, which matters because the struct is handed whole to
    // ParticleSystem::update.
    std::memset(&c, 0, sizeof(c));
    c.maxEmission = 200; // 400 live at two seconds each
    c.minEnergy = 2;
    c.maxEnergy = 2;
    c.minSize = 4;
    c.maxSize = 12;
    c.sizeGrow = 2;
    c.force = {0, -20};
    c.rndForce = {5, 5};
    c.damping = 0.9f;
    c.velocity = {0, 40};
    c.rndVelocity = {10, 10};
    c.rotation = 15;
    c.emitterBox[0] = 80;
    c.emitterBox[1] = 80;
    c.emit = true;
    c.doesAnimateColor = true;
    c.colorAnimationSize = 4;
    const float keys[16] = {1, 1, 1, 0, 1, 0.8f, 0.4f, 1, 1, 0.4f, 0.1f, 0.6f, 0.2f, 0.1f, 0.1f, 0};
    std::memcpy(c.colorAnimation, keys, sizeof(keys));
    return c;
}

// One emitter's state set up as the system does it, filled to its steady state.
struct Effect {
    Effect() : emitter(80, 80, 0) {
        // The pointer leads into this same object, so a copied Effect would refer to another one's
        // emitter. With copying deleted, the deques build their ten in place.
        state.emitter = &emitter;
        state.pool.create(400, nullptr, false);
        // The plain loop emits from these values and not from effect(), so a new velocity,
        // lifetime or size has to be entered in both places.
        state.emission.velocity = {0, 40, 0};
        state.emission.velocitySpread = {10, 10, 0};
        state.emission.minLifetime = state.emission.maxLifetime = 2;
        state.emission.minSize = 4;
        state.emission.maxSize = 12;
        state.accumulator = 0;
        state.tint = {1, 1, 1, 1};
    }
    ~Effect() { state.pool.destroy(); }
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    yorla::BoxEmitter emitter;
    ParticleEmitterState state;
};

void BM_ParticleSystemUpdate(benchmark::State& run) {
    const ParticleEmitter c = effect();
    ParticleSystem system;
    std::deque<Effect> effects(k_emitters);
    for (Effect& e : effects) {
        for (int i = 0; i < 150; ++i) {
            system.update(e.state, c, k_dt);
        }
    }
    for (auto _ : run) {
        for (Effect& e : effects) {
            system.update(e.state, c, k_dt);
        }
        benchmark::DoNotOptimize(effects.front().state.pool.posX);
    }
    run.counters["live"] = double(effects.front().state.pool.count);
}
BENCHMARK(BM_ParticleSystemUpdate)->Name("particles/system")->Unit(benchmark::kMicrosecond);

void BM_PlainPoolLoop(benchmark::State& run) {
    const ParticleEmitter c = effect();
    std::deque<Effect> effects(k_emitters);
    yorla::Random random(1234);
    // The angle is turned from degrees to radians but not scaled by k_dt, so the whole rotation is
    // applied at each step.
    const yorla::Matrix3x3 swirl = yorla::Matrix3x3::fromEuler({0}, {0}, {c.rotation * 3.14159265f / 180.0f});
    auto step = [&](Effect& e) {
        yorla::ParticlePool& pool = e.state.pool;
        // 200 / 60 is about 3.33 a step: 3 particles are emitted and 0.33 is carried over, so
        // about every third step emits 4.
        e.state.accumulator += c.maxEmission * k_dt;
        const float whole = std::floor(e.state.accumulator);
        e.state.accumulator -= whole;
        // Clamped to the free slots. Births that find no room are dropped, since their whole part
        // has already left the accumulator.
        const size_t n = std::min<size_t>(size_t(whole), size_t(pool.capacity - pool.count));
        if (n > 0) {
            e.emitter.emitParticles(e.state.emission, n, pool);
        }
        yorla::particlePool_killParticles(pool, k_dt);
        // One draw per axis serves the emitter for this step, so its particles share the same
        // push.
        const float ax = (c.force.x + std::fabs(c.rndForce.x) * (1 - 2 * random.nextFloat())) * k_dt;
        const float ay = (c.force.y + std::fabs(c.rndForce.y) * (1 - 2 * random.nextFloat())) * k_dt;
        const float d = 1 + (c.damping - 1) * k_dt;
        for (size_t i = 0; i < pool.count; ++i) {
            const float vx = d * pool.velX[i] + ax, vy = d * pool.velY[i] + ay;
            // vx and vy hold the damped velocity because velX is overwritten here before velY and
            // velZ are worked out from it.
            pool.velX[i] = vx * swirl.m[0] + vy * swirl.m[3];
            pool.velY[i] = vx * swirl.m[1] + vy * swirl.m[4];
            pool.velZ[i] = vx * swirl.m[2] + vy * swirl.m[5];
            pool.posX[i] += pool.velX[i] * k_dt;
            pool.posY[i] += pool.velY[i] * k_dt;
            pool.posZ[i] += pool.velZ[i] * k_dt;
            pool.size[i] = std::clamp(pool.size[i] + c.sizeGrow * k_dt, 0.0f, 100.0f);
            pool.rotation[i] += pool.spin[i] * k_dt;
            // Age runs from 0 to 3 across the four keys. With 1 of 2 seconds left, x is 1.5, so k
            // is 1 and f is 0.5, and green is halfway between 0.8 and 0.4, which is 0.6. Capping k
            // at 2 keeps a[4] to a[7] inside the 16 floats when x reaches 3.
            const float x = (1 - pool.remaining[i] / pool.lifetime[i]) * 3;
            const int k = std::min(int(x), 2);
            const float f = x - float(k);
            const float* a = &c.colorAnimation[4 * k];
            pool.colorR[i] = (1 - f) * a[0] + f * a[4];
            pool.colorG[i] = (1 - f) * a[1] + f * a[5];
            pool.colorB[i] = (1 - f) * a[2] + f * a[6];
            pool.colorA[i] = (1 - f) * a[3] + f * a[7];
        }
    };
    for (Effect& e : effects) {
        for (int i = 0; i < 150; ++i) {
            step(e);
        }
    }
    for (auto _ : run) {
        for (Effect& e : effects) {
            step(e);
        }
        benchmark::DoNotOptimize(effects.front().state.pool.posX);
    }
    run.counters["live"] = double(effects.front().state.pool.count);
}
BENCHMARK(BM_PlainPoolLoop)->Name("particles/pool")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
