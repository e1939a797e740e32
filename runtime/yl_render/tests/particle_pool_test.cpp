// The particle pool: its block, spawning and its draws, removal, the two bakes
// and the instanced input layout; oracles are a bare generator and
// hand-computed tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fatal_capture.h"
#include "yl_graphics/color.h"
#include "yl_render/particle_pool.h"

using namespace yorla;

namespace {

// The generator's steps written out on their own.
struct PoolLcg {
    // Unsigned arithmetic wraps modulo 2^64, and that wrap is part of the sequence. Scaling by
    // 2^-64 maps the state to 0..1, with 1.0 included, because a state close to 2^64 rounds up
    // when converted to float.
    uint64_t state;
    float next() {
        state = state * 4561u + 51349u;
        return float(state) * 0x1p-64f;
    }
};

// Start state given to both Random and PoolLcg, so the two can be compared draw by draw. Literal
// expectations such as the first draw hold for this value alone.
constexpr uint64_t k_defaultSeed = 0x982fa82d934b051aull;

class ParticlePoolTest : public ::testing::Test {
protected:
    // Also runs after tests that have already called destroy() themselves, so a second destroy on
    // the same pool has to be harmless. A test whose allocator is a local variable must destroy
    // the pool in its own body, because that allocator is gone by the time this runs.
    void TearDown() override { pool.destroy(); }
    ParticlePool pool;
};

TEST_F(ParticlePoolTest, SizesAndCapacityRoundUpToFour) {
    struct Case {
        size_t n;
        bool uv;
        size_t bytes;
    } const cases[] = {{0, false, 0}, {1, false, 256}, {4, false, 256}, {5, false, 512}, {5, true, 640}, {8, true, 640}};
    // Worked size: 5 particles round up to 8 slots, and sixteen 4-byte arrays of 8 slots take 512
    // bytes. The UV array adds 16 bytes per slot, 128 more, which gives 640.
    for (const Case& c : cases) {
        EXPECT_EQ(ParticlePool::sizeInBytes(c.n, c.uv), c.bytes) << c.n << " " << c.uv;
    }
    pool.create(5, nullptr, false);
    // An assert rather than an expect, since the loop below reads eight index entries and would
    // run past a smaller block.
    ASSERT_EQ(pool.capacity, 8u);
    EXPECT_EQ(pool.count, 0u);
    // The index starts as the identity over the full capacity, including slots 5 to 7 that were
    // added by rounding.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pool.index[i], i);
    }
}

TEST_F(ParticlePoolTest, OneZeroedBlockCarvedInOrder) {
    for (bool uv : {false, true}) {
        pool.create(5, nullptr, uv);
        // posX is the first array, so its address is also the address of the whole block.
        uint8_t* base = reinterpret_cast<uint8_t*>(pool.posX);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 16, 0u);
        const float* scalars[] = {pool.posX,   pool.posY,   pool.posZ,   pool.velX,   pool.velY,
                                  pool.velZ,   pool.size,   pool.rotation, pool.spin, pool.colorR,
                                  pool.colorG, pool.colorB, pool.colorA, pool.lifetime, pool.remaining};
        // With 8 slots each array of 4-byte values spans 32 bytes, so array k starts at base + k *
        // 32. Reordering the arrays in the pool means reordering this list too.
        for (size_t k = 0; k < std::size(scalars); ++k) {
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(scalars[k]), base + k * 32) << k;
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(scalars[k][i], 0.0f);
            }
        }
        // The index follows the fifteen float arrays at byte 480, and the optional UV array starts
        // at byte 512, still a multiple of 16.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(pool.index), base + 15 * 32);
        if (uv) {
            ASSERT_EQ(reinterpret_cast<uint8_t*>(pool.uvScaleOffset), base + 16 * 32);
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(pool.uvScaleOffset[i].x + pool.uvScaleOffset[i].w, 0.0f);
            }
        } else {
            EXPECT_EQ(pool.uvScaleOffset, nullptr);
        }
        // Releases the block before the next pass calls create() again with the other UV setting.
        pool.destroy();
    }
}

