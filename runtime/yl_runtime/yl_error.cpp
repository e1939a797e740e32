#include "yl_runtime/yl_error.h"

#include <execinfo.h>
#include <stb_sprintf.h>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_path.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_stacktrace.h"
#include "yl_runtime/yl_thread.h"

enum {
    // A message and its assertion text are built on the stack where they fit
    // this, else in a block of the C heap.
    k_stackText = 1024,
    k_locationSize = 1024,
    k_maxFrames = 64,
    // The fatal report's room: the message whole (a log message's most) and
    // its assertion text with the location and the thread's file.
    k_fatalMessageSize = YL_LOG_MESSAGE_MAX + 1,
    k_fatalTextSize = k_fatalMessageSize + k_locationSize + 4096 + 64,
};

static const char k_emptyMessage[] = "<empty message>";

static int defaultErrorHandler(const char* message, const char* file, int32_t line);
static int defaultWarningHandler(const char* message, const char* file, int32_t line);
static const char* defaultAssetPathLookupCallback(uint64_t assetId);

static YlErrorHandler s_fatalErrorHandler = defaultErrorHandler;
static YlErrorHandler s_warningHandler = defaultWarningHandler;
static YlAssetPathLookupCallback s_assetPathLookupCallback = defaultAssetPathLookupCallback;
static YlAssertHandler s_assertHandler = ylErr_defaultAssertHandler;
static YlMutex s_fatalErrorMutex;
// One flag for the whole process: while any thread runs the warning handler,
// every other warning is dropped.
static std::atomic<bool> s_isCallingWarningHandler;
static bool s_headless;
// What caused the report under way; each report sets it.
enum class FatalCause : int { program, data, environment };
static std::atomic<FatalCause> s_fatalCause;

// The fatal report builds its texts in static room, not on the heap: memory
// may be what ran out. Only the thread holding the fatal lock, never released,
// takes it; a room in use (a report inside the handler, a text formatted from
// another) is passed over.
struct FatalRoom {
    char* text;
    size_t size;
    bool used;
};
static char s_fatalMessage[2][k_fatalMessageSize];
static char s_fatalText[k_fatalTextSize];
static FatalRoom s_fatalRooms[] = {{s_fatalMessage[0], k_fatalMessageSize, false},
                                   {s_fatalMessage[1], k_fatalMessageSize, false},
                                   {s_fatalText, k_fatalTextSize, false}};
static thread_local bool t_reportingFatal;

// A free static room of at least `size` bytes on the fatal report's thread;
// null elsewhere or when none is free.
static FatalRoom* takeFatalRoom(size_t size) {
    if (!t_reportingFatal) {
        return nullptr;
    }
    for (FatalRoom& room : s_fatalRooms) {
        if (!room.used && room.size >= size) {
            room.used = true;
            return &room;
        }
    }
    return nullptr;
}

// Room for a text of the error channel: a static room on the fatal report's
// thread, else `local` on the caller's stack when the text fits, else a block
// of the C heap; where no block can be had, local with the text cut.
class ErrorText {
public:
    ErrorText() = default;
    ErrorText(const ErrorText&) = delete;
    ErrorText& operator=(const ErrorText&) = delete;
    ~ErrorText() {
        if (m_room) {
            m_room->used = false;
        } else if (m_text != m_local && m_text != k_emptyMessage) {
            free(m_text);
        }
    }
    // Room for `size` bytes; the local room where nothing larger can be had.
    char* reserve(size_t size) {
        m_room = takeFatalRoom(size);
        if (m_room) {
            m_size = m_room->size;
            return m_text = m_room->text;
        }
        if (size > sizeof(m_local)) {
            if (char* block = static_cast<char*>(malloc(size))) {
                m_size = size;
                return m_text = block;
            }
        }
        m_size = sizeof(m_local);
        return m_text = m_local;
    }
    // A null or empty format gives "<empty message>"; a text past a log
    // message's most, or one whose block cannot be had, is cut and says so.
    void format(const char* format, va_list args) {
        if (!format || !*format) {
            m_text = const_cast<char*>(k_emptyMessage);
            return;
        }
        size_t full = 0;
        m_room = takeFatalRoom(k_fatalMessageSize);
        if (m_room) {
            m_text = m_room->text;
            if (log_formatMarked(m_text, m_room->size, format, args, &full) < 0) {
                m_text[0] = 0;
            }
            return;
        }
        size_t length = 0;
        bool heap = false;
        m_text = log_formatText(m_local, sizeof(m_local), YL_LOG_MESSAGE_MAX, format, args, &length, &heap);
        if (!m_text) {
            m_local[0] = 0;
            m_text = m_local;
        }
    }
    const char* text() const { return m_text; }
    size_t size() const { return m_size; }

private:
    char m_local[k_stackText];
    char* m_text = m_local;
    size_t m_size = sizeof(m_local);
    FatalRoom* m_room = nullptr;
};

