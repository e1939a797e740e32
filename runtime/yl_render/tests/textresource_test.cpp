// Text assets loaded through blocking loads from a memory depot: the element
// records, the text with its 65534-byte limit, and the element views.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "yl_assets/blocking_load.h"
#include "yl_assets/loader_context.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/byte_stream.h"
#include "yl_render/textresource.h"

namespace {

using namespace yorla;

// Copies memory as it lies, so numbers reach the asset in the machine's own byte order.
void put(std::string& out, const void* data, size_t size) {
    out.append(static_cast<const char*>(data), size);
}

// The binary form: u16 n, n x 28 bytes, u32 length and the text.
std::string textAsset(const std::vector<TextElement>& elements, const std::string& text) {
    std::string out;
    // The count has 16 bits while the loop below writes a record per element, so at most 65535
    // elements describe themselves correctly; 65537 would be stored as 1.
    const uint16_t n = uint16_t(elements.size());
    put(out, &n, 2);
    for (const TextElement& e : elements) {
        // Naming the fields one by one fixes the order in the asset whatever the struct's layout
        // is. The casts of field3 and field4 keep the bits: 0xFFFFFFF0 becomes -16 and is written
        // as the same four bytes.
        const int32_t words[7] = {e.field0,          e.offset, e.length, int32_t(e.field3),
                                  int32_t(e.field4), e.field5, e.field6};
        put(out, words, sizeof words);
    }
    // The length excludes a terminator, and none is written. An asset without elements and text is
    // therefore 2 + 4 = 6 bytes.
    const uint32_t length = uint32_t(text.size());
    put(out, &length, 4);
    return out + text;
}

// Copies by size instead of looking for a terminator, so a view that ends in the middle of the
// text compares correctly.
std::string view(StringView v) {
    return std::string(v.data, v.size);
}

class TextResourceTest : public testing::Test {
protected:
    // The cache keeps the registry's address, so the registry is declared, and thereby
    // constructed, before it.
    TextResourceTest() : cache(nullptr, &registry, nullptr) { registry.registerAssetLoader(&loader); }
    ~TextResourceTest() override {
        // Resources go while the loader is still registered, so that a look-up through the
        // registry during destruction can find it.
        cache.destroyResources(handles.data(), uint32_t(handles.size()));
        registry.unregisterAssetLoader(&loader);
    }

    // Loads the bytes as the asset "<name>.text".
    TextResource& load(const std::string& name, const std::string& bytes) {
        // The depot is given pointers into this string. A deque does not move its elements on
        // push_back; a vector would when it grows, and short strings keep their characters inside
        // the object, so earlier assets would be left dangling.
        assets.push_back(bytes);
        const std::string path = name + ".text";
        depot.addAsset(path.c_str(), assets.back().data(), assets.back().size());
        ResourceHandle handle = depot_loadAssetBlocking(AssetID::fromPath(path.c_str()),
                                                        TextResource::k_assetType, &depot, &cache, nullptr);
        // Noted before the look-up, so the destructor releases the resource of a later failing
        // test too.
        handles.push_back(handle);
        auto* resource =
            static_cast<TextResource*>(cache.getResourceDataTypeChecked(handle, TextResource::k_assetType));
        EXPECT_NE(resource, nullptr);
        return *resource;
    }

