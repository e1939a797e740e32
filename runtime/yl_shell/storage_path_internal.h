// The path check shared by the cache and the local directory storage.
#pragma once

#include <cstdint>

namespace yorla {

// White space (tab, LF, VT, FF, CR, space) first or last, or LF, CR or NUL
// within `length`. The empty text passes.
inline bool storage_isRejectedPath(const char* text, uint64_t length) {
    auto isWhiteSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (length == 0) {
        return false;
    }
    if (isWhiteSpace(text[0]) || isWhiteSpace(text[length - 1])) {
        return true;
    }
    for (uint64_t i = 0; i < length; ++i) {
        if (text[i] == '\n' || text[i] == '\r' || text[i] == '\0') {
            return true;
        }
    }
    return false;
}

} // namespace yorla
