// Test support for the stream, exception and buffer tests: fixture files in a
// temporary directory, and death tests that see a fatal message exactly.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_error.h"

// Byte i of the 40000-byte fixture.
inline uint8_t patternByte(uint64_t i) {
    return uint8_t(i * 31 % 251);
}

inline std::vector<uint8_t> patternBytes(uint64_t offset, uint64_t count) {
    std::vector<uint8_t> bytes(count);
    for (uint64_t i = 0; i < count; ++i) {
        bytes[i] = patternByte(offset + i);
    }
    return bytes;
}

inline void writeFile(const std::string& path, const void* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, file) << path;
    ASSERT_EQ(size, fwrite(data, 1, size, file));
    fclose(file);
}

inline std::string readFile(const std::string& path) {
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return text;
    }
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0) {
        text.append(chunk, n);
    }
    fclose(file);
    return text;
}

// A temporary directory holding: "ten" (the bytes "0123456789"), "big" (40000
// bytes of patternByte), "empty" (0 bytes) and "dir" (a directory). "missing"
// names nothing, and longPath is 1024 bytes long.
class StreamFiles : public testing::Test {
public:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/yl_core_streams_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        s_dir = pattern;
        writeFile(path("ten"), "0123456789", 10);
        std::vector<uint8_t> big = patternBytes(0, 40000);
        writeFile(path("big"), big.data(), big.size());
        writeFile(path("empty"), "", 0);
        ASSERT_EQ(0, mkdir(path("dir").c_str(), 0700));
    }

    static void TearDownTestSuite() {
        std::string command = "rm -rf '" + s_dir + "'";
        EXPECT_EQ(0, system(command.c_str()));
    }

    static std::string path(const char* name) { return s_dir + "/" + name; }

    static std::string longPath() {
        std::string p = s_dir + "/";
        p.append(1024 - p.size(), 'a');
        return p;
    }

    static inline std::string s_dir;
};

// Inside a death test: the fatal handler writes "fatal: <message>" and ends
// the process with 3, so the expectation can name the whole message.
inline int exactFatalHandler(const char* message, const char*, int32_t) {
    fprintf(stderr, "fatal: <%s>\n", message);
    fflush(stderr);
    _exit(3);
}

// A regular expression that matches the text literally.
inline std::string literalPattern(const std::string& text) {
    std::string pattern;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

#define EXPECT_FATAL_EXACT(statement, message)                                                               \
    EXPECT_EXIT(                                                                                             \
        {                                                                                                    \
            ylErr_setFatalHandler(exactFatalHandler);                                                        \
            statement;                                                                                       \
        },                                                                                                   \
        testing::ExitedWithCode(3), literalPattern("fatal: <" + std::string(message) + ">"))

// A source that reports a size no buffer can hold.
struct NegativeSize : yorla::ByteSource {
    int64_t size() const override { return -1; }
    int implRead(void*, uint64_t* n) override {
        *n = 0;
        return 0;
    }
};
