// The engine's pseudo-random generator: a 64-bit linear congruential
// generator in one word. A fixed seed repeats its sequence exactly; copying a
// generator forks the stream. No lock: one instance per thread or system.
#pragma once

#include <cstdint>

#include "yl_core/yl_math_types.h"

namespace yorla {

[[noreturn]] void random_fatalEmptyRange();

struct Random {
    uint64_t state;

    // Seeded from the calendar time in seconds: two made in the same second
    // are equal.
    Random();
    explicit Random(uint64_t seed) : state(seed) {}

    // One step, state * 4561 + 51349 (mod 2^64); returns the new state.
    uint64_t next() {
        state = state * 4561u + 51349u;
        return state;
    }
    // The stepped state times 2^-64, in [0, 1]: states within 2^39 of 2^64
    // round to exactly 1.
    float nextFloat() { return static_cast<float>(next()) * 0x1p-64f; }
    // nextFloat() - 0.5.
    float nextCentred() { return nextFloat() - 0.5f; }
    // In [0, 2 pi].
    Radian nextAngle() { return Radian{static_cast<float>(next()) * 3.4061217e-19f}; }
    // next() modulo n; n = 0 is fatal.
    uint64_t nextIndex(uint64_t n) {
        if (n == 0) {
            random_fatalEmptyRange();
        }
        return next() % n;
    }
    // Two steps at once.
    void skipTwo() { state = state * 20802721u + 234254138u; }
};

static_assert(sizeof(Random) == 8);

} // namespace yorla