// Hands out its block and records what comes back.
struct RecordingAllocator {
    YlAllocator allocator{&RecordingAllocator::alloc, &RecordingAllocator::dealloc, nullptr, 0};
    // The extra 16 bytes leave room to move the start up to a 16-byte boundary and still serve a
    // block of up to 4096 bytes.
    std::vector<uint8_t> storage = std::vector<uint8_t>(4096 + 16);
    bool fail = false;
    uint64_t allocated = 0, alignment = 0, released = 0;
    void* releasedBlock = nullptr;

    // The allocator's state holds this object's own address, so the object must stay where it was
    // built: a copy would carry callbacks that still report to the original.
    RecordingAllocator() { allocator.state = reinterpret_cast<uintptr_t>(this); }
    // The callbacks receive the address of the state field, not its value, hence the cast to a
    // pointer to a pointer and the one dereference.
    static RecordingAllocator* self(void* state) { return *static_cast<RecordingAllocator**>(state); }
    static void* alloc(void* state, uint64_t size, uint64_t alignment) {
        RecordingAllocator* a = self(state);
        // Size and alignment are recorded before the failure check, so a refused request still
        // leaves its numbers behind.
        a->allocated = size;
        a->alignment = alignment;
        if (a->fail) {
            return nullptr;
        }
        // Adding 15 and clearing the low four bits rounds up to a multiple of 16: an address
        // ending in 0x08 moves up 8 bytes, and one already aligned stays put.
        uintptr_t p = (reinterpret_cast<uintptr_t>(a->storage.data()) + 15) & ~uintptr_t(15);
        std::memset(reinterpret_cast<void*>(p), 0xAB, size); // dirty: the pool must zero it
        return reinterpret_cast<void*>(p);
    }
    // Nothing is freed here. The vector keeps ownership of the memory, so the callback just notes
    // what it was handed.
    static void dealloc(void* state, void* block, uint64_t size) {
        self(state)->released = size;
        self(state)->releasedBlock = block;
    }
};

TEST_F(ParticlePoolTest, BlockComesFromTheGivenAllocatorAndGoesBackWithItsSize) {
    RecordingAllocator recording;
    pool.create(6, &recording.allocator, true);
    // 6 particles round up to 8 slots, and with UVs that is 512 + 128 bytes. The same figure must
    // come back on release, because the allocator is told the size instead of looking it up.
    EXPECT_EQ(recording.allocated, 640u);
    EXPECT_EQ(recording.alignment, 16u);
    // Slot 7 lies beyond the 6 particles asked for, so this shows that clearing covers the rounded
    // capacity.
    EXPECT_EQ(pool.lifetime[7], 0.0f) << "zeroed over a dirty block";
    EXPECT_EQ(pool.uvScaleOffset[7].w, 0.0f);
    // Taken before destroy() so that the released address can be compared with the one the pool
    // was using.
    void* block = pool.posX;
    pool.destroy();
    EXPECT_EQ(recording.releasedBlock, block);
    EXPECT_EQ(recording.released, 640u);
}

TEST(ParticlePoolDeathTest, FailedAllocationIsOutOfMemory) {
    RecordingAllocator failing;
    failing.fail = true;
    ParticlePool pool;
    // 9 particles round up to 12 slots: 12 * 64 bytes for the sixteen basic arrays plus 12 * 16
    // for the UVs make 960. The parentheses are escaped because the message is matched as a
    // pattern.
    EXPECT_FATAL(pool.create(9, &failing.allocator, true), "Out of memory \\(failed to allocate 960 bytes\\)");
}

TEST(ParticleRandom, FirstDrawFromTheEmitterSeed) {
    Random random(k_defaultSeed);
    // A literal instead of PoolLcg, so an error shared by both generators would still show here.
    EXPECT_NEAR(random.nextFloat(), 0.4104512f, 1e-6f);
}

