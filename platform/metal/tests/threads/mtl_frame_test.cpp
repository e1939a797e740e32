// The frame cycle: command buffers completing off the caller's thread, two
// frames in flight paced by a semaphore, and the window side (view, drawable,
// presenting) headless and over SDL.
#include "../mtl_test_support.h"
#include "metal/mtl_view_internal.h"

// Must precede the GL header, which declares function prototypes such as glReadPixels only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace mtl;
using namespace mtltest;

namespace {

class FrameTest : public GpuTest {};

// Checks that a completion handler runs on another thread, and that it runs without the caller
// waiting on the command buffer or making any further call into the layer.
TEST_F(FrameTest, CompletionNeverWaitsForTheCallersThread) {
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm, 8, 8);
    Ref<Semaphore> done = Semaphore::make(0);
    std::atomic<bool> onCaller{false};
    std::thread::id caller = std::this_thread::get_id();
    // This buffer is asked not to retain what it uses, so the test itself keeps the texture alive
    // until the handler has run.
    Ref<CommandBuffer> cb = m_queue->commandBufferWithUnretainedReferences();
    EXPECT_FALSE(cb->retainedReferences());
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get()));
    e->endEncoding();
    cb->addCompletedHandler([&](CommandBuffer* completed) {
        // Written before the signal below, so the test reads the final value once its wait has
        // returned.
        onCaller = std::this_thread::get_id() == caller;
        EXPECT_EQ(completed, cb.get());
        EXPECT_EQ(completed->status(), CommandBufferStatus::Completed);
        done->signal();
    });
    cb->commit();
    // Nothing more is asked of the layer here: the handler must come anyway.
    EXPECT_TRUE(done->waitFor(std::chrono::seconds(20)));
    EXPECT_FALSE(onCaller);
}

TEST_F(FrameTest, TwoFramesInFlightArePacedByTheSemaphore) {
    // The engine's frame cycle: wait, record with this frame's uniform buffer,
    // signal from the completion handler.
    constexpr int k_frames = 8;
    // Two slots match the two uniform buffers. Frame 2 has to wait for a slot, and as handlers run
    // in commit order, the first one freed is frame 0's, which is also the last user of buffer 0.
    Ref<Semaphore> frames = Semaphore::make(2);
    Ref<Buffer> uniformBuffers[2] = {
        m_device->newBufferWithLength(256, ResourceOptions::CPUCacheModeWriteCombined),
        m_device->newBufferWithLength(256, ResourceOptions::CPUCacheModeWriteCombined)};
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm);
    Ref<Buffer> vertices = rects({rect(-1, 1, 1, -1)});
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm, 8, 8);
    std::atomic<int> inFlight{0};
    std::atomic<int> mostInFlight{0};
    std::mutex orderMutex;
    std::vector<int> order;

    for (int frame = 0; frame < k_frames; ++frame) {
        frames->wait();
        // Counted only after the wait has granted a slot, so the value is the number of frames
        // submitted or being recorded, this one included.
        int now = ++inFlight;
        // Only this thread writes the maximum, so a separate load and store lose no update.
        mostInFlight = std::max(mostInFlight.load(), now);
        Buffer* u = uniformBuffers[frame % 2].get();
        const Color color = frame % 2 ? Color{0, 1, 0, 1} : Color{1, 0, 0, 1};
        // Overwrites the uniform data in place. That is sound only because the frame that last
        // used this buffer, two frames back, has completed by now.
        memcpy(u->contents(), &color, sizeof color);

        Ref<CommandBuffer> cb = m_queue->commandBufferWithUnretainedReferences();
        // `frame` is captured by value because the loop moves on before the handler runs; the rest
        // is captured by reference and outlives the handlers thanks to the two waits after the
        // loop.
        cb->addCompletedHandler([&, frame](CommandBuffer*) {
            {
                std::lock_guard lock(orderMutex);
                order.push_back(frame);
            }
            // Has to come before the signal. The other way round, the main thread could wake and
            // count a third frame while this one was still included.
            --inFlight;
            frames->signal();
        });
        Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get()));
        e->setRenderPipelineState(p.get());
        e->setVertexBuffer(vertices.get(), 0, 8);
        e->setFragmentBuffer(u, 0, 0);
        e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
        e->endEncoding();
        cb->commit();
    }
    // Shut-down: every submitted frame has completed once both slots are back.
    frames->wait();
    frames->wait();
    frames->signal();
    frames->signal();

    EXPECT_EQ(inFlight, 0);
    EXPECT_LE(mostInFlight, 2);
    std::vector<int> expected(k_frames);
    for (int i = 0; i < k_frames; ++i) {
        expected[i] = i;
    }
    std::lock_guard lock(orderMutex);
    EXPECT_EQ(order, expected) << "handlers run in commit order";
    // The last of the 8 frames is number 7, which is odd and so drew green over the whole target.
    EXPECT_TRUE(near(readRgba8(t.get()).at(4, 4), k_green)) << "the last frame drew green";
}

