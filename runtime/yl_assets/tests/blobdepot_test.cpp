/*
 * Packs small depots into a temporary directory, opens them with BlobDepot and checks the bytes,
 * pointers, handles and counts that come back, or the message with which a bad depot stops the
 * program. Each fixture adds its assets in SetUp and ends with pack(); a test may then patch, cut,
 * remove or lock the written files before it opens a depot over them. Opening takes the index
 * first, then the blob files, then the manifest, so the message that appears shows how far it got.
 * Stops run in a death test's child process, which leaves the parent free to put the files back
 * and go on.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "depot_fixture.h"
#include "log_test_support.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/filesystemdepot.h"
#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_hash.h"

using namespace yorla;

namespace {

// A blob id is the blob's name packed into 64 bits, so tests can name a blob where the index
// stores a number. Letter case does not survive: the id of A1 turns back into a1.
uint64_t code(const char* name) {
    return ylHash_cc12Encode(name, nullptr);
}

// Expects the handle to stand at position 0: the size asked for is that of the whole asset, so
// after an earlier read or seek the count would come up short and fail the check. That failure
// does not end the test, and the buffer is returned at its full size either way.
std::vector<uint8_t> readAll(Depot& depot, AssetHandle handle) {
    std::vector<uint8_t> bytes(depot.getAssetSize(handle));
    EXPECT_EQ(depot.readFromAsset(handle, bytes.size(), bytes.data()), bytes.size());
    return bytes;
}

// A depot of four assets in three blobs: misc (blob 0), textures and sounds.
class BlobDepotTest : public ::testing::Test, public PackedDepot {
protected:
    // The order of the calls matters. Blobs are numbered as they first appear, with misc as blob 0
    // for an asset added without a blob name, and slice(n) and sliceOffset(n) in the tests count
    // assets in this same order: slice 1 is textures/a.tex and slice 2 is textures/b.tex. pack()
    // comes last because it writes what was added before it.
    void SetUp() override {
        add("levels/one.world", textBytes(300, 1));
        add("textures/a.tex", noiseBytes(1000, 2), "textures");
        add("textures/b.tex", noiseBytes(777, 3), "textures");
        add("sounds/c.snd", noiseBytes(50, 4), "sounds");
        pack();
    }
};

} // namespace

TEST(BlobDepotNames, BlobAndDictionaryFileNames) {
    struct Case {
        uint64_t id;
        const char* blob;
        const char* dictionary;
    };
    // Id 0 stands for misc and is not decoded as a name. The last row has twelve characters, the
    // longest name tried here.
    const Case cases[] = {
        {0, "misc.blob", "misc.dict"},
        {code("textures"), "textures.blob", "textures.dict"},
        {code("A1"), "a1.blob", "a1.dict"},
        {code("abcdefghijkl"), "abcdefghijkl.blob", "abcdefghijkl.dict"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(BlobDepot::generateBlobPath(c.id).text, c.blob);
        EXPECT_STREQ(BlobDepot::generateDictionaryPath(c.id).text, c.dictionary);
    }
    // Room for the longest name in the table: twelve characters, five for the extension and one
    // for the closing zero make 18.
    static_assert(sizeof(BlobFileName) == 18);
}

TEST_F(BlobDepotTest, OpensAndReadsEveryAsset) {
    BlobDepot depot;
    EXPECT_FALSE(depot.isDepotOpen());
    depot.openDepot(StringView(directory.c_str()), nullptr);
    EXPECT_TRUE(depot.isDepotOpen());
    EXPECT_EQ(depot.blobCount, 3u);
    EXPECT_EQ(depot.getBlobIndex(0), 0u);
    EXPECT_EQ(depot.getBlobIndex(code("textures")), 1u);
    EXPECT_EQ(depot.getBlobIndex(code("sounds")), 2u);
    // A blob the depot does not have gives the blob count, here 3, which is one past the last
    // valid index. Callers have to compare the result with blobCount before they use it.
    EXPECT_EQ(depot.getBlobIndex(code("music")), 3u);
    for (const PackAsset& asset : builder.assets) {
        EXPECT_EQ(depot.getEntry(idOf(asset.path)).unpackedSize, asset.bytes.size());
        AssetHandle handle = depot.openAsset(idOf(asset.path));
        // Something is set above the low sixteen bits, so an open handle can never equal zero or
        // another small number.
        EXPECT_GT(handle.value, 0xFFFFu);
        EXPECT_EQ(readAll(depot, handle), asset.bytes) << asset.path;
        depot.closeAsset(handle);
    }
    EXPECT_EQ(depot.manifest.entries.count(), 4u);
    depot.shutDepot();
    EXPECT_FALSE(depot.isDepotOpen());
    EXPECT_EQ(depot.blobCount, 0u);
}

// Blob 0 is the file misc.blob: a byte changed there is what the read returns.
TEST_F(BlobDepotTest, BlobZeroIsReadFromMisc) {
    // The this-> is needed because the new variable already hides the method of the same name
    // inside its own initializer.
    BlobSlice slice = this->slice(0);
    ASSERT_EQ(slice.blobId, 0u);
    // Slice offsets count from the start of the blob file, so this changes byte 5 of the asset,
    // the same byte that is changed in the expected copy below.
    patch<uint8_t>("misc.blob", slice.offset + 5, 0xEE);
    BlobDepot depot;
    depot.openDepot(StringView(directory.c_str()), nullptr);
    AssetHandle handle = depot.openAsset(idOf("levels/one.world"));
    std::vector<uint8_t> expected = bytesOf("levels/one.world");
    expected[5] = 0xEE;
    EXPECT_EQ(readAll(depot, handle), expected);
    depot.closeAsset(handle);
}

// Two handles on one blob share its source; each read places it anew.
TEST_F(BlobDepotTest, TwoHandlesOnOneBlobReadInterleaved) {
    BlobDepot depot;
    depot.openDepot(StringView(directory.c_str()), nullptr);
    AssetHandle a = depot.openAsset(idOf("textures/a.tex"));
    AssetHandle b = depot.openAsset(idOf("textures/b.tex"));
    // The count belongs to the blob, not to the handle: both textures lie in blob 1, and each
    // close below takes one off.
    EXPECT_EQ(depot.blobs[1].openCount, 2u);
    std::vector<uint8_t> readA, readB;
    uint8_t chunk[64];
    for (;;) {
        // The two read sizes differ so that the handles drift apart and a shared position would
        // mix up the bytes. The first asset takes fifteen reads of 64 and one of 40 to reach 1000;
        // the second takes exactly 21 reads of 37 to reach 777. The loop ends in round 22, the
        // first in which both return 0, so the shorter run also shows that reading on at the end
        // keeps returning 0.
        uint64_t na = depot.readFromAsset(a, 64, chunk);
        readA.insert(readA.end(), chunk, chunk + na);
        uint64_t nb = depot.readFromAsset(b, 37, chunk);
        readB.insert(readB.end(), chunk, chunk + nb);
        if (na == 0 && nb == 0) {
            break;
        }
    }
    EXPECT_EQ(readA, bytesOf("textures/a.tex"));
    EXPECT_EQ(readB, bytesOf("textures/b.tex"));
    depot.closeAsset(a);
    EXPECT_EQ(depot.blobs[1].openCount, 1u);
    depot.closeAsset(b);
    EXPECT_EQ(depot.blobs[1].openCount, 0u);
}

// A read is cut to what the asset has left and returns that count; at or past the end it returns 0
// and does not stop the program. With 50 bytes and position 30, a request for 200 gives 20.
TEST_F(BlobDepotTest, ReadsStopAtTheAssetsEnd) {
    BlobDepot depot;
    depot.openDepot(StringView(directory.c_str()), nullptr);
    AssetHandle handle = depot.openAsset(idOf("sounds/c.snd"));
    const std::vector<uint8_t>& bytes = bytesOf("sounds/c.snd");
    std::vector<uint8_t> buffer(200, 0xAB);
    depot.seekInAsset(handle, 30);
    EXPECT_EQ(depot.readFromAsset(handle, 200, buffer.data()), 20u);
    EXPECT_TRUE(std::equal(bytes.begin() + 30, bytes.end(), buffer.begin()));
    // The first byte after the 20 copied still holds the fill value, so the read wrote no further
    // than the count it returned.
    EXPECT_EQ(buffer[20], 0xAB);
    EXPECT_EQ(depot.readFromAsset(handle, 200, buffer.data()), 0u);
    depot.seekInAsset(handle, 50);
    EXPECT_EQ(depot.readFromAsset(handle, 1, buffer.data()), 0u);
    // Position 5000 is accepted here and only matters at the next read. The bytes left must not be
    // worked out as 50 - 5000 in unsigned arithmetic, which would give a huge count instead of 0.
    depot.seekInAsset(handle, 5000); // unchecked
    EXPECT_EQ(depot.readFromAsset(handle, 1, buffer.data()), 0u);
    depot.seekInAsset(handle, 0);
    EXPECT_EQ(depot.readFromAsset(handle, 200, buffer.data()), 50u);
    depot.closeAsset(handle);
}

// In-place access points into the mapped blob file and leaves the position.
TEST_F(BlobDepotTest, BlockPointerPointsIntoTheMapping) {
    BlobDepot depot;
    depot.openDepot(StringView(directory.c_str()), nullptr);
    AssetHandle handle = depot.openAsset(idOf("textures/b.tex"));
    BlobSlice slice = this->slice(2);
    uint64_t mapped = 1;
    // Block 0 of the blob's own source is the start of the mapping, the base from which the
    // asset's pointers are measured.
    const uint8_t* mapping = depot.blobs[1].source->getBlockPtr(0, &mapped);
    ASSERT_NE(mapping, nullptr);

    // The count goes in as the bytes needed and comes out as the bytes available from that offset.
    // At offset 700 a request for 10 returns 77, which is 777 - 700. If the asset can't supply the
    // request, as with 778 from offset 0, or the offset is negative, the pointer is null and the
    // count becomes 0.
    uint64_t n = 777;
    EXPECT_EQ(depot.getBlockPtr(handle, 0, &n), mapping + slice.offset);
    EXPECT_EQ(n, 777u);
    n = 10;
    EXPECT_EQ(depot.getBlockPtr(handle, 700, &n), mapping + slice.offset + 700);
    EXPECT_EQ(n, 77u);
    n = 778;
    EXPECT_EQ(depot.getBlockPtr(handle, 0, &n), nullptr);
    EXPECT_EQ(n, 0u);
    n = 1;
    EXPECT_EQ(depot.getBlockPtr(handle, -1, &n), nullptr);
    EXPECT_EQ(n, 0u);
    // This whole read only succeeds because the pointer calls above left the handle at position 0.
    EXPECT_EQ(readAll(depot, handle), bytesOf("textures/b.tex"));
    depot.closeAsset(handle);
}

// Every depot draws generations from the one asset counter, so a handle of
// one depot is not valid in another.
TEST_F(BlobDepotTest, DepotsShareTheGenerationCounter) {
    BlobDepot first, second;
    first.openDepot(StringView(directory.c_str()), nullptr);
    second.openDepot(StringView(directory.c_str()), nullptr);
    AssetHandle a = first.openAsset(idOf("sounds/c.snd"));
    AssetHandle b = second.openAsset(idOf("sounds/c.snd"));
    // Both depots hand out the same index for their first asset, so only the generation tells the
    // two handles apart.
    EXPECT_EQ(a.index(), b.index());
    // Generations run from 1 to 0xFFFF and skip 0 when they wrap: 5 is followed by 6, and 0xFFFF
    // by 0xFFFF % 0xFFFF + 1 = 1.
    EXPECT_EQ(b.generation(), a.generation() % 0xFFFF + 1);
    EXPECT_FATAL(second.getAssetSize(a), "Invalid handle");
    first.closeAsset(a);
    second.closeAsset(b);
}

// Both a closed handle and a default one are refused. The null buffer in the last call is never
// written to, as the handle is checked before any byte is copied.
TEST_F(BlobDepotTest, BadHandlesStop) {
    BlobDepot depot;
    depot.openDepot(StringView(directory.c_str()), nullptr);
    AssetHandle handle = depot.openAsset(idOf("sounds/c.snd"));
    depot.closeAsset(handle);
    EXPECT_FATAL(depot.closeAsset(handle), "Invalid handle");
    EXPECT_FATAL(depot.readFromAsset(AssetHandle{}, 1, nullptr), "Invalid handle");
}

// The index no longer lists an asset that the manifest names: the message
// names it by the manifest's path.
TEST_F(BlobDepotTest, UnlistedAssetStopsWithItsPath) {
    // Overwrites the id at the start of the second slice, that of textures/a.tex. Opening the
    // depot still succeeds, since an asset the index lacks is only noticed when somebody opens it.
    patch<uint64_t>("assets.index", sliceOffset(1), 12345);
    BlobDepot depot;
    depot.openDepot(StringView(directory.c_str()), nullptr);
    // Stays in scope through the death test, because the message takes the asset's path from this
    // manifest.
    PathLookup lookup(depot.manifest);
    char expected[128];
    snprintf(expected, sizeof(expected), "Asset not found: textures/a.tex \\(%" PRIx64 "\\)",
             idOf("textures/a.tex"));
    EXPECT_FATAL_MATCHING(depot.openAsset(idOf("textures/a.tex")), expected);
}

namespace {

// Sixteen assets, one in each of sixteen blobs: misc and b1 to b15.
class SixteenBlobs : public ::testing::Test, public PackedDepot {
protected:
    // Sizes differ by asset, so a mix-up of blobs shows in the bytes. Asset 3 has 103 bytes and is
    // alone in b3, which is where the 103 in the messages below comes from.
    void SetUp() override {
        for (int i = 0; i < 16; ++i) {
            add("assets/" + std::to_string(i), noiseBytes(100 + i, i),
                i == 0 ? "misc" : "b" + std::to_string(i));
        }
        pack();
    }
};

} // namespace

// Sixteen is the most a depot holds: this count opens, and the row with 17 blobs in the next test
// is refused.
TEST_F(SixteenBlobs, SixteenBlobsOpen) {
    BlobDepot depot;
    depot.openDepot(StringView(directory.c_str()), nullptr);
    EXPECT_EQ(depot.blobCount, 16u);
    for (const PackAsset& asset : builder.assets) {
        AssetHandle handle = depot.openAsset(idOf(asset.path));
        EXPECT_EQ(readAll(depot, handle), asset.bytes);
        depot.closeAsset(handle);
    }
}

// Each row damages a fresh copy of the depot; opening it stops the program.
TEST_F(SixteenBlobs, DamagedDepotsStopTheOpening) {
    const uint64_t m = sliceOffset(16); // where the blob count stands
    // The damage functions are plain function pointers, so their lambdas can't capture and receive
    // the fixture and the offset as arguments. The message is first a format for snprintf and then
    // a regular expression, which is why its literal parentheses are escaped.
    struct Row {
        const char* what;
        void (*damage)(PackedDepot&, uint64_t m);
        const char* message; // each %s: the depot directory
    };
    // The checks run in a fixed order and the first to fail gives the message. A slice count of
    // 0x10000000 can't fit in the file. A count of 17 does fit, because the 128 bytes of blob ids
    // behind the real slices pass for one more; the blob count is then read from the middle of
    // those ids and is what gets refused.
    const Row rows[] = {
        {"bad magic", [](PackedDepot& d, uint64_t) { d.patch<uint32_t>("assets.index", 0, 0x626F6C62); },
         "Invalid asset blob index: %s/assets.index \\(the file is not a blob index of version 3\\)"},
        {"version 2", [](PackedDepot& d, uint64_t) { d.patch<uint32_t>("assets.index", 4, 2); },
         "Invalid asset blob index: %s/assets.index \\(the file is not a blob index of version 3\\)"},
        {"no slices", [](PackedDepot& d, uint64_t) { d.patch<uint32_t>("assets.index", 8, 0); },
         "Invalid asset blob index: %s/assets.index \\(it lists no assets\\)"},
        {"17 blobs", [](PackedDepot& d, uint64_t m) { d.patch<uint32_t>("assets.index", m, 17); },
         "Invalid asset blob index: %s/assets.index \\(it lists more blob files than a depot holds\\)"},
        {"more slices than the index holds",
         [](PackedDepot& d, uint64_t) { d.patch<uint32_t>("assets.index", 8, 0x10000000); },
         "Invalid asset blob index: %s/assets.index \\(the file ends inside its list of assets\\)"},
        {"one slice more than the index holds",
         [](PackedDepot& d, uint64_t) { d.patch<uint32_t>("assets.index", 8, 17); },
         "Invalid asset blob index: %s/assets.index \\(it lists more blob files than a depot holds\\)"},
        {"index cut in the blob ids",
         [](PackedDepot& d, uint64_t m) {
             std::vector<uint8_t> bytes = d.read("assets.index");
             // Keeps the four-byte blob count, fifteen whole ids of eight bytes and three bytes of
             // the sixteenth, so the cut falls inside an id.
             bytes.resize(m + 4 + 15 * 8 + 3);
             writeFile(d.file("assets.index"), bytes);
         },
         "Invalid asset blob index: %s/assets.index \\(the file ends inside its list of blob files\\)"},
        {"index cut in its header",
         [](PackedDepot& d, uint64_t) {
             std::vector<uint8_t> bytes = d.read("assets.index");
             // Six bytes hold the magic and only half of the version.
             bytes.resize(6);
             writeFile(d.file("assets.index"), bytes);
         },
         "Invalid asset blob index: %s/assets.index \\(the file is shorter than its header\\)"},
        {"no index", [](PackedDepot& d, uint64_t) { remove(d.file("assets.index").c_str()); },
         "Invalid asset blob index: %s/assets.index \\(the file is missing\\)"},
        {"unlisted blob",
         [](PackedDepot& d, uint64_t) {
             // The blob id stands 32 bytes into a slice, after the asset id at 0, the offset at 8
             // and the size at 16.
             d.patch<uint64_t>("assets.index", sliceOffset(3) + 32, code("extra"));
         },
         // Met before the blob files open: the manifest, which names the asset, is read after them.
         "Invalid asset blob index: %s/assets.index \\(asset [0-9a-f]{16} is in a blob file it does not list\\)"},
        {"slice past its blob",
         [](PackedDepot& d, uint64_t) { d.patch<uint64_t>("assets.index", sliceOffset(3) + 16, 104); },
         "Blob file %s/b3.blob is too short for asset assets/3: bytes 0 to 104 of 103 \\(the file or the index "
         "%s/assets.index is damaged\\)"},
        {"offset past its blob",
         [](PackedDepot& d, uint64_t) {
             // This offset is 2^64 - 51. Adding the asset's 103 bytes wraps round to 52, which
             // looks as if it lay inside the blob, so a check of the end alone would let it
             // through. The pattern leaves the printed end open.
             d.patch<uint64_t>("assets.index", sliceOffset(3) + 8, ~uint64_t(0) - 50);
         },
         "Blob file %s/b3.blob is too short for asset assets/3: bytes 18446744073709551565 to [0-9]+ of 103 .*"},
        {"index cut inside its assets",
         [](PackedDepot& d, uint64_t) {
             std::vector<uint8_t> bytes = d.read("assets.index");
             // Cuts at the start of the fourth slice while the header still promises sixteen.
             bytes.resize(sliceOffset(3));
             writeFile(d.file("assets.index"), bytes);
         },
         "Invalid asset blob index: %s/assets.index \\(the file ends inside its list of assets\\)"},
        {"index cut inside its blob names",
         [](PackedDepot& d, uint64_t m) {
             std::vector<uint8_t> bytes = d.read("assets.index");
             // Cuts cleanly between two ids: fifteen are whole and the sixteenth is absent, where
             // the earlier row leaves part of it.
             bytes.resize(m + 4 + 8 * 15);
             writeFile(d.file("assets.index"), bytes);
         },
         "Invalid asset blob index: %s/assets.index \\(the file ends inside its list of blob files\\)"},
        {"index shorter than its header",
         [](PackedDepot& d, uint64_t) { writeFile(d.file("assets.index"), {0x62, 0x6c, 0x6f, 0x78}); },
         "Invalid asset blob index: %s/assets.index \\(the file is shorter than its header\\)"},
        {"missing blob file", [](PackedDepot& d, uint64_t) { remove(d.file("b5.blob").c_str()); },
         "Failed to open blob file: %s/b5.blob"},
        {"empty blob file", [](PackedDepot& d, uint64_t) { writeFile(d.file("misc.blob"), {}); },
         "Empty blob file: %s/misc.blob"},
        {"no manifest", [](PackedDepot& d, uint64_t) { remove(d.file("assets.manifest").c_str()); },
         "Couldn't open '%s/assets.manifest'"},
    };
    // These four are the files that the rows change. Every row works on the same directory, so
    // they are written back after each one; a new row that touches another file has to add it
    // here.
    std::vector<std::vector<uint8_t>> files;
    const char* names[] = {"assets.index", "assets.manifest", "misc.blob", "b5.blob"};
    for (const char* name : names) {
        files.push_back(read(name));
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.damage(*this, m);
        char message[512];
        // The directory is passed twice for the row that names both the blob file and the index;
        // formats with a single %s ignore the second.
        snprintf(message, sizeof(message), row.message, directory.c_str(), directory.c_str());
        EXPECT_FATAL_MATCHING(
            {
                BlobDepot depot;
                depot.openDepot(StringView(directory.c_str()), nullptr);
            },
            message);
        for (size_t i = 0; i < files.size(); ++i) {
            writeFile(file(names[i]), files[i]);
        }
    }
}

namespace {

// For a death test's child: from here on the files' modes apply. Root, whom
// they do not stop, becomes nobody; any other user stays who it is.
void actAsAnotherUser() {
    // The user id goes last, because a process that has given up root may no longer change its
    // groups. If a step fails, the line printed here appears in the death test's output.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
        fprintf(stderr, "couldn't become another user\n");
    }
}

} // namespace

// A depot file that is there but may not be read (another user's, private):
// the stop names the file and the permission.
TEST_F(SixteenBlobs, UnreadableFilesNameThePermission) {
    // A directory from mkdtemp is open to its owner alone. Opening it and the files below to
    // others leaves the one locked file as the only thing that can stop the child.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        ASSERT_EQ(chmod(entry.path().c_str(), 0644), 0);
    }
    for (const char* name : {"assets.index", "b5.blob", "assets.manifest"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(chmod(file(name).c_str(), 0), 0);
        EXPECT_DATA_ERROR_MATCHING(
            {
                actAsAnotherUser();
                BlobDepot depot;
                depot.openDepot(StringView(directory.c_str()), nullptr);
            },
            "Couldn't read " + file(name) + ": " + strerror(EACCES));
        // The parent never changed its user, so it can restore the mode, and the next name is
        // again the only locked file.
        ASSERT_EQ(chmod(file(name).c_str(), 0644), 0);
    }
}

// A depot folder that may not be entered (another user's, private) is not a
// missing file: the stop names the folder and the permission, for the packed
// depot, the loose one and a folder of loose assets.
TEST_F(SixteenBlobs, AFolderThatCannotBeEnteredNamesThePermission) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string loose = dir.path() + "/loose";
    std::string error;
    ASSERT_TRUE(builder.writeLoose(loose, &error)) << error;
    const uint64_t id = idOf(builder.assets[0].path);
    char top[3];
    // Loose assets lie in folders named after the top byte of their id in two hex digits, with a
    // leading zero if needed: an id starting 0x0a gives 0a. Two digits and the closing zero fill
    // the buffer.
    snprintf(top, sizeof(top), "%02x", unsigned(id >> 56));
    const std::string assetFolder = loose + "/" + top;
    struct Case {
        const char* what;
        std::string folder;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"packed depot", directory,
         [&] {
             BlobDepot depot;
             depot.openDepot(StringView(directory.c_str()), nullptr);
         }},
        {"loose depot", loose,
         [&] {
             FileSystemDepot depot;
             depot.open(StringView(loose.c_str()), nullptr);
         }},
        {"folder of loose assets", assetFolder,
         [&] {
             FileSystemDepot depot;
             depot.open(StringView(loose.c_str()), nullptr);
             depot.openAsset(AssetID(id));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chmod(c.folder.c_str(), 0644), 0); // listed, not entered
        EXPECT_DATA_ERROR_MATCHING(
            {
                actAsAnotherUser();
                c.open();
            },
            "Couldn't enter " + c.folder + ": " + strerror(EACCES));
        // The last case's folder lies inside the one before it, which has to be enterable again by
        // then.
        ASSERT_EQ(chmod(c.folder.c_str(), 0755), 0);
    }
}

// An empty manifest and one of version 3 are logged, and the depot opens
// with an empty manifest; its assets still open by id.
TEST_F(BlobDepotTest, UnusableManifestIsLoggedAndLeftEmpty) {
    struct Row {
        const char* what;
        void (*damage)(PackedDepot&);
        const char* message; // %s: the manifest's path
    };
    const Row rows[] = {
        {"empty", [](PackedDepot& d) { writeFile(d.file("assets.manifest"), {}); },
         "Ignoring empty manifest %s"},
        {"version 3", [](PackedDepot& d) { d.patch<uint32_t>("assets.manifest", 8, 3); },
         "Error loading manifest %s"},
    };
    std::vector<uint8_t> original = read("assets.manifest");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.damage(*this);
        // Made anew for each row, after the damage, so the single entry expected below belongs to
        // this opening.
        RecordingSlot slot(0, YL_LOG_DEBUG);
        BlobDepot depot;
        depot.openDepot(StringView(directory.c_str()), nullptr);
        char message[512];
        snprintf(message, sizeof(message), row.message, file("assets.manifest").c_str());
        std::vector<RecordedEntry> entries = slot.recorder.entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, message);
        EXPECT_EQ(entries[0].level, YL_LOG_ERROR);
        EXPECT_EQ(depot.manifest.entries.count(), 0u);
        EXPECT_EQ(depot.manifest.findAsset(idOf("sounds/c.snd")).value, 0u);
        // The index alone leads from an id to its bytes; the manifest is not needed for that.
        AssetHandle handle = depot.openAsset(idOf("sounds/c.snd"));
        EXPECT_EQ(readAll(depot, handle), bytesOf("sounds/c.snd"));
        depot.closeAsset(handle);
        writeFile(file("assets.manifest"), original);
    }
}
