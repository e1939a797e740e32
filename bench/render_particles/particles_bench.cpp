// particleFrame/pool:  one frame of a 10,000-particle effect on ParticlePool:
//                      a box emitter fills the pool to capacity, velocities and
//                      spins are integrated, particlePool_killParticles ages
//                      and removes, bakeInstanceBuffer writes the instances.
// particleFrame/structs: the same steps, generator and formulas over a
//                      std::vector of one struct per particle, killed by
//                      swapping with the last.
// lineMesh/fastRsqrt:  LineMesh::buildMesh of 100,000 points on a curve.
// lineMesh/sqrtDivide: the same loop normalising with 1.0f / std::sqrt.
// Both pairs run the same work per iteration: compare CPU time per iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../bench_main.h"
#include "yl_core/yl_math.h"
#include "yl_render/line_mesh.h"
#include "yl_render/particle_emitter.h"

using namespace yorla;

namespace {

constexpr size_t k_particles = 10000;
// One frame at 60 frames per second, in seconds.
constexpr float k_dt = 1.0f / 60.0f;

// Both particle benchmarks take their settings from here, so the workloads stay equal. Lifetimes
// of 0.5 to 2 seconds are 30 to 120 frames; with a mean of 75, about 133 of 10,000 particles are
// replaced per frame once the effect has settled.
Emission effectEmission() {
    Emission e;
    e.velocity = {0.0f, 2.0f, 0.0f};
    e.velocitySpread = {1.0f, 0.5f, 1.0f};
    e.minLifetime = 0.5f;
    e.maxLifetime = 2.0f;
    e.minSize = 0.1f;
    e.maxSize = 0.4f;
    e.angularVelocity = 1.0f;
    e.angularVelocitySpread = 0.5f;
    e.color = {1.0f, 0.6f, 0.2f, 0.8f};
    e.randomRotation = true;
    return e;
}

void poolFrame(benchmark::State& state) {
    const Emission emission = effectEmission();
    BoxEmitter emitter(4.0f, 1.0f, 4.0f);
    ParticlePool pool;
    pool.create(k_particles, nullptr, false);
    std::vector<ParticleInstance> instances(k_particles);
    for (auto _ : state) {
        // Asks for exactly the free places. The first frame fills the whole pool; later ones
        // replace what the previous frame removed.
        emitter.emitParticles(emission, pool.capacity - pool.count, pool);
        // Each component has its own array, and only the first count entries are live. New
        // particles are moved in the frame they are born, as in structFrame.
        for (size_t i = 0; i < pool.count; ++i) {
            pool.posX[i] += pool.velX[i] * k_dt;
            pool.posY[i] += pool.velY[i] * k_dt;
            pool.posZ[i] += pool.velZ[i] * k_dt;
            pool.rotation[i] += pool.spin[i] * k_dt;
        }
        particlePool_killParticles(pool, k_dt);
        // Baking comes after the killing, so only survivors are written. The instance array is
        // allocated once, outside the loop.
        pool.bakeInstanceBuffer(Span<ParticleInstance>(instances.data(), instances.size()));
        benchmark::DoNotOptimize(instances.data());
        // Together with the line above, this makes the compiler treat the instance data as read,
        // so the writes cannot be dropped.
        benchmark::ClobberMemory();
    }
    pool.destroy();
}

// The peer: one record per particle, the same generator, draws and formulas.
struct PlainParticle {
    // Sixteen fields of four bytes make 64 bytes per particle, all of which are copied when a
    // killed particle's place is filled.
    float x, y, z;
    float vx, vy, vz;
    float size, rotation, spin;
    float r, g, b, a;
    float lifetime, remaining;
    int32_t index;
};

// Draws exactly one number whatever the limits are, so the sequence stays in step. Limits 0.5 and
// 2.0 with a draw of 0.5 give 1.25; if a is above b, the draw comes back unscaled.
float plainRange(Random& random, float a, float b) {
    const float u = random.nextFloat();
    return a > b ? u : a + u * (b - a);
}

// x 255, rounded to even and clamped, as the pool's bake does.
uint32_t packColor(const Color4& c) {
    auto byte = [](float x) {
        float v = x * 255.0f;
        // Written so that NaN fails the comparison and becomes 0.
        v = v > 0.0f ? v : 0.0f;
        v = v < 255.0f ? v : 255.0f;
        uint32_t bits;
        // 8388608 is 2^23, where neighbouring floats are 1 apart. The addition therefore rounds v
        // to a whole number, ties to even, and leaves it in the low bits of the float. An input of
        // 0.5 gives 127.5, which becomes 128.
        const float rounded = v + 8388608.0f;
        std::memcpy(&bits, &rounded, 4);
        return bits & 0xFFu;
    };
    // Red lands in the lowest byte and alpha in the highest. The effect's colour (1, 0.6, 0.2,
    // 0.8) gives bytes 255, 153, 51 and 204, packed as 0xCC3399FF.
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(c.a) << 24;
}

void structFrame(benchmark::State& state) {
    const Emission e = effectEmission();
    // Seeded once before the loop with the emitter's own seed, so the sequence runs on from frame
    // to frame.
    Random random(Emitter::k_seed);
    const float width = 4.0f, height = 1.0f, depth = 4.0f;
    std::vector<PlainParticle> particles;
    // The fill loop stops at k_particles, so with this reservation push_back never reallocates
    // during the timing.
    particles.reserve(k_particles);
    std::vector<ParticleInstance> instances(k_particles);
    int32_t nextIndex = 0;
    for (auto _ : state) {
        while (particles.size() < k_particles) {
            PlainParticle p;
            // The order of draws matters for matching the emitter: lifetime, three velocities,
            // size, rotation, spin, then three for the position, ten per particle.
            p.lifetime = p.remaining = plainRange(random, e.minLifetime, e.maxLifetime);
            // The absolute value keeps the lower limit below the upper one even for a negative
            // spread. For y, a velocity of 2 with spread 0.5 gives 1.5 to 2.5.
            p.vx = e.velocity.x + plainRange(random, -std::fabs(e.velocitySpread.x), std::fabs(e.velocitySpread.x));
            p.vy = e.velocity.y + plainRange(random, -std::fabs(e.velocitySpread.y), std::fabs(e.velocitySpread.y));
            p.vz = e.velocity.z + plainRange(random, -std::fabs(e.velocitySpread.z), std::fabs(e.velocitySpread.z));
            p.size = plainRange(random, e.minSize, e.maxSize);
            p.rotation = e.randomRotation ? 6.28318548f * random.nextFloat() : 0.0f;
            p.spin = e.angularVelocity + plainRange(random, -e.angularVelocitySpread, e.angularVelocitySpread);
            p.r = e.color.r;
            p.g = e.color.g;
            p.b = e.color.b;
            p.a = e.color.a;
            p.index = nextIndex++;
            // The box, unturned and at the origin, as the emitter's defaults are.
            const float u1 = random.nextFloat(), u2 = random.nextFloat(), u3 = random.nextFloat();
            // Subtracting 0.5 centres the box on the origin; a width of 4 spans -2 to 2.
            p.x = (u1 - 0.5f) * width;
            p.y = (u2 - 0.5f) * height;
            p.z = (u3 - 0.5f) * depth;
            particles.push_back(p);
        }
        for (PlainParticle& p : particles) {
            p.x += p.vx * k_dt;
            p.y += p.vy * k_dt;
            p.z += p.vz * k_dt;
            p.rotation += p.spin * k_dt;
        }
        for (size_t i = 0; i < particles.size();) {
            // A particle whose remaining time reaches exactly zero survives this frame; only a
            // negative rest removes it.
            const float r = particles[i].remaining - k_dt;
            if (r < 0.0f) {
                // i is not advanced here, because the particle moved in from the end has not been
                // aged yet and must be tested next. If i is already the last element, it is copied
                // onto itself and then popped.
                particles[i] = particles.back();
                particles.pop_back();
            } else {
                particles[i].remaining = r;
                ++i;
            }
        }
        for (size_t i = 0; i < particles.size(); ++i) {
            const PlainParticle& p = particles[i];
            ParticleInstance& out = instances[i];
            out.x = p.x;
            out.y = p.y;
            out.z = p.z;
            out.color = packColor(Color4{p.r, p.g, p.b, p.a});
            // Scale 1 and offset 0 leave the texture coordinates unchanged.
            out.uvScaleOffset[0] = 1.0f;
            out.uvScaleOffset[1] = 1.0f;
            out.uvScaleOffset[2] = 0.0f;
            out.uvScaleOffset[3] = 0.0f;
            // The same size serves both directions, so particles are square; the other two entries
            // receive the rotation's sine and cosine.
            out.scaleRotation[0] = p.size;
            out.scaleRotation[1] = p.size;
            math_sinCos(Radian{p.rotation}, &out.scaleRotation[2], &out.scaleRotation[3]);
        }
        benchmark::DoNotOptimize(instances.data());
        benchmark::ClobberMemory();
    }
}

constexpr uint32_t k_linePoints = 100000;

struct LineInput {
    std::vector<Vector3> points;
    std::vector<Color4> colors{{1, 0, 0, 1}, {0, 0, 1, 0.5f}};
    LineInput() {
        for (uint32_t i = 0; i < k_linePoints; ++i) {
            // Neighbouring points are about 0.01 apart in x alone, well above the length at which
            // buildWithSqrt skips a point. Each point thus yields two vertices, 200,000 in all.
            const float t = float(i) * 0.01f;
            points.push_back({t, std::sin(t) * 5.0f, std::cos(t * 0.3f)});
        }
    }
};

void lineFast(benchmark::State& state) {
    const LineInput input;
    // Kept across iterations; the widths 0.1 and 0.5 passed below must match those in lineSqrt.
    DynArray<LineVertex> vertices;
    Vector3 bounds[2];
    for (auto _ : state) {
        uint32_t written = LineMesh::buildMesh(vertices, Span<const Vector3>(input.points.data(), input.points.size()),
                                               Span<const Color4>(input.colors.data(), input.colors.size()), 0.1f,
                                               0.5f, bounds);
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
}

// The same loop with a division by the square root; compiled on its own, as the
// library function is, so that neither side sees the call's constants.
__attribute__((noipa)) uint32_t buildWithSqrt(std::vector<LineVertex>& vertices, const std::vector<Vector3>& points,
                       const std::vector<Color4>& colors, float startWidth, float endWidth, Vector3 (&bounds)[2]) {
    // Starting from the extreme float values lets the first accepted point replace both limits.
    Vector3 lo{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
    Vector3 hi{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    bounds[0] = lo;
    bounds[1] = hi;
    const uint32_t n = uint32_t(points.size());
    // Only grows, to two vertices per point, so after the first iteration no allocation is timed.
    if (vertices.size() < 2 * size_t(n)) {
        vertices.resize(2 * size_t(n));
    }
    // Needs at least two points, as n - 1 is the divisor. Width, colour and parameter then advance
    // by a fixed amount per point instead of being recomputed.
    const float step = 1.0f / float(n - 1);
    const float widthStep = (endWidth - startWidth) * step;
    // Only the first and last colours take part, so the list must not be empty.
    const Color4 first = colors.front(), last = colors.back();
    const Color4 colorStep{(last.r - first.r) * step, (last.g - first.g) * step, (last.b - first.b) * step,
                           (last.a - first.a) * step};
    Color4 color = first;
    float width = startWidth, parameter = 0.0f;
    // Lives outside the loop because the last point has no successor and reuses the direction of
    // the segment before it.
    Vector3 d{0, 0, 0};
    uint32_t written = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Vector3& p = points[i];
        if (i + 1 < n) {
            d = {points[i + 1].x - p.x, points[i + 1].y - p.y, points[i + 1].z - p.z};
        }
        const float l = d.x * d.x + d.y * d.y + d.z * d.z;
        // Skips points whose next point is closer than 0.0001, which have no usable direction. The
        // negated test also catches NaN. A skipped point does not advance width, colour or
        // parameter.
        if (!(l >= 1e-8f)) {
            continue;
        }
        const float inverse = 1.0f / std::sqrt(l);
        const float dx = d.x * inverse, dy = d.y * inverse;
        const float half = width * 0.5f;
        const uint32_t packed = packColor(color);
        // Both vertices sit on the point itself and carry opposite sideways offsets, perpendicular
        // to the direction in the xy plane. For a line along x with width 0.1, the offsets are (0,
        // 0.05) and (0, -0.05).
        vertices[written] = {p.x, p.y, p.z, packed, -half * dy, half * dx, parameter, 0.0f};
        vertices[written + 1] = {p.x, p.y, p.z, packed, half * dy, -half * dx, parameter, 1.0f};
        // Bounds grow by half the width in x and y whatever the direction, which covers any
        // offset; z has none and is not widened.
        lo.x = p.x - half < lo.x ? p.x - half : lo.x;
        hi.x = p.x + half > hi.x ? p.x + half : hi.x;
        lo.y = p.y - half < lo.y ? p.y - half : lo.y;
        hi.y = p.y + half > hi.y ? p.y + half : hi.y;
        lo.z = p.z < lo.z ? p.z : lo.z;
        hi.z = p.z > hi.z ? p.z : hi.z;
        written += 2;
        width += widthStep;
        color = {color.r + colorStep.r, color.g + colorStep.g, color.b + colorStep.b, color.a + colorStep.a};
        parameter += step;
    }
    bounds[0] = lo;
    bounds[1] = hi;
    // The vertex count actually used, which may be below vertices.size() when points were skipped.
    return written;
}

void lineSqrt(benchmark::State& state) {
    const LineInput input;
    std::vector<LineVertex> vertices;
    Vector3 bounds[2];
    for (auto _ : state) {
        uint32_t written = buildWithSqrt(vertices, input.points, input.colors, 0.1f, 0.5f, bounds);
        benchmark::DoNotOptimize(written);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
}

// The names pair the rows by their prefix in the report, independent of the function names.
BENCHMARK(poolFrame)->Name("particleFrame/pool")->Unit(benchmark::kMicrosecond);
BENCHMARK(structFrame)->Name("particleFrame/structs")->Unit(benchmark::kMicrosecond);
BENCHMARK(lineFast)->Name("lineMesh/fastRsqrt")->Unit(benchmark::kMicrosecond);
BENCHMARK(lineSqrt)->Name("lineMesh/sqrtDivide")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
