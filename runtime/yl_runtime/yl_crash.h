// Crash handler and debugger support: the crash report on standard error,
// debugger detection, per-thread file scopes, demangling and simulated crashes.
#pragma once

#include <cstdint>

struct YlCrashHandlerConfig;

// Would write a crash dump; this platform has none, so the default does nothing.
typedef int (*YlMinidumpCallback)(const YlCrashHandlerConfig* config);

struct YlCrashHandlerConfig {
    const char* dumpOutputPath; // a folder for dumps: none is written here, so the handler's copy holds null
    const char* appName;
    const char* userMessage;
    YlMinidumpCallback minidumpCallback;
    bool handlersInstalled; // set when the crash handler starts
    bool fileScopesEnabled; // set when the crash handler starts
    bool attach;            // wait for a debugger at start
    bool attachOnCrash;     // wait for a debugger instead of reporting a crash
};

// The crash handler's own copy; its name and message live in buffers of the
// handler.
extern YlCrashHandlerConfig dbg_crashHandlerConfig;

// Debugger
bool ylDbg_isDebuggerAttached();
bool ylDbg_waitForDebugger(int32_t timeoutMilliseconds); // true once attached
void ylDbg_configFromCommandLine(int argc, const char* const* argv);

// Crash handler
void ylDbg_initCrashHandler(const YlCrashHandlerConfig* config);
void ylDbg_installSignalHandlers();
void ylDbg_shutdownCrashHandler();
const YlCrashHandlerConfig* ylDbg_getCrashHandlerConfig();
int ylDbg_writeMinidump();
void ylDbg_enableCoreDumps();
void ylDbg_print(const char* text);
void ylDbg_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// File scopes: names of the files a thread works on, shown in crash reports.
void ylDbg_fileScopePush(const char* name);
void ylDbg_fileScopePop();
const char* ylDbg_fileScope();

// Demangling: 1 when the name was demangled, 0 when copied as it is.
int ylDemangle(const char* name, char* output, int size);
void ylDemangle_enable(bool on);
// Runtime-internal: ylDemangle without heap or locks, for the crash report.
// Very long names are copied as they are.
int dbg_demangleSignalSafe(const char* name, char* output, int size);

// Simulated crashes, for testing the crash paths.
void ylDbg_crashWithNullDeref();
void ylDbg_crashWithFatalError();
void ylDbg_crashWithInvalidParameter();
void ylDbg_crashWithBufferOverflow(uint64_t size);
void ylDbg_crashWithAssert();
