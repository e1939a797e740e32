// Drawing through the Metal-shaped layer: the shell's Metal view hands out
// its device, drawable and render pass descriptor; the demo encodes and presents.
#include "demo_graphics.h"

#include "metal/mtl_device.h"
#include "metal/mtl_library.h"
#include "shell_metal/yl_shell_metal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Draws a cleared background and a checkered square per pointer, with one frame in flight.
// demoGraphics_start has to succeed first: it builds the queue and pipeline into s_metal, and the
// draw, read and stop functions do nothing without it. Each draw waits for the previous command
// buffer, then records, presents and commits a new one, and keeps it with the drawable's texture.
// demoGraphics_readPixel and demoGraphics_stop wait on that same command buffer before they touch
// the results or release them.
const char* const k_vertexSource = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
void main() {
    // One triangle over the whole target; the scissor picks the square.
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// The cells are 12 pixels wide and fixed to the framebuffer, so the pattern stays put while a
// square moves over it. Pixel x 30 in the first row of cells is in cell 2 and white; x 18 is in
// cell 1 and dark.
const char* const k_fragmentSource = R"(#version 450
layout(location = 0) out vec4 colour;
void main() {
    vec2 cell = floor(gl_FragCoord.xy / 12.0);
    colour = vec4(mix(vec3(1.0), vec3(0.1, 0.1, 0.2), mod(cell.x + cell.y, 2.0)), 1.0);
}
)";

// The last two members describe the most recent committed frame and stay null until there is one.
struct MetalState {
    mtl::Ref<mtl::CommandQueue> queue;
    mtl::Ref<mtl::RenderPipelineState> pipeline;
    mtl::Ref<mtl::CommandBuffer> lastCommands;
    mtl::Ref<mtl::Texture> lastTexture;
};

// Null before a successful start and after the stop.
MetalState* s_metal = nullptr;

bool report(const std::string& error) {
    std::fprintf(stderr, "shell_demo: %s\n", error.c_str());
    return false;
}

} // namespace

const char* demoGraphics_name() {
    return "Metal-shaped layer";
}

const YlShellGraphicsProvider* demoGraphics_provider() {
    return ylShellMetal_provider();
}

bool demoGraphics_start() {
    auto* device = static_cast<mtl::Device*>(ylShell_graphicsDevice());
    if (device == nullptr) {
        return report("no graphics device");
    }
    std::string error;
    const std::string library =
        mtl::makeLibraryData({{mtl::FunctionType::Vertex, "demoVertex", k_vertexSource},
                              {mtl::FunctionType::Fragment, "demoFragment", k_fragmentSource}},
                             &error);
    mtl::Ref<mtl::Error> libraryError;
    // An empty library means that building the data failed and left its reason in error, so the
    // device is not asked at all.
    mtl::Ref<mtl::Library> functions =
        library.empty() ? mtl::Ref<mtl::Library>()
                        : device->newLibraryWithData(library.data(), library.size(), &libraryError);
    if (!functions) {
        // Replaces the text only if the device was the one to fail; otherwise error still holds
        // the message from makeLibraryData.
        if (libraryError) {
            error = libraryError->localizedDescription();
        }
        return report("the demo's shaders did not build: " + error);
    }
    mtl::RenderPipelineDescriptor pipeline;
    pipeline.label = "demo squares";
    // The names have to match those given to makeLibraryData above.
    pipeline.vertexFunction = functions->newFunctionWithName("demoVertex");
    pipeline.fragmentFunction = functions->newFunctionWithName("demoFragment");
    // demoGraphics_readPixel depends on this byte order.
    pipeline.colorAttachments[0].pixelFormat = mtl::PixelFormat::BGRA8Unorm;
    pipeline.depthAttachmentPixelFormat = mtl::PixelFormat::Depth32Float_Stencil8;
    pipeline.stencilAttachmentPixelFormat = mtl::PixelFormat::Depth32Float_Stencil8;
    mtl::Ref<mtl::Error> pipelineError;
    auto* state = new MetalState();
    state->queue = device->newCommandQueue();
    state->pipeline = device->newRenderPipelineStateWithDescriptor(pipeline, &pipelineError);
    if (!state->pipeline) {
        delete state;
        return report("the demo's pipeline did not build: " +
                      (pipelineError ? pipelineError->localizedDescription() : std::string("unknown")));
    }
    // Published only once the pipeline exists, so the other functions never see a half-built
    // state.
    s_metal = state;
    return true;
}

