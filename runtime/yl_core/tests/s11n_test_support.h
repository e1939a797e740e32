// Streams for the serialization tests: a sink that keeps every byte and the
// size of each write it was handed, and byte strings written out by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "yl_core/byte_stream.h"

class RecordingSink : public yorla::ByteSink {
public:
    uint64_t implWrite(const void* src, uint64_t n) override {
        writes.push_back(n);
        bytes.append(static_cast<const char*>(src), n);
        return n;
    }

    std::string bytes;
    std::vector<uint64_t> writes;
};

// Reads a copy of the bytes, so that tests can build them in a temporary.
class BytesSource : public yorla::BufferedSource {
public:
    explicit BytesSource(std::string text) : BufferedSource(nullptr, int64_t(0)), m_bytes(std::move(text)) {
        data = reinterpret_cast<const uint8_t*>(m_bytes.data());
        dataSize = int64_t(m_bytes.size());
    }

private:
    std::string m_bytes;
};

inline std::string bytesOf(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out.push_back(char(uint8_t(v)));
    }
    return out;
}

inline std::string u32Bytes(uint32_t value) {
    return bytesOf(
        {int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF), int(value >> 24)});
}