TEST_F(ParticlePoolTest, SpawnDrawsInOrderAndCountsBeforeTheRotation) {
    pool.create(4, nullptr, false);
    Emission e;
    e.init();
    e.minLifetime = 1.0f;
    e.maxLifetime = 3.0f;
    e.velocity = {10.0f, 20.0f, 30.0f};
    e.velocitySpread = {-1.0f, 2.0f, 0.0f}; // |x| is used
    e.minSize = 0.5f;
    e.maxSize = 1.5f;
    e.angularVelocity = 4.0f;
    e.angularVelocitySpread = 0.25f;
    e.color = {0.1f, 0.2f, 0.3f, 0.4f};
    const Matrix3x3 unused{};
    // Both passes reuse slot 2 with a fresh generator. Resetting the count makes the later check
    // for 1 belong to this pass, and shows that the count grows by one whichever slot is filled.
    for (bool randomRotation : {false, true}) {
        e.randomRotation = randomRotation;
        Random random(k_defaultSeed);
        PoolLcg bare{k_defaultSeed};
        pool.count = 0;
        pool.spawnParticle(2, e, unused, random);
        // A braced list is evaluated left to right, so u[0] is certain to be the first draw. The
        // seventh draw is taken just for the random rotation pass, which keeps the bare state in
        // step with the pool's.
        const float u[7] = {bare.next(), bare.next(), bare.next(), bare.next(), bare.next(), bare.next(),
                            randomRotation ? bare.next() : 0.0f};
        // Equal states mean equal numbers of draws. One draw too many or too few would shift the
        // values of each particle spawned afterwards.
        EXPECT_EQ(random.state, bare.state) << (randomRotation ? "7" : "6") << " draws";
        EXPECT_EQ(pool.count, 1u);
        // The lifetime uses the first draw: u[0] is about 0.41 for this seed, so the result is
        // about 1.82.
        EXPECT_FLOAT_EQ(pool.lifetime[2], 1.0f + 2.0f * u[0]);
        EXPECT_EQ(pool.remaining[2], pool.lifetime[2]);
        // The range runs from velocity minus |spread| to velocity plus |spread|, here 9 to 11, so
        // a draw of 0.25 would give 9.5.
        EXPECT_FLOAT_EQ(pool.velX[2], 10.0f - 1.0f + 2.0f * u[1]);
        EXPECT_FLOAT_EQ(pool.velY[2], 20.0f - 2.0f + 4.0f * u[2]);
        // A zero spread gives the plain velocity but still consumes u[3], which is why the size
        // below comes from u[4].
        EXPECT_FLOAT_EQ(pool.velZ[2], 30.0f);
        EXPECT_FLOAT_EQ(pool.size[2], 0.5f + u[4]);
        if (randomRotation) {
            // The draw is scaled to a full turn in radians. Taking it pushes the spin back from
            // u[5] to u[6].
            EXPECT_FLOAT_EQ(pool.rotation[2], 6.2831855f * u[5]);
            EXPECT_FLOAT_EQ(pool.spin[2], 4.0f - 0.25f + 0.5f * u[6]);
        } else {
            EXPECT_EQ(pool.rotation[2], 0.0f);
            EXPECT_FLOAT_EQ(pool.spin[2], 4.0f - 0.25f + 0.5f * u[5]);
        }
        EXPECT_EQ(pool.colorG[2], 0.2f);
        EXPECT_EQ(pool.colorA[2], 0.4f);
        EXPECT_EQ(pool.posX[2], 0.0f) << "the position is not set";
    }
}

