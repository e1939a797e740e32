/*
 * Derives a component's record size, attribute offsets, hash and POD description from the class's
 * attribute list. No layout is stored: ClassLayout walks the attributes in order, and each query
 * runs a fresh walk, so the results agree with one another and follow any change to the list. The
 * cost is that looking up one offset takes time in proportion to its index.
 */
#include "world/component_class.h"

#include <cstring>

#include "world/component_class_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash.h"

namespace yorla {

namespace {

constexpr uint64_t k_hashSeed = 0x1846c93813baecc9ull;

// Describes one element of a kind: its size and alignment in bytes, then the type and bit count
// that its POD element gets.
struct KindInfo {
    uint8_t bytes;
    uint8_t alignment;
    uint8_t podType;
    uint8_t bits;
};

// Indexed by the value of ComponentAttributeType, so the rows must keep the enum's order. The
// 8-byte kinds are aligned to 4: an int followed by a string takes 12 bytes, without a gap.
constexpr KindInfo k_kinds[k_componentAttributeTypeCount] = {
    {4, 4, PODElement::Signed, 32},   // int
    {4, 4, PODElement::Float, 32},    // float
    {1, 1, PODElement::Unsigned, 8},  // bool
    {8, 4, PODElement::Unsigned, 64}, // string
    {4, 4, PODElement::Unsigned, 32}, // entity
    {8, 4, PODElement::Unsigned, 64}, // asset id
};

uint64_t hashBytes(const void* data, uint64_t length) {
    return ylHash_murmur64(data, length, k_hashSeed);
}

uint64_t hashText(StringView text) {
    return hashBytes(text.data, text.size);
}

// Makes no copy, so the text must outlive the view. Null is handled apart because strlen cannot
// take it.
StringView viewOf(const char* text) {
    return text ? StringView(text, strlen(text)) : StringView();
}

} // namespace

namespace impl_entity {

// h is shifted into the sum as well, so the order of the values counts: the same attributes in
// another order give, in general, another hash.
uint64_t combineHash(uint64_t h, uint64_t v) {
    return h ^ (v + 0x9e3779b97f4a7c17ull + (h << 6) + (h >> 2));
}

ClassLayout::ClassLayout(const ComponentClass& cls) : m_class(cls), m_index(0), m_next(0), m_alignment(1) {}

// Rounds the running end up to the attribute's alignment, by division, so it need not be a power
// of two. For bool, int, bool the offsets are 0, 4 and 8: the int finds the end at 1 and (1 + 3) /
// 4 * 4 is 4. When it returns false, `out` keeps the last attribute's values.
bool ClassLayout::next(AttributeLayout& out) {
    if (m_index >= m_class.attributes.count()) {
        return false;
    }
    const ComponentAttribute& attribute = m_class.attributes[m_index];
    uint8_t kind = uint8_t(attribute.type);
    // An unknown kind must not index the table. Alignment 1 also keeps the division below from
    // dividing by zero.
    uint64_t natural = kind < k_componentAttributeTypeCount ? k_kinds[kind].alignment : 1;
    uint64_t elementBytes = kind < k_componentAttributeTypeCount ? k_kinds[kind].bytes : 0;
    out.index = m_index;
    out.alignment = attribute.alignment != 0 ? attribute.alignment : natural;
    out.bytes = uint64_t(attribute.size) * elementBytes;
    out.previousEnd = m_next;
    out.offset = (m_next + out.alignment - 1) / out.alignment * out.alignment;
    m_next = out.offset + out.bytes;
    if (out.alignment > m_alignment) {
        m_alignment = out.alignment;
    }
    ++m_index;
    return true;
}

// Rounds the end up to the largest alignment met, so that records laid end to end stay aligned:
// bool, int, bool ends at 9 and takes 12 bytes.
uint64_t ClassLayout::recordSize() const {
    if (m_class.attributes.empty()) {
        return 1;
    }
    return (m_next + m_alignment - 1) / m_alignment * m_alignment;
}

// The views carry a length and need no terminator, hence %.*s, which takes that length as an int.
[[noreturn]] static void attributeFatal(const char* format, const ComponentClass& cls, uint32_t index) {
    StringView attribute = cls.attributes[index].name;
    ylErr_callDataErrorHandler(format, int(cls.name.size), cls.name.data, int(attribute.size), attribute.data);
}

void checkComponentClass(const ComponentClass& cls) {
    ClassLayout layout(cls);
    AttributeLayout attribute;
    while (layout.next(attribute)) {
        if (uint8_t(cls.attributes[attribute.index].type) >= k_componentAttributeTypeCount) {
            attributeFatal("Invalid attribute type (%.*s.%.*s)", cls, attribute.index);
        }
        // 31 bytes are 248 bits and still fit a padding element's u8; 32 would be 256.
        if (attribute.offset - attribute.previousEnd >= k_maxPaddingBytes) {
            attributeFatal("Attribute alignment gap too large (%.*s.%.*s)", cls, attribute.index);
        }
    }
    // The gap after the last attribute is reported under that attribute. The empty test comes
    // first because count() - 1 would wrap.
    if (!cls.attributes.empty() && layout.recordSize() - layout.end() >= k_maxPaddingBytes) {
        attributeFatal("Attribute alignment gap too large (%.*s.%.*s)", cls, cls.attributes.count() - 1);
    }
}

} // namespace impl_entity

ComponentClass::ComponentClass(YlAllocator* allocator) : attributes(allocator), typeIndex(255) {}

ComponentClass::~ComponentClass() {
    attributes.dispose();
}

// `size` counts elements, not bytes: an Int attribute of size 3 takes 12 bytes of the record.
void ComponentClass::addAttributeWithValues(const char* attributeName, ComponentAttributeType type, int size,
                                            const char* extraText, const char* attributeComment) {
    ComponentAttribute attribute{};
    attribute.type = type;
    attribute.size = uint32_t(size);
    attribute.extraText = viewOf(extraText);
    attribute.name = viewOf(attributeName);
    attribute.comment = viewOf(attributeComment);
    attribute.typeString = StringView();
    attributes.push_back(attribute);
}

void ComponentClass::addPrivateAttributeWithValues(const char* attributeName, ComponentAttributeType type,
                                                   int size) {
    ComponentAttribute attribute{};
    attribute.type = type;
    attribute.isPrivate = 1;
    attribute.size = uint32_t(size);
    attribute.extraText = StringView();
    attribute.name = viewOf(attributeName);
    attribute.comment = StringView();
    attribute.typeString = StringView();
    attributes.push_back(attribute);
}

size_t ComponentClass::getComponentSizeInBytes() const {
    impl_entity::ClassLayout layout(*this);
    impl_entity::AttributeLayout attribute{};
    // The empty loop is needed: the record's size is known only after the walk has passed the last
    // attribute.
    while (layout.next(attribute)) {
    }
    return size_t(layout.recordSize());
}

size_t ComponentClass::getAttributeOffset(size_t i) const {
    impl_entity::ClassLayout layout(*this);
    impl_entity::AttributeLayout attribute{};
    // next runs before the index is compared, so the loop stops with `attribute` describing
    // attribute i itself.
    while (layout.next(attribute) && attribute.index < i) {
    }
    return size_t(attribute.offset);
}

AssetID ComponentClass::getAssetAttributeValue(const void* record, size_t i) const {
    uint64_t value;
    // Copied and not read through a pointer, since the offset may be a multiple of 4 only. The
    // attribute's kind is not checked, and of an array the first element is read.
    memcpy(&value, static_cast<const uint8_t*>(record) + getAttributeOffset(i), sizeof(value));
    return AssetID(value);
}

StringGUID ComponentClass::getStringAttributeValue(const void* record, size_t i) const {
    StringGUID value;
    memcpy(&value.value, static_cast<const uint8_t*>(record) + getAttributeOffset(i), sizeof(value.value));
    return value;
}

bool ComponentClass::hasAttributeOfType(ComponentAttributeType type) const {
    for (const ComponentAttribute& attribute : attributes) {
        if (attribute.type == type) {
            return true;
        }
    }
    return false;
}

int64_t ComponentClass::lookupAttribute(const char* attributeName) const {
    StringView wanted = viewOf(attributeName);
    for (uint32_t i = 0; i < attributes.count(); ++i) {
        const StringView& candidate = attributes[i].name;
        // Comparing the lengths first keeps a prefix from matching and bounds the memcmp. A null
        // name is looked up as the empty one.
        if (candidate.size == wanted.size && memcmp(candidate.data, wanted.data, wanted.size) == 0) {
            return int64_t(i);
        }
    }
    return -1;
}

uint64_t ComponentClass::getHash() const {
    uint64_t h = hashText(name);
    for (const ComponentAttribute& attribute : attributes) {
        h = impl_entity::combineHash(h, hashText(attribute.name));
        if (attribute.typeString.size != 0) {
            h = impl_entity::combineHash(h, hashText(attribute.typeString));
        }
        // Packed by hand with the kind widened to 4 bytes, so no struct padding enters the hash.
        // The alignment goes in as declared: an int with 0 and one with 4 have the same layout but
        // different keys.
        uint8_t key[12];
        uint32_t kind = uint8_t(attribute.type);
        memcpy(key, &kind, 4);
        memcpy(key + 4, &attribute.size, 4);
        memcpy(key + 8, &attribute.alignment, 4);
        h = impl_entity::combineHash(h, hashBytes(key, sizeof(key)));
    }
    return h;
}

namespace entity {

static PODElement paddingElement(uint64_t bytes) {
    return PODElement{1, PODElement::Padding, uint8_t(bytes * 8)};
}

// bool, int, bool gives five elements: bool, 24 bits of padding, int, bool, 24 bits of padding.
// Two per attribute are enough because the first starts at 0 and has no gap before it, which
// leaves room for the one at the end.
size_t componentClassPODDescription(const ComponentClass& cls, PODElement* out, size_t) {
    if (cls.attributes.empty()) {
        out[0] = paddingElement(1);
        return 1;
    }
    // Must come before the walk: the loop indexes k_kinds with the kind unchecked, and
    // paddingElement relies on gaps below 32 bytes.
    impl_entity::checkComponentClass(cls);
    size_t n = 0;
    impl_entity::ClassLayout layout(cls);
    impl_entity::AttributeLayout attribute{};
    while (layout.next(attribute)) {
        if (attribute.offset > attribute.previousEnd) {
            out[n++] = paddingElement(attribute.offset - attribute.previousEnd);
        }
        const ComponentAttribute& source = cls.attributes[attribute.index];
        const KindInfo& kind = k_kinds[uint8_t(source.type)];
        out[n++] = PODElement{uint16_t(source.size), kind.podType, kind.bits};
    }
    if (layout.recordSize() > layout.end()) {
        out[n++] = paddingElement(layout.recordSize() - layout.end());
    }
    return n;
}

} // namespace entity
} // namespace yorla
