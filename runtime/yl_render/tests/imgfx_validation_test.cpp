// A whole frame through the validation layer over the null device: the
// renderer's resources and calls pass its checks without a report.
#include <gtest/gtest.h>

#include "log_test_support.h"
#include "yl_graphics/graphics_proxy.h"
#include "yl_graphics/graphics_validation_layer.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_render/imgfx.h"

using namespace yorla;

namespace {

// Makes device calls in the middle of the replay, one of them with a null marker, so that the
// layer also checks calls that come from a callback.
void clearInCallback(GraphicsPlumbing& device, void*) {
    device.setDebugMarker("callback");
    device.setDebugMarker(nullptr);
}

// The renderer talks to the proxy, which passes calls on to the null device and shows them to the
// layer. Anything reported ends up in the slot, which is why the slot is set up first.
TEST(IMGfxValidation, ScriptedFrameReportsNothing) {
    RecordingSlot slot(0, YL_LOG_DEBUG);
    NullGraphicsPlumbing null;
    GraphicsValidationLayer layer;
    GraphicsProxy proxy(&null);
    // Added before init(), so the layer is already watching when the first resource is created.
    proxy.addTracer(&layer);
    proxy.init(GraphicsConfig{});
    proxy.getCaps();
    {
        IMGfx gfx;
        IMGfxDesc desc;
        desc.maxVertices = 256;
        desc.maxCommands = 64;
        desc.depthFormat = TexelFormat::None;
        gfx.init(desc, &proxy);
        IMPipelineHandle blended = gfx.createPipeline(
            PipelineDesc{}.blendRGB(BlendFactor::SourceAlpha, BlendFactor::OneMinusSourceAlpha));

        RenderTargetCommand clear{};
        clear.color[0] = {RenderTargetAction::Clear, {0, 0, 0, 1}};
        clear.depthAction = clear.stencilAction = RenderTargetAction::DontCare;
        proxy.beginPass(k_backBufferHandle, clear, 64, 64);
        gfx.rewind();
        gfx.defaults();
        gfx.textureEnable(true);
        gfx.viewport(0, 0, 64, 64, false);
        gfx.scissor(4, 4, 32, 32, true);
        gfx.matrixModeProjection();
        gfx.perspective(Radian{1.0f}, 1.0f, 0.1f, 10.0f);
        gfx.matrixModeModelView();
        const IMPrimitiveType types[] = {IMPrimitiveType::Points,        IMPrimitiveType::Lines,
                                         IMPrimitiveType::LineStrip,     IMPrimitiveType::Triangles,
                                         IMPrimitiveType::TriangleStrip, IMPrimitiveType::Quads};
        for (IMPrimitiveType type : types) {
            // Turning between the blocks changes the matrices, so the blocks cannot share one
            // vertex uniform record.
            gfx.rotate(0.1f, 0, 0, 1);
            gfx.begin(type);
            for (int i = 0; i < 4; ++i) {
                gfx.vertex(float(i), float(i % 2), 0, 0, 0, gfx.currentColor);
            }
            gfx.end();
        }
        gfx.callback(clearInCallback, nullptr);
        // The blended pipeline holds only for the fullscreen quad. Popping it before draw() is
        // fine, because a recorded draw carries its own pipeline.
        gfx.pushPipeline();
        gfx.loadPipeline(blended);
        imgfx_fullscreen(gfx, Color4{1, 0, 0, 0.5f});
        gfx.popPipeline();
        // The recorded commands reach the device only here, so this has to come before endPass().
        gfx.draw();
        proxy.endPass();
        proxy.commitFrame();
        proxy.present(VSync::Off);

        // The recorded frame refers to this pipeline until draw() has replayed it, so it is
        // destroyed after that and before the renderer shuts down.
        gfx.destroyPipeline(blended);
        gfx.shutdown();
    }
    // Read before the proxy shuts down, so the zero is the renderer's own doing.
    EXPECT_EQ(layer.liveBuffers + layer.livePipelines + layer.liveShaders + layer.liveTextures, 0u)
        << "everything the renderer made is released";
    proxy.shutdown();
    // Checked last, so that reports made during shutdown count too.
    EXPECT_EQ(slot.recorder.messages(), std::vector<std::string>{});
}

} // namespace
