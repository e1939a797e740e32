/*
 * Turns texts and printf-style formats into entries, drops those below a slot's level and hands
 * the rest to the slot's callback or file descriptor. Write calls meet in writeMessage, which
 * takes the slot's lock, holds back repeats and calls deliver; longer texts are cut and marked
 * before that. The built-in sink, log_defaultCallback, joins prefix, message and newline in one
 * writev. Threads share the slots in log_loggers: a slot's target is stored last when it is
 * created and cleared first when it is destroyed, so a nonzero target means the other fields are
 * set. Lines for the error descriptor take a second lock of their own.
 */
#include "yl_runtime/yl_log.h"

#include <stb_sprintf.h>
#include <unistd.h>

#include <sys/uio.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "yl_runtime/yl_str.h"

// Static storage starts zeroed, so a slot that was never created has target 0 and drops what is
// written to it.
YlLogger log_loggers[YL_LOG_MAX_LOGGERS];

static const char k_repeatFormat[] = "(Previous entry repeated %u times)";
static const char k_commandLine[] = "Command line:";
static const char k_cutFormat[] = " [cut: %llu more bytes]";

enum {
    k_prefixSize = YL_LOG_PREFIX_ROOM,
    // Thread name and path together are held to 88 bytes. Of the 95 bytes usable before the NUL
    // that leaves 7, enough for "(12345)".
    k_prefixFileLimit = 88,
    // The ": " is added only up to this length: 93 + 2 bytes and the NUL fill the 96 exactly.
    k_prefixSeparatorLimit = 93,
    // A command line is written in lines of the console's old width.
    k_lineMax = 1021,
    // The longest path, and so the longest word a cut steps back over.
    k_pathMax = 4096,
    // Messages up to this size are copied or formatted on the stack; longer
    // ones take a block of the C heap.
    k_stackText = 1024,
};

// Slots are configured before use, but their target, level and flags are read
// on every write from any thread without the lock.
static uintptr_t loadTarget(const YlLogger* slot) {
    // Pairs with the release store in ylLog_createLogger: a thread that sees the target also sees
    // the user pointer, flags and mutex set before it.
    return __atomic_load_n(&slot->target, __ATOMIC_ACQUIRE);
}

static uint8_t loadLevel(const YlLogger* slot) {
    return __atomic_load_n(&slot->level, __ATOMIC_RELAXED);
}

static uint8_t loadFlags(const YlLogger* slot) {
    return __atomic_load_n(&slot->flags, __ATOMIC_RELAXED);
}

static bool isBlank(char byte) {
    return byte == ' ' || byte == '\n' || byte == '\t';
}

