// 10,000 textured quads per frame into a 512 x 512 target, through the
// Metal-shaped layer on the headless device and, beside it, through raw GL
// calls on the same driver (the same surfaceless EGL set-up, the same shaders
// and vertex data). Each draw changes the matrix and tint uniforms and the
// texture and draws indexed. Run with 100 quads per draw (100 draws) and 1 quad
// per draw (10,000 draws), with two frames in flight and waiting for every
// frame.
//
// The layer records the way the engine records: frames paced by a semaphore,
// uniforms sub-allocated per draw from the frame's buffer. The raw side writes
// the same uniforms into a persistently mapped buffer and makes four GL calls
// per draw (two uniform ranges, the texture, the draw), paced by fences.
//
// Reported: wall time per frame (and frames per second), minor page faults per
// frame, and for the layer the CPU time per frame of the device thread that
// turns the commands into GL calls. Repeated five times: compare the means,
// and read the coefficient of variation ("_cv") for steadiness.
#include "metal/mtl.h"
#include "metal/mtl_textured.h"

#include "raw_gl.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace mtl;

namespace {

constexpr int k_quads = 10000;
constexpr int k_grid = 100; // quads per side
constexpr uint32_t k_target = 512;
constexpr uint32_t k_textureSize = 16;
constexpr uint64_t k_matrixBytes = 64;
constexpr uint64_t k_tintBytes = 16;
const float k_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A 100 x 100 grid of quads over the target; indices address every vertex.
struct Grid {
    std::vector<TexturedVertex> vertices;
    std::vector<uint32_t> indices;
};

Grid makeGrid() {
    Grid grid;
    const float cell = 2.0f / k_grid;
    for (int i = 0; i < k_quads; ++i) {
        const float x = -1 + (i % k_grid) * cell;
        const float y = 1 - (i / k_grid) * cell;
        const uint32_t base = uint32_t(grid.vertices.size());
        grid.vertices.push_back({x, y, 0, 0});
        grid.vertices.push_back({x + cell * 0.8f, y, 1, 0});
        grid.vertices.push_back({x, y - cell * 0.8f, 0, 1});
        grid.vertices.push_back({x + cell * 0.8f, y - cell * 0.8f, 1, 1});
        for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) {
            grid.indices.push_back(base + k);
        }
    }
    return grid;
}

std::vector<uint8_t> texels(int texture) {
    return std::vector<uint8_t>(k_textureSize * k_textureSize * 4, uint8_t(120 + texture * 100));
}

// The matrix and the tint of draw `d`.
void writeUniforms(uint8_t* matrix, uint8_t* tint, int d) {
    memcpy(matrix, k_identity, k_matrixBytes);
    const float values[4] = {1, float(d % 7) / 7.0f, 1, 0.9f};
    memcpy(tint, values, k_tintBytes);
}

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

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

void setFrameCounters(benchmark::State& state, uint64_t frames, int draws, long faults) {
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["draws"] = draws;
    state.counters["page_faults_per_frame"] = frames ? double(faults) / double(frames) : 0.0;
}

