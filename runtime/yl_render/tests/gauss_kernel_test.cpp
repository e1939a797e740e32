// The Gaussian kernel's values against a double-precision model of the
// normal density, the worked values, the merged pairs and the text form.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "yl_render/gauss_kernel.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Checks the Gaussian kernel's weights, sample offsets, value counts and text form. valuesOf runs
// a kernel into two arrays sized by numberOfValues, and the tests compare them with worked numbers
// and with modelWeights, a separate calculation in double precision. The arrays hold the centre
// and one side of a symmetric kernel, so a sum counts the first weight once and the others twice.
// Merged kernels are judged against the same model by combining its neighbouring taps.
struct Values {
    std::vector<float> weights;
    std::vector<float> offsets;
};

Values valuesOf(const GaussKernel& kernel) {
    Values v;
    // The -1 fill is no valid weight or offset here, so an entry the kernel leaves unwritten fails
    // the comparison instead of passing as a zero.
    v.weights.assign(size_t(kernel.numberOfValues()), -1.0f);
    v.offsets.assign(size_t(kernel.numberOfValues()), -1.0f);
    kernel.getWeightsAndOffsets(v.weights.data(), v.offsets.data());
    return v;
}

// The one-sided weights from the density in double precision, the deficit
// spread over the 2n - 1 taps of the full kernel.
std::vector<double> modelWeights(double sigma, int taps) {
    // n is the centre plus one side. An even count rounds down to the next odd kernel: 4 taps give
    // n = 2, which covers 2n - 1 = 3 taps.
    const int n = (taps + 1) / 2;
    std::vector<double> w(static_cast<size_t>(n));
    const double pi = 3.14159265358979323846;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        w[size_t(i)] =
            std::exp(-double(i) * i / (2.0 * sigma * sigma)) / (std::fabs(sigma) * std::sqrt(2.0 * pi));
        sum += i == 0 ? w[0] : 2.0 * w[size_t(i)];
    }
    for (double& x : w) {
        // For sigma 1 and 5 taps the densities sum to 0.39894 + 2 * (0.24197 + 0.05399) = 0.99087.
        // The missing 0.00913 over 5 taps adds 0.00183 to each, so the centre becomes 0.40077.
        x += (1.0 - sum) / (2 * n - 1);
    }
    return w;
}

int32_t scratchLiveBytes() {
    return __atomic_load_n(&ylMemory_scratch()->liveBytes, __ATOMIC_ACQUIRE);
}

TEST(GaussKernel, WorkedValues) {
    struct Case {
        GaussKernel kernel;
        std::vector<float> weights;
        std::vector<float> offsets;
    };
    // The merged offset is the weighted mean of its taps: (1 * 0.2437976 + 2 * 0.0558178) /
    // 0.2996154 = 1.1863.
    const Case cases[] = {
        {{1.0f, 1, 1, false}, {1.0f}, {0.0f}},
        {{1.0f, 1, 1, true}, {1.0f}, {0.0f}},
        {{1.0f, 5, 1, false}, {0.4007691f, 0.2437976f, 0.0558178f}, {0.0f, 1.0f, 2.0f}},
        // The pair (1, 2) becomes one sample nearer the heavier tap 1.
        {{1.0f, 5, 1, true}, {0.4007691f, 0.2996154f}, {0.0f, 1.1863f}},
        // Divisor 2 halves the offsets; a negative sigma is its magnitude.
        {{-1.0f, 5, 2, false}, {0.4007691f, 0.2437976f, 0.0558178f}, {0.0f, 0.5f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kernel.taps) + (c.kernel.linearSampling ? " linear" : ""));
        Values v = valuesOf(c.kernel);
        ASSERT_EQ(v.weights.size(), c.weights.size());
        for (size_t i = 0; i < c.weights.size(); ++i) {
            EXPECT_NEAR(v.weights[i], c.weights[i], 2e-6) << i;
            EXPECT_NEAR(v.offsets[i], c.offsets[i], 1e-4) << i;
        }
    }
}

