// Component classes (record layouts, layout descriptions, hashes, lookups) and
// game projects (type indices, sizes, hashes, diff locations).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "world/game_project.h"

using namespace yorla;

namespace {

using Kind = ComponentAttributeType;

// The size counts elements, not bytes: a bool of size 3 takes 3 bytes. An alignment of 0 leaves
// the attribute at the natural alignment of its kind, 4 for an int and 8 for an asset id.
struct AttributeSpec {
    const char* name;
    Kind type;
    int size;
    uint32_t alignment;
};

void addAttributes(ComponentClass& cls, std::initializer_list<AttributeSpec> specs) {
    for (const AttributeSpec& spec : specs) {
        cls.addAttributeWithValues(spec.name, spec.type, spec.size, nullptr, nullptr);
        // The adding call takes no alignment, so it is set on the attribute just appended.
        cls.attributes.back().alignment = spec.alignment;
    }
}

// Turns a layout description into readable text such as "i32 u8 pad24 u64", so a mismatch shows up
// as a plain string difference. The widths are in bits, and a repeat count appears only when it is
// not 1.
std::string describe(const ComponentClass& cls) {
    // Each attribute needs at most one padding element in front of it and one for itself, and the
    // record at most one more for its tail.
    std::vector<PODElement> elements(2 * cls.attributes.count() + 1);
    size_t n = entity::componentClassPODDescription(cls, elements.data(), 0);
    std::string text;
    // Indexed by the element's type, so the order of these names must match the type values.
    const char* types[] = {"u", "i", "f", "pad"};
    for (size_t i = 0; i < n; ++i) {
        text += (i ? " " : "") + std::string(types[elements[i].type]) + std::to_string(elements[i].bits);
        if (elements[i].count != 1) {
            text += "x" + std::to_string(elements[i].count);
        }
    }
    return text;
}

// One table row: the attributes, the expected byte offset of each in the same order, the record
// size in bytes and the text that describe should give.
struct LayoutCase {
    const char* label;
    std::initializer_list<AttributeSpec> attributes;
    std::vector<size_t> offsets;
    size_t size;
    const char* description;
};

TEST(ComponentClassTest, LayoutsFollowTheAlignmentRule) {
    const LayoutCase cases[] = {
        {"int, bool, asset id",
         {{"a", Kind::Int, 1, 0}, {"b", Kind::Bool, 1, 0}, {"c", Kind::AssetID, 1, 0}},
         {0, 4, 8},
         16,
         "i32 u8 pad24 u64"},
        {"asset id aligned 8",
         {{"a", Kind::Int, 1, 0}, {"b", Kind::Bool, 1, 0}, {"c", Kind::AssetID, 1, 8}},
         {0, 4, 8},
         16,
         "i32 u8 pad24 u64"},
        {"bool[3], int", {{"a", Kind::Bool, 3, 0}, {"b", Kind::Int, 1, 0}}, {0, 4}, 8, "u8x3 pad8 i32"},
        {"asset id", {{"a", Kind::AssetID, 1, 0}}, {0}, 8, "u64"},
        {"asset id aligned 8", {{"a", Kind::AssetID, 1, 8}}, {0}, 8, "u64"},
        {"no attributes", {}, {}, 1, "pad8"},
        {"tail padding", {{"a", Kind::Int, 1, 0}, {"b", Kind::Bool, 1, 0}}, {0, 4}, 8, "i32 u8 pad24"},
        {"float, entity, string[2]",
         {{"a", Kind::Float, 1, 0}, {"b", Kind::Entity, 1, 0}, {"c", Kind::String, 2, 0}},
         {0, 4, 8},
         24,
         "f32 u32 u64x2"},
        {"bool then int aligned 16",
         {{"a", Kind::Bool, 1, 0}, {"b", Kind::Int, 1, 16}},
         {0, 16},
         32,
         "u8 pad120 i32 pad96"},
    };
    // The last row traced: the bool takes byte 0 and the int moves to byte 16, leaving 15 bytes or
    // pad120. The 20 bytes used are rounded up to 32, a multiple of the largest alignment, which
    // leaves 12 bytes or pad96. A class without attributes still takes one byte.
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.label);
        ComponentClass cls;
        addAttributes(cls, c.attributes);
        EXPECT_EQ(cls.getComponentSizeInBytes(), c.size);
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(cls.getAttributeOffset(i), c.offsets[i]) << "attribute " << i;
        }
        EXPECT_EQ(describe(cls), c.description);
    }
}

