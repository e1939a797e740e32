// How the platform layers report. Each layer owns a sink; a message is
// formatted once (whole up to 12287 bytes, a longer one cut
// saying so) and handed to the handler the program set
// on that sink, or written to standard error as "[<level>] <source>: <text>".
// Safe from any thread. The handler runs under the sink's lock: it must not
// report through the same sink or replace its handler.
#pragma once

#include "log/yl_platform_log_types.h"

#include <cstdarg>
#include <mutex>

struct YlPlatformLogSink {
    // Constant-initialised, so a sink at namespace scope is usable before main.
    explicit constexpr YlPlatformLogSink(const char* source) : source(source) {}
    const char* const source;
    std::mutex mutex;
    YlPlatformLogFn fn = nullptr;
    void* userData = nullptr;
};

// Where the default handler writes: standard error, or, while a library's
// writes to standard error are being caught, the descriptor standard error
// was before (-1 restores it). Reading it is safe in a signal handler.
int ylPlatformLog_errorFd();
void ylPlatformLog_setErrorFd(int fd);

// A null function restores standard error.
void ylPlatformLog_setHandler(YlPlatformLogSink* sink, YlPlatformLogFn fn, void* userData);
void ylPlatformLog_write(YlPlatformLogSink* sink, YlPlatformLogLevel level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ylPlatformLog_writeV(YlPlatformLogSink* sink, YlPlatformLogLevel level, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
// For a handler the caller holds itself (no sink, no lock): to `fn`, or to
// standard error under `source` when `fn` is null.
void ylPlatformLog_deliverV(YlPlatformLogFn fn, void* userData, const char* source, YlPlatformLogLevel level,
                            const char* format, va_list args) __attribute__((format(printf, 5, 0)));
