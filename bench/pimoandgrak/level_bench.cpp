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
// them; and the same read and unpacking with the decodes the load does, on
// one thread: each sound the loader does not stream decoded whole with
// vorbisfile, each texture's texels copied to a staging block. All three are
// warm: the blob files are in the page cache. The load's decodes run on the
// loading scheduler's three workers, so with three cores free it may beat the
// one-thread peer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "../bench_main.h"
#include "pimoandgrak/program/game_app.h"
#include "pimoandgrak/program/game_entry.h"
#include "pimoandgrak/program/settings.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/sample_stream.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_loader.h"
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
    uint64_t type; // the manifest's asset type
};

// The stored assets of a level (the world and every asset it depends on), and
// the blob files they are read from.
class StoredLevel {
public:
    StoredLevel(GameRun& run, const std::string& path) {
        yorla::AssetCache& assets = run.entry.assetCache;
        if (!run.app || !assets.compressedBlobDepot) {
            return;
        }
        const yorla::BlobDepot& blob = assets.compressedBlobDepot->blob;
        yorla::DynArray<yorla::AssetID> closure;
        assets.manifest->getDependenciesRecursive(yorla::AssetID::fromPath(path.c_str()), closure);
        for (yorla::AssetID id : closure) {
            const yorla::BlobSlice& slice = blob.getEntry(id);
            if (!files.count(slice.blobId)) {
                std::string file =
                    std::string(blob.path) + "/" + yorla::BlobDepot::generateBlobPath(slice.blobId).text;
                files[slice.blobId] = open(file.c_str(), O_RDONLY);
            }
            const yorla::ManifestEntry* record = assets.manifest->findRecord(id);
            assets_.push_back({files[slice.blobId], slice.offset, slice.storedSize, slice.unpackedSize,
                               slice.fourCC == yorla::k_zstdFourCC, record ? record->type : 0});
            storedBytes += slice.storedSize;
            unpackedBytes += slice.unpackedSize;
            largest = std::max(largest, std::max(slice.storedSize, slice.unpackedSize));
        }
        valid = true;
    }
    ~StoredLevel() {
        for (const auto& file : files) {
            close(file.second);
        }
    }

    // Reads the asset's stored bytes and unpacks them where the depot
    // compressed them; the unpacked bytes, or nothing on a short read or a
    // bad frame.
    std::span<const uint8_t> read(const StoredAsset& asset, std::vector<uint8_t>& source,
                                  std::vector<uint8_t>& destination) const {
        source.resize(largest);
        destination.resize(largest);
        ssize_t n = pread(asset.file, source.data(), asset.storedSize, off_t(asset.offset));
        if (n != ssize_t(asset.storedSize)) {
            return {};
        }
        if (!asset.compressed) {
            return {source.data(), asset.storedSize};
        }
        size_t unpacked = ZSTD_decompress(destination.data(), asset.unpackedSize, source.data(), asset.storedSize);
        if (unpacked != asset.unpackedSize) {
            return {};
        }
        return {destination.data(), asset.unpackedSize};
    }

    std::string label(const std::string& path) const {
        return path + ", " + std::to_string(assets_.size()) + " assets, " + std::to_string(storedBytes) +
               " bytes stored, " + std::to_string(unpackedBytes) + " unpacked";
    }

    bool valid = false;
    std::vector<StoredAsset> assets_;
    std::map<uint64_t, int> files;
    uint64_t storedBytes = 0;
    uint64_t unpackedBytes = 0;
    uint64_t largest = 0;
};

