/*
 * Checks the Base64 functions mostly by round trips: two helpers size a string with the library's
 * own size function, run the conversion into it and require the call to report exactly that size.
 * The results are compared with fixed vectors and with a slow bitwise encoder that shares no code
 * with the library. Later tests cover size calculation, padding in odd places, the overloads that
 * fill an array, and input or buffers that end the process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fatal_capture.h"
#include "yl_core/yl_base64.h"

using namespace yorla;

namespace {

// The string starts full of '?', which isn't in the Base64 alphabet, so a place the encoder fails
// to write shows up in the caller's comparison.
std::string encode(const std::string& bytes) {
    std::string out(base64_encodedSize(bytes.size()), '?');
    EXPECT_EQ(base64_encode(out.data(), out.size(), bytes.data(), bytes.size()), out.size());
    return out;
}

// The decoded size depends on the padding at the end of the text, so the size function needs the
// characters as well as their number.
std::string decode(const std::string& text) {
    std::string out(base64_decodedSize(text.size(), text.data()), '?');
    EXPECT_EQ(base64_decode(out.data(), out.size(), text.data(), text.size()), out.size());
    return out;
}

// A reference encoder that works bit by bit.
std::string referenceEncode(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bits;
    for (unsigned char b : bytes) {
        // Bits are taken from the highest down, the order in which Base64 cuts them into sixes:
        // 'M' is 77 and gives 01001101.
        for (int i = 7; i >= 0; --i) {
            bits += char('0' + ((b >> i) & 1));
        }
    }
    // Zeros fill the last six-bit group. For "M" the 8 bits grow to 12, 010011 and 010000, which
    // are 19 and 16 and so 'T' and 'Q'.
    while (bits.size() % 6 != 0) {
        bits += '0';
    }
    std::string out;
    for (size_t i = 0; i < bits.size(); i += 6) {
        out += alphabet[std::stoi(bits.substr(i, 6), nullptr, 2)];
    }
    // Padding completes the last group of four characters: "TQ" becomes "TQ==". Empty input has
    // size 0 and gets none.
    while (out.size() % 4 != 0) {
        out += '=';
    }
    return out;
}

TEST(Base64, KnownVectors) {
    struct Case {
        const char* bytes;
        const char* text;
    };
    const Case cases[] = {
        {"Man", "TWFu"},       {"Ma", "TWE="},         {"M", "TQ=="},   {"", ""},
        {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.bytes), c.text);
        EXPECT_EQ(decode(c.text), c.bytes);
    }
    // With nothing to convert, a capacity of 0 is enough, and the byte behind the pointer must
    // stay as it was.
    char untouched = 'x';
    EXPECT_EQ(base64_encode(&untouched, 0, "", 0), 0u);
    EXPECT_EQ(base64_decode(&untouched, 0, "", 0), 0u);
    EXPECT_EQ(untouched, 'x');
}

TEST(Base64, EveryByteValueAgainstAReference) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all += char(i);
    }
    // The three lengths leave remainders 2, 0 and 1 when divided by 3, so each kind of tail is
    // checked: two bytes, none and one. The bytes are dropped from the front, so only the run of
    // 256 holds every value.
    for (size_t cut : {size_t(254), size_t(255), size_t(256)}) {
        const std::string bytes = all.substr(256 - cut);
        const std::string text = encode(bytes);
        EXPECT_EQ(text, referenceEncode(bytes)) << cut;
        EXPECT_EQ(decode(text), bytes) << cut;
    }
}

TEST(Base64, Sizes) {
    // Each started group of three bytes costs four characters: 7 bytes make three groups and
    // therefore 12 characters.
    const uint64_t encoded[][2] = {{0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 8}, {5, 8}, {6, 8}, {7, 12}};
    for (const auto& c : encoded) {
        EXPECT_EQ(base64_encodedSize(c[0]), c[1]) << c[0];
    }
    struct Case {
        const char* text;
        uint64_t size;
    };
    // Four characters stand for three bytes, less one for each '=' at the end. "TWFuTQ==" gives 6
    // - 2 = 4, while "TQ==TWFu" keeps all 6 because its padding isn't at the end.
    const Case decoded[] = {
        {"", 0},     {"A", 0},    {"=", 0},    {"==", 0},       {"A=", 0},
        {"AB", 1}, // short texts: only what exists is read
        {"TQ==", 1}, {"TWE=", 2}, {"TWFu", 3}, {"TQ==TWFu", 6}, {"TWFuTQ==", 4},
    };
    for (const Case& c : decoded) {
        // Copied to its own buffer so that a read before the text shows under ASan.
        std::unique_ptr<char[]> text(new char[std::strlen(c.text) + 1]);
        std::strcpy(text.get(), c.text);
        EXPECT_EQ(base64_decodedSize(std::strlen(c.text), text.get()), c.size) << c.text;
    }
}

TEST(Base64, PaddingInsideTheText) {
    // The size comes from the end of the text; decoding stops at the first
    // padded group and writes only its byte.
    char out[8];
    std::memset(out, '#', sizeof(out));
    // The return value is the size computed from the text, 8 / 4 * 3 = 6, not the number of bytes
    // written.
    EXPECT_EQ(base64_decode(out, 6, "TQ==TWFu", 8), 6u);
    EXPECT_EQ(out[0], 'M');
    EXPECT_EQ(std::string(out + 1, 7), "#######");
    // '=' in a group's first two places counts as 64, whose bits above the
    // sixth fall off: "A=AA" gives 0 << 2 | 64 >> 4 = 4, then (64 << 4) & 0xFF = 0, then 0.
    EXPECT_EQ(decode("A=AA"), std::string("\x04\x00\x00", 3));
    // A third '=' with a fourth character: both bytes around it come out.
    std::memset(out, '#', sizeof(out));
    EXPECT_EQ(base64_decode(out, 3, "TQ=B", 4), 3u);
    EXPECT_EQ(out[0], 'M');
    EXPECT_EQ(out[1], char(0x01)); // (64 << 6 | 1) & 0xFF
    // The group's middle byte is left out and its last byte moves up to index 1. Two bytes are
    // written, so the third place keeps its filler although 3 is returned.
    EXPECT_EQ(out[2], '#');
}

TEST(Base64, ArrayForms) {
    DynArray<unsigned char> array;
    // A hundred old elements show that the result replaces the contents: the count must drop to 8
    // and not grow to 108.
    for (unsigned char i = 0; i < 100; ++i) {
        array.push_back(i);
    }
    EXPECT_EQ(base64_encode(array, "foobar", 6), 8u);
    ASSERT_EQ(array.count(), 8u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(array.data()), 8), "Zm9vYmFy");

    EXPECT_EQ(base64_decode(array, "Zm9vYg==", 8), 4u);
    ASSERT_EQ(array.count(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(array.data()), 4), "foob");

    EXPECT_EQ(base64_encode(array, "", 0), 0u);
    EXPECT_EQ(array.count(), 0u);

    // Stopped early: the count stays at the computed size, the rest is 0 and
    // not what the array held before.
    array.clear();
    for (int i = 0; i < 8; ++i) {
        array.push_back(0xEE);
    }
    EXPECT_EQ(base64_decode(array, "TQ==TWFu", 8), 6u);
    ASSERT_EQ(array.count(), 6u);
    EXPECT_EQ(array[0], 'M');
    for (uint32_t i = 1; i < 6; ++i) {
        EXPECT_EQ(array[i], 0) << i;
    }
}

TEST(Base64DeathTest, MisuseIsFatal) {
    char out[16];
    // Lambdas without captures convert to plain function pointers, so each row can carry its own
    // call. The short buffers lack a single byte: "Man" needs 4 characters and gets 3, "Mana"
    // needs 8 and gets 7, "TWFu" needs 3 bytes and gets 2.
    struct Case {
        const char* what;
        void (*call)(char* out);
        const char* message;
    };
    const Case cases[] = {
        {"five characters", [](char* o) { base64_decode(o, 16, "TWFuT", 5); }, "Invalid Base64 input size"},
        {"space", [](char* o) { base64_decode(o, 16, "TW E", 4); }, "Invalid character"},
        {"line break", [](char* o) { base64_decode(o, 16, "TWFu\nTWE", 8); }, "Invalid character"},
        {"url-safe", [](char* o) { base64_decode(o, 16, "TW-_", 4); }, "Invalid character"},
        {"NUL", [](char* o) { base64_decode(o, 16, "TW\0u", 4); }, "Invalid character"},
        {"encode short", [](char* o) { base64_encode(o, 3, "Man", 3); }, "Output buffer too small"},
        {"encode one short", [](char* o) { base64_encode(o, 7, "Mana", 4); }, "Output buffer too small"},
        {"decode short", [](char* o) { base64_decode(o, 2, "TWFu", 4); }, "Output buffer too small"},
        {"array five",
         [](char*) {
             DynArray<unsigned char> a;
             base64_decode(a, "TWFuT", 5);
         },
         "Invalid Base64 input size"},
    };
    for (const Case& c : cases) {
        // The block runs in a child process, so the loop goes on after each fatal call. The
        // expected text is a regular expression, hence the escaped brackets.
        EXPECT_DEATH(
            {
                quietFatalReports();
                c.call(out);
            },
            std::string("FATAL\\[") + c.message + "\\]")
            << c.what;
    }
}

} // namespace
