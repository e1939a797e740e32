// Error records that word fatal errors and log entries (never thrown), and
// symbolised stack-trace records that can be compared.
#pragma once

#include <cstdint>

#include "yl_core/string_view.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_stacktrace.h"

namespace yorla {

// A formatted message of at most 223 bytes and the return addresses of the
// stack where it was made. Needs no heap, so it can word an out-of-memory report.
class Exception {
public:
    static constexpr int k_messageSize = 224;
    static constexpr int k_maxFrames = 32;
    // Where a cut message gets k_truncatedText, so that it ends the message.
    static constexpr int k_truncatedAt = 201;
    static constexpr const char* k_truncatedText = "...(message truncated)";

    // Empty message, no frames.
    Exception();
    // A message of 224 bytes or more is cut at a character boundary and ends
    // with k_truncatedText. Captures the stack.
    explicit Exception(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A message without its NUL in the 224 bytes copies as the empty text.
    Exception(const Exception& other);
    Exception& operator=(const Exception& other);

    // Captures the caller's stack into frames (at most 32 addresses, cut at a
    // coroutine's base; fewer than three on the stack keep none).
    void init();
    // Appends formatted text cut to the room left (at a character boundary);
    // text the message already contains is not appended again.
    void append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Logs at most 16 of the captured frames to logger slot 0.
    void logStackTrace(YlLogLevel level) const;

    char message[k_messageSize];
    uint64_t frames[k_maxFrames];
    uint32_t frameCount;
};

// An Exception whose message ends with the file it concerns, as " (in %s)".
class FileException : public Exception {
public:
    // The path is added only when it fits whole after the message; a message
    // of 224 bytes or more is cut at a character boundary without a remark.
    FileException(const char* path, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The path is added after any message shorter than 224 bytes, cut to the room left.
    FileException(StringView path, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

// A symbolised call stack of up to 32 frames.
class StackTrace {
public:
    static constexpr int k_maxFrames = 32;

    // The stack from the caller's frame, without `skip` more innermost frames
    // and without the outermost one, cut at a coroutine's base.
    void capture(int skip);
    // Frame 0 from the given parts (no address), then the caller's stack: at
    // most 28 frames of it.
    void capture(const char* function, const char* file, int line);
    // Same count and, frame by frame, same address, function, file and line.
    bool operator==(const StackTrace& other) const;

    YlStackFrame frames[k_maxFrames];
    uint64_t count = 0;
};

} // namespace yorla
