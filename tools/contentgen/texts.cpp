// The texts: the hints catalogue, the German catalogue of the menu words.
#include <algorithm>
#include <cstring>

#include "contentgen/contentgen_internal.h"
#include "yl_assets/l10n.h"

namespace pimoandgrak {

namespace {

// Turns the table of menu words into a binary message catalogue and gathers the texts the game
// shows. contentGen_addTexts passes the English and German pairs to contentGen_moFile, adds the
// resulting bytes as the asset l10n/de.mo, then fills the content's text list with the level hints
// and the English words. Numbers in the catalogue are written by putU32, low byte first, over
// bytes that must already exist, so a header or table is reserved before it is filled.
void putU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = uint8_t(value >> (8 * i));
    }
}

// The menu words in German.
const std::pair<const char*, const char*> k_german[] = {
    {"About", "\xC3\x9C" "ber"},
    {"Apply", "\xC3\x9C" "bernehmen"},
    {"Back", "Zur\xC3\xBC" "ck"},
    {"CONTINUE", "WEITER"},
    {"Credits", "Mitwirkende"},
    {"Exit to menu", "Zum Men\xC3\xBC"},
    {"Fullscreen", "Vollbild"},
    {"Loading", "L\xC3\xA4" "dt"},
    {"Options", "Optionen"},
    {"Quality", "Qualit\xC3\xA4t"},
    {"Quit", "Beenden"},
    {"Restart", "Neustart"},
    {"Resume", "Fortsetzen"},
    {"START", "LOS"},
    {"Select level", "Level w\xC3\xA4hlen"},
    {"Sound", "Ton"},
    {"Tap to continue", "Tippen zum Fortfahren"},
    {"Thank you for playing", "Danke f\xC3\xBCr das Spielen"},
};

} // namespace

std::vector<uint8_t> contentGen_moFile(const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Header, the two tables of (length, offset), then the texts with their zeros.
    std::vector<std::pair<std::string, std::string>> sorted = pairs;
    // Sorted by the original text, because readers of this format may look a text up by binary
    // search.
    std::sort(sorted.begin(), sorted.end());
    uint32_t n = uint32_t(sorted.size());
    // With the 18 menu words the header and tables take 28 + 16 * 18 = 316 bytes: originals' table
    // at 28, translations' at 172, first text at 316.
    std::vector<uint8_t> bytes(28 + 16 * size_t(n), 0);
    putU32(bytes, 0, yorla::k_moMagic);
    putU32(bytes, 8, n);
    putU32(bytes, 12, 28);
    putU32(bytes, 16, 28 + 8 * n);
    putU32(bytes, 24, uint32_t(bytes.size()));
    for (int table = 0; table < 2; ++table) {
        for (uint32_t i = 0; i < n; ++i) {
            const std::string& text = table == 0 ? sorted[i].first : sorted[i].second;
            size_t at = 28 + 8 * size_t(table) * n + 8 * size_t(i);
            putU32(bytes, at, uint32_t(text.size()));
            // The offset is the current end of the bytes, so it must be taken before the text is
            // appended. The length written above leaves out the closing zero.
            putU32(bytes, at + 4, uint32_t(bytes.size()));
            bytes.insert(bytes.end(), text.begin(), text.end());
            bytes.push_back(0);
        }
    }
    return bytes;
}

void contentGen_addTexts(AssetSet& assets) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [english, german] : k_german) {
        pairs.emplace_back(english, german);
    }
    assets.add({"l10n/de.mo", yorla::k_l10nAssetType, contentGen_moFile(pairs), {}, "texts"});
    std::vector<std::string>& texts = assets.content().texts;
    // Replaces whatever the list held, so the hints sit at 0 to 79 and the menu words follow from
    // 80.
    texts.assign(k_levelHints, k_levelHints + 80);
    for (const auto& [english, german] : k_german) {
        texts.emplace_back(english);
    }
}

} // namespace pimoandgrak
