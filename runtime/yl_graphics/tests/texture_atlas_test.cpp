// Texture atlases: the blob's layout, lookups by hash then name, the atlas
// file, blobs that do not hold what they claim, and the loader's texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "depotpack/manifest_writer.h"
#include "texture_test_support.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/manifest.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/s11n_binary.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_atlas.h"
#include "yl_graphics/texture_loader.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Hashes by length with seed 0, the same value TextureAtlas::hashString and Manifest::hashPath
// give, so a hash stored through it can be found by getEntry.
uint64_t murmur(const std::string& text) {
    return ylHash_murmur64(text.data(), text.size(), 0);
}

// One table entry as a test wants it stored. The name range counts from the start of the names
// block, and nothing ties the hash to that name, so a test can store the two in disagreement.
struct AtlasEntrySpec {
    uint32_t nameOffset, nameLength;
    uint32_t x, y, width, height;
    uint64_t hash;
};

// Appends the low byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void putU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(uint8_t(value >> (8 * i)));
    }
}

// n, 4 unread bytes, the entries (words 6-10 set to 60 + i), zeros up to 8,
// the hashes, then the names block.
std::vector<uint8_t> atlasBlob(const std::vector<AtlasEntrySpec>& entries, const std::string& names,
                               uint32_t count = UINT32_MAX) {
    std::vector<uint8_t> blob;
    // UINT32_MAX stands for the true number of entries. Another count is written as given, so a
    // header can claim 3 entries while one follows.
    putU32(blob, count == UINT32_MAX ? uint32_t(entries.size()) : count);
    putU32(blob, 0xDEADBEEF);
    for (const AtlasEntrySpec& e : entries) {
        // Six words here and five below make 44 bytes an entry, the 132 bytes that three entries
        // take after the 8-byte header.
        for (uint32_t word : {e.nameOffset, e.nameLength, e.x, e.y, e.width, e.height}) {
            putU32(blob, word);
        }
        for (uint32_t i = 0; i < 5; ++i) {
            putU32(blob, 60 + i);
        }
    }
    // The hashes are 64-bit and start at a multiple of 8. One entry ends at 8 + 44 = 52 and is
    // padded to 56; two end at 96 and need no padding.
    while (blob.size() % 8) {
        blob.push_back(0);
    }
    for (const AtlasEntrySpec& e : entries) {
        // Low half first, so that the two words read back as one little-endian 64-bit hash.
        putU32(blob, uint32_t(e.hash));
        putU32(blob, uint32_t(e.hash >> 32));
    }
    blob.insert(blob.end(), names.begin(), names.end());
    return blob;
}

// An atlas over a copy of the blob, released by nobody but the test.
struct Adopted {
    explicit Adopted(std::vector<uint8_t> bytes) : blob(std::move(bytes)) {
        // Loads from the member, since the parameter has been moved from. The null allocator
        // leaves the bytes with the vector.
        atlas.loadTextureAtlas(blob.data(), blob.size(), nullptr);
    }
    // Declared before the atlas, so it is filled first and destroyed last: the atlas's pointers
    // lead into this buffer.
    std::vector<uint8_t> blob;
    TextureAtlas atlas;
};

} // namespace

TEST(TextureAtlas, NoEntriesFindNothing) {
    Adopted a(atlasBlob({}, ""));
    EXPECT_EQ(a.atlas.entryCount, 0u);
    EXPECT_EQ(a.atlas.hashCount, 0u);
    // With no entries the names must still be a readable empty string; EXPECT_STREQ would fail on
    // a null pointer.
    EXPECT_STREQ(a.atlas.names, "");
    EXPECT_EQ(a.atlas.namesSize, 0u);
    EXPECT_EQ(a.atlas.getEntry("a"), nullptr);
    // The empty name is no special case: without an entry that carries it, the lookup gives null.
    EXPECT_EQ(a.atlas.getEntry(""), nullptr);
}