TEST_F(ParticlePoolTest, ReversedRangesAndANegativeSpinSpreadGiveTheRawNumbers) {
    pool.create(16, nullptr, false);
    Emission e;
    // Each range here has its minimum above its maximum. The draw is then passed through unscaled,
    // neither swapped nor clamped to the limits.
    e.minLifetime = 2.0f;
    e.maxLifetime = 1.0f;
    e.minSize = 5.0f;
    e.maxSize = -5.0f;
    e.angularVelocity = 10.0f;
    // Unlike the velocity spread, the sign is kept here. The range would run from +3 to -3, so it
    // counts as reversed and the raw draw is added to the base: a draw of 0.5 gives a spin of
    // 10.5.
    e.angularVelocitySpread = -3.0f;
    Random random(k_defaultSeed);
    PoolLcg bare{k_defaultSeed};
    for (size_t i = 0; i < 16; ++i) {
        pool.spawnParticle(i, e, Matrix3x3{}, random);
        // Six draws per particle relies on randomRotation being off in a fresh Emission. With it
        // on, a seventh draw would put the two generators out of step from the second particle
        // onwards.
        float u[6];
        for (float& x : u) {
            x = bare.next();
        }
        EXPECT_EQ(pool.lifetime[i], u[0]);
        EXPECT_EQ(pool.size[i], u[4]);
        EXPECT_EQ(pool.spin[i], 10.0f + u[5]);
        EXPECT_GE(pool.lifetime[i], 0.0f);
        // The upper bound is inclusive because a draw can round up to exactly 1.0.
        EXPECT_LE(pool.lifetime[i], 1.0f);
    }
}

TEST_F(ParticlePoolTest, KillRemovesByAgeAndCompactsTheSurvivors) {
    struct Case {
        const char* name;
        std::vector<float> remaining;
        float dt;
        std::vector<int> survivors; // index values in slot order
        std::vector<float> left;    // their remaining life
    } const cases[] = {
        {"LargeStepEmptiesThePool", {1, 2, 3, 4, 5}, 100.0f, {}, {}},
        {"ExactlyZeroStays", {1, 0.5f, 2, 0.25f, 3}, 0.5f, {0, 1, 2, 4}, {0.5f, 0.0f, 1.5f, 2.5f}},
        // The last particle moves in and dies too; then the next one moves in.
        {"SwappedInParticleIsExaminedNext", {0.1f, 5, 0.2f}, 1.0f, {1}, {4.0f}},
        {"NothingDies", {3, 2, 1}, 0.0f, {0, 1, 2}, {3, 2, 1}},
    };
    // ExactlyZeroStays, traced: after 0.5 has passed, slot 1 is at 0 and lives on. Slot 3 would
    // reach -0.25, so it dies, and particle 4 moves in from the end and ages from 3 to 2.5. The
    // index then reads 0, 1, 2, 4.
    for (const Case& c : cases) {
        pool.create(c.remaining.size(), nullptr, true);
        pool.count = c.remaining.size();
        for (size_t i = 0; i < pool.count; ++i) {
            pool.remaining[i] = c.remaining[i];
            // Position and UV are derived from the starting slot, which the index still names
            // after compaction. A column left behind by a move would no longer match its index.
            pool.posX[i] = float(i) * 10.0f; // travels with the particle
            pool.uvScaleOffset[i].w = float(i);
        }
        particlePool_killParticles(pool, c.dt);
        // Asserted first, because the loop below uses the count to read the expected vectors.
        ASSERT_EQ(pool.count, c.survivors.size()) << c.name;
        for (size_t i = 0; i < pool.count; ++i) {
            EXPECT_EQ(pool.index[i], c.survivors[i]) << c.name << " " << i;
            EXPECT_EQ(pool.remaining[i], c.left[i]) << c.name << " " << i;
            EXPECT_EQ(pool.posX[i], float(pool.index[i]) * 10.0f) << c.name;
            EXPECT_EQ(pool.uvScaleOffset[i].w, float(pool.index[i])) << c.name;
        }
        // Every index value is still somewhere: the free slots hold the dead.
        std::vector<int> all(pool.index, pool.index + pool.capacity);
        // Removal changes the order, so the values are sorted before being compared with 0, 1, 2
        // and so on. A removal that overwrote the index instead of swapping it would leave a
        // duplicate and a gap.
        std::sort(all.begin(), all.end());
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i], int(i)) << c.name;
        }
        pool.destroy();
    }
}

