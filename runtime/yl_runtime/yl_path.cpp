#include "yl_runtime/yl_path.h"

#include <cstring>

namespace {

inline bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

inline bool isSpaceByte(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

inline bool isForbidden(char c) {
    return c == 0 || c == '\n' || c == '\r';
}

inline bool atEnd(const char* p, const char* end) {
    return end ? p == end : *p == 0;
}

} // namespace

int64_t ylStr_pathLeafPos(const char* text, uint64_t length) {
    if (text == nullptr || length == 0) {
        return -1;
    }
    int64_t lastSeparator = -1;
    int64_t colon = -1;
    for (uint64_t i = 0; i < length; ++i) {
        if (isSeparator(text[i])) {
            lastSeparator = int64_t(i);
        } else if (text[i] == ':') {
            if (colon >= 0) {
                return -1;
            }
            colon = int64_t(i);
        }
    }
    if (lastSeparator >= 0) {
        return lastSeparator + 1;
    }
    if (colon < 0) {
        return 0;
    }
    return colon == 0 ? -1 : colon + 1;
}

const char* ylStr_pathLeaf(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    if (path[0] == 0) {
        return path;
    }
    int64_t pos = ylStr_pathLeafPos(path, strlen(path));
    return pos < 0 ? nullptr : path + pos;
}

const char* ylStr_pathExtension(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    const char* dot = strrchr(path, '.');
    return dot ? dot + 1 : path + strlen(path);
}

char* ylStr_pathToPosix(char* text, uint64_t length) {
    for (uint64_t i = 0; i < length; ++i) {
        if (text[i] == '\\') {
            text[i] = '/';
        }
    }
    return text;
}

void ylStr_pathToNative(char* text, uint64_t length, char separator) {
    for (uint64_t i = 0; i < length; ++i) {
        if (isSeparator(text[i])) {
            text[i] = separator;
        }
    }
}

bool ylStr_pathIsValid(const char* text, uint64_t length) {
    if (length == 0) {
        return true;
    }
    if (isSpaceByte(text[0]) || isSpaceByte(text[length - 1])) {
        return false;
    }
    for (uint64_t i = 0; i < length; ++i) {
        if (isForbidden(text[i])) {
            return false;
        }
    }
    return true;
}

bool ylStr_pathIsAbsolute(const char* begin, const char* end) {
    if (begin == nullptr || atEnd(begin, end)) {
        return false;
    }
    if (begin[0] == '/') {
        return true;
    }
    // Read no further than the text goes: c:/ needs three bytes.
    if (atEnd(begin + 1, end) || begin[1] != ':' || atEnd(begin + 2, end)) {
        return false;
    }
    return isSeparator(begin[2]);
}

uint64_t ylStr_pathNormalize(const char* text, uint64_t length, char* output, uint64_t outputSize) {
    if (text == nullptr || length == 0) {
        if (outputSize) {
            output[0] = 0;
        }
        return 0;
    }
    return ylStr_pathNormalizeUnsafe(text, length, output, outputSize);
}

namespace {

// The writer of a normalised path. It fails (and stays failed) when a byte
// would take the last byte of the buffer, which the NUL needs.
struct PathWriter {
    char* out;
    uint64_t size;
    uint64_t n = 0;
    bool failed = false;

