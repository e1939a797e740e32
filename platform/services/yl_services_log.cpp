/*
 * Routes the services' messages to one shared sink and answers whether they run headless.
 */
#include "services/yl_services_log.h"

#include "log/yl_platform_log.h"
#include "shell/yl_shell.h"

#include <atomic>

namespace {

YlPlatformLogSink s_log("services");
std::atomic<bool> s_headless{false};

} // namespace

void ylServices_setLogCallback(YlPlatformLogFn fn, void* userData) {
    ylPlatformLog_setHandler(&s_log, fn, userData);
}

void ylServices_log(YlPlatformLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ylPlatformLog_writeV(&s_log, level, format, args);
    va_end(args);
}

void ylServices_setHeadless(bool headless) {
    s_headless = headless;
}

bool ylServices_isHeadless() {
    // Either source is enough, so clearing the services' own flag does not end the headless state
    // of a shell run.
    return s_headless || ylShell_isHeadless();
}
