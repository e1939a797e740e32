// Lines, characters, numbers and expected words read from a byte source. Only
// line ends, ASCII whitespace and the UTF-8 byte-order mark are interpreted;
// the rest is bytes. A failing read stops the program with "Read error".
#pragma once

#include <cstdint>

#include "yl_core/byte_stream.h"
#include "yl_core/dyn_string.h"
#include "yl_core/string_view.h"

namespace yorla {

// All state is the source's position; the source is not owned.
class TextReader {
public:
    explicit TextReader(ByteSource* source_) : source(source_) {}
    explicit TextReader(ByteSource& source_) : source(&source_) {}

    bool eof() const { return source->eof(); }
    int64_t bytesLeft() const { return source->size() - source->position; }
    // One byte as a signed value (128-255 come back negative). Test eof()
    // first: at the end a memory source stops with "Read error", a file source
    // reads nothing and gives 0.
    int readChar();
    TextReader& readChar(char& c);
    // Steps back one byte; c is not used.
    void putback(char c) { source->putback(c); }
    // Skips the bytes 9-13 and 32.
    void ignoreWhitespaceASCII();
    // Skips up to and including the first c; without one, to the end.
    void ignoreUntil(char c);

    // One line into the buffer, NUL-terminated. LF, CR, CR LF and NUL end a
    // line and are consumed; bytes read past the line end are given back.
    // count (may be null) is the line's length, or size when the line did not
    // fit and goes on (size - 1 bytes were stored). With size 1 and bytes
    // left, the count is 1 and nothing moves.
    void readLine(char* buffer, uint64_t size, uint64_t* count);
    // The same, cut at the first delimiter (a non-NUL byte) in the line: the
    // delimiter is consumed and the rest of the line is left for the next read.
    void readLine(char* buffer, uint64_t size, char delimiter, uint64_t* count);
    // One whole line of any length, replacing the string's text; read in
    // pieces of 255 bytes.
    void readLine(DynString& line);
    // The same, cut at the delimiter (0: no delimiter).
    void readLine(DynString& line, char delimiter);

    // True, moving past them, when the source continues with exactly these
    // bytes; false, moving nothing, otherwise. Empty text is true.
    bool skipMatch(StringView text) const;
    // At position 0, a leading EF BB BF is skipped (true); else the position
    // is 0 again (false). Anywhere else, or with fewer than 3 bytes, false
    // without reading.
    bool skipBOM() const;

    ByteSource* source;
};

namespace detail {

// Scans one number from a 63-byte window at the position with a scanf format
// that converts it into out and then stores the count consumed ("%lf%n",
// "%i%n", ...). On success the position moves past the number (leading
// whitespace included) and the result is true; otherwise nothing moves. A
// number written with more than 63 characters is cut there.
bool parseNumber(ByteSource& source, void* out, const char* format);

} // namespace detail

} // namespace yorla
