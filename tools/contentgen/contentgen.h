// The game's sample content, made in code: every world, texture, sprite
// animation, font, shader and text the game loads, with the packer's listing.
// The same options always give the same bytes: fixed seeds, nothing from the
// clock or the host besides the font file named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pimoandgrak {

struct ContentAsset {
    std::string path;
    uint64_t type = 0;
    std::vector<uint8_t> bytes;
    std::vector<std::string> dependencies; // paths of other assets
    std::string blob = "misc";
    uint64_t id = 0; // 0: the AssetID of the path
};

struct Content {
    std::vector<ContentAsset> assets; // the level script first
    std::vector<std::string> texts;   // the lines of "assets.l10n"
    std::string solutions;            // JSON: the steps that win each level
};

struct ContentOptions {
    std::string fontPath; // a TrueType file (the build passes DejaVu Sans Bold)
};

// Fills the content. False with one line saying why (an unreadable font).
bool contentGen_generate(const ContentOptions& options, Content& content, std::string* error);

// Writes every asset as a file under the directory, the listing
// "listing.json", the texts "l10n.txt" and "solutions.json". False with one
// line saying why.
bool contentGen_write(const Content& content, const std::string& directory, std::string* error);

// The level script's path, the 95 world paths in script order, and the
// particle shader's id, for callers and tests.
inline constexpr const char* k_levelScriptPath = "levels.script";
inline constexpr int k_worldCount = 95;
std::string contentGen_worldPath(int index);
inline constexpr uint64_t k_particleShaderId = 0x8e03cb81eccde960ull;

} // namespace pimoandgrak