    TextLoader loader;
    AssetLoaderRegistry registry;
    ResourceCache cache;
    MemoryDepot depot;
    std::deque<std::string> assets; // the depot reads them in place
    std::vector<ResourceHandle> handles;
};

TEST_F(TextResourceTest, DescribesItself) {
    AssetLoaderDescription description = assetLoader_describe(loader);
    EXPECT_EQ(description.format, AssetLoaderDescription::NATIVE);
    EXPECT_EQ(description.assetType, 0x31c28e46f7bb98edu);
    EXPECT_EQ(description.stateSize, 0u);
    EXPECT_FALSE(description.gpuStep);
    EXPECT_FALSE(description.streaming);
    EXPECT_FALSE(loader.destroyResource(nullptr));
}

TEST_F(TextResourceTest, EmptyAssetLoadsAnEmptyResource) {
    TextResource& resource = load("empty", textAsset({}, ""));
    EXPECT_EQ(resource.referenceCount, 1u);
    EXPECT_EQ(resource.elements.count(), 0u);
    EXPECT_EQ(resource.text.length, 0u);
    // The terminator lies past the counted length, so data[0] must be readable even for an empty
    // text.
    EXPECT_EQ(resource.text.data[0], '\0');
}

// Elements over a 50-byte text; the five other words come through as stored.
TEST_F(TextResourceTest, ElementsNameRangesCutToTheText) {
    std::string text;
    // Letters repeat after 26, so index 49 holds 'a' + 23, the "x" expected below.
    for (int i = 0; i < 50; ++i) {
        text += char('a' + i % 26);
    }
    struct Case {
        int32_t offset, length;
        std::string expected;
    };
    // A range that starts inside the text is cut at its end: offset 10 with length 100 leaves 40
    // characters. A negative offset or length gives nothing at all; -5 with length 3 is not moved
    // up to 0.
    const Case cases[] = {
        {10, 100, text.substr(10)},
        {50, 3, ""},
        {0, 0x7FFFFFFF, text},
        {49, 1, "x"},
        {-5, 3, ""},
        {0, -1, ""},
        {int32_t(0x80000000), 10, ""},
    };
    std::vector<TextElement> elements;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The other words differ per element and use values with the top bit set, so a swapped
        // field, a lost sign or a mixed-up record shows in the memcmp below.
        elements.push_back(TextElement{-int32_t(i), cases[i].offset, cases[i].length,
                                       0xFFFFFFF0u + uint32_t(i), uint32_t(i), 1000 + int32_t(i),
                                       int32_t(0x80000000) + int32_t(i)});
    }
    TextResource& resource = load("fifty", textAsset(elements, text));
    ASSERT_EQ(resource.elements.count(), std::size(cases));
    EXPECT_EQ(view(resource.text), text);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(view(resource.getElementText(int(i))), cases[i].expected) << i;
        // Offset and length are compared as well: the record keeps 10 and 100 as stored, and the
        // cut happens when the text is asked for.
        EXPECT_EQ(memcmp(&resource.elements[uint32_t(i)], &elements[i], sizeof(TextElement)), 0) << i;
    }

    // Becomes element 7, after the seven loaded ones; characters 3 and 4 of the text are "de".
    resource.addElement(TextElement{0, 3, 2, 0, 0, 0, 0});
    EXPECT_EQ(view(resource.getElementText(int(std::size(cases)))), "de");
}

// A 70000-byte text keeps its first 65534 bytes, and reading goes on after
// the whole string.
TEST_F(TextResourceTest, LongTextIsCutAndSkipped) {
    std::string text(70000, 'q');
    // A changing letter every 1000 characters makes a shifted copy visible, which a text of equal
    // letters would hide.
    for (size_t i = 0; i < text.size(); i += 1000) {
        text[i] = char('A' + (i / 1000) % 26);
    }
    const uint32_t marker = 0xC0FFEE11u;
    std::string bytes = textAsset({TextElement{1, 65530, 100, 2, 3, 4, 5}}, text);
    // Stands directly behind the text. A loader that stopped at its limit would leave 70000 -
    // 65534 = 4466 characters unread, and the read below would get text instead of the marker.
    put(bytes, &marker, sizeof marker);

    // The loader is called directly here, not through load(), because the test needs the stream's
    // position after readAsset.
    StringSource source(bytes.data(), bytes.data() + bytes.size());
    AssetLoaderContext context(AssetID::fromPath("long.text"), &depot, &cache);
    loader.readAsset(source, context);
    // The fixture did not load this resource itself, so it is handed over for the destructor to
    // destroy.
    handles.push_back(context.resource.handle);
    uint32_t next = 0;
    source.read(&next, sizeof next);
    EXPECT_EQ(next, marker);

    const TextResource& resource = *static_cast<TextResource*>(context.resource.data);
    EXPECT_EQ(resource.referenceCount, 1u);
    EXPECT_EQ(resource.text.length, 65534u);
    EXPECT_EQ(view(resource.text), text.substr(0, 65534));
    EXPECT_EQ(resource.text.data[65534], '\0');
    // The element asks for 100 characters from 65530, and 65534 - 65530 = 4 remain after the cut.
    EXPECT_EQ(view(resource.getElementText(0)), text.substr(65530, 4));
}

} // namespace
