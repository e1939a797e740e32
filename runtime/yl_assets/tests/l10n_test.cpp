/*
 * Checks gettext MO catalogues at two levels, then a depot's own string table. The ImportMO tests
 * feed bytes straight to importMO and compare the verdict, the pairs and the place where the
 * source stopped. The L10nTest ones go through a depot: catalogues are added first, start() comes
 * next, load() then merges each file into the document of one language, and lookups by the hash of
 * the source text show the outcome. The loader and its registry are reached through globals, which
 * the destruction test expects to be cleared.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "loader_description.h"
#include "l10n_fixture.h"
#include "log_test_support.h"
#include "yl_assets/l10n.h"
#include "yl_assets/l10n_internal.h"
#include "yl_core/byte_stream.h"
#include "yl_core/string_table.h"
#include "yl_core/tests/fatal_capture.h"

using namespace yorla;

namespace {

// A text whose every byte tells its position.
std::string patterned(size_t length, char first) {
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i) {
        // The letters repeat every 26 bytes: with 'a' first, index 25 is 'z' and index 26 is 'a'
        // again. Index 8190 is 315 * 26, so a text cut to 8191 bytes ends in its first letter.
        text[i] = char(first + i % 26);
    }
    return text;
}

// The pairs importMO made, as texts: every interned text by the hash of all
// its bytes, so that texts holding a NUL come back whole.
std::vector<std::pair<std::string, std::string>> pairsOf(const StringInterner& interner,
                                                         const DynArray<L10nMapping>& mappings) {
    // Mappings carry only hashes, so the texts have to be found again through the interner. Keying
    // by hash gives one lookup for sources and translations alike.
    std::map<uint64_t, std::string> texts;
    for (uint32_t i = 0; i < interner.count(); ++i) {
        const StringInterner::Entry& entry = interner.strings[i];
        texts[hashOf(std::string(entry.text, entry.length))] = std::string(entry.text, entry.length);
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const L10nMapping& mapping : mappings) {
        // A hash that was never interned is reported here but does not stop the loop; operator[]
        // below then yields an empty text for it. An ASSERT could not be used, as the function
        // returns a value.
        EXPECT_TRUE(texts.count(mapping.sourceHash) && texts.count(mapping.translationHash));
        pairs.emplace_back(texts[mapping.sourceHash], texts[mapping.translationHash]);
    }
    return pairs;
}

struct Imported {
    bool accepted;
    int64_t position; // where the source stopped
    std::vector<std::pair<std::string, std::string>> pairs;
};

// Runs importMO on a fresh interner and mapping list, so no text of an earlier import can satisfy
// a later one. The pairs are copied into strings, since the interner is gone when this returns.
Imported import(const std::vector<uint8_t>& bytes) {
    BufferedSource source(bytes.data(), int64_t(bytes.size()));
    StringInterner interner;
    DynArray<L10nMapping> mappings;
    bool accepted = importMO(source, interner, mappings);
    return {accepted, source.position, pairsOf(interner, mappings)};
}

} // namespace

TEST(ImportMO, ReadsPairsInTableOrderWhateverTheHeaderOffsetsSay) {
    MOCatalogue catalogue;
    catalogue.pairs = {{"", "Project-Id: x\n"},
                       {"Open", "Ouvrir"},
                       {"Close", "Fermer"},
                       {std::string("apple\0apples", 12), std::string("Apfel\0Aepfel", 12)}};
    // A non-empty hashing table puts bytes between the tables and the texts; the pairs come out
    // right only if it is skipped by its exact size.
    catalogue.hashSize = 5;
    catalogue.wrongOffsets = true;
    std::vector<uint8_t> bytes = catalogue.bytes();
    Imported imported = import(bytes);
    EXPECT_TRUE(imported.accepted);
    EXPECT_EQ(imported.pairs, catalogue.pairs);
    // Stopping at the very end shows that the last text was consumed in full as well.
    EXPECT_EQ(imported.position, int64_t(bytes.size()));
}

TEST(ImportMO, RefusesOtherMagicsAndRevisionsAfterTheHeader) {
    struct Case {
        uint32_t magic;
        uint32_t revision;
    } cases[] = {{0xde120495, 0}, {0x950412df, 0}, {0x950412de, 1}, {0x950412de, 0x10000}};
    for (const Case& c : cases) {
        MOCatalogue catalogue;
        catalogue.pairs = {{"a", "b"}};
        catalogue.magic = c.magic;
        catalogue.revision = c.revision;
        Imported imported = import(catalogue.bytes());
        EXPECT_FALSE(imported.accepted) << std::hex << c.magic << " " << c.revision;
        // The header is seven 32-bit fields, 28 bytes. It is read whole before the verdict, and
        // nothing after it is touched.
        EXPECT_EQ(imported.position, 28);
        EXPECT_TRUE(imported.pairs.empty());
    }
}

// Texts of up to 8191 bytes are kept whole; longer ones lose the rest, and the
// texts after them are still read from the right place.
TEST(ImportMO, CutsTextsAt8191BytesAndReadsOnPastTheRest) {
    // One below the limit, the limit itself, one above it, and far above it.
    const size_t lengths[] = {8190, 8191, 8192, 10000};
    MOCatalogue catalogue;
    for (size_t length : lengths) {
        // Each length is used once as a source and once as a translation. The short partner names
        // the length, so a wrong position after a cut shows up in a neighbouring text.
        catalogue.pairs.emplace_back(patterned(length, 'a'), "t" + std::to_string(length));
        catalogue.pairs.emplace_back("s" + std::to_string(length), patterned(length, 'A'));
    }
    Imported imported = import(catalogue.bytes());
    ASSERT_TRUE(imported.accepted);
    ASSERT_EQ(imported.pairs.size(), 8u);
    // Length i fills pairs 2i and 2i + 1: for i = 2, the 8192-byte texts are in pairs 4 and 5 and
    // keep 8191 bytes.
    for (size_t i = 0; i < 4; ++i) {
        size_t kept = std::min<size_t>(lengths[i], 8191);
        EXPECT_EQ(imported.pairs[2 * i].first, patterned(kept, 'a'));
        EXPECT_EQ(imported.pairs[2 * i].second, "t" + std::to_string(lengths[i]));
        EXPECT_EQ(imported.pairs[2 * i + 1].first, "s" + std::to_string(lengths[i]));
        EXPECT_EQ(imported.pairs[2 * i + 1].second, patterned(kept, 'A'));
    }
}

// The hashing table is skipped only as far as the source goes.
TEST(ImportMO, HashingTableSkipStopsAtTheEnd) {
    std::vector<uint8_t> bytes = MOCatalogue().bytes();
    const uint32_t hashSize = 0x40000000;
    // Byte 20 holds the size of the hashing table. At four bytes an entry, 0x40000000 entries ask
    // for 0x100000000 bytes, which is 0 when worked out in 32 bits.
    memcpy(bytes.data() + 20, &hashSize, 4);
    Imported imported = import(bytes);
    EXPECT_TRUE(imported.accepted);
    EXPECT_TRUE(imported.pairs.empty());
    EXPECT_EQ(imported.position, int64_t(bytes.size()));
}

// Two tables that fit what follows the header are read (empty texts need no
// bytes); one byte fewer fails as the tables' read would, and so does a count
// far beyond the source, before anything is reserved for it.
TEST(ImportMO, TablesBeyondTheSourceAreAReadError) {
    MOCatalogue catalogue;
    catalogue.pairs = {{"", ""}, {"", ""}};
    std::vector<uint8_t> bytes = catalogue.bytes();
    // An entry is a length and an offset, 8 bytes; two tables of two entries take 32 bytes after
    // the 28 of the header.
    bytes.resize(28 + 32);
    Imported imported = import(bytes);
    EXPECT_TRUE(imported.accepted);
    EXPECT_EQ(imported.pairs, catalogue.pairs);

    bytes.resize(28 + 31);
    EXPECT_DATA_ERROR(import(bytes), "Read error");

    MOCatalogue huge;
    huge.pairs = {{"a", "b"}};
    // With 8 bytes an entry in each of two tables, this count needs 0x100000000 bytes, one more
    // than 32 bits can hold, so a product in 32 bits would be 0 and seem to fit.
    huge.count = 0x10000000;
    std::vector<uint8_t> hugeBytes = huge.bytes();
    // Leaves 72 bytes after the header, enough for the tables of the one real pair but not for
    // those the count claims.
    hugeBytes.resize(100, 0);
    EXPECT_DATA_ERROR(import(hugeBytes), "Read error");
}

// The standard compiler's output reads back as the pairs of its input.
TEST(ImportMO, ReadsWhatMsgfmtWrites) {
    // A machine without the gettext tools skips the test rather than failing it.
    if (system("command -v msgfmt >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "msgfmt is not installed";
    }
    TempDir dir;
    const char* po = "msgid \"\"\n"
                     "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                     "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
                     "\n"
                     "msgid \"New game\"\nmsgstr \"Neues Spiel\"\n\n"
                     "msgid \"Quit\"\nmsgstr \"Beenden\"\n\n"
                     "msgid \"%d star\"\nmsgid_plural \"%d stars\"\n"
                     "msgstr[0] \"%d Stern\"\nmsgstr[1] \"%d Sterne\"\n";
    FILE* file = fopen((dir / "de.po").c_str(), "w");
    ASSERT_TRUE(file);
    fputs(po, file);
    // Closing flushes the text to disk, which has to happen before msgfmt opens the file.
    fclose(file);
    std::string command = "msgfmt -o '" + (dir / "de.mo") + "' '" + (dir / "de.po") + "'";
    ASSERT_EQ(system(command.c_str()), 0);

    Imported imported = import(readFile(dir / "de.mo"));
    ASSERT_TRUE(imported.accepted);
    // msgfmt sorts its entries by source text, so the comparison goes through maps and does not
    // depend on the order in the .po file.
    std::map<std::string, std::string> read(imported.pairs.begin(), imported.pairs.end());
    // The entry with the empty msgid, the catalogue's own header, comes through as an ordinary
    // pair. Plural forms are joined by NULs: 7 + 1 + 8 = 16 bytes and 8 + 1 + 9 = 18.
    std::map<std::string, std::string> expected = {
        {"", "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=2; plural=(n != 1);\n"},
        {"New game", "Neues Spiel"},
        {"Quit", "Beenden"},
        {std::string("%d star\0%d stars", 16), std::string("%d Stern\0%d Sterne", 18)},
    };
    EXPECT_EQ(read, expected);
}

TEST(L10nLanguage, FromTheFileName) {
    struct Case {
        const char* name;
        YlUserLanguage language;
    } cases[] = {
        {"de.mo", YlUserLanguage_German},       {"zh.mo", YlUserLanguage_ChineseSimplified},
        {"zh_TW.mo", YlUserLanguage_ChineseTraditional}, {"zh_CN.mo", YlUserLanguage_ChineseSimplified},
        {"game_ru.mo", YlUserLanguage_Russian}, {"ja_JP.mo", YlUserLanguage_Japanese},
        {"DE.mo", YlUserLanguage_None},         {"xx.mo", YlUserLanguage_None},
        {"x.mo", YlUserLanguage_None},          {".mo", YlUserLanguage_None},
        {"", YlUserLanguage_None},              {nullptr, YlUserLanguage_None},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(l10n_languageFromFilename(c.name), c.language) << (c.name ? c.name : "(null)");
    }
}

namespace {

class L10nTest : public ::testing::Test, public L10nWorld {};

} // namespace

TEST_F(L10nTest, CataloguesGoToTheLanguageOfTheirFileName) {
    catalogue("l10n/de.mo", pairs({{"Play", "Spielen"}}));
    catalogue("l10n/zh_TW.mo", pairs({{"Play", "tw-play"}}));
    catalogue("l10n/zh.mo", pairs({{"Play", "cn-play"}}));
    start();
    for (const char* path : {"l10n/de.mo", "l10n/zh_TW.mo", "l10n/zh.mo"}) {
        load(path);
    }
    EXPECT_EQ(lookup("Play", YlUserLanguage_German), "Spielen");
    EXPECT_EQ(lookup("Play", YlUserLanguage_ChineseTraditional), "tw-play");
    EXPECT_EQ(lookup("Play", YlUserLanguage_ChineseSimplified), "cn-play");
    for (YlUserLanguage other : {YlUserLanguage_English, YlUserLanguage_French, YlUserLanguage_Russian}) {
        EXPECT_EQ(lookup("Play", other), "<none>");
        // A language for which no catalogue was loaded keeps the value 0 as its root.
        EXPECT_EQ(entry(other).root, 0u);
    }
    // Each document had its storage reserved when the loader opened.
    EXPECT_GE(entry(YlUserLanguage_English).document->capacity, 0x8000u);
}

TEST_F(L10nTest, UnknownLanguagesMergeNothingAndAreLogged) {
    catalogue("l10n/xx.mo", pairs({{"Play", "xx"}}));
    catalogue("x.mo", pairs({{"Play", "x"}}));
    start();
    // Takes the manifest, so it comes after start(), and it stays in scope during both loads,
    // whose expected messages name the path beside the id.
    PathLookup paths(*manifest);
    load("l10n/xx.mo");
    load("x.mo");
    char expected[2][128];
    snprintf(expected[0], sizeof(expected[0]), "Unknown l10n language: l10n/xx.mo (%llx)",
             static_cast<unsigned long long>(idOf("l10n/xx.mo")));
    snprintf(expected[1], sizeof(expected[1]), "Unknown l10n language: x.mo (%llx)",
             static_cast<unsigned long long>(idOf("x.mo")));
    std::vector<RecordedEntry> errors;
    for (const RecordedEntry& entry : log.recorder.entries()) {
        // Warnings are collected too, so a stray one would upset the count of two as much as a
        // missing error would.
        if (entry.level >= YL_LOG_WARNING) {
            errors.push_back(entry);
        }
    }
    ASSERT_EQ(errors.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(errors[i].message, expected[i]);
        EXPECT_EQ(errors[i].level, YL_LOG_ERROR);
    }
    for (YlUserLanguage language = 0; language < YlUserLanguage_Count; ++language) {
        EXPECT_EQ(entry(language).root, 0u) << language;
    }
}

// An empty catalogue and a refused one both leave the language an empty root.
TEST_F(L10nTest, EmptyAndRefusedCataloguesGiveAnEmptyRoot) {
    MOCatalogue bigEndian = pairs({{"Play", "Jouer"}});
    bigEndian.magic = 0xde120495;
    MOCatalogue revision = pairs({{"Play", "Spielen"}});
    revision.revision = 1;
    catalogue("l10n/en.mo", pairs({}));
    catalogue("l10n/fr.mo", bigEndian);
    catalogue("l10n/de.mo", revision);
    start();
    for (const char* path : {"l10n/en.mo", "l10n/fr.mo", "l10n/de.mo"}) {
        load(path);
    }
    for (YlUserLanguage language : {YlUserLanguage_English, YlUserLanguage_French, YlUserLanguage_German}) {
        // fr.mo and de.mo do hold a pair, so a count of 0 shows that refusal keeps everything out
        // of the document.
        EXPECT_EQ(rootCount(language), 0u);
        EXPECT_EQ(lookup("Play", language), "<none>");
        EXPECT_EQ(lookup("", language), "<none>");
    }
}

TEST_F(L10nTest, LaterCataloguesReplaceTranslationsAndKeepTheRest) {
    catalogue("l10n/de.mo", pairs({{"Play", "Spielen"}, {"Quit", "Beenden"}}));
    catalogue("l10n/game_de.mo", pairs({{"Play", "Los"}, {"Back", "Zurueck"}}));
    start();
    load("l10n/de.mo");
    YlValue root = entry(YlUserLanguage_German).root;
    load("l10n/game_de.mo");
    EXPECT_EQ(entry(YlUserLanguage_German).root, root); // extended, not rebuilt
    // Two pairs and two pairs with "Play" in common make three keys.
    EXPECT_EQ(rootCount(YlUserLanguage_German), 3u);
    EXPECT_EQ(lookup("Play", YlUserLanguage_German), "Los");
    EXPECT_EQ(lookup("Quit", YlUserLanguage_German), "Beenden");
    EXPECT_EQ(lookup("Back", YlUserLanguage_German), "Zurueck");
    EXPECT_EQ(lookup("Zurueck", YlUserLanguage_German), "<none>"); // translations are no keys

    // Loading a catalogue again merges it again: nothing is kept in the cache.
    load("l10n/de.mo");
    EXPECT_EQ(lookup("Play", YlUserLanguage_German), "Spielen");
    EXPECT_EQ(cache->getNumberOfResources(), 0u);
}

// Catalogues of thousands of texts, each replacing part of the one before,
// against a map of what was merged last; a text handed out before a later
// merge stays where it was.
TEST_F(L10nTest, ManyTextsOverSeveralCataloguesAgreeWithAMapModel) {
    std::map<std::string, std::string> model;
    const char* const paths[] = {"l10n/de.mo", "l10n/game_de.mo", "l10n/more_de.mo"};
    for (int c = 0; c < 3; ++c) {
        std::vector<std::pair<std::string, std::string>> texts;
        // Catalogue c covers 2500 numbers from c * 1000: 0 to 2499, 1000 to 3499, 2000 to 4499.
        // The root thus grows to 2500, 3500 and 4500 keys, and "source 2200" ends as "quelle
        // 2200/2".
        for (int i = c * 1000; i < c * 1000 + 2500; ++i) {
            texts.emplace_back("source " + std::to_string(i), "quelle " + std::to_string(i) + "/" + std::to_string(c));
        }
        catalogue(paths[c], pairs(texts));
    }
    start();
    const char* kept = nullptr;
    for (int c = 0; c < 3; ++c) {
        load(paths[c]);
        for (int i = c * 1000; i < c * 1000 + 2500; ++i) {
            model["source " + std::to_string(i)] = "quelle " + std::to_string(i) + "/" + std::to_string(c);
        }
        if (c == 0) {
            // Number 5 occurs in the first catalogue only, so no later merge replaces its text and
            // the pointer can be compared at the end.
            kept = l10n_lookup(hashOf("source 5"), YlUserLanguage_German, nullptr);
        }
        EXPECT_EQ(rootCount(YlUserLanguage_German), uint32_t(model.size()));
        // Runs past the last key, 4499, so that absent keys are checked after each merge too.
        for (int i = 0; i < 5000; ++i) {
            std::string key = "source " + std::to_string(i);
            auto known = model.find(key);
            ASSERT_EQ(lookup(key, YlUserLanguage_German), known == model.end() ? "<none>" : known->second) << key;
        }
    }
    EXPECT_EQ(l10n_lookup(hashOf("source 5"), YlUserLanguage_German, nullptr), kept);
    EXPECT_STREQ(kept, "quelle 5/0");
    EXPECT_EQ(lookup("quelle 5/0", YlUserLanguage_German), "<none>");
}

TEST_F(L10nTest, LongTextsAreCutAndTheNextStringsStayRight) {
    std::string longText = patterned(10000, 'a');
    // The long text stands between two short ones: 10000 - 8191 = 1809 bytes must be passed over
    // before "after" can be read correctly.
    catalogue("l10n/it.mo", pairs({{"before", "prima"}, {"long", longText}, {"after", "dopo"}}));
    start();
    load("l10n/it.mo");
    EXPECT_EQ(lookup("long", YlUserLanguage_Italian), longText.substr(0, 8191));
    EXPECT_EQ(lookup("before", YlUserLanguage_Italian), "prima");
    EXPECT_EQ(lookup("after", YlUserLanguage_Italian), "dopo");
}

// A plural entry holds its forms apart by NULs: its first forms are merged.
TEST_F(L10nTest, PluralEntriesMergeTheirFirstForms) {
    catalogue("l10n/ru.mo",
              pairs({{std::string("%d star\0%d stars", 16), std::string("one\0few\0many", 12)}, {"Yes", "Da"}}));
    start();
    load("l10n/ru.mo");
    // The key is the hash of the source up to its first NUL, here the 7 bytes of "%d star",
    // although importMO itself hands on the whole entry.
    EXPECT_EQ(lookup("%d star", YlUserLanguage_Russian), "one");
    EXPECT_EQ(lookup("Yes", YlUserLanguage_Russian), "Da");
}

TEST_F(L10nTest, LookupsInTheDefaultLanguageNeedOneFrom0To8) {
    catalogue("l10n/es.mo", pairs({{"Play", "Jugar"}}));
    start();
    load("l10n/es.mo");
    // None means the default language, so this has to run before one is set below.
    EXPECT_EQ(lookup("Play", YlUserLanguage_None), "<none>"); // no default yet
    EXPECT_EQ(l10n_lookup(hashOf("Play")), nullptr);
    for (YlUserLanguage invalid : {-2, 9, 1000}) {
        EXPECT_EQ(lookup("Play", invalid), "<none>");
    }
    l10n_setDefaultLanguage(YlUserLanguage_Spanish);
    EXPECT_EQ(lookup("Play", YlUserLanguage_None), "Jugar");
    EXPECT_STREQ(l10n_lookup(hashOf("Play")), "Jugar");
    // A language named explicitly does not fall back to the default.
    EXPECT_EQ(lookup("Play", YlUserLanguage_German), "<none>");
}

TEST(L10nDeath, ACatalogueCountingBeyondItsFileIsAReadError) {
    // A wrong magic only leaves an empty root, but a count larger than the file ends in a fatal
    // read error when it comes through the loader too. The world is built inside the checked
    // statement, so the fixture is not needed.
    EXPECT_DATA_ERROR(
        {
            L10nWorld world;
            MOCatalogue bad = L10nWorld::pairs({{"Play", "Spielen"}});
            bad.count = 0x10000000;
            world.catalogue("l10n/de.mo", bad);
            world.start();
            world.load("l10n/de.mo");
        },
        "Read error");
}

TEST_F(L10nTest, DestroyingTheLoaderUnregistersItOnce) {
    catalogue("l10n/de.mo", pairs({}));
    RefCountedLoader other;
    // Registered ahead of the l10n loader, so that removing the latter can be seen to leave its
    // neighbour in place.
    registry.registerAssetLoader(&other);
    start();
    ASSERT_EQ(registry.loaders.count(), 2u);
    EXPECT_EQ(l10n_assetLoaderRegistry, &registry);
    // A second creation's registration is skipped for a listed loader.
    registry.registerAssetLoader(l10n_assetLoader);
    EXPECT_EQ(registry.loaders.count(), 2u);

    l10n_destroyLoader();
    EXPECT_EQ(l10n_assetLoader, nullptr);
    EXPECT_EQ(l10n_assetLoaderRegistry, nullptr);
    ASSERT_EQ(registry.loaders.count(), 1u);
    EXPECT_EQ(registry.loaders[0], &other);
    // A lookup stays valid without a loader and answers null.
    EXPECT_EQ(l10n_lookup(hashOf("Play"), YlUserLanguage_German, nullptr), nullptr);
    // Destroying again finds the globals cleared and must leave the remaining loader registered.
    l10n_destroyLoader();
    EXPECT_EQ(registry.loaders.count(), 1u);
    // The list still points at `other`, a local that is destroyed before the fixture's registry.
    registry.loaders.dispose();
}

TEST(L10nDescription, NativeTypeNoStateNoFlags) {
    L10nAssetLoader loader;
    // The parentheses keep the macro from splitting the braced row at its commas. rowOf also
    // checks that the format is the native one.
    EXPECT_EQ(rowOf(loader), (LoaderRow{0x1f8c106b6b99d56d, 0, false, false}));
    EXPECT_STREQ(Depot_L10nFilename, "assets.l10n");
}

TEST(L10nStrings, LoadsTheDepotsTableOrLeavesItEmpty) {
    PackedDepot packed;
    packed.add("a.txt", {1, 2, 3});
    packed.builder.texts = {"ab", "c"};
    packed.pack();
    // Shared by both loads, so the second one has to clear what the first put in.
    StringTable table;
    {
        // The block ends this recorder before the next one takes slot 0.
        RecordingSlot slot(0);
        depot_loadL10nStrings(&table, nullptr, packed.directory.c_str());
        std::vector<RecordedEntry> entries = slot.recorder.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, "Loaded l10n table '" + packed.directory + "/assets.l10n'");
        EXPECT_EQ(entries[0].level, YL_LOG_INFO);
        EXPECT_EQ(entries[0].file, "(null)");
    }
    EXPECT_EQ(table.count(), 2u);
    EXPECT_STREQ(table.lookupCString(hashOf("ab")), "ab");
    EXPECT_STREQ(table.lookupCString(hashOf("c")), "c");
    // Keys are whole texts: "b" is part of "ab" but has no entry of its own.
    EXPECT_EQ(table.lookupCString(hashOf("b")), nullptr);

    TempDir empty;
    RecordingSlot slot(0);
    depot_loadL10nStrings(&table, nullptr, empty.path().c_str());
    std::vector<RecordedEntry> entries = slot.recorder.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "No l10n table '" + empty.path() + "/assets.l10n'");
    EXPECT_EQ(entries[0].level, YL_LOG_WARNING);
    // A directory without a table gives a warning, not a fatal error, and the two earlier texts
    // are gone.
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.lookupCString(hashOf("ab")), nullptr);
}
