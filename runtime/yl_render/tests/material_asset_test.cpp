// Material assets: the binary layout against bytes laid out by hand, the JSON
// round trip, the refused files, the loader over a memory depot, and the
// texture properties resolved against loaded textures and fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/manifest.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/s11n_text.h"
#include "yl_graphics/font.h"
#include "yl_graphics/texture.h"
#include "yl_render/default_material.h"
#include "yl_render/material_asset.h"
#include "yl_render/material_loader.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

using Type = MaterialProperty::Type;

// Little-endian bytes in the order they are appended.
struct Bytes {
    // Grows with the calls below. They return the object itself, so a whole file can be written as
    // one chain.
    std::vector<uint8_t> data;

    // The width comes from the argument's type, so callers cast: a bare integer literal would add
    // four bytes where the layout may want one or eight. The bytes are copied as they lie in
    // memory, which makes them little-endian on a little-endian machine only.
    template <class T> Bytes& put(T value) {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        data.insert(data.end(), p, p + sizeof(T));
        return *this;
    }
    // A four-byte length and then the characters, with no terminator.
    Bytes& text(const std::string& s) {
        put(uint32_t(s.size()));
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    // The parameter types fix the layout: eight bytes for the shader, one byte for each of the
    // five states, four for the property count. The count is not checked against what follows,
    // which the refused files make use of.
    Bytes& header(const std::string& name, uint64_t shader, uint8_t source, uint8_t destination, uint8_t cull,
                  uint8_t depth, uint8_t bucket, uint32_t count) {
        put(k_materialChunk).text(name).put(shader);
        return put(source).put(destination).put(cull).put(depth).put(bucket).put(count);
    }
    // Writes only the chunk, the name and the type byte; the caller appends a value that fits the
    // type.
    Bytes& property(const std::string& name, uint8_t type) {
        return put(k_materialPropertyChunk).text(name).put(type);
    }
};

// The fixture material: one property of each type, a bucket stored as its low byte.
void fill(DefaultMaterial& material) {
    material.name = StringView("stone");
    material.shaderProgram = AssetID{0x1122334455667788ull};
    material.sourceBlendFactor = BlendFactor::SourceAlpha;
    material.destinationBlendFactor = BlendFactor::OneMinusSourceAlpha;
    material.cullMode = CullMode::None;
    material.depthCompareFunction = CompareFunc::Greater;
    // Saved as one byte, 0x104 becomes 4, and that is what a loaded material must show.
    material.sortBucket = 0x104;
    material.addProperty("roughness", 0.5f);
    material.addProperty("tint", Vector4{1.0f, 0.5f, 0.25f, 1.0f});
    material.addProperty("raw", Type::Vector4);
    const float raw[4] = {1, 2, 3, 4};
    // Properties are numbered from 1, so 3 is "raw", added just above with a type but no value.
    material.setPropertyVector(3, raw);
    MaterialProperty::TextureProperty texture;
    texture.texture = AssetID{0xABC};
    texture.uvOffset[0] = 0.25f;
    texture.uvOffset[1] = 0.5f;
    texture.uvScale[0] = 2.0f;
    texture.uvScale[1] = 4.0f;
    material.addProperty("albedo", texture);
}

// Written out independently of the serializer, with plain numbers for the enumerators, so a change
// in their values or in the order of the fields shows up. The types are 3 for a float, 2 and 1 for
// the two kinds of vector and 4 for a texture, whose value is an eight-byte id and four floats.
Bytes fixtureBytes() {
    Bytes b;
    b.header("stone", 0x1122334455667788ull, 4, 5, 0, 3, 4, 4);
    b.property("roughness", 3).put(0.5f);
    b.property("tint", 2).put(1.0f).put(0.5f).put(0.25f).put(1.0f);
    b.property("raw", 1).put(1.0f).put(2.0f).put(3.0f).put(4.0f);
    b.property("albedo", 4).put(uint64_t(0xABC)).put(0.25f).put(0.5f).put(2.0f).put(4.0f);
    return b;
}

std::vector<uint8_t> save(const DefaultMaterial& material, S11nToken& token) {
    StringSink sink;
    tooling::DefaultMaterial_save(material, sink, token);
    // A view into the sink, which ends with this function, so the bytes are copied out before
    // returning.
    StringView written = sink.string();
    return std::vector<uint8_t>(written.data, written.data + written.size);
}

// The bytes as a stream that offers no block in place: the binary reader
// then goes value by value through the token.
class StreamSource : public ByteSource {
public:
    StreamSource(const void* data, int64_t size) : m_inner(data, size) {}
    int64_t size() const override { return m_inner.size(); }
    int implRead(void* dst, uint64_t* n) override {
        // The position that counts is the one of this object. The inner source has its own, which
        // must be set before the read or it would read from the wrong place. The outer position is
        // not moved here; that is left to the caller.
        m_inner.position = position;
        return m_inner.implRead(dst, n);
    }

private:
    BufferedSource m_inner;
};

// Both ways of reading the bytes: in place (a block in memory) and streamed.
enum class Reading { InPlace, Streamed };
const Reading k_readings[] = {Reading::InPlace, Reading::Streamed};

// Loads through either source and checks that nothing is left over. The interner ends with this
// function, so what callers look at afterwards must not point into it.
void load(DefaultMaterial& material, const std::vector<uint8_t>& bytes, S11nToken& token,
          Reading reading = Reading::InPlace) {
    BufferedSource block(bytes.data(), int64_t(bytes.size()));
    StreamSource stream(bytes.data(), int64_t(bytes.size()));
    // Without the cast the two branches would have unrelated types. Only the chosen source is
    // read.
    ByteSource& source = reading == Reading::InPlace ? static_cast<ByteSource&>(block) : stream;
    StringInterner interner;
    DefaultMaterial_load(material, source, token, interner, nullptr);
    EXPECT_EQ(source.position, int64_t(bytes.size())) << "read to the end";
}

// Shared by the binary, JSON and loader tests. An ASSERT leaves only this function, so the calling
// test goes on after a failure in here.
void expectFixture(const DefaultMaterial& material) {
    EXPECT_TRUE(material.name.equals("stone"));
    EXPECT_EQ(material.shaderProgram.value, 0x1122334455667788ull);
    EXPECT_EQ(material.sourceBlendFactor, BlendFactor::SourceAlpha);
    EXPECT_EQ(material.destinationBlendFactor, BlendFactor::OneMinusSourceAlpha);
    EXPECT_EQ(material.cullMode, CullMode::None);
    EXPECT_EQ(material.depthCompareFunction, CompareFunc::Greater);
    EXPECT_EQ(material.sortBucket, 4u);
    ASSERT_EQ(material.properties.count(), 4u);
    ASSERT_EQ(material.propertyHashes.count(), 4u);
    const char* names[] = {"roughness", "tint", "raw", "albedo"};
    const Type types[] = {Type::Float, Type::Vector, Type::Vector4, Type::Texture};
    for (int i = 0; i < 4; ++i) {
        const MaterialProperty& p = material.properties[uint32_t(i)];
        EXPECT_STREQ(p.name, names[i]);
        EXPECT_EQ(p.type, types[i]) << names[i];
        // The binding index is not part of the file; after a load it is all ones.
        EXPECT_EQ(p.bindingIndex, 0xFFFFFFFFu) << names[i];
        // Indices start at 1, because 0 means that there is no such property.
        EXPECT_EQ(material.getPropertyIndex(names[i]), i + 1);
    }
    EXPECT_EQ(material.properties[0].value.floatValue, 0.5f);
    EXPECT_EQ(material.properties[0].value.bytes[4], 0) << "bytes the type does not cover stay 0";
    const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f}, raw[4] = {1, 2, 3, 4};
    EXPECT_EQ(memcmp(material.properties[1].value.vectorValue, tint, 16), 0);
    EXPECT_EQ(memcmp(material.properties[2].value.vectorValue, raw, 16), 0);
    const MaterialProperty::TextureProperty& t = material.properties[3].value.texture;
    EXPECT_EQ(t.texture.value, 0xABCu);
    EXPECT_EQ(t.uvOffset[0], 0.25f);
    EXPECT_EQ(t.uvOffset[1], 0.5f);
    EXPECT_EQ(t.uvScale[0], 2.0f);
    EXPECT_EQ(t.uvScale[1], 4.0f);
}

