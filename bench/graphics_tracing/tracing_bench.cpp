/*
 * Compares the cost of the same drawing calls made straight on the null device, through a bare
 * GraphicsProxy, and through a proxy with a profiler or a validation layer added as tracer. Each
 * benchmark only picks a Route; runFrames does the rest on one target pointer. Shader, pipeline
 * and buffer are created once through that target before timing starts, and each iteration is one
 * whole frame from beginPass to present.
 */
#include <benchmark/benchmark.h>

#include "../bench_main.h"
#include "yl_graphics/frame_profiler.h"
#include "yl_graphics/graphics_proxy.h"
#include "yl_graphics/graphics_validation_layer.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"

using namespace yorla;

namespace {

constexpr int k_drawsPerFrame = 1000;

enum Route { Direct, BareProxy, WithProfiler, WithValidation };

// Creates what a frame draws with, then runs frames of 1,000 draws, each
// applying the pipeline, binding a vertex buffer, applying 80 bytes of
// uniforms and drawing.
void runFrames(benchmark::State& state, Route route) {
    NullGraphicsPlumbing device;
    GraphicsProxy proxy(&device);
    GraphicsProfiler profiler;
    GraphicsValidationLayer layer;
    // The tracer is added before init, so it is in place for the setup calls as well as for the
    // frames.
    if (route == WithProfiler) {
        proxy.addTracer(&profiler);
    } else if (route == WithValidation) {
        proxy.addTracer(&layer);
    }
    // The cast gives the conditional a common type, since pointers to the device and the proxy do
    // not convert to each other.
    GraphicsPlumbing* target = route == Direct ? static_cast<GraphicsPlumbing*>(&device) : &proxy;
    target->init(GraphicsConfig{});
    target->getCaps();

    ShaderDesc shaderDesc{};
    shaderDesc.stages[0].setSourceCode("vertex");
    UniformBlock block = UniformBlock::fromUniform("mvp", UniformType::Matrix4x4, 1);
    block.addUniform(UniformType::Float4, 1, 64, "tint");
    shaderDesc.vertexUniformBlock(block);
    ShaderHandle shader = target->implCreateShader(shaderDesc);
    PipelineDesc pipelineDesc;
    pipelineDesc.attribute(VertexAttributeFormat(45)).shader(shader);
    PipelineHandle pipeline = target->implCreatePipeline(pipelineDesc);
    BufferDesc bufferDesc = BufferDesc::fromVertex(8, DisplayBufferUsage::Dynamic, 6);
    BufferHandle buffer;
    target->implCreateBuffers(&bufferDesc, 1, &buffer);
    const BindingSet bindings = BindingSet::fromVertexBuffer(buffer);
    // 20 floats are 80 bytes: 64 for the mvp matrix and 16 for tint, the same as the block
    // declared above.
    const float uniforms[20] = {};
    const RenderTargetCommand command{};

    for (auto _ : state) {
        target->beginPass(k_backBufferHandle, command, 320, 240);
        for (int i = 0; i < k_drawsPerFrame; ++i) {
            target->applyPipelineState(pipeline);
            target->bindResources(bindings);
            target->implApplyUniforms(ShaderStageIndex::Vertex, 0, uniforms, sizeof(uniforms));
            target->implDraw(0, 6, 1);
        }
        target->endPass();
        target->commitFrame();
        target->present(VSync::Off);
    }
    // One item is one draw with its three state calls; the pass, commit and present calls are
    // spread over the 1,000 draws.
    state.SetItemsProcessed(int64_t(state.iterations()) * k_drawsPerFrame);
    target->shutdown();
}

void BM_FrameDirect(benchmark::State& state) {
    runFrames(state, Direct);
}

void BM_FrameProxyNoTracer(benchmark::State& state) {
    runFrames(state, BareProxy);
}

void BM_FrameProxyProfiler(benchmark::State& state) {
    runFrames(state, WithProfiler);
}

void BM_FrameProxyValidation(benchmark::State& state) {
    runFrames(state, WithValidation);
}

} // namespace

BENCHMARK(BM_FrameDirect);
BENCHMARK(BM_FrameProxyNoTracer);
BENCHMARK(BM_FrameProxyProfiler);
BENCHMARK(BM_FrameProxyValidation);

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
