// Builds packed depots from assets held in memory: the manifest
// "assets.manifest", the blob index "assets.index", the ".blob" files and the
// string table "assets.l10n", all through the engine's own formats; or loose
// trees, one file per asset, for the loose depot. The same input always gives
// the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace yorla {

struct PackAsset {
    std::string path;
    uint64_t type = 0; // a name code
    std::vector<uint8_t> bytes;
    std::string blob = "misc";             // a name; "misc" is blob 0, the file "misc.blob"
    bool compress = false;                 // kept compressed only when that is smaller
    std::vector<std::string> dependencies; // paths of listed assets
    uint64_t id = 0;                       // the AssetID; 0: that of the path
};

class DepotBuilder {
public:
    // Checks the input: at least one asset; paths of 1 to 255 bytes; AssetIDs
    // unique and not 0; types and blob names valid name codes; at most 16
    // blobs, none empty; dependencies listed and acyclic; a listed root; a
    // valid spec. False with one line naming the entry (index, path) and the
    // rule broken.
    bool check(std::string* error) const;
    // Checks, then writes the depot into a sibling temporary directory and
    // renames it into place, so a failed run leaves an existing depot as it
    // was. False with one line saying why.
    bool write(const std::string& directory, std::string* error) const;
    // Checks, then writes a loose tree the same way: each asset's bytes as
    // they are (never compressed) in <directory>/<2 hex>/<14 hex>, named by
    // its AssetID, the manifest beside them, and "assets.l10n" when there are
    // texts. Blob names are not used.
    bool writeLoose(const std::string& directory, std::string* error) const;

    std::vector<PackAsset> assets; // entry 0 is where the game expects its level script
    std::string spec = "applea9";
    std::string root;               // path of the root asset; empty: none
    std::vector<std::string> texts; // the texts of "assets.l10n"
    int32_t level = 1;              // compression setting, 0 to 3

private:
    struct Plan;
    bool plan(Plan& plan, std::string* error) const;
    void writeFiles(const std::string& directory, const Plan& plan) const;
    void writeLooseFiles(const std::string& directory, const Plan& plan) const;
    void writeManifest(const std::string& directory, const Plan& plan) const;
    void writeTexts(const std::string& directory) const;
};

// The temporary directory a write or writeLoose is filling, "" when none: a
// fatal stop inside it (a failing file write) should remove it.
const std::string& depotBuilder_pendingDirectory();

} // namespace yorla