// Lets the command buffer and its handler be the last holders of a buffer and a texture, and
// checks that completion still goes through normally.
TEST_F(FrameTest, AHandlerMayReleaseTheLastReferenceToResources) {
    Ref<Texture> t = target(PixelFormat::RGBA8Unorm, 8, 8);
    Ref<Buffer> scratch = m_device->newBufferWithLength(64, ResourceOptions{});
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(pass(t.get()));
    e->setVertexBuffer(scratch.get(), 0, 8);
    e->endEncoding();
    // Gives up ownership without releasing, so the reference now belongs to the handler, which has
    // to release it exactly once.
    Buffer* raw = scratch.detach();
    cb->addCompletedHandler([raw](CommandBuffer*) { raw->release(); });
    t = nullptr; // the pass descriptor kept in the buffer holds it until completion
    runAndWait(cb);
    EXPECT_EQ(cb->status(), CommandBufferStatus::Completed);
}

// A window's start loads the driver on a thread of its own; a device made
// meanwhile (here a headless one, from the test's thread) waits its turn and
// shares what was loaded.
TEST(DriverPreload, ADeviceMadeWhileTheDriverLoadsStarts) {
    preloadDriver();
    preloadDriver(); // while the first still runs: nothing more starts
    std::string error;
    Ref<Device> device = createHeadlessDevice({}, &error);
    ASSERT_TRUE(device) << error;
    EXPECT_FALSE(device->name().empty());
}

// ---------------------------------------------------------------- view

class ViewTest : public GpuTest {};

TEST_F(ViewTest, RenderPassDescriptorCoversTheDrawableAndTheDepthStencilTexture) {
    // The unequal sides, 32 by 16, would expose a swap of width and height in the checks below.
    Ref<View> view =
        View::make(m_device.get(), PixelFormat::BGRA8Unorm, PixelFormat::Depth32Float_Stencil8, 32, 16);
    ASSERT_TRUE(view);
    Drawable* drawable = view->currentDrawable();
    ASSERT_TRUE(drawable);
    EXPECT_EQ(view->currentDrawable(), drawable) << "current until presented";
    RenderPassDescriptor* d = view->currentRenderPassDescriptor();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->colorAttachments[0].texture.get(), drawable->texture());
    EXPECT_EQ(d->colorAttachments[0].loadAction, LoadAction::Clear);
    EXPECT_EQ(d->colorAttachments[0].storeAction, StoreAction::Store);
    EXPECT_EQ(drawable->texture()->pixelFormat(), PixelFormat::BGRA8Unorm);
    EXPECT_EQ(drawable->texture()->width(), 32u);
    EXPECT_EQ(drawable->texture()->height(), 16u);
    ASSERT_TRUE(d->depthAttachment.texture);
    EXPECT_EQ(d->depthAttachment.texture.get(), view->depthStencilTexture());
    EXPECT_EQ(d->stencilAttachment.texture.get(), view->depthStencilTexture());
    EXPECT_EQ(view->depthStencilTexture()->pixelFormat(), PixelFormat::Depth32Float_Stencil8);
}

