// Helpers for the vertex and index buffer tests: formats from attribute
// lists, filling a buffer's block with given values, reading it back, and
// writing little-endian fixtures by hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "yl_graphics/geometry_buffer.h"
#include "yl_graphics/vertex_format.h"

// A fresh block holding the values' bytes.
template <class T> void fillBuffer(yorla::GeometryBuffer& target, const std::vector<T>& values) {
    target.buffer.resizeBufferImpl(values.size() * sizeof(T));
    if (!values.empty()) {
        memcpy(target.buffer.data, values.data(), values.size() * sizeof(T));
    }
}

// The block's contents as values of T.
template <class T> std::vector<T> contents(const yorla::Buffer& buffer) {
    std::vector<T> values(buffer.size / sizeof(T));
    if (!values.empty()) {
        memcpy(values.data(), buffer.data, values.size() * sizeof(T));
    }
    return values;
}

// Little-endian bytes appended field by field; at() reports the offset of the
// next field so that fixtures can check it against the documented layout.
struct FixtureBytes {
    template <class T> FixtureBytes& put(T value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
        return *this;
    }
    FixtureBytes& u8(uint8_t v) { return put(v); }
    FixtureBytes& u16(uint16_t v) { return put(v); }
    FixtureBytes& u32(uint32_t v) { return put(v); }
    FixtureBytes& u64(uint64_t v) { return put(v); }
    FixtureBytes& f32(float v) { return put(v); }
    size_t at() const { return bytes.size(); }

    std::string bytes;
};

inline yorla::VertexAttribute attribute(uint64_t identifier, int count, yorla::VertexAttributePOD::Type type) {
    return yorla::VertexAttribute(identifier, count, type);
}

// The attributes in order, through addAttribute.
inline yorla::VertexFormat formatOf(std::initializer_list<yorla::VertexAttribute> attributes) {
    yorla::VertexFormat format;
    for (const yorla::VertexAttribute& a : attributes) {
        format.addAttribute(a);
    }
    return format;
}
