// Logging: eight logger slots, each with a level, a target, a lock and
// optional collapsing of repeated entries.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "yl_runtime/yl_thread.h"

typedef int32_t YlLogLevel;
enum : int32_t {
    YL_LOG_NONE = 0,
    YL_LOG_DEBUG = 1,
    YL_LOG_INFO = 2,
    YL_LOG_WARNING = 3,
    YL_LOG_ERROR = 4,
    YL_LOG_QUIET = 5,
};

enum : uint8_t {
    YL_LOGGER_CALLBACK = 1,
    YL_LOGGER_OWNED_FILE = 2,
    YL_LOGGER_LOCKED = 4,
    YL_LOGGER_COLLAPSE = 8,
};

enum { YL_LOG_MAX_LOGGERS = 8, YL_LOG_MESSAGE_ROOM = 1022, YL_LOG_MESSAGE_MAX = 1021 };

struct YlLogMessage {
    uint16_t length;
    char text[YL_LOG_MESSAGE_ROOM];
};

struct YlLogEntry {
    const YlLogMessage* message;
    const char* thread; // null for the main thread
    const char* file;
    int32_t line;
    int32_t level;
};

typedef int (*YlLogCallback)(void* user, const YlLogEntry* entry);

struct YlLogger {
    uintptr_t target; // YlLogCallback when the callback flag is set, else a file handle (descriptor + 1)
    void* user;
    YlMutex mutex;
    char lastFile[64];
    int32_t lastLine;
    YlLogMessage lastMessage;
    uint8_t level;
    uint8_t flags;
    uint16_t repeatCount;
};

extern YlLogger log_loggers[YL_LOG_MAX_LOGGERS];

bool ylLog_createLogger(int index, YlLogCallback callback, void* user);
void ylLog_createDefaultLogger();
void ylLog_destroyLogger(int index);
void ylLog_destroyLoggers();
void ylLog_setLevel(int index, YlLogLevel level);
YlLogLevel ylLog_getLevel(int index);
void ylLog_setFlag(int index, uint8_t mask, int on);
bool ylLog_getFlag(int index, uint8_t mask);
YlLogLevel ylLog_levelFromString(const char* text);
bool ylLog_isLoggingToDebugWindow();

void ylLog_writeRetail(int index, YlLogLevel level, const char* file, int line, const char* begin,
                       const char* end);
void ylLog_writeTrace(int index, YlLogLevel level, const char* file, int line, const char* begin,
                      const char* end);
void ylLog_write(int index, YlLogLevel level, const char* text);
void ylLog_formatTrace(int index, YlLogLevel level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void ylLog_format(int index, YlLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void ylLog_writeStrings(const char* const* strings, int count, const char* separator);
void ylLog_writeCommandLineArgs(int argc, const char* const* argv);

// Where the program's own warnings and errors go: standard error, or, while
// a library's writes to standard error are being caught, the descriptor
// standard error was before (-1 restores it). Safe in a signal handler.
int ylLog_errorFd();
void ylLog_setErrorFd(int fd);

int log_defaultCallback(void* user, const YlLogEntry* entry);
void ylLog_entryFormat(YlLogMessage* out, const YlLogEntry* entry);

// Runtime-internal text helpers shared with the error channel.
// Length to keep of a text that must fit a buffer of `size` bytes: the whole
// text when it is shorter than size, otherwise the cut at the first byte of the
// last UTF-8 character that starts within the size bytes.
size_t log_fitUtf8(const char* text, size_t length, size_t size);
// Formats into `room` bytes; a full text of room - 1 bytes or less is kept
// whole, exactly room bytes keeps room - 1 (less where that would split a
// character), a longer one is cut at a character boundary within room - 1.
// Returns the kept length, -1 for a formatting error. Does not terminate.
int log_formatCut(char* out, int room, const char* format, va_list args);
// The console's short form of a source path: two or more colons keep it whole,
// else the part after the last slash or backslash, else the part after a colon
// that is not the first byte, else whole.
const char* log_shortenPath(const char* path);
