// One 1920 x 1080 copy per frame: a texture of that size drawn over a render
// target of that size with the full-screen triangle and the built-in copy
// shader. Two sides in one program:
//   triangle: RenderTarget and FullscreenTriangle over MetalBackEnd (pass,
//             debug marker, pipeline, bindings, 64 bytes of uniforms and a
//             zeroed 16-byte fragment block, draw,
//             commit);
//   layer:    the same shader, vertices and sampling on the Metal-shaped
//             layer directly (two frames in flight, a semaphore, the matrix
//             and a zeroed fragment block in a per-frame uniform buffer).
// Compare wall time per frame (iterations run by wall time); the goal is
// triangle at most 1.10 x layer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "metal/mtl.h"
#include "yl_graphics/builtin_shader_blit.h"
#include "yl_graphics/fullscreen_triangle.h"
#include "yl_graphics/rendertarget.h"
#include "yl_graphics/window_flags.h"
#include "yl_metal/metalbackend.h"

using namespace yorla;

namespace {

constexpr uint32_t k_width = 1920;
constexpr uint32_t k_height = 1080;

std::vector<uint8_t> sourceTexels() {
    std::vector<uint8_t> texels(size_t(k_width) * k_height * 4);
    for (size_t i = 0; i < texels.size(); ++i) {
        texels[i] = uint8_t(i * 7 + i / 4096);
    }
    return texels;
}

// Null, with the run marked skipped, where the driver has no headless context.
mtl::Ref<mtl::Device> headlessDevice(benchmark::State& state) {
    std::string error;
    mtl::Ref<mtl::Device> device = mtl::createHeadlessDevice({}, &error);
    if (!device) {
        state.SkipWithError(error.c_str());
    }
    return device;
}

void setFrameCounters(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// ---------------------------------------------------------------- triangle

void triangleFrames(benchmark::State& state) {
    mtl::Ref<mtl::Device> device = headlessDevice(state);
    if (!device) {
        return;
    }
    GraphicsDesc desc{};
    desc.device = device.get();
    WindowFlags flags;
    GraphicsConfig config;
    config.graphicsDesc = &desc;
    config.windowFlags = &flags;
    MetalBackEnd backEnd;
    backEnd.init(config);
    {
        std::vector<uint8_t> texels = sourceTexels();
        TextureHandle source = backEnd.implCreateTexture(
            TextureDesc::fromPixels(texels.data(), texels.size(), k_width, k_height, TexelFormat::RGBA32)
                .filter(SamplerFilter::Nearest, SamplerFilter::Nearest));
        RenderTarget target =
            RenderTarget::from(backEnd, RenderTargetDesc::fromColor(k_width, k_height, TexelFormat::RGBA32, 1));
        FullscreenTriangle triangle;
        triangle.create(backEnd, {BlendState::from(TexelFormat::RGBA32, 1, TexelFormat::None), 1, {}, "Copy"});
        RenderTargetCommand command{};
        command.color[0].action = RenderTargetAction::DontCare;
        command.depthAction = command.stencilAction = RenderTargetAction::DontCare;
        for (auto _ : state) {
            backEnd.beginPass(target.renderBuffer, command, target.width, target.height);
            triangle.draw(source);
            backEnd.endPass();
            backEnd.commitFrame();
        }
        triangle.destroy();
        target.destroy(backEnd);
        backEnd.implDestroyTexture(source);
    }
    backEnd.shutdown();
    setFrameCounters(state);
}

// ---------------------------------------------------------------- the layer directly

void layerFrames(benchmark::State& state) {
    mtl::Ref<mtl::Device> device = headlessDevice(state);
    if (!device) {
        return;
    }
    mtl::Ref<mtl::CommandQueue> queue = device->newCommandQueue();
    mtl::Ref<mtl::Library> vertexLibrary = device->newLibraryWithData(
        k_shader_applea9_blit_vs_bytecode, sizeof(k_shader_applea9_blit_vs_bytecode), nullptr);
    mtl::Ref<mtl::Library> fragmentLibrary = device->newLibraryWithData(
        k_shader_applea9_blit_fs_bytecode, sizeof(k_shader_applea9_blit_fs_bytecode), nullptr);
    mtl::RenderPipelineDescriptor pd;
    pd.vertexFunction = vertexLibrary->newFunctionWithName("vertexMain");
    pd.fragmentFunction = fragmentLibrary->newFunctionWithName("fragmentMain");
    pd.vertexDescriptor.attributes[0] = {mtl::VertexFormat::Float4, 0, 8};
    pd.vertexDescriptor.attributes[1] = {mtl::VertexFormat::Float2, 16, 8};
    pd.vertexDescriptor.layouts[8].stride = 24;
    pd.colorAttachments[0].pixelFormat = mtl::PixelFormat::RGBA8Unorm;
    mtl::Ref<mtl::RenderPipelineState> pipeline = device->newRenderPipelineStateWithDescriptor(pd, nullptr);
    if (!pipeline) {
        state.SkipWithError("the pipeline was not created");
        return;
    }

    mtl::TextureDescriptor td;
    td.width = k_width;
    td.height = k_height;
    td.usage = mtl::TextureUsage::RenderTarget | mtl::TextureUsage::ShaderRead;
    td.storageMode = mtl::StorageMode::Private;
    mtl::Ref<mtl::Texture> color = device->newTextureWithDescriptor(td);
    mtl::TextureDescriptor sd;
    sd.width = k_width;
    sd.height = k_height;
    mtl::Ref<mtl::Texture> source = device->newTextureWithDescriptor(sd);
    source->replaceRegion(mtl::Region::make2D(0, 0, k_width, k_height), 0, sourceTexels().data(), k_width * 4);
    mtl::Ref<mtl::SamplerState> sampler = device->newSamplerStateWithDescriptor(mtl::SamplerDescriptor{});

    const float vertices[18] = {-1, 1, 0, 1, 0, 1, -1, -3, 0, 1, 0, -1, 3, 1, 0, 1, 2, 1};
    mtl::Ref<mtl::Buffer> vertexBuffer = device->newBufferWithBytes(vertices, sizeof vertices, mtl::ResourceOptions{});
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    mtl::Ref<mtl::Buffer> uniformCopies[2];
    for (mtl::Ref<mtl::Buffer>& copy : uniformCopies) {
        copy = device->newBufferWithLength(4096, mtl::ResourceOptions::CPUCacheModeWriteCombined);
    }
    mtl::Ref<mtl::Semaphore> inFlight = mtl::Semaphore::make(2);
    uint64_t frame = 0;
    for (auto _ : state) {
        inFlight->wait();
        mtl::Ref<mtl::CommandBuffer> cb = queue->commandBufferWithUnretainedReferences();
        mtl::Ref<mtl::Semaphore> signal = inFlight;
        cb->addCompletedHandler([signal](mtl::CommandBuffer*) { signal->signal(); });
        mtl::Buffer* uniforms = uniformCopies[frame % 2].get();
        memcpy(uniforms->contents(), identity, sizeof identity);
        memset(static_cast<uint8_t*>(uniforms->contents()) + 64, 0, 16);
        mtl::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = color.get();
        pass.colorAttachments[0].loadAction = mtl::LoadAction::DontCare;
        mtl::Ref<mtl::RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass);
        e->setRenderPipelineState(pipeline.get());
        e->setVertexBuffer(uniforms, 0, 0);
        e->setFragmentBuffer(uniforms, 64, 0); // the shader's fragment block: zeros, a plain copy
        e->setVertexBuffer(vertexBuffer.get(), 0, 8);
        e->setFragmentTexture(source.get(), 0);
        e->setFragmentSamplerState(sampler.get(), 0);
        e->drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3);
        e->endEncoding();
        cb->commit();
        ++frame;
    }
    // Both frames in flight complete before the objects they use go.
    for (int i = 0; i < 2; ++i) {
        inFlight->wait();
    }
    setFrameCounters(state);
}

BENCHMARK(triangleFrames)->Name("fullscreen/triangle")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(layerFrames)->Name("fullscreen/layer")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
