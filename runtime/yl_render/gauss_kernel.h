// The weights and sample offsets of a separable Gaussian blur. A kernel of N
// taps has n = (N + 1) / 2 one-sided values: value 0 is the centre, values
// 1..n-1 are used on both sides. With linear sampling neighbouring values are
// merged pairwise, so that one filtered sample between two texels does the
// work of two. Callers keep taps at least 1 and the divisor not 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace yorla {

struct GaussKernel {
    float sigma = 1.0f;        // in the unit of the offsets before the division
    int32_t taps = 1;          // N of the full symmetric kernel
    int32_t offsetDivisor = 1; // value i lies at i / offsetDivisor
    bool linearSampling = false;

    // numberOfValues() weights and offsets into the arrays that are not null.
    // The full symmetric kernel sums to 1. Temporaries come from the scratch
    // allocator of the calling thread.
    void getWeightsAndOffsets(float* weights, float* offsets) const;
    void getWeights(float* weights) const { getWeightsAndOffsets(weights, nullptr); }
    // (N + 1) / 4 + 1 with linear sampling, else (N + 1) / 2.
    int numberOfValues() const;
    // "%f%i%i%i": sigma, taps, divisor, linear flag, with nothing between them
    // ("2.500000911"); returns the bounded formatter's result.
    int toString(char* text, size_t size) const;
};

} // namespace yorla