static bool isContinuation(char byte) {
    // UTF-8 bytes after the first of a character have 10 as their top bits, so a cut must not land
    // on one.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// One byte of size is kept for the NUL. For "café", 5 bytes in UTF-8, and size 5, the cut starts
// at 4, which is the second byte of the é, and steps back to 3, leaving "caf".
size_t log_fitUtf8(const char* text, size_t length, size_t size) {
    if (length < size) {
        return length;
    }
    if (size == 0) {
        return 0;
    }
    size_t cut = size - 1;
    while (cut > 0 && isContinuation(text[cut])) {
        --cut;
    }
    return cut;
}

namespace {
// State of one formatting run: out receives at most room bytes, kept counts those stored so far,
// and chunk is the buffer the formatter fills between callbacks.
struct FormatSink {
    char* out;
    int room;
    int kept;
    char chunk[STB_SPRINTF_MIN];
};
} // namespace

// Bytes past the room are dropped, but the chunk is still returned, because a null would stop the
// formatter. It therefore runs to the end, and its result is the length of the whole text.
static char* formatSinkCallback(const char* buffer, void* user, int length) {
    FormatSink* sink = static_cast<FormatSink*>(user);
    int take = sink->room - sink->kept;
    if (take > length) {
        take = length;
    }
    if (take > 0) {
        memcpy(sink->out + sink->kept, buffer, static_cast<size_t>(take));
        sink->kept += take;
    }
    return sink->chunk;
}

// Worked case: with 99 bytes kept of 200 and size 100, the marker needs 22 bytes, so the text may
// reach 77. If the last blank up to there is at 70, the text ends at 70 and the marker reports 130
// more bytes.
size_t log_markCut(char* text, size_t kept, size_t full, size_t size) {
    if (size == 0) {
        return 0;
    }
    char marker[48];
    // Formatted once with the full length just to measure it. The number finally printed is full -
    // cut, which never has more digits, so the room set aside is enough.
    int markerLength = stbsp_snprintf(marker, sizeof(marker), k_cutFormat, static_cast<unsigned long long>(full));
    if (markerLength < 0 || static_cast<size_t>(markerLength) + 1 >= size) {
        // No room to say so: as much as fits, whole characters.
        size_t keep = log_fitUtf8(text, kept, size);
        text[keep] = 0;
        return keep;
    }
    size_t limit = size - 1 - static_cast<size_t>(markerLength);
    if (limit > kept) {
        limit = kept;
    }
    // log_fitUtf8 takes a buffer size, hence limit + 1. When everything kept lies below the limit
    // there is nothing to cut here, and reading the byte at the limit would go past the kept text.
    size_t cut = limit < kept ? log_fitUtf8(text, kept, limit + 1) : limit;
    // A cut inside a name would leave a path that looks whole: cut before the
    // word instead, unless the word is longer than any path. The byte at the
    // limit counts only when it was kept.
    size_t start = limit < kept ? limit : (limit > 0 ? limit - 1 : 0);
    // The blank found is dropped too, since the marker starts with one. Index 0 is not tried, so a
    // text whose only blank comes first is cut at the limit.
    for (size_t i = start; i > 0 && start - i < k_pathMax; --i) {
        if (isBlank(text[i])) {
            cut = i;
            break;
        }
    }
    int n = stbsp_snprintf(text + cut, static_cast<int>(size - cut), k_cutFormat,
                           static_cast<unsigned long long>(full - cut));
    return cut + (n > 0 ? static_cast<size_t>(n) : 0);
}

// On failure out holds an empty string and the result is -1; with size 0 nothing is written at
// all. A caller learns of a cut by comparing *full with size, as log_formatText does.
int log_formatMarked(char* out, size_t size, const char* format, va_list args, size_t* full) {
    *full = 0;
    if (size == 0) {
        return -1;
    }
    FormatSink sink;
    sink.out = out;
    sink.room = size > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(size - 1);
    sink.kept = 0;
    // The result counts the dropped bytes too, which is how the test below tells a whole text from
    // a cut one.
    int length = stbsp_vsprintfcb(formatSinkCallback, &sink, sink.chunk, format, args);
    if (length < 0) {
        out[0] = 0;
        return -1;
    }
    *full = static_cast<size_t>(length);
    if (static_cast<size_t>(length) < size) {
        out[length] = 0;
        return length;
    }
    return static_cast<int>(log_markCut(out, static_cast<size_t>(sink.kept), *full, size));
}

char* log_formatText(char* local, size_t localSize, size_t max, const char* format, va_list args,
                     size_t* length, bool* heap) {
    *heap = false;
    va_list again;
    // The first pass uses up args, and a second pass into a larger block needs them from the
    // start.
    va_copy(again, args);
    size_t full = 0;
    int n = log_formatMarked(local, localSize, format, args, &full);
    if (n < 0 || full < localSize) {
        va_end(again);
        *length = n < 0 ? 0 : static_cast<size_t>(n);
        return n < 0 ? nullptr : local;
    }
    // Longer than the stack's room: a block for the whole text, up to max;
    // without one, the cut text already in local.
    size_t size = (full < max ? full : max) + 1;
    // The first pass gives the size: a text of 3000 bytes gets a block of 3001, while one of 20000
    // with max 12287 gets 12288 and is cut inside it. The caller owns the block and frees it when
    // *heap is set.
    char* block = static_cast<char*>(malloc(size));
    if (block) {
        int whole = log_formatMarked(block, size, format, again, &full);
        if (whole >= 0) {
            va_end(again);
            *heap = true;
            *length = static_cast<size_t>(whole);
            return block;
        }
        // The second pass failed, so the marked cut already in local is returned instead.
        free(block);
    }
    va_end(again);
    *length = static_cast<size_t>(n);
    return local;
}

// The result points into path and lives no longer than it. "src/ui/menu.cpp" gives "menu.cpp",
// "unit:part" gives "part", ":part" stays whole, and a path ending in a slash gives an empty
// string, which ylLog_entryPrefix treats as no file.
const char* log_shortenPath(const char* path) {
    if (!path) {
        return nullptr;
    }
    int colons = 0;
    const char* firstColon = nullptr;
    const char* lastSeparator = nullptr;
    for (const char* p = path; *p; ++p) {
        if (*p == ':') {
            if (!firstColon) {
                firstColon = p;
            }
            ++colons;
        } else if (*p == '/' || *p == '\\') {
            lastSeparator = p;
        }
    }
    if (colons >= 2) {
        return path;
    }
    if (lastSeparator) {
        return lastSeparator + 1;
    }
    if (firstColon && firstColon != path) {
        return firstColon + 1;
    }
    return path;
}

// Copies at most size - 1 bytes of text, cut at a character boundary, and terminates.
static size_t copyFit(char* out, size_t size, const char* text, size_t length) {
    // The NUL is written whatever the size, so size must be at least 1.
    size_t keep = log_fitUtf8(text, length, size);
    memcpy(out, text, keep);
    out[keep] = 0;
    return keep;
}

// The main thread, index 0, gets null and so no name in the prefix; a thread with a negative index
// shows as "<foreign>".
static const char* entryThreadName() {
    int32_t index = ylThread_index();
    if (index < 0) {
        return "<foreign>";
    }
    return index == 0 ? nullptr : ylThread_name();
}

// The index must be 0 to 7 and is not checked. The slot is wiped, mutex included, so one that is
// in use has to be destroyed first. The result tells whether the mutex could be opened.
bool ylLog_createLogger(int index, YlLogCallback callback, void* user) {
    YlLogger* slot = &log_loggers[index];
    memset(static_cast<void*>(slot), 0, sizeof(*slot));
    slot->level = YL_LOG_INFO;
    bool opened = ylMutex_open(&slot->mutex);
    slot->user = user;
    slot->flags = YL_LOGGER_CALLBACK | YL_LOGGER_LOCKED;
    // Stored last: writers test the target without the lock, and from here on they may use the
    // slot.
    __atomic_store_n(&slot->target, reinterpret_cast<uintptr_t>(callback), __ATOMIC_RELEASE);
    return opened;
}

void ylLog_createDefaultLogger() {
    YlLogger* slot = &log_loggers[0];
    memset(static_cast<void*>(slot), 0, sizeof(*slot));
    slot->level = YL_LOG_INFO;
    ylMutex_open(&slot->mutex);
    // log_defaultCallback receives the slot itself through user and reads its level and flags from
    // there.
    slot->user = slot;
    slot->flags = YL_LOGGER_CALLBACK | YL_LOGGER_LOCKED | YL_LOGGER_COLLAPSE;
    __atomic_store_n(&slot->target, reinterpret_cast<uintptr_t>(log_defaultCallback), __ATOMIC_RELEASE);
}

void ylLog_destroyLogger(int index) {
    YlLogger* slot = &log_loggers[index];
    uintptr_t target = loadTarget(slot);
    // A closed slot has no mutex to close.
    if (target == 0) {
        return;
    }
    // The target is a descriptor only while the callback flag is clear; otherwise it is a function
    // pointer and there is nothing to close.
    if ((slot->flags & (YL_LOGGER_CALLBACK | YL_LOGGER_OWNED_FILE)) == YL_LOGGER_OWNED_FILE) {
        close(static_cast<int>(target - 1));
    }
    // Cleared before the mutex goes, so that writes starting from now on return at the target test
    // and never reach the lock.
    __atomic_store_n(&slot->target, uintptr_t(0), __ATOMIC_RELEASE);
    ylMutex_shut(&slot->mutex);
}

void ylLog_destroyLoggers() {
    for (int i = 0; i < YL_LOG_MAX_LOGGERS; ++i) {
        if (loadTarget(&log_loggers[i]) != 0) {
            ylLog_destroyLogger(i);
        }
    }
}

// A slot passes entries of its own level and above: at YL_LOG_WARNING it drops debug and info, and
// at YL_LOG_QUIET it drops errors as well.
void ylLog_setLevel(int index, YlLogLevel level) {
    __atomic_store_n(&log_loggers[index].level, static_cast<uint8_t>(level), __ATOMIC_RELAXED);
}

YlLogLevel ylLog_getLevel(int index) {
    return loadLevel(&log_loggers[index]);
}

// The mask may hold several flags. The atomic operations leave alone the bits that another thread
// changes at the same moment.
void ylLog_setFlag(int index, uint8_t mask, int on) {
    YlLogger* slot = &log_loggers[index];
    if (on) {
        __atomic_fetch_or(&slot->flags, mask, __ATOMIC_RELAXED);
    } else {
        __atomic_fetch_and(&slot->flags, static_cast<uint8_t>(~mask), __ATOMIC_RELAXED);
    }
}

bool ylLog_getFlag(int index, uint8_t mask) {
    return (loadFlags(&log_loggers[index]) & mask) != 0;
}

// The words stand in the order of the levels from YL_LOG_DEBUG = 1, so index + 1 is the level:
// "warning" at index 2 gives 3. Null, empty and unknown words give YL_LOG_NONE, which as a slot's
// level filters out none of the named levels.
YlLogLevel ylLog_levelFromString(const char* text) {
    static const char* const k_words[] = {"debug", "info", "warning", "error", "quiet"};
    if (!text || !*text) {
        return YL_LOG_NONE;
    }
    for (int i = 0; i < 5; ++i) {
        if (ylStr_cmpCaseless(text, k_words[i]) == 0) {
            return i + 1;
        }
    }
    return YL_LOG_NONE;
}

bool ylLog_isLoggingToDebugWindow() {
    return false;
}

// The callback flag decides how the target is read. A file slot goes to the built-in sink with the
// slot as its user pointer, so the sink can find the descriptor. A callback's result is ignored.
static void deliver(YlLogger* slot, const YlLogEntry* entry) {
    if (loadFlags(slot) & YL_LOGGER_CALLBACK) {
        YlLogCallback callback = reinterpret_cast<YlLogCallback>(loadTarget(slot));
        if (callback) {
            callback(slot->user, entry);
        }
    } else {
        log_defaultCallback(slot, entry);
    }
}

// Delivers a NUL-terminated text of `length` bytes (at most YL_LOG_MESSAGE_MAX)
// to the slot, collapsing repeats where the slot asks for it.
static void writeMessage(YlLogger* slot, YlLogLevel level, const char* file, int line, const char* text,
                         size_t length) {
    YlLogMessage message = {static_cast<uint32_t>(length), text};

    uint8_t flags = loadFlags(slot);
    // Decided once from a single read of the flags, so the unlock matches the lock even if
    // ylLog_setFlag changes the flag in between.
    bool locked = (flags & YL_LOGGER_LOCKED) != 0;
    if (locked) {
        ylMutex_lock(&slot->mutex);
    }

    const char* thread = entryThreadName();
    if (flags & YL_LOGGER_COLLAPSE) {
        // Only the text is compared; the same text from another file or at another level still
        // counts as a repeat and is held back.
        if (message.length == slot->lastLength && memcmp(message.text, slot->lastText, message.length) == 0) {
            ++slot->repeatCount;
            if (locked) {
                ylMutex_unlock(&slot->mutex);
            }
            return;
        }
        // Held-back repeats come out when a different text arrives. After "A" four times and then
        // "B", the sink gets A, "(Previous entry repeated 3 times)" and B. A single repeat is
        // delivered as the text itself, with no summary.
        if (slot->repeatCount >= 1) {
            char summaryText[48];
            YlLogMessage summary = {slot->lastLength, slot->lastText};
            if (slot->repeatCount >= 2) {
                int n = stbsp_snprintf(summaryText, sizeof(summaryText), k_repeatFormat,
                                       static_cast<unsigned>(slot->repeatCount));
                summary = {static_cast<uint32_t>(n), summaryText};
            }
            YlLogEntry previous = {&summary, thread, slot->lastFile[0] ? slot->lastFile : nullptr,
                                   slot->lastLine, level};
            deliver(slot, &previous);
        }
        slot->repeatCount = 0;
        // lastText has room for YL_LOG_MESSAGE_MAX bytes and a NUL, which is why callers must cut
        // a longer text first.
        memcpy(slot->lastText, message.text, message.length);
        slot->lastText[message.length] = 0;
        slot->lastLength = message.length;
        if (file) {
            // Copied because a summary may be delivered long after this call, when the caller's
            // string could be gone. At most 63 bytes are kept.
            copyFit(slot->lastFile, sizeof(slot->lastFile), file, strlen(file));
        } else {
            slot->lastFile[0] = 0;
        }
        slot->lastLine = line;
    }

    YlLogEntry entry = {&message, thread, file, line, level};
    deliver(slot, &entry);

    if (locked) {
        ylMutex_unlock(&slot->mutex);
    }
}

// A null end means begin is NUL-terminated; otherwise the text is the range from begin up to end.
void ylLog_writeRetail(int index, YlLogLevel level, const char* file, int line, const char* begin,
                       const char* end) {
    YlLogger* slot = &log_loggers[index];
    // Tested before the text is measured or copied and without the lock, so a filtered message
    // costs little.
    if (loadTarget(slot) == 0 || loadLevel(slot) > level) {
        return;
    }
    if (!begin) {
        begin = "";
        end = nullptr;
    }
    size_t length = end ? static_cast<size_t>(end - begin) : strlen(begin);
    // A terminated text that fits is handed on as it is: nothing to copy or
    // allocate, which a fatal report of that length relies on (a longer one
    // is cut in a block of the heap, or on the stack where none is had).
    if (!end && length <= YL_LOG_MESSAGE_MAX) {
        writeMessage(slot, level, file, line, begin, length);
        return;
    }
    char local[k_stackText];
    char* text = local;
    size_t size = sizeof(local);
    if (length >= sizeof(local)) {
        // A range of 5000 bytes gets a block of 5001. One of 20000 gets 12288, is filled with
        // 12287 bytes and is then cut.
        size_t want = (length < size_t(YL_LOG_MESSAGE_MAX) ? length : size_t(YL_LOG_MESSAGE_MAX)) + 1;
        char* block = static_cast<char*>(malloc(want));
        if (block) {
            text = block;
            size = want;
        }
    }
    size_t keep = length < size ? length : size - 1;
    memcpy(text, begin, keep);
    // True for a text over the message limit, and also for a text of 1024 bytes or more whose
    // block could not be had and which is cut to the stack buffer.
    if (keep < length) {
        keep = log_markCut(text, keep, length, size);
    }
    // A range carries no NUL of its own, yet sinks are promised one after the text.
    text[keep] = 0;
    writeMessage(slot, level, file, line, text, keep);
    if (text != local) {
        free(text);
    }
}

void ylLog_writeTrace(int index, YlLogLevel level, const char* file, int line, const char* begin,
                      const char* end) {
    ylLog_writeRetail(index, level, file, line, begin, end);
}

void ylLog_write(int index, YlLogLevel level, const char* text) {
    ylLog_writeRetail(index, level, nullptr, 0, text, nullptr);
}

static void formatAndWrite(int index, YlLogLevel level, const char* file, int line, const char* format,
                           va_list args) {
    YlLogger* slot = &log_loggers[index];
    // The filter runs before formatting, so a dropped entry never has its arguments formatted.
    if (loadTarget(slot) == 0 || loadLevel(slot) > level || !format) {
        return;
    }
    char local[k_stackText];
    size_t length = 0;
    bool heap = false;
    char* text = log_formatText(local, sizeof(local), YL_LOG_MESSAGE_MAX, format, args, &length, &heap);
    // An empty result is not written, whereas ylLog_writeRetail passes an empty text on.
    if (text && length > 0) {
        writeMessage(slot, level, file, line, text, length);
    }
    if (heap) {
        free(text);
    }
}

void ylLog_formatTrace(int index, YlLogLevel level, const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatAndWrite(index, level, file, line, format, args);
    va_end(args);
}

void ylLog_format(int index, YlLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatAndWrite(index, level, nullptr, 0, format, args);
    va_end(args);
}

// Joins the strings into lines for slot 0, each string preceded by the separator. Only the first
// line carries the "Command line:" heading. A null string counts as empty.
void ylLog_writeStrings(const char* const* strings, int count, const char* separator) {
    char line[k_lineMax + 1]; // and the NUL a marked cut ends with
    size_t length = sizeof(k_commandLine) - 1;
    memcpy(line, k_commandLine, length);
    if (!separator) {
        separator = "";
    }
    size_t separatorLength = strlen(separator);
    for (int i = 0; i < count; ++i) {
        const char* text = strings[i] ? strings[i] : "";
        size_t textLength = strlen(text);
        // The line goes out before the piece that would fill it. With 1000 bytes in the line, a
        // separator of 1 and a word of 20 reach 1021, so the word starts the next line, behind its
        // separator.
        if (length + separatorLength + textLength >= k_lineMax) {
            ylLog_writeRetail(0, YL_LOG_INFO, nullptr, 0, line, line + length);
            length = 0;
        }
        // Separator and text are cut to what the line still holds, at character boundaries.
        size_t room = k_lineMax - length;
        // log_fitUtf8 sets one byte aside for a NUL, so room + 1 lets a piece of exactly room
        // bytes stay whole.
        size_t keep = log_fitUtf8(separator, separatorLength, room + 1);
        memcpy(line + length, separator, keep);
        length += keep;
        room = k_lineMax - length;
        if (room > k_lineMax - 1) {
            room = k_lineMax - 1;
        }
        keep = log_fitUtf8(text, textLength, room + 1);
        memcpy(line + length, text, keep);
        if (keep < textLength) {
            // Only a word too long for a line of its own gets here. After a one-byte separator, a
            // word of 3000 bytes without blanks keeps 997, followed by a marker reporting 2003
            // more, which fills the 1020 bytes left.
            keep = log_markCut(line + length, keep, textLength, room + 1);
        }
        length += keep;
    }
    ylLog_writeRetail(0, YL_LOG_INFO, nullptr, 0, line, line + length);
}

// The separator also sets off the heading, giving "Command line: app -v". The program's own name
// at index 0 is included.
void ylLog_writeCommandLineArgs(int argc, const char* const* argv) {
    if (argc < 1 || !argv) {
        return;
    }
    ylLog_writeStrings(argv, argc, " ");
}

static std::atomic<int> log_errorFd{-1};
// Held while the descriptor changes and while a line is written to it: a
// line whose descriptor was picked before a capture began would otherwise
// land in the capture file, and be lost if the run ends before it is passed on.
static std::mutex log_errorFdLock;

int ylLog_errorFd() {
    const int fd = log_errorFd.load(std::memory_order_acquire);
    return fd >= 0 ? fd : STDERR_FILENO;
}

void ylLog_setErrorFd(int fd) {
    // Waits for an error line in progress, so once the store is done no line from writeErrorParts
    // still goes to the old descriptor.
    std::lock_guard<std::mutex> lock(log_errorFdLock);
    log_errorFd.store(fd, std::memory_order_release);
}

// Writes the parts in order; a short or interrupted write goes on where it stopped.
static void writeAll(int fd, struct iovec* parts, int count) {
    while (count > 0) {
        ssize_t written = writev(fd, parts, count);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Any other error, or a write of nothing, gives up the rest of the line; retrying a zero
        // could loop for ever.
        if (written <= 0) {
            return;
        }
        size_t left = static_cast<size_t>(written);
        // Skips the parts that are done and moves into the one that is not, changing the caller's
        // array. With parts of 10, 20 and 1 bytes and 25 written, the first is skipped and the
        // second goes on at byte 15 with 5 left.
        while (count > 0 && left >= parts->iov_len) {
            left -= parts->iov_len;
            ++parts;
            --count;
        }
        if (count > 0) {
            parts->iov_base = static_cast<char*>(parts->iov_base) + left;
            parts->iov_len -= left;
        }
    }
}

static void writeErrorParts(struct iovec* parts, int count) {
    std::lock_guard<std::mutex> lock(log_errorFdLock);
    // The descriptor is read under the lock, so it cannot change between the choice and the write.
    writeAll(ylLog_errorFd(), parts, count);
}

void ylLog_writeErrorLine(const char* const* texts, int count) {
    constexpr int k_most = 8;
    struct iovec parts[k_most + 1];
    int used = 0;
    for (; used < count && used < k_most; ++used) {
        parts[used] = {const_cast<char*>(texts[used]), strlen(texts[used])};
    }
    char newline = '\n';
    parts[used++] = {&newline, 1};
    writeErrorParts(parts, used);
}

// The user pointer is a slot or null; null means console output at info level. A failed write is
// not reported, and the result is 0 in every case.
int log_defaultCallback(void* user, const YlLogEntry* entry) {
    const YlLogger* slot = static_cast<const YlLogger*>(user);
    YlLogEntry copy = *entry;
    uint8_t slotLevel = slot ? loadLevel(slot) : static_cast<uint8_t>(YL_LOG_INFO);
    // With the slot at info or above, debug and info entries are printed bare. A slot at debug
    // shows their thread and file, and warnings and errors keep them at either setting.
    if (copy.level <= YL_LOG_INFO && slotLevel >= YL_LOG_INFO) {
        copy.thread = nullptr;
        copy.file = nullptr;
    }
    copy.file = log_shortenPath(copy.file);

    char prefix[YL_LOG_PREFIX_ROOM];
    size_t prefixLength = ylLog_entryPrefix(prefix, &copy);
    size_t messageLength = 0;
    if (copy.message) {
        messageLength = strnlen(copy.message->text, copy.message->length);
    }

    // Without a slot the sink can only be the console.
    uint8_t flags = slot ? loadFlags(slot) : static_cast<uint8_t>(YL_LOGGER_CALLBACK);
    int fd; // -1: the error descriptor, picked as the line is written
    if (flags & YL_LOGGER_CALLBACK) {
        // On the console, debug and info go to standard output, warnings and errors to the error
        // descriptor, and an entry of another level is not printed.
        if (copy.level == YL_LOG_DEBUG || copy.level == YL_LOG_INFO) {
            fd = 1;
        } else if (copy.level == YL_LOG_WARNING || copy.level == YL_LOG_ERROR) {
            fd = -1;
        } else {
            return 0;
        }
    } else {
        uintptr_t target = loadTarget(slot);
        if (target == 0) {
            return 0;
        }
        // Targets hold the descriptor plus one, so that descriptor 0 differs from a closed slot.
        fd = static_cast<int>(target - 1);
    }
    // One write for the line, so lines of other threads and processes do not
    // fall inside it.
    char newline = '\n';
    struct iovec parts[3] = {{prefix, prefixLength},
                             {const_cast<char*>(messageLength ? copy.message->text : ""), messageLength},
                             {&newline, 1}};
    if (fd < 0) {
        writeErrorParts(parts, 3);
    } else {
        writeAll(fd, parts, 3);
    }
    // A file slot is flushed to the disk after each entry, so its last lines survive a crash of
    // the system; standard output and standard error are left out.
    if (!(flags & YL_LOGGER_CALLBACK) && fd != 1 && fd != 2) {
        fsync(fd);
    }
    return 0;
}

size_t ylLog_entryPrefix(char (&prefix)[YL_LOG_PREFIX_ROOM], const YlLogEntry* entry) {
    size_t prefixLength = 0;
    prefix[0] = 0;
    if (entry->thread && entry->thread[0]) {
        // "[name]", built with enough of the name to decide the cut.
        char part[k_prefixSize + 2];
        // Reading stops at 96 bytes, since a longer name is cut in any case and part holds no
        // more.
        size_t nameLength = strnlen(entry->thread, k_prefixSize);
        part[0] = '[';
        memcpy(part + 1, entry->thread, nameLength);
        part[nameLength + 1] = ']';
        prefixLength = copyFit(prefix, k_prefixSize, part, nameLength + 2);
    }
    if (entry->file && entry->file[0]) {
        const char* file = entry->file;
        size_t fileLength = strlen(file);
        if (prefixLength + fileLength > k_prefixFileLimit) {
            // The front of the path is dropped, as its end names the file. With "[worker01]"
            // taking 10 bytes, a path of 100 loses its first 22 and keeps 78.
            size_t drop = prefixLength + fileLength - k_prefixFileLimit;
            // A long thread name can pass the limit alone, and then the whole path goes.
            if (drop > fileLength) {
                drop = fileLength;
            }
            file += drop;
            // Cutting from the front starts at a whole character.
            while (*file && isContinuation(*file)) {
                ++file;
            }
            fileLength = strlen(file);
        }
        char part[k_prefixSize + 16];
        size_t partLength;
        if (entry->line >= 1) {
            int n = stbsp_snprintf(part, sizeof(part), "%s(%i)", file, entry->line);
            partLength = n < 0 ? 0 : static_cast<size_t>(n);
        } else {
            partLength = fileLength;
            memcpy(part, file, fileLength);
        }
        // copyFit leaves prefixLength at 95 or less, so the NUL still has its place.
        prefixLength += copyFit(prefix + prefixLength, k_prefixSize - prefixLength, part, partLength);
    }
    if (prefixLength > 0 && prefixLength <= k_prefixSeparatorLimit) {
        prefix[prefixLength++] = ':';
        prefix[prefixLength++] = ' ';
    }

    prefix[prefixLength] = 0;
    return prefixLength;
}