    void put(char c) {
        if (n + 1 >= size) {
            failed = true;
            return;
        }
        out[n++] = c;
    }
    bool endsWithSeparator() const { return n > 0 && out[n - 1] == '/'; }
};

} // namespace

uint64_t ylStr_pathNormalizeUnsafe(const char* text, uint64_t length, char* output, uint64_t outputSize) {
    if (outputSize == 0) {
        return 0;
    }
    // Leading and trailing whitespace is not part of the path.
    const char* b = text;
    const char* e = text + length;
    while (b < e && isSpaceByte(*b)) {
        ++b;
    }
    while (e > b && isSpaceByte(e[-1])) {
        --e;
    }
    const uint64_t len = uint64_t(e - b);
    for (uint64_t i = 0; i < len; ++i) {
        if (isForbidden(b[i])) {
            output[0] = 0;
            return 0;
        }
    }

    // Input bytes are read at or ahead of the output position, so the output
    // may be the text itself; a byte already overwritten is only ever read
    // back as a separator or not, which the rewrite keeps.
    PathWriter w{output, outputSize};
    uint64_t i = 0;
    while (i < len && !w.failed) {
        const char c = b[i];
        if (isSeparator(c)) {
            if (!w.endsWithSeparator()) {
                w.put('/');
            }
            ++i;
            continue;
        }
        const bool afterSeparator = i > 0 && isSeparator(b[i - 1]);
        if (c == '.' && afterSeparator) {
            // "/./": the dot and the separator after it go.
            if (i + 1 < len && isSeparator(b[i + 1])) {
                i += 2;
                continue;
            }
            const bool dotDot = i + 1 < len && b[i + 1] == '.' && (i + 2 == len || isSeparator(b[i + 2]));
            if (dotDot) {
                // The component written before: out[start, n - 1) ahead of the
                // separator the output ends with.
                uint64_t start = 0;
                bool removable = w.endsWithSeparator() && w.n >= 2;
                if (removable) {
                    start = w.n - 1;
                    while (start > 0 && w.out[start - 1] != '/') {
                        --start;
                    }
                    const uint64_t componentLength = w.n - 1 - start;
                    const char* component = w.out + start;
                    // Nothing to climb out of: a leading separator (root),
                    // ".", "..", or a drive.
                    removable = componentLength > 0 && !(componentLength == 1 && component[0] == '.') &&
                                !(componentLength == 2 && component[0] == '.' && component[1] == '.') &&
                                component[componentLength - 1] != ':';
                }
                if (!removable) {
                    w.put('.');
                    w.put('.');
                    i += 2;
                    continue;
                }
                const bool last = i + 2 == len;
                i += 2;
                if (start == 0) {
                    // The first component went: the path now starts afresh
                    // and the separator after the dot-dot would lead it.
                    w.n = 0;
                    if (i < len) {
                        ++i;
                    }
                    continue;
                }
                w.n = start;
                if (last && !(start >= 2 && w.out[start - 2] == ':')) {
                    w.n = start - 1;
                }
                continue;
            }
        }
        w.put(c);
        ++i;
    }
    if (w.failed) {
        output[0] = 0;
        return 0;
    }
    // Trailing separators go, except the one of a drive root.
    while (w.n > 0 && w.out[w.n - 1] == '/' && !(w.n >= 2 && w.out[w.n - 2] == ':')) {
        --w.n;
    }
    output[w.n] = 0;
    return w.n;
}

int ylStr_splitCommandLine(char* text, char** tokens, int capacity) {
    if (text == nullptr) {
        return 0;
    }
    int count = 0;
    char* p = text;
    for (;;) {
        while (isSpaceByte(*p)) {
            ++p;
        }
        if (*p == 0) {
            break;
        }
        char* start = p;
        while (*p != 0 && !isSpaceByte(*p)) {
            ++p;
        }
        const bool stored = count < capacity && tokens != nullptr;
        if (stored) {
            tokens[count] = start;
        }
        ++count;
        if (*p == 0) {
            break;
        }
        if (stored) {
            *p = 0;
        }
        ++p;
    }
    return count;
}

bool ylStr_globMatch(const char* text, const char* textEnd, const char* pattern, const char* patternEnd) {
    if (text == nullptr || pattern == nullptr) {
        return false;
    }
    // Backtracking to the latest star only: a later star can take over any
    // run an earlier one would, so this gives the full search's answer
    // without its exponential cost.
    const char* t = text;
    const char* p = pattern;
    const char* starPattern = nullptr;
    const char* starText = nullptr;
    for (;;) {
        if (!atEnd(p, patternEnd) && *p == '*') {
            while (!atEnd(p, patternEnd) && *p == '*') {
                ++p;
            }
            if (atEnd(p, patternEnd)) {
                return true;
            }
            starPattern = p;
            starText = t;
            continue;
        }
        if (atEnd(p, patternEnd)) {
            if (atEnd(t, textEnd)) {
                return true;
            }
        } else if (!atEnd(t, textEnd) && (*p == '?' || *p == *t)) {
            ++p;
            ++t;
            continue;
        }
        if (starPattern == nullptr || atEnd(starText, textEnd)) {
            return false;
        }
        t = ++starText;
        p = starPattern;
    }
}

bool ylStr_globContainsWildcards(const char* begin, const char* end) {
    if (begin == nullptr) {
        return false;
    }
    for (const char* p = begin; !atEnd(p, end); ++p) {
        if (*p == '*' || *p == '?') {
            return true;
        }
    }
    return false;
}
