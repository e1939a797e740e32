#include "services/yl_services_log.h"

#include "shell/yl_shell.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

std::mutex s_logMutex;
YlServicesLogFn s_logFn = nullptr;
void* s_logUserData = nullptr;
std::atomic<bool> s_headless{false};

const char* levelName(YlServicesLogLevel level) {
    switch (level) {
        case YlServicesLogLevel::info:
            return "info";
        case YlServicesLogLevel::warning:
            return "warning";
        case YlServicesLogLevel::error:
            return "error";
    }
    return "?";
}

} // namespace

void ylServices_setLogCallback(YlServicesLogFn fn, void* userData) {
    std::lock_guard<std::mutex> lock(s_logMutex);
    s_logFn = fn;
    s_logUserData = userData;
}

void ylServices_log(YlServicesLogLevel level, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(s_logMutex);
    if (s_logFn) {
        s_logFn(level, message, s_logUserData);
    } else {
        std::fprintf(stderr, "[%s] %s\n", levelName(level), message);
    }
}

void ylServices_setHeadless(bool headless) {
    s_headless = headless;
}

bool ylServices_isHeadless() {
    return s_headless || ylShell_isHeadless();
}
