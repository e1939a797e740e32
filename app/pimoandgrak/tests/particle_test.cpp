// The particle system: pool sizes, the steady state after the warm-up,
// emission on and off, bursts, the integration step (damping, swirl, random
// force, size limits) and the colour keys, also with key counts and
// lifetimes outside their ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "pimoandgrak/drawing/particle_system.h"
#include "world_harness.h"

namespace pimoandgrak {
namespace {

using yorla::Entity;

// Starts from zeroed memory, so whatever is not set here is off: no velocity, force, random force,
// growth, rotation or colour keys. Each test then switches on just what it checks, which keeps the
// expected numbers easy to work out.
ParticleEmitter continuousEmitter(float rate, float minLife, float maxLife) {
    ParticleEmitter c;
    std::memset(&c, 0, sizeof(c));
    c.maxEmission = rate;
    c.minEnergy = minLife;
    c.maxEnergy = maxLife;
    c.minSize = 10;
    c.maxSize = 20;
    // One keeps the whole velocity. The zero left by the clearing would shed some on every step,
    // as the "damping 0" case of DampingSwirlAndForce shows.
    c.damping = 1;
    // Full width and height of a box centred on the emitter, hence the limits of 40 and 20 on the
    // positions in the first test.
    c.emitterBox[0] = 80;
    c.emitterBox[1] = 40;
    c.emit = true;
    return c;
}

class ParticleSystemTest : public testing::Test {
protected:
    // The values are copied in before the entity is activated, so changing `c` afterwards does not
    // reach the component. Call it before start(): an emitter enabled later gets no state, which
    // FrameUpdatesOnlyStartedEmittersWithTransform checks.
    Entity addEmitter(const ParticleEmitter& c, bool withTransform = true, bool active = true) {
        Entity e = game.create();
        game.add<ParticleEmitter>(e, active) = c;
        if (withTransform) {
            game.add<Transform>(e);
        }
        game.activate(e);
        return e;
    }
    void start() {
        game.addSystem(&particles);
        game.start();
    }
    const ParticleEmitterState& state(Entity e) {
        const ParticleEmitterState* s = particles.stateAt(e.index());
        EXPECT_NE(s, nullptr);
        return *s;
    }