TEST_F(ParticlePoolTest, ADyingParticleKeepsItsLastRemainingLife) {
    pool.create(2, nullptr, false);
    pool.count = 2;
    pool.remaining[0] = 3.0f;
    pool.remaining[1] = 0.25f;
    particlePool_killParticles(pool, 1.0f);
    ASSERT_EQ(pool.count, 1u);
    // The aged value, -0.75, is not written back for a particle that dies, so the slot just past
    // the live range still holds 0.25.
    EXPECT_EQ(pool.remaining[1], 0.25f);
}

// Five live particles with distinct values per slot.
void fillFive(ParticlePool& pool) {
    pool.count = 5;
    // Fills up to the capacity, not just the five live slots, so a bake that also writes free
    // slots has known values to be checked against.
    for (size_t i = 0; i < pool.capacity; ++i) {
        pool.posX[i] = float(i);
        pool.posY[i] = float(i) + 0.5f;
        pool.posZ[i] = -float(i);
        pool.size[i] = 2.0f + float(i);
        // The angles start at -1.0 and pass pi at slot 6 (3.2), so the baked sine and cosine are
        // tried on negative and larger angles too.
        pool.rotation[i] = 0.7f * float(i) - 1.0f;
        pool.colorR[i] = 1.0f;
        pool.colorG[i] = 0.0f;
        pool.colorB[i] = 0.0f;
        pool.colorA[i] = 1.0f;
    }
}

TEST_F(ParticlePoolTest, InstanceBakeWritesWholeGroupsOfFour) {
    pool.create(12, nullptr, false);
    std::vector<ParticleInstance> out(12);
    // A filler pattern that the bake would not produce from this data, so untouched records can be
    // told apart from written ones.
    std::memset(out.data(), 0xEE, out.size() * sizeof(ParticleInstance));
    pool.bakeInstanceBuffer(Span<ParticleInstance>(out.data(), out.size()));
    EXPECT_EQ(out[0].color, 0xEEEEEEEEu) << "nothing for an empty pool";

    fillFive(pool);
    pool.bakeInstanceBuffer(Span<ParticleInstance>(out.data(), out.size()));
    // Five live particles round up to two groups of four, hence eight records. A caller must size
    // its buffer for the rounded count.
    for (int i = 0; i < 8; ++i) {
        // Slots 5 to 7 are free: their stale data is written as it is.
        EXPECT_EQ(out[i].x, float(i)) << i;
        EXPECT_EQ(out[i].y, float(i) + 0.5f) << i;
        EXPECT_EQ(out[i].z, -float(i)) << i;
        // Red sits in the lowest byte and alpha in the highest, so opaque red reads as 0xFF0000FF.
        EXPECT_EQ(out[i].color, 0xFF0000FFu) << i;
        // Without a UV array each record gets the identity transform: scale 1, 1 and offset 0, 0.
        EXPECT_EQ(out[i].uvScaleOffset[0], 1.0f);
        EXPECT_EQ(out[i].uvScaleOffset[1], 1.0f);
        EXPECT_EQ(out[i].uvScaleOffset[2], 0.0f);
        EXPECT_EQ(out[i].uvScaleOffset[3], 0.0f);
        EXPECT_EQ(out[i].scaleRotation[0], 2.0f + float(i));
        EXPECT_EQ(out[i].scaleRotation[1], 2.0f + float(i));
        const double angle = 0.7 * i - 1.0;
        EXPECT_NEAR(out[i].scaleRotation[2], std::sin(angle), 1e-6) << i;
        EXPECT_NEAR(out[i].scaleRotation[3], std::cos(angle), 1e-6) << i;
    }
    // The first and last records of the third group still hold the filler, so writing stopped
    // after record 7.
    EXPECT_EQ(out[8].color, 0xEEEEEEEEu);
    EXPECT_EQ(out[11].color, 0xEEEEEEEEu);
}

