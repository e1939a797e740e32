// Formatted text, lines, numbers, hexadecimal and four-character codes written
// to a byte sink. A sink that takes fewer bytes than given stops the program
// with "Write error".
#pragma once

#include <cstdint>

#include "yl_core/byte_stream.h"
#include "yl_core/dyn_string.h"
#include "yl_core/string_view.h"

namespace yorla {

// The sink is not owned.
class TextWriter {
public:
    explicit TextWriter(ByteSink* sink_) : sink(sink_) {}
    explicit TextWriter(ByteSink& sink_) : sink(&sink_) {}

    // printf-style output of any length: short output is formatted on the
    // stack, 1024 bytes or more in pages mapped for the call (where pages
    // cannot be mapped, the first 1023 bytes at most, cut at a character).
    void format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // At most 1023 bytes, cut at a character; never maps pages.
    void formatSTB(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Null or empty text writes nothing.
    void write(const char* text);
    // The text (nothing for null) and "\n".
    void writeLine(const char* text);
    void writeLine(const DynString& text);
    void write(int64_t value);
    void write(uint64_t value);
    // Exactly 8 lower-case digits, most significant first, no prefix.
    void writeHex(uint32_t value);
    // Exactly 16 such digits of the address.
    void writeHex(const void* pointer);
    // The code's 4 bytes in memory order, lowest first.
    void writeFourCC(uint32_t code);

    ByteSink* sink;
};

TextWriter& operator<<(TextWriter& writer, const StringView& text);
TextWriter& operator<<(TextWriter& writer, const DynString& text);

// A TextWriter over its own string sink (default allocator).
class StringWriter : public TextWriter {
public:
    StringWriter() : TextWriter(&stringSink) {}
    StringWriter(const StringWriter&) = delete;
    StringWriter& operator=(const StringWriter&) = delete;

    // The text with a NUL after it (not counted in its length).
    char* cString() { return stringSink.cString(); }

    StringSink stringSink;
};

} // namespace yorla
