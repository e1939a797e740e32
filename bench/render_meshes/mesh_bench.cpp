// Two comparisons:
// - flushing 10,000 render jobs (two uniform records each) into the null
//   device: the queue's quicksort and submission beside std::sort of the same
//   pointers followed by the same device calls; random, ascending,
//   descending and all-equal keys (the orders that make a poor pivot choice
//   quadratic);
// - a blocking load of a mesh asset of 100,000 vertices and three sub-meshes
//   of 32-bit indices from a memory depot onto the null device (and its
//   unloading) beside a reader that copies the same bytes with memcpy into
//   heap arrays.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "../bench_main.h"
#include "mesh_asset_writer.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_render/mesh_loader.h"
#include "yl_render/render_queue.h"
#include "yl_render/visual.h"

namespace {

using namespace yorla;

constexpr int k_jobCount = 10000;
// Sixteen floats are 64 bytes, just enough for the larger uniform record. Every job points at this
// one array, which lives as long as the program.
const float k_constants[16] = {};

// The key orders by argument.
enum KeyOrder { Random = 0, Ascending = 1, Descending = 2, AllEqual = 3 };

// For 10,000 jobs, Ascending gives 0 to 9999, Descending gives 10000 down to 1, and AllEqual gives
// 42 throughout. Only the default case draws from the generator.
uint64_t keyAt(int order, int i, std::mt19937_64& random) {
    switch (order) {
    case Ascending:
        return uint64_t(i);
    case Descending:
        return uint64_t(k_jobCount - i);
    case AllEqual:
        return 42;
    default:
        return random();
    }
}

// The generator starts from a fixed seed on each call, so the queue and the std::sort side receive
// the same keys for the same order.
std::vector<RenderJob> makeJobs(int order) {
    std::mt19937_64 random(11);
    std::vector<RenderJob> jobs(k_jobCount);
    for (int i = 0; i < k_jobCount; ++i) {
        RenderJob& job = jobs[size_t(i)];
        job = RenderJob{};
        job.key = keyAt(order, i, random);
        job.count = 6;
        job.instances = 1;
        // The pipeline and buffer handles are plain constants; the benchmark creates no resources
        // behind them. All jobs share them, so jobs differ only in their key.
        job.pipeline = PipelineHandle{0x30001};
        job.bindings = BindingSet::fromVertexAndIndexBuffer(BufferHandle{0x10001}, BufferHandle{0x10002});
        // The first record supplies 64 bytes to stage 0, slot 0; the second supplies the first 16
        // bytes of the same array to stage 1, slot 1.
        job.uniforms[0] = UniformData{k_constants, 64, ShaderStageIndex(0), 0};
        job.uniforms[1] = UniformData{k_constants, 16, ShaderStageIndex(1), 1};
        job.uniformCount = 2;
    }
    return jobs;
}

// The pointers refer to elements of the caller's vector, which must therefore outlive them and
// must not grow while they are in use.
std::vector<RenderJob*> pointersTo(std::vector<RenderJob>& jobs) {
    std::vector<RenderJob*> pointers;
    for (RenderJob& job : jobs) {
        pointers.push_back(&job);
    }
    return pointers;
}

void BM_RenderQueueFlush(benchmark::State& state) {
    // The benchmark argument is the KeyOrder value. Jobs and device are set up before the loop and
    // are not timed.
    std::vector<RenderJob> jobs = makeJobs(int(state.range(0)));
    std::vector<RenderJob*> submitted = pointersTo(jobs);
    NullGraphicsPlumbing device;
    device.init(GraphicsConfig{});
    RenderQueue queue;
    for (auto _ : state) {
        // Refilled on every iteration so that each flush sorts the original order. Without this,
        // later iterations could not measure the chosen key order. The copy is part of the timing
        // on both sides.
        queue.jobs.assign(submitted.data(), submitted.data() + submitted.size());
        queue.flush(device);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_jobCount);
}

void BM_StdSortAndSubmit(benchmark::State& state) {
    std::vector<RenderJob> jobs = makeJobs(int(state.range(0)));
    std::vector<RenderJob*> submitted = pointersTo(jobs);
    NullGraphicsPlumbing device;
    device.init(GraphicsConfig{});
    std::vector<RenderJob*> order;
    for (auto _ : state) {
        // Copies into a separate vector, which leaves the submitted order untouched for the next
        // iteration. Its storage is reused after the first pass.
        order.assign(submitted.begin(), submitted.end());
        // std::sort does not keep the order of equal elements, so with equal keys the jobs may be
        // submitted in any sequence.
        std::sort(order.begin(), order.end(), RenderJob::compare);
        for (const RenderJob* job : order) {
            device.applyPipelineState(job->pipeline);
            device.bindResources(job->bindings);
            // With two uniform records per job, this makes 20,000 uniform calls per iteration next
            // to 10,000 draws.
            for (uint32_t i = 0; i < job->uniformCount; ++i) {
                const UniformData& u = job->uniforms[i];
                device.implApplyUniforms(u.stage, u.slot, u.data, u.size);
            }
            device.implDraw(int32_t(job->first), int32_t(job->count), int32_t(job->instances));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * k_jobCount);
}

// The asset: 100,000 vertices and three sub-meshes of 99,999 indices each.
const std::vector<uint8_t>& meshAsset() {
    // Built once and kept, so both mesh benchmarks read the same bytes. The fixed seed makes the
    // vertices repeat from run to run.
    static const std::vector<uint8_t> bytes = [] {
        visualtest::MeshAsset asset;
        std::mt19937 random(5);
        std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
        for (int i = 0; i < 100000; ++i) {
            asset.vertices.push_back(Vector3{coordinate(random), coordinate(random), coordinate(random)});
        }
        for (uint32_t s = 0; s < 3; ++s) {
            visualtest::SubMeshAsset subMesh;
            // Four bytes per index are needed, since indices reach beyond 65,535, the limit of 16
            // bits.
            subMesh.stride = 4;
            for (uint32_t i = 0; i < 99999; ++i) {
                // The remainder keeps every index below the vertex count. For s = 0, i = 20,000
                // gives 140,000 and so index 40,000. The largest product is below 700,000 and
                // cannot overflow.
                subMesh.indices.push_back((i * 7 + s) % 100000);
            }
            asset.subMeshes.push_back(subMesh);
        }
        return visualtest::writeMesh(asset);
    }();
    return bytes;
}

void BM_MeshAssetLoad(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = meshAsset();
    MeshLoader loader;
    AssetLoaderRegistry registry;
    registry.registerAssetLoader(&loader);
    ResourceCache cache(nullptr, &registry, nullptr);
    MemoryDepot depot;
    depot.addAsset("bench.mesh", bytes.data(), bytes.size());
    // The ID must be made from the same path the depot was given above, or the load would not find
    // the asset.
    const AssetID id = AssetID::fromPath("bench.mesh");
    NullGraphicsPlumbing device;
    device.init(GraphicsConfig{});
    for (auto _ : state) {
        ResourceHandle handle = depot_loadAssetBlocking(id, k_meshChunk, &depot, &cache, &device);
        benchmark::DoNotOptimize(cache.getResourceDataTypeChecked(handle, k_meshChunk));
        // Destroying the mesh each time makes the next iteration load it anew, and puts the
        // unloading inside the timing.
        cache.destroyResources(&handle, 1);
    }
    // The cache is disposed while the loader is still registered; only then is the loader removed
    // from the registry.
    cache.dispose();
    registry.unregisterAssetLoader(&loader);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The same bytes field by field into heap arrays, knowing the layout.
struct PlainMesh {
    // The arrays belong to the record and are freed with it.
    std::unique_ptr<uint8_t[]> vertices;
    std::unique_ptr<uint8_t[]> indices[3];
    uint32_t indexCounts[3];
};

struct Cursor {
    const uint8_t* p;
    template <class T> T get() {
        T value;
        memcpy(&value, p, sizeof(T));
        p += sizeof(T);
        return value;
    }
    // Used both for fields the reader ignores and for blocks it has already copied.
    void skip(size_t n) { p += n; }
};

// Walks the asset in the order it was written. Fields that are not needed are still stepped over
// by their exact size, since every later position depends on it.
void readPlain(PlainMesh& mesh, const uint8_t* bytes) {
    Cursor in{bytes};
    in.skip(8);
    // The argument is evaluated first, which moves the cursor past the length field; skip then
    // jumps over the characters.
    in.skip(in.get<uint32_t>()); // name
    in.skip(8 + 4);              // vertex chunk id, hash
    uint32_t attributes = in.get<uint32_t>();
    // Each attribute record takes 16 bytes.
    in.skip(16 * attributes);
    uint32_t vertexCount = in.get<uint32_t>();
    // A vertex is three floats, 12 bytes, so 100,000 vertices take 1,200,000 bytes. Widening
    // before the multiplication keeps it from wrapping at 32 bits.
    size_t vertexBytes = size_t(vertexCount) * 12;
    mesh.vertices.reset(new uint8_t[vertexBytes]);
    memcpy(mesh.vertices.get(), in.p, vertexBytes);
    in.skip(vertexBytes + 4 + 12 + 12 + 12); // bounds
    uint32_t subMeshes = in.get<uint32_t>();
    // PlainMesh has room for three sub-meshes; any further ones are left unread.
    for (uint32_t s = 0; s < subMeshes && s < 3; ++s) {
        in.skip(8);
        in.skip(in.get<uint32_t>()); // name
        in.skip(1 + 8 + 4);          // has indices, chunk id, primitive type
        uint8_t stride = in.get<uint8_t>();
        uint32_t count = in.get<uint32_t>();
        // For this asset, 99,999 indices of 4 bytes give 399,996 bytes per sub-mesh.
        size_t size = size_t(count) * stride;
        mesh.indices[s].reset(new uint8_t[size]);
        memcpy(mesh.indices[s].get(), in.p, size);
        mesh.indexCounts[s] = count;
        // Passes the indices and the 16 bytes behind them, which puts the cursor at the start of
        // the next sub-mesh.
        in.skip(size + 16);
    }
}

void BM_MemcpyMeshRead(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = meshAsset();
    for (auto _ : state) {
        // Declared inside the loop so that freeing the arrays is timed too, matching the unloading
        // on the engine's side.
        PlainMesh mesh;
        readPlain(mesh, bytes.data());
        benchmark::DoNotOptimize(mesh.indices[2].get());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The range 0 to 3 covers the KeyOrder values one by one. A new order needs the range widened here
// and in the next line.
BENCHMARK(BM_RenderQueueFlush)->DenseRange(0, 3)->ArgName("order")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortAndSubmit)->DenseRange(0, 3)->ArgName("order")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshAssetLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyMeshRead)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
