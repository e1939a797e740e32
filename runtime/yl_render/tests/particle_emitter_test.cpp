// The emitters: where each puts 1,000 particles, checked against the shape it
// promises, and the draws each consumes, against a bare generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "yl_render/particle_emitter.h"

using namespace yorla;

namespace {

// A separate copy of the generator that the emitters use. Run beside an emitter from the same
// seed, it tells how many numbers the emitter has drawn: equal states mean equally many steps.
struct BareLcg {
    uint64_t state;
    // The arithmetic is modulo 2^64 by the rules of unsigned integers. The value returned is the
    // state after the step, not before it.
    uint64_t step() { return state = state * 4561u + 51349u; }
    // Scales the state by 2^-64. The result runs from 0 to 1 with 1 included, because the largest
    // states round up to 2^64 when converted to float.
    float next() { return float(step()) * 0x1p-64f; }
};

// The state an emitter starts with: the tests below find it in emitters that have not drawn yet.
constexpr uint64_t k_seed = 0x982fa82d934b051aull;
constexpr size_t k_count = 1000;

// Emits k_count particles from a default emission into a fresh pool.
std::vector<Vector3> emitMany(Emitter& emitter, const Emission& e = Emission{}, size_t n = k_count) {
    // A new pool for every call, but the emitter keeps its generator state, so a second call with
    // the same emitter goes on where the first stopped.
    ParticlePool pool;
    pool.create(n, nullptr, false);
    emitter.emitParticles(e, n, pool);
    EXPECT_EQ(pool.count, n);
    std::vector<Vector3> out;
    // Gathers the separate x, y and z arrays into vectors. This has to happen before destroy(),
    // after which the arrays may not be read.
    for (size_t i = 0; i < n; ++i) {
        out.push_back({pool.posX[i], pool.posY[i], pool.posZ[i]});
    }
    pool.destroy();
    return out;
}

Vector3 sub(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Turns by the quaternion's rotation the usual way (q p q*), as a check of the
// emitters' own formula: they apply its inverse.
Vector3 inverseTurn(const Vector3& p, const Quat& q) {
    // The conjugate, which equals the inverse for a quaternion of length 1. The constants below
    // are of that length.
    const Quat c{-q.x, -q.y, -q.z, q.w};
    // The quaternion product, which depends on the order of its factors.
    auto mul = [](const Quat& a, const Quat& b) {
        return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                    a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    };
    // Conjugate first, then the point, then q. With k_zQuarter this takes (1, 0, 0) to (0, -1, 0).
    // A caller that passes the conjugate gets the opposite turn, which is how the shape checks
    // undo what an emitter applied.
    const Quat r = mul(mul(c, Quat{p.x, p.y, p.z, 0.0f}), q);
    return {r.x, r.y, r.z};
}

TEST(BoxEmitter, FirstParticleFollowsTheSpawnThenPlacesIt) {
    // Sides of 2 about the origin, so positions lie between -1 and 1.
    BoxEmitter box(2.0f, 2.0f, 2.0f);
    std::vector<Vector3> p = emitMany(box, Emission{}, 1);
    EXPECT_NEAR(p[0].x, 0.7551229f, 1e-6f);
    EXPECT_NEAR(p[0].y, 0.1154540f, 1e-6f);
    EXPECT_NEAR(p[0].z, 0.5854785f, 1e-6f);
    // Nine steps from the seed. Placing before the spawn's draws would end in the same state, so
    // it is the positions above that fix the order.
    BareLcg bare{k_seed};
    for (int i = 0; i < 9; ++i) {
        bare.step();
    }
    EXPECT_EQ(box.random.state, bare.state) << "six draws to spawn, three to place";
}

// One table row per emitter: how it is set up, and what every position must satisfy.
struct ShapeCase {
    const char* name;
    // Returns a new emitter, which the test deletes after its row.
    std::function<Emitter*()> make;
    Emission emission;
    std::function<bool(const Vector3&)> inside;
    // May be null, for shapes where lying inside is all that is checked.
    std::function<void(const std::vector<Vector3>&)> spread; // checks the whole set
};

// The sine and the cosine of 45 degrees, half the angle of the quarter turn.
const float k_s = std::sqrt(0.5f);
const Quat k_zQuarter{0.0f, 0.0f, k_s, k_s}; // 90 degrees about z
// The last component is chosen to give length 1: 1 - 0.38 leaves 0.62 under the root. All three
// axes take part, so a wrong sign or order in a rotation cannot hide.
const Quat k_tilt{0.3f, -0.2f, 0.5f, std::sqrt(1.0f - 0.09f - 0.04f - 0.25f)};

// An emission away from the origin and tilted, for the emitter that takes its place from here.
Emission movedEmission() {
    Emission e;
    e.position = {5.0f, -3.0f, 2.0f};
    e.rotation = k_tilt;
    return e;
}

std::vector<ShapeCase> shapeCases() {
    return {
        {"BoxTurnedAQuarterStaysInItsTurnedBox",
         [] {
             // Three different sides, so that exchanged axes put particles outside.
             auto* b = new BoxEmitter(4.0f, 2.0f, 1.0f);
             b->rotation = k_zQuarter;
             b->position = {10.0f, 20.0f, 30.0f};
             return b;
         },
         Emission{},
         // The 4-wide x side lies along y now.
         [](const Vector3& p) {
             const Vector3 d = sub(p, {10, 20, 30});
             // Half the sides after the turn: 1 along x, 2 along y, 0.5 along z. Unturned, x would
             // reach 2 and fail.
             return std::fabs(d.x) <= 1.0f + 1e-5f && std::fabs(d.y) <= 2.0f + 1e-5f && std::fabs(d.z) <= 0.5f + 1e-5f;
         },
         [](const std::vector<Vector3>& all) {
             float maxY = 0;
             for (const Vector3& p : all) {
                 maxY = std::max(maxY, std::fabs(p.y - 20.0f));
             }
             // The half side is 2. Without this check, particles crowded around the centre would
             // pass as well.
             EXPECT_GT(maxY, 1.8f) << "fills the long side";
         }},
        {"RingBetweenItsRadiiAndWithinItsThickness",
         [] {
             // The three sizes and the tilt are all set, since the check below measures in the
             // ring's own frame after undoing both the move and the turn.
             auto* r = new RingEmitter;
             r->innerRadius = 2.0f;
             r->outerRadius = 3.0f;
             r->thickness = 0.5f;
             r->rotation = k_tilt;
             r->position = {1.0f, 1.0f, 1.0f};
             return r;
         },
         Emission{},
         [](const Vector3& p) {
             // Back into the ring's own frame: the plane y = h.
             const Vector3 local = inverseTurn(sub(p, {1, 1, 1}), Quat{-k_tilt.x, -k_tilt.y, -k_tilt.z, k_tilt.w});
             // The distance from the ring's axis, which is y in its own frame.
             const float r = std::hypot(local.x, local.z);
             // A thickness of 0.5 reaches 0.25 to either side of the plane.
             return r >= 2.0f - 1e-4f && r <= 3.0f + 1e-4f && std::fabs(local.y) <= 0.25f + 1e-5f;
         },
         nullptr},
        {"PointWithinItsRadiusPlusOffset",
         [] {
             // The centre expected is the position and the offset together: (1, 2, 3) + (0, 10, 0)
             // = (1, 12, 3).
             auto* p = new PointEmitter;
             p->radius = 2.0f;
             p->position = {1.0f, 2.0f, 3.0f};
             p->offset = {0.0f, 10.0f, 0.0f};
             return p;
         },
         Emission{},
         [](const Vector3& p) { return length(sub(p, {1, 12, 3})) <= 2.0f + 1e-4f; },
         [](const std::vector<Vector3>& all) {
             size_t inner = 0;
             for (const Vector3& p : all) {
                 // Adds 1 for a particle closer than 1, half the radius, and 0 otherwise.
                 inner += length(sub(p, {1, 12, 3})) < 1.0f;
             }
             // The cube root spreads them by volume: 1/8 inside half the radius.
             EXPECT_NEAR(double(inner) / k_count, 0.125, 0.04);
         }},
        {"EllipsoidAboutTheEmissionNotItself",
         [] {
             auto* e = new EllipsoidEmitter;
             e->radii = {3.0f, 1.0f, 0.5f};
             // A place and a turn of its own that must have no effect: if they were used,
             // particles would lie around (100, 100, 100).
             e->position = {100.0f, 100.0f, 100.0f};
             e->rotation = k_zQuarter;
             return e;
         },
         movedEmission(),
         [](const Vector3& p) {
             // The conjugate of the emission's rotation is passed in, so this undoes the turn once
             // the emission's position is taken off.
             const Vector3 local = inverseTurn(sub(p, {5, -3, 2}), Quat{-k_tilt.x, -k_tilt.y, -k_tilt.z, k_tilt.w});
             // Dividing by the radii turns the ellipsoid into the unit sphere, so one comparison
             // with 1 covers all directions.
             const float x = local.x / 3.0f, y = local.y / 1.0f, z = local.z / 0.5f;
             return x * x + y * y + z * z <= 1.0f + 1e-4f;
         },
         nullptr},
        {"VertexWithinOneOfItsPoints",
         [] {
             auto* v = new VertexEmitter;
             v->points.push_back({10, 0, 0});
             v->points.push_back({-10, 0, 0});
             v->points.push_back({0, 10, 5});
             v->position = {50, 50, 50}; // not used
             return v;
         },
         Emission{},
         [](const Vector3& p) {
             const Vector3 points[3] = {{10, 0, 0}, {-10, 0, 0}, {0, 10, 5}};
             for (const Vector3& q : points) {
                 const Vector3 d = sub(p, q);
                 // A particle may be off its point by up to 1 along each axis, which makes a cube
                 // around the point and not a ball.
                 if (std::fabs(d.x) <= 1 && std::fabs(d.y) <= 1 && std::fabs(d.z) <= 1) {
                     return true;
                 }
             }
             return false;
         },
         [](const std::vector<Vector3>& all) {
             size_t near[3] = {};
             for (const Vector3& p : all) {
                 // Sorts by the nearest point: y is above 5 near the third alone, and the sign of
                 // x separates the other two.
                 near[p.y > 5 ? 2 : p.x > 0 ? 0 : 1]++;
             }
             for (size_t n : near) {
                 // An even split would give each about 333, and more than 200 is asked for.
                 EXPECT_GT(n, k_count / 5) << "every point is chosen";
             }
         }},
    };
}

TEST(EmitterShapes, EveryParticleLandsInsideItsShape) {
    for (const ShapeCase& c : shapeCases()) {
        Emitter* emitter = c.make();
        std::vector<Vector3> all = emitMany(*emitter, c.emission);
        size_t outside = 0;
        for (const Vector3& p : all) {
            // Counts every particle outside but prints the first three alone, so a broken shape
            // does not flood the output.
            if (!c.inside(p) && outside++ < 3) {
                ADD_FAILURE() << c.name << ": (" << p.x << ", " << p.y << ", " << p.z << ")";
            }
        }
        EXPECT_EQ(outside, 0u) << c.name;
        if (c.spread) {
            SCOPED_TRACE(c.name);
            c.spread(all);
        }
        delete emitter;
    }
}

// Each emitter's draws for one particle, after the six of the spawn.
TEST(EmitterShapes, DrawsPerParticle) {
    BoxEmitter box(1, 1, 1);
    RingEmitter ring;
    PointEmitter point;
    EllipsoidEmitter ellipsoid;
    VertexEmitter vertex;
    vertex.points.push_back({0, 0, 0});
    // With no points there is nothing to choose from, and it must not draw either.
    VertexEmitter emptyVertex;
    struct Case {
        const char* name;
        Emitter* emitter;
        int draws;
    } const cases[] = {{"box", &box, 3},         {"ring", &ring, 3},        {"point", &point, 4},
                       {"ellipsoid", &ellipsoid, 4}, {"vertex", &vertex, 4}, {"empty vertex", &emptyVertex, 0}};
    for (const Case& c : cases) {
        emitMany(*c.emitter, Emission{}, 2);
        BareLcg bare{k_seed};
        // Two particles, each with six draws for the spawn and the emitter's own: for the box 2 *
        // (6 + 3) = 18.
        for (int i = 0; i < 2 * (6 + c.draws); ++i) {
            bare.step();
        }
        EXPECT_EQ(c.emitter->random.state, bare.state) << c.name;
    }
    // Without points the particles stay at the origin.
    std::vector<Vector3> empty = emitMany(emptyVertex, Emission{}, 3);
    for (const Vector3& p : empty) {
        EXPECT_EQ(length(p), 0.0f);
    }
}

// The emitter and the bare generator run in step for 50 positions. Each takes four draws: three
// for the offsets along the axes and the fourth for the point.
TEST(EmitterShapes, VertexIndexIsTheLowWordOfTheFourthState) {
    VertexEmitter vertex;
    for (int i = 0; i < 7; ++i) {
        // The points are 100 apart and the offset is at most 1, so x alone tells which was chosen.
        vertex.points.push_back({float(i) * 100.0f, 0.0f, 0.0f});
    }
    BareLcg bare{k_seed};
    for (int k = 0; k < 50; ++k) {
        // Maps a draw from 0..1 to -1..1, the offset along x. The two steps after it stand for y
        // and z, which are not compared.
        const float jx = 2.0f * bare.next() - 1.0f;
        bare.step();
        bare.step();
        // The cast keeps the low 32 bits of the state before the remainder is taken. Using all 64
        // bits would choose other points.
        const uint32_t chosen = uint32_t(bare.step()) % 7u;
        // Calls the placing alone, without the six draws of a spawn, which the bare generator
        // therefore leaves out too.
        const Vector3 p = vertex.emitPosition();
        EXPECT_FLOAT_EQ(p.x, float(chosen) * 100.0f + jx) << k;
    }
}

// Two triangles on the plane z = 0, the second three times the first's area.
struct TriangleMesh {
    // Right triangles with legs of 1 and 1, and of 3 and 2. Twice their areas are 1 and 6. They
    // lie 9 apart in x, so x tells them apart.
    float positions[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {10, 0, 0}, {13, 0, 0}, {10, 2, 0}};
    // The emitters are given a pointer to this, so the mesh must outlive the emitter; the tests
    // declare it first.
    VertexFormat format{VertexFormat::HasPosition};
};

// The point is inside when it lies on the same side of all three edges. Both signs are accepted,
// so the winding of the corners does not matter, and the small tolerance lets points on an edge
// pass.
bool insideTriangle(const Vector3& p, const float (&a)[3], const float (&b)[3], const float (&c)[3]) {
    auto edge = [&](const float (&s)[3], const float (&e)[3]) {
        return (e[0] - s[0]) * (p.y - s[1]) - (e[1] - s[1]) * (p.x - s[0]);
    };
    const float e0 = edge(a, b), e1 = edge(b, c), e2 = edge(c, a);
    return std::fabs(p.z) < 1e-5f && ((e0 >= -1e-4f && e1 >= -1e-4f && e2 >= -1e-4f) ||
                                      (e0 <= 1e-4f && e1 <= 1e-4f && e2 <= 1e-4f));
}

TEST(TriangleEmitter, PointsLieInTheirTrianglesChosenByArea) {
    TriangleMesh mesh;
    TriangleEmitter emitter;
    // The emitter reads the array in place; nothing is copied here.
    emitter.vertices.data = reinterpret_cast<uint8_t*>(mesh.positions);
    // One past the last byte: six vertices of 12 bytes, 72 in all.
    emitter.vertices.end = emitter.vertices.data + sizeof(mesh.positions);
    emitter.vertices.stride = 12;
    emitter.vertices.format = &mesh.format;
    // The doubled area is enough, as the choice depends on the ratio between triangles alone. For
    // the legs 1 and 1 it is 1, for 3 and 2 it is 6.
    const float first = emitter.impl()->calculateArea(emitter.vertices, 0, 1, 2);
    const float second = emitter.impl()->calculateArea(emitter.vertices, 3, 4, 5);
    EXPECT_FLOAT_EQ(first, 1.0f) << "twice the area";
    EXPECT_FLOAT_EQ(second, 6.0f);
    // Three copies of the small one: the pair's areas are 3 : 6 after these.
    emitter.triangles.push_back({0, 1, 2, first});
    // The fourth value is a running total and not the triangle's own area. The entries carry 1, 2,
    // 3 and 9.
    emitter.triangles.push_back({0, 1, 2, 2 * first});
    emitter.triangles.push_back({0, 1, 2, 3 * first});
    emitter.triangles.push_back({3, 4, 5, 3 * first + second});
    // The total is that of the last entry, 3 + 6 = 9.
    EXPECT_FLOAT_EQ(emitter.area(), 9.0f);
    emitter.rotation = k_zQuarter;
    emitter.position = {0.0f, 0.0f, 7.0f};

    std::vector<Vector3> all = emitMany(emitter);
    size_t small = 0;
    for (const Vector3& raw : all) {
        // Undo the quarter turn (x, y) -> (y, -x) and the move.
        const Vector3 p{-raw.y, raw.x, raw.z - 7.0f};
        // Tested with the turn and the move already undone, against the corners as the mesh stores
        // them.
        const bool inSmall = insideTriangle(p, mesh.positions[0], mesh.positions[1], mesh.positions[2]);
        const bool inLarge = insideTriangle(p, mesh.positions[3], mesh.positions[4], mesh.positions[5]);
        EXPECT_TRUE(inSmall || inLarge) << p.x << ", " << p.y << ", " << p.z;
        small += inSmall;
    }
    // The small triangle owns 3 of the 9, spread over three entries.
    EXPECT_NEAR(double(small) / k_count, 1.0 / 3.0, 0.05);
    BareLcg bare{k_seed};
    // Six draws for the spawn and one for the choice of triangle. The place within the triangle
    // uses other random numbers, which do not advance this state.
    for (size_t i = 0; i < k_count * 7; ++i) {
        bare.step();
    }
    EXPECT_EQ(emitter.random.state, bare.state) << "one draw of the emitter's own per point";
}

TEST(TriangleEmitter, AreaPairOneToThreeSplitsAQuarterAndThreeQuarters) {
    TriangleMesh mesh;
    // Moving one corner shortens a leg from 3 to 1.5, and 1.5 * 2 = 3.
    mesh.positions[4][0] = 10.0f + 1.5f; // the second triangle: twice the area 3
    TriangleEmitter emitter;
    emitter.vertices.data = reinterpret_cast<uint8_t*>(mesh.positions);
    emitter.vertices.end = emitter.vertices.data + sizeof(mesh.positions);
    emitter.vertices.stride = 12;
    emitter.vertices.format = &mesh.format;
    emitter.triangles.push_back({0, 1, 2, 1.0f});
    // Running totals again: 1, then 1 + 3 = 4. The first triangle owns a quarter of that.
    emitter.triangles.push_back({3, 4, 5, 1.0f + emitter.impl()->calculateArea(emitter.vertices, 3, 4, 5)});
    EXPECT_FLOAT_EQ(emitter.area(), 4.0f);
    size_t small = 0;
    for (const Vector3& p : emitMany(emitter)) {
        // The small triangle ends at x = 1 and the large one starts at x = 10, and this emitter is
        // neither moved nor turned.
        small += p.x < 5.0f;
    }
    EXPECT_NEAR(double(small) / k_count, 0.25, 0.04);
}

// Two cases that must not be confused: triangles without vertex data give the emitter's position,
// while a list without triangles gives the origin.
TEST(TriangleEmitter, WithoutVertexDataItPlacesAtItsPositionInsteadOfCrashing) {
    TriangleEmitter emitter;
    // The indices name vertices that do not exist here, so they must not be followed.
    emitter.triangles.push_back({0, 1, 2, 1.0f});
    emitter.triangles.push_back({3, 4, 5, 2.0f});
    emitter.position = {4.0f, 5.0f, 6.0f};
    std::vector<Vector3> all = emitMany(emitter, Emission{}, 3);
    for (const Vector3& p : all) {
        EXPECT_EQ(p.x, 4.0f);
        EXPECT_EQ(p.y, 5.0f);
        EXPECT_EQ(p.z, 6.0f);
    }
    BareLcg bare{k_seed};
    // Three particles with the usual seven draws, the same as with vertex data. Later particles
    // thus do not depend on whether the data was there.
    for (int i = 0; i < 3 * 7; ++i) {
        bare.step();
    }
    EXPECT_EQ(emitter.random.state, bare.state) << "the choice is still drawn";

    TriangleEmitter empty;
    empty.position = {4.0f, 5.0f, 6.0f};
    // Filled beforehand, so that the zero found below must have been written by the call.
    Vector3 out{9, 9, 9};
    empty.emitParticle(out);
    EXPECT_EQ(length(out), 0.0f) << "an empty list gives the origin";
    // Unlike the case above, nothing is drawn when there is nothing to choose from.
    EXPECT_EQ(empty.random.state, k_seed);
    EXPECT_EQ(empty.area(), 0.0f);
}

// Counts the implementations that go.
struct CountingImpl : DefaultTriangleEmitterImpl {
    // Keeps a pointer to the test's counter, which must outlive the implementation.
    explicit CountingImpl(int* deleted_) : deleted(deleted_) {}
    ~CountingImpl() override { ++*deleted; }
    int* deleted;
};

TEST(TriangleEmitter, OwnsItsImplementation) {
    int deleted = 0;
    {
        TriangleEmitter emitter(new CountingImpl(&deleted));
        // Setting a new implementation deletes the old one at once, so the count is 1 before the
        // emitter itself goes.
        emitter.setImpl(new CountingImpl(&deleted));
        EXPECT_EQ(deleted, 1);
        EXPECT_NE(dynamic_cast<CountingImpl*>(emitter.impl()), nullptr);
    }
    // The second one went with the emitter at the end of the block.
    EXPECT_EQ(deleted, 2);
}

// Predicts each choice from the bare generator. emitParticle() takes one draw per call, so the two
// stay in step over the 200 rounds.
TEST(TriangleEmitter, SearchFindsTheEntryWhoseSpanHoldsTheDraw) {
    TriangleMesh mesh;
    TriangleEmitter emitter;
    emitter.vertices.data = reinterpret_cast<uint8_t*>(mesh.positions);
    emitter.vertices.stride = 12;
    emitter.vertices.format = &mesh.format;
    // Entries 0 .. 4 name the small triangle, entry 5 the large one: a draw
    // in the last span must land in the large one.
    for (int i = 0; i < 5; ++i) {
        // Totals of 1 to 5: each entry owns a span of length 1.
        emitter.triangles.push_back({0, 1, 2, float(i + 1)});
    }
    emitter.triangles.push_back({3, 4, 5, 6.0f});
    BareLcg bare{k_seed};
    for (int k = 0; k < 200; ++k) {
        // The draw scaled by the total area. For example 0.9 gives 5.4, which lies in the span of
        // the last entry, from 5 to 6.
        const float t = 6.0f * bare.next();
        Vector3 p;
        emitter.emitParticle(p);
        // The large triangle begins at x = 10, so x tells whether the last entry was found. The
        // two conditions must agree in both directions.
        EXPECT_EQ(p.x >= 10.0f, t > 5.0f) << t;
    }
}

TEST(CompositeEmitter, PicksAChildAtItsOwnPlace) {
    CompositeEmitter composite;
    ParticlePool pool;
    pool.create(4, nullptr, false);
    // With no children the pool still receives its four particles.
    composite.emitParticles(Emission{}, 4, pool);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pool.posX[i] + pool.posY[i] + pool.posZ[i], 0.0f) << "no children: the origin";
    }
    pool.destroy();
    const uint64_t before = composite.random.state;
    Vector3 kept{9.0f, 8.0f, 7.0f};
    // A single particle goes another way than a pool does: here the caller's vector is not
    // touched.
    composite.emitParticle(kept);
    EXPECT_EQ(kept.x + kept.y + kept.z, 24.0f) << "the output is left as it was";
    EXPECT_EQ(composite.random.state, before) << "and nothing is drawn";

