#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "depotpack/depot_builder.h"
#include "yl_assets/filesystemdepot.h"
#include "yl_assets/tests/depot_fixture.h"
#include "yl_assets/tests/loose_fixture.h"
#include "yl_runtime/yl_hash.h"

using namespace yorla;

namespace {

// Assets of every kind the loose tree meets: compressible ones, an empty one,
// named blobs, dependencies, a root and texts.
class LooseTreeTest : public ::testing::Test, public PackedDepot {
protected:
    LooseTreeTest() : loose(dir / "loose") {}

    void SetUp() override {
        add("levels/one.world", textBytes(5000, 1), "misc", true).type = ylHash_cc12Encode("world", nullptr);
        add("textures/a.tex", noiseBytes(1003, 2), "textures", true).dependencies = {"images/a.img"};
        add("images/a.img", noiseBytes(17, 3), "textures");
        add("texts/empty.txt", {});
        builder.root = "levels/one.world";
        builder.texts = {"Play", "Quit"};
    }

    void writeLoose() {
        std::string error;
        ASSERT_TRUE(builder.writeLoose(loose, &error)) << error;
    }

    // Every file below the directory, relative to it.
    static std::set<std::string> filesBelow(const std::string& directory) {
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
            if (entry.is_regular_file()) {
                files.insert(entry.path().lexically_relative(directory).string());
            }
        }
        return files;
    }

    QuietInfoLog quiet;
    std::string loose;
};

} // namespace

// Each asset's bytes as they are, under its id's hex digits, with the packed
// depot's manifest and texts beside them and nothing else.
TEST_F(LooseTreeTest, OneFilePerAssetBesideTheManifest) {
    writeLoose();
    pack();
    std::set<std::string> expected = {"assets.manifest", "assets.l10n"};
    for (const PackAsset& asset : builder.assets) {
        std::string file = looseFile(loose, idOf(asset.path));
        EXPECT_EQ(readFile(file), asset.bytes) << asset.path; // never compressed
        expected.insert(file.substr(loose.size() + 1));
    }
    EXPECT_EQ(filesBelow(loose), expected);
    EXPECT_EQ(readFile(loose + "/assets.manifest"), read("assets.manifest"));
    EXPECT_EQ(readFile(loose + "/assets.l10n"), read("assets.l10n"));

    // Without texts there is no string table.
    builder.texts.clear();
    writeLoose();
    expected.erase("assets.l10n");
    EXPECT_EQ(filesBelow(loose), expected);
}

TEST_F(LooseTreeTest, ReadsBackThroughTheLooseDepot) {
    writeLoose();
    FileSystemDepot depot;
    depot.open(StringView(loose.c_str()), nullptr);
    EXPECT_EQ(depot.manifest.rootAsset, idOf("levels/one.world"));
    for (const PackAsset& asset : builder.assets) {
        EXPECT_EQ(depot.manifest.getAssetType(idOf(asset.path)), asset.type) << asset.path;
        AssetHandle handle = depot.openAsset(idOf(asset.path));
        ASSERT_FALSE(handle.isNull()) << asset.path;
        std::vector<uint8_t> bytes(depot.getAssetSize(handle));
        EXPECT_EQ(depot.readFromAsset(handle, bytes.size(), bytes.data()), bytes.size());
        EXPECT_EQ(bytes, asset.bytes) << asset.path;
        depot.closeAsset(handle);
    }
}

// A failed run leaves the earlier tree as it was; a good one replaces it whole.
TEST_F(LooseTreeTest, OnlyCompleteTreesReplaceTheEarlierOne) {
    writeLoose();
    std::set<std::string> before = filesBelow(loose);
    std::string removed = looseFile(loose, idOf("images/a.img"));
    builder.assets[1].dependencies = {"missing/asset"};
    std::string error;
    EXPECT_FALSE(builder.writeLoose(loose, &error));
    EXPECT_EQ(error, "asset 1 (textures/a.tex): the dependency \"missing/asset\" is not listed");
    EXPECT_EQ(filesBelow(loose), before);

    builder.assets[1].dependencies.clear();
    builder.assets.resize(2);
    writeLoose();
    EXPECT_FALSE(std::filesystem::exists(removed));
    EXPECT_EQ(filesBelow(loose).size(), 4u); // two assets, the manifest and the texts
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no temporary directory left beside the tree";
}
