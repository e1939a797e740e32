// Loading: one request of 2000 stored 16 KiB assets through the loading
// scheduler on 4 threads (the main thread helping in wait), with a loader that
// copies each asset into its resource; beside it, the same per-asset steps
// (open, depot source, readHeader, readAsset, close) over the same depot and
// cache under tbb::parallel_for in an arena of 4, also with the scheduler's
// look into the cache before each asset. The same again from a depot
// whose slices are zstd-compressed, and the latency of a one-asset request
// (the main thread only calling update, as the game's frame does). Records
// are destroyed between iterations, outside the timing.
//
// Lookups: getResourceDataTypeChecked by handle in a cache of 1000 records
// beside absl::flat_hash_map<u64, void*>::find under a std::mutex; and
// lookupResource by AssetID at 64, 512 and 4096 records beside the same ids
// in an absl::flat_hash_map under a std::mutex.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "../bench_main.h"
#include "depotpack/depot_builder.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/loader_context.h"
#include "yl_assets/loading_scheduler.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_log.h"
#include "yl_zstd/yorlazstd.h"

namespace {

using namespace yorla;

constexpr int k_threads = 4;
constexpr uint32_t k_assets = 2000;
constexpr uint64_t k_assetSize = 16 * 1024;
constexpr uint64_t k_type = 0x31c28e46f7bb98ed; // "text"

// Copies the asset into its resource.
class CopyLoader final : public AssetLoader {
public:
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override {
        AssetLoaderContext::ResourceDescription out;
        uint64_t size = uint64_t(source.size());
        context.allocateResourceData(k_type, size, 16, out);
        source.read(out.data, size);
    }
    bool destroyResource(void*) const override { return true; }
    void getDescription(AssetLoaderDescription& description) const override {
        description.format = AssetLoaderDescription::NATIVE;
        description.assetType = k_type;
    }
};

class Completion final : public LoadingCallback {
public:
    bool shouldLoad(AssetID, uint64_t) override { return true; }
    bool shouldLoadChildren(AssetID, uint64_t) override { return false; }
    void onLoaded(ResourceHandle handle, AssetID, uint64_t) override { handles.push_back(handle); }
    void onProgress(const LoadingProgress&) override {}
    void onComplete() override { done.store(true, std::memory_order_release); }

    std::vector<ResourceHandle> handles; // written by the completing thread only
    std::atomic<bool> done{false};
};

std::vector<uint8_t> textLike(std::mt19937& random, uint64_t size) {
    static const char* const words[] = {"asset", "depot", "blob", "slice", "the",   "of",    "and",
                                        "level", "world", "read", "open",  "close", "tile",  "root"};
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) {
        const char* word = words[random() % (sizeof(words) / sizeof(words[0]))];
        bytes.insert(bytes.end(), word, word + strlen(word));
        bytes.push_back(' ');
    }
    bytes.resize(size);
    return bytes;
}

// One packed depot of the 2000 assets, opened, with its registry and cache.
struct World {
    std::string directory;
    BlobDepot stored;
    CompressedBlobDepot compressed;
    bool isCompressed = false;
    Depot* depot = nullptr;
    const Manifest* manifest = nullptr;
    AssetLoaderRegistry registry;
    ResourceCache* cache = nullptr;
    std::vector<AssetID> ids;

    void build(bool compress, ZstdDecompressor* zstd) {
        isCompressed = compress;
        directory = "/tmp/yl_assets_loading_bench_" + std::to_string(getpid()) + (compress ? "_z" : "_s");
        std::mt19937 random(7);
        DepotBuilder builder;
        for (uint32_t i = 0; i < k_assets; ++i) {
            PackAsset asset;
            asset.path = "bench/asset" + std::to_string(i);
            asset.type = k_type;
            asset.bytes = textLike(random, k_assetSize);
            asset.blob = i % 2 ? "misc" : "levels";
            asset.compress = compress;
            ids.push_back(AssetID::fromPath(asset.path.c_str()));
            builder.assets.push_back(std::move(asset));
        }
        std::string error;
        if (!builder.write(directory, &error)) {
            fprintf(stderr, "packing failed: %s\n", error.c_str());
            exit(1);
        }
        if (compress) {
            compressed.addDecompressor(zstd);
            compressed.openDepot(directory.c_str(), nullptr, 0, nullptr);
            depot = &compressed;
            manifest = &compressed.blob.manifest;
        } else {
            stored.openDepot(StringView(directory.c_str()), nullptr);
            depot = &stored;
            manifest = &stored.manifest;
        }
        registry.registerAssetLoader(&s_loader);
        cache = new ResourceCache(manifest, &registry, nullptr);
    }

