// The emitters' placement rules.
#include "yl_render/particle_emitter.h"

#include <cmath>

#include "yl_core/yl_math.h"
#include "yl_render/particle_internal.h"

namespace yorla {

namespace {

// The triangle implementation's generator: not the emitter's.
Random s_triangleRandom;

// Gives a new TriangleEmitter's iterator a format to refer to before real vertices are set.
const VertexFormat s_noVertexFormat{};

inline Vector3 add(const Vector3& a, const Vector3& b) {
    return Vector3{a.x + b.x, a.y + b.y, a.z + b.z};
}

inline Vector3 sub(const Vector3& a, const Vector3& b) {
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

inline void storePosition(ParticlePool& pool, size_t i, const Vector3& p) {
    pool.posX[i] = p.x;
    pool.posY[i] = p.y;
    pool.posZ[i] = p.z;
}

// Passed only because spawnParticle takes a transform; the loop writes the position itself
// afterwards.
const Matrix3x3 k_unusedTransform{};

// The base loop with the rule inlined where the emitter's class is known.
template <class Place> void emitLoop(Emitter& emitter, const Emission& e, size_t n, ParticlePool& pool, Place place) {
    // Writing starts behind the particles already counted. The loop neither checks the pool's
    // capacity nor raises count itself, so there must be room for n more.
    size_t i = pool.count;
    if (n == 0) {
        return;
    }
    // Declared outside the loop: a rule that writes nothing leaves the value of the particle
    // before, which is the origin at the start.
    Vector3 out{0.0f, 0.0f, 0.0f};
    for (size_t k = 0; k < n; ++k, ++i) {
        // Spawning comes first so that the placed position is the one that stays. It is also
        // handed the emitter's generator, so swapping the two steps could change the random
        // sequence.
        pool.spawnParticle(i, e, k_unusedTransform, emitter.random);
        place(out);
        storePosition(pool, i, out);
    }
}

Vector3 vertexAt(const VertexIterator& vertices, int index) {
    // Without a format the position is taken to start each vertex. With stride 32 and offset 12,
    // vertex 3 is read at byte 3 * 32 + 12 = 108. The index is not checked.
    const size_t positionOffset = vertices.format ? vertices.format->positionOffset : 0;
    const float* p = reinterpret_cast<const float*>(vertices.data + size_t(index) * vertices.stride + positionOffset);
    return Vector3{p[0], p[1], p[2]};
}

} // namespace

void Emitter::emitParticle(Vector3&) {}

void Emitter::emitParticles(const Emission& e, size_t n, ParticlePool& pool) {
    emitLoop(*this, e, n, pool, [this](Vector3& out) { emitParticle(out); });
}

void BoxEmitter::emitParticle(Vector3& out) {
    const float u1 = random.nextFloat();
    const float u2 = random.nextFloat();
    const float u3 = random.nextFloat();
    // Centred on the origin before it is turned and moved: with a width of 4, a draw of 0.75 gives
    // x = 1.
    const Vector3 local{(u1 - 0.5f) * width, (u2 - 0.5f) * height, (u3 - 0.5f) * depth};
    out = add(particle_rotate(local, rotation), position);
}

void RingEmitter::emitParticle(Vector3& out) {
    const float theta = k_particleTwoPi * random.nextFloat();
    const float r = particle_range(random, innerRadius, outerRadius);
    const float h = particle_spread(random, thickness * 0.5f);
    float s, c;
    math_sinCos(Radian{theta}, &s, &c);
    // Before the rotation the ring lies in the xz plane with its thickness along y; an angle of 0
    // points along z.
    out = add(particle_rotate(Vector3{r * s, h, r * c}, rotation), position);
}

void PointEmitter::emitParticle(Vector3& out) {
    // The cube root spreads the particles evenly over the volume instead of crowding them at the
    // centre: with radius 2, a draw of 0.125 gives r = 1.
    const float r = std::cbrt(radius * radius * radius * random.nextFloat());
    const float a = k_particlePi * random.nextFloat();
    const float b = k_particlePi * random.nextFloat();
    const float c = k_particlePi * random.nextFloat();
    float sa, ca, sb, cb, sc, cc;
    math_sinCos(Radian{a}, &sa, &ca);
    math_sinCos(Radian{b}, &sb, &cb);
    math_sinCos(Radian{c}, &sc, &cc);
    // The angles act as half angles, and x, y, z and w form a unit quaternion. The direction d is
    // one row of its rotation matrix, so it has length 1; three zero angles give (1, 0, 0).
    const float x = cc * cb * sa + sc * sb * ca;
    const float y = cc * sb * ca - sc * cb * sa;
    const float z = sc * ca * cb + cc * sa * sb;
    const float w = cc * ca * cb - sc * sa * sb;
    const Vector3 d{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y)};
    out = Vector3{position.x + r * d.x + offset.x, position.y + r * d.y + offset.y, position.z + r * d.z + offset.z};
}

void PointEmitter::emitParticles(const Emission& e, size_t n, ParticlePool& pool) {
    // The qualified call names the rule directly, without virtual dispatch for each particle.
    emitLoop(*this, e, n, pool, [this](Vector3& out) { PointEmitter::emitParticle(out); });
}

// Placement needs the emission's position and rotation, which this call does not receive, so the
// output is left as it was.
void EllipsoidEmitter::emitParticle(Vector3&) {}

void EllipsoidEmitter::emitParticles(const Emission& e, size_t n, ParticlePool& pool) {
    emitLoop(*this, e, n, pool, [this, &e](Vector3& out) {
        const float w = std::cbrt(random.nextFloat());
        const float a = k_particleTwoPi * random.nextFloat();
        const float b = k_particleTwoPi * random.nextFloat();
        const float c = k_particleTwoPi * random.nextFloat();
        const Matrix3x3 m = Matrix3x3::fromEuler(Radian{a}, Radian{b}, Radian{c});
        // The direction is stretched by the radii before the emission's rotation turns it, so the
        // ellipsoid's axes turn along. Position and rotation come from the emission, not from the
        // emitter.
        const Vector3 turned = particle_rotate(Vector3{m.m[0] * radii.x, m.m[1] * radii.y, m.m[2] * radii.z}, e.rotation);
        out = Vector3{e.position.x + w * turned.x, e.position.y + w * turned.y, e.position.z + w * turned.z};
    });
}

void VertexEmitter::emitParticle(Vector3& out) {
    out = emitPosition();
}

Vector3 VertexEmitter::emitPosition() {
    const uint32_t n = points.count();
    // An empty list gives the origin and draws no random numbers; it also keeps the remainder
    // below from dividing by zero.
    if (n == 0) {
        return Vector3{0.0f, 0.0f, 0.0f};
    }
    // The offset is a fixed amount on each axis, whatever the scale of the points: a draw of 0.75
    // moves the point by 0.5.
    const float jx = 2.0f * random.nextFloat() - 1.0f;
    const float jy = 2.0f * random.nextFloat() - 1.0f;
    const float jz = 2.0f * random.nextFloat() - 1.0f;
    const Vector3& point = points[uint32_t(random.next()) % n];
    return Vector3{point.x + jx, point.y + jy, point.z + jz};
}

float DefaultTriangleEmitterImpl::calculateArea(const VertexIterator& vertices, int a, int b, int c) {
    const Vector3 A = vertexAt(vertices, a);
    const Vector3 e1 = sub(vertexAt(vertices, b), A);
    const Vector3 e2 = sub(vertexAt(vertices, c), A);
    const Vector3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    // The length of the cross product is twice the triangle's area: legs of 3 and 4 at a right
    // angle give 12. For choosing by share the factor cancels, provided all the sums use the same
    // measure.
    return std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
}

void DefaultTriangleEmitterImpl::emitParticle(Vector3& out, const VertexIterator& vertices, int a, int b, int c) {
    float u = s_triangleRandom.nextFloat();
    float v = s_triangleRandom.nextFloat();
    // Folds the far half of the unit square back, so that no weight is negative. Draws of 0.8 and
    // 0.7 become 0.2 and 0.3, which leaves 0.5 for the third corner; unfolded, it would be -0.5
    // and the point would lie outside.
    if (u + v > 1.0f) {
        u = 1.0f - u;
        v = 1.0f - v;
    }
    const float t = 1.0f - u - v;
    const Vector3 A = vertexAt(vertices, a), B = vertexAt(vertices, b), C = vertexAt(vertices, c);
    out = Vector3{u * A.x + v * B.x + t * C.x, u * A.y + v * B.y + t * C.y, u * A.z + v * B.z + t * C.z};
}

TriangleEmitter::TriangleEmitter(DefaultTriangleEmitterImpl* impl)
    : vertices(nullptr, 0, s_noVertexFormat), m_impl(impl ? impl : new DefaultTriangleEmitterImpl) {}

TriangleEmitter::~TriangleEmitter() {
    delete m_impl;
}

float TriangleEmitter::area() const {
    // The areas are running sums, so the last entry is the total: sums of 2, 5 and 10 give 10.
    return triangles.empty() ? 0.0f : triangles[triangles.count() - 1].cumulativeArea;
}

// Takes ownership and deletes the old implementation first, so impl must not be the one already
// held. It must also not be null once there are triangles and vertex data to emit from.
void TriangleEmitter::setImpl(DefaultTriangleEmitterImpl* impl) {
    delete m_impl;
    m_impl = impl;
}

void TriangleEmitter::emitParticle(Vector3& out) {
    const uint32_t n = triangles.count();
    if (n == 0) {
        out = Vector3{0.0f, 0.0f, 0.0f};
        return;
    }
    // Picks a triangle in proportion to its area by a binary search for the first running sum
    // above t. With sums 2, 5 and 10 and t = 4, mid starts at 1, where 2 < 4 < 5 ends the search.
    const float t = area() * random.nextFloat();
    int64_t lo = 0, hi = int64_t(n) - 1, mid = 0;
    while (lo <= hi) {
        mid = (lo + hi) / 2;
        const float at = triangles[uint32_t(mid)].cumulativeArea;
        // A sum of at least 2 puts mid at 1 or higher, so mid - 1 is a valid index. Triangle 0 is
        // found by the loop running out instead.
        if (lo + hi >= 2 && triangles[uint32_t(mid - 1)].cumulativeArea < t && at > t) {
            break;
        }
        if (at < t) {
            lo = mid + 1;
        } else if (at == t) {
            break;
        } else {
            hi = mid - 1;
        }
    }
    Vector3 local{0.0f, 0.0f, 0.0f};
    // Without vertex data the local point stays zero and the particle lands on the emitter's
    // position.
    if (vertices.data) {
        const Triangle& chosen = triangles[uint32_t(mid)];
        m_impl->emitParticle(local, vertices, chosen.a, chosen.b, chosen.c);
    }
    out = add(particle_rotate(local, rotation), position);
}

void CompositeEmitter::emitParticle(Vector3& out) {
    const uint32_t n = emitters.count();
    if (n == 0) {
        return;
    }
    // The low word taken as signed, widened, then read unsigned.
    const uint64_t pick = uint64_t(int64_t(int32_t(uint32_t(random.next())))) % n;
    Emitter* child = emitters[uint32_t(pick)];
    // The child's own placement is overwritten for each particle, so it follows the composite. The
    // child still draws from its own generator.
    child->position = position;
    child->rotation = rotation;
    child->emitParticle(out);
}

void CompositeEmitter::addEmitter(Emitter* emitter) {
    emitters.push_back(emitter);
}

void CompositeEmitter::removeEmitter(Emitter* emitter) {
    // Removes the first match alone, so an emitter added twice stays once, and an unknown one
    // changes nothing. The emitter is not deleted. The return must follow the erase, which shifts
    // the entries being walked.
    for (Emitter*& entry : emitters) {
        if (entry == emitter) {
            emitters.erase(&entry, &entry + 1);
            return;
        }
    }
}

void CompositeEmitter::removeAllEmitters() {
    emitters.clear();
}

} // namespace yorla