// The ring's three textures are made as drawables first need them, then
// handed out in turn; a new size starts the ring over at that size.
TEST_F(ViewTest, RingTexturesAreMadeWhenFirstHandedOut) {
    Ref<View> view =
        View::make(m_device.get(), PixelFormat::BGRA8Unorm, PixelFormat::Depth32Float_Stencil8, 16, 16);
    ASSERT_TRUE(view);
    // Looks into the implementation class, because the public interface does not tell which ring
    // textures exist yet.
    const auto* ring = static_cast<detail::ViewImpl*>(view.get())->colorTextures;
    auto made = [&] { return int(bool(ring[0])) + int(bool(ring[1])) + int(bool(ring[2])); };
    std::vector<Texture*> handedOut;
    for (int frame = 0; frame < 4; ++frame) {
        Ref<Drawable> drawable = view->currentDrawable();
        ASSERT_TRUE(drawable);
        // The four frames expect 1, 2, 3 and 3 textures: the fourth reuses one instead of making
        // another.
        EXPECT_EQ(made(), std::min(frame + 1, 3)) << "frame " << frame;
        handedOut.push_back(drawable->texture());
        Ref<CommandBuffer> cb = m_queue->commandBuffer();
        // Presenting is what moves the ring on; without it the next call would return the same
        // drawable.
        cb->presentDrawable(drawable.get());
        runAndWait(cb);
    }
    EXPECT_NE(handedOut[0], handedOut[1]);
    EXPECT_NE(handedOut[1], handedOut[2]);
    EXPECT_NE(handedOut[0], handedOut[2]);
    // Three different textures went out first, so the fourth frame comes round to the first again.
    EXPECT_EQ(handedOut[3], handedOut[0]);

    view->setDrawableSize(8, 4);
    Drawable* resized = view->currentDrawable();
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->texture()->width(), 8u);
    EXPECT_EQ(resized->texture()->height(), 4u);
    // The resize dropped the old textures, and only the one just asked for has been made at the
    // new size.
    EXPECT_EQ(made(), 1);
    EXPECT_EQ(view->depthStencilTexture()->width(), 8u);
}

TEST_F(ViewTest, PresentedDrawableIsReplacedAndHoldsTheFrame) {
    Ref<View> view =
        View::make(m_device.get(), PixelFormat::BGRA8Unorm, PixelFormat::Depth32Float_Stencil8, 16, 16);
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::BGRA8Unorm, PixelFormat::Depth32Float_Stencil8);
    // Covers clip-space y from 1 down to 0, the top half: rows 0 to 7 of the 16 turn red and rows
    // 8 to 15 keep the clear colour.
    Ref<Buffer> vertices = rects({rect(-1, 1, 1, 0)});
    UniformArena uniforms(m_device.get());

    // As the engine does: take the window's descriptor, set its own actions.
    Ref<Drawable> drawable = view->currentDrawable();
    RenderPassDescriptor* d = view->currentRenderPassDescriptor();
    // Changes the view's own descriptor through the pointer; the encoder is then created from this
    // edited copy.
    d->colorAttachments[0].clearColor = {0, 1, 0, 1};
    Ref<CommandBuffer> cb = m_queue->commandBufferWithUnretainedReferences();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(*d);
    ASSERT_TRUE(e);
    e->setRenderPipelineState(p.get());
    drawRect(e.get(), uniforms, vertices.get(), 0, {1, 0, 0, 1});
    e->endEncoding();
    cb->presentDrawable(drawable.get());
    // The second call is deliberate. It has to be reported, and the message is consumed so that
    // TearDown does not count it as unexpected.
    cb->presentDrawable(drawable.get());
    EXPECT_TRUE(m_log.consume("already being presented"));
    // Checked before the commit: recording the present is enough for the view to move on to
    // another drawable.
    EXPECT_NE(view->currentDrawable(), drawable.get()) << "a presented drawable is not handed out again";
    runAndWait(cb);
    EXPECT_TRUE(drawable->presented());

    uint8_t top[4];
    uint8_t bottom[4];
    // Reads single pixels from column 8, one in the first row and one in the last, well away from
    // the colour boundary.
    drawable->texture()->getBytes(top, 4, Region::make2D(8, 0, 1, 1), 0);
    drawable->texture()->getBytes(bottom, 4, Region::make2D(8, 15, 1, 1), 0);
    // The bytes come back in the texture's own order, blue first, so red reads as 0, 0, 255, 255.
    EXPECT_TRUE(near({top[0], top[1], top[2], top[3]}, {0, 0, 255, 255})) << "BGRA red at the top";
    EXPECT_TRUE(near({bottom[0], bottom[1], bottom[2], bottom[3]}, {0, 255, 0, 255}));

    // A zero side is raised to 1 while the other side is kept, so the drawable becomes 1 by 40.
    view->setDrawableSize(0, 40);
    Drawable* resized = view->currentDrawable();
    EXPECT_EQ(resized->texture()->width(), 1u);
    EXPECT_EQ(resized->texture()->height(), 40u);
    EXPECT_EQ(view->depthStencilTexture()->height(), 40u);
}

