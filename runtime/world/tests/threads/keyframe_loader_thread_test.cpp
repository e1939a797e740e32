// Keyframe animations loaded by the loading scheduler's threads from a packed
// depot: every load interns its texts in the one interner the loader shares,
// under its mutex.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../animation_bytes.h"
#include "depotpack/animation_writer.h"
#include "depotpack/depot_builder.h"
#include "log_test_support.h"
#include "world/keyframe_animation_loader.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/loading_scheduler.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"

using namespace yorla;

namespace {

// Animation i animates the shared texts "part/<i mod 3>" and its own "own/<i>".
std::vector<uint8_t> animationFile(int i) {
    // The interner, its mutexed wrapper and the animation last only for this call, each declared
    // before the one that points at it, so destruction runs in the right order. The returned bytes
    // are all that outlives them.
    StringInterner strings;
    MutexedStringInterner shared(&strings);
    KeyframeAnimation a(&shared, nullptr);
    a.setName(("anim" + std::to_string(i)).c_str());
    for (int t = 0; t < 8; ++t) {
        // For i = 5, tracks 0, 2, 4 and 6 get part/0, part/2, part/1 and part/0, while the odd
        // tracks all get own/5. Tracks that share a path still differ in their property name.
        std::string path = (t % 2 ? "own/" + std::to_string(i) : "part/" + std::to_string(t % 3));
        a.addTrack(path.c_str(), ("property" + std::to_string(t)).c_str(), t);
        a.addKey(int16_t(t), 0, float(i));
        a.addKey(int16_t(t), 1, float(t));
    }
    return writtenFile(a, saveKeyframeAnimation);
}

// Holds each load until a second one runs beside it (or a second has passed),
// so that two loads intern at the same time.
class OverlappingLoader : public KeyframeAnimationLoader {
public:
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override {
        int running = ++m_running;
        // Raises the recorded maximum to this load's count. A failed exchange puts the current
        // maximum into seen, so the loop ends once this thread has stored its value or another has
        // stored one at least as high: with running 2 and seen 1 it stores 2, unless a 3 got there
        // first.
        int seen = m_mostRunning.load();
        while (running > seen && !m_mostRunning.compare_exchange_weak(seen, running)) {
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        // The maximum never falls, so after the first overlap no later load waits here. The
        // deadline lets a load that stays alone go on instead of spinning forever.
        while (m_mostRunning.load() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        // The load counts as running until the base class has read the asset, so the count covers
        // the interning too.
        KeyframeAnimationLoader::readAsset(source, context);
        --m_running;
    }
    int mostRunning() const { return m_mostRunning.load(); }

private:
    // Mutable because readAsset is const, and atomic because several loader threads run it on the
    // same loader.
    mutable std::atomic<int> m_running{0};
    mutable std::atomic<int> m_mostRunning{0};
};

// Accepts every asset and child it is asked about. The two results are atomic so that the polling
// loop can read them whichever thread sets them.
class Completion : public LoadingCallback {
public:
    bool shouldLoad(AssetID, uint64_t) override { return true; }
    bool shouldLoadChildren(AssetID, uint64_t) override { return true; }
    void onLoaded(ResourceHandle, AssetID, uint64_t) override { ++loaded; }
    void onProgress(const LoadingProgress&) override {}
    void onComplete() override { done = true; }

    std::atomic<int> loaded{0};
    std::atomic<bool> done{false};
};

TEST(KeyframeLoaderThreads, LoadsOnLoaderThreadsShareOneInterner) {
    RecordingSlot log(0); // the scheduler's and the cache's reports stay off the console
    const int count = 24;
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array. It then
    // names the directory that is removed at the end.
    char name[] = "/tmp/keyframe_loader_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::string directory = std::string(name) + "/depot";
    DepotBuilder builder;
    std::vector<AssetID> ids;
    for (int i = 0; i < count; ++i) {
        PackAsset asset;
        asset.path = "anim/" + std::to_string(i) + ".keyframes";
        asset.type = KeyframeAnimation::k_assetType;
        asset.bytes = animationFile(i);
        builder.assets.push_back(asset);
        // The id comes from the same path that is packed, and ids keeps the order of i, so ids[i]
        // later finds animation i.
        ids.push_back(AssetID::fromPath(asset.path.c_str()));
    }
    std::string error;
    ASSERT_TRUE(builder.write(directory, &error)) << error;

    // Declared before the registry, cache and scheduler so that it is destroyed after them; the
    // loaded animations point at its interner.
    OverlappingLoader loader;
    AssetLoaderRegistry registry;
    registry.registerAssetLoader(&loader);
    BlobDepot depot;
    depot.openDepot(StringView(directory.c_str()), nullptr);
    ResourceCache cache(&depot.manifest, &registry, nullptr);
    LoadingScheduler scheduler;
    scheduler.depot = &depot;
    scheduler.plumbing = nullptr;
    scheduler.start(4, 1 << 20);
    Completion completion;
    scheduler.loadAssets(ids.data(), uint32_t(ids.size()), &cache, &completion);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!completion.done && std::chrono::steady_clock::now() < deadline) {
        scheduler.update();
        std::this_thread::yield();
    }
    // Stopped before the first assertion on the result, since a failing ASSERT returns at once and
    // destroys the locals.
    scheduler.stop();
    ASSERT_TRUE(completion.done);
    EXPECT_EQ(completion.loaded, count);
    // Had the loads run one after another, the count of texts below would say nothing about
    // sharing the interner between threads.
    EXPECT_GE(loader.mostRunning(), 2);

    std::set<std::string> texts;
    for (int i = 0; i < count; ++i) {
        auto* a = static_cast<const KeyframeAnimation*>(
            cache.lookupDataTypeChecked(ids[size_t(i)], KeyframeAnimation::k_assetType));
        ASSERT_NE(a, nullptr) << i;
        EXPECT_EQ(a->interner, loader.interner());
        EXPECT_EQ(std::string(a->name), "anim" + std::to_string(i));
        for (int t = 0; t < 8; ++t) {
            std::string path = (t % 2 ? "own/" + std::to_string(i) : "part/" + std::to_string(t % 3));
            EXPECT_EQ(a->getTrackPath(int16_t(t)), std::string(path));
            EXPECT_EQ(a->getTrackPropertyName(int16_t(t)), "property" + std::to_string(t));
            texts.insert(path);
            texts.insert("property" + std::to_string(t));
        }
        texts.insert(a->name);
    }
    // Each distinct text once.
    StringInterner* strings = loader.interner()->lock();
    // The set holds 3 part texts, 24 own texts, 8 property names and 24 animation names, 59 in
    // all. A text interned twice by racing loads would make the interner's count higher.
    EXPECT_EQ(strings->count(), texts.size());
    loader.interner()->unlock(strings);

    // The cache was built on the depot's manifest, so it is emptied before the depot is shut.
    cache.dispose();
    depot.shutDepot();
    std::filesystem::remove_all(name);
}

} // namespace
