// A fixed 256-byte text builder for the stack: log lines, labels, debug text.
// It never allocates and never overflows: text that does not fit is cut back
// to a whole UTF-8 character, and at most 254 bytes are ever held.
#pragma once

#include <cstdint>

namespace yorla {

struct Formatter {
    uint8_t length; // bytes held, 0-254
    char text[255]; // NUL-terminated at length

    Formatter() : length(0) { text[0] = 0; }
    explicit Formatter(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Appends formatted text. When it does not fit, the cut also drops the
    // last character that would have fitted.
    Formatter& format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Appends up to 254 - length bytes, cut before a character that would not
    // fit whole.
    void write(const char* bytes, uint64_t n);
    void write(char c);
    void write(bool value); // "true" / "false", cut as above
    void write(signed char value) { format("%d", value); }
    void write(unsigned char value) { format("%d", value); }
    void write(short value) { format("%hd", value); }
    void write(unsigned short value) { format("%hu", value); }
    void write(int value) { format("%d", value); }
    void write(unsigned int value) { format("%u", value); }
    void write(long value) { format("%ld", value); } // the platform's 64-bit types
    void write(unsigned long value) { format("%lu", value); }
    void write(long long value) { format("%lld", value); }
    void write(unsigned long long value) { format("%llu", value); }
    void write(float value) { format("%g", double(value)); }
    void write(double value) { format("%lg", value); }
    void write(const void* pointer) { format("%p", pointer); }
};

static_assert(sizeof(Formatter) == 256);

namespace Formatters {
// "0x" and the pointer as ylStr_format writes it; a null pointer is "nullptr"
// when size >= 8 and the empty text otherwise. Returns the length written.
int formatPointer(const void* pointer, char* buffer, int size);
} // namespace Formatters

} // namespace yorla
