// The engine's sine, cosine and fast reciprocal square root. Every step of the
// sine and cosine is an explicit single-precision fused multiply-add (the file
// is compiled without contraction), so all machines give the same bits; on
// x86-64 CPUs with FMA3 the same steps run as FMA instructions.
#include <bit>
#include <cmath>
#include <cstdint>

#include "yl_core/yl_math_internal.h"

namespace yorla {

namespace {

// trunc() for the reduction quotient without a library call: floats from
// 2^23 up are whole numbers already; NaN passes through.
inline float truncQuotient(float v) {
    return std::fabs(v) < 8388608.0f ? static_cast<float>(static_cast<int32_t>(v)) : v;
}

__attribute__((always_inline)) inline void sinCosSteps(float x, float* sine, float* cosine) {
    // Reduce to [-pi, pi] with the quotient rounded half away from zero.
    float k = truncQuotient(std::fma(x, 0.159154937f, x < 0.0f ? -0.5f : 0.5f));
    float r = std::fma(-k, 6.28318548f, x);
    // Fold into [-pi/2, pi/2]; the sine keeps its sign, the cosine flips.
    float sign = 1.0f;
    if (r > 1.57079637f) {
        r = 3.14159274f - r;
        sign = -1.0f;
    } else if (r < -1.57079637f) {
        r = -3.14159274f - r;
        sign = -1.0f;
    }
    float z = r * r;
    float ps = std::fma(-2.3889859e-8f, z, 2.75255616e-6f);
    ps = std::fma(ps, z, -1.98408743e-4f);
    ps = std::fma(ps, z, 8.33333097e-3f);
    ps = std::fma(ps, z, -0.166666672f);
    float pc = std::fma(-2.60516146e-7f, z, 2.47604949e-5f);
    pc = std::fma(pc, z, -1.38883782e-3f);
    pc = std::fma(pc, z, 4.16666381e-2f);
    pc = std::fma(pc, z, -0.5f);
    *sine = std::fma(r * z, ps, r);
    *cosine = sign * std::fma(z, pc, 1.0f);
}

} // namespace

void math_sinCosPortable(float angle, float* sine, float* cosine) {
    sinCosSteps(angle, sine, cosine);
}

#if defined(__x86_64__)
__attribute__((target("fma"))) void math_sinCosFma(float angle, float* sine, float* cosine) {
    sinCosSteps(angle, sine, cosine);
}

bool math_hasFmaPath() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("fma") != 0;
    }();
    return has;
}
#else
// Elsewhere std::fma is the machine's own instruction already.
void math_sinCosFma(float angle, float* sine, float* cosine) {
    sinCosSteps(angle, sine, cosine);
}
bool math_hasFmaPath() {
    return false;
}
#endif

void math_sinCos(Radian angle, float* sine, float* cosine) {
    if (math_hasFmaPath()) {
        math_sinCosFma(angle.value, sine, cosine);
    } else {
        math_sinCosPortable(angle.value, sine, cosine);
    }
}

float math_sin(Radian angle) {
    float s, c;
    math_sinCos(angle, &s, &c);
    return s;
}

float math_cos(Radian angle) {
    float s, c;
    math_sinCos(angle, &s, &c);
    return c;
}

float math_rsqrt(float x) {
    int32_t i = std::bit_cast<int32_t>(x);
    float y0 = std::bit_cast<float>(0x5F1FFFF9 - (i >> 1));
    float y1 = -0.703952253f * y0 * (y0 * y0 * x - 2.38924456f);
    return y1 * (1.5f - 0.5f * x * (y1 * y1));
}

} // namespace yorla
