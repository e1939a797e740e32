#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../l10n_fixture.h"

using namespace yorla;

// A translation looked up before 50 merges of its language on the loader
// threads, which grow the document many times over, stays readable and
// unchanged, and later lookups hand out the same text.
TEST(L10nThreads, ALookedUpTextOutlivesMergesOnLoaderThreads) {
    constexpr int k_merges = 50;
    L10nWorld world;
    world.catalogue("l10n/de.mo", L10nWorld::pairs({{"Play", "Spielen"}}));
    std::vector<std::string> parts;
    for (int i = 0; i < k_merges; ++i) {
        MOCatalogue part;
        for (int j = 0; j < 100; ++j) {
            std::string key = "text " + std::to_string(i) + "." + std::to_string(j);
            part.pairs.emplace_back(key, key + std::string(200, 'x'));
        }
        parts.push_back("l10n/part" + std::to_string(i) + "_de.mo");
        world.catalogue(parts.back(), part);
    }
    world.start();
    world.load("l10n/de.mo");
    const char* play = l10n_lookup(hashOf("Play"), YlUserLanguage_German, nullptr);
    ASSERT_STREQ(play, "Spielen");
    uint32_t capacity = l10n_assetLoader->languages[YlUserLanguage_German].document->capacity;

    CallbackRecorder callback(&world.steps);
    world.request(parts, &callback);
    int reads = 0;
    bool same = true;
    ASSERT_TRUE(pumpUntil(world.scheduler, [&] {
        same = same && strcmp(play, "Spielen") == 0;
        same = same && l10n_lookup(hashOf("Play"), YlUserLanguage_German, nullptr) == play;
        ++reads;
        return callback.completions > 0;
    }));

    EXPECT_TRUE(same) << reads << " reads";
    EXPECT_STREQ(play, "Spielen");
    EXPECT_EQ(l10n_lookup(hashOf("Play"), YlUserLanguage_German, nullptr), play);
    EXPECT_EQ(L10nWorld::lookup("text 49.99", YlUserLanguage_German), "text 49.99" + std::string(200, 'x'));
    // The merges grew the document (its buffer was regrown).
    EXPECT_GT(l10n_assetLoader->languages[YlUserLanguage_German].document->capacity, capacity);
}
