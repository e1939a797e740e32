// The runtime's error channel: fatal errors, warnings and assertion texts.
#pragma once

#include <cstdint>

typedef int (*YlErrorHandler)(const char* message, const char* file, int32_t line);
typedef const char* (*YlAssetPathLookupCallback)(uint64_t assetId);
typedef int (*YlAssertHandler)(const char* expression, const char* file, int32_t line, const char* message);

[[noreturn]] void ylErr_callFatalHandler(const char* file, int32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void ylErr_callFatalHandlerUnformatted(const char* file, int32_t line, const char* message);
// A fatal error caused by outside data (a missing or damaged file) rather than
// by the program: the message names the file and what is wrong. The fatal
// handler is called as by ylErr_callFatalHandler, with no file or line, and
// ylErr_isDataError() is true from then on; never returns.
[[noreturn]] void ylErr_callDataErrorHandler(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Whether the fatal report under way came through ylErr_callDataErrorHandler.
bool ylErr_isDataError();
// A fatal error caused by the program's surroundings, neither its data nor
// itself (a path the system cannot give): reported as a data error is, with
// ylErr_isEnvironmentError() true from then on; never returns.
[[noreturn]] void ylErr_callEnvironmentErrorHandler(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool ylErr_isEnvironmentError();
// The assertion stop for a value out of its range: the fatal handler without a
// message of its own ("<empty message>", no file, line 0); never returns.
[[noreturn]] void ylAssert_terminate();
void ylErr_callWarningHandler(const char* file, int32_t line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void ylErr_callWarningHandlerUnformatted(const char* file, int32_t line, const char* message);
void ylErr_printAssert(const char* expression, const char* file, int32_t line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void ylErr_print(const char* message, const char* file, int32_t line);
int ylErr_formatAssert(char* output, int outputSize, const char* message, const char* expression,
                       const char* file, int32_t line);
int ylErr_formatError(char* output, int outputSize, const char* message, const char* file, int32_t line);

void ylErr_setFatalHandler(YlErrorHandler handler);
void ylErr_setWarningHandler(YlErrorHandler handler);
void ylErr_setAssetPathLookupCallback(YlAssetPathLookupCallback callback);
const char* ylErr_lookupAssetPath(uint64_t assetId);
void ylErr_setAssertHandler(YlAssertHandler handler);
YlAssertHandler ylErr_getAssertHandler();
int ylErr_defaultAssertHandler(const char* expression, const char* file, int32_t line, const char* message);
void ylErr_setHeadless(bool headless);
bool ylErr_isHeadless();
void ylErr_setExceptionsEnabled(bool enabled);
bool ylErr_areExceptionsEnabled();
void ylErr_str(int error, char* output, int outputSize);
void ylErr_block();
bool ylErr_tryBlock();
void ylErr_init();
void ylErr_shut();