// Three entries: 8 + 132 = 140 bytes, so the hashes start at 144.
TEST(TextureAtlas, ThreeEntriesByName) {
    // The names lie end to end with no terminators: 0 + 4, 4 + 5 and 9 + 3 cover the 12
    // characters, so an entry's length alone ends its name.
    Adopted a(atlasBlob({{0, 4, 1, 2, 30, 10, murmur("tree")},
                         {4, 5, 3, 4, 10, 40, murmur("stone")},
                         {9, 3, 5, 6, 8, 8, murmur("sky")}},
                        "treestonesky"));
    const auto* base = a.blob.data();
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(a.atlas.hashes) - base, 144);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(a.atlas.entries) - base, 8);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(a.atlas.names) - base, 144 + 24);
    EXPECT_EQ(a.atlas.namesSize, 12u);
    EXPECT_EQ(a.atlas.entryCount, 3u);
    const TextureAtlasEntry* stone = a.atlas.getEntry("stone");
    ASSERT_EQ(stone, &a.atlas.entries[1]);
    EXPECT_EQ(stone->x, 3u);
    EXPECT_EQ(stone->height, 40u);
    EXPECT_EQ(stone->extra[4], 64u);
    // Width over height: 10 / 40.
    EXPECT_FLOAT_EQ(stone->widthToHeightRatio(), 0.25f);
    EXPECT_EQ(a.atlas.getEntry(StringView("sky")), &a.atlas.entries[2]);
    // A prefix of a stored name and a stored name with one more letter must both miss.
    EXPECT_EQ(a.atlas.getEntry("tre"), nullptr);
    EXPECT_EQ(a.atlas.getEntry("trees"), nullptr);
}

// Stored hashes decide which entries are compared; the name then decides.
TEST(TextureAtlas, EqualHashesAreToldApartByName) {
    // Both entries store the hash of "b", but the first one's name is "a". Looking up "b" has to
    // pass over entry 0 on its name and go on to entry 1.
    Adopted a(atlasBlob({{0, 1, 0, 0, 1, 1, murmur("b")}, {1, 1, 0, 0, 2, 2, murmur("b")}}, "ab"));
    EXPECT_EQ(a.atlas.getEntry("b"), &a.atlas.entries[1]);
    EXPECT_EQ(a.atlas.getEntry("a"), nullptr); // its stored hash is not the hash of "a"
}

// The names block ends with the last entry's name; an earlier entry whose
// name starts past it has the empty name.
TEST(TextureAtlas, ANameOffsetPastTheBlockIsTheEmptyName) {
    // The last entry ends at 0 + 4, so the block is 4 bytes long although 9 were appended. Entry 0
    // starts at 6, beyond it, and is therefore found under the empty name.
    Adopted a(atlasBlob({{6, 3, 0, 0, 1, 1, murmur("")}, {0, 4, 0, 0, 1, 1, murmur("cave")}}, "cave..xyz"));
    EXPECT_EQ(a.atlas.namesSize, 4u);
    EXPECT_EQ(a.atlas.getEntry(""), &a.atlas.entries[0]);
    // The letters are in the blob at offset 6 but outside the names block, so they name nothing.
    EXPECT_EQ(a.atlas.getEntry("xyz"), nullptr);
    EXPECT_EQ(a.atlas.getEntry("cave"), &a.atlas.entries[1]);
}

TEST(TextureAtlas, HashStringReadsToTheNulWithoutAnEnd) {
    const char text[] = "sprites/hero";
    // A null end means reading up to the terminator; an explicit end at the same place must give
    // the same hash.
    EXPECT_EQ(TextureAtlas::hashString(text, nullptr), TextureAtlas::hashString(text, text + strlen(text)));
    EXPECT_EQ(TextureAtlas::hashString(text, nullptr), murmur(text));
    EXPECT_EQ(TextureAtlas::hashString(text, nullptr), Manifest::hashPath(text).value);
}

namespace {

// Puts a 16-byte header before the blob: 8 bytes left at the filler 0xAB, then the texture id at
// offset 8.
std::vector<uint8_t> atlasFile(uint64_t texture, const std::vector<uint8_t>& blob) {
    std::vector<uint8_t> file(16 + blob.size(), 0xAB);
    memcpy(&file[8], &texture, 8);
    std::copy(blob.begin(), blob.end(), file.begin() + 16);
    return file;
}

// The default allocator, remembering the sizes released through it.
struct CountingAllocator {
    YlAllocator allocator{alloc, dealloc, nullptr, 0};
    std::vector<uint64_t> allocated;
    std::vector<uint64_t> released;
    // The state holds this object's own address, so a copy would go on reporting to the first
    // object.
    CountingAllocator() { allocator.state = reinterpret_cast<uintptr_t>(this); }
    // The callbacks receive the address of the allocator's state field, not its value, hence the
    // one dereference to reach the object.
    static CountingAllocator* self(void* state) { return *static_cast<CountingAllocator**>(state); }
    static void* alloc(void* state, uint64_t size, uint64_t alignment) {
        // Records the size as asked for; a request for 0 is noted as 0 even though 1 byte is then
        // allocated.
        self(state)->allocated.push_back(size);
        return ylAllocator_alloc(ylMemory_defaultAllocator(), size ? size : 1, alignment);
    }
    static void dealloc(void* state, void* block, uint64_t size) {
        self(state)->released.push_back(size);
        ylAllocator_free(ylMemory_defaultAllocator(), block);
    }
};

} // namespace

