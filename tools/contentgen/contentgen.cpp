// The whole content in order, and its files with the packer's listing.
#include "contentgen/contentgen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "contentgen/contentgen_internal.h"
#include "yl_assets/asset_id.h"
#include "yl_core/string_functions.h"

namespace pimoandgrak {

namespace {

// The positions are part of the world numbering: contentGen_worldPath reads this table from index
// 80 and k_menus from 86, so reordering either renumbers worlds in the level script.
const char* const k_cutscenes[] = {"logo", "intro", "final", "midgame"};
const char* const k_menus[] = {"credits", "options", "levelselect", "about", "main"};

std::string hex(uint64_t value) {
    // Room for "0x", 16 digits and the closing zero.
    char text[19];
    snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Escapes quotes and backslashes only, so the text must hold no control characters.
std::string jsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

bool writeFile(const std::filesystem::path& path, const void* data, size_t size, std::string* error) {
    std::error_code code;
    // The code is not looked at: if the folder can't be made, opening the file fails and the check
    // below reports it.
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(static_cast<const char*>(data), std::streamsize(size));
    // Closing flushes the buffer, so a write that fails only then still shows in the test that
    // follows.
    file.close();
    if (!file) {
        *error = "cannot write " + path.string() + ": " + strerror(errno);
        return false;
    }
    return true;
}

// The level script: u32 count, then the worlds' ids in index order.
std::vector<uint8_t> levelScript() {
    std::vector<uint8_t> bytes;
    auto put = [&](uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes.push_back(uint8_t(value >> (8 * i)));
        }
    };
    // 4 bytes, then 8 for each of the 95 worlds: 764 in all. The ids come from the paths, so the
    // worlds need not exist yet.
    put(k_worldCount, 4);
    for (int i = 0; i < k_worldCount; ++i) {
        put(contentGen_id(contentGen_worldPath(i)).value, 8);
    }
    return bytes;
}

} // namespace

// Indices 0 to 79 are levels, 80 to 83 cut-scenes, 84 and 85 the end and quit screens, 86 to 90
// menus and 91 to 94 loading screens. The index must lie in 0 to k_worldCount - 1, as nothing here
// checks it.
std::string contentGen_worldPath(int index) {
    char path[32];
    if (index < 80) {
        snprintf(path, sizeof path, "levels/level%02d.xml", index + 1);
    } else if (index < 84) {
        snprintf(path, sizeof path, "cutscenes/%s.xml", k_cutscenes[index - 80]);
    } else if (index < 86) {
        return index == 84 ? "screens/end.xml" : "screens/quit.xml";
    } else if (index < 91) {
        snprintf(path, sizeof path, "menus/%s.xml", k_menus[index - 86]);
    } else {
        // Chapters count down: 91 gives chapter4 and 94 gives chapter1.
        snprintf(path, sizeof path, "loading/chapter%d.xml", 95 - index);
    }
    return path;
}

const CommonAssets& contentGen_common() {
    static const CommonAssets k_common = {"fonts/dejavu_bold_48.font", "shaders/outline", "shaders/posteffect",
                                          "shaders/particles", "l10n/de.mo", nullptr};
    return k_common;
}

bool contentGen_generate(const ContentOptions& options, Content& content, std::string* error) {
    // Must come before the AssetSet, whose index starts empty and would not know of assets left
    // from an earlier call.
    content = Content{};
    AssetSet assets(content);
    std::vector<std::string> worlds;
    for (int i = 0; i < k_worldCount; ++i) {
        worlds.push_back(contentGen_worldPath(i));
    }
    // Added before anything else to keep its place at the head of the list. Its dependencies name
    // every world, though none is listed yet.
    assets.add({k_levelScriptPath, yorla::cc12_encode("levelscript"), levelScript(), worlds, "misc"});
    // A failure here leaves the content partly filled, so it should be used only after true.
    if (!contentGen_addFont(assets, options.fontPath, error)) {
        return false;
    }
    contentGen_addShaders(assets);
    contentGen_addTexts(assets);
    MediaPaths media = contentGen_addMedia(assets);
    CommonAssets common = contentGen_common();
    // Points at a local, so this copy of the paths must not outlive the function.
    common.media = &media;
    contentGen_addAnimations(assets, common.media);
    contentGen_addLevels(assets, common, content.solutions);
    contentGen_addMenus(assets, common);
    // The set is sorted, so the order of these lines doesn't depend on which world added a text
    // first.
    for (const std::string& text : assets.texts()) {
        if (std::find(content.texts.begin(), content.texts.end(), text) == content.texts.end()) {
            content.texts.push_back(text);
        }
    }
    return true;
}

// Stops at the first file that can't be written and leaves the earlier ones in place. The listing
// comes after all the assets, so a failed asset means no new listing is written.
bool contentGen_write(const Content& content, const std::string& directory, std::string* error) {
    std::filesystem::path root(directory);
    std::string listing = "{\"spec\": \"applea9\", \"l10n\": \"l10n.txt\", \"assets\": [\n";
    for (size_t i = 0; i < content.assets.size(); ++i) {
        const ContentAsset& asset = content.assets[i];
        std::string file = "files/" + asset.path;
        if (!writeFile(root / file, asset.bytes.data(), asset.bytes.size(), error)) {
            return false;
        }
        listing += "  {\"path\": " + jsonText(asset.path) + ", \"type\": \"" + hex(asset.type) +
                   "\", \"file\": " + jsonText(file) + ", \"blob\": " + jsonText(asset.blob) +
                   ", \"compress\": true";
        // An id of 0 stands for the path's own and is left out of the entry.
        if (asset.id != 0) {
            listing += ", \"id\": \"" + hex(asset.id) + "\"";
        }
        if (!asset.dependencies.empty()) {
            listing += ", \"deps\": [";
            for (size_t d = 0; d < asset.dependencies.size(); ++d) {
                listing += (d ? ", " : "") + jsonText(asset.dependencies[d]);
            }
            listing += "]";
        }
        // JSON allows no comma after the last entry.
        listing += i + 1 == content.assets.size() ? "}\n" : "},\n";
    }
    listing += "]}\n";
    std::string texts;
    for (const std::string& text : content.texts) {
        texts += text + "\n";
    }
    // Each write runs only if the one before succeeded, so error holds the first failure.
    return writeFile(root / "listing.json", listing.data(), listing.size(), error) &&
           writeFile(root / "l10n.txt", texts.data(), texts.size(), error) &&
           writeFile(root / "solutions.json", content.solutions.data(), content.solutions.size(), error);
}

} // namespace pimoandgrak
