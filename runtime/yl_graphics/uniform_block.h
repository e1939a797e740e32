// The layout of one block of shader constants: up to 32 typed elements with
// their byte offsets and names. A uniform type outside 1..8 in any size
// computation is fatal ("Invalid uniform component type").
#pragma once

#include <cstdint>

#include "yl_core/string_view.h"
#include "yl_graphics/resource_enums.h"

namespace yorla {

class StringInterner;

inline constexpr int k_maxUniformBlockElements = 32;

struct UniformBlockElement {
    UniformType type;
    uint16_t count;  // array length; 0 sizes as 1 except in the static sizeInBytes
    uint16_t offset; // bytes from the block's start

    // Bytes per element x count (0 counted as 1), kept to 16 bits.
    uint16_t sizeInBytes() const;
    // Bytes per element x count exactly as given, kept to 16 bits.
    static uint16_t sizeInBytes(UniformType type, uint16_t count);
};

static_assert(sizeof(UniformBlockElement) == 6);

// Bytes of one element of the type: 4, 8, 12, 16, 16, 36, 64, 4.
uint32_t uniformType_size(UniformType type);

struct UniformBlock {
    const char* elementNames[k_maxUniformBlockElements]; // not owned
    UniformBlockElement elements[k_maxUniformBlockElements];
    uint16_t numElements;
    uint16_t size; // bytes
    uint8_t bindingSlot;

    void clear();
    // Appends {type, count, offset} and sets `size` to that element's end: the
    // last element added decides it, even when it lies before earlier ones.
    // Capacity (32 elements) is the caller's to keep.
    UniformBlock& addUniform(UniformType type, uint16_t count, uint16_t offset, const char* name);
    // The same, naming the element with the interner's copy of `name`.
    UniformBlock& addUniform(UniformType type, uint16_t count, uint16_t offset, const char* name,
                             StringInterner& interner);
    // A block of the one element at offset 0, its size that element's size.
    static UniformBlock fromUniform(const char* name, UniformType type, uint16_t count);
    // The first element whose name has exactly these bytes, or -1.
    int getUniformIndexByName(StringView name) const;
    // Does nothing: no size is checked against the layout.
    void checkSize(uint32_t size) const;
};

} // namespace yorla
