// The base64 codec.
#include "yl_core/yl_base64.h"

#include <cstring>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t k_pad = 64;
constexpr uint8_t k_invalid = 0xFF;

// Maps a byte to its 6-bit value, to 64 for '=' or to 0xFF for anything else. Of these only 0xFF
// has the top bit set, so decodeGroups can OR four entries and test that single bit.
struct DecodeTable {
    uint8_t index[256];

    constexpr DecodeTable() : index() {
        for (uint8_t& i : index) {
            i = k_invalid;
        }
        for (int i = 0; i < 64; ++i) {
            index[static_cast<uint8_t>(k_alphabet[i])] = static_cast<uint8_t>(i);
        }
        index[static_cast<uint8_t>('=')] = k_pad;
    }
};

constexpr DecodeTable k_decode;

[[noreturn]] void fail(const char* message) {
    ylErr_callFatalHandlerUnformatted("", 0, message);
}

// Decodes after the checks; returns the bytes written.
uint64_t decodeGroups(uint8_t* out, const uint8_t* text, uint64_t n) {
    uint8_t* start = out;
    // Each pass reads four characters, so n must be a multiple of 4; both callers check that
    // first.
    for (uint64_t g = 0; g < n; g += 4) {
        uint32_t i0 = k_decode.index[text[g]], i1 = k_decode.index[text[g + 1]];
        uint32_t i2 = k_decode.index[text[g + 2]], i3 = k_decode.index[text[g + 3]];
        if (((i0 | i1 | i2 | i3) & 0x80) != 0) {
            fail("Invalid character");
        }
        *out++ = static_cast<uint8_t>((i0 << 2) | (i1 >> 4));
        // "TWE=" has the values 19, 22, 4 and 64: the first byte is 76 | 1 = 77, the second is 352
        // | 1 cut to 8 bits = 97, and the pad leaves out the third.
        if (i2 != k_pad) {
            *out++ = static_cast<uint8_t>((i1 << 4) | (i2 >> 2));
        }
        if (i3 != k_pad) {
            *out++ = static_cast<uint8_t>((i2 << 6) | i3);
        }
        // Text after the first padded group is neither decoded nor checked for invalid characters.
        if (i2 == k_pad || i3 == k_pad) {
            break;
        }
    }
    return static_cast<uint64_t>(out - start);
}

uint32_t arrayCount(uint64_t n) {
    // Tested before the cast, which would otherwise cut a larger size down to its low 32 bits.
    if (n > UINT32_MAX) {
        ylMemory_outOfMemory(n);
    }
    return static_cast<uint32_t>(n);
}

} // namespace

uint64_t base64_encodedSize(uint64_t n) {
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters, 0 bytes give 0.
    return (n + 2) / 3 * 4;
}

uint64_t base64_decodedSize(uint64_t n, const char* text) {
    uint64_t padding = 0;
    if (n >= 1 && text[n - 1] == '=') {
        padding = n >= 2 && text[n - 2] == '=' ? 2 : 1;
    }
    uint64_t size = n * 3 / 4;
    // "TWE=" gives 3 - 1 = 2. The comparison keeps the unsigned subtraction from wrapping, as for
    // a lone '=' with size 0 and padding 1.
    return size > padding ? size - padding : 0;
}

uint64_t base64_encode(void* out, uint64_t outSize, const void* data, uint64_t n) {
    uint64_t size = base64_encodedSize(n);
    if (size > outSize) {
        fail("Output buffer too small");
    }
    const uint8_t* in = static_cast<const uint8_t*>(data);
    char* o = static_cast<char*>(out);
    uint64_t whole = n / 3 * 3;
    for (uint64_t i = 0; i < whole; i += 3, o += 4) {
        // The bytes 77, 97, 110 join into 24 bits that split into 19, 22, 5, 46, written as
        // "TWFu".
        uint32_t v = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        o[0] = k_alphabet[v >> 18];
        o[1] = k_alphabet[(v >> 12) & 63];
        o[2] = k_alphabet[(v >> 6) & 63];
        o[3] = k_alphabet[v & 63];
    }
    uint64_t left = n - whole;
    if (left > 0) {
        // A single last byte 77 gives the values 19 and (77 & 3) << 4 = 16, so "TQ==".
        uint32_t b0 = in[whole], b1 = left == 2 ? in[whole + 1] : 0;
        o[0] = k_alphabet[b0 >> 2];
        o[1] = k_alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        o[2] = left == 2 ? k_alphabet[(b1 & 15) << 2] : '=';
        o[3] = '=';
    }
    return size;
}

uint64_t base64_decode(void* out, uint64_t outSize, const void* text, uint64_t n) {
    if (n % 4 != 0) {
        fail("Invalid Base64 input size");
    }
    uint64_t size = base64_decodedSize(n, static_cast<const char*>(text));
    // decodeGroups writes at most `size` bytes, even for text padded inside, so this one check
    // covers all its writes.
    if (size > outSize) {
        fail("Output buffer too small");
    }
    decodeGroups(static_cast<uint8_t*>(out), static_cast<const uint8_t*>(text), n);
    return size;
}

uint64_t base64_encode(DynArray<unsigned char>& out, const void* data, uint64_t n) {
    uint64_t size = base64_encodedSize(n);
    out.resize(arrayCount(size));
    return base64_encode(out.data(), size, data, n);
}

uint64_t base64_decode(DynArray<unsigned char>& out, const void* text, uint64_t n) {
    if (n % 4 != 0) {
        fail("Invalid Base64 input size");
    }
    uint64_t size = base64_decodedSize(n, static_cast<const char*>(text));
    out.resize(arrayCount(size));
    // Calls decodeGroups directly because the raw overload returns the computed size, not the
    // count of bytes written.
    uint64_t written = decodeGroups(out.data(), static_cast<const uint8_t*>(text), n);
    // An early end leaves the rest of the returned size unwritten: no stale bytes.
    if (written < size) {
        std::memset(out.data() + written, 0, size - written);
    }
    return size;
}

} // namespace yorla
