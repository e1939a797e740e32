/*
 * Packs a small set of assets and checks the result from three sides: the raw bytes of the index
 * and blobs, the loaders of the manifest and texts, and the depot class that serves assets. The
 * fixture tests share the six assets made in SetUp and compare what they read with the builder's
 * own input, so the counts they expect follow from that set. Some then change the builder or the
 * directory and pack again. The last test writes no files: it breaks one rule at a time in a
 * builder that passes and compares the whole message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "depotpack/depot_builder.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/tests/depot_fixture.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/string_table.h"
#include "yl_runtime/yl_hash.h"
#include "yl_zstd/yorlazstd.h"

using namespace yorla;

namespace {

// The 64-bit code of a name, the form in which asset types and the ids of named blobs are compared
// below.
uint64_t code(const char* name) {
    return ylHash_cc12Encode(name, nullptr);
}

// A depot of every kind of slice: stored and compressed, in blob 0 and in
// named blobs, with dependencies, a root and localised texts.
class PackerTest : public ::testing::Test, public PackedDepot {
protected:
    // The order matters: the blobs are first used as misc, textures, texts, and WritesTheFormats
    // expects their ids in that order and the slices in the order of these calls.
    void SetUp() override {
        add("levels/one.world", textBytes(5000, 1), "misc", true).type = code("world");
        // Asks for compression of noise, which does not shrink, so the packer has to keep it
        // stored. Its 1003 bytes also end off a 16-byte boundary, so the next asset in the blob
        // needs padding. Its own dependency makes a chain of world, texture, image.
        add("textures/a.tex", noiseBytes(1003, 2), "textures", true).dependencies = {"images/a.img"};
        add("images/a.img", noiseBytes(17, 3), "textures");
        add("texts/readme.txt", textBytes(64000, 4), "texts", true);
        // An asset of no bytes is allowed as long as its blob holds some from another asset; a
        // blob with none at all is refused, as the empty blob row of RulesAndMessages shows.
        add("texts/empty.txt", {}, "texts");
        add("sounds/s.snd", textBytes(300, 5), "misc");
        builder.assets[0].dependencies = {"textures/a.tex", "sounds/s.snd"};
        builder.root = "levels/one.world";
        builder.texts = {"Play", "Quit", "Play again"};
    }
};

} // namespace

// The files against what the format says, worked out from the input alone.
TEST_F(PackerTest, WritesTheFormats) {
    pack();
    std::vector<uint8_t> index = read("assets.index");
    // The index starts with three 32-bit words, the last being the number of slices. Six records
    // of 56 bytes follow, so the blob count lies at 12 + 336 = 348, the blob ids at 352, and the
    // file ends at 376.
    uint32_t header[3];
    memcpy(header, index.data(), 12);
    EXPECT_EQ(header[0], 0x786F6C62u);
    EXPECT_EQ(header[1], 3u);
    ASSERT_EQ(header[2], 6u);
    uint32_t blobCount;
    memcpy(&blobCount, index.data() + 12 + 6 * 56, 4);
    ASSERT_EQ(blobCount, 3u);
    uint64_t blobIds[3];
    memcpy(blobIds, index.data() + 16 + 6 * 56, 24);
    // The blob misc is written with id 0 and not with the code of its name; the other two carry
    // their codes.
    EXPECT_EQ(blobIds[0], 0u) << "blob ids in order of first use";
    EXPECT_EQ(blobIds[1], code("textures"));
    EXPECT_EQ(blobIds[2], code("texts"));
    EXPECT_EQ(index.size(), 16 + 6 * 56 + 24u);

    const char* blobFiles[] = {"misc.blob", "textures.blob", "texts.blob"};
    // Where the data of each blob ends so far. Each slice must start at the next multiple of 16
    // from there, which also proves that slices do not overlap.
    std::vector<uint64_t> ends(3, 0);
    for (uint32_t i = 0; i < 6; ++i) {
        const PackAsset& asset = builder.assets[i];
        BlobSlice s = slice(i);
        SCOPED_TRACE(asset.path);
        EXPECT_EQ(s.id, idOf(asset.path));
        // An id that is not found gives 3, so the assertion has to come before b is used as a
        // subscript.
        uint64_t b = std::find(blobIds, blobIds + 3, s.blobId) - blobIds;
        ASSERT_LT(b, 3u);
        EXPECT_EQ(s.offset % 16, 0u);
        // In textures.blob the first asset ends at 1003, so the second starts at (1003 + 15) / 16
        // * 16 = 1008, after five zero bytes.
        EXPECT_EQ(s.offset, (ends[b] + 15) / 16 * 16) << "packed in listing order";
        std::vector<uint8_t> blob = read(blobFiles[b]);
        for (uint64_t p = ends[b]; p < s.offset; ++p) {
            EXPECT_EQ(blob[p], 0) << "padding";
        }
        ends[b] = s.offset + s.storedSize;
        EXPECT_EQ(s.unpackedSize, asset.bytes.size());
        EXPECT_EQ(s.reserved, 0u);
        std::vector<uint8_t> stored(blob.begin() + long(s.offset), blob.begin() + long(ends[b]));
        // A zero fourCC marks a slice stored as it is. The other branch demands that compression
        // was asked for and that it saved space, so an asset that would not shrink has to take
        // this one.
        if (s.fourCC == 0) {
            EXPECT_EQ(stored, asset.bytes);
        } else {
            EXPECT_TRUE(asset.compress);
            EXPECT_EQ(s.fourCC, k_zstdFourCC);
            EXPECT_LT(s.storedSize, asset.bytes.size());
            std::vector<uint8_t> unpacked(asset.bytes.size());
            ZstdDecompressor zstd;
            DecompressResult result =
                zstd.decompressBlock(unpacked.data(), unpacked.size(), stored.data(), stored.size());
            EXPECT_EQ(result.size, asset.bytes.size());
            EXPECT_EQ(unpacked, asset.bytes);
        }
    }
    EXPECT_EQ(slice(1).fourCC, 0u) << "noise is kept as it is";
    // Nothing follows the last slice: padding goes in front of a slice, not at the end of the
    // blob.
    EXPECT_EQ(read("misc.blob").size(), ends[0]);
}

TEST_F(PackerTest, ManifestAndTexts) {
    pack();
    Manifest manifest;
    MemoryMappedSource source(file("assets.manifest").c_str(), 0);
    BinaryS11nToken token;
    ASSERT_TRUE(Manifest_load(source, token, manifest));
    EXPECT_EQ(manifest.rootAsset, idOf("levels/one.world"));
    EXPECT_STREQ(manifest.specName().text, "applea9");
    ASSERT_EQ(manifest.entries.count(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        const PackAsset& asset = builder.assets[i];
        EXPECT_STREQ(manifest.entries[i].path, asset.path.c_str());
        // Compares addresses, so the lookup by id has to lead to this very entry and not just to
        // one with equal contents. This exercises the index pairs saved beside the entries.
        EXPECT_EQ(manifest.findRecord(idOf(asset.path)), &manifest.entries[i]);
        EXPECT_EQ(manifest.getAssetType(idOf(asset.path)), asset.type);
    }
    // Two pairs come from the world and one from the texture.
    ASSERT_EQ(manifest.dependencies.count(), 3u);
    for (uint32_t i = 1; i < 3; ++i) {
        EXPECT_LE(manifest.dependencies[i - 1].asset, manifest.dependencies[i].asset) << "sorted as unsigned";
    }
    AssetID out[2];
    ASSERT_EQ(manifest.getDependencies(idOf("levels/one.world"), out, 2), 2u);
    EXPECT_EQ(out[0].value, idOf("textures/a.tex")) << "an asset's pairs in listing order";
    EXPECT_EQ(out[1].value, idOf("sounds/s.snd"));
    // The world does not name the image itself; the answer has to be found through textures/a.tex.
    EXPECT_TRUE(manifest.dependsOn(idOf("levels/one.world"), idOf("images/a.img")));

    StringTable table;
    MemoryMappedSource l10n(file("assets.l10n").c_str(), 0);
    StringTableS11n::load(l10n, table, nullptr);
    EXPECT_EQ(table.count(), 3u);
    for (const char* text : {"Play", "Quit", "Play again"}) {
        // A text is found by the hash of its bytes without the closing zero, with seed 0.
        EXPECT_STREQ(table.lookupCString(ylHash_murmur64(text, strlen(text), 0)), text);
    }
}

// Every asset comes back byte for byte through the game's depot.
TEST_F(PackerTest, RoundTripThroughTheCompressedDepot) {
    pack();
    ZstdDecompressor zstd;
    CompressedBlobDepot depot;
    depot.addDecompressor(&zstd);
    depot.openDepot(directory.c_str(), nullptr, 0, nullptr);
    for (const PackAsset& asset : builder.assets) {
        AssetHandle handle = depot.openAsset(idOf(asset.path));
        // One byte more than the asset holds, so a read that runs past its end shows up as a
        // longer result. It also gives the empty asset a buffer to read into.
        std::vector<uint8_t> bytes(asset.bytes.size() + 1);
        EXPECT_EQ(depot.getAssetSize(handle), asset.bytes.size());
        bytes.resize(depot.readFromAsset(handle, bytes.size(), bytes.data()));
        EXPECT_EQ(bytes, asset.bytes) << asset.path;
        depot.closeAsset(handle);
    }
}

TEST_F(PackerTest, SameInputSameBytes) {
    pack();
    std::string first = directory;
    // From here on the fixture packs into and reads from the second directory, while the first is
    // read by its full path. Equal files therefore also show that the directory's name does not
    // get into them.
    directory = dir / "again";
    pack();
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(first)) {
        std::string name = entry.path().filename();
        EXPECT_EQ(readFile(first + "/" + name), read(name)) << name;
        ++files;
    }
    // The manifest, the index, the texts and three blobs; the count keeps an empty directory from
    // passing.
    EXPECT_EQ(files, 6u);
}

// A failed run leaves the earlier depot as it was; a good one replaces it whole.
TEST_F(PackerTest, OnlyCompleteDepotsReplaceTheEarlierOne) {
    pack();
    std::vector<uint8_t> manifest = read("assets.manifest");
    // A dependency that is not listed makes the write fail, with an earlier depot in place to be
    // harmed.
    builder.assets[2].dependencies = {"missing/asset"};
    std::string error;
    EXPECT_FALSE(builder.write(directory, &error));
    EXPECT_EQ(read("assets.manifest"), manifest);
    EXPECT_TRUE(std::filesystem::exists(file("textures.blob")));

    builder.assets[2].dependencies.clear();
    // Only the world is left, so its dependencies must go as well or the check would refuse them.
    // The root still names it.
    builder.assets.resize(1);
    builder.assets[0].dependencies.clear();
    pack();
    // The new depot has no textures blob, so a file of that name could only be left over from the
    // earlier one.
    EXPECT_FALSE(std::filesystem::exists(file("textures.blob")));
    EXPECT_TRUE(std::filesystem::exists(file("misc.blob")));
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "no temporary directory left beside the depot";
}

// A depot is read by whoever runs the program, not only by whoever packed it:
// its files are made as a program's own output is, 0666 less the umask.
TEST_F(PackerTest, DepotFilesFollowTheUmask) {
    // 0666 less 027 is 0640: the group loses write and others lose everything.
    const struct {
        const char* what;
        mode_t umask;
        mode_t mode;
    } cases[] = {{"umask 022", 022, 0644}, {"umask 027", 027, 0640}, {"umask 077", 077, 0600}};
    // The umask belongs to the whole process, so the earlier one is kept and put back after the
    // last row.
    const mode_t saved = umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        umask(c.umask);
        pack();
        std::string loose = dir.path() + "/loose";
        std::string error;
        ASSERT_TRUE(builder.writeLoose(loose, &error)) << error;
        umask(022);
        size_t files = 0;
        for (const std::string& depot : {directory, loose}) {
            // The walk goes into subdirectories because the loose tree spreads its assets over
            // them. Directories are passed over below, since their modes include the execute bits.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(depot)) {
                struct stat status {};
                ASSERT_EQ(stat(entry.path().c_str(), &status), 0);
                if (S_ISREG(status.st_mode)) {
                    EXPECT_EQ(status.st_mode & 0777, c.mode) << entry.path();
                    ++files;
                }
            }
        }
        // assets.index, the three blobs, the manifest and the texts; the six
        // loose assets, their manifest and texts.
        EXPECT_EQ(files, 14u);
    }
    umask(saved);
}

// Each row breaks one rule; the message names the entry and the rule.
TEST(PackerChecks, RulesAndMessages) {
    struct Row {
        const char* what;
        // A plain function pointer, so the lambdas in the rows can capture nothing and work on the
        // builder they are given.
        void (*breakRule)(DepotBuilder&);
        std::string message;
    };
    // One byte by default, so that no blob is empty unless a row makes it so.
    auto asset = [](const char* path, std::vector<uint8_t> bytes = {1}) {
        PackAsset a;
        a.path = path;
        a.bytes = std::move(bytes);
        return a;
    };
    char hexA[32];
    snprintf(hexA, sizeof(hexA), "0x%llx", (unsigned long long)idOf("a"));
    const Row rows[] = {
        {"no assets", [](DepotBuilder& b) { b.assets.clear(); }, "the listing has no assets"},
        {"empty path", [](DepotBuilder& b) { b.assets[1].path = ""; },
         "asset 1 (): the path must be 1 to 255 bytes"},
        {"256-byte path", [](DepotBuilder& b) { b.assets[1].path = std::string(256, 'p'); },
         "asset 1 (" + std::string(256, 'p') + "): the path must be 1 to 255 bytes"},
        {"same path twice", [](DepotBuilder& b) { b.assets[2].path = "a"; },
         std::string("asset 2 (a): the AssetID ") + hexA + " is that of asset 0 (a)"},
        {"type out of range", [](DepotBuilder& b) { b.assets[1].type = 27 * 0x27817226572713Dull; },
         "asset 1 (b): the type 0x42aa70a0b311f16f is not a valid name code"},
        {"blob name", [](DepotBuilder& b) { b.assets[2].blob = "9lives"; },
         "asset 2 (c): the blob name \"9lives\" is not a valid name code"},
        {"long blob name", [](DepotBuilder& b) { b.assets[2].blob = "thirteenchars"; },
         "asset 2 (c): the blob name \"thirteenchars\" is not a valid name code"},
        {"17 blobs",
         [](DepotBuilder& b) {
             // With misc and second in use, b0 to b13 bring the count to 16. So b14 is the first
             // blob too many, and its asset has index 3 + 14 = 17.
             for (int i = 0; i < 16; ++i) {
                 b.assets[0].blob = "misc";
                 PackAsset extra;
                 extra.path = "extra/" + std::to_string(i);
                 extra.bytes = {1};
                 extra.blob = "b" + std::to_string(i);
                 b.assets.push_back(extra);
             }
         },
         "asset 17 (extra/14): the blob \"b14\" is one more than the 16 a depot holds"},
        {"empty blob", [](DepotBuilder& b) { b.assets[1].blob = "nothing", b.assets[1].bytes.clear(); },
         "asset 1 (b): the blob \"nothing\" holds no bytes"},
        {"unlisted dependency",
         [](DepotBuilder& b) {
             // The first dependency is listed and the second is not, so the check has to go on
             // past a good one and name the bad one.
             b.assets[1].dependencies = {"a", "z"};
         },
         "asset 1 (b): the dependency \"z\" is not listed"},
        {"depends on itself", [](DepotBuilder& b) { b.assets[2].dependencies = {"c"}; },
         "asset 2 (c): the dependency \"c\" closes a cycle"},
        {"cycle",
         [](DepotBuilder& b) {
             // Replaces a's dependency on c, giving a to b to c to a. The message names the last
             // asset in listing order, whose dependency leads back to the start.
             b.assets[0].dependencies = {"b"}, b.assets[1].dependencies = {"c"},
             b.assets[2].dependencies = {"a"};
         },
         "asset 2 (c): the dependency \"a\" closes a cycle"},
        {"root", [](DepotBuilder& b) { b.root = "z"; }, "the root \"z\" is not listed"},
        {"spec", [](DepotBuilder& b) { b.spec = "apple-a9"; }, "spec \"apple-a9\" is not a valid name code"},
    };
    for (const Row& row : rows) {
        DepotBuilder builder;
        builder.assets = {asset("a"), asset("b"), asset("c")};
        builder.assets[1].blob = "second";
        // A dependency may name an asset listed later. In the row with the same path twice, c is
        // renamed and this dependency is left unlisted too, so the AssetID clash has to be
        // reported first.
        builder.assets[0].dependencies = {"c"};
        std::string error;
        // The builder has to pass before the row's change, so that the failure below can come from
        // that change alone.
        ASSERT_TRUE(builder.check(&error)) << error;
        row.breakRule(builder);
        EXPECT_FALSE(builder.check(&error)) << row.what;
        EXPECT_EQ(error, row.message) << row.what;
    }

    DepotBuilder edge;
    edge.assets = {asset("a"), asset(std::string(255, 'p').c_str())};
    edge.assets[0].blob = "MISC"; // any spelling of misc is blob 0
    // One less than the value refused in the row for a type out of range, so the two together fix
    // the limit.
    edge.assets[1].type = 27 * 0x27817226572713Dull - 1;
    edge.spec = "";
    std::string error;
    EXPECT_TRUE(edge.check(&error)) << error;
}
