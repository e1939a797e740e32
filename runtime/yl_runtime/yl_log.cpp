// BOOTSTRAP: every write goes straight to standard error until the logger lands.
#include "yl_runtime/yl_log.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "yl_runtime/yl_str.h"

YlLogger log_loggers[YL_LOG_MAX_LOGGERS];

bool ylLog_createLogger(int index, YlLogCallback callback, void* user) {
    YlLogger* slot = &log_loggers[index];
    memset(slot, 0, sizeof(*slot));
    slot->level = YL_LOG_INFO;
    slot->target = reinterpret_cast<uintptr_t>(callback);
    slot->user = user;
    slot->flags = YL_LOGGER_CALLBACK | YL_LOGGER_LOCKED;
    return ylMutex_open(&slot->mutex);
}

void ylLog_createDefaultLogger() {
    ylLog_createLogger(0, log_defaultCallback, &log_loggers[0]);
}

void ylLog_destroyLogger(int index) {
    if (log_loggers[index].target) {
        ylMutex_shut(&log_loggers[index].mutex);
    }
    log_loggers[index].target = 0;
}

void ylLog_destroyLoggers() {
    for (int i = 0; i < YL_LOG_MAX_LOGGERS; ++i) {
        ylLog_destroyLogger(i);
    }
}

void ylLog_setLevel(int index, YlLogLevel level) {
    log_loggers[index].level = static_cast<uint8_t>(level);
}

YlLogLevel ylLog_getLevel(int index) {
    return log_loggers[index].level;
}

void ylLog_setFlag(int index, uint8_t mask, int on) {
    if (on) {
        log_loggers[index].flags |= mask;
    } else {
        log_loggers[index].flags &= static_cast<uint8_t>(~mask);
    }
}

bool ylLog_getFlag(int index, uint8_t mask) {
    return (log_loggers[index].flags & mask) != 0;
}

YlLogLevel ylLog_levelFromString(const char* text) {
    static const char* const k_words[] = {"debug", "info", "warning", "error", "quiet"};
    if (!text) {
        return 0;
    }
    for (int i = 0; i < 5; ++i) {
        if (strcasecmp(text, k_words[i]) == 0) {
            return i + 1;
        }
    }
    return 0;
}

bool ylLog_isLoggingToDebugWindow() {
    return false;
}

void ylLog_writeRetail(int index, YlLogLevel level, const char* file, int line, const char* begin,
                       const char* end) {
    if (!log_loggers[index].target || log_loggers[index].level > level) {
        return;
    }
    size_t length = end ? static_cast<size_t>(end - begin) : strlen(begin);
    fprintf(stderr, "%s(%d): %.*s\n", file ? file : "", line, static_cast<int>(length), begin);
}

void ylLog_writeTrace(int index, YlLogLevel level, const char* file, int line, const char* begin,
                      const char* end) {
    ylLog_writeRetail(index, level, file, line, begin, end);
}

void ylLog_write(int index, YlLogLevel level, const char* text) {
    ylLog_writeRetail(index, level, nullptr, 0, text, nullptr);
}

void ylLog_formatTrace(int index, YlLogLevel level, const char* file, int line, const char* format, ...) {
    char buffer[YL_LOG_MESSAGE_ROOM];
    va_list args;
    va_start(args, format);
    int n = ylStr_formatVarArgs(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n > 0) {
        ylLog_writeRetail(index, level, file, line, buffer, buffer + n);
    }
}

void ylLog_format(int index, YlLogLevel level, const char* format, ...) {
    char buffer[YL_LOG_MESSAGE_ROOM];
    va_list args;
    va_start(args, format);
    int n = ylStr_formatVarArgs(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (n > 0) {
        ylLog_writeRetail(index, level, nullptr, 0, buffer, buffer + n);
    }
}

void ylLog_writeStrings(const char* const* strings, int count, const char* separator) {
    for (int i = 0; i < count; ++i) {
        ylLog_write(0, YL_LOG_INFO, strings[i]);
    }
}

void ylLog_writeCommandLineArgs(int argc, const char* const* argv) {
    ylLog_writeStrings(argv, argc, " ");
}

int log_defaultCallback(void*, const YlLogEntry* entry) {
    fprintf(stderr, "%s\n", entry->message->text);
    return 0;
}

void ylLog_entryFormat(YlLogMessage* out, const YlLogEntry* entry) {
    int n = ylStr_format(out->text, sizeof(out->text), "%s\n", entry->message->text);
    out->length = static_cast<uint16_t>(n);
}
