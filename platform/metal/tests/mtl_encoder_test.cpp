// What the encoder refuses: passes it cannot render to, draws that would read
// outside their buffers, and calls in the wrong order. Each is reported, the
// call does nothing, and the rest of the work goes on.
#include "mtl_test_support.h"

#include <functional>

using namespace mtl;
using namespace mtltest;

namespace {

using mtltest::PrintTo;

// Makes wrong calls on real command buffers and checks both what is logged and what is drawn, so a
// refusal must be reported and must leave the remaining work intact. The tables pair a callback
// that does the wrong thing with part of the expected message, which m_log.consume looks for. Bad
// passes are reported when the encoder is asked for, and bad calls while recording; draws that
// outrun their buffers are checked after the buffer has run. The plain tests cover the order of
// calls, encoders left open, mismatched pipelines, scissors and debug groups.
class EncoderTest : public GpuTest {};

// ---------------------------------------------------------------- passes

struct BadPassCase {
    const char* name;
    // Fills in a descriptor that starts from defaults, so whatever a case leaves out is unset.
    std::function<void(RenderPassDescriptor&, Device*)> build;
    // A fragment, not the whole message; where it holds a number, that is the number the case
    // passed in.
    const char* message;
};

class BadPassTest : public GpuTest, public ::testing::WithParamInterface<BadPassCase> {};

// Makes a render target. Asking for more than one sample also switches the texture type, since the
// two must agree.
Ref<Texture> make(Device* device, PixelFormat format, uint32_t w, uint32_t h, uint32_t samples = 1,
                  uint64_t mips = 1) {
    TextureDescriptor d;
    d.pixelFormat = format;
    d.width = w;
    d.height = h;
    d.sampleCount = samples;
    d.mipmapLevelCount = mips;
    d.textureType = samples > 1 ? TextureType::Type2DMultisample : TextureType::Type2D;
    d.usage = TextureUsage::RenderTarget;
    return device->newTextureWithDescriptor(d);
}

TEST_P(BadPassTest, NoEncoderIsMade) {
    RenderPassDescriptor d;
    GetParam().build(d, m_device.get());
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    // No encoder comes back, and the message must be there at once, before anything is committed.
    EXPECT_FALSE(cb->renderCommandEncoderWithDescriptor(d));
    EXPECT_TRUE(m_log.consume(GetParam().message)) << ::testing::PrintToString(m_log.remaining());
    // The buffer stays usable.
    Ref<Texture> t = make(m_device.get(), PixelFormat::RGBA8Unorm, 8, 8);
    // Same command buffer as the refused pass: had that attempt counted as an open encoder, this
    // one would be refused too.
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get(), {0, 1, 0, 1}));
    ASSERT_TRUE(e);
    // Ended without a draw; the green comes from the pass's clear.
    e->endEncoding();
    runAndWait(cb);
    EXPECT_TRUE(near(readRgba8(t.get()).at(0, 0), k_green));
}

