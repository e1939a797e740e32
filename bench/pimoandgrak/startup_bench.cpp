// The game's start over the headless shell beside a bare SDL program, and one
// frame of the application without a world.
//
// Start-up: from nothing (the runtime not started) to the end of the first
// frame: runtime, settings, remote storage, the asset cache over the depot
// beside the program, null audio, null display, the application's start-up
// and one frame; beside SDL_Init(SDL_INIT_EVENTS) and the first SDL_PollEvent.
// The time is taken by hand up to the end of the first frame; the shut-downs
// after it (the game's, SDL_Quit) are shown apart as "whole_run_ms". The frame
// limiter and vsync are off (maxFrameRate 0, vsync 0), so the first frame ends
// without waiting for the null device's emulated display.
// Frame: doFrame and processAppEvents of a started application whose flow
// rests (no world loaded), on the null display without vsync.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>

#include "pimoandgrak/game_app.h"
#include "pimoandgrak/game_entry.h"
#include "pimoandgrak/settings.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_shell/program_entry.h"
#include "yl_shell/remote_storage.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point s_firstFrameEnd;
bool s_firstFrameDone = false;

// The game's frame, noting when the first one ends.
bool timedFrame() {
    bool more = pimoandgrak::pimoAndGrak_frame();
    if (!s_firstFrameDone) {
        s_firstFrameEnd = Clock::now();
        s_firstFrameDone = true;
    }
    return more;
}

double seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

yorla::YorlaEntry yorla::entry_instance = {"Tumbleroot", nullptr, pimoandgrak::pimoAndGrak_entry,
                                           pimoandgrak::pimoAndGrak_init, pimoandgrak::pimoAndGrak_shut, timedFrame};

namespace {

using namespace pimoandgrak;

char s_program[] = "tumbleroot";
char s_headless[] = "--headless";
char s_graphics[] = "--graphics-backEnd=null";
char s_audio[] = "--audio-backEnd=Null";
char s_frameRate[] = "--maxFrameRate=0";
char s_vsync[] = "--vsync=0";
char* s_argv[] = {s_program, s_headless, s_graphics, s_audio, s_frameRate, s_vsync, nullptr};

void BM_StartToFirstFrame_Game(benchmark::State& state) {
    double whole = 0;
    for (auto _ : state) {
        s_firstFrameDone = false;
        Clock::time_point start = Clock::now();
        YlShellDesc desc = ylSokol_applicationDesc(6, s_argv);
        desc.graphics = nullptr;
        desc.headless.enabled = true;
        desc.headless.frameCount = 1;
        benchmark::DoNotOptimize(ylShell_run(&desc));
        Clock::time_point end = Clock::now();
        if (!s_firstFrameDone) {
            state.SkipWithError("no frame ran");
            return;
        }
        state.SetIterationTime(seconds(start, s_firstFrameEnd));
        whole += seconds(start, end);
    }
    state.counters["whole_run_ms"] = benchmark::Counter(whole * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartToFirstFrame_Game)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_StartToFirstFrame_SDL(benchmark::State& state) {
    double whole = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        SDL_Init(SDL_INIT_EVENTS);
        SDL_Event event;
        benchmark::DoNotOptimize(SDL_PollEvent(&event));
        Clock::time_point firstFrameEnd = Clock::now();
        SDL_Quit();
        Clock::time_point end = Clock::now();
        state.SetIterationTime(seconds(start, firstFrameEnd));
        whole += seconds(start, end);
    }
    state.counters["whole_run_ms"] = benchmark::Counter(whole * 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartToFirstFrame_SDL)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_AppFrame_NoWorld(benchmark::State& state) {
    ylRuntime_init(nullptr);
    ylLog_setLevel(0, YL_LOG_WARNING);
    s_graphicsSettings.backEnd = "null";
    s_graphicsSettings.vsync = false;
    s_audioSettings.backEnd = "Null";
    s_assetsSettings.spec = "applea9";
    yorla::StorageConfig storage;
    storage.applicationName = "Tumbleroot";
    storage.allocator = ylMemory_defaultAllocator();
    storage.useCloud = false;
    yorla::remoteStorage_init(storage);
    {
        PimoAndGrakEntry entry(ylMemory_defaultAllocator());
        entry.graphicsBackEnd = "null";
        entry.initDepot();
        PimoandgrakApp* app = entry.createApp();
        if (!app || !app->initialize(entry)) {
            state.SkipWithError("the application did not start");
        } else {
            app->flow.changed = 0; // the start-up's load never starts: no world
        }
        for (auto _ : state) {
            app->totalTime += 16666667;
            app->doFrame(app->totalTime);
            app->processAppEvents();
        }
        entry.shutdownApp(app);
    }
    yorla::remoteStorage_shut();
    restoreDefaultSettings();
    ylRuntime_shut();
}
BENCHMARK(BM_AppFrame_NoWorld)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
