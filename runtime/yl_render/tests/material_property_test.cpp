// Named properties of the data-driven material, their hashes and colour
// conversions, and the render sort keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fatal_capture.h"
#include "yl_render/default_material.h"

using namespace yorla;

namespace {

using Type = MaterialProperty::Type;

// Equality on floats hides what some tests need: -0 equals 0, and a NaN differs even from itself.
// Comparing the raw bits tells such values apart. memcpy does the conversion because reading a
// float through an integer pointer would break the aliasing rules.
uint32_t bitsOf(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

float floatOf(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

// Compares with ==, so the four values must match exactly. Since -0 passes as 0 here, tests that
// care about the sign check signbit as well.
void expectVector(const MaterialProperty& property, float x, float y, float z, float w) {
    const float* v = property.value.vectorValue;
    EXPECT_EQ(v[0], x);
    EXPECT_EQ(v[1], y);
    EXPECT_EQ(v[2], z);
    EXPECT_EQ(v[3], w);
}

TEST(MaterialPropertyTest, IndicesAreOneBasedAndZeroMeansNone) {
    DefaultMaterial material;
    EXPECT_EQ(material.getPropertyIndex("diffuse"), 0);
    // The room for 8 is there before the first add. The swap test uses the same number to
    // recognise the array it gets back.
    EXPECT_EQ(material.properties.capacity(), 8u);
    EXPECT_EQ(material.addProperty("diffuse", 2.0f), 1);
    EXPECT_EQ(material.getPropertyIndex("diffuse"), 1);
    const MaterialProperty* diffuse = material.implGetProperty(1);
    // ASSERT rather than EXPECT, since the lines below dereference the pointer.
    ASSERT_TRUE(diffuse);
    EXPECT_EQ(diffuse->type, Type::Float);
    EXPECT_EQ(diffuse->value.floatValue, 2.0f);
    EXPECT_STREQ(diffuse->name, "diffuse");
    EXPECT_EQ(diffuse->bindingIndex, 0u);

    // Duplicates are kept; the first one answers.
    EXPECT_EQ(material.addProperty("tint", 1.0f, 2.0f), 2);
    EXPECT_EQ(material.addProperty("diffuse", 3.0f), 3);
    EXPECT_EQ(material.getPropertyIndex("diffuse"), 1);
    EXPECT_EQ(material.getPropertyIndex("tint"), 2);
    // One hash per property, duplicates included, so the hash table stays in step with the
    // property array.
    EXPECT_EQ(material.propertyHashes.count(), 3u);

    // Hashes must go together with the properties: one left behind would still answer for
    // "diffuse" with an index into an empty table. Numbering then starts again at 1.
    material.removeAllProperties();
    EXPECT_EQ(material.getPropertyIndex("diffuse"), 0);
    EXPECT_EQ(material.propertyHashes.count(), 0u);
    EXPECT_EQ(material.addProperty("tint", 1.0f), 1);
}

// Names of 20 characters or more are stored empty, yet found by their full name.
TEST(MaterialPropertyTest, LongNamesAreStoredEmptyButFoundByHash) {
    // 19 and 20 characters sit on the two sides of the limit, 25 lies well past it.
    const std::string name19(19, 'n'), name20(20, 'n'), name25 = std::string(20, 'n') + "tail!";
    struct Case {
        const std::string& name;
        const char* stored;
        bool valid;
    } const cases[] = {
        {name19, name19.c_str(), true},
        {name20, "", false},
        {name25, "", false},
    };
    for (const Case& c : cases) {
        DefaultMaterial material;
        // Takes index 1, so the name under test has to answer 2 and cannot pass by being the only
        // entry.
        material.addProperty("first", 0.0f);
        EXPECT_EQ(material.addProperty(c.name.c_str(), 1.0f), 2) << c.name;
        EXPECT_STREQ(material.implGetProperty(2)->name, c.stored) << c.name;
        EXPECT_EQ(material.getPropertyIndex(c.name.c_str()), 2) << c.name;
        // The stored name may be empty, but the hash was taken from the full name when the
        // property was added. Looking up the empty name therefore finds nothing.
        EXPECT_EQ(material.getPropertyIndex(""), 0) << c.name;
        EXPECT_EQ(MaterialProperty::isValidPropertyName(c.name.c_str()), c.valid) << c.name;
    }
    EXPECT_FALSE(MaterialProperty::isValidPropertyName(nullptr));
    EXPECT_FALSE(MaterialProperty::isValidPropertyName(""));

    MaterialProperty property;
    // Fills the object with a non-zero pattern so that any byte init forgets shows up below. The
    // cast to void* keeps compilers from warning about memset on a class type.
    memset(static_cast<void*>(&property), 0xAB, sizeof(property));
    // A name too long to store must not cut the initialisation short: type, binding index and
    // value are still cleared.
    property.init(name20.c_str());
    EXPECT_EQ(property.name[0], 0);
    EXPECT_EQ(property.type, Type(0));
    EXPECT_EQ(property.bindingIndex, 0u);
    for (uint8_t byte : property.value.bytes) {
        EXPECT_EQ(byte, 0);
    }
}

// MurmurHash2-32, seed 0, values computed apart from the engine.
TEST(MaterialPropertyTest, NamesHashWithMurmurHash2) {
    // The lengths cover different tails after the four-byte blocks: "diffuse" has 7 bytes and
    // leaves three, the second name has 5 and leaves one, 0xA9. Sign-extended, that byte would mix
    // in as 0xFFFFFFA9 and change the hash. The empty name starts from seed 0 xor length 0, and
    // the final mixing keeps 0 at 0.
    struct Case {
        const char* name;
        uint32_t hash;
    } const cases[] = {
        {"diffuse", 0x2cba0d27u},
        {"\xc3\xa9t\xc3\xa9", 0xbcbed0feu}, // tail bytes above 0x7F must mix unsigned
        {"", 0u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaterialProperty::hashPropertyName(c.name), c.hash) << c.name;
    }
}

// The order of the adds fixes indices 1 to 5, and the rest of the test addresses the properties by
// these numbers.
TEST(MaterialPropertyTest, AddAndSetWriteTheirShapes) {
    DefaultMaterial material;
    // The two-float form fills the missing components with z = 0 and w = 1, so (3, 4) is stored as
    // (3, 4, 0, 1).
    EXPECT_EQ(material.addProperty("xy", 3.0f, 4.0f), 1);
    EXPECT_EQ(material.addProperty("v", Vector4{1, 2, 3, 4}), 2);
    EXPECT_EQ(material.addProperty("c", Color4{0.1f, 0.2f, 0.3f, 0.4f}), 3);
    MaterialProperty::TextureProperty texture;
    texture.init();
    // Set after init, so the offsets of 0 and scales of 1 checked below are not written by the
    // test itself.
    texture.texture = AssetID{77};
    EXPECT_EQ(material.addProperty("t", texture), 4);
    // Adding by type alone leaves all four components at 0, w included, unlike the two-float form
    // with its w of 1.
    EXPECT_EQ(material.addProperty("typed", Type::Vector4), 5);
    struct Expected {
        Type type;
        float x, y, z, w;
    } const added[] = {
        {Type::Vector, 3, 4, 0, 1},
        {Type::Vector, 1, 2, 3, 4},
        {Type::Vector, 0.1f, 0.2f, 0.3f, 0.4f},
    };
    // The table counts from 0 and the properties from 1, hence i + 1.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(material.implGetProperty(i + 1)->type, added[i].type);
        expectVector(*material.implGetProperty(i + 1), added[i].x, added[i].y, added[i].z, added[i].w);
    }
    const MaterialProperty& t = *material.implGetProperty(4);
    EXPECT_EQ(t.type, Type::Texture);
    EXPECT_EQ(t.value.texture.texture.value, 77u);
    EXPECT_EQ(t.value.texture.uvOffset[0], 0.0f);
    EXPECT_EQ(t.value.texture.uvOffset[1], 0.0f);
    EXPECT_EQ(t.value.texture.uvScale[0], 1.0f);
    EXPECT_EQ(t.value.texture.uvScale[1], 1.0f);
    EXPECT_EQ(material.getTextureAsset(4).value, 77u);
    EXPECT_EQ(material.implGetProperty(5)->type, Type::Vector4);
    expectVector(*material.implGetProperty(5), 0, 0, 0, 0);

    material.setPropertyVector(5, 5.0f, 6.0f);
    expectVector(*material.implGetProperty(5), 5, 6, 0, 1);
    // Puts 9 everywhere first, so the two-component call has to write z and w itself. Without this
    // line the 0 and 1 left by the previous call would pass.
    material.setPropertyVector(5, Vector4{9, 9, 9, 9});
    material.setPropertyVector(5, Vector2{7, 8});
    expectVector(*material.implGetProperty(5), 7, 8, 0, 1);
    material.setPropertyVector(5, Vector3{1, 2, 3});
    expectVector(*material.implGetProperty(5), 1, 2, 3, 1);
    const float four[4] = {4, 3, 2, 1};
    material.setPropertyVector(5, four);
    expectVector(*material.implGetProperty(5), 4, 3, 2, 1);
    // The float shares its storage with the first vector component: 4 becomes 8, while 3, 2 and 1
    // stay as they were.
    material.setPropertyFloat(5, 8.0f);
    expectVector(*material.implGetProperty(5), 8, 3, 2, 1);
}

// Writes are seen through bit patterns: equal numbers with other bits (0 and
// -0, two NaNs) show whether a write happened.
TEST(MaterialPropertyTest, IfChangedWritesOnlyOnAChangeAndNaNIsAlwaysOne) {
    // Two quiet NaNs that differ only in their lowest bits, so the stored bits tell which of them
    // was written last.
    const float nanA = floatOf(0x7FC00001u), nanB = floatOf(0x7FC00002u);
    DefaultMaterial material;
    // With w = 1 the start value can equal the argument of both forms, the four-component one and
    // the three-component one that implies w = 1.
    int index = material.addProperty("v", Vector4{0, 1, 2, 1});
    // -0 compares equal to 0, so nothing may be written. A write would leave the sign bit set.
    material.setPropertyVectorIfChanged(index, Vector4{-0.0f, 1, 2, 1});
    EXPECT_FALSE(std::signbit(material.implGetProperty(index)->value.vectorValue[0])) << "equal: not written";
    material.setPropertyVectorIfChanged(index, Vector3{-0.0f, 1, 2});
    EXPECT_FALSE(std::signbit(material.implGetProperty(index)->value.vectorValue[0])) << "equal: not written";

    material.setPropertyVector(index, Vector4{nanA, 1, 2, 1});
    // A NaN is unequal to everything, itself included, so the comparison reports a change and nanB
    // replaces nanA.
    material.setPropertyVectorIfChanged(index, Vector4{nanB, 1, 2, 1});
    EXPECT_EQ(bitsOf(material.implGetProperty(index)->value.vectorValue[0]), 0x7FC00002u);
    material.setPropertyVectorIfChanged(index, Vector3{nanA, 1, 2});
    EXPECT_EQ(bitsOf(material.implGetProperty(index)->value.vectorValue[0]), 0x7FC00001u);

    // The three-component form also writes when w is not 1.
    material.setPropertyVector(index, Vector4{0, 1, 2, 5});
    // x, y and z compare equal here and only the stored w of 5 differs from the implied 1. That
    // makes the whole vector get written, which brings in the -0 as well as the new w.
    material.setPropertyVectorIfChanged(index, Vector3{-0.0f, 1, 2});
    expectVector(*material.implGetProperty(index), -0.0f, 1, 2, 1);
    EXPECT_TRUE(std::signbit(material.implGetProperty(index)->value.vectorValue[0]));
}

// An index outside 1..count (0 is what a failed lookup returns) writes
// nothing; before the mend, index 0 wrote in front of the array.
TEST(MaterialPropertyTest, IndicesOutsideTheTableWriteNothing) {
    // Two properties make 1 and 2 the valid indices, so 3 is the first one past the end. Their
    // distinct values show whether a stray write landed in either.
    DefaultMaterial material;
    material.addProperty("a", Vector4{1, 2, 3, 4});
    material.addProperty("b", Vector4{5, 6, 7, 8});
    const int missing = material.getPropertyIndex("missing");
    ASSERT_EQ(missing, 0);
    for (int index : {missing, -1, 3, 1000}) {
        material.setPropertyFloat(index, 9.0f);
        material.setPropertyVector(index, 9.0f, 9.0f);
        material.setPropertyVector(index, Vector2{9, 9});
        material.setPropertyVector(index, Vector3{9, 9, 9});
        material.setPropertyVector(index, Vector4{9, 9, 9, 9});
        const float nine[4] = {9, 9, 9, 9};
        material.setPropertyVector(index, nine);
        material.setPropertyVectorIfChanged(index, Vector3{9, 9, 9});
        material.setPropertyVectorIfChanged(index, Vector4{9, 9, 9, 9});
        EXPECT_EQ(material.implGetProperty(index), nullptr) << index;
        // The cast selects the const overload, which has to check the range just as the other one
        // does.
        EXPECT_EQ(static_cast<const DefaultMaterial&>(material).implGetProperty(index), nullptr) << index;
        // Reading a texture through a bad index gives asset id 0.
        EXPECT_EQ(material.getTextureAsset(index).value, 0u) << index;
    }
    expectVector(*material.implGetProperty(1), 1, 2, 3, 4);
    expectVector(*material.implGetProperty(2), 5, 6, 7, 8);
    EXPECT_STREQ(material.implGetProperty(1)->name, "a");
}

TEST(MaterialPropertyTest, SwapPropertiesExchangesTheArrayAndRebuildsHashes) {
    DefaultMaterial material;
    material.addProperty("old", 1.0f);
    const std::string longName(24, 'x');
    // Built by hand with init, not through addProperty, so no hashes come along with this array
    // and the material has to make its own.
    DynArray<MaterialProperty> incoming;
    for (const char* name : {"first", "second", longName.c_str()}) {
        MaterialProperty property;
        property.init(name);
        property.type = Type::Float;
        incoming.push_back(property);
    }
    // Taken before the swap. Finding the same address in the material afterwards proves that the
    // storage itself changed hands and no elements were copied.
    const MaterialProperty* incomingData = incoming.data();
    material.swapProperties(incoming);
    EXPECT_EQ(material.properties.data(), incomingData);
    EXPECT_EQ(material.properties.count(), 3u);
    // The caller gets the material's former array back, its one property and its capacity of 8
    // included.
    ASSERT_EQ(incoming.count(), 1u);
    EXPECT_STREQ(incoming[0].name, "old");
    EXPECT_EQ(incoming.capacity(), 8u);
    // Three and not four: the hash of "old" is dropped, not kept in front of the new ones.
    ASSERT_EQ(material.propertyHashes.count(), 3u);
    EXPECT_EQ(material.getPropertyIndex("first"), 1);
    EXPECT_EQ(material.getPropertyIndex("second"), 2);
    EXPECT_EQ(material.getPropertyIndex("old"), 0);
    // Rebuilt from the stored names: the cut name is found as the empty one.
    EXPECT_EQ(material.getPropertyIndex(longName.c_str()), 0);
    EXPECT_EQ(material.getPropertyIndex(""), 3);
}

TEST(MaterialPropertyTest, ColourConversions) {
    MaterialProperty property;
    property.init("c");
    // 0.04045 is where the sRGB curve leaves its linear part: 0.04045 / 12.92 gives 0.0031308. The
    // values 1 and 0 must map to themselves.
    const float values[4] = {0.04045f, 1.0f, 0.0f, 0.25f};
    memcpy(property.value.vectorValue, values, sizeof(values));
    Vector3 exact = property.colorSRGBToLinear3();
    EXPECT_NEAR(exact.x, 0.0031308, 1e-6);
    EXPECT_NEAR(exact.y, 1.0, 1e-6);
    EXPECT_EQ(exact.z, 0.0f);

    // Against the sRGB decoding in double precision, above the linear part.
    const float mid[4] = {0.5f, 0.2f, 0.9f, 0.75f};
    memcpy(property.value.vectorValue, mid, sizeof(mid));
    Vector3 decoded = property.colorSRGBToLinear3();
    // Walks x, y and z through one pointer, which relies on the three members lying next to each
    // other.
    const float* got = &decoded.x;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got[i], std::pow((double(mid[i]) + 0.055) / 1.055, 2.4), 1e-6) << i;
    }
    // The four-component form uses a cubic fit instead of the power. For 0.5 the fit gives about
    // 0.21497 and the exact curve 0.21404, far more apart than the tolerance of 1e-6, so one
    // cannot stand in for the other.
    Vector4 fitted = property.colorSRGBToLinear();
    const float* cubic = &fitted.x;
    for (int i = 0; i < 3; ++i) {
        double c = mid[i];
        EXPECT_NEAR(cubic[i], c * (c * (c * 0.30530602 + 0.6821711) + 0.012522878), 1e-6) << i;
    }
    // Alpha is not a colour value and passes through unconverted.
    EXPECT_EQ(fitted.w, 0.75f);
}