// Formats the variadic arguments behind `format` into the ErrorText `message`.
#define YL_FORMAT_MESSAGE(message, format)                                                                   \
    do {                                                                                                     \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        message.format(format, args);                                                                        \
        va_end(args);                                                                                        \
    } while (false)

static void callWarningHandler(const char* file, int32_t line, const char* message) {
    YlErrorHandler handler = s_warningHandler;
    if (!handler || s_isCallingWarningHandler.exchange(true)) {
        return;
    }
    handler(message, file, line);
    s_isCallingWarningHandler.store(false);
}

// Appends what fits of text behind the output's text, cut at a character boundary.
static void appendFit(char* output, size_t size, size_t* length, const char* text, size_t textLength) {
    size_t keep = log_fitUtf8(text, textLength, size - *length);
    memcpy(output + *length, text, keep);
    *length += keep;
    output[*length] = 0;
}

// The assertion text of a finished message, written to slot 0 at level error.
static void writeAssertText(const char* expression, const char* file, int32_t line, const char* message) {
    const char* scope = ylDbg_fileScope();
    size_t need = k_locationSize + strlen(message ? message : k_emptyMessage) +
                  (expression ? strlen(expression) + 2 : 0) + (scope ? strlen(scope) + 9 : 0) + 1;
    ErrorText text;
    char* out = text.reserve(need);
    ylErr_formatAssert(out, static_cast<int>(text.size()), message, expression, log_shortenPath(file), line);
    ylLog_writeRetail(0, YL_LOG_ERROR, nullptr, 0, out, nullptr);
}

__attribute__((noinline)) static int captureStack(void** frames, int max) {
    int captured = backtrace(frames, max);
    __asm__ volatile("" ::: "memory"); // no tail call: this frame is one of those left out
    return captured;
}

__attribute__((noinline)) static int defaultErrorHandler(const char* message, const char* file,
                                                         int32_t line) {
    callWarningHandler(file, line, message);

    void* frames[k_maxFrames];
    int captured = captureStack(frames, k_maxFrames);
    // Leave out the capture, this handler and the fatal call (three frames, more
    // where a sanitizer wraps the capture) and the outermost frame, so the trace
    // starts at the code that reported the error.
    int skip = 3;
    void* fatalCall = __builtin_return_address(0);
    for (int i = 0; i < captured - 1; ++i) {
        if (frames[i] == fatalCall) {
            skip = i + 1;
            break;
        }
    }
    uint32_t count = captured >= 5 && captured - 1 > skip ? static_cast<uint32_t>(captured - 1 - skip) : 0;
    void** kept = frames + skip;
    for (uint32_t i = 0; i < count; ++i) {
        if (reinterpret_cast<uint64_t>(kept[i]) == k_stacktraceEndMarker) {
            count = i;
            break;
        }
    }
    ylStacktrace_log(YL_LOG_INFO, kept, count, 0);
    return 0;
}

static int defaultWarningHandler(const char* message, const char* file, int32_t line) {
    writeAssertText(nullptr, file, line, message);
    return 0;
}

static const char* defaultAssetPathLookupCallback(uint64_t) {
    return "<path lookup failed>";
}

