#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "../loader_fixture.h"
#include "../mo_writer.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/l10n.h"
#include "yl_core/thread_wrappers.h"

using namespace yorla;

namespace {

constexpr int k_merges = 50;

uint64_t hashOf(const std::string& text) {
    return ylHash_murmur64(text.data(), text.size(), 0);
}

// Merges catalogues of German on its own thread, one after another.
class Merger : public Runnable {
public:
    explicit Merger(LoaderWorld* world) : m_world(world) {}

    void run() override {
        AssetLoader* loader = m_world->registry.getNativeAssetLoader(k_l10nAssetType);
        for (int i = 0; i < k_merges; ++i) {
            AssetID id = idOf("l10n/part" + std::to_string(i) + "_de.mo");
            AssetLoaderContext context(id, m_world->depot, m_world->cache.get());
            DepotSource source(m_world->depot, id);
            loader->readAsset(source, context);
            ++merged;
        }
    }

    std::atomic<int> merged{0};

private:
    LoaderWorld* m_world;
};

} // namespace

// A translation looked up before merges of its language that grow the
// document many times over stays readable and unchanged, and later lookups
// hand out the same text.
TEST(L10nThreads, ALookedUpTextOutlivesMergesOnALoaderThread) {
    LoaderWorld world;
    MOCatalogue first;
    first.pairs = {{"Play", "Spielen"}};
    world.add("l10n/de.mo", first.bytes()).type = k_l10nAssetType;
    for (int i = 0; i < k_merges; ++i) {
        MOCatalogue part;
        for (int j = 0; j < 100; ++j) {
            std::string key = "text " + std::to_string(i) + "." + std::to_string(j);
            part.pairs.emplace_back(key, key + std::string(200, 'x'));
        }
        world.add("l10n/part" + std::to_string(i) + "_de.mo", part.bytes()).type = k_l10nAssetType;
    }
    world.open();
    l10n_createLoader(nullptr, &world.registry);
    {
        AssetLoaderContext context(idOf("l10n/de.mo"), world.depot, world.cache.get());
        DepotSource source(world.depot, idOf("l10n/de.mo"));
        l10n_assetLoader->readAsset(source, context);
    }
    const char* play = l10n_lookup(hashOf("Play"), YlUserLanguage_German, nullptr);
    ASSERT_STREQ(play, "Spielen");
    uint32_t capacity = l10n_assetLoader->languages[YlUserLanguage_German].document->capacity;

    Merger merger(&world);
    Thread thread;
    thread.create("Merger", 256 * 1024);
    thread.start(merger);
    int reads = 0;
    bool same = true;
    while (merger.merged.load() < k_merges) {
        same = same && strcmp(play, "Spielen") == 0;
        same = same && l10n_lookup(hashOf("Play"), YlUserLanguage_German, nullptr) == play;
        ++reads;
    }
    thread.join();

    EXPECT_TRUE(same) << reads << " reads";
    EXPECT_STREQ(play, "Spielen");
    EXPECT_EQ(l10n_lookup(hashOf("Play"), YlUserLanguage_German, nullptr), play);
    EXPECT_STREQ(l10n_lookup(hashOf("text 49.99"), YlUserLanguage_German, nullptr),
                 ("text 49.99" + std::string(200, 'x')).c_str());
    // The merges grew the document (its buffer was regrown).
    EXPECT_GT(l10n_assetLoader->languages[YlUserLanguage_German].document->capacity, capacity);
    l10n_destroyLoader();
}
