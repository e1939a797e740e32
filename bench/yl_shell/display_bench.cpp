// A cleared frame of the headless shell's 1280 x 720 drawable: through the
// engine's display and GPU back end (pass, commit, present), beside the same
// clear on the graphics layer directly as the shell demo does it (the shell's
// pass descriptor, an encoder that only clears, present, commit) with one
// frame in flight as the demo keeps, and with two as the back end keeps. Each
// benchmark runs inside one frame of a headless shell.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "bench_main.h"
#include "metal/mtl.h"
#include "shell/yl_shell.h"
#include "shell_metal/yl_shell_metal.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_runtime/yl_log.h"
#include "yl_shell/display_factory.h"
#include "yl_shell/entry.h"

yorla::YorlaEntry yorla::entry_instance{};

namespace {

using namespace yorla;

// Runs `body` in the first frame of a headless shell with the Metal view.
void inShellFrame(benchmark::State& state, const std::function<void()>& body) {
    static const std::function<void()>* s_body;
    s_body = &body;
    YlShellDesc desc{};
    desc.frame = [](void*) {
        (*s_body)();
        return false;
    };
    desc.width = 1280;
    desc.height = 720;
    desc.graphics = ylShellMetal_provider();
    desc.headless.enabled = true;
    desc.headless.frameCount = 1;
    if (!ylShell_run(&desc)) {
        state.SkipWithError("no headless graphics");
    }
}

void BM_ClearedFrame_Display(benchmark::State& state) {
    inShellFrame(state, [&] {
        Display* display = display_createDefault();
        WindowFlags flags;
        display_setupWindowFlags(&flags, GraphicsPlumbingType::Metal);
        GraphicsPlumbing* graphics = display_open(*display, display_getBestDisplayMode(*display), flags);
        float green = 0.0f;
        for (auto _ : state) {
            green = green > 0.9f ? 0.0f : green + 0.1f;
            Graphics_clearBackBuffer(*graphics, display->width(), display->height(),
                                     Color4{0.2f, green, 0.4f, 1});
            graphics->commitFrame();
            graphics->present(VSync::Off);
        }
        display_destroyDisplay(display);
    });
}
BENCHMARK(BM_ClearedFrame_Display)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Arg: frames in flight; the demo keeps 1, the back end 2.
void BM_ClearedFrame_Layer(benchmark::State& state) {
    const size_t inFlight = size_t(state.range(0));
    inShellFrame(state, [&] {
        auto* device = static_cast<mtl::Device*>(ylShell_graphicsDevice());
        mtl::Ref<mtl::CommandQueue> queue = device->newCommandQueue();
        std::vector<mtl::Ref<mtl::CommandBuffer>> frames(inFlight);
        size_t next = 0;
        double green = 0.0;
        for (auto _ : state) {
            green = green > 0.9 ? 0.0 : green + 0.1;
            if (frames[next]) {
                frames[next]->waitUntilCompleted();
            }
            auto* pass = static_cast<mtl::RenderPassDescriptor*>(ylShell_currentRenderPassDescriptor());
            auto* drawable = static_cast<mtl::Drawable*>(ylShell_currentDrawable());
            pass->colorAttachments[0].loadAction = mtl::LoadAction::Clear;
            pass->colorAttachments[0].clearColor = mtl::ClearColor{0.2, green, 0.4, 1.0};
            mtl::Ref<mtl::CommandBuffer> commands = queue->commandBuffer();
            mtl::Ref<mtl::RenderCommandEncoder> encoder = commands->renderCommandEncoderWithDescriptor(*pass);
            encoder->endEncoding();
            commands->presentDrawable(drawable);
            commands->commit();
            frames[next] = commands;
            next = (next + 1) % inFlight;
        }
        for (mtl::Ref<mtl::CommandBuffer>& commands : frames) {
            if (commands) {
                commands->waitUntilCompleted();
            }
        }
    });
}
BENCHMARK(BM_ClearedFrame_Layer)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        ylLog_setLevel(0, YL_LOG_WARNING); // the display's info entries
        run();
    });
}
