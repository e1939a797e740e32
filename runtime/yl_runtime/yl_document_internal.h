// What the document store shares with the JSON reader inside the runtime.
#pragma once

#include <cstdint>
#include <cstring>

// Whether the `length` bytes at a and at b are equal, compared a word at a time.
inline bool document_sameBytes(const char* a, const char* b, uint32_t length) {
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y) {
            return false;
        }
    }
    for (; i < length; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}