void demoGraphics_stop() {
    if (s_metal == nullptr) {
        return;
    }
    // The GPU has to finish the last frame before its objects are released.
    if (s_metal->lastCommands) {
        s_metal->lastCommands->waitUntilCompleted();
    }
    delete s_metal;
    s_metal = nullptr;
}

void demoGraphics_draw(double seconds, const DemoPointer* pointers, int count) {
    if (s_metal == nullptr) {
        return;
    }
    // One frame in flight: the wait also paces the loop at the display's rate.
    if (s_metal->lastCommands) {
        s_metal->lastCommands->waitUntilCompleted();
    }
    auto* pass = static_cast<mtl::RenderPassDescriptor*>(ylShell_currentRenderPassDescriptor());
    auto* drawable = static_cast<mtl::Drawable*>(ylShell_currentDrawable());
    // The previous command buffer and texture stay in place, so a pixel read after a skipped frame
    // comes from the last one drawn.
    if (pass == nullptr || drawable == nullptr) {
        return;
    }
    pass->colorAttachments[0].loadAction = mtl::LoadAction::Clear;
    // Each channel swings between 0.1 and 0.9. At 0 seconds red is 0.5, green about 0.86 and blue
    // about 0.20.
    pass->colorAttachments[0].clearColor =
        mtl::ClearColor{0.5 + 0.4 * std::sin(seconds), 0.5 + 0.4 * std::sin(seconds * 0.7 + 2.0),
                        0.5 + 0.4 * std::sin(seconds * 1.3 + 4.0), 1.0};
    mtl::Ref<mtl::CommandBuffer> commands = s_metal->queue->commandBuffer();
    mtl::Ref<mtl::RenderCommandEncoder> encoder = commands->renderCommandEncoderWithDescriptor(*pass);
    if (encoder) {
        encoder->setRenderPipelineState(s_metal->pipeline.get());
        const int width = ylShell_width();
        const int height = ylShell_height();
        const int half = static_cast<int>(24 * ylShell_dpiScale());
        for (int i = 0; i < count; ++i) {
            const int x0 = std::clamp(static_cast<int>(pointers[i].x) - half, 0, width);
            const int y0 = std::clamp(static_cast<int>(pointers[i].y) - half, 0, height);
            const int x1 = std::clamp(static_cast<int>(pointers[i].x) + half, 0, width);
            const int y1 = std::clamp(static_cast<int>(pointers[i].y) + half, 0, height);
            // Clamping keeps the rectangle inside the target, as Metal demands of a scissor. With
            // half 24, a pointer at x 10 gives 0 to 34, while one at x -50 gives 0 to 0 and is
            // skipped.
            if (x1 <= x0 || y1 <= y0) {
                continue;
            }
            encoder->setScissorRect(mtl::ScissorRect{static_cast<uint64_t>(x0), static_cast<uint64_t>(y0),
                                                     static_cast<uint64_t>(x1 - x0),
                                                     static_cast<uint64_t>(y1 - y0)});
            // No vertex buffer is bound: the shader derives the three corners from the vertex
            // index.
            encoder->drawPrimitives(mtl::PrimitiveType::Triangle, 0, 3);
        }
        encoder->endEncoding();
    }
    // Kept so that the pixels can be read after the drawable has been presented.
    s_metal->lastTexture = drawable->texture();
    commands->presentDrawable(drawable);
    commands->commit();
    s_metal->lastCommands = commands;
}

bool demoGraphics_readPixel(int x, int y, uint8_t rgba[4]) {
    if (s_metal == nullptr || !s_metal->lastTexture) {
        return false;
    }
    // The pixels are complete only once the GPU has finished the frame.
    if (s_metal->lastCommands) {
        s_metal->lastCommands->waitUntilCompleted();
    }
    uint8_t bgra[4] = {};
    s_metal->lastTexture->getBytes(
        bgra, 4, mtl::Region::make2D(static_cast<uint64_t>(x), static_cast<uint64_t>(y), 1, 1), 0);
    // Swaps red and blue: stored bytes 50 128 220 255 come out as 220 128 50 255.
    rgba[0] = bgra[2];
    rgba[1] = bgra[1];
    rgba[2] = bgra[0];
    rgba[3] = bgra[3];
    return true;
}
