// The program entry over the headless shell beside a bare SDL program.
//
// Start-up: from nothing to the end of the first frame, headless and without a
// graphics layer (runtime start, entry, shell start, init, the first frame),
// and the shut-down after it, beside SDL_Init(SDL_INIT_EVENTS), the first
// SDL_PollEvent and SDL_Quit.
// Loop: N frames with 4 key events forwarded to the engine's event callback in
// each, beside N rounds of pushing 4 user events into SDL's queue and polling
// them out; per iteration both sides run the same N frames. The headless shell
// takes its events from a script that it scans whole before every frame, so
// one run of the shell lasts N frames (its start and stop included): N = 16
// keeps the script short, N = 64 shows what the scan costs.
//
// No runtime is started by main: the start-up measures it, and the loop starts
// it once through the entry.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "yl_runtime/yl_runtime.h"
#include "yl_shell/entry.h"
#include "yl_shell/program_entry.h"

yorla::YorlaEntry yorla::entry_instance{};

namespace {

using namespace yorla;

constexpr int k_eventsPerFrame = 4;

uint64_t s_events = 0;

void countEvent(const YlShellEvent* event) {
    s_events += event->keyCode;
}

YlShellDesc headless(YlShellDesc desc, int64_t frames) {
    desc.graphics = nullptr;
    desc.headless.enabled = true;
    desc.headless.frameCount = frames;
    return desc;
}

void BM_StartupToFirstFrame_Engine(benchmark::State& state) {
    for (auto _ : state) {
        entry_instance = YorlaEntry{"Bench", nullptr, nullptr, nullptr, nullptr, nullptr};
        const YlShellDesc desc = headless(ylSokol_applicationDesc(0, nullptr), 1);
        benchmark::DoNotOptimize(ylShell_run(&desc));
    }
}
BENCHMARK(BM_StartupToFirstFrame_Engine);

void BM_StartupToFirstFrame_SDL(benchmark::State& state) {
    for (auto _ : state) {
        SDL_Init(SDL_INIT_EVENTS);
        SDL_Event event;
        benchmark::DoNotOptimize(SDL_PollEvent(&event));
        SDL_Quit();
    }
}
BENCHMARK(BM_StartupToFirstFrame_SDL);

// The runtime's own start and stop, a part of the engine's start-up above.
void BM_StartupPart_RuntimeStartAndShut(benchmark::State& state) {
    for (auto _ : state) {
        ylRuntime_init(nullptr);
        ylRuntime_shut();
    }
}
BENCHMARK(BM_StartupPart_RuntimeStartAndShut);

void BM_FrameLoop4Events_Engine(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    entry_instance = YorlaEntry{"Bench", nullptr, nullptr, nullptr, nullptr, nullptr};
    YlShellDesc desc = headless(ylSokol_applicationDesc(0, nullptr), frames);
    // The runtime stays up across the runs: their clean-up is not the loop's cost.
    desc.cleanup = nullptr;
    std::vector<YlShellScriptStep> script;
    for (int frame = 0; frame < frames; ++frame) {
        for (int i = 0; i < k_eventsPerFrame; ++i) {
            YlShellScriptStep step{};
            step.beforeFrame = frame;
            step.type = YlShellScriptStepType::event;
            step.event.type = YlShellEventType::keyDown;
            step.event.keyCode = 'a' + static_cast<uint32_t>(i);
            step.event.mouseButton = YlShellMouseButton::none;
            script.push_back(step);
        }
    }
    desc.headless.script = script.data();
    desc.headless.scriptCount = script.size();
    entry_sokolEventCallback = countEvent;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ylShell_run(&desc));
    }
    entry_sokolEventCallback = nullptr;
    benchmark::DoNotOptimize(s_events);
    ylRuntime_shut();
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_FrameLoop4Events_Engine)->Arg(16)->Arg(64);

void BM_FrameLoop4Events_SDL(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    SDL_Init(SDL_INIT_EVENTS);
    const uint32_t type = SDL_RegisterEvents(1);
    for (auto _ : state) {
        for (int frame = 0; frame < frames; ++frame) {
            for (int i = 0; i < k_eventsPerFrame; ++i) {
                SDL_Event event{};
                event.type = type;
                event.user.code = 'a' + i;
                SDL_PushEvent(&event);
            }
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
                s_events += static_cast<uint64_t>(event.user.code);
            }
        }
    }
    benchmark::DoNotOptimize(s_events);
    SDL_Quit();
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_FrameLoop4Events_SDL)->Arg(16)->Arg(64);

} // namespace

BENCHMARK_MAIN();
