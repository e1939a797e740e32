/*
 * Computes the one-sided weights and offsets of a symmetric Gaussian blur: the centre tap first,
 * then the taps of one side, each standing for its mirror image too. The weights are normalised
 * first and then, for linear sampling, neighbouring taps are merged into single filtered samples.
 * The work happens in scratch memory, and the results are copied to the caller's arrays at the
 * end.
 */
#include "yl_render/gauss_kernel.h"

#include <cmath>
#include <cstring>

#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

float* scratchFloats(YlAllocator* scratch, int count) {
    const uint64_t bytes = uint64_t(count) * sizeof(float);
    auto* block = static_cast<float*>(ylAllocator_alloc(scratch, bytes, alignof(float)));
    memset(block, 0, bytes);
    return block;
}

void releaseFloats(YlAllocator* scratch, float* block, int count) {
    ylAllocator_freeSize(scratch, block, uint64_t(count) * sizeof(float));
}

} // namespace

void GaussKernel::getWeightsAndOffsets(float* weightsOut, float* offsetsOut) const {
    YlAllocator* scratch = ylMemory_scratchAllocator();
    const int n = (taps + 1) / 2;
    float* w = scratchFloats(scratch, n);
    float* o = scratchFloats(scratch, n);

    const float s = fabsf(sigma);
    w[0] = 0.3989423f / s;
    o[0] = 0.0f;
    float sum = w[0];
    for (int i = 1; i < n; ++i) {
        w[i] = expf(-float(i * i) / (2.0f * sigma * sigma)) / (s * 2.5066283f);
        o[i] = float(i) / float(offsetDivisor);
        sum += 2.0f * w[i];
    }
    // The deficit spread over all 2n - 1 taps of the full kernel.
    const float deficit = (1.0f - sum) / float(2 * n - 1);
    // Side taps count twice, so with 9 taps n is 5 and the shortfall is shared by 9; afterwards
    // w[0] plus twice the rest is 1.
    for (int i = 0; i < n; ++i) {
        w[i] += deficit;
    }

    int count = n;
    if (linearSampling) {
        const int m = n / 2 + 1;
        float* mw = scratchFloats(scratch, m);
        float* mo = scratchFloats(scratch, m);
        mw[0] = w[0];
        mo[0] = o[0];
        if (n >= 2) {
            for (int k = 1; k < (m > 2 ? m : 2); ++k) {
                const int a = 2 * k - 1;
                const int b = 2 * k;
                if (b < n) {
                    // The filtered sample lands nearer the heavier tap.
                    mw[k] = w[a] + w[b];
                    // Weights 0.3 and 0.1 at offsets 1 and 2 become 0.4 at 1.25.
                    mo[k] = (w[a] * o[a] + w[b] * o[b]) / (w[a] + w[b]);
                } else {
                    // With 7 taps n is 4, so tap 3 has no partner and stays alone.
                    mw[k] = w[a];
                    mo[k] = o[a];
                }
            }
        }
        releaseFloats(scratch, o, n);
        releaseFloats(scratch, w, n);
        w = mw;
        o = mo;
        count = m;
    }

    // Equals count on either path, and is the number of floats each non-null array must hold.
    const int values = numberOfValues();
    if (weightsOut) {
        memcpy(weightsOut, w, size_t(values) * sizeof(float));
    }
    if (offsetsOut) {
        memcpy(offsetsOut, o, size_t(values) * sizeof(float));
    }
    releaseFloats(scratch, o, count);
    releaseFloats(scratch, w, count);
}

int GaussKernel::numberOfValues() const {
    return linearSampling ? (taps + 1) / 4 + 1 : (taps + 1) / 2;
}

// No separators: sigma 2, 9 taps, divisor 4 and linear sampling give 2.000000941.
int GaussKernel::toString(char* text, size_t size) const {
    return ylStr_format(text, int(size), "%f%i%i%i", double(sigma), taps, offsetDivisor,
                        linearSampling ? 1 : 0);
}

} // namespace yorla