[[noreturn]] void ylErr_callFatalHandler(const char* file, int32_t line, const char* format, ...) {
    if (!runtime_isInitialized) {
        abort();
    }
    // Never unlocked: later reporters wait here until the process ends.
    ylMutex_lock(&s_fatalErrorMutex);
    t_reportingFatal = true;
    ErrorText message;
    YL_FORMAT_MESSAGE(message, format);
    s_fatalCause.store(FatalCause::program);
    s_fatalErrorHandler(message.text(), file, line);
    abort();
}

[[noreturn]] void ylErr_callFatalHandlerUnformatted(const char* file, int32_t line, const char* message) {
    if (!runtime_isInitialized) {
        abort();
    }
    ylMutex_lock(&s_fatalErrorMutex);
    t_reportingFatal = true;
    s_fatalCause.store(FatalCause::program);
    s_fatalErrorHandler(message && *message ? message : k_emptyMessage, file, line);
    abort();
}

// The fatal lock taken for a report of a cause outside the program (no file
// or line), which the message is then formatted for.
static void startOutsideReport() {
    if (!runtime_isInitialized) {
        abort();
    }
    ylMutex_lock(&s_fatalErrorMutex);
    t_reportingFatal = true;
}

[[noreturn]] static void endOutsideReport(FatalCause cause, const ErrorText& message) {
    s_fatalCause.store(cause);
    s_fatalErrorHandler(message.text(), "", 0);
    abort();
}

[[noreturn]] void ylErr_callDataErrorHandler(const char* format, ...) {
    startOutsideReport();
    ErrorText message;
    YL_FORMAT_MESSAGE(message, format);
    endOutsideReport(FatalCause::data, message);
}

[[noreturn]] void ylErr_callEnvironmentErrorHandler(const char* format, ...) {
    startOutsideReport();
    ErrorText message;
    YL_FORMAT_MESSAGE(message, format);
    endOutsideReport(FatalCause::environment, message);
}

bool ylErr_isDataError() {
    return s_fatalCause.load() == FatalCause::data;
}

bool ylErr_isEnvironmentError() {
    return s_fatalCause.load() == FatalCause::environment;
}

[[noreturn]] void ylAssert_terminate() {
    ylErr_callFatalHandlerUnformatted("", 0, nullptr);
}

void ylErr_callWarningHandler(const char* file, int32_t line, const char* format, ...) {
    if (!s_warningHandler || s_isCallingWarningHandler.load()) {
        return;
    }
    ErrorText message;
    YL_FORMAT_MESSAGE(message, format);
    callWarningHandler(file, line, message.text());
}

void ylErr_callWarningHandlerUnformatted(const char* file, int32_t line, const char* message) {
    callWarningHandler(file, line, message && *message ? message : k_emptyMessage);
}

void ylErr_printAssert(const char* expression, const char* file, int32_t line, const char* format, ...) {
    ErrorText message;
    YL_FORMAT_MESSAGE(message, format);
    writeAssertText(expression, file, line, message.text());
}

void ylErr_print(const char* message, const char* file, int32_t line) {
    writeAssertText(nullptr, file, line, message && *message ? message : k_emptyMessage);
}

