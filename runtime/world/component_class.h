// Component classes: the record type of one component, a list of typed
// attributes (each an array of its kind) from which the record's size, the
// attribute offsets and a layout description for serialisation follow. Texts
// are views: the class does not own them (they live in a project's interner
// or in the caller's memory).
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_assets/asset_id.h"
#include "world/world_types.h"
#include "yl_core/dynarray.h"
#include "yl_core/s11n_types.h"
#include "yl_core/string_view.h"

namespace yorla {

enum class ComponentAttributeType : uint8_t {
    Int = 0,     // 4 bytes, aligned 4
    Float = 1,   // 4 bytes, aligned 4
    Bool = 2,    // 1 byte
    String = 3,  // a StringGUID: 8 bytes, aligned 4
    Entity = 4,  // 4 bytes, aligned 4
    AssetID = 5, // 8 bytes, aligned 4
};

constexpr uint8_t k_componentAttributeTypeCount = 6;

struct ComponentAttribute {
    ComponentAttributeType type;
    uint8_t isPrivate;   // bool
    uint8_t isLocalized; // bool: its texts are localised
    uint32_t size;       // elements: 1 for a scalar
    uint32_t alignment;  // bytes; 0: the kind's natural alignment
    StringView extraText; // neither saved nor hashed
    StringView name;
    StringView comment;
    StringView typeString; // the declared type in the game's source; hashed when not empty
};

class ComponentClass {
public:
    // Null allocator: the attribute array grows on the default one.
    explicit ComponentClass(YlAllocator* allocator = nullptr);
    ~ComponentClass();
    ComponentClass(const ComponentClass&) = delete;
    ComponentClass& operator=(const ComponentClass&) = delete;

    // Null texts become empty; alignment 0, not private, not localised, no typeString.
    void addAttributeWithValues(const char* name, ComponentAttributeType type, int size, const char* extraText,
                                const char* comment);
    void addPrivateAttributeWithValues(const char* name, ComponentAttributeType type, int size);

    // Offsets and sizes are computed in 64 bits; a kind above 5 counts as size
    // 0, alignment 1. A class without attributes is 1 byte. i stays below the
    // attribute count.
    size_t getComponentSizeInBytes() const;
    size_t getAttributeOffset(size_t i) const;
    AssetID getAssetAttributeValue(const void* record, size_t i) const;
    StringGUID getStringAttributeValue(const void* record, size_t i) const;
    bool hasAttributeOfType(ComponentAttributeType type) const;
    // The first attribute of exactly that name, or -1.
    int64_t lookupAttribute(const char* name) const;
    // Over the name and each attribute's name, typeString, kind, size and alignment.
    uint64_t getHash() const;

    DynArray<ComponentAttribute> attributes;
    StringView name;
    StringView path;
    StringView comment;
    uint8_t typeIndex; // position in the owning project; 255: in none
};

namespace entity {

// The record's layout as POD elements, a padding element before each gap and
// after the last attribute when the record is longer; returns the count. out
// must hold two elements per attribute (one for a class without attributes).
// capacity is not consulted. Fatal: "Invalid attribute type (%s.%s)" for a
// kind above 5, "Attribute alignment gap too large (%s.%s)" for a gap of 32
// bytes or more (a padding element counts its bits in a u8).
size_t componentClassPODDescription(const ComponentClass& cls, PODElement* out, size_t capacity);

} // namespace entity
} // namespace yorla
