// The particle records: the parameters of one burst of spawning (Emission),
// the single particle of an emitter (Particle), and the GPU records a pool
// bakes into, with their vertex formats. Plain values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_core/yl_math_types.h"
#include "yl_graphics/vertex_layout.h"

namespace yorla {

// A spawn's parameters. A range (min, max) with min > max gives the raw
// random number in [0, 1]; spreads are symmetric about the base value.
struct Emission {
    Quat rotation{0.0f, 0.0f, 0.0f, 1.0f}; // of the ellipsoid emitter's volume
    Vector3 position{};                    // centre of the ellipsoid emitter's volume
    float angularVelocity = 0.0f;          // base spin
    float angularVelocitySpread = 0.0f;    // used as given: a negative one yields the raw number
    Vector3 velocity{};                    // base velocity
    Vector3 velocitySpread{};              // per axis, absolute values used
    float maxLifetime = 0.0f, maxSize = 0.0f;
    float minLifetime = 0.0f, minSize = 0.0f;
    Color4 color{1.0f, 1.0f, 1.0f, 1.0f}; // linear, given to every particle
    bool randomRotation = false;          // a random initial rotation in [0, 2 pi]

    // Back to the defaults above: identity rotation, white, the rest 0 and false.
    void init();
    // Checks nothing.
    void check() const;
};

// One particle as an emitter places it; nothing else uses it.
struct Particle {
    int32_t id;
    Vector3 position;
};

// One corner of the unit quad: position (semantic position 0) and texture
// coordinate (texcoord 0).
struct ParticleVertex {
    float x, y, z;
    float u, v;

    static VertexBufferFormat vertexFormat();
};

// One particle for instanced drawing: position (texcoord 1), colour bytes
// with red low (texcoord 2), UV scale and offset (texcoord 3), and size,
// size, sine and cosine of the rotation (texcoord 4).
struct ParticleInstance {
    float x, y, z;
    uint32_t color;
    float uvScaleOffset[4];
    float scaleRotation[4];

    static VertexBufferFormat vertexFormat();
};

// A corner followed by its particle: texcoords 0 to 4 at 12, 20, 32, 36, 52.
struct ParticleFatVertex {
    ParticleVertex corner;
    ParticleInstance instance;

    static VertexBufferFormat vertexFormat();
};

static_assert(sizeof(ParticleVertex) == 20 && offsetof(ParticleVertex, u) == 12, "uploaded as buffer 0");
static_assert(sizeof(ParticleInstance) == 48 && offsetof(ParticleInstance, color) == 12 &&
                  offsetof(ParticleInstance, uvScaleOffset) == 16 && offsetof(ParticleInstance, scaleRotation) == 32,
              "uploaded as buffer 1");
static_assert(sizeof(ParticleFatVertex) == 68 && offsetof(ParticleFatVertex, instance) == 20,
              "uploaded as one interleaved vertex");
static_assert(sizeof(Particle) == 16 && offsetof(Particle, position) == 4);

} // namespace yorla
