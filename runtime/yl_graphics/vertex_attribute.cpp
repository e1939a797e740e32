/*
 * Classifies vertex attribute identifiers and converts element types to and from their short text
 * names. Semantics come from comparing the 64-bit identifier with the fixed ones, then from a
 * range and step test for texture coordinates. Both directions of the type conversion stop the
 * program through the same failure function.
 */
#include "yl_graphics/vertex_attribute.h"

#include "yl_core/string_functions.h"
#include "yl_graphics/vertex_internal.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

// The three entries add up to 64 + 6 x 8 + 16 = 128 bits, the 16 bytes of a stored record.
const PODElement k_podVertexAttributeElements[3] = {
    {1, PODElement::Unsigned, 64},
    {6, PODElement::Unsigned, 8},
    {1, PODElement::Padding, 16},
};
const PODDescription k_podVertexAttribute{3, k_podVertexAttributeElements};

namespace {

// Indexed by the type's number, so the order must follow the Type enum. Slot 0 only fills the
// place of None.
const char* const k_typeNames[9] = {"", "f", "d", "b", "s", "i", "ub", "us", "ui"};

bool isTextureCoord(uint64_t identifier) {
    uint64_t first = VertexAttribute::k_textureCoord0Identifier;
    uint64_t step = VertexAttribute::k_textureCoordStep;
    // The lower bound is tested first so that the subtraction cannot wrap. A distance of 101306 is
    // 2 x 50653 and passes as coordinate 2; 101307 leaves a remainder of 1 and fails.
    return identifier >= first && identifier - first < step * VertexAttribute::k_maxTextureCoords &&
           (identifier - first) % step == 0;
}

} // namespace

void vertex_failInvalidType() {
    ylErr_callFatalHandler("", 0, "Invalid vertex attribute type");
}

bool VertexAttribute::isGeneric() const {
    // Blend weights and blend indices have semantics of their own, yet count as generic here.
    return vertexAttributeIdentifierToSemantic(identifier) == VertexAttributeSemantic::Generic ||
           identifier == k_blendWeightIdentifier || identifier == k_blendIndicesIdentifier;
}

VertexAttributeSemantic VertexAttribute::semantic() const {
    return vertexAttributeIdentifierToSemantic(identifier);
}

VertexAttributeSemantic vertexAttributeIdentifierToSemantic(uint64_t identifier) {
    switch (identifier) {
    case VertexAttribute::k_positionIdentifier:
        return VertexAttributeSemantic::Position;
    case VertexAttribute::k_normalIdentifier:
        return VertexAttributeSemantic::Normal;
    case VertexAttribute::k_colorIdentifier:
        return VertexAttributeSemantic::Color;
    case VertexAttribute::k_blendWeightIdentifier:
        return VertexAttributeSemantic::BlendWeight;
    case VertexAttribute::k_blendIndicesIdentifier:
        return VertexAttributeSemantic::BlendIndices;
    default:
        return isTextureCoord(identifier) ? VertexAttributeSemantic::TextureCoord
                                          : VertexAttributeSemantic::Generic;
    }
}

const char* vertexAttributeTypeToString(uint8_t type) {
    // Checked before the lookup, because the type is a plain byte and the table has nine entries.
    if (type < 1 || type > 8) {
        vertex_failInvalidType();
    }
    return k_typeNames[type];
}

VertexAttributePOD::Type vertexAttributeTypeFromString(StringView text) {
    // The length picks the group of names, so a lone "u" or a longer text such as "ubx" falls
    // through to the failure at the end.
    if (text.size == 1) {
        switch (text.data[0]) {
        case 'f':
            return VertexAttributePOD::Float;
        case 'd':
            return VertexAttributePOD::Double;
        case 'b':
            return VertexAttributePOD::Byte;
        case 's':
            return VertexAttributePOD::Short;
        case 'i':
            return VertexAttributePOD::Int;
        default:
            break;
        }
    } else if (text.size == 2 && text.data[0] == 'u') {
        switch (text.data[1]) {
        case 'b':
            return VertexAttributePOD::UByte;
        case 's':
            return VertexAttributePOD::UShort;
        case 'i':
            return VertexAttributePOD::UInt;
        default:
            break;
        }
    }
    vertex_failInvalidType();
}

DynString vertexAttributeToString(const VertexAttributePOD& attribute) {
    // Looked up first, so a bad type stops the program before any text is built.
    const char* typeName = vertexAttributeTypeToString(attribute.type);
    DynString name = cc12_decode(attribute.identifier);
    char text[64];
    // The count goes in as a raw byte (3 gives 0x03), so the length comes from
    // the formatter: a count of 0 is a byte of the text, not its end.
    int length = str_format(text, "%s(%c%s)", name.data, char(attribute.count), typeName);
    return DynString(text, uint64_t(length));
}

} // namespace yorla
