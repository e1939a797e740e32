// Record layouts for serialization: a PODDescription lists a plain record's
// elements in memory order, every gap described by a padding element, so that
// whole arrays of records move with one token call. Descriptions are constant
// data kept beside their record type (k_podName, elements k_podNameElements)
// and are owned by nobody that uses them.
#pragma once

#include <cstdint>

namespace yorla {

struct PODElement {
    enum Type : uint8_t {
        Unsigned = 0, // 8, 16, 32, 64 or 128 bits
        Signed = 1,   // 8, 16, 32, 64 or 128 bits
        Float = 2,    // 32 or 64 bits
        Padding = 3,  // bytes that belong to no value: 8 x the byte count
    };

    uint16_t count; // values in the element
    uint8_t type;
    uint8_t bits; // width of one value
};

struct PODDescription {
    uint16_t count;
    const PODElement* elements;
};

// (count x bits) / 8, truncating: an element of fewer than 8 bits in all
// occupies no byte.
inline uint64_t podElementSize(const PODElement& element) {
    return (uint64_t(element.count) * element.bits) / 8;
}

// The stride between records: the sum of the element sizes.
inline uint64_t podRecordSize(const PODDescription& description) {
    uint64_t size = 0;
    for (uint16_t i = 0; i < description.count; ++i) {
        size += podElementSize(description.elements[i]);
    }
    return size;
}

// True when every element's width is a multiple of 8 bits (and for none).
bool arePODElementsEndianSwappable(const PODDescription& description);
// One padding element of byteCount bytes. bits keeps the low 8 bits of
// 8 x byteCount, so a gap of 32 bytes or more takes several elements.
void initPODPaddingElement(PODElement& element, uint64_t byteCount);

} // namespace yorla