TEST_F(ViewTest, MultisampleViewResolvesIntoTheDrawable) {
    Ref<View> view =
        View::make(m_device.get(), PixelFormat::RGBA8Unorm, PixelFormat::Depth32Float, 16, 16, 4);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->sampleCount(), 4u);
    Ref<Drawable> drawable = view->currentDrawable();
    RenderPassDescriptor* d = view->currentRenderPassDescriptor();
    ASSERT_TRUE(drawable && d);
    Texture* msaa = view->multisampleColorTexture();
    ASSERT_TRUE(msaa);
    EXPECT_EQ(msaa->sampleCount(), 4u);
    // Drawing goes to the multisample texture, and the single-sampled drawable only receives the
    // resolved result.
    EXPECT_EQ(d->colorAttachments[0].texture.get(), msaa);
    EXPECT_EQ(d->colorAttachments[0].resolveTexture.get(), drawable->texture());
    EXPECT_EQ(d->colorAttachments[0].storeAction, StoreAction::MultisampleResolve);
    EXPECT_EQ(drawable->texture()->sampleCount(), 1u);
    EXPECT_EQ(view->depthStencilTexture()->sampleCount(), 4u);

    // The top-left half: the edge through the anti-diagonal is resolved to a mix.
    Ref<RenderPipelineState> p = solidPipeline(PixelFormat::RGBA8Unorm, PixelFormat::Depth32Float, 4);
    // The sloping edge crosses the pixels where x + y = 15. Pixel (2, 2) lies well inside the
    // triangle and (13, 13) well outside, while the edge runs through the centre of (8, 7).
    const SolidVertex tri[] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}};
    Ref<Buffer> vertices = m_device->newBufferWithBytes(tri, sizeof tri, ResourceOptions{});
    UniformArena uniforms(m_device.get());
    d->colorAttachments[0].clearColor = {0, 1, 0, 1};
    Ref<CommandBuffer> cb = m_queue->commandBuffer();
    Ref<RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(*d);
    ASSERT_TRUE(e);
    e->setRenderPipelineState(p.get());
    e->setFragmentBuffer(uniforms.buffer(), uniforms.push(Color{1, 0, 0, 1}), 0);
    e->setVertexBuffer(vertices.get(), 0, 8);
    e->drawPrimitives(PrimitiveType::Triangle, 0, 3);
    e->endEncoding();
    cb->presentDrawable(drawable.get());
    runAndWait(cb);
    Pixels px = readRgba8(drawable->texture());
    EXPECT_TRUE(near(px.at(2, 2), k_red));
    EXPECT_TRUE(near(px.at(13, 13), k_green));
    Rgba edge = px.at(8, 7);
    EXPECT_GT(edge[0], 30);
    EXPECT_LT(edge[0], 225);
    // Each sample is either pure red or pure green, so whatever the share of each, the two
    // channels of the resolved pixel add up to about 255. Two samples of four, for example, give
    // roughly 128 of each.
    EXPECT_NEAR(int(edge[0]) + int(edge[1]), 255, 4);

    // Sample counts of 3 and 0 must yield no view and a message that names the count. Consuming
    // each message checks the text and keeps TearDown quiet.
    EXPECT_FALSE(View::make(m_device.get(), PixelFormat::RGBA8Unorm, PixelFormat::Invalid, 8, 8, 3));
    EXPECT_TRUE(m_log.consume("sample count 3"));
    EXPECT_FALSE(View::make(m_device.get(), PixelFormat::RGBA8Unorm, PixelFormat::Invalid, 8, 8, 0));
    EXPECT_TRUE(m_log.consume("sample count 0"));
}