TEST(TextureAtlasFile, ReadsTheTextureIdAndAdoptsTheBlob) {
    std::vector<uint8_t> blob = atlasBlob({{0, 2, 7, 8, 9, 10, murmur("ok")}}, "ok");
    std::vector<uint8_t> file = atlasFile(0x1122334455667788, blob);
    CountingAllocator counting;
    {
        // The inner scope ends the atlas's life before the released sizes are compared below.
        TextureAtlas atlas;
        AssetID texture;
        BufferedSource source(file.data(), int64_t(file.size()));
        textureAtlas_load(&atlas, &texture, source, &counting.allocator);
        EXPECT_EQ(texture.value, 0x1122334455667788u);
        EXPECT_EQ(atlas.blobSize, blob.size());
        // The atlas holds its own copy of the bytes after the header, taken from the allocator
        // passed in.
        EXPECT_EQ(memcmp(atlas.blob, blob.data(), blob.size()), 0);
        EXPECT_EQ(atlas.allocator, &counting.allocator);
        ASSERT_TRUE(atlas.getEntry("ok"));
        EXPECT_EQ(atlas.getEntry("ok")->y, 8u);
    }
    // One allocation of exactly the blob's size, and one release that reports the same size.
    EXPECT_EQ(counting.allocated, std::vector<uint64_t>{blob.size()});
    EXPECT_EQ(counting.released, std::vector<uint64_t>{blob.size()});
}

