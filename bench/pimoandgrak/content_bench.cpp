// The sample content: generating it and packing it into a depot (the CI
// builds it twice, so its CPU time has a budget), the two steps apart, the
// depot's size, and the blocking load of each of the 95 worlds from the
// packed depot beside the game.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "../bench_main.h"
#include "contentgen/contentgen.h"
#include "depotpack/depot_builder.h"
#include "world/world_loader.h"
#include "yl_assets/assetcache/asset_cache.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_log.h"

namespace {

const char* const k_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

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

uint64_t directoryBytes(const std::string& directory) {
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        total += entry.file_size();
    }
    return total;
}

std::string scratchDepot() {
    return (std::filesystem::temp_directory_path() / "contentgen_bench_depot").string();
}

void BM_Content_GenerateAndPack(benchmark::State& state) {
    std::string directory = scratchDepot();
    for (auto _ : state) {
        pimoandgrak::Content content;
        std::string error;
        if (!pimoandgrak::contentGen_generate({k_font}, content, &error) ||
            !builderOf(content).write(directory, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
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
    yorla::DepotBuilder builder = builderOf(content);
    std::string directory = scratchDepot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(builder.write(directory, &error));
    }
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_Content_Pack)->Unit(benchmark::kMillisecond);

yorla::AssetCache* s_cache = nullptr;

// World `index` of the level script, loaded blocking and released.
void BM_Content_LoadWorld(benchmark::State& state) {
    std::string path = pimoandgrak::contentGen_worldPath(int(state.range(0)));
    yorla::AssetID id = yorla::AssetID::fromPath(path.c_str());
    for (auto _ : state) {
        yorla::ResourceHandle handle = yorla::depot_loadAssetBlocking(id, yorla::k_worldAssetType, s_cache->depot,
                                                                      s_cache->resourceCache, nullptr);
        s_cache->resourceCache->destroyResources(&handle, 1);
    }
    state.SetLabel(path);
}
BENCHMARK(BM_Content_LoadWorld)->DenseRange(0, pimoandgrak::k_worldCount - 1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        ylLog_setLevel(0, YL_LOG_WARNING); // every world load logs its entity count
        ylFile_exePath = CONTENTGEN_BIN_DIR "/tumbleroot";
        yorla::AssetCache cache;
        cache.open({nullptr, nullptr, false, true});
        s_cache = &cache;
        run();
        s_cache = nullptr;
        cache.shut();
    });
}
