/*
 * Sizes shader constant types and builds a block's layout by appending to two parallel arrays, one
 * of names and one of elements. Both addUniform forms and fromUniform end in the same append.
 * Lookup scans the names in the order they were added.
 */
#include "yl_graphics/uniform_block.h"

#include <cstring>

#include "yl_core/string_interner.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

uint32_t uniformType_size(UniformType type) {
    switch (type) {
        case UniformType::Float:
        case UniformType::Int:
            return 4;
        case UniformType::Float2:
            return 8;
        case UniformType::Float3:
            return 12;
        case UniformType::Float4:
        case UniformType::Int4:
            return 16;
        case UniformType::Matrix3x3:
            return 36;
        case UniformType::Matrix4x4:
            return 64;
    }
    ylErr_callFatalHandler("", 0, "Invalid uniform component type");
}

uint16_t UniformBlockElement::sizeInBytes(UniformType type, uint16_t count) {
    // The product must stay below 65536: 1023 Matrix4x4 take 65472 bytes, while 1024 would wrap to
    // 0.
    return static_cast<uint16_t>(uniformType_size(type) * count);
}

uint16_t UniformBlockElement::sizeInBytes() const {
    return sizeInBytes(type, count ? count : 1);
}

void UniformBlock::clear() {
    numElements = 0;
    size = 0;
}

UniformBlock& UniformBlock::addUniform(UniformType type, uint16_t count, uint16_t offset, const char* name) {
    UniformBlockElement element = {type, count, offset};
    // A Float3 at offset 16 ends at 28. A count of 0 takes the room of one element here, but is
    // stored as 0.
    uint16_t end = static_cast<uint16_t>(offset + element.sizeInBytes());
    elementNames[numElements] = name;
    elements[numElements] = element;
    ++numElements;
    size = end;
    return *this;
}

UniformBlock& UniformBlock::addUniform(UniformType type, uint16_t count, uint16_t offset, const char* name,
                                       StringInterner& interner) {
    // The block keeps just the pointer, so the interned string has to live as long as the block is
    // used.
    return addUniform(type, count, offset, interner.intern(name));
}

UniformBlock UniformBlock::fromUniform(const char* name, UniformType type, uint16_t count) {
    UniformBlock block{};
    block.addUniform(type, count, 0, name);
    return block;
}

int UniformBlock::getUniformIndexByName(StringView name) const {
    for (int i = 0; i < numElements; ++i) {
        const char* candidate = elementNames[i];
        // Equal lengths are required first, so a prefix does not match. An empty name skips
        // memcmp, which must not be given a null pointer even for 0 bytes.
        if (candidate && strlen(candidate) == name.size &&
            (name.size == 0 || memcmp(candidate, name.data, name.size) == 0)) {
            return i;
        }
    }
    return -1;
}

void UniformBlock::checkSize(uint32_t) const {}

} // namespace yorla