// Saving and loading are both held against the same hand-made bytes, so a mistake made the same
// way in the writer and the reader cannot cancel out.
TEST(MaterialAssetTest, BinaryLayoutMatchesTheBytesByHand) {
    DefaultMaterial material;
    fill(material);
    BinaryS11nToken token;
    EXPECT_EQ(save(material, token), fixtureBytes().data);

    for (Reading reading : k_readings) {
        SCOPED_TRACE(int(reading));
        DefaultMaterial loaded;
        // Loading has to replace the list, not add to it: this property must be gone afterwards,
        // from the lookup as well.
        loaded.addProperty("replaced", 1.0f);
        load(loaded, fixtureBytes().data, token, reading);
        expectFixture(loaded);
        EXPECT_EQ(loaded.getPropertyIndex("replaced"), 0);
    }
}

TEST(MaterialAssetTest, JsonRoundTrip) {
    DefaultMaterial material;
    fill(material);
    JSONS11nToken token;
    std::vector<uint8_t> text = save(material, token);
    std::string written(text.begin(), text.end());
    // These two lines pin the writer's spacing, and that the parts of a vector stand side by side
    // with a blank between them and no brackets.
    EXPECT_NE(written.find("\"numProperties\":4 ,\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\"uvScale\":2 4 ,\n"), std::string::npos) << written;
    DefaultMaterial loaded;
    BufferedSource source(text.data(), int64_t(text.size()));
    StringInterner interner;
    DefaultMaterial_load(loaded, source, token, interner, nullptr);
    // The sort bucket comes back as 4 here too, so the text form also stores just the low byte.
    expectFixture(loaded);
}