TEST(ComponentClassTest, KindsAboveFiveCountAsEmptyInLayouts) {
    ComponentClass cls;
    cls.name = "Odd";
    // The unknown kind sits at offset 1 but takes no room despite its size of 4, so the second
    // bool has offset 1 too and the record ends at 2 bytes.
    addAttributes(cls, {{"a", Kind::Bool, 1, 0}, {"b", Kind(6), 4, 0}, {"c", Kind::Bool, 1, 0}});
    EXPECT_EQ(cls.getAttributeOffset(1), 1u);
    EXPECT_EQ(cls.getAttributeOffset(2), 1u);
    EXPECT_EQ(cls.getComponentSizeInBytes(), 2u);
}

TEST(ComponentClassTest, DescriptionsStopOnWhatTheyCannotDescribe) {
    PODElement out[8];
    ComponentClass kind;
    kind.name = "Odd";
    addAttributes(kind, {{"a", Kind::Int, 1, 0}, {"weird", Kind(6), 1, 0}});
    // The message is matched as a pattern, hence the escaped brackets and dot. It names class and
    // attribute, so the faulty data can be found.
    EXPECT_DATA_ERROR(entity::componentClassPODDescription(kind, out, 8), "Invalid attribute type \\(Odd\\.weird\\)");

    ComponentClass gap;
    gap.name = "Wide";
    // The int would start at byte 64 after a one-byte bool, a gap of 63 bytes.
    addAttributes(gap, {{"a", Kind::Bool, 1, 0}, {"far", Kind::Int, 1, 64}});
    EXPECT_DATA_ERROR(entity::componentClassPODDescription(gap, out, 8),
                      "Attribute alignment gap too large \\(Wide\\.far\\)");

    // A 31-byte gap is the widest a padding element counts.
    ComponentClass widest;
    addAttributes(widest, {{"a", Kind::Bool, 1, 0}, {"b", Kind::Bool, 1, 32}});
    // Bool, padding, bool, padding: the second bool sits at byte 32, and the 33 bytes used round
    // up to 64, so the gap and the tail are both 31 bytes, or 248 bits.
    ASSERT_EQ(entity::componentClassPODDescription(widest, out, 8), 4u);
    EXPECT_EQ(out[1].bits, 248);
    EXPECT_EQ(out[3].bits, 248);
}

TEST(ComponentClassTest, AttributesAndLookups) {
    ComponentClass cls;
    cls.addAttributeWithValues("position", Kind::Float, 2, "extra", "where it is");
    cls.addPrivateAttributeWithValues("texture", Kind::AssetID, 1);
    cls.addAttributeWithValues("label", Kind::String, 1, nullptr, nullptr);

    const ComponentAttribute& first = cls.attributes[0];
    EXPECT_EQ(std::string(first.extraText.data, first.extraText.size), "extra");
    EXPECT_EQ(std::string(first.comment.data, first.comment.size), "where it is");
    EXPECT_EQ(first.isPrivate, 0);
    EXPECT_EQ(cls.attributes[1].isPrivate, 1);
    // Texts passed as null end up empty, and so does the type string, which was never set.
    EXPECT_EQ(cls.attributes[2].comment.size, 0u);
    EXPECT_EQ(cls.attributes[2].typeString.size, 0u);

    EXPECT_EQ(cls.lookupAttribute("texture"), 1);
    // Only the whole name matches, neither a prefix of it nor a longer name that starts with it.
    EXPECT_EQ(cls.lookupAttribute("pos"), -1);
    EXPECT_EQ(cls.lookupAttribute("positions"), -1);
    EXPECT_TRUE(cls.hasAttributeOfType(Kind::AssetID));
    EXPECT_FALSE(cls.hasAttributeOfType(Kind::Entity));

    // Two floats fill bytes 0 to 7, so the asset id lies at 8 and the string at 16, for 24 bytes
    // in all.
    uint8_t record[24] = {};
    const uint64_t asset = 0x1122334455667788ull;
    const uint64_t text = 0x0123456789abcdefull;
    memcpy(record + 8, &asset, 8);
    memcpy(record + 16, &text, 8);
    EXPECT_EQ(cls.getAssetAttributeValue(record, 1).value, asset);
    EXPECT_EQ(cls.getStringAttributeValue(record, 2).value, text);
}

