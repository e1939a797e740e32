#include "yl_core/formatter.h"

#include <cstdarg>

#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

constexpr uint64_t k_maxLength = sizeof(Formatter::text) - 1;

// Formats at the end of the text into the free bytes; the runtime's cut never
// walks back into the text already held.
void formatAtEnd(Formatter& formatter, const char* fmt, va_list args) {
    int room = int(sizeof(formatter.text)) - formatter.length;
    int kept = ylStr_formatVarArgs(formatter.text + formatter.length, room, fmt, args);
    formatter.length = uint8_t(formatter.length + kept);
}

} // namespace

Formatter::Formatter(const char* fmt, ...) : length(0) {
    text[0] = 0;
    va_list args;
    va_start(args, fmt);
    formatAtEnd(*this, fmt, args);
    va_end(args);
}

Formatter& Formatter::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    formatAtEnd(*this, fmt, args);
    va_end(args);
    return *this;
}

void Formatter::write(const char* bytes, uint64_t n) {
    // Cut like a copy into the free bytes, so a character that would reach
    // the last byte is left out whole and no partial sequence remains.
    uint64_t room = sizeof(text) - length;
    length = uint8_t(length + ylStr_copyTruncateRange(text + length, room, bytes, bytes + n));
}

void Formatter::write(char c) {
    if (length < k_maxLength) {
        text[length++] = c;
        text[length] = 0;
    }
}

void Formatter::write(bool value) {
    if (value) {
        write("true", 4);
    } else {
        write("false", 5);
    }
}

int Formatters::formatPointer(const void* pointer, char* buffer, int size) {
    if (pointer) {
        return ylStr_format(buffer, size, "0x%p", pointer);
    }
    if (size >= 8) {
        return ylStr_format(buffer, size, "nullptr");
    }
    if (size >= 1) {
        buffer[0] = 0;
    }
    return 0;
}

} // namespace yorla