TEST_F(ParticlePoolTest, InstanceColourBytesAndUV) {
    pool.create(4, nullptr, true);
    pool.count = 1;
    struct Case {
        float r, g, b, a;
        uint8_t bytes[4];
    } const cases[] = {
        {1.2f, 0.5f, -1.0f, 0.5f, {255, 128, 0, 128}}, // 127.5 rounds to even 128
        {0.0f, 1.0f, NAN, 0.01f, {0, 255, 0, 3}},
        {0.002f, 0.498039f, 0.501961f, 1.0f, {1, 127, 128, 255}},
    };
    pool.uvScaleOffset[0] = {0.25f, 0.5f, 0.75f, 0.125f};
    for (const Case& c : cases) {
        pool.colorR[0] = c.r;
        pool.colorG[0] = c.g;
        pool.colorB[0] = c.b;
        pool.colorA[0] = c.a;
        // Room for four records although one particle is live, since the bake writes a whole
        // group.
        ParticleInstance out[4];
        pool.bakeInstanceBuffer(Span<ParticleInstance>(out, 4));
        uint8_t bytes[4];
        // Reading through memory checks the byte order r, g, b, a as the vertex format sees it.
        // These channels are scaled linearly, with no sRGB curve.
        std::memcpy(bytes, &out[0].color, 4);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(bytes[k], c.bytes[k]) << c.r << " channel " << k;
        }
        EXPECT_EQ(out[0].uvScaleOffset[0], 0.25f);
        EXPECT_EQ(out[0].uvScaleOffset[3], 0.125f);
    }
}

// The exact sRGB curve, rounded.
double exactSRGBByte(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    // Small values take the straight segment and the rest the power curve. A linear 0.5 encodes to
    // about 0.735, so the returned value is about 187.5, still a fraction.
    double s = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
    return s * 255.0;
}