TEST_F(ViewTest, ViewNeedsRenderableFormats) {
    // A block-compressed format cannot be a render target, so no view is made.
    EXPECT_FALSE(View::make(m_device.get(), PixelFormat::ASTC_4x4_sRGB, PixelFormat::Invalid, 8, 8));
    EXPECT_TRUE(m_log.consume("colour pixel format cannot be rendered to"));
    // A colour format in the depth position is refused as well, whereas Invalid further down is
    // accepted and means a view without a depth attachment.
    EXPECT_FALSE(View::make(m_device.get(), PixelFormat::BGRA8Unorm, PixelFormat::RGBA8Unorm, 8, 8));
    EXPECT_TRUE(m_log.consume("has no depth"));
    Ref<View> noDepth = View::make(m_device.get(), PixelFormat::RGBA8Unorm, PixelFormat::Invalid, 8, 8);
    ASSERT_TRUE(noDepth);
    EXPECT_FALSE(noDepth->currentRenderPassDescriptor()->depthAttachment.texture);
}

// ---------------------------------------------------------------- SDL

// The offscreen video driver gives SDL windows with GL contexts and no
// display, so the windowed path runs in CI too.
class SdlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Started once and kept: unloading the GL library at the end would
        // unload the driver, which leaves its allocations behind.
        static const std::string s_problem = [] {
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
            if (SDL_Init(SDL_INIT_VIDEO) != 0 || SDL_GL_LoadLibrary(nullptr) != 0) {
                return std::string(SDL_GetError());
            }
            return std::string();
        }();
        ASSERT_EQ(s_problem, "") << "SDL's offscreen video driver with OpenGL";
        // The flags from prepareSDLWindow are needed at creation, and as an argument it is
        // evaluated before SDL makes the window.
        m_window = SDL_CreateWindow("mtl test", 0, 0, 32, 32, prepareSDLWindow() | SDL_WINDOW_HIDDEN);
        ASSERT_TRUE(m_window) << SDL_GetError();
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, in which case there may be no window to destroy.
        if (m_window) {
            SDL_DestroyWindow(m_window);
        }
        // The tests keep their devices in local references, which are gone by now, so the log is
        // read after the device has been released.
        for (const std::string& message : m_log.remaining()) {
            ADD_FAILURE() << "unexpected message: " << message;
        }
    }

    // Draws red over the top half of the drawable and presents it.
    void drawAndPresent(Device* device) {
        // Builds everything from the given device alone, because this fixture does not derive from
        // GpuTest and has none of its helpers.
        Ref<CommandQueue> queue = device->newCommandQueue();
        Ref<View> view =
            View::make(device, PixelFormat::BGRA8Unorm, PixelFormat::Depth32Float_Stencil8, 32, 32);
        Ref<Library> lib = device->newLibraryWithData(k_solidLibrary, strlen(k_solidLibrary), nullptr);
        ASSERT_TRUE(lib);
        RenderPipelineDescriptor pd;
        pd.vertexFunction = lib->newFunctionWithName("solidVertex");
        pd.fragmentFunction = lib->newFunctionWithName("solidFragment");
        pd.vertexDescriptor.attributes[0] = {VertexFormat::Float3, 0, 8};
        pd.vertexDescriptor.layouts[8].stride = sizeof(SolidVertex);
        pd.colorAttachments[0].pixelFormat = PixelFormat::BGRA8Unorm;
        // Both formats must match the view's combined depth-stencil texture, which is attached to
        // the pass as depth and as stencil.
        pd.depthAttachmentPixelFormat = PixelFormat::Depth32Float_Stencil8;
        pd.stencilAttachmentPixelFormat = PixelFormat::Depth32Float_Stencil8;
        Ref<RenderPipelineState> p = device->newRenderPipelineStateWithDescriptor(pd, nullptr);
        ASSERT_TRUE(p);
        auto top = rect(-1, 1, 1, 0);
        Ref<Buffer> vertices = device->newBufferWithBytes(top.data(), sizeof top, ResourceOptions{});
        const Color red{1, 0, 0, 1};
        Ref<Buffer> color = device->newBufferWithBytes(&red, sizeof red, ResourceOptions{});

        Ref<CommandBuffer> cb = queue->commandBuffer();
        Ref<RenderCommandEncoder> e =
            cb->renderCommandEncoderWithDescriptor(*view->currentRenderPassDescriptor());
        e->setRenderPipelineState(p.get());
        e->setVertexBuffer(vertices.get(), 0, 8);
        e->setFragmentBuffer(color.get(), 0, 0);
        e->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4);
        e->endEncoding();
        // Still the drawable that the pass above rendered into, since it stays current until it is
        // presented.
        Ref<Drawable> drawable = view->currentDrawable();
        cb->presentDrawable(drawable.get());
        cb->commit();
        cb->waitUntilCompleted();
        // Waiting for the command buffer covers the present too, so the flag can be checked
        // straight away.
        EXPECT_TRUE(drawable->presented());
    }

    MessageLog m_log;
    SDL_Window* m_window = nullptr;
};

