// The random ranges and the rotation that the pool and the emitters share.
#pragma once

#include "yl_core/yl_math_types.h"
#include "yl_core/yl_random.h"

namespace yorla {

inline constexpr float k_particleTwoPi = 6.28318548f;
inline constexpr float k_particlePi = 3.14159274f;

// One draw u: u itself when a > b (so a reversed range gives the raw number), else a + u (b - a).
inline float particle_range(Random& random, float a, float b) {
    const float u = random.nextFloat();
    return a > b ? u : a + u * (b - a);
}

// The range (-s, s).
inline float particle_spread(Random& random, float s) {
    return particle_range(random, -s, s);
}

// p turned by q as the emitters turn their points: the transpose of q's
// rotation matrix applied to p.
inline Vector3 particle_rotate(const Vector3& p, const Quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return Vector3{
        p.x * (1.0f - 2.0f * (y * y + z * z)) + 2.0f * p.y * (x * y + w * z) + 2.0f * p.z * (x * z - w * y),
        2.0f * p.x * (x * y - w * z) + p.y * (1.0f - 2.0f * (x * x + z * z)) + 2.0f * p.z * (y * z + w * x),
        2.0f * p.x * (x * z + w * y) + 2.0f * p.y * (y * z - w * x) + p.z * (1.0f - 2.0f * (x * x + y * y)),
    };
}

} // namespace yorla
