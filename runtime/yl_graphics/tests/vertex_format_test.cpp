/*
 * Checks how vertex attributes are named, packed into a vertex format and turned into GPU and POD
 * descriptions. The attribute cases come first, and the format cases build on them: adding,
 * removing or joining attributes yields new offsets, flags and a vertex size, and a hash taken of
 * the text form. The layout cases then check the GPU side on its own. Expected numbers are written
 * out as literals, so a changed identifier, flag bit or format code shows up as a failure. Calls
 * that must stop the program run inside EXPECT_FATAL, with the message they stop with.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "geometry_test_support.h"
#include "yl_graphics/vertex_format.h"
#include "yl_runtime/yl_hash.h"

using namespace yorla;

namespace {

// Neighbouring texture coordinates lie 50653 (0xc5dd) apart, so coordinate i is k_coord0 + 50653 *
// i: coordinate 1 ends in c7c270, which is c6fc93 + c5dd.
constexpr uint64_t k_coord0 = 0x31c2594cf2c6fc93ull;
constexpr uint64_t k_blendWeight = 0x05bfaaf9521ab1a9ull;
constexpr uint64_t k_blendIndices = 0x05bfaaf119bdca58ull;

// Copies by length and not up to a terminator, because the text holds an attribute's count as a
// raw byte, and that byte can be 0.
std::string text(const DynString& s) {
    return std::string(s.data, s.length);
}

TEST(VertexAttributeTest, TextureCoordinateIdentifiers) {
    struct Case {
        int i;
        uint64_t identifier;
    } cases[] = {
        {0, k_coord0},          {1, 0x31c2594cf2c7c270ull}, {2, 0x31c2594cf2c8884dull}, {3, 0x31c2594cf2c94e2aull},
        {4, 0x31c2594cf2ca1407ull}, {5, 0x31c2594cf2cad9e4ull}, {6, 0x31c2594cf2cb9fc1ull}, {7, 0x31c2594cf2cc659eull},
        {8, 0},                 {-1, 0},                    {INT_MIN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VertexAttribute::textureCoordIdentifier(c.i), c.identifier) << c.i;
    }

    // The reverse lookup has no error value: an identifier that is no coordinate gives 0, the same
    // answer as coordinate 0. A caller that must tell them apart can use the semantic, which is 4
    // for coordinate 0 and 0 for k_coord0 + 1.
    struct Index {
        uint64_t identifier;
        int index;
    } indexes[] = {
        {k_coord0, 0},
        {0x31c2594cf2c7c270ull, 1},
        {0x31c2594cf2cc659eull, 7},
        {0x31c2594cf2cc659eull + 50653, 0}, // an eighth step is no coordinate
        {k_coord0 + 1, 0},                  // between coordinates 0 and 1
        {VertexAttribute::POSITION.identifier, 0},
        {0, 0},
    };
    for (const Index& c : indexes) {
        EXPECT_EQ(VertexAttribute::textureCoordIndex(c.identifier), c.index) << std::hex << c.identifier;
    }
}

TEST(VertexAttributeTest, StaticRecordsSemanticsAndValidity) {
    struct Record {
        const VertexAttribute& attribute;
        uint64_t identifier;
        uint8_t count, type, textureIndex;
    } records[] = {
        {VertexAttribute::POSITION, 0x288a972bb1b98fadull, 3, 1, 0},
        {VertexAttribute::NORMAL, 0x2399fdd8a9d8a8edull, 3, 1, 0},
        {VertexAttribute::COLOR, 0x086e42000f6c5663ull, 4, 6, 0},
        {VertexAttribute::TEXTURE_COORD0, k_coord0, 2, 1, 0},
        {VertexAttribute::TEXTURE_COORD1, 0x31c2594cf2c7c270ull, 2, 1, 1},
    };
    for (const Record& r : records) {
        EXPECT_EQ(r.attribute.identifier, r.identifier);
        EXPECT_EQ(r.attribute.count, r.count);
        EXPECT_EQ(r.attribute.type, r.type);
        EXPECT_EQ(r.attribute.textureIndex, r.textureIndex);
        EXPECT_EQ(r.attribute.offset, 0);
        EXPECT_EQ(r.attribute.index, 0);
        EXPECT_EQ(r.attribute.reserved, 0);
        EXPECT_TRUE(r.attribute.isValid());
    }

    // Semantic and generic are separate answers. Blend weights and blend indices have semantics of
    // their own, 5 and 6, and still count as generic, so isGeneric cannot be replaced by a test
    // for semantic 0.
    struct Semantic {
        uint64_t identifier;
        int semantic;
        bool generic;
    } semantics[] = {
        {0x288a972bb1b98fadull, 1, false},
        {0x2399fdd8a9d8a8edull, 2, false},
        {0x086e42000f6c5663ull, 3, false},
        {k_coord0, 4, false},
        {0x31c2594cf2cc659eull, 4, false},
        {k_blendWeight, 5, true},
        {k_blendIndices, 6, true},
        {0, 0, true},
        {k_coord0 + 1, 0, true},
        {0x1234, 0, true},
    };
    for (const Semantic& s : semantics) {
        VertexAttribute a(s.identifier, 1, VertexAttributePOD::Float);
        EXPECT_EQ(int(a.semantic()), s.semantic) << std::hex << s.identifier;
        EXPECT_EQ(int(vertexAttributeIdentifierToSemantic(s.identifier)), s.semantic);
        EXPECT_EQ(a.isGeneric(), s.generic) << std::hex << s.identifier;
    }

    EXPECT_FALSE(VertexAttribute().isValid());
    // These three lines leave out the identifier, the count and the type in turn and fill in the
    // other two, which shows that validity needs all three.
    EXPECT_FALSE(attribute(0, 3, VertexAttributePOD::Float).isValid());
    EXPECT_FALSE(attribute(0x1234, 0, VertexAttributePOD::Float).isValid());
    EXPECT_FALSE(attribute(0x1234, 3, VertexAttributePOD::None).isValid());
}

TEST(VertexAttributeTest, TypeNames) {
    // Type t belongs to names[t - 1], from 1 for f to 8 for ui. Both directions run over the same
    // table, so the two functions must stay inverses of each other.
    const char* names[] = {"f", "d", "b", "s", "i", "ub", "us", "ui"};
    for (int type = 1; type <= 8; ++type) {
        EXPECT_STREQ(vertexAttributeTypeToString(uint8_t(type)), names[type - 1]);
        EXPECT_EQ(vertexAttributeTypeFromString(StringView(names[type - 1])), type);
    }
    // Only the first character of a one-character text counts, so a view
    // into a longer text works.
    EXPECT_EQ(vertexAttributeTypeFromString(StringView("fx", 1)), VertexAttributePOD::Float);

    // The refused texts cover extra characters, a lone u that lacks its second letter, the empty
    // text, an unknown letter and a capital: the match is exact in length and case.
    for (const char* bad : {"fx", "u", "", "uix", "x", "uf", "F"}) {
        EXPECT_FATAL(vertexAttributeTypeFromString(StringView(bad)), "Invalid vertex attribute type") << bad;
    }
    EXPECT_FATAL(vertexAttributeTypeToString(0), "Invalid vertex attribute type");
    EXPECT_FATAL(vertexAttributeTypeToString(9), "Invalid vertex attribute type");
}

// The literals with \x03 are split because a hex escape swallows the hex digits that follow: \x03f
// would be the single character 0x3f. Lengths are passed so that std::string does not stop at a
// zero byte; 12 is nine bytes up to the bracket, the count byte, the f and the closing bracket.
TEST(VertexAttributeTest, TextForm) {
    // The count is one raw byte: 3 is 0x03, not the digit.
    EXPECT_EQ(text(vertexAttributeToString(VertexAttribute::POSITION)),
              std::string("position(\x03" "f)", 12));
    EXPECT_EQ(text(vertexAttributeToString(VertexAttribute::COLOR)), std::string("color(\x04ub)", 10));
    EXPECT_EQ(text(vertexAttributeToString(attribute(0, 2, VertexAttributePOD::UInt))),
              std::string("(\x02ui)", 5));
    // A count of 0 is a byte of the text too.
    EXPECT_EQ(text(vertexAttributeToString(attribute(VertexAttribute::NORMAL.identifier, 0, VertexAttributePOD::Short))),
              std::string("normal(\0s)", 10));
    EXPECT_FATAL(vertexAttributeToString(attribute(1, 1, VertexAttributePOD::Type(9))),
                 "Invalid vertex attribute type");
}

// Bits 0, 1 and 2 ask for position, normal and colour, and the value from bit 8 up is the number
// of texture coordinates. So 0x107 means those three and one coordinate, laid out in that order.
TEST(VertexFormatTest, FlagConstructor) {
    VertexFormat full(0x107);
    ASSERT_EQ(full.attributeCount, 4u);
    const uint64_t identifiers[] = {VertexAttribute::POSITION.identifier, VertexAttribute::NORMAL.identifier,
                                    VertexAttribute::COLOR.identifier, k_coord0};
    // Three floats take 12 bytes, the colour four single bytes and a coordinate pair 8. The
    // running sum gives 0, 12, 24 and 28, and ends at the vertex size of 36.
    const uint8_t offsets[] = {0, 12, 24, 28};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(full.attributes[k].identifier, identifiers[k]);
        EXPECT_EQ(full.attributes[k].offset, offsets[k]);
        EXPECT_EQ(full.attributes[k].index, k);
    }
    EXPECT_EQ(full.vertexSize, 36u);
    // The stored flags are derived from the attributes and not copied from the argument: 0x107
    // comes back as 0x10f because a colour of four components adds bit 3.
    EXPECT_EQ(full.flags, 0x10fu);
    EXPECT_EQ(full.positionOffset, 0);
    EXPECT_EQ(full.normalOffset, 12);
    EXPECT_EQ(full.colorOffset, 24);
    EXPECT_EQ(full.textureCoord(0), 28);
    EXPECT_TRUE(full.isValid());

    VertexFormat coords(0x301);
    ASSERT_EQ(coords.attributeCount, 4u);
    EXPECT_EQ(coords.vertexSize, 36u);
    EXPECT_EQ(coords.flags, 0x301u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(coords.attributes[1 + i].identifier, VertexAttribute::textureCoordIdentifier(i));
        EXPECT_EQ(coords.attributes[1 + i].textureIndex, i);
        EXPECT_EQ(coords.textureCoord(i), 12 + 8 * i);
    }

    VertexFormat empty(0);
    EXPECT_EQ(empty.attributeCount, 0u);
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.vertexSize, 0u);
    EXPECT_EQ(empty.hash, 0u);
    EXPECT_EQ(empty.computeHash(), 0u);

    // Eight texture coordinates fit; a ninth stops the caller.
    VertexFormat eight(0x800);
    EXPECT_EQ(eight.attributeCount, 8u);
    EXPECT_EQ(eight.vertexSize, 64u);
    EXPECT_EQ(eight.flags, 0x800u);
    EXPECT_EQ(eight.textureCoord(7), 56);
    EXPECT_FATAL(VertexFormat(0x900), "<empty message>");
}

// Text and hash are built by hand here, which ties the hash to exact bytes: the raw count, one
// space between attributes and the seed 0. A change to the text form changes the hashes with it.
TEST(VertexFormatTest, HashIsMurmurOfTheTextForm) {
    VertexFormat one(0x1);
    std::string position("position(\x03" "f)", 12);
    EXPECT_EQ(text(vertexFormatToString(one)), position);
    EXPECT_EQ(one.hash, ylHash_murmur32(position.data(), position.size(), 0));

    VertexFormat two(0x3);
    std::string both = position + std::string(" normal(\x03" "f)", 11);
    EXPECT_EQ(text(vertexFormatToString(two)), both);
    EXPECT_EQ(two.hash, ylHash_murmur32(both.data(), both.size(), 0));
    // Laying out an unchanged format once more returns the same hash.
    EXPECT_EQ(two.setAttributeOffsets(), two.hash);
}

TEST(VertexFormatTest, OffsetsAndFlagsRules) {
    // The last texture coordinate in list order sets the count; an identifier
    // between two coordinates takes slot 0 and counts too.
    VertexFormat coords = formatOf({attribute(VertexAttribute::textureCoordIdentifier(3), 2, VertexAttributePOD::Float),
                                    attribute(VertexAttribute::textureCoordIdentifier(1), 2, VertexAttributePOD::Float)});
    // Coordinate 1 comes last, so the count is 1 + 1 = 2, though the format also holds coordinate
    // 3. Offsets are filed by coordinate number and not by place in the list.
    EXPECT_EQ(coords.flags, 0x200u);
    EXPECT_EQ(coords.textureCoord(3), 0);
    EXPECT_EQ(coords.textureCoord(1), 8);
    coords.addAttribute(attribute(k_coord0 + 1, 1, VertexAttributePOD::Float));
    // The added identifier resolves to index 0, so the count drops to 0 + 1 = 1 although the
    // format has grown.
    EXPECT_EQ(coords.flags, 0x100u);
    EXPECT_EQ(coords.textureCoord(0), 16);

    // A three-component colour sets bit 2 but not bit 3.
    VertexFormat colour3 = formatOf({attribute(VertexAttribute::COLOR.identifier, 3, VertexAttributePOD::UByte)});
    EXPECT_EQ(colour3.flags, 0x4u);
    EXPECT_EQ(colour3.vertexSize, 3u);

    // Special offsets are written only for attributes present: a removal
    // leaves the old value with the flag cleared.
    VertexFormat format(0x7);
    // Position, normal and colour start at 0, 12 and 24. Without the normal the colour closes up
    // to 12, and bits 0, 2 and 3 remain: 1 + 4 + 8 = 0xd. normalOffset still reads 12, so it means
    // something only while bit 1 is set.
    format.removeAttribute(1);
    EXPECT_EQ(format.attributeCount, 2u);
    EXPECT_EQ(format.flags, 0xdu);
    EXPECT_EQ(format.normalOffset, 12);
    EXPECT_EQ(format.colorOffset, 12);
    EXPECT_EQ(format.attributes[1].index, 1);
    // The entry behind the new end is cleared, so no second copy of the colour stays in the list.
    EXPECT_EQ(format.attributes[2].identifier, 0u);
    format.removeAttribute(0);
    EXPECT_EQ(format.flags, 0xcu);
    EXPECT_EQ(format.colorOffset, 0);
    EXPECT_FATAL(format.removeAttribute(1), "<empty message>");
    EXPECT_FATAL(format.removeAttribute(-1), "<empty message>");

    // The hash is taken of the text form, so a type outside 1..8 cannot get
    // into a format through its operations.
    EXPECT_FATAL(formatOf({attribute(0x1234, 4, VertexAttributePOD::Type(9))}), "Invalid vertex attribute type");
}

TEST(VertexFormatTest, CapacityLimits) {
    VertexFormat sixteen;
    // Sixteen attributes with different identifiers fill the list. One more is refused by
    // addAttribute and by both forms of join.
    for (int i = 0; i < 16; ++i) {
        sixteen.addAttribute(attribute(0x100 + i, 1, VertexAttributePOD::UByte));
    }
    EXPECT_EQ(sixteen.attributeCount, 16u);
    EXPECT_FATAL(sixteen.addAttribute(VertexAttribute::POSITION), "<empty message>");
    EXPECT_FATAL(sixteen.join(VertexAttribute::POSITION), "<empty message>");
    EXPECT_FATAL(sixteen.join(VertexFormat(0x1)), "<empty message>");

    // Offsets are one byte: an attribute may start at 255 but not at 256.
    VertexFormat wide = formatOf({attribute(0x100, 255, VertexAttributePOD::UByte)});
    // The first attribute fills bytes 0 to 254, so this one starts at 255, the largest offset a
    // byte holds, and ends the vertex at 256. The vertex size is not bound to one byte; the start
    // of the next attribute is.
    wide.addAttribute(attribute(0x101, 1, VertexAttributePOD::UByte));
    EXPECT_EQ(wide.attributes[1].offset, 255);
    EXPECT_EQ(wide.vertexSize, 256u);
    EXPECT_FATAL(wide.addAttribute(attribute(0x102, 1, VertexAttributePOD::UByte)), "<empty message>");
}

TEST(VertexFormatTest, LookupJoinAndEquality) {
    VertexFormat format(0x107);
    EXPECT_TRUE(format.hasAttributeWithID(VertexAttribute::COLOR.identifier));
    // A miss has two outcomes: getAttributeInternal returns null and leaves the decision to the
    // caller, while getAttributeWithID stops and names the attribute.
    EXPECT_EQ(format.getAttributeInternal(0x1234), nullptr);
    EXPECT_EQ(format.getAttributeWithID(VertexAttribute::COLOR.identifier).offset, 24);
    EXPECT_FATAL(VertexFormat(0x2).getAttributeWithID(VertexAttribute::POSITION.identifier),
                 "Attribute not found: position");

    // Join with a format keeps one copy of a shared attribute; join with an
    // attribute appends a duplicate.
    VertexFormat a(0x3);
    VertexFormat b = formatOf({VertexAttribute::NORMAL, VertexAttribute::COLOR});
    VertexFormat joined = a.join(b);
    // The shared normal is kept once and the offsets are worked out anew: the colour, which starts
    // at 12 in b, lands at 24.
    EXPECT_EQ(joined, VertexFormat(0x7));
    EXPECT_EQ(joined.colorOffset, 24);
    VertexFormat twice = a.join(VertexAttribute::NORMAL);
    ASSERT_EQ(twice.attributeCount, 3u);
    EXPECT_EQ(twice.attributes[2].identifier, VertexAttribute::NORMAL.identifier);
    EXPECT_EQ(twice.attributes[2].offset, 24);
    EXPECT_EQ(twice.vertexSize, 36u);
    EXPECT_EQ(a.attributeCount, 2u);

    // Order matters to equality and the hash; stored offsets do not.
    VertexFormat reordered = formatOf({VertexAttribute::NORMAL, VertexAttribute::POSITION});
    EXPECT_NE(a, reordered);
    EXPECT_NE(a.hash, reordered.hash);
    VertexFormat shifted = a;
    // Offset, flags and hash are overwritten by hand and the formats still compare equal, so
    // equality looks at what the attributes are and not at derived values. Formats whose fields
    // were written directly can be equal and carry different hashes.
    shifted.attributes[1].offset = 99;
    shifted.flags = 0;
    shifted.hash = 1;
    EXPECT_EQ(a, shifted);
    // Two plus four floats take the same 24 bytes as three plus three, so identifiers and size
    // agree and the counts alone must tell the formats apart.
    VertexFormat fewer = formatOf({attribute(VertexAttribute::POSITION.identifier, 2, VertexAttributePOD::Float),
                                   attribute(VertexAttribute::NORMAL.identifier, 4, VertexAttributePOD::Float)});
    EXPECT_EQ(fewer.vertexSize, a.vertexSize);
    EXPECT_NE(a, fewer);
    VertexFormat typed = formatOf({VertexAttribute::POSITION, attribute(VertexAttribute::NORMAL.identifier, 3,
                                                                        VertexAttributePOD::Int)});
    EXPECT_NE(a, typed);
}

TEST(VertexFormatTest, ToBufferFormat) {
    VertexFormat format(0x107);
    // The added attributes start at 36, 48 and 50: three floats take 12 bytes and two unsigned
    // bytes take 2. The two doubles then bring the stride to 50 + 16 = 66.
    format.addAttribute(attribute(VertexAttribute::textureCoordIdentifier(1), 3, VertexAttributePOD::Float));
    format.addAttribute(attribute(0x1234, 2, VertexAttributePOD::UByte));
    format.addAttribute(attribute(0x1235, 2, VertexAttributePOD::Double));
    VertexBufferFormat gpu = format.toBufferFormat();
    // Floats get 0x2d or 0x2e by their count, unsigned bytes 0x53 and doubles 0. An attribute with
    // format 0 still keeps its entry and offset. The two coordinates share semantic 4 and are told
    // apart by semantic index.
    struct Expected {
        uint8_t format, semantic;
        uint16_t semanticIndex, offset;
    } expected[] = {
        {0x2e, 1, 0, 0}, {0x2e, 2, 0, 12}, {0x53, 3, 0, 24}, {0x2d, 4, 0, 28},
        {0x2e, 4, 1, 36}, {0x53, 0, 0, 48}, {0x00, 0, 0, 50},
    };
    ASSERT_EQ(gpu.attributeCount, 7);
    EXPECT_EQ(gpu.stride, 66);
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(uint8_t(gpu.attributes[k].format), expected[k].format) << k;
        EXPECT_EQ(uint8_t(gpu.attributes[k].semantic), expected[k].semantic) << k;
        EXPECT_EQ(gpu.attributes[k].semanticIndex, expected[k].semanticIndex) << k;
        EXPECT_EQ(gpu.attributes[k].offset, expected[k].offset) << k;
    }
    // Types 1 and 2 are covered above. Of the rest only UByte has a GPU format; the others give 0
    // and do not stop the caller.
    for (int type = 3; type <= 8; ++type) {
        if (type != VertexAttributePOD::UByte) {
            VertexFormat other = formatOf({attribute(0x1234, 4, VertexAttributePOD::Type(type))});
            EXPECT_EQ(uint8_t(other.toBufferFormat().attributes[0].format), 0) << type;
        }
    }
    VertexFormat bad = formatOf({attribute(0x1234, 4, VertexAttributePOD::Float)});
    // Written straight into the field, because addAttribute would already stop on type 9 when it
    // builds the text for the hash.
    bad.attributes[0].type = 9;
    EXPECT_FATAL(bad.toBufferFormat(), "Invalid vertex attribute type");
}

TEST(VertexFormatTest, PODDescription) {
    PODElement elements[16];
    vertexFormatToPODDescription(VertexFormat(0x107), elements);
    const PODElement expected[] = {{3, PODElement::Float, 32},
                                   {3, PODElement::Float, 32},
                                   {4, PODElement::Unsigned, 8},
                                   {2, PODElement::Float, 32}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(elements[k].count, expected[k].count);
        EXPECT_EQ(elements[k].type, expected[k].type);
        EXPECT_EQ(elements[k].bits, expected[k].bits);
    }
    // 3 * 4 + 3 * 4 + 4 * 1 + 2 * 4 = 36, which matches the vertex size of this format, so records
    // read through the description keep step with the vertices.
    EXPECT_EQ(podRecordSize(PODDescription{4, elements}), 36u);
    EXPECT_EQ(podRecordSize(k_podVertexAttribute), 16u);
    VertexFormat doubles = formatOf({VertexAttribute::POSITION, attribute(0x1234, 1, VertexAttributePOD::Double)});
    // Doubles have no POD description and stop the caller, whereas toBufferFormat takes them and
    // gives format 0.
    EXPECT_FATAL(vertexFormatToPODDescription(doubles, elements), "Invalid vertex attribute type");
}

TEST(VertexLayoutTest, AttributeFormatCodes) {
    struct Code {
        uint8_t code;
        uint32_t size, components;
        bool normalized;
    } codes[] = {
        {0x2c, 4, 1, false}, {0x2d, 8, 2, false}, {0x2e, 12, 3, false}, {0x2f, 16, 4, false},
        {0x43, 4, 4, true},  {0x45, 4, 2, true},  {0x47, 8, 4, true},   {0x53, 4, 4, true},
        {0x55, 4, 2, true},  {0x57, 8, 4, true},
    };
    // Sizes are in bytes, so they do not follow from the component count: 0x43 packs four
    // components into 4 bytes and 0x45 only two.
    for (const Code& c : codes) {
        VertexAttributeFormat format = VertexAttributeFormat(c.code);
        EXPECT_EQ(vertexAttributeFormatSize(format), c.size) << std::hex << int(c.code);
        EXPECT_EQ(vertexAttributeFormatComponentCount(format), c.components) << std::hex << int(c.code);
        EXPECT_EQ(vertexAttributeFormatIsNormalized(format), c.normalized) << std::hex << int(c.code);
    }
    EXPECT_EQ(uint8_t(vertexAttrib_formatFromBaseType(32, 3, true)), 0x2e);
    EXPECT_EQ(uint8_t(vertexAttrib_formatFromBaseType(32, 1, true)), 0x2c);
    EXPECT_EQ(uint8_t(vertexAttrib_formatFromBaseType(8, 4, false)), 0x03);
    EXPECT_EQ(uint8_t(vertexAttrib_formatFromBaseType(16, 2, false)), 0x05);
}

TEST(VertexLayoutTest, BufferLayoutRules) {
    VertexBufferLayout layout;
    // With no offset and slot given, an attribute is appended to slot 0: the Float3 ends at 12,
    // the four bytes start there and the stride becomes 16.
    layout.attribute(VertexAttributeFormat::Float3).attribute(VertexAttributeFormat::UNorm8x4);
    EXPECT_EQ(layout.bufferCount, 1u);
    EXPECT_EQ(layout.buffers[0].stride, 16);
    EXPECT_EQ(layout.buffers[0].stepRate, 1u);
    EXPECT_EQ(layout.attributes[1].offset, 12);

    // Slot 2 counts slots 1 and 2 in, fresh; the stride takes the largest end.
    layout.attribute(VertexAttributeFormat::Float2, 8, 2);
    EXPECT_EQ(layout.bufferCount, 3u);
    EXPECT_EQ(layout.buffers[1].stride, 0);
    EXPECT_EQ(layout.buffers[1].stepFunction, VertexBufferLayout::PerVertex);
    EXPECT_EQ(layout.buffers[1].stepRate, 1u);
    EXPECT_EQ(layout.buffers[2].stride, 16);
    // This one ends at byte 4, short of the 16 reached by the Float2 at offset 8, so the stride
    // must not shrink.
    layout.attribute(VertexAttributeFormat::Float1, 0, 2);
    EXPECT_EQ(layout.buffers[2].stride, 16);
    EXPECT_EQ(layout.attributeCount, 4u);
    EXPECT_EQ(layout.attributes[3].bufferIndex, 2);
    layout.checkStride(1, 2);

    // Slot 7 is the last one allowed and brings the number of buffers to eight; slot 8 is refused.
    layout.attribute(VertexAttributeFormat::Float1, 0, 7);
    EXPECT_EQ(layout.bufferCount, 8u);
    EXPECT_FATAL(layout.attribute(VertexAttributeFormat::Float1, 0, 8), "<empty message>");
    VertexBufferLayout full;
    for (int i = 0; i < 16; ++i) {
        full.attribute(VertexAttributeFormat::Float1);
    }
    EXPECT_EQ(full.buffers[0].stride, 64);
    EXPECT_FATAL(full.attribute(VertexAttributeFormat::Float1), "<empty message>");
}

TEST(VertexLayoutTest, BufferFormat) {
    VertexBufferFormat format;
    EXPECT_FALSE(format.isValid());
    // Attributes are appended without gaps, at 0, 12 and 20, for a stride of 28. The last argument
    // is the semantic index, which separates the two coordinates in a search.
    format.attribute(VertexAttributeFormat::Float3, VertexAttributeSemantic::Position, 0);
    format.attribute(VertexAttributeFormat::Float2, VertexAttributeSemantic::TextureCoord, 0);
    format.attribute(VertexAttributeFormat::Float2, VertexAttributeSemantic::TextureCoord, 1);
    EXPECT_TRUE(format.isValid());
    EXPECT_EQ(format.stride, 28);
    const VertexBufferFormat::Attribute* second =
        format.findAttributeBySemantic(VertexAttributeSemantic::TextureCoord, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->offset, 20);
    EXPECT_EQ(format.findAttributeBySemantic(VertexAttributeSemantic::Normal, 0), nullptr);
    format.clear();
    EXPECT_EQ(format.attributeCount, 0);
    EXPECT_EQ(format.stride, 0);
    EXPECT_FALSE(format.isValid());

    // Sixteen attributes fit although three were added before clear, so clear must reset the count
    // as well as the stride.
    for (int i = 0; i < 16; ++i) {
        format.attribute(VertexAttributeFormat::Float1, VertexAttributeSemantic::Generic, uint16_t(i));
    }
    EXPECT_FATAL(format.attribute(VertexAttributeFormat::Float1, VertexAttributeSemantic::Generic, 16),
                 "<empty message>");
}

} // namespace
