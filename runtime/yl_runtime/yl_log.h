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

// A message holds up to YL_LOG_MESSAGE_MAX bytes: room for three paths of
// 4096 bytes, so a message naming files is never cut. A longer one is cut at
// a blank (a character boundary where none is near) and says so.
enum { YL_LOG_MAX_LOGGERS = 8, YL_LOG_MESSAGE_MAX = 12287, YL_LOG_PREFIX_ROOM = 96 };

// A message as sinks get it: `length` bytes of text, followed by a NUL. The
// text lives only for the call that hands it over.
struct YlLogMessage {
    uint32_t length;
    const char* text;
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
    uint32_t lastLength;
    char lastText[YL_LOG_MESSAGE_MAX + 1];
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
// standard error was before (-1 restores it). Reading it is safe in a signal
// handler, and the crash report writes to it so, without the lock it cannot
// take there; other writers use ylLog_writeErrorLine, which picks the
// descriptor and writes under the lock that setting it takes.
int ylLog_errorFd();
void ylLog_setErrorFd(int fd);
// The texts (at most 8) and a newline, in one write.
void ylLog_writeErrorLine(const char* const* texts, int count);

int log_defaultCallback(void* user, const YlLogEntry* entry);
// The console's prefix of an entry ("[thread]file(line): ", cut to fit), NUL-
// terminated; returns its length. The line is the prefix, the message, "\n".
size_t ylLog_entryPrefix(char (&out)[YL_LOG_PREFIX_ROOM], const YlLogEntry* entry);

// Runtime-internal text helpers shared with the error channel.
// Length to keep of a text that must fit a buffer of `size` bytes: the whole
// text when it is shorter than size, otherwise the cut at the first byte of the
// last UTF-8 character that starts within the size bytes.
size_t log_fitUtf8(const char* text, size_t length, size_t size);
// Ends a text cut from a longer one of `full` bytes whose first `kept` bytes
// are in text: cut again at the last blank before room is left for the marker
// " [cut: N more bytes]" (at a character boundary when no blank is within 4096
// bytes, the longest path, of the cut), then the marker and a NUL, all within
// `size` bytes. Returns the new length.
size_t log_markCut(char* text, size_t kept, size_t full, size_t size);
// Formats into `size` bytes and terminates: a text of size - 1 bytes or less
// whole, a longer one cut by log_markCut. Returns the length, -1 for a
// formatting error; *full gets the whole text's length.
int log_formatMarked(char* out, size_t size, const char* format, va_list args, size_t* full);
// Formats into local (localSize bytes) where the text fits, else into a block
// of the C heap (*heap set; free it) holding it whole up to `max` bytes; a
// longer text, or one whose block cannot be had, is cut by log_markCut.
// Returns the NUL-terminated text and its *length; null for a formatting error.
char* log_formatText(char* local, size_t localSize, size_t max, const char* format, va_list args,
                     size_t* length, bool* heap);
// The console's short form of a source path: two or more colons keep it whole,
// else the part after the last slash or backslash, else the part after a colon
// that is not the first byte, else whole.
const char* log_shortenPath(const char* path);
