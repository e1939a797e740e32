// Catalogues packed into a depot and loaded through the loading scheduler by
// the localisation loader, with lookups that check the found flag.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "log_test_support.h"
#include "mo_writer.h"
#include "scheduler_fixture.h"
#include "yl_assets/l10n.h"
#include "yl_runtime/yl_hash.h"

inline uint64_t hashOf(const std::string& text) {
    return ylHash_murmur64(text.data(), text.size(), 0);
}

class L10nWorld : public SchedulerWorld {
public:
    L10nWorld() { l10n_defaultLanguage = YlUserLanguage_None; }
    ~L10nWorld() {
        scheduler.stop();
        yorla::l10n_destroyLoader();
        l10n_defaultLanguage = YlUserLanguage_None;
    }

    void catalogue(const std::string& path, const MOCatalogue& catalogue) {
        add(path, catalogue.bytes()).type = yorla::k_l10nAssetType;
    }
    void start() {
        yorla::l10n_createLoader(nullptr, &registry);
        SchedulerWorld::start();
    }
    // Requests the paths and runs the main loop until the request completes.
    void load(std::vector<std::string> paths) {
        CallbackRecorder callback(&steps);
        request(std::move(paths), &callback);
        ASSERT_TRUE(pumpUntil(scheduler, [&] { return callback.completions > 0; }));
    }
    void load(const std::string& path) { load(std::vector<std::string>{path}); }

    // The translation, or "<none>" when none was found. The flag is checked
    // to be set both ways, whatever it held.
    static std::string lookup(const std::string& text, YlUserLanguage language) {
        bool found[2] = {false, true};
        const char* translation = nullptr;
        for (bool& flag : found) {
            translation = yorla::l10n_lookup(hashOf(text), language, &flag);
            EXPECT_EQ(flag, translation != nullptr) << text;
        }
        return translation ? translation : "<none>";
    }
    static const L10nAssetLoader::Language& entry(YlUserLanguage language) {
        return l10n_assetLoader->languages[language];
    }
    static uint32_t rootCount(YlUserLanguage language) {
        const L10nAssetLoader::Language& e = entry(language);
        EXPECT_EQ(ylValue_type(e.root), YL_TYPE_OBJECT);
        return ylDocument_objectCount(e.document, e.root);
    }
    // What the loads log (each a line "Loading <id> (<path>)"), kept off the console.
    RecordingSlot log{0};

    static MOCatalogue pairs(std::vector<std::pair<std::string, std::string>> texts) {
        MOCatalogue catalogue;
        catalogue.pairs = std::move(texts);
        return catalogue;
    }
};