// Apart from its one mistake, a case's descriptor is kept valid where it can be, so that the
// message checked is not hidden behind an earlier complaint.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPassTest,
    ::testing::Values(
        BadPassCase{"NoAttachment", [](auto&, Device*) {}, "the pass has no attachment"},
        BadPassCase{"CompressedColour",
                    [](auto& d, Device* dev) {
                        // The texture itself is made; it is its use as an attachment that must be
                        // refused. ASTC is a block-compressed format, which the GPU samples but
                        // does not render to.
                        TextureDescriptor td;
                        td.pixelFormat = PixelFormat::ASTC_4x4_sRGB;
                        d.colorAttachments[0].texture = dev->newTextureWithDescriptor(td);
                    },
                    "cannot be rendered to"},
        BadPassCase{"SizesDiffer",
                    [](auto& d, Device* dev) {
                        d.colorAttachments[0].texture = make(dev, PixelFormat::RGBA8Unorm, 8, 8);
                        // Half the height of attachment 0. The message names attachment 1 because
                        // it is the one compared against the first.
                        d.colorAttachments[1].texture = make(dev, PixelFormat::RGBA8Unorm, 8, 4);
                    },
                    "colour attachment 1: its size or sample count differs"},
        BadPassCase{"LevelOutside",
                    [](auto& d, Device* dev) {
                        // Two mip levels are 0 and 1, so level 2 is the first one outside.
                        d.colorAttachments[0].texture = make(dev, PixelFormat::RGBA8Unorm, 8, 8, 1, 2);
                        d.colorAttachments[0].level = 2;
                    },
                    "level 2 is outside"},
        BadPassCase{"SliceOfAFlatTexture",
                    [](auto& d, Device* dev) {
                        d.colorAttachments[0].texture = make(dev, PixelFormat::RGBA8Unorm, 8, 8);
                        // A plain 2D texture has slice 0 alone, so 1 is already too far.
                        d.colorAttachments[0].slice = 1;
                    },
                    "slice or depth plane 1"},
        BadPassCase{"ResolveWithoutTarget",
                    [](auto& d, Device* dev) {
                        d.colorAttachments[0].texture = make(dev, PixelFormat::RGBA8Unorm, 8, 8, 4);
                        // The four-sample texture is a proper source, but the resolve has nowhere
                        // to go.
                        d.colorAttachments[0].storeAction = StoreAction::MultisampleResolve;
                    },
                    "needs a resolve texture"},
        BadPassCase{"ResolveOfOneSample",
                    [](auto& d, Device* dev) {
                        // The reverse of the case before: there is a target, but a single sample
                        // leaves nothing to resolve.
                        d.colorAttachments[0].texture = make(dev, PixelFormat::RGBA8Unorm, 8, 8);
                        d.colorAttachments[0].resolveTexture = make(dev, PixelFormat::RGBA8Unorm, 8, 8);
                        d.colorAttachments[0].storeAction = StoreAction::MultisampleResolve;
                    },
                    "needs a multisample texture"},
        BadPassCase{"ResolveIntoOtherFormat",
                    [](auto& d, Device* dev) {
                        d.colorAttachments[0].texture = make(dev, PixelFormat::RGBA8Unorm, 8, 8, 4);
                        // Size and sample count suit the resolve; only the channel order of the
                        // format differs.
                        d.colorAttachments[0].resolveTexture = make(dev, PixelFormat::BGRA8Unorm, 8, 8);
                        d.colorAttachments[0].storeAction = StoreAction::MultisampleResolve;
                    },
                    "the resolve texture does not match"},
        BadPassCase{"ColourAsDepth",
                    [](auto& d, Device* dev) {
                        d.depthAttachment.texture = make(dev, PixelFormat::RGBA8Unorm, 8, 8);
                    },
                    "has no depth"},
        BadPassCase{"StencilOfDepthOnly",
                    [](auto& d, Device* dev) {
                        // The depth attachment stays empty, so the complaint can only come from
                        // the stencil side.
                        d.stencilAttachment.texture = make(dev, PixelFormat::Depth32Float, 8, 8);
                    },
                    "has no stencil"},
        BadPassCase{"SplitDepthAndStencil",
                    [](auto& d, Device* dev) {
                        // Equal format and size are not enough: both attachments must name one and
                        // the same texture. The view's pass descriptor follows this by binding its
                        // depth texture twice.
                        d.depthAttachment.texture = make(dev, PixelFormat::Depth32Float_Stencil8, 8, 8);
                        d.stencilAttachment.texture = make(dev, PixelFormat::Depth32Float_Stencil8, 8, 8);
                    },
                    "must be the same texture"},
        BadPassCase{"BadLoadAction",
                    [](auto& d, Device* dev) {
                        d.colorAttachments[0].texture = make(dev, PixelFormat::RGBA8Unorm, 8, 8);
                        // A number cast into the enum, since no named load action would be
                        // refused.
                        d.colorAttachments[0].loadAction = LoadAction(9);
                    },
                    "load or store action is not valid"}),
    CaseName{});

TEST_F(EncoderTest, OneEncoderAtATimeAndNoneAfterCommit) {
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm, 8, 8);
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> first = cb->renderCommandEncoderWithDescriptor(pass(t.get()));
    ASSERT_TRUE(first);
    // The first encoder has not ended, so the buffer cannot start a second one, even for the same
    // target.
    EXPECT_FALSE(cb->renderCommandEncoderWithDescriptor(pass(t.get())));
    EXPECT_TRUE(m_log.consume("still open"));
    // The first call ends the encoder properly; the second is the one reported.
    first->endEncoding();
    first->endEncoding();
    EXPECT_TRUE(m_log.consume("endEncoding: the encoder has ended"));
    // No pipeline was set either, yet the message is about the ended encoder: that check comes
    // before the ones for draw state.
    first->drawPrimitives(PrimitiveType::Triangle, 0, 3);
    EXPECT_TRUE(m_log.consume("drawPrimitives: the encoder has ended"));
    runAndWait(cb);
    // The refused calls were reported and dropped, so the buffer still completes without an error.
    EXPECT_EQ(cb->status(), CommandBufferStatus::Completed);
    EXPECT_FALSE(cb->renderCommandEncoderWithDescriptor(pass(t.get())));
    EXPECT_TRUE(m_log.consume("was committed"));
    // runAndWait has committed the buffer already, so this is a second commit and must be
    // reported, not run again.
    cb->commit();
    EXPECT_TRUE(m_log.consume("commit: the command buffer was committed before"));
    // Added too late to be called, so the handler is dropped and said to be.
    cb->addCompletedHandler([](CommandBuffer*) {});
    EXPECT_TRUE(m_log.consume("the handler is dropped"));
}

