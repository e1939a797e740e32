#include "yl_runtime/yl_log.h"

#include <stb_sprintf.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "yl_runtime/yl_str.h"

YlLogger log_loggers[YL_LOG_MAX_LOGGERS];

static const char k_repeatFormat[] = "(Previous entry repeated %u times)";
static const char k_commandLine[] = "Command line:";

enum {
    k_prefixSize = 96,
    k_prefixFileLimit = 88,
    k_prefixSeparatorLimit = 93,
    k_lineMax = YL_LOG_MESSAGE_MAX, // 1021
    k_truncatedKeep = 1017,
};

// Slots are configured before use, but their target, level and flags are read
// on every write from any thread without the lock.
static uintptr_t loadTarget(const YlLogger* slot) {
    return __atomic_load_n(&slot->target, __ATOMIC_ACQUIRE);
}

static uint8_t loadLevel(const YlLogger* slot) {
    return __atomic_load_n(&slot->level, __ATOMIC_RELAXED);
}

static uint8_t loadFlags(const YlLogger* slot) {
    return __atomic_load_n(&slot->flags, __ATOMIC_RELAXED);
}

static bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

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
struct FormatSink {
    char* out;
    int room;
    int kept;
    char chunk[STB_SPRINTF_MIN];
};
} // namespace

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

int log_formatCut(char* out, int room, const char* format, va_list args) {
    FormatSink sink;
    sink.out = out;
    sink.room = room;
    sink.kept = 0;
    int full = stbsp_vsprintfcb(formatSinkCallback, &sink, sink.chunk, format, args);
    if (full < 0) {
        return -1;
    }
    if (full < room) {
        return full;
    }
    if (full == room) {
        // The room holds the whole text but its last byte is given up for the
        // terminator; never give up half a character with it.
        return static_cast<int>(log_fitUtf8(out, static_cast<size_t>(room), static_cast<size_t>(room)));
    }
    return static_cast<int>(log_fitUtf8(out, static_cast<size_t>(room), static_cast<size_t>(room - 1)));
}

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
    size_t keep = log_fitUtf8(text, length, size);
    memcpy(out, text, keep);
    out[keep] = 0;
    return keep;
}

static const char* entryThreadName() {
    int32_t index = ylThread_index();
    if (index < 0) {
        return "<foreign>";
    }
    return index == 0 ? nullptr : ylThread_name();
}

bool ylLog_createLogger(int index, YlLogCallback callback, void* user) {
    YlLogger* slot = &log_loggers[index];
    memset(static_cast<void*>(slot), 0, sizeof(*slot));
    slot->level = YL_LOG_INFO;
    bool opened = ylMutex_open(&slot->mutex);
    slot->user = user;
    slot->flags = YL_LOGGER_CALLBACK | YL_LOGGER_LOCKED;
    __atomic_store_n(&slot->target, reinterpret_cast<uintptr_t>(callback), __ATOMIC_RELEASE);
    return opened;
}

