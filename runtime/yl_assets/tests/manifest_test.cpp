/*
 * Tests the manifest as a file, as a set of queries and as storage. Many tests describe a small
 * manifest as a Listing, turn it into the writer's bytes with manifestBytes, patch chosen offsets
 * with put where a damaged file is wanted, and read the result with load into a Manifest that is
 * then queried. Damage shows in one of two ways: the load returns false and leaves no records, or
 * the program stops with a data error. The dependency walks are checked against a plain model and
 * on graphs too large to follow path by path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "assets_test_support.h"
#include "depotpack/manifest_writer.h"
#include "log_test_support.h"
#include "yl_assets/manifest.h"
#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/s11n_text.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Gives the raw 64-bit number. AssetID converts from it implicitly, so the tests can pass it
// straight to the manifest's queries and also compare it with bytes in the file.
uint64_t idOf(const char* path) {
    return AssetID::fromPath(path).value;
}

// A path's position is its entry's index, and through it the entry's type and its place among the
// index keys and values. Dependencies may name assets that are not in paths, and nothing here
// sorts them: a test that wants the pairs in asset order sorts them itself.
struct Listing {
    std::vector<std::string> paths;
    std::vector<std::pair<std::string, std::string>> dependencies; // in stored order
    uint64_t spec = 0;
    uint64_t root = 0;
};

// The bytes of "assets.manifest" for the listing: one pair per entry.
std::vector<uint8_t> manifestBytes(const Listing& listing) {
    // The allocator is given up front because a default-constructed Manifest has none in its
    // arrays until a reserve or a load sets it.
    Manifest manifest(ylMemory_defaultAllocator());
    manifest.spec = listing.spec;
    manifest.rootAsset = listing.root;
    for (size_t i = 0; i < listing.paths.size(); ++i) {
        ManifestEntry entry;
        // Zeroes the tail of the path, the reserved fields and the struct's padding, so that equal
        // listings give equal bytes; Layout expects the four bytes at the end of a record to be
        // zero.
        memset(&entry, 0, sizeof(entry));
        // The path field holds 256 bytes with the NUL, so a listed path may be at most 255
        // characters long.
        strcpy(entry.path, listing.paths[i].c_str());
        entry.id = idOf(entry.path);
        // The type tells the entries apart: entry 0 gets 1000, entry 1 gets 1001.
        entry.type = 1000 + i;
        manifest.entries.push_back(entry);
    }
    for (const auto& [asset, dependency] : listing.dependencies) {
        manifest.dependencies.push_back({idOf(asset.c_str()), idOf(dependency.c_str())});
    }
    StringSink sink;
    BinaryS11nToken token;
    saveManifest(sink, token, manifest);
    StringView bytes = sink.string();
    // The string is only a view of the sink's buffer, and the sink ends with this function, so the
    // bytes are copied out.
    return std::vector<uint8_t>(bytes.data, bytes.data + bytes.size);
}

// Reads into a manifest the caller made, so a test can set fields or an allocator beforehand and
// see what a refused load leaves. Callers pass temporary byte vectors and query the manifest
// afterwards, so nothing in it may point into the bytes. The position, where asked for, tells how
// far the reader got before it returned.
bool load(const std::vector<uint8_t>& bytes, Manifest& manifest, int64_t* position = nullptr) {
    BufferedSource source(bytes.data(), int64_t(bytes.size()));
    BinaryS11nToken token;
    bool loaded = Manifest_load(source, token, manifest);
    if (position) {
        *position = source.position;
    }
    return loaded;
}

// Overwrites sizeof(T) bytes in place and never grows the vector: the whole value must lie inside
// it. Callers name T to fix the width in the file, since a plain literal would be an int. Copying
// bytes also allows the offsets that aren't multiples of 8, such as the root id at 12.
template <class T> void put(std::vector<uint8_t>& bytes, size_t offset, T value) {
    memcpy(bytes.data() + offset, &value, sizeof(T));
}

// The counterpart of put, with the same need for the value to lie inside the vector; it copies for
// the same reason, as the 64-bit fields at 12 and 20 are not aligned.
template <class T> T get(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The base for most damaged files. It has no dependencies, so its 940 bytes are the header of 32,
// three entries of 288, the pair count of 4, three keys of 8, three values of 4 and a dependency
// count of 4, which is the end of the file.
const Listing k_three = {{"levels/one.world", "textures/a.tex", "sounds/b.snd"}, {}, 0, 0};

// Offsets in a manifest of n entries.
size_t pairsAt(size_t n) {
    // This is where the entries end and the index's pair count stands. With n = 3 it is 896; the
    // keys follow at 900, 8 bytes each, then the values at 924, 4 bytes each, then the dependency
    // count at 936.
    return 32 + 288 * n;
}

} // namespace

// The writer's bytes against offsets worked out by hand.
TEST(ManifestFile, Layout) {
    Listing listing = {{"a", "bb"}, {{"bb", "a"}}, ylHash_cc12Encode("applea9", nullptr), idOf("bb")};
    std::vector<uint8_t> bytes = manifestBytes(listing);
    // The parts in order are the header, two entries, the pair count, two keys, two values, the
    // dependency count and one dependency: 656 bytes.
    ASSERT_EQ(bytes.size(), 32 + 2 * 288 + 4 + 16 + 8 + 4 + 16u);
    EXPECT_EQ(get<uint64_t>(bytes, 0), 0x03C584E477620154u);
    // The version, which ShortOrOldFilesAreRefused overwrites at the same offset.
    EXPECT_EQ(get<uint32_t>(bytes, 8), 4u);
    EXPECT_EQ(get<uint64_t>(bytes, 12), idOf("bb"));
    EXPECT_EQ(get<uint64_t>(bytes, 20), listing.spec);
    EXPECT_EQ(get<uint32_t>(bytes, 28), 2u);
    // 320 is 32 + 288, the start of entry 1. Within an entry the path takes 256 bytes, then come
    // the id at 256 and the type at 264.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + 320)), "bb");
    EXPECT_EQ(get<uint64_t>(bytes, 320 + 256), idOf("bb"));
    EXPECT_EQ(get<uint64_t>(bytes, 320 + 264), 1001u);
    EXPECT_EQ(get<uint32_t>(bytes, 320 + 284), 0u) << "padding";
    // The index is stored as two arrays and not as interleaved pairs: both keys at 612 and 620,
    // then both values at 628 and 632. Value i is the entry that key i names.
    EXPECT_EQ(get<uint32_t>(bytes, 608), 2u);
    EXPECT_EQ(get<uint64_t>(bytes, 612), idOf("a"));
    EXPECT_EQ(get<uint64_t>(bytes, 620), idOf("bb"));
    EXPECT_EQ(get<int32_t>(bytes, 628), 0);
    EXPECT_EQ(get<int32_t>(bytes, 632), 1);
    EXPECT_EQ(get<uint32_t>(bytes, 636), 1u);
    EXPECT_EQ(get<uint64_t>(bytes, 640), idOf("bb"));
    EXPECT_EQ(get<uint64_t>(bytes, 648), idOf("a"));
    // Pins the in-memory sizes to the sizes of the records in the file, so a new field or another
    // padding stops the build here.
    static_assert(sizeof(ManifestEntry) == 288 && sizeof(Dependency) == 16);
}

// The manifest is default-constructed, so the load itself has to supply the default allocator and
// the 256 buckets. The lookups then go by id and by path, and must agree with the listing.
TEST(ManifestFile, LoadsWhatWasWritten) {
    Listing listing = {{"a", "bb"}, {{"bb", "a"}}, ylHash_cc12Encode("applea9", nullptr), idOf("bb")};
    Manifest manifest;
    ASSERT_TRUE(load(manifestBytes(listing), manifest));
    EXPECT_EQ(manifest.rootAsset, idOf("bb"));
    EXPECT_STREQ(manifest.specName().text, "applea9");
    EXPECT_EQ(manifest.index.bucketCount, 256u);
    EXPECT_EQ(manifest.entries.allocator(), ylMemory_defaultAllocator());
    EXPECT_STREQ(manifest.getCanonicalPath(idOf("bb")), "bb");
    EXPECT_EQ(manifest.getAssetType(idOf("a")), 1000u);
    EXPECT_EQ(manifest.findAsset("a").value, idOf("a"));
    EXPECT_EQ(manifest.countDependencies(idOf("bb")), 1u);
}

// The writer makes the loader's calls, so any token carries a manifest: here
// the JSON encoding, there and back.
TEST(ManifestFile, JsonRoundTrip) {
    Manifest written(ylMemory_defaultAllocator());
    written.rootAsset = idOf("levels/one.world");
    written.spec = ylHash_cc12Encode("applea9", nullptr);
    const char* paths[] = {"levels/one.world", "textures/ui/button.tex", "sounds/\"quoted\".snd"};
    for (uint32_t i = 0; i < 3; ++i) {
        ManifestEntry entry;
        memset(&entry, 0, sizeof(entry));
        // The whole 256-byte path field is compared after the round trip, which is why the entry
        // was zeroed before this copy. The third path has quotation marks in it, which JSON has to
        // escape.
        strcpy(entry.path, paths[i]);
        entry.id = idOf(paths[i]);
        entry.type = ylHash_cc12Encode("texture", nullptr) + i;
        // These values catch a number that loses bits on its way through text. The first is
        // 0x8000000000000001, beyond a signed 64-bit integer, and a double with its 53 significant
        // bits would drop the low 1. For i = 1 the product wraps to 2, and for i = 2 it gives
        // 0x8000000000000003.
        entry.reserved0 = 0x8000000000000001ull * (i + 1);
        entry.reserved1 = 0xFFFFFFF0u + i;
        written.entries.push_back(entry);
    }
    written.dependencies.push_back({idOf(paths[0]), idOf(paths[1])});
    written.dependencies.push_back({idOf(paths[0]), idOf(paths[2])});
    StringSink sink;
    JSONS11nToken token;
    saveManifest(sink, token, written);
    StringView text = sink.string();
    EXPECT_NE(std::string(text.data, text.size).find("\"rootAsset\""), std::string::npos);

    // The source reads the sink's own buffer through the view, so the sink must stay alive and
    // unwritten until the load is done.
    StringSource source(text.data, text.data + text.size);
    Manifest read;
    ASSERT_TRUE(Manifest_load(source, token, read));
    EXPECT_EQ(read.rootAsset, written.rootAsset);
    EXPECT_EQ(read.spec, written.spec);
    ASSERT_EQ(read.entries.count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const ManifestEntry& a = written.entries[i];
        const ManifestEntry& b = read.entries[i];
        EXPECT_EQ(memcmp(a.path, b.path, sizeof(a.path)), 0) << i;
        EXPECT_EQ(b.id, a.id);
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.reserved0, a.reserved0);
        EXPECT_EQ(b.reserved1, a.reserved1);
        // A lookup gives the address of the record in the entries array, not a copy, so the index
        // built by the load must lead to this very element.
        EXPECT_EQ(read.findRecord(a.id), &b);
    }
    ASSERT_EQ(read.dependencies.count(), 2u);
    EXPECT_EQ(read.dependencies[1].dependency, idOf(paths[2]));
    EXPECT_TRUE(read.dependsOnDirectly(idOf(paths[0]), idOf(paths[2])));
}

TEST(ManifestFile, ShortOrOldFilesAreRefused) {
    std::vector<uint8_t> bytes = manifestBytes(k_three);
    Manifest manifest;
    // A marker: a refused load must leave the field as it was.
    manifest.rootAsset = 77;
    int64_t position = -1;
    // One byte less than the header of 32. This is refused with false before anything is consumed,
    // while a file cut further on stops the program, as WrongChunkOrShortFileStops shows.
    std::vector<uint8_t> short31(bytes.begin(), bytes.begin() + 31);
    EXPECT_FALSE(load(short31, manifest, &position));
    EXPECT_EQ(position, 0) << "nothing read";

    put<uint32_t>(bytes, 8, 3);
    EXPECT_FALSE(load(bytes, manifest, &position));
    // Only the 8 bytes of the chunk type and the 4 of the version have been read; the refusal
    // comes before the root id, so the marker in rootAsset survives.
    EXPECT_EQ(position, 12);
    EXPECT_EQ(manifest.rootAsset, 77u);
    EXPECT_EQ(manifest.entries.count(), 0u);

    put<uint32_t>(bytes, 8, 0x7FFFFFFF); // any version above 3 reads alike
    EXPECT_TRUE(load(bytes, manifest));
    EXPECT_EQ(manifest.entries.count(), 3u);
}

TEST(ManifestFile, EmptyManifestLoadsAndFindsNothing) {
    std::vector<uint8_t> bytes = manifestBytes(Listing{});
    // The header of 32 and the two counts of 4, both zero.
    ASSERT_EQ(bytes.size(), 40u);
    Manifest manifest;
    ASSERT_TRUE(load(bytes, manifest));
    uint64_t id = idOf("levels/one.world");
    // A missing asset has a null answer in each query: id 0, a null pointer, type 0, no
    // dependencies, or false. Callers need no separate check for an empty manifest.
    EXPECT_EQ(manifest.findAsset(id).value, 0u);
    EXPECT_EQ(manifest.findAsset("levels/one.world").value, 0u);
    EXPECT_EQ(manifest.findRecord(id), nullptr);
    EXPECT_EQ(manifest.getCanonicalPath(id), nullptr);
    EXPECT_EQ(manifest.getFilename(id), nullptr);
    EXPECT_EQ(manifest.getAssetType(id), 0u);
    EXPECT_EQ(manifest.countDependencies(id), 0u);
    EXPECT_FALSE(manifest.dependsOnDirectly(id, 5));
    EXPECT_FALSE(manifest.dependsOn(id, 5));
}

// Both pairs name the same id: the one later in the file is found.
TEST(ManifestFile, LaterDuplicatePairWins) {
    std::vector<uint8_t> bytes = manifestBytes(k_three);
    uint64_t id = idOf("levels/one.world");
    // The id is stored twice in the file, in the entry and among the index keys, so both are
    // changed. The value of pair 2 still names entry 2, and pairs 0 and 2 now carry one id.
    put<uint64_t>(bytes, 32 + 2 * 288 + 256, id);  // entry 2's id
    put<uint64_t>(bytes, pairsAt(3) + 4 + 16, id); // key 2
    Manifest manifest;
    ASSERT_TRUE(load(bytes, manifest));
    EXPECT_STREQ(manifest.getCanonicalPath(id), "sounds/b.snd");
}

// A value outside the entries is refused before the index is built.
TEST(ManifestFile, IndexValueOutsideTheEntriesIsRefused) {
    // The valid values are 0 to 2: 3 is the first one past the end, and -1 shows that the lower
    // bound is checked as well, since the values are signed.
    for (int32_t value : {3, 5, -1}) {
        std::vector<uint8_t> bytes = manifestBytes(k_three);
        // Skips the pair count (4), the three keys (24) and value 0 (4).
        put<int32_t>(bytes, pairsAt(3) + 4 + 24 + 4, value); // value 1
        Manifest manifest;
        EXPECT_FALSE(load(bytes, manifest)) << value;
        EXPECT_EQ(manifest.entries.count(), 0u) << value;
        EXPECT_EQ(manifest.findRecord(idOf("textures/a.tex")), nullptr) << value;
    }
}

// Two pairs naming one entry would link its chain into itself (in one bucket)
// or into another bucket's chain: lookups that miss would never end.
TEST(ManifestFile, AnEntryIndexedTwiceIsRefused) {
    // Each row makes pair key name the entry that pair value already names. The row "last two"
    // does it without touching entry 0, so a check that only looks at the first entry is not
    // enough.
    struct Case {
        const char* what;
        int key;   // the pair changed
        int value; // the entry it names now
        bool sameKey;
    } cases[] = {
        {"same key, same bucket", 1, 0, true}, {"another key", 2, 0, false}, {"last two", 2, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = manifestBytes(k_three);
        if (c.sameKey) {
            // Copies the earlier pair's key too, so that both pairs carry one id and fall in one
            // bucket. In the other rows the pair keeps its own key and only its value is wrong.
            put<uint64_t>(bytes, pairsAt(3) + 4 + 8 * c.key,
                          get<uint64_t>(bytes, pairsAt(3) + 4 + 8 * c.value));
        }
        put<int32_t>(bytes, pairsAt(3) + 4 + 24 + 4 * c.key, c.value);
        Manifest manifest;
        ASSERT_FALSE(load(bytes, manifest));
        EXPECT_EQ(manifest.entries.count(), 0u);
        EXPECT_EQ(manifest.findRecord(idOf("levels/one.world")), nullptr);
        // Adding 256 leaves the low 8 bits alone, so this lookup goes to the same bucket with an
        // id that matches none of the entries. It would have to walk the chain to its end, which a
        // chain linked into itself doesn't have.
        EXPECT_EQ(manifest.findRecord(AssetID(idOf("levels/one.world") + 256)), nullptr);
    }
}

// Dependency walks follow the pairs: a cycle would never end them.
TEST(ManifestFile, DependencyCyclesAreRefused) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The rows that load matter as much as the cycles: in the diamond X is reached twice without a
    // cycle, so meeting an asset again is no proof of one. A dependency on an asset without an
    // entry is allowed too.
    struct Case {
        const char* what;
        Pairs pairs;
        bool loads;
    } cases[] = {
        {"itself", {{"P", "P"}}, false},
        {"two", {{"P", "Q"}, {"Q", "P"}}, false},
        {"three, entered from outside", {{"X", "P"}, {"P", "Q"}, {"Q", "R"}, {"R", "P"}}, false},
        {"a diamond", {{"P", "Q"}, {"P", "R"}, {"Q", "X"}, {"R", "X"}}, true},
        {"a chain", {{"P", "Q"}, {"Q", "R"}, {"R", "X"}}, true},
        {"to an unlisted asset", {{"P", "nowhere"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Listing listing = {{"P", "Q", "R", "X"}, c.pairs, 0, 0};
        // Sorted by the asset's id, not its path. The sort is stable because the order of one
        // asset's pairs has a meaning: it decides the order in which its dependencies are listed.
        std::stable_sort(
            listing.dependencies.begin(), listing.dependencies.end(),
            [](const auto& a, const auto& b) { return idOf(a.first.c_str()) < idOf(b.first.c_str()); });
        Manifest manifest;
        ASSERT_EQ(load(manifestBytes(listing), manifest), c.loads);
        if (c.loads) {
            DynArray<AssetID> order;
            manifest.getDependenciesRecursive(idOf("P"), order);
            // An asset comes after everything it depends on, so the start of the walk is last.
            EXPECT_EQ(order.back(), AssetID(idOf("P")));
            EXPECT_NE(manifest.findRecord(idOf("X")), nullptr);
        } else {
            // The cycle is found only once the records are in, so the refusal has to take the
            // entries, the pairs and the index away again.
            EXPECT_EQ(manifest.entries.count(), 0u);
            EXPECT_EQ(manifest.dependencies.count(), 0u);
            EXPECT_EQ(manifest.findRecord(idOf("P")), nullptr);
        }
    }
}

// Pairs stored out of order: the lookup of the first pair's asset misses its
// own range and gives an empty one that starts at the last asset's pair; that
// must not count the last asset as checked, as its cycle on itself is what a
// recursive walk from it would follow for good.
TEST(ManifestFile, PairsOutOfOrderHideNoCycle) {
    // Ids are hashes of the paths, so the letters don't tell which is lowest. Sorting them first
    // lets the test choose the stored order by id: middle, low, high.
    std::vector<std::string> byId = {"P", "Q", "R"};
    std::sort(byId.begin(), byId.end(),
              [](const std::string& a, const std::string& b) { return idOf(a.c_str()) < idOf(b.c_str()); });
    const std::string &low = byId[0], &middle = byId[1], &high = byId[2];
    Listing listing = {{"P", "Q", "R", "X"}, {{middle, "X"}, {low, "X"}, {high, high}}, 0, 0};
    Manifest manifest;
    ASSERT_FALSE(load(manifestBytes(listing), manifest));
    EXPECT_EQ(manifest.entries.count(), 0u);
    EXPECT_EQ(manifest.dependencies.count(), 0u);
}

// Pairs stored out of asset order are read in it: each asset's lookup gives
// its own dependencies, in their stored order, and no other asset's.
TEST(ManifestFile, PairsOutOfOrderAreReadInAssetOrder) {
    std::vector<std::string> byId = {"P", "Q", "R"};
    std::sort(byId.begin(), byId.end(),
              [](const std::string& a, const std::string& b) { return idOf(a.c_str()) < idOf(b.c_str()); });
    const std::string &low = byId[0], &middle = byId[1], &high = byId[2];
    // By id the pairs are stored as high, low, high, middle, low. The load has to bring together
    // those of one asset and keep their order: low gets Y before X, and high gets X before Y.
    Listing listing = {
        {"P", "Q", "R", "X", "Y"}, {{high, "X"}, {low, "Y"}, {high, "Y"}, {middle, "X"}, {low, "X"}}, 0, 0};
    Manifest manifest;
    ASSERT_TRUE(load(manifestBytes(listing), manifest));
    const std::pair<std::string, std::vector<std::string>> expected[] = {
        {low, {"Y", "X"}}, {middle, {"X"}}, {high, {"X", "Y"}}, {"X", {}}};
    // X has an entry but no pairs, so its count must come back as zero and the loop over pairs
    // does nothing.
    for (const auto& [asset, dependencies] : expected) {
        uint64_t count = 0;
        const Dependency* pairs = manifest.getDependencies(AssetID(idOf(asset.c_str())), count);
        std::vector<uint64_t> seen;
        for (uint64_t i = 0; i < count; ++i) {
            // Checks the asset of each pair as well as the dependency, since a range that is off
            // by one could still show a plausible dependency: X and Y occur under several assets.
            EXPECT_EQ(pairs[i].asset, idOf(asset.c_str())) << asset;
            seen.push_back(pairs[i].dependency);
        }
        std::vector<uint64_t> wanted;
        for (const std::string& path : dependencies) {
            wanted.push_back(idOf(path.c_str()));
        }
        EXPECT_EQ(seen, wanted) << asset;
    }
}

TEST(ManifestFile, PathWithoutNulEndsAtByte255) {
    std::vector<uint8_t> bytes = manifestBytes(k_three);
    // Fills all 256 bytes of entry 1's path, so the file has no NUL there. The load must put one
    // in the last byte, at the cost of the last character; otherwise reading the path would run on
    // into the id.
    memset(bytes.data() + 32 + 288, 'x', 256);
    Manifest manifest;
    ASSERT_TRUE(load(bytes, manifest));
    const char* path = manifest.entries[1].path;
    EXPECT_EQ(strlen(path), 255u);
    EXPECT_EQ(path[254], 'x');
}

TEST(ManifestFileDeathTest, WrongChunkOrShortFileStops) {
    std::vector<uint8_t> bytes = manifestBytes(k_three);
    std::vector<uint8_t> wrongChunk = bytes;
    // A chunk name holds 12 characters, which is why the expected one in the message ends in
    // "databas".
    put<uint64_t>(wrongChunk, 0, ylHash_cc12Encode("world", nullptr));
    EXPECT_DATA_ERROR(
        {
            Manifest manifest;
            load(wrongChunk, manifest);
        },
        "Unexpected chunk type, expected=assetdatabas, actual=world");
    // Leaves three of the four bytes of the dependency count, the last thing in the file. The
    // header is complete, so this is a read error and not a refusal.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1);
    EXPECT_DATA_ERROR(
        {
            Manifest manifest;
            load(cut, manifest);
        },
        "Read error");
}

// A count the bytes left cannot hold stops as the short read would, before
// its records are reserved: the manifest's allocator here stops the program
// on any request over 64 KiB.
TEST(ManifestFileDeathTest, CountsBeyondTheFileStopBeforeReserving) {
    // Smaller requests go to the normal allocator, so what the load needs for this small manifest
    // still works. A larger one stops with a text of its own, which keeps a reservation made too
    // early apart from the expected "Read error".
    static YlAllocator s_small = {
        [](void*, uint64_t size, uint64_t alignment) -> void* {
            if (size > 65536) {
                ylErr_callFatalHandler("", 0, "Asked for %llu bytes", static_cast<unsigned long long>(size));
            }
            return ylMemory_alignedAlloc(size, alignment);
        },
        [](void*, void* block, uint64_t size) { ylMemory_alignedFree(block, size); }, nullptr, 0};
    struct Row {
        const char* what;
        size_t offset;
    };
    // The offset of each of the three counts in the file. The last one lies behind the pair count,
    // three keys and three values.
    const Row rows[] = {
        {"entries", 28},
        {"index pairs", pairsAt(3)},
        {"dependencies", pairsAt(3) + 4 + 3 * 8 + 3 * 4},
    };
    for (const Row& row : rows) {
        // 1000 entries would need 288,000 bytes, over the allocator's limit, though 1000 index
        // pairs or dependencies would not be. The last count is -1 if it is taken as signed, so a
        // signed comparison with the bytes left would let it pass.
        for (uint32_t count : {1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(row.what) + " " + std::to_string(count));
            std::vector<uint8_t> bytes = manifestBytes(k_three);
            put<uint32_t>(bytes, row.offset, count);
            EXPECT_DATA_ERROR(
                {
                    Manifest manifest(&s_small);
                    load(bytes, manifest);
                },
                "Read error");
        }
    }
}

TEST(ManifestQueries, FileNames) {
    struct Case {
        const char* path;
        const char* name; // null: none
    };
    // A name starts after the last slash, of either kind, or after a colon if there is no slash.
    // Without a slash, two colons or a colon in front give no name, while a path ending in a slash
    // gives an empty one.
    const Case cases[] = {
        {"textures/ui/button.tex", "button.tex"},
        {"pkg:button.tex", "button.tex"},
        {"button.tex", "button.tex"},
        {"a:b:c", nullptr},
        {":x", nullptr},
        {"pkg:dir/file", "file"},
        {"dir\\sub\\file.tex", "file.tex"},
        {"dir/", ""},
    };
    Listing listing;
    for (const Case& c : cases) {
        listing.paths.push_back(c.path);
    }
    Manifest manifest;
    ASSERT_TRUE(load(manifestBytes(listing), manifest));
    for (const Case& c : cases) {
        const char* name = manifest.getFilename(idOf(c.path));
        if (c.name) {
            ASSERT_NE(name, nullptr) << c.path;
            EXPECT_STREQ(name, c.name) << c.path;
            // The name is the tail of the stored path, not a copy, and so lives as long as the
            // entry. For "dir/" it points at the path's NUL.
            EXPECT_EQ(name, manifest.getCanonicalPath(idOf(c.path)) + strlen(c.path) - strlen(c.name));
        } else {
            EXPECT_EQ(name, nullptr) << c.path;
        }
    }
}

// The closure walk beside a plain model on random acyclic graphs (shared
// subgraphs, assets without pairs, lists that already hold some assets):
// every asset after its dependencies, in pair order, each once, the asset last.
TEST(ManifestQueries, RecursiveDependenciesFollowAPlainModel) {
    using Graph = std::map<uint64_t, std::vector<uint64_t>>;
    // Walks into all direct dependencies first and only then appends them, so it is not a plain
    // post-order: with P on Q and R, Q on S and R on T, the list is S, T, Q, R and not S, Q, T, R.
    // An asset already listed is still walked into, only not added again. The start itself is left
    // to the caller.
    struct Model {
        const Graph& graph;
        void visit(uint64_t id, std::vector<uint64_t>& out) const {
            auto found = graph.find(id);
            if (found == graph.end()) {
                return;
            }
            for (uint64_t dependency : found->second) {
                visit(dependency, out);
            }
            for (uint64_t dependency : found->second) {
                if (std::find(out.begin(), out.end(), dependency) == out.end()) {
                    out.push_back(dependency);
                }
            }
        }
    };
    std::mt19937 random(1234);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Asset i depends only on assets below it: no cycle.
        Listing listing;
        // Gives 2 to 41 assets. Each but the first gets up to four pairs, which may repeat, so
        // duplicates of a pair are covered too.
        const int n = 2 + int(random() % 40);
        for (int i = 0; i < n; ++i) {
            listing.paths.push_back("g/" + std::to_string(i));
        }
        for (int i = 1; i < n; ++i) {
            for (int k = int(random() % 5); k > 0; --k) {
                listing.dependencies.push_back({listing.paths[i], listing.paths[random() % i]});
            }
        }
        std::stable_sort(
            listing.dependencies.begin(), listing.dependencies.end(),
            [](const auto& a, const auto& b) { return idOf(a.first.c_str()) < idOf(b.first.c_str()); });
        // Built after the sort, from the pairs as they are stored, so that the model sees each
        // asset's dependencies in the order the manifest does.
        Graph graph;
        for (const auto& pair : listing.dependencies) {
            graph[idOf(pair.first.c_str())].push_back(idOf(pair.second.c_str()));
        }
        Manifest manifest;
        ASSERT_TRUE(load(manifestBytes(listing), manifest));
        // Takes up to four starts, from the highest asset down, since the high ones can reach the
        // most. With n = 41 the step is 11 and the starts are assets 40, 29, 18 and 7.
        for (int start = 0; start < n; start += 1 + n / 4) {
            std::vector<uint64_t> expected;
            DynArray<AssetID> order;
            for (int i = 0; i < n; ++i) {
                // Both lists begin with the same assets, about one in eight. These may include the
                // start or its dependencies, and they must keep their places.
                if (random() % 8 == 0) { // already listed
                    expected.push_back(idOf(listing.paths[i].c_str()));
                    order.push_back(AssetID(expected.back()));
                }
            }
            uint64_t id = idOf(listing.paths[n - 1 - start].c_str());
            Model{graph}.visit(id, expected);
            // If the start was listed beforehand it is not added again, and so need not be last.
            if (std::find(expected.begin(), expected.end(), id) == expected.end()) {
                expected.push_back(id);
            }
            manifest.getDependenciesRecursive(AssetID(id), order);
            std::vector<uint64_t> got;
            for (AssetID listed : order) {
                got.push_back(listed.value);
            }
            EXPECT_EQ(got, expected);
            // dependsOn is reachability over the same graph.
            std::vector<uint64_t> closure;
            Model{graph}.visit(id, closure);
            for (int other = 0; other < n; ++other) {
                uint64_t target = idOf(listing.paths[other].c_str());
                // An asset counts as depending on itself, though the closure doesn't hold it.
                bool reached =
                    target == id || std::find(closure.begin(), closure.end(), target) != closure.end();
                EXPECT_EQ(manifest.dependsOn(AssetID(id), AssetID(target)), reached) << other;
            }
        }
        // Several assets in one walk list what the walks one by one list.
        std::vector<AssetID> roots;
        // The same asset may be drawn more than once, and one root may lie below another; neither
        // may add anything twice.
        for (int k = 0; k < 4; ++k) {
            roots.push_back(AssetID(idOf(listing.paths[random() % n].c_str())));
        }
        DynArray<AssetID> oneByOne, together;
        for (AssetID root : roots) {
            manifest.getDependenciesRecursive(root, oneByOne);
        }
        manifest.getDependenciesRecursive(std::span<const AssetID>(roots), together);
        EXPECT_EQ(std::vector<AssetID>(together.begin(), together.end()),
                  std::vector<AssetID>(oneByOne.begin(), oneByOne.end()));
    }
}

// Sixty diamonds in a row: 2^60 paths from the top, each asset reached by
// many of them. A walk that follows every path would not end.
TEST(ManifestQueries, DependsOnWalksALadderOfDiamondsOnce) {
    Listing listing;
    const int levels = 60;
    for (int i = 0; i <= levels; ++i) {
        listing.paths.push_back("a/" + std::to_string(i));
        listing.paths.push_back("b/" + std::to_string(i));
    }
    listing.paths.push_back("unrelated");
    for (int i = 0; i < levels; ++i) {
        for (int from = 0; from < 2; ++from) {
            for (int to = 0; to < 2; ++to) {
                // Both assets of a level depend on both of the next: index 2 * i + from is a/i or
                // b/i, and 2 * i + 2 + to is a/(i + 1) or b/(i + 1).
                listing.dependencies.push_back(
                    {listing.paths[size_t(2 * i + from)], listing.paths[size_t(2 * i + 2 + to)]});
            }
        }
    }
    std::stable_sort(
        listing.dependencies.begin(), listing.dependencies.end(),
        [](const auto& a, const auto& b) { return idOf(a.first.c_str()) < idOf(b.first.c_str()); });
    Manifest manifest;
    ASSERT_TRUE(load(manifestBytes(listing), manifest));
    const AssetID top(idOf("a/0")), bottom(idOf("b/60")), unrelated(idOf("unrelated"));
    EXPECT_TRUE(manifest.dependsOn(top, bottom));
    EXPECT_FALSE(manifest.dependsOn(bottom, top));
    // The hardest of the three: a miss can't end early, so the walk has to see all that lies below
    // the top, and must remember where it has been.
    EXPECT_FALSE(manifest.dependsOn(top, unrelated));
}

// A chain of 200,000 links (3 MB of pairs, no entries) loads, having no
// cycle; walking it one call per link would run the main thread's stack out.
TEST(ManifestQueries, AChainOfManyLinksIsWalkedWithoutRecursion) {
    const int links = 200000;
    // No paths are listed, so the walks must rest on the pairs alone and not need an entry for an
    // asset.
    Listing listing;
    for (int i = 0; i < links; ++i) {
        listing.dependencies.push_back({"c/" + std::to_string(i), "c/" + std::to_string(i + 1)});
    }
    // Stored in chain order; the load puts the pairs in asset order.
    Manifest manifest;
    ASSERT_TRUE(load(manifestBytes(listing), manifest));
    const AssetID first(idOf("c/0")), middle(idOf("c/100000")), last(idOf("c/200000"));
    EXPECT_TRUE(manifest.dependsOn(first, last));
    EXPECT_FALSE(manifest.dependsOn(last, first));
    EXPECT_FALSE(manifest.dependsOn(middle, first));

    // The closure from the far end of the chain back to its start; an asset
    // already listed is left where it is.
    DynArray<AssetID> order;
    // Listed in advance, halfway down the chain. The walk must still go on through it, or the
    // second half would be missing.
    order.push_back(middle);
    manifest.getDependenciesRecursive(first, order);
    // The chain has 200,001 assets, one more than its links, and the one listed in advance is
    // among them. It stays in front; the rest follow from c/200000 up to c/0.
    ASSERT_EQ(order.count(), uint32_t(links + 1));
    EXPECT_EQ(order[0], middle);
    EXPECT_EQ(order[1], last);
    EXPECT_EQ(order[2], AssetID(idOf(("c/" + std::to_string(links - 1)).c_str())));
    EXPECT_EQ(order[uint32_t(links)], first);
    EXPECT_EQ(std::count(order.begin(), order.end(), middle), 1);
}

// P -> Q, P -> R, Q -> R, stored in that order.
TEST(ManifestQueries, Dependencies) {
    // The walk from P first goes into Q, which adds R; R has no pairs; then Q is added and R is
    // skipped as already listed; P comes last. That gives R, Q, P.
    Listing listing = {{"P", "Q", "R", "X"}, {{"P", "Q"}, {"P", "R"}, {"Q", "R"}}, 0, 0};
    // Stored sorted by asset as unsigned, each asset's pairs in listing order.
    std::stable_sort(
        listing.dependencies.begin(), listing.dependencies.end(),
        [](const auto& a, const auto& b) { return idOf(a.first.c_str()) < idOf(b.first.c_str()); });
    Manifest manifest;
    ASSERT_TRUE(load(manifestBytes(listing), manifest));
    AssetID P = idOf("P"), Q = idOf("Q"), R = idOf("R"), X = idOf("X");

    DynArray<AssetID> order;
    manifest.getDependenciesRecursive(P, order);
    ASSERT_EQ(order.count(), 3u);
    EXPECT_EQ(order[0], R);
    EXPECT_EQ(order[1], Q);
    EXPECT_EQ(order[2], P);
    DynArray<AssetID> withQ;
    // With Q listed beforehand its dependencies are still added, so R ends up after Q here: an
    // asset listed in advance is not moved behind what it depends on.
    withQ.push_back(Q);
    manifest.getDependenciesRecursive(P, withQ);
    ASSERT_EQ(withQ.count(), 3u);
    EXPECT_EQ(withQ[1], R);
    EXPECT_EQ(withQ[2], P);

    EXPECT_TRUE(manifest.dependsOn(P, R));
    EXPECT_TRUE(manifest.dependsOnDirectly(Q, R));
    EXPECT_FALSE(manifest.dependsOnDirectly(R, P));
    EXPECT_FALSE(manifest.dependsOn(R, P));
    EXPECT_FALSE(manifest.dependsOn(X, P));
    // X has no pairs at all, so this is the rule that an asset depends on itself, directly too.
    EXPECT_TRUE(manifest.dependsOn(X, X));
    EXPECT_TRUE(manifest.dependsOnDirectly(X, X));

    AssetID out[2] = {};
    // The last argument is the room in out. P has two dependencies, but only one is written and
    // counted, and out[1] keeps its zero; countDependencies gives the full number.
    EXPECT_EQ(manifest.getDependencies(P, out, 1), 1u);
    EXPECT_EQ(out[0], Q);
    EXPECT_EQ(out[1].value, 0u);
    EXPECT_EQ(manifest.getDependencies(P, out, 2), 2u);
    EXPECT_EQ(out[1], R);
    EXPECT_EQ(manifest.countDependencies(P), 2u);
    EXPECT_EQ(manifest.countDependencies(R), 0u);
    // Starts at a wrong number to show that the call sets it.
    uint64_t count = 9;
    const Dependency* pairs = manifest.getDependencies(Q, count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(pairs[0].asset, Q.value);
    EXPECT_EQ(pairs[0].dependency, R.value);
}

TEST(ManifestQueries, SpecName) {
    Manifest manifest;
    EXPECT_STREQ(manifest.specName().text, "");
    manifest.spec = ylHash_cc12Encode("applea9", nullptr);
    EXPECT_STREQ(manifest.specName().text, "applea9");
    // Twelve characters fill the name completely; the thirteenth byte of SpecName is for the NUL.
    manifest.spec = ylHash_cc12Encode("abcdefghijkl", nullptr);
    EXPECT_STREQ(manifest.specName().text, "abcdefghijkl");
    static_assert(sizeof(SpecName) == 13);
}

// A lookup walks the id's bucket (the low 8 bits of the id, 256 buckets): an
// absent id that shares a bucket with stored ones is none of them.
TEST(ManifestQueries, AbsentIdInAStoredIdsBucketIsNotFound) {
    // The ids are chosen by hand to place them in buckets, so they are not the hashes of the
    // paths. That rules out manifestBytes, which derives the ids, and means these entries can only
    // be looked up by id.
    struct Stored {
        const char* path;
        uint64_t id;
    };
    // Two ids in bucket 0x07, one in 0x33.
    const Stored stored[] = {
        {"a/first.tex", 0x0107}, {"b/second.snd", 0x5a00000000000207}, {"c/third.world", 0x33}};
    Manifest written(ylMemory_defaultAllocator());
    for (uint32_t i = 0; i < 3; ++i) {
        ManifestEntry entry;
        memset(&entry, 0, sizeof(entry));
        strcpy(entry.path, stored[i].path);
        entry.id = stored[i].id;
        entry.type = 1000 + i;
        written.entries.push_back(entry);
    }
    StringSink sink;
    BinaryS11nToken token;
    saveManifest(sink, token, written);
    StringView text = sink.string();
    Manifest manifest;
    ASSERT_TRUE(load(std::vector<uint8_t>(text.data, text.data + text.size), manifest));
    ASSERT_EQ(manifest.index.bucketCount, 256u);

    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(stored[i].path);
        EXPECT_STREQ(manifest.getCanonicalPath(AssetID(stored[i].id)), stored[i].path);
        EXPECT_EQ(manifest.getAssetType(AssetID(stored[i].id)), 1000u + i);
    }
    // The first three fall in bucket 0x07, the fourth in 0x33, and the last in a bucket with no
    // stored id. 0x5a00000000000107 has the low 32 bits of one stored id and the high 32 of the
    // other, so comparing only half of the id would find it.
    const uint64_t absent[] = {0x0307, 0x8000000000000007, 0x5a00000000000107, 0x0133, 0x44};
    for (uint64_t id : absent) {
        SCOPED_TRACE(id);
        EXPECT_EQ(manifest.findRecord(AssetID(id)), nullptr);
        EXPECT_EQ(manifest.findAsset(AssetID(id)).value, 0u);
        EXPECT_EQ(manifest.getCanonicalPath(AssetID(id)), nullptr);
        EXPECT_EQ(manifest.getFilename(AssetID(id)), nullptr);
        EXPECT_EQ(manifest.getAssetType(AssetID(id)), 0u);
    }
}

// Follows the storage through its states: without allocator or buckets at first, set up by reserve
// or a load, emptied by removeAllRecords, and given back by dispose.
TEST(ManifestStorage, AllocatorsAndRecords) {
    Manifest empty;
    EXPECT_EQ(empty.index.bucketCount, 0u);
    EXPECT_EQ(empty.entries.allocator(), nullptr);
    // A manifest without an allocator takes the default one here, for both arrays. The bucket
    // count is 256 and not derived from the 10 entries asked for.
    empty.reserve(10);
    EXPECT_EQ(empty.entries.allocator(), ylMemory_defaultAllocator());
    EXPECT_EQ(empty.dependencies.allocator(), ylMemory_defaultAllocator());
    EXPECT_EQ(empty.index.bucketCount, 256u);
    EXPECT_GE(empty.entries.capacity(), 10u);

    Manifest manifest;
    ASSERT_TRUE(load(manifestBytes(Listing{{"P", "Q"}, {{"P", "Q"}}, 5, 6}), manifest));
    manifest.removeAllRecords();
    EXPECT_EQ(manifest.entries.count(), 0u);
    EXPECT_EQ(manifest.dependencies.count(), 0u);
    EXPECT_EQ(manifest.findRecord(idOf("P")), nullptr);
    // Removing the records keeps the buckets for the next fill, but they must be cleared, as the
    // lookup above shows.
    EXPECT_NE(manifest.index.buckets, nullptr);
    manifest.dispose();
    EXPECT_EQ(manifest.index.buckets, nullptr);
    EXPECT_EQ(manifest.entries.allocator(), nullptr);
    // Disposing gives back the storage only; the plain fields keep the 5 and 6 from the listing.
    EXPECT_EQ(manifest.spec, 5u);
    EXPECT_EQ(manifest.rootAsset, 6u);
}

TEST(DepotManifest, LoadsLogsOrStops) {
    TempDir dir;
    // The prefix needs its slash, since the file name is put directly behind it.
    std::string prefix = dir.path() + "/";
    std::string path = prefix + "assets.manifest";
    char message[512];
    snprintf(message, sizeof(message), "Couldn't open '%s'", path.c_str());
    EXPECT_FATAL_MATCHING(
        {
            Manifest manifest;
            depot_loadManifest(&manifest, prefix.c_str());
        },
        message);

    std::vector<uint8_t> bytes = manifestBytes(Listing{{"P"}, {}, ylHash_cc12Encode("applea9", nullptr), 0});
    std::vector<uint8_t> old = bytes;
    // Version 3 is what Manifest_load refuses by returning false; depot_loadManifest turns that
    // into a stop that names the file.
    put<uint32_t>(old, 8, 3);
    writeFile(path, old);
    snprintf(message, sizeof(message), "%s is not a valid asset database.", path.c_str());
    EXPECT_FATAL_MATCHING(
        {
            Manifest manifest;
            depot_loadManifest(&manifest, prefix.c_str());
        },
        message);

    writeFile(path, bytes);
    // Made only now, so that it records nothing but this load. Its level lets the info line
    // through, and the count of one below holds the load to that single line.
    RecordingSlot slot(0, YL_LOG_DEBUG);
    Manifest manifest;
    depot_loadManifest(&manifest, prefix.c_str());
    EXPECT_STREQ(manifest.getCanonicalPath(idOf("P")), "P");
    std::vector<RecordedEntry> entries = slot.recorder.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Loaded manifest '" + path + "' for spec 'applea9'");
    EXPECT_EQ(entries[0].level, YL_LOG_INFO);
}