TEST_F(EncoderTest, AnEncoderLeftOpenEndsAtCommitAndItsWorkRuns) {
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm, 8, 8);
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get(), {0, 1, 0, 1}));
    // Left open together with the encoder, so the commit has two things to close and to report.
    e->pushDebugGroup("left open");
    runAndWait(cb);
    EXPECT_TRUE(m_log.consume("an encoder was not ended"));
    EXPECT_TRUE(m_log.consume("1 debug group(s) were still open"));
    // The clear to green shows that the pass ran, though nobody ended its encoder.
    EXPECT_TRUE(near(readRgba8(t.get()).at(3, 3), k_green));
    // The test still holds the encoder, so calls on it remain possible; they meet the same check
    // as after endEncoding.
    e->setCullMode(CullMode::Back);
    EXPECT_TRUE(m_log.consume("has ended"));
}

TEST_F(EncoderTest, UncommittedWaitReturnsAtOnce) {
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    EXPECT_EQ(cb->status(), CommandBufferStatus::NotEnqueued);
    // Nothing will ever complete a buffer that is not committed, so a real wait here would hang
    // the test.
    cb->waitUntilCompleted();
    EXPECT_TRUE(m_log.consume("was not committed"));
}

// ---------------------------------------------------------------- draws

struct BadDrawCase {
    const char* name;
    // Records a bad draw into a pass that is otherwise set up for the solid
    // pipeline (vertex buffer, colour uniform).
    std::function<void(RenderCommandEncoder*, Buffer* vertices, Buffer* indices, Buffer* uniforms)> draw;
    // Checked straight after the callback, so the bad call has to be reported while recording.
    const char* message;
};

class BadDrawTest : public GpuTest, public ::testing::WithParamInterface<BadDrawCase> {};

TEST_P(BadDrawTest, IsSkippedAndTheNextDrawStillRuns) {
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm);
    Ref<Buffer> vertices = rects({rect(-1, 1, 1, -1)});
    // Four 16-bit indices, 8 bytes in all; the index cases below are measured against that.
    const uint16_t indexData[] = {0, 1, 2, 3};
    Ref<Buffer> indices = m_device->newBufferWithBytes(indexData, sizeof indexData, ResourceOptions{});
    UniformArena uniforms(m_device.get());
    // Red goes in first so that green sits at an offset above 0. A last draw that ignored its
    // offset would come out red.
    uniforms.push(Color{1, 0, 0, 1});
    uint64_t green = uniforms.push(Color{0, 1, 0, 1});
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm, 8, 8);
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get()));
    // Called on a fresh encoder, before any pipeline or buffer is set. The NoPipeline case depends
    // on that, and the good draw's own state is set afterwards, replacing what a case may have
    // left at those indices.
    GetParam().draw(e.get(), vertices.get(), indices.get(), uniforms.buffer());
    EXPECT_TRUE(m_log.consume(GetParam().message)) << ::testing::PrintToString(m_log.remaining());
    e->setRenderPipelineState(p.get());
    e->setVertexBuffer(vertices.get(), 0, 8);
    e->setFragmentBuffer(uniforms.buffer(), green, 0);
    // A strip over the whole target, so green at the centre shows that the encoder still takes and
    // runs draws.
    e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
    e->endEncoding();
    runAndWait(cb);
    EXPECT_TRUE(near(readRgba8(t.get()).at(4, 4), k_green));
}

