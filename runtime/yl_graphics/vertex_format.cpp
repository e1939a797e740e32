/*
 * Maintains an ordered attribute list together with the values derived from it: offsets, indices,
 * vertex size, flags and hash. Construction, appending and removal all finish in
 * setAttributeOffsets, which rebuilds those values from the list alone; code that edits the list
 * directly has to call it as well. Lookups scan the list by identifier, and the joins work on a
 * copy that grows through addAttribute. The conversions to text, GPU format and serialisation
 * elements walk the list in order, so entry k of their result belongs to attribute k.
 */
#include "yl_graphics/vertex_format.h"

#include <cstring>

#include "yl_core/string_functions.h"
#include "yl_graphics/vertex_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash.h"

namespace yorla {

namespace {

[[noreturn]] void attributeNotFound(uint64_t identifier) {
    DynString name = cc12_decode(identifier);
    ylErr_callFatalHandler("", 0, "Attribute not found: %s", name.data);
}

} // namespace

VertexFormat::VertexFormat(uint32_t flags_) {
    // Zeroes the unused records too, and gives attributeCount the 0 that the appends below count
    // up from.
    memset(static_cast<void*>(this), 0, sizeof(*this));
    // Flags 0x203 give (0x203 & 0xf00) >> 8 = 2, so the list becomes position, normal and two
    // texture coordinates. The four bits can express up to 15, hence the limit test.
    uint32_t textureCoords = (flags_ & TextureCoordCountMask) >> TextureCoordCountShift;
    if (textureCoords > uint32_t(VertexAttribute::k_maxTextureCoords)) {
        ylAssert_terminate();
    }
    if (flags_ & HasPosition) {
        attributes[attributeCount++] = VertexAttribute::POSITION;
    }
    if (flags_ & HasNormal) {
        attributes[attributeCount++] = VertexAttribute::NORMAL;
    }
    if (flags_ & HasColor) {
        attributes[attributeCount++] = VertexAttribute::COLOR;
    }
    for (uint32_t i = 0; i < textureCoords; ++i) {
        attributes[attributeCount++] =
            VertexAttribute(VertexAttribute::textureCoordIdentifier(int(i)), 2, VertexAttributePOD::Float);
    }
    setAttributeOffsets();
}

// One pass that places each attribute where the previous one ended. Special offsets of absent
// attributes are not reset, so after a removal positionOffset, for instance, may hold an old
// value; check the matching flag before using one.
uint32_t VertexFormat::setAttributeOffsets() {
    const uint64_t firstCoord = VertexAttribute::k_textureCoord0Identifier;
    const uint64_t lastCoord = VertexAttribute::textureCoordIdentifier(VertexAttribute::k_maxTextureCoords - 1);
    flags = 0;
    vertexSize = 0;
    uint64_t offset = 0;
    for (uint64_t k = 0; k < attributeCount; ++k) {
        VertexAttributePOD& attribute = attributes[k];
        uint64_t identifier = attribute.identifier;
        if (identifier == VertexAttribute::k_colorIdentifier) {
            colorOffset = uint8_t(offset);
            flags |= HasColor | (attribute.count == 4 ? uint32_t(HasColor4) : 0u);
        } else if (identifier == VertexAttribute::k_normalIdentifier) {
            normalOffset = uint8_t(offset);
            flags |= HasNormal;
        } else if (identifier == VertexAttribute::k_positionIdentifier) {
            positionOffset = uint8_t(offset);
            flags |= HasPosition;
        } else if (identifier >= firstCoord && identifier <= lastCoord) {
            // Identifiers between the coordinates take slot 0; the last
            // coordinate in list order sets the count.
            uint32_t slot = uint32_t(VertexAttribute::textureCoordIndex(identifier));
            textureCoordOffsets[slot] = uint8_t(offset);
            // The old count is cleared before the new one goes in. Coordinates 0 and 1 give 0x100
            // and then 0x200; merely OR-ing them would leave 0x300, a count of 3.
            flags = (flags & ~uint32_t(TextureCoordCountMask)) | ((slot + 1) << TextureCoordCountShift);
        }
        // The narrowing keeps the value only while starts stay at 255 or below, which addAttribute
        // checks before it appends.
        attribute.offset = uint8_t(offset);
        attribute.index = uint8_t(k);
        offset += vertexAttributeSize(attribute);
        vertexSize = offset;
    }
    hash = computeHash();
    return hash;
}

uint32_t VertexFormat::computeHash() const {
    DynString text = vertexFormatToString(*this);
    return ylHash_murmur32(text.data, text.length, 0);
}

// Linear search in which the first match wins, so a duplicate appended later is never found here.
// The pointer refers to a slot of this format's own array, and after removeAttribute that slot may
// hold a different attribute.
VertexAttributePOD* VertexFormat::getAttributeInternal(uint64_t identifier) {
    for (uint64_t k = 0; k < attributeCount; ++k) {
        if (attributes[k].identifier == identifier) {
            return &attributes[k];
        }
    }
    return nullptr;
}

const VertexAttributePOD* VertexFormat::getAttributeInternal(uint64_t identifier) const {
    // The search itself modifies nothing, so the cast only serves to share one loop between both
    // overloads.
    return const_cast<VertexFormat*>(this)->getAttributeInternal(identifier);
}

VertexAttributePOD& VertexFormat::getAttributeWithID(uint64_t identifier) {
    VertexAttributePOD* attribute = getAttributeInternal(identifier);
    if (attribute == nullptr) {
        attributeNotFound(identifier);
    }
    // The pointer cannot be null here, since attributeNotFound does not return.
    return *attribute;
}

const VertexAttributePOD& VertexFormat::getAttributeWithID(uint64_t identifier) const {
    return const_cast<VertexFormat*>(this)->getAttributeWithID(identifier);
}

// The copied record's offset and index are overwritten by the recomputation, so the caller need
// not fill them in. The returned reference points into this format's list.
VertexAttributePOD& VertexFormat::addAttribute(const VertexAttributePOD& attribute) {
    // Packed: the new attribute starts at the current vertex size.
    if (attributeCount >= k_maxAttributes || vertexSize > k_maxOffset) {
        ylAssert_terminate();
    }
    uint64_t k = attributeCount++;
    attributes[k] = attribute;
    setAttributeOffsets();
    return attributes[k];
}

void VertexFormat::removeAttribute(int index) {
    if (index < 0 || uint64_t(index) >= attributeCount) {
        ylAssert_terminate();
    }
    // With 5 attributes and index 1, the 3 records in slots 2 to 4 move to slots 1 to 3, and the
    // vacated slot 4 is cleared below. Removing the last attribute moves zero bytes.
    memmove(&attributes[index], &attributes[index + 1],
            (attributeCount - uint64_t(index) - 1) * sizeof(VertexAttributePOD));
    --attributeCount;
    attributes[attributeCount] = VertexAttributePOD{};
    setAttributeOffsets();
}

bool VertexFormat::isValid() const {
    if (attributeCount == 0) {
        return false;
    }
    for (uint64_t k = 0; k < attributeCount; ++k) {
        if (!VertexAttribute(attributes[k]).isValid()) {
            return false;
        }
    }
    return true;
}

// Order counts: the same attributes listed in another order compare unequal.
bool VertexFormat::operator==(const VertexFormat& other) const {
    if (vertexSize != other.vertexSize || attributeCount != other.attributeCount) {
        return false;
    }
    for (uint64_t k = 0; k < attributeCount; ++k) {
        const VertexAttributePOD& a = attributes[k];
        const VertexAttributePOD& b = other.attributes[k];
        if (a.identifier != b.identifier || a.count != b.count || a.type != b.type) {
            return false;
        }
    }
    return true;
}

VertexFormat VertexFormat::join(const VertexFormat& other) const {
    VertexFormat result = *this;
    for (uint64_t k = 0; k < other.attributeCount; ++k) {
        // Tested against the growing result, so an identifier that other holds twice is added
        // once. On a shared identifier this format's count and type win, even where other's
        // differ.
        if (!result.hasAttributeWithID(other.attributes[k].identifier)) {
            result.addAttribute(other.attributes[k]);
        }
    }
    return result;
}

VertexFormat VertexFormat::join(const VertexAttribute& attribute) const {
    VertexFormat result = *this;
    result.addAttribute(attribute);
    return result;
}

VertexBufferFormat VertexFormat::toBufferFormat() const {
    VertexBufferFormat result;
    result.attributeCount = uint16_t(attributeCount);
    result.stride = uint16_t(vertexSize);
    for (uint64_t k = 0; k < attributeCount; ++k) {
        const VertexAttributePOD& attribute = attributes[k];
        VertexAttributeFormat format = VertexAttributeFormat::None;
        switch (attribute.type) {
        case VertexAttributePOD::Float:
            // Three floats give 0x2b + 3 = 0x2e, which is Float3. Only counts 1 to 4 land on the
            // named float codes.
            format = VertexAttributeFormat(uint8_t(0x2b + attribute.count));
            break;
        case VertexAttributePOD::UByte:
            format = VertexAttributeFormat::UNorm8x4;
            break;
        case VertexAttributePOD::Double:
        case VertexAttributePOD::Byte:
        case VertexAttributePOD::Short:
        case VertexAttributePOD::Int:
        case VertexAttributePOD::UShort:
        case VertexAttributePOD::UInt:
            // These types keep the format None but still fill their entry, so later attributes
            // stay at the same index as in the list.
            break;
        default:
            vertex_failInvalidType();
        }
        result.attributes[k] = VertexBufferFormat::Attribute{format,
                                                             vertexAttributeIdentifierToSemantic(attribute.identifier),
                                                             attribute.textureIndex, attribute.offset};
    }
    return result;
}

// computeHash hashes exactly this text, so a different separator or order changes the hashes of
// formats with several attributes.
DynString vertexFormatToString(const VertexFormat& format) {
    DynString text;
    for (uint64_t k = 0; k < format.attributeCount; ++k) {
        if (k > 0) {
            text.append(StringView(" ", 1));
        }
        DynString attribute = vertexAttributeToString(format.attributes[k]);
        text.append(StringView(attribute));
    }
    return text;
}

// Elements follow list order without gaps, matching the packed vertex: a three-component "f"
// attribute becomes 3 values of 32 bits, 12 bytes.
void vertexFormatToPODDescription(const VertexFormat& format, PODElement* elements) {
    for (uint64_t k = 0; k < format.attributeCount; ++k) {
        const VertexAttributePOD& attribute = format.attributes[k];
        if (attribute.type == VertexAttributePOD::Float) {
            elements[k] = PODElement{attribute.count, PODElement::Float, 32};
        } else if (attribute.type == VertexAttributePOD::UByte) {
            elements[k] = PODElement{attribute.count, PODElement::Unsigned, 8};
        } else {
            vertex_failInvalidType();
        }
    }
}

} // namespace yorla
