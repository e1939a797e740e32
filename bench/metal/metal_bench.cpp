// 10,000 textured quads per frame on the headless device, recorded the way the
// engine records: two frames in flight paced by a semaphore, uniforms
// sub-allocated per draw from the frame's buffer, one texture change and one
// indexed draw per call. Run with 100 quads per draw (100 draws) and 1 quad
// per draw (10,000 draws); the difference is the cost of a draw.
//
// Reported: wall time per frame (and frames per second), CPU time per frame of
// the recording thread, and CPU time per frame of the device thread that turns
// the commands into GL calls.
#include "metal/mtl.h"
#include "metal/mtl_textured.h"

#include <benchmark/benchmark.h>

#include <dirent.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace mtl;

namespace {

constexpr int k_quads = 10000;
constexpr int k_grid = 100; // quads per side
constexpr uint32_t k_target = 512;

// Threads called "mtl-device": the device thread, and threads the driver
// started from it (which inherit the name, and may outlive the device).
std::vector<long> deviceNamedThreads() {
    std::vector<long> tids;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) {
        return tids;
    }
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name == "mtl-device") {
            tids.push_back(strtol(entry->d_name, nullptr, 10));
        }
    }
    closedir(dir);
    std::sort(tids.begin(), tids.end());
    return tids;
}

// CPU time of a thread so far, in nanoseconds (from the scheduler).
uint64_t threadNanoseconds(long tid) {
    std::ifstream schedstat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    uint64_t onCpu = 0;
    schedstat >> onCpu;
    return onCpu;
}

void drawQuads(benchmark::State& state) {
    const int quadsPerDraw = int(state.range(0));
    const int draws = k_quads / quadsPerDraw;
    std::string error;
    std::vector<long> earlier = deviceNamedThreads();
    Ref<Device> device = createHeadlessDevice({}, &error);
    if (!device) {
        state.SkipWithError(("no headless device: " + error).c_str());
        return;
    }
    long deviceThread = -1;
    for (long tid : deviceNamedThreads()) {
        if (!std::binary_search(earlier.begin(), earlier.end(), tid)) {
            deviceThread = tid; // the oldest new one
            break;
        }
    }
    Ref<CommandQueue> queue = device->newCommandQueue();
    Ref<Error> libraryError;
    Ref<Library> library =
        device->newLibraryWithData(k_texturedLibrary, strlen(k_texturedLibrary), &libraryError);
    RenderPipelineDescriptor pd = texturedPipelineDescriptor(library.get(), PixelFormat::RGBA8Unorm);
    pd.colorAttachments[0].blendingEnabled = true;
    pd.colorAttachments[0].sourceRGBBlendFactor = BlendFactor::SourceAlpha;
    pd.colorAttachments[0].destinationRGBBlendFactor = BlendFactor::OneMinusSourceAlpha;
    Ref<RenderPipelineState> pipeline = device->newRenderPipelineStateWithDescriptor(pd, nullptr);

    TextureDescriptor target;
    target.width = k_target;
    target.height = k_target;
    target.usage = TextureUsage::RenderTarget | TextureUsage::ShaderRead;
    target.storageMode = StorageMode::Private;
    Ref<Texture> color = device->newTextureWithDescriptor(target);

    Ref<Texture> textures[2];
    for (int t = 0; t < 2; ++t) {
        TextureDescriptor td;
        td.width = 16;
        td.height = 16;
        textures[t] = device->newTextureWithDescriptor(td);
        std::vector<uint8_t> texels(16 * 16 * 4, uint8_t(120 + t * 100));
        textures[t]->replaceRegion(Region::make2D(0, 0, 16, 16), 0, texels.data(), 16 * 4);
    }
    Ref<SamplerState> sampler = device->newSamplerStateWithDescriptor(SamplerDescriptor{});

    // A 100 x 100 grid of quads over the target; indices address every vertex.
    std::vector<TexturedVertex> vertices;
    std::vector<uint32_t> indices;
    float cell = 2.0f / k_grid;
    for (int i = 0; i < k_quads; ++i) {
        float x = -1 + (i % k_grid) * cell;
        float y = 1 - (i / k_grid) * cell;
        uint32_t base = uint32_t(vertices.size());
        vertices.push_back({x, y, 0, 0});
        vertices.push_back({x + cell * 0.8f, y, 1, 0});
        vertices.push_back({x, y - cell * 0.8f, 0, 1});
        vertices.push_back({x + cell * 0.8f, y - cell * 0.8f, 1, 1});
        for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) {
            indices.push_back(base + k);
        }
    }
    Ref<Buffer> vertexBuffer = device->newBufferWithBytes(
        vertices.data(), vertices.size() * sizeof(TexturedVertex), ResourceOptions{});
    Ref<Buffer> indexBuffer =
        device->newBufferWithBytes(indices.data(), indices.size() * sizeof(uint32_t), ResourceOptions{});
    // One uniform buffer per frame in flight: a matrix and a tint per draw.
    const uint64_t perDraw = 64 + 16;
    Ref<Buffer> uniforms[2] = {device->newBufferWithLength(uint64_t(draws) * perDraw + 256,
                                                           ResourceOptions::CPUCacheModeWriteCombined),
                               device->newBufferWithLength(uint64_t(draws) * perDraw + 256,
                                                           ResourceOptions::CPUCacheModeWriteCombined)};
    Ref<Semaphore> inFlight = Semaphore::make(2);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    uint64_t frame = 0;
    uint64_t deviceStart = threadNanoseconds(deviceThread);
    for (auto _ : state) {
        inFlight->wait();
        Buffer* u = uniforms[frame % 2].get();
        auto* bytes = static_cast<uint8_t*>(u->contents());
        Ref<CommandBuffer> cb = queue->commandBufferWithUnretainedReferences();
        cb->addCompletedHandler([&inFlight](CommandBuffer*) { inFlight->signal(); });
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = color.get();
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass);
        e->setRenderPipelineState(pipeline.get());
        e->setVertexBuffer(u, 0, 0);
        e->setFragmentBuffer(u, 0, 0);
        e->setVertexBuffer(vertexBuffer.get(), 0, 8);
        e->setFragmentSamplerState(sampler.get(), 0);
        uint64_t offset = 0;
        for (int d = 0; d < draws; ++d) {
            memcpy(bytes + offset, identity, 64);
            e->setVertexBufferOffset(offset, 0);
            offset += 64;
            const float tint[4] = {1, float(d % 7) / 7.0f, 1, 0.9f};
            memcpy(bytes + offset, tint, 16);
            e->setFragmentBufferOffset(offset, 0);
            offset += 16;
            e->setFragmentTexture(textures[d % 2].get(), 0);
            e->drawIndexedPrimitives(PrimitiveType::Triangle, uint64_t(quadsPerDraw) * 6, IndexType::UInt32,
                                     indexBuffer.get(), uint64_t(d) * quadsPerDraw * 6 * sizeof(uint32_t));
        }
        e->endEncoding();
        cb->commit();
        ++frame;
    }
    inFlight->wait();
    inFlight->wait();
    inFlight->signal();
    inFlight->signal();
    double deviceMs = double(threadNanoseconds(deviceThread) - deviceStart) / 1e6;
    state.counters["fps"] = benchmark::Counter(double(frame), benchmark::Counter::kIsRate);
    state.counters["draws"] = draws;
    state.counters["device_thread_ms_per_frame"] = frame ? deviceMs / double(frame) : 0.0;
}

} // namespace

BENCHMARK(drawQuads)
    ->Arg(100)
    ->Arg(1)
    ->ArgName("quads_per_draw")
    ->UseRealTime()
    ->MinTime(3.0)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