    // Two unit boxes at the composite's position, one turned to stretch along y.
    BoxEmitter wide(10.0f, 0.0f, 0.0f), turned(10.0f, 0.0f, 0.0f);
    turned.position = {100, 100, 100}; // replaced by the composite's
    // The composite stores pointers, and the children stay with the caller; here they are on the
    // stack.
    composite.addEmitter(&wide);
    composite.addEmitter(&turned);
    composite.position = {1.0f, 2.0f, 3.0f};
    std::vector<Vector3> all = emitMany(composite);
    size_t alongX = 0, alongY = 0;
    for (const Vector3& p : all) {
        // The boxes have no depth, so z is the composite's own.
        EXPECT_NEAR(p.z, 3.0f, 1e-6f);
        // They have no height either, so an untouched y is exactly 2 and can be compared without a
        // tolerance.
        alongX += p.y == 2.0f;
        alongY += p.y != 2.0f;
    }
    // The composite writes its place into the child itself, so the 100 set above is gone for good.
    EXPECT_EQ(turned.position.x, 1.0f);
    EXPECT_GT(alongX, k_count / 3);
    EXPECT_EQ(alongX + alongY, k_count);
    EXPECT_EQ(alongY, 0u) << "both share the composite's rotation";

    composite.removeEmitter(&turned);
    composite.removeEmitter(&turned); // not a child any more: nothing
    ASSERT_EQ(composite.emitters.count(), 1u);
    // The one left must be the one not removed, which a removal by the wrong index would miss.
    EXPECT_EQ(composite.emitters[0], &wide);
    composite.removeAllEmitters();
    EXPECT_EQ(composite.emitters.count(), 0u);
}

