// A German catalogue of 2000 source texts (8 to 80 bytes) and translations
// packed into a depot in a temporary directory and merged by the localisation
// loader through a blocking load. Each iteration looks up 1000 keys drawn at
// random from the catalogue: l10n_lookup (the language's mutex, the root
// object's keys searched through the document), beside
// absl::flat_hash_map<u64, const char*>::find of the same keys, each under a
// std::mutex.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <absl/container/flat_hash_map.h>

#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "depotpack/depot_builder.h"
#include "mo_writer.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/l10n.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_hash.h"

namespace {

using namespace yorla;

constexpr int k_strings = 2000;
constexpr int k_keys = 1000;

// The hash map benchmark keeps pointers into these strings, so the vector must not change once the
// benchmarks run.
std::vector<std::pair<std::string, std::string>> s_pairs;
std::vector<uint64_t> s_keys;

std::string textOf(std::mt19937& random, const char* prefix) {
    std::string text = prefix;
    // Gives 8 to 80, with the prefix counted in. A space added after the last letter can take the
    // text one byte over.
    size_t length = 8 + random() % 73;
    while (text.size() < length) {
        text.push_back(char('a' + random() % 26));
        if (random() % 7 == 0) {
            text.push_back(' ');
        }
    }
    return text;
}

void makeCatalogue() {
    std::mt19937 random(2026);
    for (int i = 0; i < k_strings; ++i) {
        // The generated text has no digits, so the index appended to it makes every source text
        // unique, and the lookups can't be confused by duplicates.
        s_pairs.emplace_back(textOf(random, "") + std::to_string(i), textOf(random, "de "));
    }
    for (int i = 0; i < k_keys; ++i) {
        // Drawn with repetition, so the same key may occur more than once.
        const std::string& source = s_pairs[random() % k_strings].first;
        // The hash and its seed of 0 must match those used to fill the peer's map, or its finds
        // would miss.
        s_keys.push_back(ylHash_murmur64(source.data(), source.size(), 0));
    }
}

void BM_L10nLookup(benchmark::State& state) {
    size_t found = 0;
    for (auto _ : state) {
        for (uint64_t key : s_keys) {
            const char* text = l10n_lookup(key, YlUserLanguage_German, nullptr);
            found += text != nullptr;
            benchmark::DoNotOptimize(text);
        }
    }
    // Each key must be found on each pass, so 10 iterations have to count 10000. Without the
    // check, quick misses would pass for fast lookups.
    if (found != state.iterations() * s_keys.size()) {
        state.SkipWithError("a key was not found");
    }
    state.SetItemsProcessed(int64_t(state.iterations() * s_keys.size()));
}
BENCHMARK(BM_L10nLookup);

// The peer: the same pairs in a flat hash map, each find under a std::mutex.
void BM_AbslFindUnderMutex(benchmark::State& state) {
    absl::flat_hash_map<uint64_t, const char*> map;
    for (const auto& pair : s_pairs) {
        // Stores pointers and copies no text. The map is filled before the timed loop.
        map[ylHash_murmur64(pair.first.data(), pair.first.size(), 0)] = pair.second.c_str();
    }
    std::mutex mutex;
    size_t found = 0;
    for (auto _ : state) {
        for (uint64_t key : s_keys) {
            const char* text = nullptr;
            {
                // Taken for each find and released before the result is counted, to match a lookup
                // that locks on every call.
                std::lock_guard<std::mutex> lock(mutex);
                auto it = map.find(key);
                text = it == map.end() ? nullptr : it->second;
            }
            found += text != nullptr;
            benchmark::DoNotOptimize(text);
        }
    }
    if (found != state.iterations() * s_keys.size()) {
        state.SkipWithError("a key was not found");
    }
    state.SetItemsProcessed(int64_t(state.iterations() * s_keys.size()));
}
BENCHMARK(BM_AbslFindUnderMutex);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        // Must come first: both the packed catalogue and the benchmarks use the pairs and keys it
        // makes.
        makeCatalogue();
        MOCatalogue catalogue;
        catalogue.pairs = s_pairs;
        std::string directory = "/tmp/yl_assets_l10n_bench_" + std::to_string(getpid());
        DepotBuilder builder;
        PackAsset asset;
        // The load below derives its id from this same path, so the two must stay equal.
        asset.path = "l10n/de.mo";
        asset.type = k_l10nAssetType;
        asset.bytes = catalogue.bytes();
        builder.assets.push_back(asset);
        std::string error;
        if (!builder.write(directory, &error)) {
            fprintf(stderr, "%s\n", error.c_str());
            return;
        }
        {
            BlobDepot depot;
            depot.openDepot(StringView(directory.c_str()), nullptr);
            AssetLoaderRegistry registry;
            // The loader is registered before the blocking load that needs it.
            l10n_createLoader(nullptr, &registry);
            // The cache is given the addresses of the manifest and the registry. Being declared
            // after both, it is destroyed before them.
            ResourceCache cache(&depot.manifest, &registry, nullptr);
            depot_loadAssetBlocking(AssetID::fromPath("l10n/de.mo"), k_l10nAssetType, &depot, &cache, nullptr);
            run();
            // The loader stays until the benchmarks have finished, because the lookups read the
            // catalogue it merged.
            l10n_destroyLoader();
            registry.loaders.dispose();
            depot.shutDepot();
        }
        // Runs after the inner block has ended, when the depot is shut and destroyed and its files
        // are no longer needed.
        std::filesystem::remove_all(directory);
    });
}