// vorbisfile's reads over the unpacked bytes in memory.
struct SoundBytes {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

size_t soundRead(void* to, size_t size, size_t count, void* data) {
    SoundBytes& sound = *static_cast<SoundBytes*>(data);
    size_t n = std::min(size * count, sound.bytes.size() - sound.at);
    memcpy(to, sound.bytes.data() + sound.at, n);
    sound.at += n;
    return n;
}

int soundSeek(void* data, ogg_int64_t offset, int whence) {
    SoundBytes& sound = *static_cast<SoundBytes*>(data);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(sound.at) : int64_t(sound.bytes.size());
    if (base + offset < 0 || base + offset > int64_t(sound.bytes.size())) {
        return -1;
    }
    sound.at = size_t(base + offset);
    return 0;
}

long soundTell(void* data) {
    return long(static_cast<SoundBytes*>(data)->at);
}

// The whole Ogg Vorbis file decoded to 16-bit PCM, as the sound loader does
// for the sounds it does not stream; false when vorbisfile refuses it.
bool decodeSound(std::span<const uint8_t> bytes, std::vector<char>& pcm) {
    static const ov_callbacks k_callbacks = {soundRead, soundSeek, nullptr, soundTell};
    SoundBytes sound{bytes};
    OggVorbis_File vorbis;
    if (ov_open_callbacks(&sound, &vorbis, nullptr, 0, k_callbacks) != 0) {
        return false;
    }
    const vorbis_info* info = ov_info(&vorbis, -1);
    pcm.resize(size_t(ov_pcm_total(&vorbis, -1)) * size_t(info->channels) * 2);
    size_t produced = 0;
    int bitstream = 0;
    long got = 0;
    while (produced < pcm.size() &&
           (got = ov_read(&vorbis, pcm.data() + produced, int(pcm.size() - produced), 0, 2, 1, &bitstream)) > 0) {
        produced += size_t(got);
    }
    ov_clear(&vorbis);
    return got >= 0;
}

// The texels copied into a 16-byte aligned staging block, as the texture
// loader reads them for the upload.
bool stageTexture(std::span<const uint8_t> bytes) {
    yorla::TextureFileHeader header;
    if (bytes.size() < sizeof(header)) {
        return false;
    }
    memcpy(&header, bytes.data(), sizeof(header));
    if (uint64_t(header.dataOffset) + header.dataSize > bytes.size()) {
        return false;
    }
    size_t size = (size_t(header.dataSize) + 15) & ~size_t(15);
    void* staging = aligned_alloc(16, size ? size : 16);
    memcpy(staging, bytes.data() + header.dataOffset, header.dataSize);
    benchmark::DoNotOptimize(staging);
    free(staging);
    return true;
}

// The same assets read and unpacked on this one thread; with `decode`, also
// decoded as the loaders do: every sound the loader decodes whole through
// vorbisfile, every texture's texels staged.
void levelLoadPeer(benchmark::State& state, bool decode) {
    std::string path = levelPath(int(state.range(0)));
    GameRun run;
    StoredLevel level(run, path);
    if (!level.valid) {
        state.SkipWithError("no packed depot");
        return;
    }
    std::vector<uint8_t> source;
    std::vector<uint8_t> destination;
    std::vector<char> pcm;
    int sounds = 0;
    int textures = 0;
    for (auto _ : state) {
        sounds = textures = 0;
        for (const StoredAsset& asset : level.assets_) {
            std::span<const uint8_t> bytes = level.read(asset, source, destination);
            bool ok = bytes.size() == asset.unpackedSize;
            if (ok && decode && asset.type == yorla::SampleStream::k_assetType &&
                asset.unpackedSize <= yorla::k_assetCacheStreamingThreshold) {
                ok = decodeSound(bytes, pcm);
                ++sounds;
            } else if (ok && decode && asset.type == yorla::Texture::k_assetType) {
                ok = stageTexture(bytes);
                ++textures;
            }
            if (!ok) {
                state.SkipWithError("an asset does not read, unpack or decode");
                break;
            }
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    std::string label = level.label(path);
    if (decode) {
        label += ", " + std::to_string(sounds) + " sounds decoded, " + std::to_string(textures) + " textures";
    }
    state.SetLabel(label);
}

void BM_LevelLoad_ReadAndZstd(benchmark::State& state) {
    levelLoadPeer(state, false);
}

void BM_LevelLoad_ReadUnpackDecode(benchmark::State& state) {
    levelLoadPeer(state, true);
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
            benchmark::RegisterBenchmark("BM_LevelLoad_ReadUnpackDecode", BM_LevelLoad_ReadUnpackDecode)
                ->Arg(level)
                ->Unit(benchmark::kMillisecond);
        }
        run();
    });
}