// The index cases use the first number past the end, 16 for buffers and 12 for textures, so they
// also pin down the limits.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadDrawTest,
    ::testing::Values(
        BadDrawCase{"NoPipeline",
                    [](RenderCommandEncoder* e, Buffer*, Buffer*, Buffer*) {
                        e->drawPrimitives(PrimitiveType::Triangle, 0, 3);
                    },
                    "no render pipeline state is set"},
        BadDrawCase{"IndexOffsetNotAligned",
                    [](RenderCommandEncoder* e, Buffer*, Buffer* i, Buffer*) {
                        // One index of 2 bytes from offset 1 ends at byte 3 of 8, so it fits; the
                        // odd offset is the sole problem with the index range. No pipeline is set,
                        // yet the message is about the index buffer, so that is checked first.
                        e->drawIndexedPrimitives(PrimitiveType::Triangle, 1, IndexType::UInt16, i, 1);
                    },
                    "not a multiple of the index size"},
        BadDrawCase{"IndicesPastTheEnd",
                    [](RenderCommandEncoder* e, Buffer*, Buffer* i, Buffer*) {
                        // Three 32-bit indices need 12 bytes and the buffer has 8. As 16-bit ones
                        // they would take 6 and fit.
                        e->drawIndexedPrimitives(PrimitiveType::Triangle, 3, IndexType::UInt32, i, 0);
                    },
                    "run past the index buffer"},
        BadDrawCase{"NoIndexBuffer",
                    [](RenderCommandEncoder* e, Buffer*, Buffer*, Buffer*) {
                        // A null buffer must be caught before its length is looked at.
                        e->drawIndexedPrimitives(PrimitiveType::Triangle, 3, IndexType::UInt16, nullptr, 0);
                    },
                    "no index buffer was given"},
        BadDrawCase{
            "BufferIndexOutOfRange",
            [](RenderCommandEncoder* e, Buffer* v, Buffer*, Buffer*) { e->setVertexBuffer(v, 0, 16); },
            "index 16 is outside 0 to 15"},
        BadDrawCase{
            "OffsetPastTheBuffer",
            [](RenderCommandEncoder* e, Buffer* v, Buffer*, Buffer*) { e->setVertexBuffer(v, 4096, 8); },
            "is past the buffer's"},
        BadDrawCase{
            "OffsetWithoutBuffer",
            [](RenderCommandEncoder* e, Buffer*, Buffer*, Buffer*) { e->setFragmentBufferOffset(16, 3); },
            "no fragment buffer is set at index 3"},
        BadDrawCase{
            "TextureIndexOutOfRange",
            [](RenderCommandEncoder* e, Buffer*, Buffer*, Buffer*) { e->setFragmentTexture(nullptr, 12); },
            "index 12 is outside 0 to 11"},
        BadDrawCase{"PopWithoutPush",
                    [](RenderCommandEncoder* e, Buffer*, Buffer*, Buffer*) { e->popDebugGroup(); },
                    "no debug group is open"},
        BadDrawCase{"EmptyViewport",
                    [](RenderCommandEncoder* e, Buffer*, Buffer*, Buffer*) {
                        // The width is 0 and the height 8, so one empty side is enough for a
                        // refusal.
                        e->setViewport({0, 0, 0, 8, 0, 1});
                    },
                    "width and height must be above 0"}),
    CaseName{});

// Draws whose pipeline reads more than the bound buffers hold.
struct ShortBufferCase {
    const char* name;
    // Runs after the solid pipeline is set, unlike the bad draws above, because what a draw reads
    // is known from the pipeline.
    std::function<void(RenderCommandEncoder*, Buffer* vertices, Buffer* uniforms)> draw;
    const char* message;
};

class ShortBufferTest : public GpuTest, public ::testing::WithParamInterface<ShortBufferCase> {};

