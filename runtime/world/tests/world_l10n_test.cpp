// Localised texts of a world: translations come from the catalogues loaded
// through the asset system, the world's own interned texts stand in for
// missing ones.
#include <gtest/gtest.h>

#include <string>

#include "l10n_fixture.h"
#include "world/world.h"

using namespace yorla;

namespace {

const uint16_t k_l10nSizes[] = {4};

struct LookupCase {
    const char* name;
    const char* key;
    YlUserLanguage language;
    const char* expected; // null: no text
    bool found;
};

TEST(WorldL10n, TranslationThenInternedTextThenNothing) {
    L10nWorld assets;
    assets.catalogue("de.mo", L10nWorld::pairs({{"Play", "Spielen"}}));
    assets.catalogue("fr.mo", L10nWorld::pairs({{"Play", "Jouer"}}));
    assets.start();
    assets.load(std::vector<std::string>{"de.mo", "fr.mo"});

    entity::World world;
    world.initialize(k_l10nSizes, 1, 4, nullptr);
    world.internString("Play");
    world.internString("Quit");

    const LookupCase cases[] = {
        {"translated", "Play", YlUserLanguage_German, "Spielen", true},
        {"other language", "Play", YlUserLanguage_French, "Jouer", true},
        {"interned, not translated", "Quit", YlUserLanguage_German, "Quit", false},
        {"neither", "Credits", YlUserLanguage_German, nullptr, false},
        {"unset default language", "Play", YlUserLanguage_None, "Play", false},
    };
    for (const LookupCase& c : cases) {
        bool found = !c.found;
        const char* text = world_lookupL10nString(world, StringGUID::fromString(c.key), c.language, &found);
        EXPECT_EQ(text ? std::string(text) : "<null>", c.expected ? c.expected : "<null>") << c.name;
        EXPECT_EQ(found, c.found) << c.name;
    }

    // The short form follows the world's language, -1 meaning the default one.
    EXPECT_STREQ(world_lookupL10nString(world, StringGUID::fromString("Play")), "Play");
    l10n_setDefaultLanguage(YlUserLanguage_French);
    EXPECT_STREQ(world_lookupL10nString(world, StringGUID::fromString("Play")), "Jouer");
    world.setLanguage(YlUserLanguage_German);
    EXPECT_STREQ(world_lookupL10nString(world, StringGUID::fromString("Play")), "Spielen");
    world.shutdown();
}

} // namespace