// MurmurHash64A, written out from its published description.
uint64_t murmur64(const void* key, size_t length, uint64_t seed) {
    const uint64_t m = 0xc6a4a7935bd1e995ull;
    const int r = 47;
    uint64_t h = seed ^ (length * m);
    const uint8_t* data = static_cast<const uint8_t*>(key);
    size_t blocks = length / 8;
    for (size_t i = 0; i < blocks; ++i) {
        uint64_t k;
        // Copied rather than read through a cast pointer, as the key need not be aligned to 8
        // bytes.
        memcpy(&k, data + 8 * i, 8);
        k *= m;
        k ^= k >> r;
        k *= m;
        h ^= k;
        h *= m;
    }
    const uint8_t* tail = data + 8 * blocks;
    // Folds in the 1 to 7 bytes left after the whole blocks, falling through from the highest to
    // the lowest. "Sprite" with 6 bytes has no block and enters at case 6, a 12-byte key has one
    // block and enters at case 4, and a multiple of 8 skips this step.
    switch (length & 7) {
    case 7: h ^= uint64_t(tail[6]) << 48; [[fallthrough]];
    case 6: h ^= uint64_t(tail[5]) << 40; [[fallthrough]];
    case 5: h ^= uint64_t(tail[4]) << 32; [[fallthrough]];
    case 4: h ^= uint64_t(tail[3]) << 24; [[fallthrough]];
    case 3: h ^= uint64_t(tail[2]) << 16; [[fallthrough]];
    case 2: h ^= uint64_t(tail[1]) << 8; [[fallthrough]];
    case 1: h ^= uint64_t(tail[0]); h *= m;
    }
    h ^= h >> r;
    h *= m;
    h ^= h >> r;
    return h;
}

// Depends on the order of its inputs, because h is shifted before v is mixed in. The tests use it
// to fold attributes into a class hash and class hashes into a project hash.
uint64_t combine(uint64_t h, uint64_t v) {
    return h ^ (v + 0x9e3779b97f4a7c17ull + (h << 6) + (h >> 2));
}

TEST(ComponentClassTest, HashFollowsNamesTypeStringsAndKeys) {
    const uint64_t seed = 0x1846c93813baecc9ull;
    ComponentClass cls;
    cls.name = "Sprite";
    // Path and comment are set but have no part in the expected hash, so editing them must not
    // change it.
    cls.path = "game/sprite";
    cls.comment = "drawn";
    addAttributes(cls, {{"frame", Kind::Int, 1, 0}, {"tint", Kind::Int, 2, 8}});
    cls.attributes[1].typeString = "RGBAPixel";
    // The key of this attribute has no place for the localized flag, so the flag must not affect
    // the hash either.
    cls.attributes[1].isLocalized = 1;

    // The second and third words are the attribute's element count and alignment, as the two keys
    // show: 1 and 0 for "frame", 2 and 8 for "tint".
    uint32_t key1[3] = {0, 1, 0};
    uint32_t key2[3] = {0, 2, 8};
    uint64_t h = murmur64("Sprite", 6, seed);
    // The order is part of the result: the class name first, then for each attribute its name, its
    // type string if there is one, and its key. "frame" has no type string and goes straight on to
    // its key.
    h = combine(h, murmur64("frame", 5, seed));
    h = combine(h, murmur64(key1, 12, seed));
    h = combine(h, murmur64("tint", 4, seed));
    h = combine(h, murmur64("RGBAPixel", 9, seed));
    h = combine(h, murmur64(key2, 12, seed));
    EXPECT_EQ(cls.getHash(), h);
}

} // namespace

// Builds projects whose schema is the same for the same n, while the path prefix changes only
// paths and comments. The name tables have static storage, so the names outlive the classes, and
// with five entries each they allow n up to 5.
class GameProjectTest : public ::testing::Test {
protected:
    // Classes "C0".."C<n-1>", class k with k + 1 int attributes.
    static void fill(GameProject& project, int n, const char* pathPrefix) {
        for (int k = 0; k < n; ++k) {
            auto* cls = new ComponentClass();
            cls->name = names()[k];
            cls->path = pathPrefix;
            cls->comment = pathPrefix;
            for (int a = 0; a <= k; ++a) {
                cls->addAttributeWithValues(attributeNames()[a], Kind::Int, 1, nullptr, pathPrefix);
            }
            project.addComponentClass(cls);
        }
    }
    static const char* const* names() {
        static const char* const list[] = {"C0", "C1", "C2", "C3", "C4"};
        return list;
    }
    static const char* const* attributeNames() {
        static const char* const list[] = {"a0", "a1", "a2", "a3", "a4"};
        return list;
    }
};

TEST_F(GameProjectTest, HashesCompareSchemasOnly) {
    GameProject empty;
    EXPECT_EQ(empty.getHash(), 0u);

    GameProject first, second, swapped;
    fill(first, 3, "one/path");
    fill(second, 3, "other/path");
    EXPECT_NE(first.getHash(), 0u);
    EXPECT_EQ(first.getHash(), second.getHash());

    // The project hash is a fold over the class hashes in list order, starting from 0, which is
    // why a project without classes has hash 0.
    uint64_t expected = 0;
    for (ComponentClass* cls : first.classes) {
        expected = combine(expected, cls->getHash());
    }
    EXPECT_EQ(first.getHash(), expected);

    fill(swapped, 3, "one/path");
    // The same classes in another order are another schema, since the order decides the type
    // indices.
    std::swap(swapped.classes[0], swapped.classes[1]);
    EXPECT_NE(swapped.getHash(), first.getHash());
}

