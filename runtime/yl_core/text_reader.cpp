/*
 * Turns a byte source into lines, single bytes, numbers and matched words by reading ahead in
 * blocks and then setting the source's position to the byte after what was used. The peek helper
 * leaves the position alone, so its callers add the bytes they accept; after a plain read, bytes
 * that must be given back are returned by setting the position again. The growing-string readLine
 * is built on the fixed-buffer one, and the delimiter form cuts a line that was already read.
 */
#include "yl_core/text_reader.h"

#include <cstdio>
#include <cstring>

#include "yl_core/stream_internal.h"
#include "yl_runtime/yl_string.h"

namespace yorla {

namespace {

constexpr uint64_t k_skipBlock = 1024;
constexpr uint64_t k_matchBlock = 256;
constexpr uint64_t k_linePiece = 256;
constexpr uint64_t k_numberWindow = 63;

uint64_t bytesAfterPosition(const ByteSource& source) {
    const int64_t left = source.size() - source.position;
    return left > 0 ? uint64_t(left) : 0;
}

// Copies up to n bytes from the position without moving it; returns the count
// the source delivered (a file source near a shrunken end may give fewer).
uint64_t peek(ByteSource& source, void* dst, uint64_t n) {
    const uint64_t left = bytesAfterPosition(source);
    uint64_t count = n < left ? n : left;
    if (count == 0) {
        return 0;
    }
    if (source.implRead(dst, &count) != 0) {
        streamDataError("Read error");
    }
    return count;
}

inline bool isWhitespace(uint8_t c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// Skips while the predicate holds; returns with the position on the first
// byte where it does not, or at the end.
template <class Skip> void skipWhile(ByteSource& source, Skip skip) {
    uint8_t block[k_skipBlock];
    for (;;) {
        const uint64_t n = peek(source, block, sizeof(block));
        if (n == 0) {
            return;
        }
        for (uint64_t i = 0; i < n; ++i) {
            if (!skip(block[i])) {
                source.position += int64_t(i);
                return;
            }
        }
        source.position += int64_t(n);
    }
}

} // namespace

int TextReader::readChar() {
    char c = 0;
    source->read(&c, 1);
    return static_cast<signed char>(c);
}

TextReader& TextReader::readChar(char& c) {
    c = static_cast<char>(readChar());
    return *this;
}

void TextReader::ignoreWhitespaceASCII() {
    skipWhile(*source, isWhitespace);
}

// The predicate accepts the matching byte too and refuses the one after it: for "ab;c" and ';' the
// position ends on c. found lives outside the predicate, so a match on the last byte of one block
// still stops at the first byte of the next.
void TextReader::ignoreUntil(char c) {
    bool found = false;
    skipWhile(*source, [&](uint8_t byte) {
        if (found) {
            return false;
        }
        found = byte == uint8_t(c);
        return true;
    });
}

void TextReader::readLine(char* buffer, uint64_t size, uint64_t* count) {
    uint64_t lineCount = 0;
    if (size == 0) {
        // No room even for the NUL: nothing is read or written.
        if (count) {
            *count = 0;
        }
        return;
    }
    const int64_t start = source->position;
    const uint64_t remaining = bytesAfterPosition(*source);
    const uint64_t m = size - 1 < remaining ? size - 1 : remaining;
    if (m == 0) {
        buffer[0] = 0;
        if (count) {
            *count = (size == 1 && remaining > 0) ? 1 : 0;
        }
        return;
    }
    source->read(buffer, m);
    buffer[m] = 0;

    uint64_t consumed = m;
    // The first LF, then a CR or NUL before it: three vector scans beat one
    // byte loop on lines of ordinary length.
    const void* lineFeed = memchr(buffer, '\n', m);
    uint64_t end = lineFeed ? uint64_t(static_cast<const char*>(lineFeed) - buffer) : m;
    // Each scan is limited to the end found so far, so the earliest of the three endings wins.
    if (const void* cr = memchr(buffer, '\r', end)) {
        end = uint64_t(static_cast<const char*>(cr) - buffer);
    }
    end = strnlen(buffer, end);
    if (end < m) {
        const char ending = buffer[end];
        buffer[end] = 0;
        consumed = end + 1;
        if (ending == '\r') {
            if (end + 1 < m) {
                if (buffer[end + 1] == '\n') {
                    consumed = end + 2;
                }
            } else if (uint64_t(start) + m < uint64_t(source->size())) {
                // The CR was the last byte read: its LF may follow in the source.
                source->position = start + int64_t(m);
                char next = 0;
                // With size 4 and "ab\r\n" the buffer takes "ab\r", so the LF is peeked here and
                // consumed becomes 4; left behind, it would read as an extra empty line.
                if (peek(*source, &next, 1) == 1 && next == '\n') {
                    consumed = m + 1;
                }
            }
        }
        lineCount = end;
    } else {
        // No ending lies in the stored bytes. With size 4, "abc\n" gives count 4 and the LF stays
        // unread, so the next call returns an empty piece that finishes the line; "abc" at the end
        // of the source gives 3.
        lineCount = size - 1 < remaining ? size : remaining;
    }
    source->position = start + int64_t(consumed);
    if (count) {
        *count = lineCount;
    }
}

void TextReader::readLine(char* buffer, uint64_t size, char delimiter, uint64_t* count) {
    const int64_t start = source->position;
    uint64_t lineCount = 0;
    readLine(buffer, size, &lineCount);
    const uint64_t stored = lineCount < size ? lineCount : size - 1;
    const void* cut = size > 1 ? memchr(buffer, delimiter, stored) : nullptr;
    if (cut != nullptr) {
        const uint64_t index = uint64_t(static_cast<const char*>(cut) - buffer);
        buffer[index] = 0;
        lineCount = index;
        // For "a,b\n" and a comma the position becomes start + 2, which also gives back the line
        // end, so "b" is the next line.
        source->position = start + int64_t(index) + 1;
    }
    if (count) {
        *count = lineCount;
    }
}

void TextReader::readLine(DynString& line) {
    readLine(line, 0);
}

// Delimiter 0: no cut (a NUL already ends the line).
void TextReader::readLine(DynString& line, char delimiter) {
    line.length = 0;
    line.data[0] = 0;
    if (source->position >= source->size()) {
        return;
    }
    for (;;) {
        const uint64_t length = line.length;
        if (line.capacity < length + k_linePiece + 1) {
            ylString_reserve(&line, length + k_linePiece + 1);
        }
        uint64_t count = 0;
        if (delimiter != 0) {
            readLine(line.data + length, k_linePiece, delimiter, &count);
        } else {
            readLine(line.data + length, k_linePiece, &count);
        }
        // A 300-byte line comes as a piece with count 256, of which 255 bytes are stored, then one
        // with count 45, giving length 300. Each piece starts on the NUL of the one before and
        // overwrites it.
        if (count < k_linePiece) {
            line.length = length + count;
            line.data[line.length] = 0;
            return;
        }
        line.length = length + k_linePiece - 1;
        line.data[line.length] = 0;
        if (source->position >= source->size()) {
            return;
        }
    }
}

bool TextReader::skipMatch(StringView text) const {
    const int64_t start = source->position;
    uint8_t block[k_matchBlock];
    uint64_t matched = 0;
    while (matched < text.size) {
        const uint64_t want = text.size - matched < k_matchBlock ? text.size - matched : k_matchBlock;
        // A short delivery counts as a mismatch before memcmp can look at unfilled bytes. A
        // 300-byte text is compared as 256 and 44 bytes, and a failure in the second block still
        // returns to start.
        if (peek(*source, block, want) != want || memcmp(block, text.data + matched, want) != 0) {
            source->position = start;
            return false;
        }
        matched += want;
        source->position += int64_t(want);
    }
    return true;
}

bool TextReader::skipBOM() const {
    if (source->position != 0 || source->size() < 3) {
        return false;
    }
    uint8_t mark[3];
    source->read(mark, 3);
    if (mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
        return true;
    }
    source->position = 0;
    return false;
}

namespace detail {

bool parseNumber(ByteSource& source, void* out, const char* format) {
    char window[k_numberWindow + 1];
    const uint64_t n = peek(source, window, k_numberWindow);
    window[n] = 0;
    int consumed = 0;
    // sscanf does not count %n in its result, so 1 means the number was converted; 0 and EOF both
    // leave the position alone. For " 42," with "%i%n" consumed is 3 and the comma is next.
    if (sscanf(window, format, out, &consumed) != 1) {
        return false;
    }
    source.position += consumed;
    return true;
}

} // namespace detail

} // namespace yorla