void ylLog_createDefaultLogger() {
    YlLogger* slot = &log_loggers[0];
    memset(static_cast<void*>(slot), 0, sizeof(*slot));
    slot->level = YL_LOG_INFO;
    ylMutex_open(&slot->mutex);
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
    if ((slot->flags & (YL_LOGGER_CALLBACK | YL_LOGGER_OWNED_FILE)) == YL_LOGGER_OWNED_FILE) {
        close(static_cast<int>(target - 1));
    }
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

void ylLog_setLevel(int index, YlLogLevel level) {
    __atomic_store_n(&log_loggers[index].level, static_cast<uint8_t>(level), __ATOMIC_RELAXED);
}

YlLogLevel ylLog_getLevel(int index) {
    return loadLevel(&log_loggers[index]);
}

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

void ylLog_writeRetail(int index, YlLogLevel level, const char* file, int line, const char* begin,
                       const char* end) {
    YlLogger* slot = &log_loggers[index];
    if (loadTarget(slot) == 0 || loadLevel(slot) > level) {
        return;
    }
    if (!begin) {
        begin = "";
        end = nullptr;
    }
    size_t length = end ? static_cast<size_t>(end - begin) : strlen(begin);

    YlLogMessage message;
    // A text longer than a message is cut where a character starts.
    size_t keep = log_fitUtf8(begin, length, YL_LOG_MESSAGE_ROOM);
    memcpy(message.text, begin, keep);
    message.text[keep] = 0;
    message.length = static_cast<uint16_t>(keep);

    uint8_t flags = loadFlags(slot);
    bool locked = (flags & YL_LOGGER_LOCKED) != 0;
    if (locked) {
        ylMutex_lock(&slot->mutex);
    }

    const char* thread = entryThreadName();
    if (flags & YL_LOGGER_COLLAPSE) {
        if (message.length == slot->lastMessage.length &&
            memcmp(message.text, slot->lastMessage.text, message.length) == 0) {
            ++slot->repeatCount;
            if (locked) {
                ylMutex_unlock(&slot->mutex);
            }
            return;
        }
        if (slot->repeatCount >= 1) {
            YlLogMessage summary;
            const YlLogMessage* repeated = &slot->lastMessage;
            if (slot->repeatCount >= 2) {
                int n = stbsp_snprintf(summary.text, YL_LOG_MESSAGE_ROOM, k_repeatFormat,
                                       static_cast<unsigned>(slot->repeatCount));
                summary.length = static_cast<uint16_t>(n);
                repeated = &summary;
            }
            YlLogEntry previous = {repeated, thread, slot->lastFile[0] ? slot->lastFile : nullptr,
                                   slot->lastLine, level};
            deliver(slot, &previous);
        }
        slot->repeatCount = 0;
        memcpy(slot->lastMessage.text, message.text, message.length + 1u);
        slot->lastMessage.length = message.length;
        if (file) {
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
    if (loadTarget(slot) == 0 || loadLevel(slot) > level || !format) {
        return;
    }
    char buffer[YL_LOG_MESSAGE_ROOM];
    int length = log_formatCut(buffer, YL_LOG_MESSAGE_ROOM, format, args);
    if (length <= 0) {
        return;
    }
    ylLog_writeRetail(index, level, file, line, buffer, buffer + length);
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

void ylLog_writeStrings(const char* const* strings, int count, const char* separator) {
    char line[k_lineMax];
    size_t length = sizeof(k_commandLine) - 1;
    memcpy(line, k_commandLine, length);
    if (!separator) {
        separator = "";
    }
    size_t separatorLength = strlen(separator);
    for (int i = 0; i < count; ++i) {
        const char* text = strings[i] ? strings[i] : "";
        size_t textLength = strlen(text);
        if (length + separatorLength + textLength >= k_lineMax) {
            ylLog_writeRetail(0, YL_LOG_INFO, nullptr, 0, line, line + length);
            length = 0;
        }
        // Separator and text are cut to what the line still holds, at character boundaries.
        size_t room = k_lineMax - length;
        size_t keep = log_fitUtf8(separator, separatorLength, room + 1);
        memcpy(line + length, separator, keep);
        length += keep;
        room = k_lineMax - length;
        if (room > k_lineMax - 1) {
            room = k_lineMax - 1;
        }
        keep = log_fitUtf8(text, textLength, room + 1);
        memcpy(line + length, text, keep);
        length += keep;
    }
    ylLog_writeRetail(0, YL_LOG_INFO, nullptr, 0, line, line + length);
}

void ylLog_writeCommandLineArgs(int argc, const char* const* argv) {
    if (argc < 1 || !argv) {
        return;
    }
    ylLog_writeStrings(argv, argc, " ");
}

static std::atomic<int> log_errorFd{-1};

int ylLog_errorFd() {
    const int fd = log_errorFd.load(std::memory_order_acquire);
    return fd >= 0 ? fd : STDERR_FILENO;
}

void ylLog_setErrorFd(int fd) {
    log_errorFd.store(fd, std::memory_order_release);
}

static void writeAll(int fd, const char* text, size_t length) {
    ssize_t written = write(fd, text, length);
    if (written > 0 && static_cast<size_t>(written) < length) {
        ssize_t ignored = write(fd, text + written, length - static_cast<size_t>(written));
        (void)ignored;
    }
}

int log_defaultCallback(void* user, const YlLogEntry* entry) {
    const YlLogger* slot = static_cast<const YlLogger*>(user);
    YlLogEntry copy = *entry;
    uint8_t slotLevel = slot ? loadLevel(slot) : static_cast<uint8_t>(YL_LOG_INFO);
    if (copy.level <= YL_LOG_INFO && slotLevel >= YL_LOG_INFO) {
        copy.thread = nullptr;
        copy.file = nullptr;
    }
    copy.file = log_shortenPath(copy.file);

    YlLogMessage rendered;
    ylLog_entryFormat(&rendered, &copy);

    // Without a slot the sink can only be the console.
    uint8_t flags = slot ? loadFlags(slot) : static_cast<uint8_t>(YL_LOGGER_CALLBACK);
    int fd;
    if (flags & YL_LOGGER_CALLBACK) {
        if (copy.level == YL_LOG_DEBUG || copy.level == YL_LOG_INFO) {
            fd = 1;
        } else if (copy.level == YL_LOG_WARNING || copy.level == YL_LOG_ERROR) {
            fd = ylLog_errorFd();
        } else {
            return 0;
        }
    } else {
        uintptr_t target = loadTarget(slot);
        if (target == 0) {
            return 0;
        }
        fd = static_cast<int>(target - 1);
    }
    writeAll(fd, rendered.text, rendered.length);
    if (!(flags & YL_LOGGER_CALLBACK) && fd != 1 && fd != 2) {
        fsync(fd);
    }
    return 0;
}

void ylLog_entryFormat(YlLogMessage* out, const YlLogEntry* entry) {
    char prefix[k_prefixSize];
    size_t prefixLength = 0;
    prefix[0] = 0;
    if (entry->thread && entry->thread[0]) {
        // "[name]", built with enough of the name to decide the cut.
        char part[k_prefixSize + 2];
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
            size_t drop = prefixLength + fileLength - k_prefixFileLimit;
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
        prefixLength += copyFit(prefix + prefixLength, k_prefixSize - prefixLength, part, partLength);
    }
    if (prefixLength > 0 && prefixLength <= k_prefixSeparatorLimit) {
        prefix[prefixLength++] = ':';
        prefix[prefixLength++] = ' ';
    }

    size_t messageLength = 0;
    if (entry->message) {
        messageLength = strnlen(entry->message->text, entry->message->length);
    }
    size_t total = prefixLength + messageLength + 1;
    if (total < YL_LOG_MESSAGE_ROOM) {
        memcpy(out->text, prefix, prefixLength);
        if (messageLength) {
            memcpy(out->text + prefixLength, entry->message->text, messageLength);
        }
        out->text[total - 1] = '\n';
        out->text[total] = 0;
        out->length = static_cast<uint16_t>(total);
        return;
    }
    // Too long: the first 1017 bytes (never half a character), then "...\n".
    char line[k_truncatedKeep + 1];
    size_t take = prefixLength < sizeof(line) ? prefixLength : sizeof(line);
    memcpy(line, prefix, take);
    if (take < sizeof(line)) {
        memcpy(line + take, entry->message->text, sizeof(line) - take);
    }
    size_t keep = log_fitUtf8(line, sizeof(line), sizeof(line));
    memcpy(out->text, line, keep);
    memcpy(out->text + keep, "...\n", 4);
    out->length = static_cast<uint16_t>(keep + 4);
    out->text[out->length] = 0;
}