TEST(MaterialAssetTest, NoPropertiesAndCutNames) {
    for (Reading reading : k_readings) {
        SCOPED_TRACE(int(reading));
        BinaryS11nToken token;
        DefaultMaterial empty;
        empty.addProperty("old", 1.0f);
        // A count of 0 still clears what the material held before.
        load(empty, Bytes().header("", 0, 1, 0, 1, 2, 0, 0).data, token, reading);
        EXPECT_EQ(empty.properties.count(), 0u);
        EXPECT_EQ(empty.propertyHashes.count(), 0u);
        EXPECT_EQ(empty.name.length, 0u);

        // Names longer than the buffers keep their first bytes; reading goes on
        // after the whole stored string.
        const std::string longName(1030, 'm'), name25 = "abcdefghijklmnopqrstuvwxy";
        Bytes b;
        b.header(longName, 7, 1, 0, 1, 2, 0, 2);
        b.property(name25, 3).put(0.75f);
        // Shows that the reader steps over all 25 bytes of the name before. Had it stopped after
        // the 19 it keeps, "tuvwxy" would be taken for the type and the value.
        b.property("next", 3).put(1.5f);
        DefaultMaterial cut;
        load(cut, b.data, token, reading);
        EXPECT_EQ(std::string(cut.name.data, cut.name.length), longName.substr(0, 1023));
        EXPECT_EQ(cut.shaderProgram.value, 7u);
        ASSERT_EQ(cut.properties.count(), 2u);
        EXPECT_STREQ(cut.properties[0].name, name25.substr(0, 19).c_str());
        EXPECT_EQ(cut.properties[0].type, Type::Float);
        EXPECT_EQ(cut.properties[0].value.floatValue, 0.75f);
        EXPECT_STREQ(cut.properties[1].name, "next");
        EXPECT_EQ(cut.properties[1].value.floatValue, 1.5f);
        // The lookup works with the cut name, so two long names with the same first 19 bytes
        // cannot be told apart.
        EXPECT_EQ(cut.getPropertyIndex(name25.substr(0, 19).c_str()), 1) << "hashed as stored";
    }
}