TEST_P(ShortBufferTest, DrawIsSkipped) {
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm);
    Ref<Buffer> vertices = rects({rect(-1, 1, 1, -1)});
    // 64 bytes are plenty for one 16-byte colour at offset 0, so a case fails only where it means
    // to.
    Ref<Buffer> uniforms = m_device->newBufferWithLength(64, ResourceOptions{});
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm, 8, 8);
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get()));
    e->setRenderPipelineState(p.get());
    GetParam().draw(e.get(), vertices.get(), uniforms.get());
    e->endEncoding();
    runAndWait(cb);
    // Looked for after the buffer has run, so it does not matter at which point before that the
    // shortage was noticed.
    EXPECT_TRUE(m_log.consume(GetParam().message)) << ::testing::PrintToString(m_log.remaining());
    // The rectangle would cover this pixel, so black means the draw was left out altogether.
    EXPECT_TRUE(near(readRgba8(t.get()).at(4, 4), k_black));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortBufferTest,
    ::testing::Values(ShortBufferCase{"NoVertexBuffer",
                                      [](RenderCommandEncoder* e, Buffer*, Buffer* u) {
                                          // The colour uniform is bound, which leaves the vertex
                                          // buffer as the one thing missing.
                                          e->setFragmentBuffer(u, 0, 0);
                                          e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
                                      },
                                      "reads vertex buffer index 8, where no buffer is set"},
                      ShortBufferCase{"VerticesPastTheEnd",
                                      [](RenderCommandEncoder* e, Buffer* v, Buffer* u) {
                                          e->setFragmentBuffer(u, 0, 0);
                                          e->setVertexBuffer(v, 0, 8);
                                          // Starting at vertex 1, four vertices are 1 to 4, but
                                          // the rectangle holds 0 to 3: one too few.
                                          e->drawPrimitives(PrimitiveType::TriangleStrip, 1, 4);
                                      },
                                      "fewer than the draw reads"},
                      ShortBufferCase{"NoUniformBuffer",
                                      [](RenderCommandEncoder* e, Buffer* v, Buffer*) {
                                          e->setVertexBuffer(v, 0, 8);
                                          // The vertices are in place, so the fragment stage's
                                          // colour block is what the draw lacks.
                                          e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
                                      },
                                      "reads fragment buffer index 0, where no buffer is set"},
                      ShortBufferCase{"UniformsPastTheEnd",
                                      [](RenderCommandEncoder* e, Buffer* v, Buffer* u) {
                                          e->setVertexBuffer(v, 0, 8);
                                          // The offset is inside the 64-byte buffer and is
                                          // accepted here; it is the draw that finds 56 + 16 = 72
                                          // bytes needed. The message counts the 16 bytes the
                                          // shader reads, not the size of the buffer.
                                          e->setFragmentBuffer(u, 56, 0);
                                          e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
                                      },
                                      "needs 16 bytes from offset 56"}),
    CaseName{});

TEST_F(EncoderTest, MismatchedPipelineIsReportedOncePerEncoder) {
    // BGRA8Unorm against an RGBA8Unorm target. The message checked at the end prints the two
    // formats as their numbers, 80 and 70.
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::BGRA8Unorm);
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm, 8, 8);
    Ref<RenderPipelineState> other = solidPipeline(PixelFormat::RGBA8Unorm);
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get()));
    e->setRenderPipelineState(p.get());
    // A matching pipeline in between must not make the encoder forget that it has already
    // reported, so setting the bad one again stays silent.
    e->setRenderPipelineState(other.get());
    e->setRenderPipelineState(p.get());
    e->endEncoding();
    runAndWait(cb);
    std::vector<std::string> messages = m_log.take();
    // Takes the whole log rather than looking for a fragment: a repeated report, or a different
    // one, would show up as a second entry.
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_NE(messages[0].find(
                  "pipeline \"solid\" does not match the pass: colour attachment 0 (80 in the pipeline, "
                  "70 in the pass)"),
              std::string::npos)
        << messages[0];
}

TEST_F(EncoderTest, ScissorOutsideTheTargetIsClipped) {
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm);
    Ref<Buffer> vertices = rects({rect(-1, 1, 1, -1)});
    UniformArena uniforms(m_device.get());
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm, 8, 8);
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get()));
    e->setRenderPipelineState(p.get());
    // From 6, ten pixels reach 16 on both axes of an 8x8 target. Clipping leaves 6 to 8, a square
    // of four pixels.
    e->setScissorRect({6, 6, 10, 10});
    drawRect(e.get(), uniforms, vertices.get(), 0, {0, 1, 0, 1});
    e->endEncoding();
    runAndWait(cb);
    EXPECT_TRUE(m_log.consume("reaches outside the 8x8 target and is clipped"));
    Pixels px = readRgba8(t.get());
    // One pixel inside the clipped square and one just left of it. Dropping the scissor would turn
    // the second green, and dropping the draw would leave the first black.
    EXPECT_TRUE(near(px.at(7, 7), k_green));
    EXPECT_TRUE(near(px.at(5, 7), k_black));
}

TEST_F(EncoderTest, BalancedDebugGroupsAreQuiet) {
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm, 8, 8);
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get()));
    e->pushDebugGroup("frame");
    // Nested, so the count of open groups has to go to 2 and back to 0 before the encoder ends.
    e->pushDebugGroup("sprites");
    e->popDebugGroup();
    e->popDebugGroup();
    e->endEncoding();
    runAndWait(cb);
    // The counterpart of the tests for a group left open and a pop too many: correct use must log
    // nothing at all.
    EXPECT_TRUE(m_log.remaining().empty());
}

} // namespace