TEST_F(SdlTest, DeviceWithItsOwnContextPresentsToTheWindow) {
    std::string error;
    Ref<Device> device = createDeviceForSDLWindow(m_window, DeviceOptions{}, &error);
    ASSERT_TRUE(device) << error;
    drawAndPresent(device.get());
}

TEST_F(SdlTest, DeviceOverTheCallersContextGivesItBackAfterwards) {
    SDL_GLContext context = SDL_GL_CreateContext(m_window);
    ASSERT_TRUE(context) << SDL_GetError();
    ASSERT_EQ(SDL_GL_MakeCurrent(m_window, context), 0);
    {
        std::string error;
        Ref<Device> device = createDeviceOverCurrentContext(m_window, DeviceOptions{0, 0}, &error);
        ASSERT_TRUE(device) << error;
        EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr) << "the device thread owns it now";
        drawAndPresent(device.get());
    }
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
    // The blit put the drawable's top row at the top of the window, which GL
    // numbers last.
    uint8_t pixel[4] = {};
    glReadBuffer(GL_BACK);
    // In a window 32 pixels high, GL row 31 is the top one and falls in the red half; row 0, read
    // next, is the bottom one and shows the black clear colour.
    glReadPixels(16, 31, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_TRUE(near({pixel[0], pixel[1], pixel[2], pixel[3]}, k_red));
    glReadPixels(16, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_TRUE(near({pixel[0], pixel[1], pixel[2], pixel[3]}, {0, 0, 0, 255}));
    // Deleted only after the device that worked on this context is gone.
    SDL_GL_DeleteContext(context);
}

TEST_F(SdlTest, NoCurrentContextIsAClearError) {
    // Makes sure that this thread has no current context, whatever ran before, so the first call
    // meets exactly the case under test.
    SDL_GL_MakeCurrent(m_window, nullptr);
    std::string error;
    EXPECT_FALSE(createDeviceOverCurrentContext(m_window, DeviceOptions{}, &error));
    EXPECT_EQ(error, "no GL context is current on this thread");
    // Reuses the same string, so the check below also shows that a new error replaces the old text
    // rather than adding to it.
    EXPECT_FALSE(createDeviceForSDLWindow(nullptr, DeviceOptions{}, &error));
    EXPECT_EQ(error, "no SDL window was given");
}

} // namespace