// Types 0 and 5 lie just outside the valid 1 to 4, and bucket 5 just above the last valid one. The
// count cases promise more properties than there are bytes, and the short property has two of the
// four bytes of its float.
TEST(MaterialAssetDeathTest, RefusedFilesStop) {
    BinaryS11nToken token;
    struct Case {
        const char* what;
        Bytes bytes;
        const char* message;
    } const cases[] = {
        {"type 0", Bytes().header("m", 0, 1, 0, 1, 2, 0, 1).property("p", 0).put(0.0f),
         "Invalid material property type"},
        {"type 5", Bytes().header("m", 0, 1, 0, 1, 2, 0, 1).property("p", 5).put(0.0f),
         "Invalid material property type"},
        {"bucket 5", Bytes().header("m", 0, 1, 0, 1, 2, 5, 0), "Invalid material sort bucket"},
        // Refused before the 256 GiB it would ask for.
        {"count 0xFFFFFFFF", Bytes().header("m", 0, 1, 0, 1, 2, 0, 0xFFFFFFFFu), "Read error"},
        {"count one above the bytes left", Bytes().header("m", 0, 1, 0, 1, 2, 0, 1), "Read error"},
        {"short property", Bytes().header("m", 0, 1, 0, 1, 2, 0, 1).property("p", 3).put(uint16_t(0)),
         "Read error"},
        {"another chunk", Bytes().put(k_materialPropertyChunk),
         "Unexpected chunk type, expected=[a-z0-9]+, actual=[a-z0-9]+"},
    };
    for (const Case& c : cases) {
        for (Reading reading : k_readings) {
            DefaultMaterial material;
            SCOPED_TRACE(std::string(c.what) + (reading == Reading::InPlace ? " in place" : " streamed"));
            // The statement runs in a child process that dies, so the material and the shared
            // token stay untouched in this one. The message is part of a regular expression, which
            // is why the brackets around it are escaped and the chunk case can use patterns for
            // its ids.
            EXPECT_DEATH(
                {
                    quietFatalReports();
                    load(material, c.bytes.data, token, reading);
                },
                std::string("FATAL\\[") + c.message + "\\]");
        }
    }
}

TEST(MaterialAssetDeathTest, SavingAnInvalidTypeStops) {
    BinaryS11nToken token;
    for (Type type : {Type(0), Type(5)}) {
        DefaultMaterial material;
        // Adding a property accepts any type value; the check comes only when the material is
        // saved.
        material.addProperty("p", type);
        EXPECT_FATAL(save(material, token), "Invalid material property type");
    }
}

// A cache record holding a constructed object of the type, count 1.
template <class T, class... Args>
T* addRecord(ResourceCache& cache, AssetID id, uint64_t type, Args... args) {
    // The cache hands out plain storage, so the object is built in place with the arguments given.
    // The count is set on the finished object, where the constructor can no longer overwrite it.
    // The cache keeps the storage, so callers must not delete the result.
    ResourceHandle handle = cache.createResource(id, type, sizeof(T), 8);
    T* object = new (cache.implGetResourceInstance(handle, nullptr)) T(args...);
    object->referenceCount = 1;
    return object;
}

class MaterialLoaderTest : public ::testing::Test {
protected:
    MaterialLoaderTest() { registry.registerAssetLoader(&loader); }
    ~MaterialLoaderTest() override {
        // Takes in the leak messages that dispose() causes. The cache is emptied while the loader
        // is still registered, and only then is the loader taken out.
        RecordingSlot leakReports(0); // what the test left is reported as leaked
        cache.dispose();
        registry.unregisterAssetLoader(&loader);
    }

