// BOOTSTRAP: fatal errors print to standard error and abort until the error
// channel lands.
#include "yl_runtime/yl_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_str.h"

static int defaultErrorHandler(const char* message, const char* file, int32_t line) {
    fprintf(stderr, "%s(%d): %s\n", file ? file : "", line, message);
    return 0;
}

static int defaultWarningHandler(const char* message, const char* file, int32_t line) {
    fprintf(stderr, "%s(%d): %s\n", file ? file : "", line, message);
    return 0;
}

static const char* defaultAssetPathLookupCallback(uint64_t) {
    return "<path lookup failed>";
}

static YlErrorHandler s_fatalErrorHandler = defaultErrorHandler;
static YlErrorHandler s_warningHandler = defaultWarningHandler;
static YlAssetPathLookupCallback s_assetPathLookupCallback = defaultAssetPathLookupCallback;
static YlAssertHandler s_assertHandler = ylErr_defaultAssertHandler;
static bool s_headless = false;

[[noreturn]] void ylErr_callFatalHandlerUnformatted(const char* file, int32_t line, const char* message) {
    if (!runtime_isInitialized) {
        abort();
    }
    s_fatalErrorHandler(message && *message ? message : "<empty message>", file, line);
    abort();
}

[[noreturn]] void ylErr_callFatalHandler(const char* file, int32_t line, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    ylStr_formatVarArgs(message, sizeof(message), format ? format : "", args);
    va_end(args);
    ylErr_callFatalHandlerUnformatted(file, line, message);
}

void ylErr_callWarningHandlerUnformatted(const char* file, int32_t line, const char* message) {
    if (s_warningHandler) {
        s_warningHandler(message && *message ? message : "<empty message>", file, line);
    }
}

void ylErr_callWarningHandler(const char* file, int32_t line, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    ylStr_formatVarArgs(message, sizeof(message), format ? format : "", args);
    va_end(args);
    ylErr_callWarningHandlerUnformatted(file, line, message);
}

void ylErr_printAssert(const char* expression, const char* file, int32_t line, const char* format, ...) {
    char message[512];
    va_list args;
    va_start(args, format);
    ylStr_formatVarArgs(message, sizeof(message), format ? format : "", args);
    va_end(args);
    char text[512];
    ylErr_formatAssert(text, sizeof(text), message, expression, file, line);
    ylLog_write(0, YL_LOG_ERROR, text);
}

void ylErr_print(const char* message, const char* file, int32_t line) {
    char text[512];
    ylErr_formatAssert(text, sizeof(text), message, nullptr, file, line);
    ylLog_write(0, YL_LOG_ERROR, text);
}

int ylErr_formatAssert(char* output, int outputSize, const char* message, const char* expression,
                       const char* file, int32_t line) {
    if (expression && *expression) {
        return ylStr_format(output, outputSize, "%s(%d): %s: %s", file ? file : "", line,
                            message ? message : "<empty message>", expression);
    }
    return ylStr_format(output, outputSize, "%s(%d): %s", file ? file : "", line,
                        message ? message : "<empty message>");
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
    return assetId == 0 ? "<null>" : s_assetPathLookupCallback(assetId);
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
    ylStr_format(output, outputSize, "%s", strerror(error));
}

void ylErr_block() {}

bool ylErr_tryBlock() {
    return true;
}

void ylErr_init() {}

void ylErr_shut() {}