    void tearDown() {
        cache->dispose();
        delete cache;
        registry.loaders.dispose();
        if (isCompressed) {
            compressed.shutDepot();
        } else {
            stored.shutDepot();
        }
        std::filesystem::remove_all(directory);
    }

    // Destroys every record, leaving the slots free as an unload does.
    void empty() {
        std::vector<ResourceHandle> handles;
        for (uint32_t slot = 0; slot < cache->records.slotCount(); ++slot) {
            uint32_t generation = cache->records.generationAt(slot);
            if (generation) {
                handles.push_back(ResourceHandle::make(generation, slot));
            }
        }
        cache->destroyResources(handles.data(), uint32_t(handles.size()));
    }

    static CopyLoader s_loader;
};

CopyLoader World::s_loader;
ZstdDecompressor s_zstd;
World s_worlds[2]; // stored, compressed
LoadingScheduler* s_scheduler;
tbb::task_arena* s_arena;

const char* const k_depotNames[] = {"stored", "compressed"};

void finish(benchmark::State& state, uint32_t assets, int depot) {
    state.SetItemsProcessed(int64_t(state.iterations() * assets));
    state.SetBytesProcessed(int64_t(state.iterations() * assets * k_assetSize));
    state.SetLabel(k_depotNames[depot]);
}

// Times load() in each iteration; the records go again between iterations, untimed.
template <class Load> void timeLoads(benchmark::State& state, World& world, Load load) {
    for (auto _ : state) {
        if (!load()) {
            state.SkipWithError("load incomplete");
        }
        state.PauseTiming();
        world.empty();
        state.ResumeTiming();
    }
    finish(state, k_assets, int(state.range(0)));
}

