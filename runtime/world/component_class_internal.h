// The record layout walk that component classes, their layout descriptions
// and the world file share.
#pragma once

#include <cstdint>

#include "world/component_class.h"

namespace yorla::impl_entity {

// A padding element counts its bits in a u8.
constexpr uint64_t k_maxPaddingBytes = 32;

uint64_t combineHash(uint64_t h, uint64_t v);

struct AttributeLayout {
    uint32_t index;
    uint64_t alignment;
    uint64_t bytes;
    uint64_t previousEnd; // where the attribute before ends
    uint64_t offset;
};

// Walks the attributes in order, in 64 bits so that no size or alignment wraps.
class ClassLayout {
public:
    explicit ClassLayout(const ComponentClass& cls);
    bool next(AttributeLayout& out);
    // Valid once next has returned false.
    uint64_t recordSize() const;
    uint64_t end() const { return m_next; }

private:
    const ComponentClass& m_class;
    uint32_t m_index;
    uint64_t m_next;
    uint64_t m_alignment;
};

// A data error (the classes are read from a file) on a kind above 5 or a gap
// a padding element cannot describe, naming the class and the attribute.
void checkComponentClass(const ComponentClass& cls);

} // namespace yorla::impl_entity