    // Loads the bytes as "m.material" from a memory depot, blocking.
    DefaultMaterial* loadBlocking(const std::vector<uint8_t>& bytes) {
        depot.addAsset("m.material", bytes.data(), bytes.size());
        // The id is made from the same path the bytes were stored under; with another path the
        // depot would not find them. The chunk id also serves as the asset type.
        ResourceHandle handle = depot_loadAssetBlocking(AssetID::fromPath("m.material"), k_materialChunk,
                                                        &depot, &cache, nullptr);
        // The material belongs to the cache and is valid until the cache is disposed of.
        return static_cast<DefaultMaterial*>(cache.getResourceDataTypeChecked(handle, k_materialChunk));
    }

    // The order matters: members are destroyed from the last to the first, so the cache goes
    // before the registry it points to, and the registry before the loader.
    MaterialLoader loader;
    AssetLoaderRegistry registry;
    ResourceCache cache{nullptr, &registry, nullptr};
    MemoryDepot depot;
};

TEST_F(MaterialLoaderTest, BlockingLoadMakesOneCountedMaterial) {
    AssetLoaderDescription description = assetLoader_describe(loader);
    EXPECT_STREQ(description.format, "native");
    EXPECT_EQ(description.assetType, 0x20338faac60a9e37u);
    EXPECT_EQ(description.stateSize, 0u);
    EXPECT_FALSE(description.gpuStep);
    // No allocator is set until the first load; the check at the end finds the default one in its
    // place.
    EXPECT_EQ(loader.allocator.load(), nullptr);

    // Catches the warning about the texture. The id itself is kept, which is why the whole fixture
    // still matches below.
    RecordingSlot slot(0); // albedo names nothing loaded
    DefaultMaterial* material = loadBlocking(fixtureBytes().data);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->referenceCount, 1u);
    expectFixture(*material);
    EXPECT_EQ(loader.allocator.load(), ylMemory_defaultAllocator());
}

// Texture properties after the load: a loaded texture stays, a loaded font
// gives its atlas texture, anything else stays with a warning.
TEST_F(MaterialLoaderTest, TexturePropertiesResolveAgainstLoadedAssets) {
    const AssetID textureId{0x7E7}, fontId{0xF0F}, atlasId{0xA71A5}, unknownId{0xDEAD};
    addRecord<Texture>(cache, textureId, Texture::k_assetType);
    // No record is made for the atlas id. The property takes the id from the font without the
    // atlas having to be loaded.
    addRecord<Font>(cache, fontId, Font::k_assetType, nullptr)->textureAsset = atlasId;

    Bytes b;
    // The count of 5 covers the four texture properties and the float added after the loop.
    b.header("text", 0, 1, 0, 1, 2, 1, 5);
    // The first element spells out the pair type for the rest. The order fixes the indices 1 to 4
    // used below.
    for (auto [name, id] :
         {std::pair{"texture", textureId}, {"font", fontId}, {"unknown", unknownId}, {"none", AssetID{}}}) {
        b.property(name, 4).put(id.value).put(0.0f).put(0.0f).put(1.0f).put(1.0f);
    }
    b.property("float", 3).put(3.0f);
    RecordingSlot slot(0);
    DefaultMaterial* material = loadBlocking(b.data);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->getTextureAsset(1), textureId);
    EXPECT_EQ(material->getTextureAsset(2), atlasId);
    EXPECT_EQ(material->getTextureAsset(3), unknownId);
    EXPECT_EQ(material->getTextureAsset(4), AssetID{});
    EXPECT_EQ(material->implGetProperty(5)->value.floatValue, 3.0f);
    // Exactly one message: an empty id is left alone in silence, and so is a property that is not
    // a texture.
    EXPECT_EQ(slot.recorder.messages(),
              std::vector<std::string>{
                  "Material 'text': texture property 'unknown' names no loaded texture or font"});
}