    ParticleSystem particles; // outlives the world, which kills it when it ends
    GameWorld game;
};

TEST_F(ParticleSystemTest, PoolSizesAndSteadyStateAfterWarmUp) {
    // A burst's pool is sized by its count alone: 6.2 becomes 7, then 8. The 2 s lifetime does not
    // multiply it, as it does for the continuous emitters.
    ParticleEmitter burst = continuousEmitter(6.2f, 1, 2);
    burst.oneShot = true;
    Entity steady = addEmitter(continuousEmitter(10, 1, 2));
    Entity full = addEmitter(continuousEmitter(10, 2, 2));
    Entity b = addEmitter(burst);
    Entity off = addEmitter(continuousEmitter(10, 1, 2), true, false);
    // No frame runs after this, so the particles counted below all come from the warm-up done
    // while starting.
    start();

    EXPECT_EQ(state(steady).pool.capacity, 20u); // 10/s x 2 s
    EXPECT_EQ(state(full).pool.capacity, 20u);
    EXPECT_EQ(state(b).pool.capacity, 8u); // 7 rounded up to 4
    EXPECT_EQ(particles.stateAt(off.index()), nullptr);

    // Lifetimes of 1 to 2 s at 10 a second: about 15 alive; 2 s each fills the pool.
    EXPECT_NEAR(double(state(steady).pool.count), 15.0, 3.0);
    // 19 leaves room for one particle that has died and is not yet replaced.
    EXPECT_GE(state(full).pool.count, 19u);
    EXPECT_LE(state(full).pool.count, 20u);
    // Spawned inside the 80 x 40 box, then moved by nothing (no velocity or force).
    const yorla::ParticlePool& pool = state(steady).pool;
    for (size_t i = 0; i < pool.count; ++i) {
        EXPECT_LE(std::fabs(pool.posX[i]), 40.0f);
        EXPECT_LE(std::fabs(pool.posY[i]), 20.0f);
        EXPECT_GE(pool.size[i], 10.0f);
        EXPECT_LE(pool.size[i], 20.0f);
    }
}

TEST_F(ParticleSystemTest, EmissionOffStillAgesAndMoves) {
    ParticleEmitter c = continuousEmitter(10, 1, 2);
    c.velocity = {0, 30};
    Entity e = addEmitter(c);
    start();
    // The component in the world, not the local `c` it was copied from; update() reads the emitter
    // it is handed, so switching `emit` off here is what the steps below see.
    ParticleEmitter& live = *game.get<ParticleEmitter>(e);
    live.emit = false;
    ParticleEmitterState& s = particles.states[e.index()];
    const size_t before = s.pool.count;
    ASSERT_GT(before, 0u);
    const float y0 = s.pool.posY[0];
    // Remembers the particle by its index, because after a death slot 0 may hold another one. The
    // loop below looks for the index and checks nothing if that particle has died.
    const int32_t id0 = s.pool.index[0];
    particles.update(s, live, 0.1f);
    EXPECT_LE(s.pool.count, before);
    for (size_t i = 0; i < s.pool.count; ++i) {
        if (s.pool.index[i] == id0) {
            // 30 units a second for 0.1 s is 3 units.
            EXPECT_NEAR(s.pool.posY[i], y0 + 3.0f, 1e-4f);
        }
    }
    size_t last = s.pool.count;
    // With the step above, these add up to 2.1 s, just past the longest lifetime, so the pool must
    // be empty at the end.
    for (int step = 0; step < 20; ++step) {
        particles.update(s, live, 0.1f);
        EXPECT_LE(s.pool.count, last);
        last = s.pool.count;
    }
    EXPECT_EQ(s.pool.count, 0u); // every lifetime is at most 2 s
}

TEST_F(ParticleSystemTest, BurstRefillsOnlyWhenEmpty) {
    ParticleEmitter c = continuousEmitter(8, 0.5f, 1.0f);
    c.oneShot = true;
    Entity e = addEmitter(c);
    start();
    ParticleEmitterState& s = particles.states[e.index()];
    size_t last = s.pool.count;
    int refills = 0;
    // 120 steps of 1/30 s are 4 s. Particles of a burst die one by one from 0.5 s on, and a
    // continuous emitter would top the pool up at each death; here the count may grow only from
    // zero.
    for (int step = 0; step < 120; ++step) {
        const bool wasEmpty = s.pool.count == 0;
        particles.update(s, c, 1.0f / 30.0f);
        if (s.pool.count > last) {
            EXPECT_EQ(last, 0u) << "refilled at step " << step;
            EXPECT_TRUE(wasEmpty);
            ++refills;
        }
        last = s.pool.count;
    }
    EXPECT_GE(refills, 2); // 4 s of lifetimes of at most 1 s
}

TEST_F(ParticleSystemTest, FrameUpdatesOnlyStartedEmittersWithTransform) {
    ParticleEmitter c = continuousEmitter(10, 1, 2);
    c.velocity = {10, 0};
    Entity moving = addEmitter(c);
    Entity noTransform = addEmitter(c, false);
    Entity late = addEmitter(c, true, false);
    start();
    // Enabled after start(), so it has no state, and frame() must pass over it instead of creating
    // one.
    game.world.setComponentActive(late, ComponentType_ParticleEmitter, true);
    const float x0 = state(moving).pool.posX[0];
    const float x1 = state(noTransform).pool.posX[0];
    // Half a second at 10 units a second moves a particle by 5, far more than rounding could hide.
    game.world.deltaTime = 0.5f;
    yorla::ComponentPool pool;
    // Filled after the late emitter is enabled, so the pool handed to frame() reflects that
    // change.
    game.world.setupComponentPool(pool);
    particles.frame(pool, game.world);
    EXPECT_EQ(particles.stateAt(late.index()), nullptr);
    EXPECT_EQ(state(noTransform).pool.posX[0], x1);
    EXPECT_NE(state(moving).pool.posX[0], x0);
}

// One particle of a hand-made pool through simulate.
class SimulateTest : public testing::Test {
protected:
    void SetUp() override {
        pool.create(4, nullptr, false);
        pool.count = 1;
        pool.velX[0] = 6;
        pool.velY[0] = 3;
        pool.size[0] = 50;
        pool.spin[0] = 2;
        pool.lifetime[0] = 4;
        pool.remaining[0] = 2;
        std::memset(&c, 0, sizeof(c));
        c.damping = 1;
    }
    void TearDown() override { pool.destroy(); }
    // The identity matrix leaves directions as they are and the tint is white unless a test
    // changes it. The generator is advanced in place, which lets a test compare its state
    // afterwards.
    void run(float dt) { ParticleSystem::simulate(pool, c, random, tint, identity, dt); }