TEST_F(GameProjectTest, RemovingRenumbersTheRest) {
    GameProject project;
    fill(project, 5, "");
    EXPECT_GE(project.classes.capacity(), 128u);
    ComponentClass* third = project.classes[3];
    ComponentClass* fourth = project.classes[4];
    project.removeComponentClass(third);
    // Once removed, the class is no longer the project's, and the caller has to delete it.
    delete third;
    ASSERT_EQ(project.classCount(), 4u);
    // "C4" moves from position 4 to 3 and can now be found under type 3. A type index is thus
    // valid only until the next removal of a class before it.
    EXPECT_EQ(project.getComponentClass(uint8_t(3)), fourth);
    for (uint32_t t = 0; t < 4; ++t) {
        // The rule to keep: a class's typeIndex equals its position in the list.
        EXPECT_EQ(project.classes[t]->typeIndex, t);
    }
    EXPECT_EQ(project.getComponentClass(StringView("C4")), fourth);
    EXPECT_EQ(project.getComponentClass(StringView("C3")), nullptr);
    EXPECT_EQ(project.getComponentClass(StringView("C")), nullptr);
}

TEST_F(GameProjectTest, SizesAreTruncatedToSixteenBits) {
    GameProject project;
    auto* small = new ComponentClass();
    small->addAttributeWithValues("b", Kind::Bool, 3, nullptr, nullptr);
    auto* large = new ComponentClass();
    large->addAttributeWithValues("big", Kind::Int, 16385, nullptr, nullptr); // 65540 bytes
    project.addComponentClass(small);
    project.addComponentClass(large);
    uint16_t sizes[2] = {};
    // Writes one entry per class, in list order, so the array needs as many entries as the project
    // has classes.
    project.getComponentSizes(sizes);
    EXPECT_EQ(sizes[0], 3u);
    // 65540 - 65536 = 4: only the low 16 bits of the size are kept.
    EXPECT_EQ(sizes[1], 4u);
}

TEST_F(GameProjectTest, CallerArraysAreListedInPlace) {
    ComponentClass local[2];
    local[0].name = "L0";
    local[1].name = "L1";
    GameProject project;
    fill(project, 1, "");
    project.addComponentClasses(Span<ComponentClass>(local, 2));
    ASSERT_EQ(project.classCount(), 3u);
    // The project lists the address of the caller's own element and not a copy. With "C0" already
    // there, the two elements get the type indices 1 and 2.
    EXPECT_EQ(project.classes[2], &local[1]);
    EXPECT_EQ(local[1].typeIndex, 2);
    // The array elements live on the stack, so they are taken off the list before the project is
    // destroyed. Only the class made by fill stays.
    project.removeComponentClass(&local[0]);
    project.removeComponentClass(&local[1]);
    EXPECT_EQ(project.classCount(), 1u);
}

TEST_F(GameProjectTest, DiffLocationsNameTheAttribute) {
    GameProject project;
    auto* cls = new ComponentClass();
    cls->name = "Body";
    cls->addAttributeWithValues("mass", Kind::Float, 1, nullptr, nullptr);
    cls->addAttributeWithValues("flags", Kind::Bool, 3, nullptr, nullptr);
    cls->addAttributeWithValues("owner", Kind::Entity, 1, nullptr, nullptr); // offset 8
    auto* empty = new ComponentClass();
    empty->name = "Tag";
    project.addComponentClass(cls);
    project.addComponentClass(empty);

    // "mass" covers bytes 0 to 3 and "flags" bytes 4 to 6. Byte 7 is padding and is put down to
    // the attribute before it, and byte 11 is the last one of "owner". A class without attributes
    // gives its name and the dot alone.
    const struct {
        uint8_t type;
        uint32_t offset;
        const char* location;
    } cases[] = {{0, 0, "Body.mass"}, {0, 3, "Body.mass"}, {0, 4, "Body.flags"},
                 {0, 7, "Body.flags"}, {0, 11, "Body.owner"}, {1, 0, "Tag."}};
    for (const auto& c : cases) {
        // The two pointers may stay null, because the location is worked out from the type and the
        // offset alone.
        entity::ComponentDiff diff{nullptr, nullptr, c.offset, c.type};
        DynString location = getLocationOfDiff(project, diff);
        EXPECT_EQ(std::string(location.data, location.length), c.location) << int(c.offset);
    }
}
