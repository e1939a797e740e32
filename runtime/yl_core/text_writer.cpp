/*
 * Turns values and printf-style arguments into characters and hands them to a byte sink, without
 * keeping state between calls. The decimal writers go through format, which tries a stack buffer
 * first and repeats the formatting in mapped pages when that was too small. Hexadecimal,
 * four-character codes and plain text bypass the formatter.
 */
#include "yl_core/text_writer.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "yl_runtime/yl_str.h"
#include "yl_runtime/yl_vmem.h"

namespace yorla {

namespace {

constexpr int k_stackText = 1024;
const char k_hexDigits[] = "0123456789abcdef";

void writeHexDigits(ByteSink& sink, uint64_t value, int digits) {
    char text[16];
    // Digits are filled from the right, so leading zeros appear by themselves: 0x1a with 8 digits
    // gives 0000001a. digits must not exceed the 16 characters of text.
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = k_hexDigits[value & 15];
        value >>= 4;
    }
    sink.write(text, uint64_t(digits));
}

} // namespace

void TextWriter::format(const char* fmt, ...) {
    char text[k_stackText];
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first pass uses up args, so the second needs its own copy, which each way out has to
    // end.
    va_copy(again, args);
    const int n = ylStr_formatTruncateVarArgs(text, k_stackText, fmt, args);
    va_end(args);
    if (n < k_stackText) {
        sink->write(text, n > 0 ? uint64_t(n) : 0);
        va_end(again);
        return;
    }
    const uint64_t pageSize = ylMemory_pageSize ? ylMemory_pageSize : 1;
    // The + 1 keeps room for the NUL even when n is a multiple of the page size: n = 8192 with
    // 4096-byte pages maps 12288.
    const uint64_t mappedSize = (uint64_t(n) / pageSize + 1) * pageSize;
    char* pages = static_cast<char*>(ylMemory_mapPages(mappedSize));
    if (pages == nullptr) {
        sink->write(text, strlen(text));
        va_end(again);
        return;
    }
    const int room = mappedSize > uint64_t(INT_MAX) ? INT_MAX : int(mappedSize);
    ylStr_formatTruncateVarArgs(pages, room, fmt, again);
    va_end(again);
    const uint64_t length = uint64_t(n) < uint64_t(room) - 1 ? uint64_t(n) : uint64_t(room) - 1;
    sink->write(pages, length);
    ylMemory_unmapPages(pages, mappedSize);
}

void TextWriter::formatSTB(const char* fmt, ...) {
    char text[k_stackText];
    va_list args;
    va_start(args, fmt);
    const int n = ylStr_formatTruncateVarArgs(text, k_stackText, fmt, args);
    va_end(args);
    if (n <= 0) {
        return;
    }
    // n counts the uncut text, so for cut text strlen is what gives the bytes stored.
    sink->write(text, n < k_stackText ? uint64_t(n) : strlen(text));
}

void TextWriter::write(const char* text) {
    if (text != nullptr) {
        sink->write(text, strlen(text));
    }
}

void TextWriter::writeLine(const char* text) {
    write(text);
    sink->write("\n", 1);
}

void TextWriter::writeLine(const DynString& text) {
    sink->write(text.data, text.length);
    sink->write("\n", 1);
}

void TextWriter::write(int64_t value) {
    format("%lld", static_cast<long long>(value));
}

void TextWriter::write(uint64_t value) {
    format("%llu", static_cast<unsigned long long>(value));
}

void TextWriter::writeHex(uint32_t value) {
    writeHexDigits(*sink, value, 8);
}

void TextWriter::writeHex(const void* pointer) {
    writeHexDigits(*sink, uint64_t(reinterpret_cast<uintptr_t>(pointer)), 16);
}

void TextWriter::writeFourCC(uint32_t code) {
    char bytes[4];
    for (int i = 0; i < 4; ++i) {
        // 0x44434241 gives "ABCD"; shifting keeps this order on hosts of either byte order.
        bytes[i] = char((code >> (8 * i)) & 0xFF);
    }
    sink->write(bytes, 4);
}

TextWriter& operator<<(TextWriter& writer, const StringView& text) {
    writer.sink->write(text.data, text.size);
    return writer;
}

TextWriter& operator<<(TextWriter& writer, const DynString& text) {
    writer.sink->write(text.data, text.length);
    return writer;
}

} // namespace yorla
