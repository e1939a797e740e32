// Opens a window through the application shell and draws a spinning textured
// quad through the Metal-shaped graphics layer under the shell's Metal view,
// two frames in flight, printing the frame rate every two seconds.
//
//   metal_demo [--frames N] [--swap-interval N]
//
// Escape or closing the window ends it; --frames ends it after N frames.
#include "metal/mtl.h"
#include "metal/mtl_textured.h"
#include "shell/yl_shell.h"
#include "shell_metal/yl_shell_metal.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Runs a render loop that keeps up to two frames queued on the GPU. main fills a YlShellDesc whose
// callbacks share one Demo through userData: onInit builds the GPU objects, onFrame encodes and
// commits a frame, and onCleanup waits for the GPU before dropping them. The inFlight semaphore
// ties these together, as a frame takes a slot before it writes its uniform buffer and the
// completion handler gives the slot back. It is created last, so a null inFlight tells onFrame and
// onCleanup that setup did not finish.
constexpr uint32_t k_keyEscape = 27;

using Clock = std::chrono::steady_clock;

// Column-major rotation about z, squeezed to keep the quad square on screen.
void rotation(float angle, float aspect, float out[16]) {
    float c = std::cos(angle) * 0.7f;
    float s = std::sin(angle) * 0.7f;
    // The division by aspect comes after the rotation and applies to the x output of both columns,
    // so the quad turns without shearing. At angle 0 on 640 by 480, x scales by 0.7 / 1.333 =
    // 0.525 and y by 0.7, which is 168 pixels from the centre either way.
    const float m[16] = {c / aspect, s, 0, 0, -s / aspect, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    memcpy(out, m, sizeof m);
}

// The command buffers are made without retained references, so the references held here keep the
// GPU objects alive while frames still use them.
struct Demo {
    // Negative means no limit.
    long maxFrames = -1;
    long frame = 0;
    Clock::time_point start;
    Clock::time_point lastReport;
    mtl::Ref<mtl::CommandQueue> queue;
    mtl::Ref<mtl::RenderPipelineState> pipeline;
    mtl::Ref<mtl::Texture> texture;
    mtl::Ref<mtl::SamplerState> sampler;
    mtl::Ref<mtl::Buffer> vertices;
    mtl::Ref<mtl::Buffer> tint;
    // One per frame in flight, so the CPU can write one while the GPU still reads the other.
    mtl::Ref<mtl::Buffer> uniforms[2];
    mtl::Ref<mtl::Semaphore> inFlight;
};

// Returns false so that a failing step can report, ask for the quit and leave in a single return
// statement.
bool fail(const char* what, const std::string& why) {
    fprintf(stderr, "metal_demo: %s: %s\n", what, why.c_str());
    ylShell_requestQuit();
    return false;
}

bool makeResources(Demo& demo) {
    auto* device = static_cast<mtl::Device*>(ylShell_graphicsDevice());
    if (!device) {
        return fail("graphics", "no device");
    }
    printf("metal_demo: %s\n", device->name().c_str());
    demo.queue = device->newCommandQueue();

    mtl::Ref<mtl::Error> libraryError;
    mtl::Ref<mtl::Library> library =
        device->newLibraryWithData(mtl::k_texturedLibrary, strlen(mtl::k_texturedLibrary), &libraryError);
    if (!library) {
        return fail("shaders", libraryError->localizedDescription());
    }
    mtl::RenderPipelineDescriptor pd = mtl::texturedPipelineDescriptor(library.get(), mtl::PixelFormat::BGRA8Unorm);
    pd.label = "quad";
    // A pipeline's attachment formats have to match the pass it draws in, so depth and stencil are
    // named here although the quad uses neither.
    pd.depthAttachmentPixelFormat = mtl::PixelFormat::Depth32Float_Stencil8;
    pd.stencilAttachmentPixelFormat = mtl::PixelFormat::Depth32Float_Stencil8;
    mtl::Ref<mtl::Error> pipelineError;
    demo.pipeline = device->newRenderPipelineStateWithDescriptor(pd, &pipelineError);
    if (!demo.pipeline) {
        return fail("pipeline", pipelineError->localizedDescription());
    }

    // A checkerboard with a red top row, so the orientation shows.
    constexpr int k_size = 64;
    static uint8_t texels[k_size * k_size * 4];
    for (int y = 0; y < k_size; ++y) {
        for (int x = 0; x < k_size; ++x) {
            uint8_t* p = &texels[(y * k_size + x) * 4];
            // Cells are 8 texels wide and light where the two cell indices add up to an even
            // number: (8, 8) gives 1 + 1 = 2 and is light, (0, 8) gives 0 + 1 = 1 and is dark.
            bool light = ((x / 8) + (y / 8)) % 2 == 0;
            p[0] = y < 8 ? 230 : (light ? 240 : 40);
            p[1] = y < 8 ? 40 : (light ? 240 : 90);
            p[2] = y < 8 ? 40 : (light ? 240 : 160);
            p[3] = 255;
        }
    }
    mtl::TextureDescriptor td;
    td.pixelFormat = mtl::PixelFormat::RGBA8Unorm_sRGB;
    td.width = k_size;
    td.height = k_size;
    demo.texture = device->newTextureWithDescriptor(td);
    // The last argument is the length of a row in bytes, 64 * 4 = 256.
    demo.texture->replaceRegion(mtl::Region::make2D(0, 0, k_size, k_size), 0, texels, k_size * 4);
    mtl::SamplerDescriptor sd;
    sd.minFilter = mtl::SamplerMinMagFilter::Linear;
    sd.magFilter = mtl::SamplerMinMagFilter::Linear;
    demo.sampler = device->newSamplerStateWithDescriptor(sd);

    // Strip order: the first three corners make one triangle and the last three the other. The top
    // corners have v = 0, which puts the first texel row, the red one, at the top.
    const mtl::TexturedVertex quad[] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
    demo.vertices = device->newBufferWithBytes(quad, sizeof quad, mtl::ResourceOptions{});
    // The texture as it is: a white tint.
    const float white[4] = {1, 1, 1, 1};
    demo.tint = device->newBufferWithBytes(white, sizeof white, mtl::ResourceOptions{});
    for (mtl::Ref<mtl::Buffer>& buffer : demo.uniforms) {
        // The matrix takes 64 of the 256 bytes. Write-combined memory suits data the CPU writes
        // and does not read back.
        buffer = device->newBufferWithLength(256, mtl::ResourceOptions::CPUCacheModeWriteCombined);
    }
    // The count has to equal the number of uniform buffers. This stays the last step, because
    // onFrame takes a non-null semaphore to mean that everything above exists.
    demo.inFlight = mtl::Semaphore::make(2);
    return true;
}

// The result of makeResources can be dropped: a failure has already asked for the quit, and
// onFrame stops on the null semaphore.
void onInit(void* userData) {
    auto* demo = static_cast<Demo*>(userData);
    demo->start = demo->lastReport = Clock::now();
    makeResources(*demo);
}

bool onFrame(void* userData) {
    auto* demo = static_cast<Demo*>(userData);
    if (!demo->inFlight) {
        return false;
    }
    auto* pass = static_cast<mtl::RenderPassDescriptor*>(ylShell_currentRenderPassDescriptor());
    auto* drawable = static_cast<mtl::Drawable*>(ylShell_currentDrawable());
    // Leaving before the wait matters, since a slot taken without a commit would never be
    // signalled back. A skipped frame is not counted either.
    if (!pass || !drawable) {
        return true;
    }
    // Blocks while two frames are unfinished. Frame 2 therefore gets past this point only after an
    // earlier frame has completed, which frees buffer 2 % 2 = 0 for writing.
    demo->inFlight->wait();
    const Clock::time_point now = Clock::now();
    const float seconds = std::chrono::duration<float>(now - demo->start).count();
    float mvp[16];
    rotation(seconds, float(ylShell_width()) / float(ylShell_height()), mvp);
    mtl::Buffer* u = demo->uniforms[demo->frame % 2].get();
    memcpy(u->contents(), mvp, sizeof mvp);

    mtl::Ref<mtl::CommandBuffer> cb = demo->queue->commandBufferWithUnretainedReferences();
    mtl::Ref<mtl::Semaphore> inFlight = demo->inFlight;
    // Added before the commit. The handler holds its own reference to the semaphore, so it does
    // not depend on the Demo.
    cb->addCompletedHandler([inFlight](mtl::CommandBuffer*) { inFlight->signal(); });
    pass->colorAttachments[0].loadAction = mtl::LoadAction::Clear;
    pass->colorAttachments[0].clearColor = {0.1, 0.12, 0.16, 1.0};
    mtl::Ref<mtl::RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(*pass);
    // Without an encoder the command buffer is still committed, so its handler runs and returns
    // the slot.
    if (e) {
        e->pushDebugGroup("quad");
        e->setRenderPipelineState(demo->pipeline.get());
        e->setVertexBuffer(u, 0, 0);
        e->setFragmentBuffer(demo->tint.get(), 0, 0);
        e->setVertexBuffer(demo->vertices.get(), 0, 8);
        e->setFragmentTexture(demo->texture.get(), 0);
        e->setFragmentSamplerState(demo->sampler.get(), 0);
        e->drawPrimitives(mtl::PrimitiveType::TriangleStrip, 0, 4);
        e->popDebugGroup();
        e->endEncoding();
    }
    cb->presentDrawable(drawable);
    cb->commit();
    ++demo->frame;
    // The figure is an average since the start and not over the last two seconds: 240 frames after
    // 4 seconds print as 60.0.
    if (now - demo->lastReport >= std::chrono::seconds(2)) {
        printf("metal_demo: %.1f frames per second\n", double(demo->frame) / double(seconds));
        fflush(stdout);
        demo->lastReport = now;
    }
    return demo->maxFrames < 0 || demo->frame < demo->maxFrames;
}

void onEvent(const YlShellEvent* event, void*) {
    if (event->type == YlShellEventType::keyDown && event->keyCode == k_keyEscape) {
        ylShell_requestQuit();
    }
}

void onCleanup(void* userData) {
    auto* demo = static_cast<Demo*>(userData);
    // Taking both slots proves that both frames have completed, as a slot comes back only from a
    // completion handler. With a null semaphore no frame was ever committed.
    if (demo->inFlight) {
        // Every frame in flight completes before the objects go.
        demo->inFlight->wait();
        demo->inFlight->wait();
    }
    // Printed before the reset below, which sets the counter back to zero.
    printf("metal_demo: %ld frames\n", demo->frame);
    *demo = Demo();
}

void onFail(const char* message, void*) {
    fprintf(stderr, "metal_demo: %s\n", message);
}

} // namespace

int main(int argc, char** argv) {
    Demo demo;
    YlShellDesc desc{};
    for (int i = 1; i < argc; ++i) {
        // An option given last without its value fails this test and ends in the usage text with
        // exit code 2.
        if (!strcmp(argv[i], "--frames") && i + 1 < argc) {
            demo.maxFrames = strtol(argv[++i], nullptr, 10);
        } else if (!strcmp(argv[i], "--swap-interval") && i + 1 < argc) {
            desc.swapInterval = atoi(argv[++i]);
        } else {
            fprintf(stderr, "usage: metal_demo [--frames N] [--swap-interval N]\n");
            return 2;
        }
    }
    desc.init = onInit;
    desc.frame = onFrame;
    desc.cleanup = onCleanup;
    desc.event = onEvent;
    desc.fail = onFail;
    desc.userData = &demo;
    desc.windowTitle = "metal_demo";
    desc.width = 640;
    desc.height = 480;
    desc.highDpi = true;
    desc.graphics = ylShellMetal_provider();
    return ylShell_run(&desc) ? 0 : 1;
}
