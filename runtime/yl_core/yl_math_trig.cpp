// The engine's sine, cosine and fast reciprocal square root. Every step of the
// sine and cosine is an explicit single-precision fused multiply-add (the file
// is compiled without contraction), so all machines give the same bits; on
// x86-64 CPUs with FMA3 the same steps run as FMA instructions.
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include "yl_core/yl_math_internal.h"

namespace yorla {

namespace {

// trunc() of a positive quotient without a library call where the processor
// has no rounding instruction: floats from 2^23 up are whole already; NaN
// passes through.
inline float truncQuotient(float v) {
    return std::fabs(v) < 8388608.0f ? static_cast<float>(static_cast<int32_t>(v)) : v;
}

// Written without data-dependent branches where they would be hard to
// predict; each form below gives the same bits as the plain statement of the
// steps in its comment.
template <bool kRoundInstruction>
__attribute__((always_inline)) inline void sinCosSteps(float x, float* sine, float* cosine) {
    // Reduce to [-pi, pi]: k = trunc(x / 2pi + 0.5), with -0.5 when x < 0;
    // r = x - k 2pi. The quotient of -x is exactly the negated quotient of x,
    // so k is the quotient of |x| with x's sign. A k of 0 leaves r = x, also
    // for x = -0.
    float q = std::fma(std::fabs(x), 0.159154937f, 0.5f);
    float t = kRoundInstruction ? std::trunc(q) : truncQuotient(q);
    float r = t == 0.0f ? x : std::fma(-std::copysign(t, x), 6.28318548f, x);
    // Fold into [-pi/2, pi/2]: r > pi/2 becomes pi - r and r < -pi/2 becomes
    // -pi - r; the sine keeps its sign, the cosine flips. pi - |r| is exact
    // next to pi/2, so it is below |r| exactly when the fold applies.
    float a = std::fabs(r);
    float b = 3.14159274f - a;
    float sign = std::copysign(1.0f, b - a);
    r = std::copysign(1.0f, r) * (b < a ? b : a);  // b < 0 once |r| > pi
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

// Set while the library loads. Both builds give the same bits, so a call made
// before (from another library's start-up code) loses nothing by taking the
// portable one.
std::atomic<bool> s_useFma{math_hasFmaPath()};

} // namespace

void math_sinCosPortable(float angle, float* sine, float* cosine) {
    sinCosSteps<false>(angle, sine, cosine);
}

#if defined(__x86_64__)
// FMA3 comes with AVX and so with SSE4.1's rounding instruction.
__attribute__((target("fma"))) void math_sinCosFma(float angle, float* sine, float* cosine) {
    sinCosSteps<true>(angle, sine, cosine);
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
    sinCosSteps<false>(angle, sine, cosine);
}
bool math_hasFmaPath() {
    return false;
}
#endif

void math_sinCos(Radian angle, float* sine, float* cosine) {
    if (s_useFma.load(std::memory_order_relaxed)) {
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
