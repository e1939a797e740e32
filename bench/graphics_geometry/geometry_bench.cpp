// The geometry paths beside plain loops over the same data: PrimitiveIterator
// over a triangle strip beside a loop producing the same triangles from a
// std::vector, computeBoundingSphere beside a two-pass loop over the same
// bytes, and VertexBuffer::setFormat adding an attribute beside a per-vertex
// copy into a new block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "../bench_main.h"
#include "yl_graphics/primitive_iterator.h"
#include "yl_graphics/vertex_buffer.h"
#include "yl_runtime/yl_memory.h"

namespace {

using namespace yorla;

// A whole number of the 1024-index rows that stripIndices lays out.
constexpr uint32_t k_stripIndices = 1 << 20;
constexpr uint64_t k_sphereVertices = 1 << 20;
constexpr uint64_t k_formatVertices = 100000;

// A strip over a grid of rows, joined by degenerate triangles at each row's end.
std::vector<uint32_t> stripIndices() {
    std::vector<uint32_t> indices(k_stripIndices);
    for (uint32_t i = 0; i < k_stripIndices; ++i) {
        uint32_t row = i / 1024;
        uint32_t column = i % 1024;
        // Even columns walk one edge of the row and odd ones the other, 300 higher: columns 2 to 5
        // of row 0 give 1, 301, 2, 302. The last column and the next row's first repeat the index
        // before them, so positions 1022 to 1024 all hold 511 and three triangles in a row are
        // degenerate. The i > 0 test keeps the first entry from reading before the array.
        indices[i] = (column == 0 || column == 1023) && i > 0 ? indices[i - 1] : row * 600 + column / 2 + (i & 1) * 300;
    }
    return indices;
}

// The weights differ by corner, so the sum also depends on winding: (1, 2, 3) gives 34 and (3, 2,
// 1) gives 26. Overflow simply wraps.
uint32_t mix(const uint32_t* t) {
    return t[0] * 3 + t[1] * 5 + t[2] * 7;
}

void BM_StripIterator(benchmark::State& state) {
    std::vector<uint32_t> values = stripIndices();
    IndexBuffer indices(DisplayBufferUsage::Immutable);
    indices.primitiveType = PrimitiveType::TriangleStrip;
    indices.buffer.stride = 4;
    // Sized in bytes, four per index to match the stride set above, before the indices are copied
    // in.
    indices.buffer.resizeBufferImpl(values.size() * 4);
    memcpy(indices.buffer.data, values.data(), values.size() * 4);
    for (auto _ : state) {
        uint32_t sum = 0;
        uint64_t count = 0;
        PrimitiveIterator it(indices);
        while (it.cursor != it.end) {
            uint32_t t[3] = {};
            it.triangle(t);
            // The end is tested again after triangle(): if the cursor stands at the end by then, t
            // is left out of both the sum and the count.
            if (it.cursor == it.end) {
                break;
            }
            sum += mix(t);
            ++count;
            it.next();
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(count);
    }
    // Counts strip indices rather than triangles produced, as the plain loop does, so the two
    // rates compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()) * k_stripIndices);
}

// The same triangles: odd ones read backwards, degenerate ones skipped.
void BM_StripPlainLoop(benchmark::State& state) {
    std::vector<uint32_t> values = stripIndices();
    for (auto _ : state) {
        uint32_t sum = 0;
        uint64_t count = 0;
        const uint32_t* v = values.data();
        // Written as i + 2 < size rather than i < size - 2, which would wrap round for fewer than
        // two indices.
        for (size_t i = 0; i + 2 < values.size(); ++i) {
            uint32_t t[3] = {v[i], v[i + 1], v[i + 2]};
            // Neighbouring triangles of a strip wind in opposite directions. Swapping the outer
            // corners of the odd ones evens that out: position 3 reads (301, 2, 302) and becomes
            // (302, 2, 301).
            if (i & 1) {
                std::swap(t[0], t[2]);
            }
            if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) {
                continue;
            }
            sum += mix(t);
            ++count;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_stripIndices);
}

// Vertices of format 0x107 (position, normal, colour, texture coordinate).
void fillVertices(VertexBuffer& vertices, uint64_t count) {
    // The format comes first, because the buffer size and the loop bound are both worked out from
    // its vertexSize.
    vertices.setFormat(VertexFormat(0x107));
    vertices.buffer.resizeBufferImpl(count * vertices.format.vertexSize);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-100.0f, 100.0f);
    // Fills the block as 4-byte slots, nine to a 36-byte vertex, so the colour slot also holds the
    // bits of a random float. The fixed seed gives both sides of a pair the same bytes.
    for (uint64_t i = 0; i < count * vertices.format.vertexSize / 4; ++i) {
        float f = unit(random);
        memcpy(vertices.buffer.data + 4 * i, &f, 4);
    }
}

void BM_BoundingSphere(benchmark::State& state) {
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    fillVertices(vertices, k_sphereVertices);
    for (auto _ : state) {
        // Marks the cached results as out of date; without this, later iterations could return a
        // stored sphere instead of computing one.
        vertices.overrideDirtyFlags(true, true);
        benchmark::DoNotOptimize(vertices.boundingSphere()[3]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_sphereVertices);
}

// The box, then the largest squared distance from its centre.
void BM_BoundingSpherePlainLoop(benchmark::State& state) {
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    fillVertices(vertices, k_sphereVertices);
    const uint8_t* data = vertices.buffer.data;
    const uint64_t stride = vertices.buffer.stride;
    for (auto _ : state) {
        // Starting from the largest float and its negative, the first vertex replaces both bounds
        // on each axis.
        float low[3] = {3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
        float high[3] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
        for (uint64_t i = 0; i < k_sphereVertices; ++i) {
            float p[3];
            // Reads the position from the first 12 bytes of the vertex; memcpy does so without
            // assuming the alignment of the byte buffer.
            memcpy(p, data + i * stride, sizeof(p));
            for (int c = 0; c < 3; ++c) {
                low[c] = p[c] < low[c] ? p[c] : low[c];
                high[c] = p[c] > high[c] ? p[c] : high[c];
            }
        }
        float centre[3];
        for (int c = 0; c < 3; ++c) {
            // The middle of the box: bounds of -100 and 60 give -100 + 160 * 0.5 = -20.
            centre[c] = low[c] + (high[c] - low[c]) * 0.5f;
        }
        float largest = 0;
        for (uint64_t i = 0; i < k_sphereVertices; ++i) {
            float p[3];
            memcpy(p, data + i * stride, sizeof(p));
            float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
            float squared = dx * dx + dy * dy + dz * dz;
            // Squared distances sort in the same order as distances, so one square root after the
            // loop is enough.
            largest = squared > largest ? squared : largest;
        }
        benchmark::DoNotOptimize(std::sqrt(largest) + 0.00001f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_sphereVertices);
}

// A single float, which widens the 36-byte vertex to 40 bytes.
const VertexAttribute k_weight(VertexAttribute::k_blendWeightIdentifier, 1, VertexAttributePOD::Float);

void BM_SetFormatAddAttribute(benchmark::State& state) {
    VertexBuffer original(DisplayBufferUsage::Immutable);
    fillVertices(original, k_formatVertices);
    const VertexFormat widened = original.format.join(k_weight);
    VertexBuffer vertices(DisplayBufferUsage::Immutable);
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the narrow vertices back, untimed. The previous iteration left the buffer in the
        // widened format, and setFormat would otherwise have no attribute to add.
        vertices.loadVertexBuffer(original);
        state.ResumeTiming();
        vertices.setFormat(widened);
        benchmark::DoNotOptimize(vertices.buffer.data);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_formatVertices);
}

// A new block of the wider vertices, each vertex's 36 bytes copied to its start.
void BM_SetFormatPlainCopy(benchmark::State& state) {
    VertexBuffer original(DisplayBufferUsage::Immutable);
    fillVertices(original, k_formatVertices);
    const uint64_t from = original.format.vertexSize;
    // Room for the one float that k_weight adds in the benchmark above; the two have to change
    // together.
    const uint64_t to = from + 4;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<uint8_t> old(original.buffer.data, original.buffer.data + original.buffer.size);
        state.ResumeTiming();
        uint8_t* block = static_cast<uint8_t*>(ylMemory_alignedAlloc(k_formatVertices * to, 16));
        for (uint64_t i = 0; i < k_formatVertices; ++i) {
            // The constant size lets the compiler expand the copy in place, but it must equal
            // from, and so follow the format set in fillVertices. Vertex 2 goes from byte 72 to
            // byte 80, and bytes 116 to 119, the new attribute, are left unwritten.
            memcpy(block + i * to, old.data() + i * from, 36);
        }
        benchmark::DoNotOptimize(block);
        // The release takes the block's size too, the same product as in the allocation.
        ylMemory_alignedFree(block, k_formatVertices * to);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_formatVertices);
}

BENCHMARK(BM_StripIterator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StripPlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundingSphere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundingSpherePlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetFormatAddAttribute)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetFormatPlainCopy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
