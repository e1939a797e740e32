// Streams for the serialization tests: a sink that keeps every byte and the
// size of each write it was handed, and byte strings written out by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <cstring>

#include "yl_core/byte_stream.h"
#include "yl_core/s11n.h"

// The name code of the chunk name "a".
constexpr uint64_t k_chunkA = 0x027817226572713Dull;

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

struct ReadStringCase {
    bool withBuffer;
    uint64_t capacity;
    const char* kept; // null: nothing stored, not even a NUL
};

// Reads the next stored string as the case says and checks what was kept.
inline void expectReadString(yorla::S11nToken& token, yorla::ByteSource& source, const ReadStringCase& c) {
    char buffer[16];
    memset(buffer, 'z', sizeof(buffer));
    uint64_t n = token.readString(source, c.withBuffer ? buffer : nullptr, c.capacity);
    if (c.kept) {
        EXPECT_EQ(n, strlen(c.kept));
        EXPECT_STREQ(buffer, c.kept);
    } else {
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(buffer[0], 'z');
    }
}