void layerFrames(benchmark::State& state) {
    const int quadsPerDraw = int(state.range(0));
    const int framesInFlight = int(state.range(1));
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
        td.width = k_textureSize;
        td.height = k_textureSize;
        textures[t] = device->newTextureWithDescriptor(td);
        textures[t]->replaceRegion(Region::make2D(0, 0, k_textureSize, k_textureSize), 0, texels(t).data(),
                                   k_textureSize * 4);
    }
    Ref<SamplerState> sampler = device->newSamplerStateWithDescriptor(SamplerDescriptor{});

    const Grid grid = makeGrid();
    Ref<Buffer> vertexBuffer = device->newBufferWithBytes(
        grid.vertices.data(), grid.vertices.size() * sizeof(TexturedVertex), ResourceOptions{});
    Ref<Buffer> indexBuffer = device->newBufferWithBytes(
        grid.indices.data(), grid.indices.size() * sizeof(uint32_t), ResourceOptions{});
    // One uniform buffer per frame in flight: a matrix and a tint per draw.
    const uint64_t perDraw = k_matrixBytes + k_tintBytes;
    std::vector<Ref<Buffer>> uniforms;
    for (int f = 0; f < framesInFlight; ++f) {
        uniforms.push_back(device->newBufferWithLength(uint64_t(draws) * perDraw + 256,
                                                       ResourceOptions::CPUCacheModeWriteCombined));
    }
    Ref<Semaphore> inFlight = Semaphore::make(framesInFlight);

    uint64_t frame = 0;
    const uint64_t deviceStart = threadNanoseconds(deviceThread);
    const long faultsStart = minorFaults();
    for (auto _ : state) {
        inFlight->wait();
        Buffer* u = uniforms[frame % framesInFlight].get();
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
            writeUniforms(bytes + offset, bytes + offset + k_matrixBytes, d);
            e->setVertexBufferOffset(offset, 0);
            e->setFragmentBufferOffset(offset + k_matrixBytes, 0);
            offset += perDraw;
            e->setFragmentTexture(textures[d % 2].get(), 0);
            e->drawIndexedPrimitives(PrimitiveType::Triangle, uint64_t(quadsPerDraw) * 6, IndexType::UInt32,
                                     indexBuffer.get(), uint64_t(d) * quadsPerDraw * 6 * sizeof(uint32_t));
        }
        e->endEncoding();
        cb->commit();
        ++frame;
    }
    for (int f = 0; f < framesInFlight; ++f) {
        inFlight->wait();
    }
    const long faults = minorFaults() - faultsStart;
    for (int f = 0; f < framesInFlight; ++f) {
        inFlight->signal();
    }
    const double deviceMs = double(threadNanoseconds(deviceThread) - deviceStart) / 1e6;
    setFrameCounters(state, frame, draws, faults);
    state.counters["device_thread_ms_per_frame"] = frame ? deviceMs / double(frame) : 0.0;
}

using rawgl::compileProgram;
using rawgl::RawContext;

