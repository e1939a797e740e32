// Three frames recorded back to back without waiting: the frame semaphore
// and the two uniform buffers keep each frame's uniforms intact until the GPU
// has read them.
#include "metal_test_support.h"

#include "yl_graphics/binding_set.h"
#include "yl_graphics/render_buffer_desc.h"

using namespace yorla;
using namespace metaltest;

namespace {

using FramesTest = MetalTest;

TEST_F(FramesTest, EachFrameKeepsItsOwnUniformColour) {
    const float colors[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    const Rgba expected[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    TextureHandle targets[3];
    RenderBufferHandle renderBuffers[3];
    for (int i = 0; i < 3; ++i) {
        // A separate target for each frame keeps all three results until they are read after the
        // loop.
        targets[i] = m_backEnd.implCreateTexture(
            TextureDesc::fromRenderTarget(k_size, k_size, TexelFormat::RGBA32, 1));
        renderBuffers[i] = m_backEnd.implCreateRenderBuffer(RenderBufferDesc().attachColor(targets[i]));
    }
    ShaderHandle sh = shader(k_solidShader);
    PipelineHandle pipeline = m_backEnd.implCreatePipeline(solidPipelineDesc(sh, TexelFormat::RGBA32));
    ASSERT_EQ(state(GraphicsResourceType::Pipeline, pipeline.value), GraphicsResourceState::Ready);
    BufferDesc vd(DisplayBufferType::Vertex, DisplayBufferUsage::Stream, 1024, nullptr, 8);
    BufferHandle vertices;
    m_backEnd.implCreateBuffers(&vd, 1, &vertices);
    // Two triangles cover the whole of clip space, so the first and the last pixel must both take
    // the uniform's colour.
    const Vertex2 quad[6] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}, {-1, -1}};

    RenderTargetCommand command{};
    // Clearing to opaque black makes a lost draw show as black, which matches none of the expected
    // colours.
    command.color[0] = {RenderTargetAction::Clear, {0, 0, 0, 1}};
    command.depthAction = command.stencilAction = RenderTargetAction::DontCare;
    for (int i = 0; i < 3; ++i) {
        m_backEnd.beginPass(renderBuffers[i], command, 0, 0);
        m_backEnd.applyPipelineState(pipeline);
        BindingSet set;
        // Each append returns the offset of its own copy of the quad, and the binding needs that
        // offset. Three copies of 48 bytes fit easily into the buffer.
        set.addVertexBuffer(vertices, uint32_t(m_backEnd.implAppendBuffer(vertices, quad, sizeof quad)));
        m_backEnd.bindResources(set);
        // The slot stays the same and only the colour changes, so uniform memory overwritten too
        // early would put a later frame's colour into an earlier target.
        m_backEnd.implApplyUniforms(ShaderStageIndex::Fragment, 0, colors[i], sizeof colors[i]);
        m_backEnd.implDraw(0, 6, 1);
        m_backEnd.endPass();
        m_backEnd.commitFrame();
    }
    for (int i = 0; i < 3; ++i) {
        // Reading starts only after the third commit; a read-back inside the loop could make the
        // frames wait for one another and hide a mix-up.
        std::vector<Rgba> pixels = readRgba(textureObject(targets[i]));
        EXPECT_EQ(pixels[0], expected[i]) << "frame " << i;
        EXPECT_EQ(pixels[k_size * k_size - 1], expected[i]) << "frame " << i;
    }
    m_backEnd.implDestroyBuffers(&vertices, 1);
    // Users go before what they use: the pipeline before its shader, and the render buffers before
    // their textures.
    m_backEnd.implDestroyPipeline(pipeline);
    m_backEnd.implDestroyShader(sh);
    for (int i = 0; i < 3; ++i) {
        m_backEnd.implDestroyRenderBuffer(renderBuffers[i]);
        m_backEnd.implDestroyTexture(targets[i]);
    }
}

// A frame begun but never committed must not hold shut-down forever.
TEST_F(FramesTest, ShutdownWithAnOpenFrameReturns) {
    RenderTargetCommand command{};
    command.color[0] = {RenderTargetAction::Clear, {0, 0, 0, 1}};
    command.depthAction = command.stencilAction = RenderTargetAction::DontCare;
    m_backEnd.beginPass(k_backBufferHandle, command, k_size, k_size);
    // Makes sure a pass really is open, since otherwise the shutdown below would prove nothing.
    ASSERT_TRUE(m_backEnd.inPass);
    m_backEnd.shutdown();
    m_backEnd.init(m_config); // for the fixture's own shutdown
}

} // namespace
