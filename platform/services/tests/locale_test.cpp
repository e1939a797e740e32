/*
 * Checks how locale settings become a language tag such as "fr-CA". Single values are parsed
 * first, then sets of values are passed in directly to test which one wins, so those tests do not
 * depend on the machine. Only the fixture's test goes through the real environment and the
 * override, and the fixture puts both back afterwards.
 */
#include "services/yl_locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>
#include <string>

namespace {

TEST(Locale, ValuesParseToLanguageAndRegion) {
    struct Case {
        const char* value;
        const char* tag; // null: no language
    };
    // Anything from "." or "@" on is dropped, and letter case is put right. A region is two
    // letters or three digits; a bad one is dropped and the language kept, so "en_GBX" gives "en".
    // A bad language fails the whole value.
    const Case cases[] = {
        {"fr_CA.UTF-8", "fr-CA"}, {"de_DE@euro", "de-DE"}, {"de", "de"},
        {"pt_BR", "pt-BR"},       {"zh_TW.Big5", "zh-TW"}, {"es_419.UTF-8", "es-419"},
        {"EN_gb", "en-GB"},       {"fil_PH", "fil-PH"},    {"sr_RS@latin", "sr-RS"},
        {"ja-JP", "ja-JP"},       {"en_GBX", "en"},        {"en_", "en"},
        {"nl_1", "nl"},           {"C", nullptr},          {"C.UTF-8", nullptr},
        {"POSIX", nullptr},       {"", nullptr},           {"english", nullptr},
        {"e1_US", nullptr},       {"_US", nullptr},
    };
    for (const Case& c : cases) {
        char tag[k_localeTagCapacity] = "unchanged";
        EXPECT_EQ(ylLocale_parse(c.value, tag, sizeof(tag)), c.tag != nullptr) << c.value;
        if (c.tag) {
            EXPECT_STREQ(tag, c.tag) << c.value;
        }
    }
}

TEST(Locale, EnvironmentValuesChooseThePreferredTag) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* tag;
    };
    // The first value set among LC_ALL, LC_MESSAGES and LANG names the locale. LANGUAGE is then
    // searched from left to right, but only if that locale is a real one: with "C", or with
    // nothing set, the answer is "en" even when LANGUAGE says "fr".
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "fr_CA.UTF-8", "fr-CA"},
        {nullptr, nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", "de-DE"},
        {nullptr, "it_IT.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "it-IT"},
        {nullptr, "", "", "ru_RU.UTF-8", "ru-RU"}, // empty values count as unset
        {"ja_JP:en", nullptr, nullptr, "en_US.UTF-8", "ja-JP"},
        {":C:es", nullptr, nullptr, "en_US.UTF-8", "es"}, // unusable entries are skipped
        {"C", nullptr, nullptr, "de_AT.UTF-8", "de-AT"},  // nothing usable in the list
        {"fr", "C", nullptr, "de_DE.UTF-8", "en"},        // the C locale ignores LANGUAGE
        {"fr", nullptr, nullptr, nullptr, "en"},
        {nullptr, "C.UTF-8", nullptr, "de_DE.UTF-8", "en"},
        {nullptr, nullptr, nullptr, nullptr, "en"},
        {nullptr, nullptr, nullptr, "garbage!", "en"},
    };
    for (const Case& c : cases) {
        char tag[k_localeTagCapacity];
        ylLocale_fromValues(c.language, c.lcAll, c.lcMessages, c.lang, tag, sizeof(tag));
        EXPECT_STREQ(tag, c.tag) << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
                                 << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : k_names) {
            const char* value = std::getenv(name);
            // The value is copied because the pointer from getenv may not survive the unsetenv
            // below. An empty optional keeps "unset" apart from "set but empty", so teardown can
            // restore either.
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override {
        ylLocale_setOverride(nullptr);
        for (const auto& [name, value] : saved) {
            if (value) {
                setenv(name, value->c_str(), 1);
            } else {
                unsetenv(name);
            }
        }
    }
    static constexpr const char* k_names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

TEST_F(LocaleEnvironment, PreferredReadsTheEnvironmentUnlessOverridden) {
    setenv("LANG", "fr_FR.UTF-8", 1);
    setenv("LANGUAGE", "fr_CA:fr", 1);
    char tag[k_localeTagCapacity];
    ylLocale_preferred(tag, sizeof(tag));
    EXPECT_STREQ(tag, "fr-CA");

    ylLocale_setOverride("zh-Hans");
    ylLocale_preferred(tag, sizeof(tag));
    EXPECT_STREQ(tag, "zh-Hans");

    // An empty override counts as none, so the environment decides again.
    ylLocale_setOverride("");
    ylLocale_preferred(tag, sizeof(tag));
    EXPECT_STREQ(tag, "fr-CA");
}

TEST(Locale, ShortBuffersAreCutNotOverrun) {
    // Room for "fr" and its NUL; the whole tag "fr-CA" would need six bytes.
    char tag[3];
    ylLocale_fromValues(nullptr, nullptr, nullptr, "fr_CA", tag, sizeof(tag));
    EXPECT_STREQ(tag, "fr");
}

} // namespace