TEST(CompositeEmitter, ChildIndexIsTheSignExtendedLowWord) {
    // Puts its own number into x and draws nothing, so the position tells which child was picked
    // and the generator moves for the choice alone.
    struct Marker : Emitter {
        explicit Marker(float id_) : id(id_) {}
        void emitParticle(Vector3& out) override { out = {id, 0, 0}; }
        float id;
    };
    // Seven children: the widening adds 2^64 - 2^32, which 3, 5, 17, 257
    // and 65537 divide, so fewer would not show it.
    std::vector<Marker> markers;
    for (int i = 0; i < 7; ++i) {
        markers.emplace_back(float(i));
    }
    CompositeEmitter composite;
    // A loop of its own, after the vector is complete: growing the vector moves its elements, and
    // pointers taken earlier would then point to freed memory.
    for (Marker& m : markers) {
        composite.addEmitter(&m);
    }
    BareLcg bare{k_seed};
    size_t differs = 0;
    for (int k = 0; k < 100; ++k) {
        const uint32_t low = uint32_t(bare.step());
        // Copies the top bit of the low word into the upper 32 bits. The low word 0x80000000
        // becomes 0xFFFFFFFF80000000, and the remainder by 7 changes from 2 to 0.
        const uint64_t widened = (low & 0x80000000u) ? 0xFFFFFFFF00000000ull | low : low;
        Vector3 out;
        composite.emitParticle(out);
        EXPECT_EQ(out.x, float(widened % 7)) << k;
        // Counts the rounds in which the plain low word would have picked another child.
        differs += widened % 7 != low % 7;
    }
    EXPECT_GT(differs, 0u) << "the widening matters for this run";
}

// Two equal boxes start from the same seed, so the one writing into a particle record and the one
// writing into a vector must give the same position.
TEST(Emitter, SingleParticleRecordTakesThePosition) {
    BoxEmitter box(2.0f, 2.0f, 2.0f);
    BoxEmitter same(2.0f, 2.0f, 2.0f);
    Particle particle{7, {9, 9, 9}};
    box.emitParticle(particle);
    Vector3 expected;
    same.emitParticle(expected);
    // The rest of the record is not touched.
    EXPECT_EQ(particle.id, 7);
    // Compared byte by byte, so even a difference in the last bit would fail.
    EXPECT_EQ(std::memcmp(&particle.position, &expected, sizeof(expected)), 0);
    Emitter base;
    base.emitParticle(particle);
    EXPECT_EQ(particle.position.x, expected.x) << "the base places nothing";
    EllipsoidEmitter ellipsoid;
    ellipsoid.emitParticle(particle);
    // The ellipsoid draws nothing when asked for a single record, so its state is still the seed.
    EXPECT_EQ(ellipsoid.random.state, k_seed);
}

} // namespace
