/*
 * Checks how JSON document nodes turn into C structs described by YlTypeInfo tables, and how
 * AppModelLoader keeps a document as a resource in a cache. The conversion tests parse text with
 * Json, pass its root and a type table to appModel_convertArray or appModel_convertStruct, and
 * compare the bytes written. The AppModelTest fixture saves the same kind of text as a binary
 * document, lists it as an asset and loads it through the depot. There, assets are added first,
 * start() comes next and load() last. The type tables are shared globals, completed during static
 * initialization before a test runs.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "loader_description.h"
#include "loader_fixture.h"
#include "log_test_support.h"
#include "yl_assets/appmodel.h"
#include "yl_assets/blocking_load.h"
#include "yl_core/byte_stream.h"
#include "yl_core/tests/fatal_capture.h"
#include "yl_runtime/yl_typeinfo.h"

using namespace yorla;

namespace {

// A record in JSON is an array whose values go to these members by position, not by name, so [-7,
// 200, 1.5, ...] sets score, stars and speed.
struct Level {
    int32_t score;
    uint8_t stars;
    float speed;
    double weight;
    // Room for seven characters and the NUL: "seven77" fits, "eight888" does not.
    char name[8];
    float position[3];
    uint64_t asset;
};

// The registry knows no "double": an 8-byte float is a resolved type of that
// size named "float".
YlTypeInfo s_double = {8, 8, 0, nullptr, "float", nullptr};

// The size is that of the whole member, so an array field spans its elements: name has 8 bytes and
// position 12. Offsets and sizes are cut to 16 bits, which bounds a described struct to 64 KiB.
#define LEVEL_FIELD(type, name) {{type}, #name, 0, uint16_t(offsetof(Level, name)), uint16_t(sizeof(Level::name))}
// The order here is the order of values in a JSON record. The Types constructor patches the entry
// at index 3, so moving weight means changing that index too.
YlFieldInfo s_levelFields[] = {
    LEVEL_FIELD("int", score),
    LEVEL_FIELD("uint8_t", stars),
    LEVEL_FIELD("float", speed),
    {{nullptr}, "weight", YL_FIELD_RESOLVED, uint16_t(offsetof(Level, weight)), 8},
    LEVEL_FIELD("char", name),
    LEVEL_FIELD("float", position),
    LEVEL_FIELD("yorla::AssetID", asset),
};
#undef LEVEL_FIELD
// The 7 has to match the number of entries in s_levelFields.
YlTypeInfo s_level = {sizeof(Level), alignof(Level), 7, s_levelFields, "Level", nullptr};

// Holds a struct inside a struct, a field the conversion refuses even when its JSON value is a
// well-formed Level record.
struct Outer {
    int32_t id;
    Level inner;
};
YlFieldInfo s_outerFields[] = {
    {{"int"}, "id", 0, 0, 4},
    {{nullptr}, "inner", YL_FIELD_RESOLVED, uint16_t(offsetof(Outer, inner)), sizeof(Level)},
};
YlTypeInfo s_outer = {sizeof(Outer), alignof(Outer), 2, s_outerFields, "Outer", nullptr};

// The resolved fields start with a null pointer and get their type here. The constructor of
// s_types runs during static initialization, after the tables above it and before main, so tests
// find both tables complete.
struct Types {
    Types() {
        s_levelFields[3].typeInfo = &s_double;
        s_outerFields[1].typeInfo = &s_level;
    }
} s_types;

// Holds the latest parser message and is not cleared between documents, so it means something only
// beside a failed parse.
std::string s_parseError;

// Copies the text into a string, so the message can be printed after the parser has gone.
int recordError(YlParser*, const char* message) {
    s_parseError = message;
    return 0;
}

// A document parsed from JSON text (the test's own oracle of its values).
struct Json {
    // A failed parse is a non-fatal expectation: the test goes on with whatever the document then
    // holds.
    explicit Json(const std::string& text) {
        StringSource source(text.c_str());
        YlParser parser{nullptr, 0, 0, recordError};
        EXPECT_TRUE(document.loadJSONDocument(source, &parser)) << text << ": " << s_parseError;
    }
    // The node comes from this object's document, so keep the Json alive while the node is in use.
    DocumentNode root() const { return DocumentNode::fromRoot(document.document); }

    Document document;
};

// Writes without spaces, so the result can be compared directly with a JSON literal written the
// same way. The text is copied out because the sink ends with the function.
std::string compact(const YlDocument* document) {
    StringSink sink;
    json_write(sink, document);
    StringView text = sink.string();
    return std::string(text.data, text.size);
}

} // namespace

TEST(AppModelConvert, EachFieldKindFromItsValue) {
    Json json(R"([
        [-7, 200, 1.5, 0.1, "seven77", [1, 2.5, true], "00000000000000ff"],
        [true, false, -2.5, 1e30, "eight888", [-1, 0, false], "0123456789abcdef"],
        [2.9, 255, 3, 4, "", [], "ffffffffffffffff"]
    ])");
    Level levels[4];
    // The fill pattern tells bytes the conversion wrote from bytes it left alone, both inside a
    // record and in the spare fourth one.
    memset(levels, 0x5A, sizeof(levels));
    // The result counts bytes, not records: three rows give three times the struct size.
    EXPECT_EQ(appModel_convertArray(json.root(), levels, &s_level), 3 * sizeof(Level));

    EXPECT_EQ(levels[0].score, -7);
    EXPECT_EQ(levels[0].stars, 200);
    EXPECT_EQ(levels[0].speed, 1.5f);
    EXPECT_EQ(levels[0].weight, 0.1); // copied, not rounded to a float
    EXPECT_STREQ(levels[0].name, "seven77");
    EXPECT_EQ(levels[0].position[0], 1.0f);
    EXPECT_EQ(levels[0].position[1], 2.5f);
    // A boolean counts as a number in a float array too: true gives 1.
    EXPECT_EQ(levels[0].position[2], 1.0f);
    EXPECT_EQ(levels[0].asset, 255u);

    EXPECT_EQ(levels[1].score, 1);
    EXPECT_EQ(levels[1].stars, 0);
    EXPECT_EQ(levels[1].weight, 1e30);
    EXPECT_STREQ(levels[1].name, ""); // eight characters leave no room for the NUL
    EXPECT_EQ(levels[1].position[0], -1.0f);
    EXPECT_EQ(levels[1].position[2], 0.0f);
    EXPECT_EQ(levels[1].asset, 0x0123456789abcdefull);

    // The fraction is dropped, not rounded: 2.9 gives 2.
    EXPECT_EQ(levels[2].score, 2);
    EXPECT_EQ(levels[2].name[0], 0);
    // An empty array writes none of the field.
    uint32_t untouched;
    // Compares the raw bits, since the pattern is not meant as a float value.
    memcpy(&untouched, &levels[2].position[0], 4);
    EXPECT_EQ(untouched, 0x5A5A5A5Au);
    EXPECT_EQ(levels[2].asset, std::numeric_limits<uint64_t>::max());
    // Nothing past the records.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&levels[3])[0], 0x5A);
}

TEST(AppModelConvert, StructReturnsTheTypeSizeAndArrayOfNoArrayGivesNothing) {
    Json record(R"([3, 4, 5, 6, "ab", [7, 8, 9], "000000000000000a"])");
    Level level;
    EXPECT_EQ(appModel_convertStruct(record.root(), &level, &s_level), sizeof(Level));
    EXPECT_EQ(level.position[2], 9.0f);
    EXPECT_EQ(level.asset, 10u);

    uint8_t bytes[sizeof(Level)];
    memset(bytes, 0x5A, sizeof(bytes));
    // "[]" is an array but has no records, so it gives 0 just like the values that are no array.
    for (const char* text : {"[]", "{}", "12", "\"text\"", "null"}) {
        Json json(text);
        EXPECT_EQ(appModel_convertArray(json.root(), bytes, &s_level), 0u) << text;
    }
    // The buffer is filled once before the loop, so a write caused by one of the five texts would
    // still show here.
    for (uint8_t byte : bytes) {
        ASSERT_EQ(byte, 0x5A);
    }
}

TEST(AppModelConvert, HexDigitsOfAssetIDs) {
    struct Case {
        const char* text;
        unsigned long long value;
    } cases[] = {
        {"00000000000000ff", 255},
        {"0123456789abcdef", 0x0123456789abcdefull},
        {"ffffffffffffffff", ~0ull},
        {"00000000000000ffXYZ", 255}, // sixteen characters, whatever follows
        {"00000000000000FF", 0},      // upper case is no digit
    };
    for (const Case& c : cases) {
        // The inner parentheses keep the comma between the template arguments from splitting the
        // macro's arguments. The 8 counts bytes, at two digits a byte, hence sixteen characters
        // read.
        EXPECT_EQ((hexToIntT<8, unsigned long long>(c.text)), c.value) << c.text;
    }
}

// Fields convert in table order, so the values before the faulty one must be good for the named
// field to be reached. Lengths matter differently by kind: four numbers for the three of position
// stop, while an empty array passes in EachFieldKindFromItsValue, and an asset ID of 15 or 17
// digits stops.
TEST(AppModelConvertDeathTest, UnconvertibleFieldsStop) {
    struct Case {
        const char* json;
        const YlTypeInfo* type;
        const char* message;
    } cases[] = {
        {"12", &s_level, "Can't convert field 'score' of type 'int'"},
        {"[\"one\"]", &s_level, "Can't convert field 'score' of type 'int'"},
        {"[1]", &s_level, "Can't convert field 'stars' of type 'uint8_t'"}, // shorter than its type
        {"[1, 2, 3, 4, 5]", &s_level, "Can't convert field 'name' of type 'char'"},
        {"[1, 2, 3, 4, \"a\", 5]", &s_level, "Can't convert field 'position' of type 'float'"},
        {"[1, 2, 3, 4, \"a\", [1, 2, 3, 4]]", &s_level, "Can't convert field 'position' of type 'float'"},
        {"[1, 2, 3, 4, \"a\", [1, 2, 3], \"00000000000000f\"]", &s_level,
         "Can't convert field 'asset' of type 'yorla::AssetID'"},
        {"[1, 2, 3, 4, \"a\", [1, 2, 3], \"00000000000000fff\"]", &s_level,
         "Can't convert field 'asset' of type 'yorla::AssetID'"},
        {"[1, 2, 3, 4, \"a\", [1, 2, 3], \"00000000000000FF\"]", &s_level,
         "Can't convert field 'asset' of type 'yorla::AssetID'"},
        {"[1, 2, 3, 4, \"a\", [1, 2, 3], 255]", &s_level, "Can't convert field 'asset' of type 'yorla::AssetID'"},
        {"[1, [3, 4, 5, 6, \"ab\", [7, 8, 9], \"000000000000000a\"]]", &s_outer,
         "Can't convert field 'inner' of type 'Level'"},
    };
    for (const Case& c : cases) {
        Json json(c.json);
        // Sized for Outer, which contains a Level, so one buffer serves both types.
        alignas(8) uint8_t out[sizeof(Outer)];
        EXPECT_FATAL_MATCHING(appModel_convertStruct(json.root(), out, c.type), c.message) << c.json;
    }
}

namespace {

// Records the sizes and alignments of the blocks it serves.
struct SizeRecorder {
    YlAllocator allocator{alloc, dealloc, nullptr, 0};
    std::vector<std::pair<uint64_t, uint64_t>> blocks;

    // The state holds this object's own address, so a copied or moved recorder would still report
    // to the old one.
    SizeRecorder() { allocator.state = reinterpret_cast<uintptr_t>(this); }
    // The callback receives the address of the allocator's state field, not its value, hence the
    // cast to a pointer to a pointer. The alignment is recorded as requested, before a 0 is
    // replaced by 8.
    static void* alloc(void* state, uint64_t size, uint64_t alignment) {
        (*static_cast<SizeRecorder**>(state))->blocks.emplace_back(size, alignment);
        return ylAllocator_alloc(ylMemory_defaultAllocator(), size, alignment ? alignment : 8);
    }
    // Blocks go back to the default allocator because alloc took them from there.
    static void dealloc(void*, void* block, uint64_t) { ylAllocator_free(ylMemory_defaultAllocator(), block); }
};

class AppModelTest : public ::testing::Test, public LoaderWorld {
protected:
    void SetUp() override { registry.registerAssetLoader(&loader); }

    // Saves the parsed text in binary form, which is what the loader reads. The bytes are copied
    // into a vector because the sink ends with this function. Call it before start().
    void document(const std::string& path, const std::string& json) {
        Json parsed(json);
        StringSink sink;
        parsed.document.saveBinaryDocument(sink);
        StringView image = sink.string();
        add(path, std::vector<uint8_t>(image.data, image.data + image.size)).type = k_appModelAssetType;
    }
    // The cache is set after open() so that the one in use draws on the recording allocator.
    void start() {
        open();
        cache = std::make_unique<ResourceCache>(manifest, &registry, &sizes.allocator);
    }
    ResourceHandle load(const std::string& path) {
        return depot_loadAssetBlocking(idOf(path), k_appModelAssetType, depot, cache.get(), nullptr);
    }

    // The cache comes from the LoaderWorld base and is destroyed after these members. Tests
    // therefore dispose of it themselves while the loader and the allocator still exist.
    AppModelLoader loader;
    SizeRecorder sizes;
};

} // namespace

TEST_F(AppModelTest, LoadsTheBinaryDocumentIntoA24ByteRecord) {
    const std::string levels = R"({"levels":[[1,2,3,4,"ab",[5,6,7],"00000000000000ff"]],"title":"Hills"})";
    document("data/levels.appmodel", levels);
    document("data/empty.appmodel", "[]");
    start();

    ResourceHandle handle = load("data/levels.appmodel");
    ASSERT_FALSE(handle.isNull());
    EXPECT_EQ(cache->getAssetType(handle), k_appModelAssetType);
    ASSERT_FALSE(sizes.blocks.empty());
    // The latest block is the record itself, 24 bytes aligned to 8. The document's contents use
    // the default allocator, as checked below.
    EXPECT_EQ(sizes.blocks.back(), (std::pair<uint64_t, uint64_t>(24, 8)));
    const YlDocument* loaded = appModel_getDocument(handle, *cache);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(compact(loaded), levels);
    auto* data = static_cast<Document*>(cache->getResourceDataTypeChecked(handle, k_appModelAssetType));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->document, loaded);
    EXPECT_EQ(data->allocator, ylMemory_defaultAllocator());

    // The records of the document convert as any other node's.
    Level level;
    DocumentNode root = DocumentNode::fromRoot(data->document);
    EXPECT_EQ(appModel_convertArray(root["levels"], &level, &s_level), sizeof(Level));
    EXPECT_STREQ(level.name, "ab");
    EXPECT_EQ(level.asset, 255u);

    // A second load of a loaded asset keeps its document.
    EXPECT_EQ(load("data/levels.appmodel"), handle);
    EXPECT_EQ(appModel_getDocument(handle, *cache), loaded);

    EXPECT_EQ(compact(appModel_getDocument(load("data/empty.appmodel"), *cache)), "[]");
    // Both records go through the loader's destroyResource: nothing leaks.
    RecordingSlot quiet(0);
    cache->dispose();
}

TEST_F(AppModelTest, OtherTypesGiveNoDocumentAndStaleHandlesStop) {
    document("data/levels.appmodel", "[1]");
    add("data/thing", {1, 2, 3}).type = k_typeRef;
    // A local that the registry points to, so the cache must be disposed before the test returns.
    RefCountedLoader other;
    registry.registerAssetLoader(&other);
    start();
    ResourceHandle handle = load("data/levels.appmodel");
    ResourceHandle thing = depot_loadAssetBlocking(idOf("data/thing"), k_typeRef, depot, cache.get(), nullptr);
    ASSERT_FALSE(thing.isNull());
    // A live handle of another type is an ordinary null answer, unlike a destroyed handle, which
    // stops the run.
    EXPECT_EQ(appModel_getDocument(thing, *cache), nullptr);

    cache->destroyResources(&handle, 1);
    EXPECT_FATAL(appModel_getDocument(handle, *cache), "Invalid handle");
    RecordingSlot quiet(0);
    cache->dispose();
}

TEST(AppModelLoaderTest, DescriptionAndDestroy) {
    AppModelLoader loader;
    EXPECT_EQ(rowOf(loader), (LoaderRow{0x390fb45e7a8eae6, 0, false, false}));

    alignas(8) uint8_t block[sizeof(Document)];
    // Built in a raw block, as in the cache, so that destroyResource alone ends it and the bytes
    // can be inspected afterwards.
    Document* document = new (block) Document(nullptr);
    Json json("[1, 2]");
    StringSink sink;
    json.document.saveBinaryDocument(sink);
    // Reads straight from the sink's memory, so the sink must outlive the load.
    BufferedSource image(sink.string().data, int64_t(sink.string().size));
    document->loadBinaryDocument(image);
    ASSERT_TRUE(document->document);
    EXPECT_TRUE(loader.destroyResource(block));
    for (uint8_t byte : block) {
        ASSERT_EQ(byte, 0);
    }
}
