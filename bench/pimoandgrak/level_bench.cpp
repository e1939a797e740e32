// A level through the game's application on the null display and the null
// audio back end, over the depot the build packs beside the program.
//
// Frame: doFrame and processAppEvents of the application playing level 1 and
// the largest level (the level whose world file is largest unpacked), started
// as --startLevel starts it: the game's 33 systems per scheduler, the render
// system's recording on the null device, no input (the level idles), 60
// frames per second of game time.
// Load: from a resource cache holding none of the level's assets,
// startLoadStage of the level into the level slot until the loading
// callback's LoadingComplete, the swapper's update polled without pause (it
// also runs the load's GPU steps on this thread); beside it, the stored bytes
// of the same assets (the world and every asset it depends on) read from the
// blob files and unpacked with ZSTD_decompress where the depot compressed
// them. Both are warm: the blob files are in the page cache.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "../bench_main.h"
#include "pimoandgrak/game_app.h"
#include "pimoandgrak/game_entry.h"
#include "pimoandgrak/settings.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/program_entry.h"
#include "yl_zstd/yorlazstd.h"

yorla::YorlaEntry yorla::entry_instance = {"Tumbleroot", nullptr, pimoandgrak::pimoAndGrak_entry,
                                           pimoandgrak::pimoAndGrak_init, pimoandgrak::pimoAndGrak_shut,
                                           pimoandgrak::pimoAndGrak_frame};

namespace {

using namespace pimoandgrak;
using Clock = std::chrono::steady_clock;

constexpr long long k_frameTicks = 16666667;

std::string levelPath(int levelNumber) {
    char path[32];
    snprintf(path, sizeof(path), "levels/level%02d.xml", levelNumber);
    return path;
}

// The application started over the null display and the null audio back end,
// its flow at rest until a level is asked for; shut when it goes.
class GameRun {
public:
    // With a start level, the start-up loads it as --startLevel does.
    explicit GameRun(const char* startLevel = "") {
        s_graphicsSettings.backEnd = "null";
        s_graphicsSettings.vsync = false;
        s_audioSettings.backEnd = "Null";
        s_assetsSettings.spec = "applea9";
        if (startLevel[0]) {
            s_developmentSettings.startLevel = startLevel;
        }
        entry.graphicsBackEnd = "null";
        entry.initDepot();
        app = entry.createApp();
        if (app && !app->initialize(entry)) {
            entry.shutdownApp(app);
            app = nullptr;
        }
        if (app && !startLevel[0]) {
            app->flow.changed = 0; // the start-up's load never starts
        }
    }

    ~GameRun() {
        if (app) {
            // A load in flight finishes its GPU steps on this thread first.
            while (app->swapper.worldLoadingCallback.swapper) {
                app->swapper.update();
                std::this_thread::yield();
            }
            entry.shutdownApp(app);
        }
        restoreDefaultSettings();
    }

    void frame() {
        app->totalTime += k_frameTicks;
        app->doFrame(app->totalTime);
        app->processAppEvents();
    }

    // Frames until the flow reaches the state; false when it does not
    // within 30 s.
    bool runUntil(AppFlowState flowState) {
        Clock::time_point end = Clock::now() + std::chrono::seconds(30);
        while (app->flow.state != flowState && Clock::now() < end) {
            frame();
            std::this_thread::yield();
        }
        return app->flow.state == flowState;
    }

