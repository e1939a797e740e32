// The texts: the 80 level hints, the German catalogue of the menu words.
#include <algorithm>
#include <cstring>

#include "contentgen/contentgen_internal.h"
#include "yl_assets/l10n.h"

namespace pimoandgrak {

// One line per level, shown on the chapter loading screens.
const char* const k_levelHints[80] = {
    "Trapped in a cave the only chance is to reach the red button. Tap to walk and push it!",
    "Seems as if it's Graks turn now! Swipe left or right to select Grak, or simply tap on him.",
    "Grak can give Pimo a leg up to reach the red button.",
    "Teamwork now!",
    "See those Lazy ones? Tap on them to have a short talk.",
    "It's time for Grak to speak up!",
    "Arrange your way!",
    "Be careful now! Remember you can undo an unwanted move by tapping the undo button.",
    "You handle Pimo and Grak quite well!",
    "Seems as if Grak has to free Pimo first.",
    "Not so hard this time.",
    "Mind the gap!",
    "So close, but not close enough...",
    "Very good! Now look at this blowing one. Might be a useful one.",
    "Talking helps.",
    "Blow me away!",
    "Don't get stuck!",
    "Who will finish this one? Pimo or Grak?",
    "1, 2, 3, ... counting helps!",
    "Tricky!",
    "What a creepy castle!",
    "Come down!",
    "The dead one won't listen.",
    "You are doing well!",
    "This castle looks like a graveyard.",
    "This Scared one is blocking our way. Maybe Grak can help.",
    "Hey, don't be scared. Come back, please.",
    "Don't scare him too much!",
    "Out of the way!",
    "Hmm... you need a bit of Grak and maybe some Pimo.",
    "Free Pimo!",
    "Hold on! Grak is near.",
    "This castle needs more elevators!",
    "At last we need both.",
    "Aerodynamics.",
    "Careful here!",
    "And again: Where's the button?",
    "New stage!",
    "Come over!",
    "Take care of the blowing one!",
    "Where is Grak?",
    "Think ahead...",
    "Let's see what this cold one can do.",
    "Tons of lazyness.",
    "In the end, one is often not enough.",
    "A useful blowing one in here.",
    "Some are scared, some are cold and some are lazy.",
    "Beam me up!",
    "You are doing a good job here!",
    "Hopefully this will be over soon.",
    "Should be easy for you.",
    "Cold ones. Cold steps.",
    "Don't get lost here!",
    "A little brain twisting.",
    "Seems as if everyone likes the button...",
    "Don't get confused.",
    "Think a few steps further!",
    "This one is for clever ones.",
    "Tricky again...",
    "The Last One?",
    "A magic one. Let's talk to him!",
    "What a magical place.",
    "Frosty!",
    "I pimo the snow!",
    "We'll need some magic here.",
    "Sometimes someone has to leave.",
    "Round trip.",
    "Hopefully the winter is over soon.",
    "This looks tough.",
    "Is this the end?",
    "Teamwork now!",
    "You are doing well!",
    "Think ahead...",
    "Tricky again...",
    "Not so hard this time.",
    "Don't get stuck!",
    "This looks tough.",
    "Arrange your way!",
    "You handle Pimo and Grak quite well!",
    "The Last One?",
};

namespace {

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
    std::sort(sorted.begin(), sorted.end());
    uint32_t n = uint32_t(sorted.size());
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
    texts.assign(k_levelHints, k_levelHints + 80);
    for (const auto& [english, german] : k_german) {
        texts.emplace_back(english);
    }
}

} // namespace pimoandgrak
