// A structure-of-arrays store of live particles. The pool does not move
// particles: its owner integrates and ages them, and removes the dead with
// particlePool_killParticles or its own loop over swapParticles. Live
// particles occupy slots 0 to count - 1; removal swaps the last one in, so
// order is not kept and `index` follows each particle. Capacity is never
// checked by spawning, emitting or baking: callers size them. One thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_core/span.h"
#include "yl_core/yl_math_types.h"
#include "yl_core/yl_random.h"
#include "yl_graphics/shader_desc.h"
#include "yl_graphics/vertex_layout.h"
#include "yl_render/particle_types.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

struct ParticlePool {
    YlAllocator* allocator = nullptr; // of the block; the default allocator when none is given
    float* posX = nullptr;
    float* posY = nullptr;
    float* posZ = nullptr;
    float* velX = nullptr;
    float* velY = nullptr;
    float* velZ = nullptr;
    float* size = nullptr;     // edge of the particle's square
    float* rotation = nullptr; // radians
    float* spin = nullptr;     // radians per second
    float* colorR = nullptr;
    float* colorG = nullptr;
    float* colorB = nullptr;
    float* colorA = nullptr;
    Vector4* uvScaleOffset = nullptr; // scale (u, v), offset (u, v); only when asked for
    float* lifetime = nullptr;
    float* remaining = nullptr;
    int32_t* index = nullptr; // 0 .. capacity - 1 at creation, permuted with the particles
    uint64_t capacity = 0;    // a multiple of 4
    uint64_t count = 0;

    // (n rounded up to 4) x (80 with UV, else 64).
    static size_t sizeInBytes(size_t n, bool withUV);
    // One zeroed block (alignment 16) for n rounded up to 4 slots; index[i] = i.
    // A failed allocation stops the program with "Out of memory (failed to
    // allocate %zu bytes)".
    void create(size_t n, YlAllocator* allocator, bool withUV);
    // Returns the block.
    void destroy();

    // Fills slot i from the emission and adds 1 to count; draws, in order,
    // lifetime, three velocities, size, the rotation when random, and spin.
    // The position is not set; the matrix is not used.
    void spawnParticle(size_t i, const Emission& emission, const Matrix3x3& transform, Random& random);
    void swapParticles(size_t a, size_t b);

    // Count rounded up to 4 records (the extras hold the free slots' stale
    // data): position, colour bytes (x 255, rounded to even, clamped), UV
    // scale and offset ((1, 1, 0, 0) without the UV array), size twice, sine
    // and cosine of the rotation.
    void bakeInstanceBuffer(Span<ParticleInstance> out) const;
    // 4 x count records: the quad's corners (-.5, .5), (-.5, -.5), (.5, .5),
    // (.5, -.5) with v 1, 0, 1, 0 (0, 1, 0, 1 when flipV), each with its
    // particle as baked above but with red, green and blue sRGB-encoded.
    void bakeVertexBuffer(Span<ParticleFatVertex> out, bool flipV) const;
};

// Ages every live particle by dt and removes those whose remaining life falls
// below 0 (exactly 0 stays).
void particlePool_killParticles(ParticlePool& pool, float dt);

// Feeds a shader's inputs from a ParticleVertex stream (buffer 0) and a
// ParticleInstance stream (buffer 1, per instance). Names after the declared
// prefix are matched without case: "position", "texcoord0", "instancePosition",
// "instanceColor", "instanceUVScaleOffset", "instanceScaleRotation"; the first
// other name leaves it and every later attribute unset. More than 16
// attributes stop the program through ylAssert_terminate.
VertexBufferLayout particlePool_vertexBufferLayout(Span<const ShaderAttributeDesc> attributes);

} // namespace yorla