    PimoAndGrakEntry entry{ylMemory_defaultAllocator()};
    PimoandgrakApp* app = nullptr;
};

void BM_LevelFrame(benchmark::State& state) {
    std::string path = levelPath(int(state.range(0)));
    GameRun run(path.c_str());
    if (run.app && run.runUntil(AppFlow_Game)) {
        run.frame(); // the flow's entry action starts the level
    }
    if (!run.app || !run.app->swapper.getWorld(WorldSlot_Level)) {
        state.SkipWithError("the level does not start");
        return;
    }
    for (auto _ : state) {
        run.frame();
    }
    state.SetLabel(path + ", " + std::to_string(run.app->swapper.getWorld(WorldSlot_Level)->slotCount()) +
                   " entities");
}

void BM_LevelLoad_Game(benchmark::State& state) {
    std::string path = levelPath(int(state.range(0)));
    GameRun run;
    int index = run.app ? run.app->swapper.getAssetIndex(path.c_str()) : -1;
    if (index < 0) {
        state.SkipWithError("no such level");
        return;
    }
    PimoandgrakApp& app = *run.app;
    yorla::ResourceCache& cache = *app.swapper.cache;
    yorla::AssetID id = app.swapper.script[uint32_t(index)];
    // Loads the level and gives it back; the time until LoadingComplete.
    auto loadAndUnload = [&] {
        Clock::time_point start = Clock::now();
        app.loadLevel(index, WorldSlot_Level);
        while (app.events.isEmpty()) {
            app.swapper.update();
            std::this_thread::yield();
        }
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Back to a cache without the level: the world and its dependencies go.
        app.events.clear();
        app.swapper.slots[WorldSlot_Level].unload(cache);
        yorla::resourceCache_unloadDependencies(cache, id, std::span<const yorla::AssetID>());
        return seconds;
    };
    // The slot's schedulers set their systems up on its first load only.
    loadAndUnload();
    for (auto _ : state) {
        state.SetIterationTime(loadAndUnload());
    }
    state.SetLabel(path);
}

// One asset as the depot stores it.
struct StoredAsset {
    int file;
    uint64_t offset;
    uint64_t storedSize;
    uint64_t unpackedSize;
    bool compressed;
};

void BM_LevelLoad_ReadAndZstd(benchmark::State& state) {
    std::string path = levelPath(int(state.range(0)));
    GameRun run;
    yorla::AssetCache& assets = run.entry.assetCache;
    if (!run.app || !assets.compressedBlobDepot) {
        state.SkipWithError("no packed depot");
        return;
    }
    const yorla::BlobDepot& blob = assets.compressedBlobDepot->blob;
    yorla::DynArray<yorla::AssetID> closure;
    assets.manifest->getDependenciesRecursive(yorla::AssetID::fromPath(path.c_str()), closure);
    std::map<uint64_t, int> files;
    std::vector<StoredAsset> stored;
    uint64_t storedBytes = 0;
    uint64_t unpackedBytes = 0;
    uint64_t largest = 0;
    for (yorla::AssetID id : closure) {
        const yorla::BlobSlice& slice = blob.getEntry(id);
        if (!files.count(slice.blobId)) {
            std::string file = std::string(blob.path) + "/" + yorla::BlobDepot::generateBlobPath(slice.blobId).text;
            files[slice.blobId] = open(file.c_str(), O_RDONLY);
        }
        stored.push_back({files[slice.blobId], slice.offset, slice.storedSize, slice.unpackedSize,
                          slice.fourCC == yorla::k_zstdFourCC});
        storedBytes += slice.storedSize;
        unpackedBytes += slice.unpackedSize;
        largest = std::max(largest, std::max(slice.storedSize, slice.unpackedSize));
    }
    std::vector<uint8_t> source(largest);
    std::vector<uint8_t> destination(largest);
    for (auto _ : state) {
        for (const StoredAsset& asset : stored) {
            ssize_t n = pread(asset.file, source.data(), asset.storedSize, off_t(asset.offset));
            if (n != ssize_t(asset.storedSize)) {
                state.SkipWithError("short read");
                break;
            }
            if (asset.compressed) {
                size_t unpacked =
                    ZSTD_decompress(destination.data(), asset.unpackedSize, source.data(), asset.storedSize);
                if (unpacked != asset.unpackedSize) {
                    state.SkipWithError("bad zstd frame");
                    break;
                }
            }
            benchmark::DoNotOptimize(destination.data());
        }
    }
    for (const auto& file : files) {
        close(file.second);
    }
    state.SetLabel(path + ", " + std::to_string(stored.size()) + " assets, " + std::to_string(storedBytes) +
                   " bytes stored, " + std::to_string(unpackedBytes) + " unpacked");
}

// The level whose world file is largest unpacked; level 1 when none is found.
int largestLevel() {
    yorla::AssetCache cache;
    cache.open({nullptr, "applea9", false, true});
    int largest = 1;
    uint64_t largestSize = 0;
    for (int level = 1; level <= k_levelCount && cache.compressedBlobDepot; ++level) {
        yorla::AssetID id = yorla::AssetID::fromPath(levelPath(level).c_str());
        if (!cache.manifest->findRecord(id)) {
            continue;
        }
        uint64_t size = cache.compressedBlobDepot->blob.getEntry(id).unpackedSize;
        if (size > largestSize) {
            largestSize = size;
            largest = level;
        }
    }
    cache.shut();
    return largest;
}

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        ylLog_setLevel(0, YL_LOG_WARNING); // every load and slot change logs
        int largest = largestLevel();
        for (int level : {1, largest}) {
            benchmark::RegisterBenchmark("BM_LevelFrame", BM_LevelFrame)->Arg(level)->Unit(benchmark::kMicrosecond);
        }
        for (int level : {1, largest}) {
            benchmark::RegisterBenchmark("BM_LevelLoad_Game", BM_LevelLoad_Game)
                ->Arg(level)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_LevelLoad_ReadAndZstd", BM_LevelLoad_ReadAndZstd)
                ->Arg(level)
                ->Unit(benchmark::kMillisecond);
        }
        run();
    });
}
