// Emitters decide where new particles appear: box, ring, point, ellipsoid,
// triangle, vertex list, and a composite that picks one of its children at
// random. emitParticles spawns at the end of a pool without checking its
// capacity (callers keep count + n within it). Emitters are configured by
// writing their fields. One thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_core/yl_math_types.h"
#include "yl_core/yl_random.h"
#include "yl_graphics/vertex_buffer.h"
#include "yl_render/particle_pool.h"
#include "yl_render/particle_types.h"

namespace yorla {

class Emitter {
public:
    // Every emitter starts from this seed, so a new emitter repeats the same
    // sequence.
    static constexpr uint64_t k_seed = 0x982fa82d934b051aull;

    Emitter() = default;
    virtual ~Emitter() = default;

    // One position; nothing in the base.
    virtual void emitParticle(Vector3& out);
    // n times: spawn at the pool's count, place with emitParticle, store the
    // position. The position starts at (0, 0, 0) once, before the first.
    virtual void emitParticles(const Emission& emission, size_t n, ParticlePool& pool);
    void emitParticle(Particle& particle) { emitParticle(particle.position); }

    Random random{k_seed};
    Vector3 position{};
    Vector3 offset{}; // added only by the point emitter
    Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
};

// Uniform in a box centred on the emitter, turned by its rotation.
class BoxEmitter : public Emitter {
public:
    BoxEmitter(float width_, float height_, float depth_) : width(width_), height(height_), depth(depth_) {}
    using Emitter::emitParticle;
    void emitParticle(Vector3& out) override;

    float width, height, depth;
};

// A ring in the emitter's xz plane: radius in (inner, outer), height within
// thickness / 2.
class RingEmitter : public Emitter {
public:
    using Emitter::emitParticle;
    void emitParticle(Vector3& out) override;

    float innerRadius = 1.0f;
    float outerRadius = 1.0f;
    float thickness = 1.0f;
};

// Within radius of the emitter's position, plus offset; not turned.
class PointEmitter : public Emitter {
public:
    using Emitter::emitParticle;
    void emitParticle(Vector3& out) override;
    void emitParticles(const Emission& emission, size_t n, ParticlePool& pool) override;

    float radius = 0.0f;
};

// Inside an ellipsoid about the emission's position, turned by the emission's
// rotation; the emitter's own position and rotation are not used, and it
// places no single particle.
class EllipsoidEmitter : public Emitter {
public:
    using Emitter::emitParticle;
    // Does nothing.
    void emitParticle(Vector3& out) override;
    void emitParticles(const Emission& emission, size_t n, ParticlePool& pool) override;

    Vector3 radii{1.0f, 1.0f, 1.0f};
};

// Within +-1 of a randomly chosen point of the list, not turned or moved; an
// empty list gives (0, 0, 0) without drawing.
class VertexEmitter : public Emitter {
public:
    using Emitter::emitParticle;
    void emitParticle(Vector3& out) override;
    Vector3 emitPosition();

    DynArray<Vector3> points;
};

// Places points inside a triangle of a mesh, read through a vertex iterator.
// Its draws come from one file-scope generator seeded from the clock.
class DefaultTriangleEmitterImpl {
public:
    virtual ~DefaultTriangleEmitterImpl() = default;
    // Twice the area of the triangle of vertices a, b, c.
    virtual float calculateArea(const VertexIterator& vertices, int a, int b, int c);
    // A uniform point inside the triangle.
    virtual void emitParticle(Vector3& out, const VertexIterator& vertices, int a, int b, int c);
};

// A triangle chosen by area, a point inside it from the implementation,
// turned by the emitter's rotation and moved to its position. Entries are
// expected in rising cumulative area; this is not checked.
class TriangleEmitter : public Emitter {
public:
    struct Triangle {
        int32_t a, b, c;
        float cumulativeArea; // running sum of calculateArea up to this entry
    };

    // Takes the implementation; a default one when given none.
    explicit TriangleEmitter(DefaultTriangleEmitterImpl* impl = nullptr);
    ~TriangleEmitter() override;
    TriangleEmitter(const TriangleEmitter&) = delete;
    TriangleEmitter& operator=(const TriangleEmitter&) = delete;

    using Emitter::emitParticle;
    // An empty list gives (0, 0, 0) without drawing. Without vertex data the
    // local point is (0, 0, 0) after the one draw.
    void emitParticle(Vector3& out) override;
    // The total area: the last entry's cumulative area, 0 when empty.
    float area() const;
    // Deletes the current implementation and takes impl (not null).
    void setImpl(DefaultTriangleEmitterImpl* impl);
    DefaultTriangleEmitterImpl* impl() const { return m_impl; }

    DynArray<Triangle> triangles;
    // The mesh the triangles index, set by the owner with the list: data,
    // end, stride and format of plain memory. Empty (no data) at first.
    VertexIterator vertices;

private:
    DefaultTriangleEmitterImpl* m_impl;
};

// One of its children, chosen at random, places each point at the composite's
// position and rotation. No children: the output is left as it was, without
// drawing. Children are not owned and must outlive their use.
class CompositeEmitter : public Emitter {
public:
    using Emitter::emitParticle;
    void emitParticle(Vector3& out) override;
    void addEmitter(Emitter* emitter);
    // The first entry equal to it, closing the gap; a non-child changes nothing.
    void removeEmitter(Emitter* emitter);
    void removeAllEmitters();

    DynArray<Emitter*> emitters;
};

} // namespace yorla
