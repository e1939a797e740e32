/*
 * Drives a GraphicsProxy over a null device with a GraphicsProfiler linked as a tracer, and
 * compares the profiler's record of a frame with sums worked out by hand. Calls on the proxy add
 * to the current record; present closes that record and flips to the other one. The tracer is
 * linked before init, because the profiler resets its set of seen pipelines there. The last test
 * adds a validation layer and sends one whole frame past both tracers.
 */
#include <gtest/gtest.h>

#include <climits>

#include "log_test_support.h"
#include "yl_graphics/frame_profiler.h"
#include "yl_graphics/graphics_proxy.h"
#include "yl_graphics/graphics_validation_layer.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_graphics/pipeline_desc.h"
#include "yl_graphics/shader_desc.h"

using namespace yorla;

namespace {

class Profiler : public ::testing::Test {
protected:
    void SetUp() override {
        proxy.addTracer(&profiler);
        GraphicsConfig config;
        config.numPipelines = 40; // two words: slot indices 0..63
        proxy.init(config);
    }

    // The proxy is built with the device's address, so the device is declared first. Members are
    // destroyed in reverse order, which takes the proxy down before the profiler and the device.
    NullGraphicsPlumbing device;
    GraphicsProfiler profiler;
    GraphicsProxy proxy{&device};
};

TEST_F(Profiler, CountsPipelineChangesAndNewPipelines) {
    const PipelineHandle p = proxy.implCreatePipeline(PipelineDesc{});
    const PipelineHandle q = proxy.implCreatePipeline(PipelineDesc{});
    proxy.applyPipelineState(p);
    proxy.applyPipelineState(p);
    proxy.applyPipelineState(q);
    // Applying p twice in a row is a single change, so p, p, q gives 2. A pipeline counts as new
    // at its first use, not at its creation.
    EXPECT_EQ(profiler.currentProfile().numPipelineChanges, 2u);
    EXPECT_EQ(profiler.currentProfile().numNewPipelines, 2u);

    proxy.present(VSync::Off);
    proxy.applyPipelineState(p); // a change after the present, but seen before
    EXPECT_EQ(profiler.currentProfile().numPipelineChanges, 1u);
    EXPECT_EQ(profiler.currentProfile().numNewPipelines, 0u);

    // Slot 63 is the last one the bit set holds; 64 lies past it and never counts as new.
    proxy.applyPipelineState(PipelineHandle{63});
    proxy.applyPipelineState(PipelineHandle{64});
    proxy.applyPipelineState(PipelineHandle{63});
    proxy.applyPipelineState(PipelineHandle{64});
    // The changes since the present are p, 63, 64, 63, 64, which makes 5. Only the first use of 63
    // is new.
    EXPECT_EQ(profiler.currentProfile().numPipelineChanges, 5u);
    EXPECT_EQ(profiler.currentProfile().numNewPipelines, 1u);

    // A new init forgets what was seen.
    GraphicsConfig config;
    config.numPipelines = 40;
    proxy.init(config);
    proxy.applyPipelineState(p);
    // The init clears the seen set but not the running record: the 1 from slot 63 stays, and p
    // counts as new again.
    EXPECT_EQ(profiler.currentProfile().numNewPipelines, 2u);
}

TEST_F(Profiler, SumsSizesAndCounts) {
    BufferDesc desc = BufferDesc::fromVertex(16, DisplayBufferUsage::Dynamic, 64);
    BufferHandle buffer;
    proxy.implCreateBuffers(&desc, 1, &buffer);
    const uint8_t bytes[100] = {};
    proxy.implUpdateBuffer(buffer, bytes, 100);
    proxy.implAppendBuffer(buffer, bytes, 24);
    proxy.implAppendBuffer(buffer, bytes, 8);
    proxy.implApplyUniforms(ShaderStageIndex::Vertex, 0, bytes, 80);
    proxy.implApplyUniforms(ShaderStageIndex::Fragment, 1, bytes, 16);
    proxy.bindResources(BindingSet::fromVertexBuffer(buffer));
    proxy.implDraw(0, 30, 1);
    proxy.implDraw(6, 3, 1);
    proxy.implDraw(0, 12, 2);

    // A cube: three levels of 96, 24 and 6 bytes in each of six faces.
    TextureContent cube{};
    cube.mips[0].size = 96;
    cube.mips[1].size = 24;
    cube.mips[2].size = 6;
    for (int face = 1; face < 6; ++face) {
        cube.faceOffsets[face] = 126u * face;
    }
    proxy.updateTexture(TextureHandle{2}, cube);

    const FrameProfile& profile = profiler.currentProfile();
    // Updates and appends share one sum, 100 + 24 + 8 = 132 bytes. Uniforms are added up over both
    // stages, 80 + 16 = 96.
    EXPECT_EQ(profile.numBufferUpdates, 3u);
    EXPECT_EQ(profile.bufferBytes, 132u);
    EXPECT_EQ(profile.numUniformUpdates, 2u);
    EXPECT_EQ(profile.uniformBytes, 96u);
    EXPECT_EQ(profile.numBinds, 1u);
    EXPECT_EQ(profile.numDraws, 3u);
    // The draws had 30, 3 and 12 elements. The smallest comes in the middle, so neither the first
    // nor the last draw alone would give the right minimum.
    EXPECT_EQ(profile.minDrawCount, 3);
    EXPECT_EQ(profile.maxDrawCount, 30);
    EXPECT_EQ(profile.numTextureUpdates, 1u);
    // One face takes 96 + 24 + 6 = 126 bytes, and six faces make 756.
    EXPECT_EQ(profile.textureBytes, 756u);
    // Equality is allowed because two clock readings this close together may be the same.
    EXPECT_LE(profile.firstDrawStart, profile.lastDrawEnd);
    EXPECT_GE(profile.averageDrawCallTime(), 0.0);
}

TEST_F(Profiler, PresentFlipsToAFreshRecord) {
    proxy.implDraw(0, 9, 1);
    EXPECT_FALSE(profiler.profileAvailable);
    EXPECT_EQ(profiler.current, 0u);
    proxy.present(VSync::Off);
    EXPECT_TRUE(profiler.profileAvailable);
    EXPECT_EQ(profiler.current, 1u);
    EXPECT_EQ(profiler.lastProfile().numDraws, 1u);
    EXPECT_GE(profiler.lastProfile().frameEnd, profiler.lastProfile().firstDrawStart);

    const FrameProfile& fresh = profiler.currentProfile();
    // The minimum starts at INT_MAX so that the first draw of any size replaces it.
    EXPECT_EQ(fresh.minDrawCount, INT_MAX);
    EXPECT_EQ(fresh.numDraws, 0u);
    // The new frame starts at the very time the old one ended, so no time falls between two
    // records.
    EXPECT_EQ(fresh.frameStart, profiler.lastProfile().frameEnd);

    // A frame without draws.
    proxy.present(VSync::Off);
    EXPECT_EQ(profiler.current, 0u);
    const FrameProfile& idle = profiler.lastProfile();
    EXPECT_EQ(idle.numDraws, 0u);
    // With no draws the average must come out as 0.0 instead of a division by zero, and the
    // durations must not be computed from draw times that were never set.
    EXPECT_EQ(idle.averageDrawCallTime(), 0.0);
    EXPECT_EQ(idle.overallDrawDuration(), 0.0);
    EXPECT_EQ(idle.drawCallTime(), 0.0);
    EXPECT_GE(idle.frameDuration(), 0.0);
}

// The display's arrangement: the profiler linked first, then the validation layer.
TEST(TracedFrame, ProfilerAndValidationLayerFollowAScriptedFrame) {
    NullGraphicsPlumbing device;
    GraphicsProxy proxy{&device};
    GraphicsProfiler profiler;
    GraphicsValidationLayer layer;
    proxy.addTracer(&profiler);
    proxy.addTracer(&layer);
    // Set up before init, so that log entries from the whole script land in it. The frame is a
    // valid one, and the check at the end expects no entry.
    RecordingSlot slot(0);
    proxy.init(GraphicsConfig{});
    proxy.getCaps();

    ShaderDesc shaderDesc{};
    shaderDesc.stages[0].setSourceCode("vertex");
    // One 4x4 float matrix is 64 bytes, the same size as the mvp array applied to vertex slot 0
    // further down.
    shaderDesc.vertexUniformBlock(UniformBlock::fromUniform("mvp", UniformType::Matrix4x4, 1));
    shaderDesc.debugLabel = "sprite";
    ShaderHandle shader = proxy.implCreateShader(shaderDesc);
    PipelineDesc pipelineDesc;
    pipelineDesc.attribute(VertexAttributeFormat(45)).shader(shader);
    pipelineDesc.label = "sprites";
    PipelineHandle pipeline = proxy.implCreatePipeline(pipelineDesc);
    BufferDesc bufferDesc = BufferDesc::fromVertex(8, DisplayBufferUsage::Dynamic, 6);
    BufferHandle buffer;
    proxy.implCreateBuffers(&bufferDesc, 1, &buffer);

    RenderTargetCommand command{};
    proxy.beginPass(k_backBufferHandle, command, 320, 240);
    proxy.applyPipelineState(pipeline);
    proxy.bindResources(BindingSet::fromVertexBuffer(buffer));
    const float mvp[16] = {};
    proxy.implApplyUniforms(ShaderStageIndex::Vertex, 0, mvp, sizeof(mvp));
    proxy.implDraw(0, 6, 1);
    proxy.endPass();
    proxy.commitFrame();
    proxy.present(VSync::Off);

    EXPECT_TRUE(slot.recorder.entries().empty());
    EXPECT_TRUE(profiler.profileAvailable);
    EXPECT_EQ(profiler.lastProfile().numDraws, 1u);
    EXPECT_EQ(profiler.lastProfile().uniformBytes, 64u);
    EXPECT_TRUE(layer.getResource(shader)->appliedUniforms[0][0]);
    EXPECT_EQ(layer.lastPresentedFrame, 2u);
    // Both tracers are declared after the proxy and are destroyed before it, so the shutdown runs
    // here while they still exist.
    proxy.shutdown();
}

} // namespace