TEST(MaterialPropertyTest, JobKeysOrderByBucketThenShaderAndDepth) {
    // The top three bits hold the bucket: 3 << 29 gives 0x60000000 in the upper half. Buckets 0 to
    // 2 put the low 29 bits of the shader id below it, so 0x23456789 becomes 0x03456789. The lower
    // half holds the bits of the depth, which order like the numbers when these are not negative.
    // Buckets 3 and 4 invert them, 0x3F800000 to 0xC07FFFFF, so that larger depths sort first.
    struct Case {
        uint32_t bucket;
        uint64_t shaderProgram;
        float depth;
        uint64_t key;
    } const cases[] = {
        {3, 0, 1.0f, 0x60000000C07FFFFFull},
        {1, ~0ull, 1.0f, 0x3FFFFFFF3F800000ull},
        {0, 0x123456789ull, 0.5f, 0x034567893F000000ull}, // the low half's low 29 bits
        {2, 0xE0000001ull, 0.0f, 0x4000000100000000ull},
        {4, ~0ull, 0.0f, 0x80000000FFFFFFFFull},          // no shader bits in buckets 3-4
    };
    for (const Case& c : cases) {
        DefaultMaterial material;
        material.sortBucket = c.bucket;
        material.shaderProgram = AssetID{c.shaderProgram};
        EXPECT_EQ(material.getJobKey(c.depth, 0), c.key) << c.bucket;
    }
}

// GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST(MaterialPropertyDeathTest, SortBucketAboveFourStops) {
    DefaultMaterial material;
    // The first value that is refused, although it would still fit in the three bucket bits.
    material.sortBucket = 5;
    EXPECT_FATAL(material.getJobKey(1.0f, 0), "Invalid material sort bucket");
    // 8 needs a fourth bit. Shifted into the key, that bit would fall off the top and the job
    // would sort as bucket 0.
    material.sortBucket = 8;
    EXPECT_FATAL(material.getJobKey(1.0f, 0), "Invalid material sort bucket");
}

} // namespace