// With a manifest, an id counts as a texture only where the manifest lists
// it as one: an id with both a texture and a font loaded follows its type.
TEST(MaterialTextureResolutionTest, TheManifestDecidesBetweenTextureAndFont) {
    // Both ids get a texture record and a font record below, so what is loaded cannot settle the
    // question and only the manifest's type can.
    const AssetID listedTexture{0x7E7}, listedFont{0xF0F}, atlas{0xA71A5};
    Manifest manifest(ylMemory_defaultAllocator());
    for (auto [id, type] :
         {std::pair{listedTexture, Texture::k_assetType}, {listedFont, Font::k_assetType}}) {
        ManifestEntry entry{};
        entry.id = id.value;
        entry.type = type;
        manifest.entries.push_back(entry);
        // The index maps an id to its place in the entries, so the entry is pushed first and its
        // place is then the count less one.
        ylHash_indexInsert(&manifest.index, id.value, manifest.entries.count() - 1);
    }
    ResourceCache cache(&manifest, nullptr, nullptr);
    for (AssetID id : {listedTexture, listedFont}) {
        addRecord<Texture>(cache, id, Texture::k_assetType);
        addRecord<Font>(cache, id, Font::k_assetType, nullptr)->textureAsset = atlas;
    }
    MaterialProperty::TextureProperty texture;
    texture.init();
    DefaultMaterial material;
    texture.texture = listedTexture;
    material.addProperty("a", texture);
    texture.texture = listedFont;
    material.addProperty("b", texture);
    material.resolveTextureAssets(cache);
    // Both properties had a texture loaded under their id; only the one listed as a font was
    // turned into its atlas.
    EXPECT_EQ(material.getTextureAsset(1), listedTexture);
    EXPECT_EQ(material.getTextureAsset(2), atlas);
    // Set up before dispose(), so the records left in the cache are reported here and not in the
    // test's output.
    RecordingSlot leakReports(0);
    cache.dispose();
}

// The GPU handle of a property: through a font to its atlas; a record of
// another type gives 0.
TEST_F(MaterialLoaderTest, TextureHandlesFollowFontsToTheirAtlas) {
    // The font's atlas is the texture itself, so both ids must give the same handle, one directly
    // and one by way of the font.
    const AssetID textureId{0x7E7}, fontId{0xF0F}, materialId{0x3A7};
    Texture* texture = addRecord<Texture>(cache, textureId, Texture::k_assetType);
    texture->handle = TextureHandle{0x60005};
    addRecord<Font>(cache, fontId, Font::k_assetType, nullptr)->textureAsset = textureId;
    addRecord<DefaultMaterial>(cache, materialId, k_materialChunk);
    struct Case {
        AssetID id;
        uint32_t handle;
    } const cases[] = {{textureId, 0x60005}, {fontId, 0x60005}, {materialId, 0}};
    for (const Case& c : cases) {
        MaterialProperty::TextureProperty property;
        property.init();
        property.texture = c.id;
        EXPECT_EQ(property.getTextureHandle(cache).value, c.handle) << c.id.value;
    }
    // Cleared before the fixture disposes of the cache, so that no made-up handle is left in the
    // record by then.
    texture->handle = TextureHandle{}; // no device made it
}

// Fails in two ways: the id has no record at all, or it names a loaded font whose atlas has none.
// Resolving the properties only warns about an unknown id, but asking for its handle is fatal.
TEST_F(MaterialLoaderTest, TextureHandleOfAnAbsentAssetStops) {
    const AssetID fontId{0xF0F};
    addRecord<Font>(cache, fontId, Font::k_assetType, nullptr)->textureAsset = AssetID{0x404};
    for (AssetID id : {AssetID{0x404}, fontId}) {
        MaterialProperty::TextureProperty property;
        property.init();
        property.texture = id;
        EXPECT_FATAL(property.getTextureHandle(cache), "Invalid handle");
    }
}

} // namespace
