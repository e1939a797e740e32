#include <gtest/gtest.h>

#include <bit>
#include <ctime>
#include <random>

#include "fatal_capture.h"
#include "yl_core/yl_random.h"

using yorla::Random;

namespace {

// The multiplicative inverse of an odd number modulo 2^64 (Newton's method),
// to seed a generator so that its next state is a chosen one.
uint64_t inverseOf(uint64_t a) {
    uint64_t x = a;
    for (int i = 0; i < 6; ++i) {
        x *= 2 - a * x;
    }
    return x;
}

Random seededToGive(uint64_t nextState) {
    return Random((nextState - 51349u) * inverseOf(4561u));
}

TEST(Random, SequenceFromFixedSeeds) {
    Random r(0);
    EXPECT_EQ(r.next(), 51349u);
    EXPECT_EQ(r.next(), 234254138u);
    EXPECT_EQ(r.next(), 1068433174767u);
    EXPECT_EQ(r.state, 1068433174767u);

    Random top(~0ull); // wraps around
    EXPECT_EQ(top.next(), 46788u);

    Random f(0);
    EXPECT_FLOAT_EQ(f.nextFloat(), 51349.0f / 18446744073709551616.0f); // about 2.78e-15
    EXPECT_NEAR(Random(0).nextFloat(), 2.78e-15, 0.01e-15);

    Random a(12345), b = a; // a copy forks the stream
    a.next();
    b.next();
    EXPECT_EQ(a.state, b.state);
}

TEST(Random, TwoStepJumpAndParity) {
    std::mt19937_64 states(7);
    for (int i = 0; i < 100; ++i) {
        const uint64_t s = states();
        Random stepped(s), jumped(s);
        stepped.next();
        stepped.next();
        jumped.skipTwo();
        EXPECT_EQ(jumped.state, stepped.state) << s;
    }
    Random r(states());
    uint64_t parity = r.state & 1;
    for (int i = 0; i < 64; ++i) {
        parity ^= 1;
        EXPECT_EQ(r.next() % 2, parity);
    }
}

TEST(Random, FloatsNearTheTopRoundToOne) {
    const uint64_t top = 0; // 2^64 wrapped
    struct Case {
        uint64_t state;
        uint32_t bits;
    };
    const Case cases[] = {
        {top - (1ull << 39), 0x3F800000u},     // a tie, rounded to even: exactly 1
        {top - 1, 0x3F800000u},                // the largest state
        {top - (1ull << 39) - 1, 0x3F7FFFFFu}, // just outside: the float below 1
        {1ull << 63, 0x3F000000u},
    };
    for (const Case& c : cases) {
        Random r = seededToGive(c.state);
        EXPECT_EQ(std::bit_cast<uint32_t>(r.nextFloat()), c.bits) << c.state;
        EXPECT_EQ(r.state, c.state);
    }
}

TEST(Random, DerivedForms) {
    Random r = seededToGive(1ull << 63);
    EXPECT_EQ(r.nextCentred(), 0.0f);
    r = seededToGive(1ull << 63);
    EXPECT_EQ(r.nextAngle().value, 3.14159274f); // 2^63 of a 2 pi turn of 2^64
    r = seededToGive(~0ull);                     // rounds to 2^64: a full turn
    EXPECT_EQ(r.nextAngle().value, 6.28318548f);
    r = seededToGive(0);
    EXPECT_EQ(r.nextAngle().value, 0.0f);

    Random i(0);
    EXPECT_EQ(i.nextIndex(1000), 349u);                 // 51349
    EXPECT_EQ(i.nextIndex(1000), 138u);                 // 234254138
    EXPECT_EQ(i.nextIndex(1ull << 40), 1068433174767u); // below n: itself
    EXPECT_EQ(Random(5).nextIndex(1), 0u);
}

TEST(RandomDeathTest, IndexBelowZeroIsFatal) {
    Random r(1);
    EXPECT_FATAL(r.nextIndex(0), "Random index range is empty");
}

TEST(Random, ClockSeed) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        time_t before = time(nullptr);
        Random a, b;
        time_t after = time(nullptr);
        if (before != after) {
            continue; // a second boundary fell in between; try again
        }
        EXPECT_EQ(a.state, b.state);
        EXPECT_EQ(a.state, uint64_t(before) * 4561u + 234202789u);
        return;
    }
    FAIL() << "the clock moved on every attempt";
}

} // namespace