TEST_F(ParticlePoolTest, FatVerticesAreFourCornersPerParticleWithSRGBColour) {
    pool.create(8, nullptr, false);
    fillFive(pool);
    const float reds[5] = {0.0f, 0.001f, 0.2f, 0.5f, 1.0f};
    for (int i = 0; i < 5; ++i) {
        pool.colorR[i] = reds[i];
        // Green runs through the same values backwards, so mixing up red and green shows on each
        // particle but the middle one.
        pool.colorG[i] = reds[4 - i];
        pool.colorB[i] = 0.05f * float(i);
        pool.colorA[i] = 0.5f;
    }
    // The left pair comes first, then the right, each with the upper corner leading. Whatever
    // indices draw these quads depend on this order.
    const float corners[4][2] = {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
    const float u[4] = {0, 0, 1, 1};
    for (bool flipV : {false, true}) {
        // Row 0 is the unflipped case, with v = 1 at the upper corners; row 1 has v = 0 there. The
        // bool picks the row.
        const float v[2][4] = {{1, 0, 1, 0}, {0, 1, 0, 1}};
        // Five particles times four corners is 20 records, plus one as a guard. This bake does not
        // round up to groups of four particles as the instance bake does.
        std::vector<ParticleFatVertex> out(21);
        std::memset(out.data(), 0xEE, out.size() * sizeof(ParticleFatVertex));
        pool.bakeVertexBuffer(Span<ParticleFatVertex>(out.data(), out.size()), flipV);
        for (int i = 0; i < 5; ++i) {
            for (int k = 0; k < 4; ++k) {
                const ParticleFatVertex& f = out[size_t(i * 4 + k)];
                EXPECT_EQ(f.corner.x, corners[k][0]);
                EXPECT_EQ(f.corner.y, corners[k][1]);
                EXPECT_EQ(f.corner.z, 0.0f);
                EXPECT_EQ(f.corner.u, u[k]);
                EXPECT_EQ(f.corner.v, v[flipV][k]) << flipV << " corner " << k;
                EXPECT_EQ(f.instance.x, float(i));
                EXPECT_EQ(f.instance.scaleRotation[1], 2.0f + float(i));
                EXPECT_NEAR(f.instance.scaleRotation[3], std::cos(0.7 * i - 1.0), 1e-6);
                uint8_t bytes[4];
                std::memcpy(bytes, &f.instance.color, 4);
                const float linear[3] = {pool.colorR[i], pool.colorG[i], pool.colorB[i]};
                for (int ch = 0; ch < 3; ++ch) {
                    // One step of tolerance against the exact curve leaves room for rounding and
                    // for an approximate conversion.
                    EXPECT_NEAR(bytes[ch], exactSRGBByte(linear[ch]), 1.0) << i << " channel " << ch;
                }
                EXPECT_EQ(bytes[3], 128) << "alpha is x 255, not encoded";
                // The curve check allows a small difference, while this one demands the same bytes
                // as RGBAPixel::from, so both routes give a colour the same encoding.
                const RGBAPixel table = RGBAPixel::from(Color4{linear[0], linear[1], linear[2], 0.5f});
                EXPECT_EQ(std::memcmp(bytes, &table, 4), 0) << i;
            }
        }
        EXPECT_EQ(out[20].instance.color, 0xEEEEEEEEu) << "exactly four records per live particle";
    }
}

TEST(ParticleFormats, RecordsDescribeTheirLayouts) {
    struct Expected {
        VertexAttributeFormat format;
        VertexAttributeSemantic semantic;
        uint16_t index, offset;
    };
    using F = VertexAttributeFormat;
    constexpr auto P = VertexAttributeSemantic::Position, T = VertexAttributeSemantic::TextureCoord;
    // Offsets add up from the sizes before them: 12 for position, 8 for UV, then the instance part
    // at 20 with 12, 4, 16 and 16 bytes, ending at the stride of 68. The plain vertex is the first
    // two entries, which end at 20.
    const Expected fat[6] = {{F::Float3, P, 0, 0},  {F::Float2, T, 0, 12},   {F::Float3, T, 1, 20},
                             {F::UNorm8x4, T, 2, 32}, {F::Float4, T, 3, 36}, {F::Float4, T, 4, 52}};
    struct Case {
        VertexBufferFormat format;
        const Expected* expected;
        uint16_t count, stride;
    } const cases[] = {
        {ParticleVertex::vertexFormat(), fat, 2, 20},
        {ParticleFatVertex::vertexFormat(), fat, 6, 68},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.format.attributeCount, c.count);
        EXPECT_EQ(c.format.stride, c.stride);
        for (int k = 0; k < c.count; ++k) {
            EXPECT_EQ(c.format.attributes[k].format, c.expected[k].format) << k;
            EXPECT_EQ(c.format.attributes[k].semantic, c.expected[k].semantic) << k;
            EXPECT_EQ(c.format.attributes[k].semanticIndex, c.expected[k].index) << k;
            EXPECT_EQ(c.format.attributes[k].offset, c.expected[k].offset) << k;
        }
    }
    const VertexBufferFormat instance = ParticleInstance::vertexFormat();
    ASSERT_EQ(instance.attributeCount, 4);
    EXPECT_EQ(instance.stride, 48);
    // The instance record is the tail of the fat vertex, so its entries are fat[2] to fat[5] with
    // 20 taken off the offset. Texture coordinate indices start at 1 because the corner UV holds
    // 0.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(instance.attributes[k].format, fat[k + 2].format);
        EXPECT_EQ(instance.attributes[k].semanticIndex, k + 1);
        EXPECT_EQ(instance.attributes[k].offset, fat[k + 2].offset - 20);
    }
}

ShaderAttributeDesc named(const char* name, uint16_t prefix = 0) {
    // Semantic and index are the same for each input, so the layout can tell them apart by name
    // alone. The prefix is the number of leading characters to skip.
    return ShaderAttributeDesc{name, VertexAttributeSemantic::Generic, 0, prefix};
}