void BM_LoadingScheduler(benchmark::State& state) {
    World& world = s_worlds[state.range(0)];
    s_scheduler->depot = world.depot;
    timeLoads(state, world, [&] {
        Completion completion;
        s_scheduler->loadAssets(world.ids.data(), k_assets, world.cache, &completion);
        s_scheduler->wait();
        return completion.done && completion.handles.size() == k_assets;
    });
}
BENCHMARK(BM_LoadingScheduler)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the same steps for each asset under TBB, into the same cache.
// With the second argument 1 each asset is first looked for in the cache, as
// the scheduler does before it reads one (a scan under the cache's lock).
void BM_TbbParallelFor(benchmark::State& state) {
    World& world = s_worlds[state.range(0)];
    bool checked = state.range(1) != 0;
    const AssetLoader& loader = World::s_loader;
    timeLoads(state, world, [&] {
        s_arena->execute([&] {
            tbb::parallel_for(tbb::blocked_range<uint32_t>(0, k_assets), [&](const tbb::blocked_range<uint32_t>& r) {
                for (uint32_t i = r.begin(); i < r.end(); ++i) {
                    if (checked && !world.cache->lookupResource(world.ids[i]).isNull()) {
                        continue;
                    }
                    AssetLoaderContext context(world.ids[i], world.depot, world.cache);
                    AssetHandle handle = world.depot->openAsset(world.ids[i]);
                    {
                        DepotSource source(world.depot, handle, false);
                        loader.readHeader(source, context);
                        loader.readAsset(source, context);
                    }
                    world.depot->closeAsset(handle);
                }
            });
        });
        return world.cache->getNumberOfResources() == k_assets;
    });
    if (checked) {
        state.SetLabel(std::string(k_depotNames[state.range(0)]) + ", cache checked");
    }
}
BENCHMARK(BM_TbbParallelFor)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One asset, requested and reported back, the main thread calling update.
void BM_OneAssetRequestLatency(benchmark::State& state) {
    World& world = s_worlds[0];
    s_scheduler->depot = world.depot;
    uint32_t next = 0;
    for (auto _ : state) {
        Completion completion;
        s_scheduler->loadAssets(&world.ids[next], 1, world.cache, &completion);
        while (!completion.done.load(std::memory_order_acquire)) {
            s_scheduler->update();
        }
        state.PauseTiming();
        world.cache->destroyResources(completion.handles.data(), uint32_t(completion.handles.size()));
        next = (next + 1) % k_assets;
        state.ResumeTiming();
    }
    state.SetLabel("stored");
}
BENCHMARK(BM_OneAssetRequestLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- Lookups ------------------------------------------------------------------

constexpr uint32_t k_lookupRecords = 1000;

struct LookupCache {
    AssetLoaderRegistry registry;
    ResourceCache cache{nullptr, &registry, nullptr};
    std::vector<ResourceHandle> handles; // in a shuffled order
    std::vector<AssetID> ids;            // the same order

    explicit LookupCache(uint32_t records) {
        registry.registerAssetLoader(&World::s_loader);
        std::mt19937_64 random(records);
        for (uint32_t i = 0; i < records; ++i) {
            AssetID id(random() | 1);
            handles.push_back(cache.createResource(id, k_type, 64, 16));
            ids.push_back(id);
        }
        std::vector<uint32_t> order(records);
        for (uint32_t i = 0; i < records; ++i) {
            order[i] = i;
        }
        std::shuffle(order.begin(), order.end(), random);
        std::vector<ResourceHandle> h;
        std::vector<AssetID> d;
        for (uint32_t i : order) {
            h.push_back(handles[i]);
            d.push_back(ids[i]);
        }
        handles.swap(h);
        ids.swap(d);
    }
    ~LookupCache() {
        cache.destroyResources(handles.data(), uint32_t(handles.size()));
        registry.loaders.dispose();
    }
};

void BM_CacheDataByHandle(benchmark::State& state) {
    LookupCache lookup(k_lookupRecords);
    for (auto _ : state) {
        for (ResourceHandle handle : lookup.handles) {
            benchmark::DoNotOptimize(lookup.cache.getResourceDataTypeChecked(handle, k_type));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * k_lookupRecords));
}
BENCHMARK(BM_CacheDataByHandle);

// The peer: the same keys in a flat hash map, each find under a std::mutex.
void BM_AbslFindUnderMutex(benchmark::State& state) {
    LookupCache lookup(k_lookupRecords);
    absl::flat_hash_map<uint64_t, void*> map;
    for (ResourceHandle handle : lookup.handles) {
        map[handle.value] = lookup.cache.implGetResourceInstance(handle, nullptr);
    }
    std::mutex mutex;
    for (auto _ : state) {
        for (ResourceHandle handle : lookup.handles) {
            std::lock_guard<std::mutex> lock(mutex);
            auto found = map.find(uint64_t(handle.value));
            benchmark::DoNotOptimize(found == map.end() ? nullptr : found->second);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * k_lookupRecords));
}
BENCHMARK(BM_AbslFindUnderMutex);

void BM_LookupResourceByAssetID(benchmark::State& state) {
    LookupCache lookup(uint32_t(state.range(0)));
    for (auto _ : state) {
        for (AssetID id : lookup.ids) {
            benchmark::DoNotOptimize(lookup.cache.lookupResource(id));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * state.range(0)));
}
BENCHMARK(BM_LookupResourceByAssetID)->Arg(64)->Arg(512)->Arg(4096);

// The peer: the same ids mapped to their handles in a flat hash map, each find
// under a std::mutex.
void BM_AbslFindByAssetID(benchmark::State& state) {
    LookupCache lookup(uint32_t(state.range(0)));
    absl::flat_hash_map<uint64_t, ResourceHandle> map;
    for (size_t i = 0; i < lookup.ids.size(); ++i) {
        map.emplace(lookup.ids[i].value, lookup.handles[i]);
    }
    std::mutex mutex;
    for (auto _ : state) {
        for (AssetID id : lookup.ids) {
            std::lock_guard<std::mutex> lock(mutex);
            auto found = map.find(id.value);
            benchmark::DoNotOptimize(found == map.end() ? ResourceHandle{} : found->second);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * state.range(0)));
}
BENCHMARK(BM_AbslFindByAssetID)->Arg(64)->Arg(512)->Arg(4096);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        // The scheduler logs each asset it reads at the info level.
        ylLog_setLevel(0, YL_LOG_WARNING);
        s_worlds[0].build(false, &s_zstd);
        s_worlds[1].build(true, &s_zstd);
        s_scheduler = new LoadingScheduler();
        s_scheduler->start(k_threads, 1 << 20);
        s_arena = new tbb::task_arena(k_threads);
        run();
        delete s_arena;
        s_scheduler->stop();
        delete s_scheduler;
        s_worlds[1].tearDown();
        s_worlds[0].tearDown();
    });
}
