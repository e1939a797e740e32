// The game's start over the headless shell beside a bare SDL program doing
// the same input work, and one frame of the application without a world.
//
// Start-up: from nothing (the runtime not started) to the end of the first
// frame: runtime, settings, remote storage, the asset cache over the depot
// beside the program, null audio, null display, the application's start-up
// and one frame. The peer is what a bare program cannot skip for that frame
// with the same inputs: SDL's event subsystem and its first poll, the depot's
// files the game reads before its first frame (index, manifest, string
// table) read whole, and every blob file opened. It builds nothing from them;
// what the game builds (the manifest's lookup, its systems, the save state,
// the logo's load asked for in the first frame) is the engine's own start-up
// work, and the gap between the two shows it. The time is taken by hand up to
// the end of the first frame; the shut-downs after it (the game's; SDL_Quit and
// closing the files) are shown apart as "whole_run_ms". The frame limiter and
// vsync are off (maxFrameRate 0, vsync 0), so the first frame ends without
// waiting for the null device's emulated display.
// Frame: doFrame and processAppEvents of a started application whose flow
// rests (no world loaded), on the null display without vsync.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/game_entry.h"
#include "pimoandgrak/program/settings.h"
#include "shell/yl_shell_program_path.h"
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

// The depot beside this program, as the game finds it.
std::string depotDirectory() {
    std::string path;
    if (!ylShell_programPath(&path)) {
        return {};
    }
    return path.substr(0, path.rfind('/')) + "/binapplea9";
}

bool readWhole(const std::string& path, std::vector<char>* bytes) {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return false;
    }
    const off_t size = lseek(file, 0, SEEK_END);
    bytes->resize(size > 0 ? size_t(size) : 0);
    const bool read = size >= 0 && pread(file, bytes->data(), bytes->size(), 0) == ssize_t(bytes->size());
    close(file);
    return read;
}

void BM_StartToFirstFrame_SDL(benchmark::State& state) {
    const std::string depot = depotDirectory();
    double whole = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        SDL_Init(SDL_INIT_EVENTS);
        std::vector<char> files[3];
        const char* names[3] = {"assets.index", "assets.manifest", "assets.l10n"};
        for (int i = 0; i < 3; ++i) {
            if (!readWhole(depot + "/" + names[i], &files[i])) {
                state.SkipWithError("the depot beside the program is missing");
                return;
            }
        }
        std::vector<int> blobs;
        if (DIR* directory = opendir(depot.c_str())) {
            while (const dirent* entry = readdir(directory)) {
                const size_t length = strlen(entry->d_name);
                if (length > 5 && strcmp(entry->d_name + length - 5, ".blob") == 0) {
                    blobs.push_back(open((depot + "/" + entry->d_name).c_str(), O_RDONLY | O_CLOEXEC));
                }
            }
            closedir(directory);
        }
        SDL_Event event;
        benchmark::DoNotOptimize(SDL_PollEvent(&event));
        benchmark::DoNotOptimize(files);
        Clock::time_point firstFrameEnd = Clock::now();
        for (int blob : blobs) {
            if (blob >= 0) {
                close(blob);
            }
        }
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
