// Little-endian byte images of asset files, written out value by value for
// the animation tests' expected files, and a sink that keeps what a writer wrote.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "yl_core/byte_stream.h"
#include "yl_core/s11n_binary.h"

class BytesSink : public yorla::ByteSink {
public:
    uint64_t implWrite(const void* src, uint64_t n) override {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(src), static_cast<const uint8_t*>(src) + n);
        return n;
    }
    std::vector<uint8_t> bytes;
};

// What a writer gives for the animation through the binary token.
template <class Animation>
std::vector<uint8_t> writtenFile(const Animation& animation,
                                 void (*save)(yorla::ByteSink&, yorla::S11nToken&, const Animation&)) {
    BytesSink sink;
    yorla::BinaryS11nToken token;
    save(sink, token, animation);
    return sink.bytes;
}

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
