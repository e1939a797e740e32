/*
 * Checks loading documents from JSON and from a binary image, saving them, writing compact JSON
 * and reading values through DocumentNode. Text or bytes enter through an in-memory source, and
 * results are compared as JSON text, raw image bytes or node values. Parser messages go to one
 * shared list that is emptied whenever a new parser is made, so they must be read before the next
 * one is created. Recording allocators show whether the documents give back all their memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recording_allocator.h"
#include "stream_test_support.h"
#include "yl_core/document.h"
#include "document_test_support.h"
#include "yl_runtime/yl_hash.h"

using namespace yorla;

namespace {

std::vector<std::string> s_errors;

// The message is copied into a string, so the list does not depend on how long the parser keeps
// its text.
int recordError(YlParser*, const char* message) {
    s_errors.push_back(message);
    return 0;
}

// Clearing here means the list holds only messages reported since the latest parser was made.
YlParser newParser() {
    s_errors.clear();
    return YlParser{nullptr, 0, 0, recordError};
}

bool loadJSON(Document& document, const std::string& text, YlParser& parser) {
    StringSource source(text.data(), text.data() + text.size());
    return document.loadJSONDocument(source, &parser);
}

// Each call makes a new parser and so also empties s_errors; use the three-argument form to
// inspect or reuse a parser.
bool loadJSON(Document& document, const std::string& text) {
    YlParser parser = newParser();
    return loadJSON(document, text, parser);
}

// The buffer has exactly the size the document announces. Ending at its last byte shows that the
// announced size and the written size agree. The document must be loaded, since its inner pointer
// is passed on directly.
std::vector<uint8_t> saveImage(const Document& document) {
    std::vector<uint8_t> image(ylDocument_saveDataSize(document.document));
    BufferedSink sink(image.data(), image.size());
    document.saveBinaryDocument(sink);
    EXPECT_EQ(int64_t(image.size()), sink.position);
    return image;
}

TEST(DocumentTest, JSONThroughTheBinaryImageAndBack) {
    // The text spells the last letter of "u" as an escape, while the written JSON holds the
    // character itself in UTF-8.
    const std::string text = R"({"a":1.5,"b":[true,null,false],"s":"x","o":{"n":-2,"e":[]},"u":"caf\u00e9"})";
    RecordingAllocator allocator;
    {
        Document json(&allocator.allocator);
        ASSERT_TRUE(loadJSON(json, text));
        EXPECT_EQ(json.root, json.document->root);
        const std::vector<uint8_t> image = saveImage(json);

        Document binary(&allocator.allocator);
        BufferedSource source(image.data(), int64_t(image.size()));
        binary.loadBinaryDocument(source);
        ASSERT_NE(nullptr, binary.document);
        EXPECT_EQ(json.root, binary.root);
        // The source ends at the image's last byte, so the loader consumed the trailer as well as
        // the data.
        EXPECT_EQ(image.size(), source.position);
        EXPECT_EQ(std::string(R"({"a":1.5,"b":[true,null,false],"s":"x","o":{"n":-2,"e":[]},"u":"café"})"),
                  toJSON(binary.document));

        DocumentNode root = DocumentNode::fromRoot(binary.document);
        EXPECT_EQ(1.5, double(root["a"]));
        EXPECT_TRUE(root["s"] == "x");
        // The string index came back: a text already there is found, not added.
        const YlValue x = ylDocument_addString(binary.document, "x");
        EXPECT_EQ(root["s"].value, x);
        // Blocks must be live at this point, or the emptiness check after the scope would pass
        // even if the allocator had never been used.
        EXPECT_FALSE(allocator.live.empty());
    }
    EXPECT_TRUE(allocator.live.empty()) << "both documents released everything";
}

TEST(DocumentTest, SavesAtTheSinkPosition) {
    Document document;
    ASSERT_TRUE(loadJSON(document, "[1,2]"));
    const uint64_t size = ylDocument_saveDataSize(document.document);
    // The filler makes a gap visible: a byte the save skipped would still hold 0xAB when compared
    // with the directly saved image.
    std::vector<uint8_t> buffer(size + 5, 0xAB);
    BufferedSink sink(buffer.data(), buffer.size());
    // This moves the sink to position 5, so the image has to fill bytes 5 up to size + 5 rather
    // than start at 0.
    sink.write("head!", 5);
    document.saveBinaryDocument(sink);
    EXPECT_EQ(int64_t(size + 5), sink.position);
    std::vector<uint8_t> expected(size);
    ylDocument_save(document.document, expected.data());
    EXPECT_EQ(expected, std::vector<uint8_t>(buffer.begin() + 5, buffer.end()));

    Document empty;
    BufferedSink untouched(buffer.data(), buffer.size());
    empty.saveBinaryDocument(untouched);
    EXPECT_EQ(0, untouched.position) << "nothing loaded: nothing written";
}

TEST(DocumentTest, BadImagesAndFullSinksStop) {
    Document document;
    ASSERT_TRUE(loadJSON(document, R"({"k":"v"})"));
    const std::vector<uint8_t> image = saveImage(document);

    std::vector<uint8_t> longer = image;
    longer.push_back(0);
    std::vector<uint8_t> shorter(image.begin() + 1, image.end()); // trailer intact, one byte gone
    std::vector<uint8_t> badSize = image;
    // The trailer takes the last 12 bytes, with S first and the root in the final four. Flipping
    // one bit changes S by 8 whatever its value was.
    badSize[image.size() - 12] ^= 8; // S no longer adds up
    std::vector<uint8_t> badRoot = image;
    badRoot[image.size() - 4] = 0xF7; // a root outside the buffer: the store refuses it
    std::vector<uint8_t> bare(12, 0); // S = I = 0: adds up, but holds no index
    // The first three cases hold 0, 5 and 11 bytes, too few for the 12-byte trailer. All eight
    // must end with the same message.
    const std::vector<uint8_t> cases[] = {
        {}, {1, 2, 3, 4, 5}, std::vector<uint8_t>(11, 0), longer, shorter, badSize, badRoot, bare};
    for (const std::vector<uint8_t>& bytes : cases) {
        EXPECT_FATAL_EXACT(
            {
                BufferedSource source(bytes.data(), int64_t(bytes.size()));
                Document loaded;
                loaded.loadBinaryDocument(source);
            },
            "Invalid document image")
            << bytes.size();
    }

    // The buffer itself is large enough both times; only the room told to the sink is short, once
    // entirely and once by a single byte.
    for (uint64_t room : {uint64_t(0), uint64_t(image.size() - 1)}) {
        std::vector<uint8_t> buffer(image.size(), 0);
        EXPECT_FATAL_EXACT(
            {
                BufferedSink sink(buffer.data(), room);
                document.saveBinaryDocument(sink);
            },
            "Write error");
    }
}

TEST(DocumentTest, JSONErrorsLeaveTheDocumentAsItWas) {
    Document empty;
    YlParser parser = newParser();
    EXPECT_FALSE(loadJSON(empty, "{\n\"a\": [1, 2\n", parser));
    EXPECT_EQ(nullptr, empty.document);
    EXPECT_EQ(0u, empty.root);
    EXPECT_EQ(3u, parser.errorLine) << "the error is on the text's last line";
    // This has to be checked before the next two-argument loadJSON call, which empties the list.
    ASSERT_FALSE(s_errors.empty());

    Document held;
    ASSERT_TRUE(loadJSON(held, "[1]"));
    // The old pointer and root are kept to show that a failed load neither replaces nor drops the
    // document already held.
    YlDocument* before = held.document;
    const YlValue root = held.root;
    EXPECT_FALSE(loadJSON(held, "nope"));
    EXPECT_EQ(before, held.document);
    EXPECT_EQ(root, held.root);

    // The same parser reads the next text although its last one failed.
    Document next;
    // The parser also takes relaxed text: keys without quotes, = in place of a colon, and values
    // without commas between them.
    EXPECT_TRUE(loadJSON(next, "{a = 1 b: [2 3]}", parser));
    EXPECT_EQ(R"({"a":1,"b":[2,3]})", toJSON(next.document));
    // A successful load sets the line back to 0, so the 3 from the earlier failure does not
    // linger.
    EXPECT_EQ(0u, parser.errorLine);
}

TEST(DocumentTest, LargeJSONSpillsBeyondTheWorkingBuffer) {
    std::string text = "[";
    std::string expected = "[";
    for (int i = 0; i < 5000; ++i) {
        // The numbers have 18890 digits in all; with 5000 two-byte separators and the brackets the
        // text has 28892 bytes. It also ends in a comma before the bracket, which the parser
        // accepts.
        text += std::to_string(i) + ", ";
        expected += std::to_string(i) + (i + 1 < 5000 ? "," : "");
    }
    text += "]";
    expected += "]";
    ASSERT_GT(text.size(), 10240u);
    RecordingAllocator allocator;
    {
        Document document(&allocator.allocator);
        ASSERT_TRUE(loadJSON(document, text));
        EXPECT_EQ(5000u, DocumentNode::fromRoot(document.document).count());
        EXPECT_EQ(expected, toJSON(document.document));
        bool textBlock = false;
        for (const RecordingAllocator::Call& call : allocator.calls) {
            // Looks for one allocation big enough for the whole text and a NUL, here at least
            // 28893 bytes.
            textBlock |= call.op == 'a' && call.size >= text.size() + 1;
        }
        EXPECT_TRUE(textBlock) << "the text beyond the buffer comes from the document's allocator";
    }
    EXPECT_TRUE(allocator.live.empty());
}

TEST(JsonWriteTest, CompactText) {
    struct Case {
        const char* json;
        const char* expected;
    };
    const Case cases[] = {
        {R"({ "a" : 1.5, "b" : [ true, null ], "s" : "x" })", R"({"a":1.5,"b":[true,null],"s":"x"})"},
        {"[1234567, 0.1, -0.5, 1e-7, 100, 123456789012]", "[1.23457e+06,0.1,-0.5,1e-07,100,1.23457e+11]"},
        {"[0, -0.0, 999999, -999999, 1000000, 0.5, 12.5, 3.0000001]",
         "[0,-0,999999,-999999,1e+06,0.5,12.5,3]"},
        {R"({"a":[1,[2,3],{"b":4}],"c":{},"d":[[]]})", R"({"a":[1,[2,3],{"b":4}],"c":{},"d":[[]]})"},
        {"[[],[[]],{}]", "[[],[[]],{}]"},
        {R"(["q\"b\\s\u0001\u001ft\tz", "\u00e9/"])",
         "[\"q\\\"b\\\\s\\u0001\\u001ft\\u0009z\",\"\xC3\xA9/\"]"},
        {"[]", "[]"},
        {"{}", "{}"},
        {"5", "5"},
        {"\"alone\"", "\"alone\""},
        {"null", "null"},
    };
    for (const Case& c : cases) {
        Document document;
        ASSERT_TRUE(loadJSON(document, c.json)) << c.json;
        EXPECT_EQ(c.expected, toJSON(document.document)) << c.json;
    }

    YlDocument* empty = ylDocument_create(nullptr);
    EXPECT_EQ("", toJSON(empty));
    ylDocument_destroy(empty);

    Document document;
    ASSERT_TRUE(loadJSON(document, R"({"key":[1,2,3]})"));
    // The compact text is 15 bytes long, so the sink is full after the opening bracket of the
    // array.
    char buffer[8];
    EXPECT_FATAL_EXACT(
        {
            BufferedSink small(buffer, sizeof(buffer));
            json_write(small, document.document);
        },
        "Write error");
}

TEST(DocumentNodeTest, Values) {
    Document document;
    ASSERT_TRUE(loadJSON(document,
                         R"({"zero":0.0,"nul":null,"f":false,"t":true,"s":"","arr":[1,"two",3],"obj":{}})"));
    DocumentNode root = DocumentNode::fromRoot(document.document);

    struct Truth {
        const char* key;
        bool value;
    };
    // Truth asks whether there is a value, not whether it is zero or empty: 0.0, "" and {} count
    // as true, while null, false and undefined do not.
    const Truth truths[] = {{"zero", true}, {"nul", false}, {"f", false}, {"t", true},
                            {"s", true},    {"arr", true},  {"obj", true}};
    for (const Truth& t : truths) {
        EXPECT_EQ(t.value, bool(root[t.key])) << t.key;
    }
    EXPECT_FALSE(bool(DocumentNode::from(YlValue_Undefined, document.document)));
    EXPECT_EQ(YlValue_Null, root["missing"].value);
    // lookup takes the key's murmur hash with seed 0 and agrees with lookup by text, including
    // null for a key that is absent.
    EXPECT_EQ(YlValue_Null, root.lookup(ylHash_murmurString64("missing", 0)).value);
    EXPECT_EQ(root["arr"].value, root.lookup(ylHash_murmurString64("arr", 0)).value);
    EXPECT_EQ(YlValue_Null, root["zero"]["x"].value) << "a number has no members";

    EXPECT_EQ(7u, root.count());
    EXPECT_EQ(3u, root["arr"].count());
    EXPECT_EQ(0u, root["s"].count());
    EXPECT_EQ(0u, root["zero"].count());
    EXPECT_TRUE(root[0] == "zero") << "an object's index gives its key";
    EXPECT_TRUE(root[6] == "obj");
    EXPECT_EQ(1.0, double(root["arr"][0]));
    EXPECT_STREQ("two", root["arr"][1]);
    EXPECT_FALSE(root["arr"][1] == "tw");
    EXPECT_FALSE(root["zero"] == "0");
    // Indexing a number by position gives undefined, whereas asking it for a member by name gives
    // null.
    EXPECT_EQ(YlValue_Undefined, root["zero"][size_t(0)].value);

    DocumentNode number = root["zero"];
    // A number and an empty object both have an empty range, so a loop over either runs zero
    // times.
    EXPECT_FALSE(number.begin() != number.end());
    DocumentNode obj = root["obj"];
    EXPECT_FALSE(obj.begin() != obj.end());

    std::vector<std::string> keys;
    // Looping over an object visits its keys, here in the order of the text; looping over an array
    // visits the elements.
    for (DocumentNode key : root) {
        keys.push_back(static_cast<const char*>(key));
    }
    EXPECT_EQ(std::vector<std::string>({"zero", "nul", "f", "t", "s", "arr", "obj"}), keys);

    DocumentNode arr = root["arr"];
    // Both writes replace a number with a string, and the second stores a text that element 1
    // already holds.
    arr.arraySet(0, "one");
    arr.arraySet(2, "two");
    std::vector<std::string> elements;
    for (DocumentNode element : arr) {
        elements.push_back(static_cast<const char*>(element));
    }
    EXPECT_EQ(std::vector<std::string>({"one", "two", "two"}), elements);
    EXPECT_EQ(arr[1].value, arr[2].value) << "the text is interned";
}

} // namespace