TEST(GaussKernel, MatchesTheDensityModelAndSumsToOne) {
    for (float sigma : {0.5f, 1.0f, 2.5f, 5.12f}) {
        for (int taps : {2, 3, 4, 7, 9, 16, 31, 32}) {
            SCOPED_TRACE(std::to_string(sigma) + " x " + std::to_string(taps));
            std::vector<double> model = modelWeights(sigma, taps);
            Values plain = valuesOf({sigma, taps, 1, false});
            ASSERT_EQ(plain.weights.size(), model.size());
            double sum = 0.0;
            for (size_t i = 0; i < model.size(); ++i) {
                EXPECT_NEAR(plain.weights[i], model[i], 2e-6) << i;
                // With divisor 1 an unmerged offset is the tap index itself, so exact equality is
                // right here.
                EXPECT_EQ(plain.offsets[i], float(i));
                sum += i == 0 ? plain.weights[0] : 2.0 * plain.weights[i];
            }
            EXPECT_NEAR(sum, 1.0, 1e-6);

            // Merged: pairs (1, 2), (3, 4), ... and an unpaired last tap as it is.
            Values merged = valuesOf({sigma, taps, 1, true});
            double mergedSum = merged.weights[0];
            EXPECT_NEAR(merged.weights[0], model[0], 2e-6);
            EXPECT_EQ(merged.offsets[0], 0.0f);
            for (size_t k = 1; k < merged.weights.size(); ++k) {
                const size_t a = 2 * k - 1, b = 2 * k;
                // When n is even the last side tap has no partner. A weight of 0 for the missing
                // one makes the formulas below reduce to tap a alone.
                const double wb = b < model.size() ? model[b] : 0.0;
                EXPECT_NEAR(merged.weights[k], model[a] + wb, 4e-6) << k;
                // Far out the float weights are too small to place the sample
                // finely: there it need only lie between its two taps.
                if (model[a] + wb > 1e-3) {
                    EXPECT_NEAR(merged.offsets[k], (model[a] * double(a) + wb * double(b)) / (model[a] + wb),
                                1e-4)
                        << k;
                } else {
                    EXPECT_GE(merged.offsets[k], float(a)) << k;
                    EXPECT_LE(merged.offsets[k], b < model.size() ? float(b) : float(a)) << k;
                }
                mergedSum += 2.0 * merged.weights[k];
            }
            EXPECT_NEAR(mergedSum, 1.0, 1e-6);
        }
    }
}

TEST(GaussKernel, FourTapsKeepTheirOnlySideValueUnmerged) {
    // Four taps give n = 2, a centre and one side value. There is nothing to pair, so linear
    // sampling must change neither array.
    Values plain = valuesOf({1.0f, 4, 1, false});
    Values merged = valuesOf({1.0f, 4, 1, true});
    ASSERT_EQ(merged.weights.size(), 2u);
    EXPECT_EQ(merged.weights, plain.weights);
    EXPECT_EQ(merged.offsets, plain.offsets);
}

TEST(GaussKernel, NumberOfValues) {
    struct Case {
        int taps;
        int plain;
        int linear;
    };
    // With n = (taps + 1) / 2 plain values, merging leaves 1 + n / 2 in integer division: 31 taps
    // give n = 16 and 1 + 8 = 9, while 62 give n = 31 and 1 + 15 = 16.
    const Case cases[] = {{1, 1, 1}, {4, 2, 2}, {5, 3, 2}, {31, 16, 9}, {62, 31, 16}, {63, 32, 17}};
    for (const Case& c : cases) {
        EXPECT_EQ((GaussKernel{1.0f, c.taps, 1, false}.numberOfValues()), c.plain) << c.taps;
        EXPECT_EQ((GaussKernel{1.0f, c.taps, 1, true}.numberOfValues()), c.linear) << c.taps;
    }
}

TEST(GaussKernel, EitherArrayMayBeLeftOutAndTheScratchBlocksGoBack) {
    const int32_t before = scratchLiveBytes();
    for (bool linear : {false, true}) {
        GaussKernel kernel{2.0f, 9, 1, linear};
        Values both = valuesOf(kernel);
        std::vector<float> weights(size_t(kernel.numberOfValues()));
        kernel.getWeights(weights.data());
        EXPECT_EQ(weights, both.weights);
        std::vector<float> offsets(size_t(kernel.numberOfValues()));
        kernel.getWeightsAndOffsets(nullptr, offsets.data());
        EXPECT_EQ(offsets, both.offsets);
    }
    // Whatever the calls above took from the scratch allocator must be returned, including on the
    // path where the weights pointer is null.
    EXPECT_EQ(scratchLiveBytes(), before);
}

TEST(GaussKernel, TextHasTheFourFieldsWithoutSeparators) {
    char text[32];
    GaussKernel kernel{2.5f, 9, 1, true};
    // The 11 characters are the 8 of "2.500000" followed by one digit each for taps, divisor and
    // the linear flag.
    EXPECT_EQ(kernel.toString(text, sizeof(text)), 11);
    EXPECT_STREQ(text, "2.500000911");
    kernel.linearSampling = false;
    kernel.offsetDivisor = 3;
    kernel.toString(text, sizeof(text));
    EXPECT_STREQ(text, "2.500000930");
    // The bounded formatter cuts a text that does not fit.
    char small[6];
    // The result is the length of the text kept, not the 11 characters the full text needs.
    EXPECT_EQ(kernel.toString(small, sizeof(small)), 4);
    EXPECT_STREQ(small, "2.50");
}

} // namespace
