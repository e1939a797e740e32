// Little-endian byte images of asset files, written out value by value for
// the animation tests' expected files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

struct LeBytes {
    std::string bytes;

    template <class T> LeBytes& value(T v) {
        char raw[sizeof(T)];
        memcpy(raw, &v, sizeof(T)); // the test machines are little-endian
        bytes.append(raw, sizeof(T));
        return *this;
    }
    LeBytes& u8(uint8_t v) { return value(v); }
    LeBytes& i8(int8_t v) { return value(v); }
    LeBytes& u16(uint16_t v) { return value(v); }
    LeBytes& i16(int16_t v) { return value(v); }
    LeBytes& u32(uint32_t v) { return value(v); }
    LeBytes& i32(int32_t v) { return value(v); }
    LeBytes& u64(uint64_t v) { return value(v); }
    LeBytes& f32(float v) { return value(v); }
    // A stored string: u32 length, then the bytes.
    LeBytes& text(const std::string& s) {
        u32(uint32_t(s.size()));
        bytes += s;
        return *this;
    }
    LeBytes& raw(const std::string& s) {
        bytes += s;
        return *this;
    }
};