// Each row breaks one bound. With one entry and a one-letter name the blob has 65 bytes, while a
// count of 3 needs 144 + 24 = 168. In the last row the block ends at 2, where entry 0 starts; its
// 9 letters run past the end, which is an error, unlike a name that starts beyond the block.
TEST(TextureAtlasFile, BlobsThatDoNotHoldTheirTableStop) {
    struct Row {
        const char* what;
        std::vector<uint8_t> file;
    } rows[] = {
        {"under 16 bytes", std::vector<uint8_t>(15, 0)},
        {"a 4-byte blob", atlasFile(1, {0, 0, 0, 0})},
        {"n too large for the blob", atlasFile(1, atlasBlob({{0, 1, 0, 0, 1, 1, murmur("a")}}, "a", 3))},
        {"hashes cut short",
         [] {
             std::vector<uint8_t> blob = atlasBlob({{0, 1, 0, 0, 1, 1, murmur("a")}}, "");
             // Takes 1 byte from a 64-byte blob, leaving 7 of the only hash's 8 bytes.
             blob.pop_back();
             return atlasFile(1, blob);
         }()},
        {"a name past the end", atlasFile(1, atlasBlob({{0, 3, 0, 0, 1, 1, murmur("abc")}}, "ab"))},
        {"an earlier name past the end",
         atlasFile(1, atlasBlob({{2, 9, 0, 0, 1, 1, 0}, {0, 2, 0, 0, 1, 1, murmur("ab")}}, "abcd"))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_DATA_ERROR(
            {
                TextureAtlas atlas;
                AssetID texture;
                BufferedSource source(row.file.data(), int64_t(row.file.size()));
                textureAtlas_load(&atlas, &texture, source, ylMemory_defaultAllocator());
            },
            "Read error");
    }
}

namespace {

// A manifest listing the paths with their types, loaded as a depot would load it.
void listIn(Manifest& manifest, const std::vector<std::pair<const char*, uint64_t>>& assets) {
    Manifest written(ylMemory_defaultAllocator());
    for (const auto& [path, type] : assets) {
        ManifestEntry entry;
        // Clears the fields not set below, so the saved entry has no indeterminate bytes.
        memset(&entry, 0, sizeof(entry));
        strcpy(entry.path, path);
        // The id is the hash of the path, which is what the loads below ask for.
        entry.id = Manifest::hashPath(path).value;
        entry.type = type;
        written.entries.push_back(entry);
    }
    StringSink sink;
    BinaryS11nToken token;
    saveManifest(sink, token, written);
    StringView bytes = sink.string();
    BufferedSource source(bytes.data, int64_t(bytes.size));
    ASSERT_TRUE(Manifest_load(source, token, manifest));
}

} // namespace

// The texture is taken only when the manifest lists it under the texture type.
TEST(TextureAtlasLoaderTest, TakesTheTextureTheManifestTypesAsTexture) {
    AssetLoader* loader = textureAtlas_createLoader(ylMemory_defaultAllocator());
    AssetLoaderDescription description = assetLoader_describe(*loader);
    // A literal, so a change to the type's number fails here.
    EXPECT_EQ(description.assetType, 0x31c29021f74b7de2u);
    EXPECT_EQ(description.stateSize, 16u);
    EXPECT_FALSE(description.gpuStep);

    Manifest manifest(ylMemory_defaultAllocator());
    listIn(manifest, {{"good.atlas", TextureAtlas::k_assetType},
                      {"wrong.atlas", TextureAtlas::k_assetType},
                      {"art.tex", Texture::k_assetType},
                      {"art.image", 0x1717732b2cf81ef7}});
    TextureLoader textureLoader;
    AssetLoaderRegistry registry;
    registry.registerAssetLoader(&textureLoader);
    registry.registerAssetLoader(loader);
    // Holds the addresses of the manifest and the registry, and is declared after both so that it
    // is destroyed before them.
    ResourceCache cache(&manifest, &registry, nullptr);
    test::RecordingDevice device;
    std::vector<uint8_t> texture = test::textureFile(test::TextureFileSpec{});
    std::vector<uint8_t> blob = atlasBlob({{0, 1, 0, 0, 1, 1, murmur("a")}}, "a");
    // The two atlas files differ in nothing but the texture id.
    std::vector<uint8_t> good = atlasFile(Manifest::hashPath("art.tex").value, blob);
    std::vector<uint8_t> wrong = atlasFile(Manifest::hashPath("art.image").value, blob);
    MemoryDepot depot;
    depot.addAsset("art.tex", texture.data(), texture.size());
    depot.addAsset("good.atlas", good.data(), good.size());
    depot.addAsset("wrong.atlas", wrong.data(), wrong.size());
    // A texture record under the wrongly typed id, which must not be taken.
    Texture* decoy = TextureResource::createResource("art.image", cache, &device);

    // Loaded ahead of the atlases, so its record is in the cache when good.atlas refers to it.
    ResourceHandle art =
        depot_loadAssetBlocking(Manifest::hashPath("art.tex"), Texture::k_assetType, &depot, &cache, &device);
    // An atlas has no GPU step, so its load is given no device.
    ResourceHandle goodAtlas = depot_loadAssetBlocking(Manifest::hashPath("good.atlas"),
                                                       TextureAtlas::k_assetType, &depot, &cache, nullptr);
    ResourceHandle wrongAtlas = depot_loadAssetBlocking(Manifest::hashPath("wrong.atlas"),
                                                        TextureAtlas::k_assetType, &depot, &cache, nullptr);
    auto* loaded =
        static_cast<TextureAtlas*>(cache.getResourceDataTypeChecked(goodAtlas, TextureAtlas::k_assetType));
    auto* untextured =
        static_cast<TextureAtlas*>(cache.getResourceDataTypeChecked(wrongAtlas, TextureAtlas::k_assetType));
    EXPECT_EQ(loaded->referenceCount, 1u);
    // The atlas points at the cache's own texture record, not at a second one.
    EXPECT_EQ(loaded->texture, cache.getResourceDataTypeChecked(art, Texture::k_assetType));
    EXPECT_EQ(loaded->allocator, ylMemory_defaultAllocator());
    EXPECT_TRUE(loaded->getEntry("a"));
    // A texture of another type does not fail the load: the atlas is there, without a texture.
    EXPECT_EQ(untextured->texture, nullptr);
    EXPECT_NE(decoy, nullptr);

    // Lists the atlases ahead of the texture that one of them points at. The decoy's handle is
    // looked up because its creation gave a plain pointer.
    ResourceHandle all[] = {
        wrongAtlas, goodAtlas, art,
        cache.lookupResourceTypeChecked(Manifest::hashPath("art.image"), Texture::k_assetType)};
    cache.destroyResources(all, 4);
    // This loader lives on the stack, so it leaves the registry before dispose destroys what is
    // still registered.
    registry.unregisterAssetLoader(&textureLoader);
    registry.dispose(); // destroys the atlas loader
}