TEST(ParticleLayout, ShaderInputsMapByNameWithoutCase) {
    using F = VertexAttributeFormat;
    const ShaderAttributeDesc shuffled[6] = {named("INSTANCESCALEROTATION"), named("texCoord0"),
                                             named("instanceColor"),        named("Position"),
                                             named("instanceuvscaleoffset"), named("InstancePosition")};
    // Each entry is buffer, format, offset, listed in the order of the shader inputs, not in
    // memory order. instanceColor comes third and maps to buffer 1 at offset 12.
    const VertexBufferLayout::Attribute expected[6] = {{1, F::Float4, 32},  {0, F::Float2, 12}, {1, F::UNorm8x4, 12},
                                                       {0, F::Float3, 0}, {1, F::Float4, 16}, {1, F::Float3, 0}};
    VertexBufferLayout layout = particlePool_vertexBufferLayout(Span<const ShaderAttributeDesc>(shuffled, 6));
    ASSERT_EQ(layout.bufferCount, 2u);
    EXPECT_EQ(layout.buffers[0].stride, 20);
    // Buffer 0 advances with each corner and buffer 1 once per particle, so the corners of a quad
    // share one instance record.
    EXPECT_EQ(layout.buffers[0].stepFunction, VertexBufferLayout::PerVertex);
    EXPECT_EQ(layout.buffers[0].stepRate, 1u);
    EXPECT_EQ(layout.buffers[1].stride, 48);
    EXPECT_EQ(layout.buffers[1].stepFunction, VertexBufferLayout::PerInstance);
    EXPECT_EQ(layout.buffers[1].stepRate, 1u);
    ASSERT_EQ(layout.attributeCount, 6u);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(layout.attributes[k].bufferIndex, expected[k].bufferIndex) << k;
        EXPECT_EQ(layout.attributes[k].format, expected[k].format) << k;
        EXPECT_EQ(layout.attributes[k].offset, expected[k].offset) << k;
    }
}

TEST(ParticleLayout, PrefixIsSkippedAndTheFirstUnknownNameEndsTheWalk) {
    // The prefix length 7 covers "vertex_", leaving "position" and "texcoord0" to be matched.
    const ShaderAttributeDesc prefixed[2] = {named("vertex_position", 7), named("vertex_texcoord0", 7)};
    VertexBufferLayout layout = particlePool_vertexBufferLayout(Span<const ShaderAttributeDesc>(prefixed, 2));
    ASSERT_EQ(layout.attributeCount, 2u);
    EXPECT_EQ(layout.attributes[0].bufferIndex, 0);
    EXPECT_EQ(layout.attributes[0].format, VertexAttributeFormat::Float3);
    EXPECT_EQ(layout.attributes[0].offset, 0);
    EXPECT_EQ(layout.attributes[1].bufferIndex, 0);
    EXPECT_EQ(layout.attributes[1].format, VertexAttributeFormat::Float2);
    EXPECT_EQ(layout.attributes[1].offset, 12);

    const ShaderAttributeDesc unknown[4] = {named("position"), named("instanceColor"), named("normal"),
                                            named("texcoord0")};
    layout = particlePool_vertexBufferLayout(Span<const ShaderAttributeDesc>(unknown, 4));
    // The count still equals the number of shader inputs, even though the walk stops at "normal".
    // The known name "texcoord0" after it is therefore left as None at offset 0, just like the
    // unknown one.
    EXPECT_EQ(layout.attributeCount, 4u);
    EXPECT_EQ(layout.attributes[1].format, VertexAttributeFormat::UNorm8x4);
    for (int k = 2; k < 4; ++k) {
        EXPECT_EQ(layout.attributes[k].bufferIndex, 0) << k;
        EXPECT_EQ(layout.attributes[k].format, VertexAttributeFormat::None) << k;
        EXPECT_EQ(layout.attributes[k].offset, 0) << k;
    }
    // Without the prefix skipped the names are unknown.
    layout = particlePool_vertexBufferLayout(Span<const ShaderAttributeDesc>(
        std::vector<ShaderAttributeDesc>{named("vertex_position")}.data(), 1));
    EXPECT_EQ(layout.attributes[0].format, VertexAttributeFormat::None);
}

} // namespace
