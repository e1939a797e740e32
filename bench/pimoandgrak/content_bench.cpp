// The sample content: generating it and packing it into a depot (the CI
// builds it twice, so its CPU time has a budget), the two steps apart, the
// depot's size, and the blocking load of each of the 95 worlds from the
// packed depot beside the game, beside reading and unpacking the same world
// file's stored bytes.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "contentgen/contentgen.h"
#include "depotpack/depot_builder.h"
#include "world/world_loader.h"
#include "yl_assets/assetcache/asset_cache.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_log.h"
#include "yl_zstd/yorlazstd.h"

namespace {

// Two groups of benchmarks are timed here. The packing group generates content in memory, turns it
// into a depot builder and writes that to a scratch directory. The world group works on the depot
// that main opens in s_cache before any benchmark runs. Both world benchmarks turn their index
// into a path and then an asset id, so equal indexes concern the same stored file and their times
// can be compared.
const char* const k_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Copies field by field, in content order, and asks for compression on each asset. What a stored
// blob really uses is read back from its slice's fourCC in BM_Content_ReadWorldBytes.
yorla::DepotBuilder builderOf(const pimoandgrak::Content& content) {
    yorla::DepotBuilder builder;
    for (const pimoandgrak::ContentAsset& asset : content.assets) {
        yorla::PackAsset pack;
        pack.path = asset.path;
        pack.type = asset.type;
        pack.bytes = asset.bytes;
        pack.blob = asset.blob;
        pack.compress = true;
        pack.dependencies = asset.dependencies;
        pack.id = asset.id;
        builder.assets.push_back(std::move(pack));
    }
    builder.texts = content.texts;
    return builder;
}

// Counts direct entries only, without descending into subdirectories. A missing directory throws,
// so call this after a successful write.
uint64_t directoryBytes(const std::string& directory) {
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        total += entry.file_size();
    }
    return total;
}

// The name is fixed, so repeated writes go to the same place and the packing benchmarks remove it
// when they finish.
std::string scratchDepot() {
    return (std::filesystem::temp_directory_path() / "contentgen_bench_depot").string();
}

void BM_Content_GenerateAndPack(benchmark::State& state) {
    std::string directory = scratchDepot();
    for (auto _ : state) {
        pimoandgrak::Content content;
        std::string error;
        // The || packs only after generation succeeded, so `error` describes the first step that
        // failed.
        if (!pimoandgrak::contentGen_generate({k_font}, content, &error) ||
            !builderOf(content).write(directory, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    // Measured once, outside the timed loop, from what the last write left, and before the
    // directory is removed.
    state.counters["depot_bytes"] = double(directoryBytes(directory));
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_Content_GenerateAndPack)->Unit(benchmark::kMillisecond);

void BM_Content_Generate(benchmark::State& state) {
    for (auto _ : state) {
        pimoandgrak::Content content;
        std::string error;
        benchmark::DoNotOptimize(pimoandgrak::contentGen_generate({k_font}, content, &error));
    }
}
BENCHMARK(BM_Content_Generate)->Unit(benchmark::kMillisecond);

void BM_Content_Pack(benchmark::State& state) {
    pimoandgrak::Content content;
    std::string error;
    pimoandgrak::contentGen_generate({k_font}, content, &error);
    // Content and builder are made once, outside the loop, so only write() is timed.
    yorla::DepotBuilder builder = builderOf(content);
    std::string directory = scratchDepot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(builder.write(directory, &error));
    }
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_Content_Pack)->Unit(benchmark::kMillisecond);

// Points at a local of main and is set only while the benchmarks run. It does not own the cache.
yorla::AssetCache* s_cache = nullptr;

// World `index` of the level script, loaded blocking and released.
void BM_Content_LoadWorld(benchmark::State& state) {
    std::string path = pimoandgrak::contentGen_worldPath(int(state.range(0)));
    yorla::AssetID id = yorla::AssetID::fromPath(path.c_str());
    for (auto _ : state) {
        yorla::ResourceHandle handle = yorla::depot_loadAssetBlocking(id, yorla::k_worldAssetType, s_cache->depot,
                                                                      s_cache->resourceCache, nullptr);
        // Released inside the loop, so the time includes the release and loaded worlds do not pile
        // up over the iterations.
        s_cache->resourceCache->destroyResources(&handle, 1);
    }
    state.SetLabel(path);
}
// DenseRange includes both ends, hence the - 1: 95 worlds give indexes 0 to 94.
BENCHMARK(BM_Content_LoadWorld)->DenseRange(0, pimoandgrak::k_worldCount - 1)->Unit(benchmark::kMillisecond);

// The same world file's stored bytes read from its blob file and unpacked
// with ZSTD_decompress where the depot compressed them: the load's floor.
void BM_Content_ReadWorldBytes(benchmark::State& state) {
    std::string path = pimoandgrak::contentGen_worldPath(int(state.range(0)));
    if (!s_cache->compressedBlobDepot) {
        state.SkipWithError("no packed depot");
        return;
    }
    const yorla::BlobDepot& blob = s_cache->compressedBlobDepot->blob;
    const yorla::BlobSlice& slice = blob.getEntry(yorla::AssetID::fromPath(path.c_str()));
    std::string file = std::string(blob.path) + "/" + yorla::BlobDepot::generateBlobPath(slice.blobId).text;
    int descriptor = open(file.c_str(), O_RDONLY);
    // Both buffers are sized before the loop, so allocation is not timed.
    std::vector<uint8_t> stored(slice.storedSize);
    std::vector<uint8_t> unpacked(slice.unpackedSize);
    const bool compressed = slice.fourCC == yorla::k_zstdFourCC;
    for (auto _ : state) {
        // pread takes its offset explicitly, so each iteration reads the same bytes. If open
        // failed, the descriptor is -1 and pread returns -1, which differs from the stored size
        // and ends in the error below. ZSTD_decompress returns the unpacked size, or an error code
        // that does not match it.
        if (pread(descriptor, stored.data(), stored.size(), off_t(slice.offset)) != ssize_t(stored.size()) ||
            (compressed && ZSTD_decompress(unpacked.data(), unpacked.size(), stored.data(), stored.size()) !=
                               unpacked.size())) {
            state.SkipWithError("short read or bad zstd frame");
            // Leaves the loop rather than the function, so the descriptor is still closed.
            break;
        }
        benchmark::DoNotOptimize(unpacked.data());
    }
    if (descriptor >= 0) {
        close(descriptor);
    }
    state.SetLabel(path + ", " + std::to_string(slice.storedSize) + " bytes stored, " +
                   std::to_string(slice.unpackedSize) + " unpacked");
}
BENCHMARK(BM_Content_ReadWorldBytes)->DenseRange(0, pimoandgrak::k_worldCount - 1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        ylLog_setLevel(0, YL_LOG_WARNING); // every world load logs its entity count
        // Set before open(), so that the depot is looked for beside the game and not beside this
        // benchmark.
        ylFile_exePath = CONTENTGEN_BIN_DIR "/tumbleroot";
        yorla::AssetCache cache;
        cache.open({nullptr, nullptr, false, true});
        s_cache = &cache;
        run();
        // Cleared before shut(), so the pointer never refers to a closed cache.
        s_cache = nullptr;
        cache.shut();
    });
}
