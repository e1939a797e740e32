// Opens an SDL2 window and draws a spinning textured quad through the
// Metal-shaped graphics layer, two frames in flight.
//
//   metal_demo [--frames N] [--no-vsync]
//
// Escape or closing the window ends it; --frames ends it after N frames.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include "metal/mtl.h"
#include "metal/mtl_textured.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Column-major rotation about z, squeezed to keep the quad square on screen.
void rotation(float angle, float aspect, float out[16]) {
    float c = std::cos(angle) * 0.7f;
    float s = std::sin(angle) * 0.7f;
    const float m[16] = {c / aspect, s, 0, 0, -s / aspect, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    memcpy(out, m, sizeof m);
}

int fail(const char* what, const std::string& why) {
    fprintf(stderr, "metal_demo: %s: %s\n", what, why.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    long maxFrames = -1;
    int swapInterval = 1;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--frames") && i + 1 < argc) {
            maxFrames = strtol(argv[++i], nullptr, 10);
        } else if (!strcmp(argv[i], "--no-vsync")) {
            swapInterval = 0;
        } else {
            fprintf(stderr, "usage: metal_demo [--frames N] [--no-vsync]\n");
            return 2;
        }
    }

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return fail("SDL_Init", SDL_GetError());
    }
    SDL_Window* window =
        SDL_CreateWindow("metal_demo", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                         mtl::prepareSDLWindow() | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        return fail("SDL_CreateWindow", SDL_GetError());
    }
    {
        std::string error;
        mtl::DeviceOptions options;
        options.swapInterval = swapInterval;
        mtl::Ref<mtl::Device> device = mtl::createDeviceForSDLWindow(window, options, &error);
        if (!device) {
            return fail("graphics", error);
        }
        printf("metal_demo: %s\n", device->name().c_str());
        int width = 0;
        int height = 0;
        SDL_GL_GetDrawableSize(window, &width, &height);
        mtl::Ref<mtl::View> view = mtl::View::make(device.get(), mtl::PixelFormat::BGRA8Unorm,
                                                   mtl::PixelFormat::Depth32Float_Stencil8, width, height);
        mtl::Ref<mtl::CommandQueue> queue = device->newCommandQueue();

        mtl::Ref<mtl::Error> libraryError;
        mtl::Ref<mtl::Library> library =
            device->newLibraryWithData(mtl::k_texturedLibrary, strlen(mtl::k_texturedLibrary), &libraryError);
        if (!library) {
            return fail("shaders", libraryError->localizedDescription());
        }
        mtl::RenderPipelineDescriptor pd =
            mtl::texturedPipelineDescriptor(library.get(), mtl::PixelFormat::BGRA8Unorm);
        pd.label = "quad";
        pd.depthAttachmentPixelFormat = mtl::PixelFormat::Depth32Float_Stencil8;
        pd.stencilAttachmentPixelFormat = mtl::PixelFormat::Depth32Float_Stencil8;
        mtl::Ref<mtl::Error> pipelineError;
        mtl::Ref<mtl::RenderPipelineState> pipeline =
            device->newRenderPipelineStateWithDescriptor(pd, &pipelineError);
        if (!pipeline) {
            return fail("pipeline", pipelineError->localizedDescription());
        }

        // A checkerboard with a red top row, so the orientation shows.
        constexpr int k_size = 64;
        static uint8_t texels[k_size * k_size * 4];
        for (int y = 0; y < k_size; ++y) {
            for (int x = 0; x < k_size; ++x) {
                uint8_t* p = &texels[(y * k_size + x) * 4];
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
        mtl::Ref<mtl::Texture> texture = device->newTextureWithDescriptor(td);
        texture->replaceRegion(mtl::Region::make2D(0, 0, k_size, k_size), 0, texels, k_size * 4);
        mtl::SamplerDescriptor sd;
        sd.minFilter = mtl::SamplerMinMagFilter::Linear;
        sd.magFilter = mtl::SamplerMinMagFilter::Linear;
        mtl::Ref<mtl::SamplerState> sampler = device->newSamplerStateWithDescriptor(sd);

        const mtl::TexturedVertex quad[] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
        mtl::Ref<mtl::Buffer> vertices =
            device->newBufferWithBytes(quad, sizeof quad, mtl::ResourceOptions{});
        // The texture as it is: a white tint.
        const float white[4] = {1, 1, 1, 1};
        mtl::Ref<mtl::Buffer> tint = device->newBufferWithBytes(white, sizeof white, mtl::ResourceOptions{});
        mtl::Ref<mtl::Buffer> uniforms[2] = {
            device->newBufferWithLength(256, mtl::ResourceOptions::CPUCacheModeWriteCombined),
            device->newBufferWithLength(256, mtl::ResourceOptions::CPUCacheModeWriteCombined)};
        mtl::Ref<mtl::Semaphore> inFlight = mtl::Semaphore::make(2);

        bool running = true;
        uint32_t start = SDL_GetTicks();
        uint32_t lastReport = start;
        long frame = 0;
        while (running && (maxFrames < 0 || frame < maxFrames)) {
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
                if (event.type == SDL_QUIT ||
                    (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_ESCAPE)) {
                    running = false;
                } else if (event.type == SDL_WINDOWEVENT &&
                           event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    SDL_GL_GetDrawableSize(window, &width, &height);
                    view->setDrawableSize(width, height);
                }
            }
            inFlight->wait();
            float seconds = float(SDL_GetTicks() - start) / 1000.0f;
            float mvp[16];
            rotation(seconds, float(view->drawableWidth()) / float(view->drawableHeight()), mvp);
            mtl::Buffer* u = uniforms[frame % 2].get();
            memcpy(u->contents(), mvp, sizeof mvp);

            mtl::Ref<mtl::CommandBuffer> cb = queue->commandBufferWithUnretainedReferences();
            cb->addCompletedHandler([inFlight](mtl::CommandBuffer*) { inFlight->signal(); });
            mtl::RenderPassDescriptor* pass = view->currentRenderPassDescriptor();
            if (pass) {
                pass->colorAttachments[0].clearColor = {0.1, 0.12, 0.16, 1.0};
                mtl::Ref<mtl::RenderCommandEncoder> e = cb->renderCommandEncoderWithDescriptor(*pass);
                if (e) {
                    e->pushDebugGroup("quad");
                    e->setRenderPipelineState(pipeline.get());
                    e->setVertexBuffer(u, 0, 0);
                    e->setFragmentBuffer(tint.get(), 0, 0);
                    e->setVertexBuffer(vertices.get(), 0, 8);
                    e->setFragmentTexture(texture.get(), 0);
                    e->setFragmentSamplerState(sampler.get(), 0);
                    e->drawPrimitives(mtl::PrimitiveType::TriangleStrip, 0, 4);
                    e->popDebugGroup();
                    e->endEncoding();
                }
                cb->presentDrawable(view->currentDrawable());
            }
            cb->commit();
            ++frame;
            uint32_t now = SDL_GetTicks();
            if (now - lastReport >= 2000) {
                printf("metal_demo: %.1f frames per second\n", double(frame) * 1000.0 / double(now - start));
                lastReport = now;
            }
        }
        // Every frame in flight completes before the objects go.
        inFlight->wait();
        inFlight->wait();
        printf("metal_demo: %ld frames\n", frame);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
