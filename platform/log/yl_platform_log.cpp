#include "log/yl_platform_log.h"

#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>

namespace {

const char* levelName(YlPlatformLogLevel level) {
    switch (level) {
        case YlPlatformLogLevel::info:
            return "info";
        case YlPlatformLogLevel::warning:
            return "warning";
        case YlPlatformLogLevel::error:
            return "error";
    }
    return "?";
}

constexpr size_t k_textBytes = 1024;

std::atomic<int> s_errorFd{-1};

void deliver(YlPlatformLogFn fn, void* userData, const char* source, YlPlatformLogLevel level,
             const char* text) {
    if (fn) {
        fn(level, text, userData);
    } else {
        dprintf(ylPlatformLog_errorFd(), "[%s] %s: %s\n", levelName(level), source, text);
    }
}

} // namespace

int ylPlatformLog_errorFd() {
    const int fd = s_errorFd.load(std::memory_order_acquire);
    return fd >= 0 ? fd : STDERR_FILENO;
}

void ylPlatformLog_setErrorFd(int fd) {
    s_errorFd.store(fd, std::memory_order_release);
}

void ylPlatformLog_setHandler(YlPlatformLogSink* sink, YlPlatformLogFn fn, void* userData) {
    std::lock_guard<std::mutex> lock(sink->mutex);
    sink->fn = fn;
    sink->userData = userData;
}

void ylPlatformLog_write(YlPlatformLogSink* sink, YlPlatformLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ylPlatformLog_writeV(sink, level, format, args);
    va_end(args);
}

void ylPlatformLog_writeV(YlPlatformLogSink* sink, YlPlatformLogLevel level, const char* format,
                          va_list args) {
    char text[k_textBytes];
    std::vsnprintf(text, sizeof(text), format, args);
    std::lock_guard<std::mutex> lock(sink->mutex);
    deliver(sink->fn, sink->userData, sink->source, level, text);
}

void ylPlatformLog_deliverV(YlPlatformLogFn fn, void* userData, const char* source, YlPlatformLogLevel level,
                            const char* format, va_list args) {
    char text[k_textBytes];
    std::vsnprintf(text, sizeof(text), format, args);
    deliver(fn, userData, source, level, text);
}