int ylErr_formatAssert(char* output, int outputSize, const char* message, const char* expression,
                       const char* file, int32_t line) {
    if (!output || outputSize <= 0) {
        return 0;
    }
    size_t size = static_cast<size_t>(outputSize);
    if (!message) {
        message = k_emptyMessage;
    }
    bool hasExpression = expression && *expression;
    size_t messageLength = strlen(message);
    size_t expressionLength = hasExpression ? strlen(expression) : 0;
    size_t reserve = messageLength + (hasExpression ? expressionLength + 2 : 0);

    char location[k_locationSize];
    size_t locationLength = 0;
    if (file && line != 0 && reserve < size) {
        size_t room = size - reserve;
        if (room > k_locationSize) {
            room = k_locationSize;
        }
        size_t fileLength = strlen(file);
        if (fileLength > 0) {
            locationLength = ylStr_pathNormalizeUnsafe(file, fileLength, location, room);
        }
        if (locationLength == 0) {
            const char* shortFile = log_shortenPath(file);
            locationLength = log_fitUtf8(shortFile, strlen(shortFile), room);
            memcpy(location, shortFile, locationLength);
            location[locationLength] = 0;
        }
        if (locationLength > 0) {
            for (size_t i = 0; i < locationLength; ++i) {
                if (location[i] == '\\') {
                    location[i] = '/';
                }
            }
            int n = stbsp_snprintf(location + locationLength, static_cast<int>(room - locationLength),
                                   "(%d): ", line);
            if (n > 0) {
                size_t added = static_cast<size_t>(n);
                locationLength += added < room - locationLength ? added : room - locationLength - 1;
            }
        }
    }

    size_t length = 0;
    output[0] = 0;
    appendFit(output, size, &length, location, locationLength);
    appendFit(output, size, &length, message, messageLength);
    if (hasExpression) {
        appendFit(output, size, &length, ": ", 2);
        appendFit(output, size, &length, expression, expressionLength);
    }
    const char* scope = ylDbg_fileScope();
    size_t scopeLength = scope ? strlen(scope) : 0;
    if (scope) {
        appendFit(output, size, &length, " (file: ", 8);
        appendFit(output, size, &length, scope, scopeLength);
        appendFit(output, size, &length, ")", 1);
    }
    // What did not fit is said to be cut.
    size_t full = locationLength + messageLength + (hasExpression ? expressionLength + 2 : 0) +
                  (scope ? scopeLength + 9 : 0);
    if (full > length) {
        length = log_markCut(output, length, full, size);
    }
    return static_cast<int>(length);
}

int ylErr_formatError(char* output, int outputSize, const char* message, const char* file, int32_t line) {
    return ylErr_formatAssert(output, outputSize, message, nullptr, file, line);
}

void ylErr_setFatalHandler(YlErrorHandler handler) {
    s_fatalErrorHandler = handler ? handler : defaultErrorHandler;
}

void ylErr_setWarningHandler(YlErrorHandler handler) {
    s_warningHandler = handler ? handler : defaultWarningHandler;
}

void ylErr_setAssetPathLookupCallback(YlAssetPathLookupCallback callback) {
    s_assetPathLookupCallback = callback ? callback : defaultAssetPathLookupCallback;
}

const char* ylErr_lookupAssetPath(uint64_t assetId) {
    if (assetId == 0) {
        return "<null>";
    }
    if (!s_assetPathLookupCallback) {
        s_assetPathLookupCallback = defaultAssetPathLookupCallback;
    }
    return s_assetPathLookupCallback(assetId);
}

void ylErr_setAssertHandler(YlAssertHandler handler) {
    s_assertHandler = handler;
}

YlAssertHandler ylErr_getAssertHandler() {
    return s_assertHandler;
}

int ylErr_defaultAssertHandler(const char*, const char*, int32_t, const char*) {
    return 0;
}

void ylErr_setHeadless(bool headless) {
    s_headless = headless;
}

bool ylErr_isHeadless() {
    return s_headless;
}

void ylErr_setExceptionsEnabled(bool) {}

bool ylErr_areExceptionsEnabled() {
    return false;
}

void ylErr_str(int error, char* output, int outputSize) {
    if (!output || outputSize <= 0) {
        return;
    }
    char buffer[256];
    const char* text = strerror_r(error, buffer, sizeof(buffer));
    if (!text) {
        output[0] = 0;
        return;
    }
    size_t keep = log_fitUtf8(text, strlen(text), static_cast<size_t>(outputSize));
    memcpy(output, text, keep);
    output[keep] = 0;
}

void ylErr_block() {
    if (!runtime_isInitialized) {
        abort();
    }
    ylMutex_lock(&s_fatalErrorMutex);
}

bool ylErr_tryBlock() {
    if (!runtime_isInitialized) {
        abort();
    }
    return ylMutex_tryLock(&s_fatalErrorMutex);
}

void ylErr_init() {
    ylMutex_open(&s_fatalErrorMutex);
}

void ylErr_shut() {
    ylMutex_shut(&s_fatalErrorMutex);
}