    yorla::ParticlePool pool;
    ParticleEmitter c;
    yorla::Random random{1234};
    yorla::Color4 tint{1, 1, 1, 1};
    yorla::Matrix3x3 identity{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
};

TEST_F(SimulateTest, DampingSwirlAndForce) {
    struct Case {
        const char* name;
        float damping, rotation, forceX, forceY, dt;
        float vx, vy; // expected
    };
    // Damping scales velocity by 1 - (1 - damping) x dt: 0.5 over one second keeps half, 0 over
    // 1/60 s keeps 59/60. Force adds force x dt: 6 + 60 x 0.5 = 36 and 3 - 120 x 0.5 = -57. The
    // quarter turn takes (6, 3) to (-3, 6), anticlockwise.
    const Case cases[] = {
        {"no loss", 1, 0, 0, 0, 1.0f / 60, 6, 3},
        {"damping 0", 0, 0, 0, 0, 1.0f / 60, 6 * 59.0f / 60, 3 * 59.0f / 60},
        {"half kept", 0.5f, 0, 0, 0, 1, 3, 1.5f},
        {"force", 1, 0, 60, -120, 0.5f, 36, -57},
        {"quarter turn", 1, 90, 0, 0, 0.25f, -3, 6},
        {"half turn", 1, 180, 0, 0, 0.25f, -6, -3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        pool.velX[0] = 6;
        pool.velY[0] = 3;
        // Not zero, to prove that a step clears the z velocity.
        pool.velZ[0] = 7;
        pool.posX[0] = pool.posY[0] = 0;
        c.damping = k.damping;
        c.rotation = k.rotation;
        c.force = {k.forceX, k.forceY};
        run(k.dt);
        EXPECT_NEAR(pool.velX[0], k.vx, 1e-4f);
        EXPECT_NEAR(pool.velY[0], k.vy, 1e-4f);
        EXPECT_NEAR(pool.velZ[0], 0.0f, 1e-5f);
        // The position moves by the new velocity, not the old: in the force case 36 x 0.5 = 18,
        // where the old one would give 3.
        EXPECT_NEAR(pool.posX[0], k.vx * k.dt, 1e-4f);
        EXPECT_NEAR(pool.posY[0], k.vy * k.dt, 1e-4f);
    }
}

TEST_F(SimulateTest, RandomForceTakesTheSpreadsMagnitudeAndTwoSteps) {
    c.rndForce = {-4, 8};
    // Same seed as the fixture's generator, so it foretells the draws: the first goes to x, the
    // second to y. The sign of -4 is dropped, and x ends within 2 of 6.
    yorla::Random oracle{1234};
    const float u1 = oracle.nextFloat();
    const float u2 = oracle.nextFloat();
    run(0.5f);
    EXPECT_NEAR(pool.velX[0], 6 + 4 * (1 - 2 * u1) * 0.5f, 1e-4f);
    EXPECT_NEAR(pool.velY[0], 3 + 8 * (1 - 2 * u2) * 0.5f, 1e-4f);
    EXPECT_EQ(random.state, oracle.state);
    // Without particles the generator still steps twice.
    pool.count = 0;
    run(0.5f);
    oracle.skipTwo();
    EXPECT_EQ(random.state, oracle.state);
}

TEST_F(SimulateTest, SizeStaysWithinZeroAndHundredAndSpinTurns) {
    // Growth is added per second, then limited: 50 + 500 stops at 100, 50 - 500 stops at 0, and 50
    // + 5 is 55. Spin adds 2 x 0.5 to the rotation of 1.
    const struct { float grow, size; } cases[] = {{1000, 100}, {-1000, 0}, {10, 55}};
    for (const auto& k : cases) {
        pool.size[0] = 50;
        pool.rotation[0] = 1;
        c.sizeGrow = k.grow;
        run(0.5f);
        EXPECT_EQ(pool.size[0], k.size) << k.grow;
        EXPECT_NEAR(pool.rotation[0], 2.0f, 1e-6f);
    }
}

TEST_F(SimulateTest, ColourKeysOverLife) {
    // Keys: red, green, blue, white with alphas 0.2, 0.4, 0.6, 0.8.
    const float keys[16] = {1, 0, 0, 0.2f, 0, 1, 0, 0.4f, 0, 0, 1, 0.6f, 1, 1, 1, 0.8f};
    std::memcpy(c.colorAnimation, keys, sizeof(keys));
    c.doesAnimateColor = true;
    tint = {0.5f, 1, 1, 0.25f};
    struct Case {
        int keys;
        float lifetime, remaining;
        float r, g, b, a;
    };
    // Life runs as t = 1 - remaining / lifetime, spread over the gaps between keys. With four keys
    // t = 1/2 lands at 1.5, between the second and third. With two, t = 3/4 gives red 0.25 x 0.5
    // tint = 0.125, green 0.75 and alpha 0.2 + 0.75 x 0.2 = 0.35.
    const Case cases[] = {
        {4, 4, 4, 0.5f, 0, 0, 0.2f},        // t = 0: the first key, red tinted, alpha not
        {4, 4, 2, 0, 0.5f, 0.5f, 0.5f},     // t = 1/2: halfway from green to blue
        {4, 4, 0, 0.5f, 1, 1, 0.8f},        // t = 1: the last key, nothing past it read
        {4, 0, 0, 0.5f, 1, 1, 0.8f},        // no lifetime: the end of life
        {7, 4, 2, 0, 0.5f, 0.5f, 0.5f},     // a count beyond the array: four keys
        {2, 4, 1, 0.125f, 0.75f, 0, 0.35f}, // t = 3/4 between the first two keys
        {1, 4, 2, 0.3f, 0.3f, 0.3f, 0.3f},  // one key: left as spawned
        {-3, 4, 2, 0.3f, 0.3f, 0.3f, 0.3f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.keys << " keys, life " << k.lifetime << " left " << k.remaining);
        // A value no key yields, so a colour left untouched can be told from a computed one.
        pool.colorR[0] = pool.colorG[0] = pool.colorB[0] = pool.colorA[0] = 0.3f;
        pool.lifetime[0] = k.lifetime;
        pool.remaining[0] = k.remaining;
        c.colorAnimationSize = k.keys;
        // No time passes, so the age is the one set above.
        run(0);
        EXPECT_NEAR(pool.colorR[0], k.r, 1e-5f);
        EXPECT_NEAR(pool.colorG[0], k.g, 1e-5f);
        EXPECT_NEAR(pool.colorB[0], k.b, 1e-5f);
        EXPECT_NEAR(pool.colorA[0], k.a, 1e-5f);
    }
}

} // namespace
} // namespace pimoandgrak