void rawGlFrames(benchmark::State& state) {
    const int quadsPerDraw = int(state.range(0));
    const int framesInFlight = int(state.range(1));
    const int draws = k_quads / quadsPerDraw;
    std::string error;
    RawContext context;
    const GLuint program = context.make(&error) ? compileProgram(&error) : 0;
    if (!program) {
        state.SkipWithError(error.c_str());
        return;
    }

    GLuint color = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &color);
    glTextureStorage2D(color, 1, GL_RGBA8, k_target, k_target);
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, color, 0);

    GLuint textures[2] = {};
    glCreateTextures(GL_TEXTURE_2D, 2, textures);
    for (int t = 0; t < 2; ++t) {
        glTextureStorage2D(textures[t], 1, GL_RGBA8, k_textureSize, k_textureSize);
        glTextureSubImage2D(textures[t], 0, 0, 0, k_textureSize, k_textureSize, GL_RGBA, GL_UNSIGNED_BYTE,
                            texels(t).data());
    }
    GLuint sampler = 0;
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    const Grid grid = makeGrid();
    GLuint buffers[2] = {};
    glCreateBuffers(2, buffers);
    glNamedBufferStorage(buffers[0], GLsizeiptr(grid.vertices.size() * sizeof(TexturedVertex)),
                         grid.vertices.data(), 0);
    glNamedBufferStorage(buffers[1], GLsizeiptr(grid.indices.size() * sizeof(uint32_t)), grid.indices.data(),
                         0);
    GLuint vao = 0;
    glCreateVertexArrays(1, &vao);
    glVertexArrayVertexBuffer(vao, 0, buffers[0], 0, sizeof(TexturedVertex));
    glVertexArrayElementBuffer(vao, buffers[1]);
    for (GLuint a = 0; a < 2; ++a) {
        glEnableVertexArrayAttrib(vao, a);
        glVertexArrayAttribFormat(vao, a, 2, GL_FLOAT, GL_FALSE, a * 8);
        glVertexArrayAttribBinding(vao, a, 0);
    }

    // The uniforms of every frame in flight, mapped once for good.
    GLint align = 1;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    const uint64_t matrixSlot = (k_matrixBytes + uint64_t(align) - 1) / uint64_t(align) * uint64_t(align);
    const uint64_t tintSlot = (k_tintBytes + uint64_t(align) - 1) / uint64_t(align) * uint64_t(align);
    const uint64_t frameBytes = uint64_t(draws) * (matrixSlot + tintSlot);
    GLuint uniforms = 0;
    glCreateBuffers(1, &uniforms);
    const GLbitfield mapping = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    glNamedBufferStorage(uniforms, GLsizeiptr(frameBytes * uint64_t(framesInFlight)), nullptr, mapping);
    auto* mapped = static_cast<uint8_t*>(
        glMapNamedBufferRange(uniforms, 0, GLsizeiptr(frameBytes * uint64_t(framesInFlight)), mapping));
    std::vector<GLsync> fences(size_t(framesInFlight), nullptr);
    auto waitFor = [](GLsync& fence) {
        if (fence) {
            glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, UINT64_MAX);
            glDeleteSync(fence);
            fence = nullptr;
        }
    };

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, k_target, k_target);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindSampler(0, sampler);
    const GLfloat clear[4] = {0, 0, 0, 0};

    uint64_t frame = 0;
    const long faultsStart = minorFaults();
    for (auto _ : state) {
        const size_t slot = size_t(frame % uint64_t(framesInFlight));
        waitFor(fences[slot]);
        uint8_t* bytes = mapped + slot * frameBytes;
        const GLintptr base = GLintptr(slot * frameBytes);
        glClearBufferfv(GL_COLOR, 0, clear);
        uint64_t offset = 0;
        for (int d = 0; d < draws; ++d) {
            writeUniforms(bytes + offset, bytes + offset + matrixSlot, d);
            glBindBufferRange(GL_UNIFORM_BUFFER, 0, uniforms, base + GLintptr(offset),
                              GLsizeiptr(k_matrixBytes));
            glBindBufferRange(GL_UNIFORM_BUFFER, 8, uniforms, base + GLintptr(offset + matrixSlot),
                              GLsizeiptr(k_tintBytes));
            offset += matrixSlot + tintSlot;
            glBindTextureUnit(0, textures[d % 2]);
            glDrawElements(
                GL_TRIANGLES, GLsizei(quadsPerDraw * 6), GL_UNSIGNED_INT,
                reinterpret_cast<const void*>(uintptr_t(d) * uintptr_t(quadsPerDraw) * 6 * sizeof(uint32_t)));
        }
        fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        glFlush();
        ++frame;
    }
    for (GLsync& fence : fences) {
        waitFor(fence);
    }
    const long faults = minorFaults() - faultsStart;
    setFrameCounters(state, frame, draws, faults);

    glUnmapNamedBuffer(uniforms);
    glDeleteBuffers(1, &uniforms);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(2, buffers);
    glDeleteSamplers(1, &sampler);
    glDeleteTextures(2, textures);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &color);
    glDeleteProgram(program);
}

} // namespace

// Each workload through the layer, then the same through raw GL.
int main(int argc, char** argv) {
    for (int64_t quads : {100, 1}) {
        for (int64_t inFlight : {2, 1}) {
            for (auto [name, run] :
                 {std::pair{"layerFrames", &layerFrames}, std::pair{"rawGlFrames", &rawGlFrames}}) {
                benchmark::RegisterBenchmark(name, run)
                    ->ArgNames({"quads_per_draw", "in_flight"})
                    ->Args({quads, inFlight})
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
