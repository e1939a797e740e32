/*
 * Words errors into fixed buffers, records where they arose and compares symbolised stacks.
 * Constructors format the message first, fit in a remark or path, and capture the stack last
 * through init. Cuts made here step back to a character's first byte, so text stays valid UTF-8.
 * Exception keeps raw addresses for later logging, while StackTrace symbolises at once.
 */
#include "yl_core/exception.h"

#include <cstdarg>
#include <cstring>

#include "yl_runtime/yl_str.h"

namespace yorla {

namespace {

constexpr int k_lastIndex = Exception::k_messageSize - 1;

// UTF-8 continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, while a lead byte such as
// 0xC3 gives 0xC0.
bool isContinuation(char c) {
    return (uint8_t(c) & 0xC0) == 0x80;
}

// Steps back from `index` to the first byte of the character that holds it.
uint64_t characterStart(const char* text, uint64_t index) {
    while (index > 0 && isContinuation(text[index])) {
        --index;
    }
    return index;
}

// The full length of the text (0 after a formatting error); what does not fit
// in the message is cut back to a whole character.
int formatMessage(char* message, const char* format, va_list args) {
    message[0] = 0;
    return ylStr_formatSTBVarArgs(message, Exception::k_messageSize, format, args);
}

} // namespace

Exception::Exception() : message{}, frames{}, frameCount(0) {}

Exception::Exception(const char* format, ...) : Exception() {
    va_list args;
    va_start(args, format);
    int full = formatMessage(message, format, args);
    va_end(args);
    if (full >= k_messageSize) {
        // A character across the mark goes whole, so the remark never follows
        // half a character.
        uint64_t kept = strlen(message);
        // 201 bytes kept, 22 of remark and the NUL fill the 224 exactly. A two-byte character
        // starting at 200 moves the remark back to 200.
        uint64_t at = characterStart(message, kept < uint64_t(k_truncatedAt) ? kept : k_truncatedAt);
        memcpy(message + at, k_truncatedText, strlen(k_truncatedText) + 1);
    }
    init();
}

Exception::Exception(const Exception& other) : Exception() {
    *this = other;
}

Exception& Exception::operator=(const Exception& other) {
    if (this == &other) {
        return *this;
    }
    uint64_t length = strnlen(other.message, k_messageSize);
    if (length == uint64_t(k_messageSize)) {
        length = 0;
    }
    memcpy(message, other.message, length);
    message[length] = 0;
    // The fields are public, so the count is bounded before it sizes the copy.
    frameCount = other.frameCount < uint32_t(k_maxFrames) ? other.frameCount : k_maxFrames;
    memcpy(frames, other.frames, frameCount * sizeof(frames[0]));
    return *this;
}

// Must stay a frame of its own: the skip of 1 counts on it, and inlining would lose the caller's
// frame instead.
__attribute__((noinline)) void Exception::init() {
    void* addresses[k_maxFrames];
    // Leaves out the capture's frame and this one.
    frameCount = ylStacktrace_capture(addresses, k_maxFrames, 1, nullptr);
    for (uint32_t i = 0; i < frameCount; ++i) {
        frames[i] = reinterpret_cast<uintptr_t>(addresses[i]);
    }
    __asm__ volatile("" ::: "memory"); // keeps the capture from becoming a tail call
}

void Exception::append(const char* format, ...) {
    uint64_t length = strnlen(message, k_messageSize);
    if (length >= uint64_t(k_lastIndex)) {
        return;
    }
    // A separate buffer lets the arguments point into message itself.
    char text[k_messageSize];
    va_list args;
    va_start(args, format);
    int full = formatMessage(text, format, args);
    va_end(args);
    if (full <= 0) {
        return;
    }
    uint64_t textLength = strlen(text);
    uint64_t room = k_lastIndex - length;
    if (textLength > room) {
        // text[room] is the first byte that would be dropped. With length 220, room is 3; for the
        // bytes a, b, C3, A9 the cut steps from 3 back to 2, and "ab" is appended.
        textLength = characterStart(text, room);
        text[textLength] = 0;
    }
    // Compares the text after the cut. Text cut to nothing is found too, so it returns here.
    if (strstr(message, text) != nullptr) {
        return;
    }
    memcpy(message + length, text, textLength + 1);
}

void Exception::logStackTrace(YlLogLevel level) const {
    void* addresses[k_maxFrames];
    uint32_t count = frameCount < uint32_t(k_maxFrames) ? frameCount : k_maxFrames;
    for (uint32_t i = 0; i < count; ++i) {
        addresses[i] = reinterpret_cast<void*>(uintptr_t(frames[i]));
    }
    ylStacktrace_log(level, addresses, count, 16);
}

FileException::FileException(const char* path, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int full = formatMessage(message, format, args);
    va_end(args);
    // A message of 100 bytes takes a path of up to 116: 100 + 116 + 7 = 223. Passing the test also
    // means the message was not cut, so message + full is its NUL.
    if (path != nullptr && path[0] != 0 && full + strlen(path) + 7 <= uint64_t(k_lastIndex)) {
        ylStr_format(message + full, k_messageSize - full, " (in %s)", path);
    }
    init();
}

FileException::FileException(StringView path, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int full = formatMessage(message, format, args);
    va_end(args);
    if (full <= k_lastIndex && path.size != 0) {
        // The precision argument is an int, so huge sizes are bounded first; it also means the
        // path needs no NUL.
        int length = path.size < uint64_t(k_messageSize) ? int(path.size) : k_messageSize;
        ylStr_format(message + full, k_messageSize - full, " (in %.*s)", length, path.data);
    }
    init();
}

__attribute__((noinline)) void StackTrace::capture(int skip) {
    void* addresses[k_maxFrames];
    // The extra 1 leaves out this function's own frame, which is why it must not be inlined.
    uint32_t captured = ylStacktrace_capture(addresses, k_maxFrames, uint32_t(skip) + 1, nullptr);
    count = captured ? ylStacktrace_symbolize(addresses, frames, captured) : 0;
    __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) void StackTrace::capture(const char* function, const char* file, int line) {
    ylStacktrace_initFrame(&frames[0], 0, function, file, uint32_t(line));
    // One entry shorter than frames, since slot 0 is already taken.
    void* addresses[k_maxFrames - 1];
    uint32_t captured = ylStacktrace_capture(addresses, k_maxFrames - 1, 1, nullptr);
    count = 1 + (captured ? ylStacktrace_symbolize(addresses, frames + 1, captured) : 0);
    __asm__ volatile("" ::: "memory");
}

bool StackTrace::operator==(const StackTrace& other) const {
    if (count != other.count) {
        return false;
    }
    // The second bound keeps the loop inside frames, as count is a public field.
    for (uint64_t i = 0; i < count && i < uint64_t(k_maxFrames); ++i) {
        const YlStackFrame& a = frames[i];
        const YlStackFrame& b = other.frames[i];
        if (a.address != b.address || a.line != b.line || strcmp(a.function, b.function) != 0 ||
            strcmp(a.file, b.file) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace yorla
