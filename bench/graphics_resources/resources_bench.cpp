// 10,000 buffer records created and destroyed through a back end over
// GraphicsResourcePool (one creation call per buffer, one destruction call for
// all) beside acquiring and releasing the same slots of a HandleArrayImpl
// directly; and the hash of a shader description whose stages hold 64 KiB of
// bytecode each beside ylHash_murmur64 over the same bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../bench_main.h"
#include "yl_core/handle.h"
#include "yl_graphics/common_resources.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/resource_pool.h"
#include "yl_graphics/shader_desc.h"
#include "yl_runtime/yl_hash.h"

namespace {

using namespace yorla;

constexpr uint32_t k_buffers = 10000;

// The same record type gives BM_HandleArrayBuffers its slot size and alignment, so both sides hold
// records of one layout and a change here changes both.
struct BufferRecord {
    GraphicsResourceHeader header;
    CommonBuffer common;
    uint32_t objectSlots[2]; // where a back end keeps its GPU objects
};

struct OtherRecord {
    GraphicsResourceHeader header;
};

// The pool takes a record type for each kind of resource from this struct. Only buffers are
// created here, so the other kinds share a record that is nothing but a header.
struct BenchTypes : GraphicsResourceHandles {
    using Buffer = BufferRecord;
    using RenderContext = OtherRecord;
    using Pipeline = OtherRecord;
    using RenderBuffer = OtherRecord;
    using Shader = OtherRecord;
    using Texture = OtherRecord;
};

// Buffers get records and nothing else.
class StubDevice final : public GraphicsPlumbing {
public:
    GraphicsResourcePool<BenchTypes> pool;

    void init(const GraphicsConfig& config) override { pool.init(config); }
    void shutdown() override {}
    void setViewport(const Viewport&) override {}
    void present(VSync) override {}
    const DisplayCaps* getCaps() override { return nullptr; }
    void setDebugMarker(const char*) override {}
    TextureHandle implCreateTexture(const TextureDesc&) override { return {}; }
    void implApplyUniforms(ShaderStageIndex, int32_t, const void*, uint32_t) override {}

    // Each descriptor gets its own pool slot: create returns the handle and writes the record's
    // address through the pointer, then the record is filled and marked Ready. The record is used
    // without a check, so the pool must have a free slot. The benchmark keeps to that by sizing
    // the pool for k_buffers and destroying all of them before the next iteration.
    void implCreateBuffers(const BufferDesc* descs, uint32_t count, BufferHandle* handles) override {
        for (uint32_t i = 0; i < count; ++i) {
            BufferRecord* record;
            handles[i] = pool.create<GraphicsResourceType::Buffer>(&record);
            record->common.init(descs[i]);
            record->header.state = static_cast<uint32_t>(GraphicsResourceState::Ready);
        }
    }
    void implDestroyBuffers(const BufferHandle* handles, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) {
            // A handle that lookup does not resolve is skipped and never reaches release.
            if (pool.lookup<GraphicsResourceType::Buffer>(handles[i])) {
                pool.release<GraphicsResourceType::Buffer>(handles[i]);
            }
        }
    }
};

void BM_PoolBuffers(benchmark::State& state) {
    StubDevice device;
    GraphicsConfig config;
    config.numBuffers = k_buffers;
    device.init(config);
    GraphicsPlumbing& plumbing = device;
    const BufferDesc desc = BufferDesc::fromVertex(16, DisplayBufferUsage::Dynamic, 64);
    std::vector<BufferHandle> handles(k_buffers);
    for (auto _ : state) {
        for (uint32_t i = 0; i < k_buffers; ++i) {
            plumbing.implCreateBuffers(&desc, 1, &handles[i]);
        }
        // The handles' address escapes here and ClobberMemory below makes the compiler assume
        // memory was read and written, so the stores of the loop cannot be dropped.
        benchmark::DoNotOptimize(handles.data());
        plumbing.implDestroyBuffers(handles.data(), k_buffers);
        benchmark::ClobberMemory();
    }
    // One item is one buffer's creation together with its destruction.
    state.SetItemsProcessed(int64_t(state.iterations()) * k_buffers);
}

void BM_HandleArrayBuffers(benchmark::State& state) {
    HandleArrayImpl slots;
    slots.init(sizeof(BufferRecord), alignof(BufferRecord));
    // The same allocator variable has to go through reserve, acquire, release and the final
    // dispose, so that memory is taken from and given back to one place.
    YlAllocator* allocator = nullptr;
    slots.reserve(k_buffers, &allocator);
    std::vector<BufferHandle> handles(k_buffers);
    for (auto _ : state) {
        for (uint32_t i = 0; i < k_buffers; ++i) {
            uint32_t index = slots.acquire(&allocator, 65536);
            // The slot index goes into the handle first, and only then is the handle's generation
            // read and stored under that index. The release loop below passes the same pair, so
            // the array and the handle agree on the generation.
            handle_setIndex(handles[i], static_cast<int>(index));
            static_cast<uint32_t*>(slots.generations.data)[index] = handles[i].generation();
        }
        benchmark::DoNotOptimize(handles.data());
        for (uint32_t i = 0; i < k_buffers; ++i) {
            slots.release(handles[i].index(), handles[i].generation(), &allocator);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_buffers);
    slots.dispose(allocator);
}

constexpr size_t k_stageBytes = 64 * 1024;

// Three stages of random bytecode, the same bytes for both sides.
const std::vector<uint8_t>& stageBytes() {
    // Built on the first call and kept for the whole process. The fixed seed, with mt19937's
    // output set by the standard, gives the same bytes in each run.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(3 * k_stageBytes);
        std::mt19937 random(11);
        for (uint8_t& x : b) {
            x = static_cast<uint8_t>(random());
        }
        return b;
    }();
    return bytes;
}

void BM_ShaderDescHash(benchmark::State& state) {
    // Static, so it outlives a single call. The library may call this function several times with
    // different iteration counts, and each call sets the same three stages again.
    static ShaderDesc desc{};
    const uint8_t* bytes = stageBytes().data();
    // The stages start at offsets 0, 65,536 and 131,072, so they cover the 196,608 bytes without
    // overlap.
    desc.vertexShader(bytes, k_stageBytes)
        .fragmentShader(bytes + k_stageBytes, k_stageBytes)
        .computeShader(bytes + 2 * k_stageBytes, k_stageBytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(desc.hash());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 3 * k_stageBytes);
}

void BM_Murmur64(benchmark::State& state) {
    const uint8_t* bytes = stageBytes().data();
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            // The three results are not combined, so this side pays for hashing the bytes and for
            // nothing that joins the stages.
            benchmark::DoNotOptimize(ylHash_murmur64(bytes + i * k_stageBytes, k_stageBytes, 0));
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 3 * k_stageBytes);
}

} // namespace

BENCHMARK(BM_PoolBuffers);
BENCHMARK(BM_HandleArrayBuffers);
BENCHMARK(BM_ShaderDescHash);
BENCHMARK(BM_Murmur64);

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
