/*
 * Starts and stops the runtime's subsystems in a fixed order and turns launch arguments into
 * memory settings. ylRuntime_init copies the caller's records over the global ones, then lets the
 * arguments adjust the memory record before the allocator starts. The global records outlive a
 * shut-down, so a later start that brings no record of its own begins from the last values. The
 * initialised flag turns true after the last start-up step and false after the last shut-down
 * step.
 */
#include "yl_runtime/yl_runtime.h"

#include <cstring>

#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_parse.h"
#include "yl_runtime/yl_stacktrace.h"
#include "yl_runtime/yl_str.h"
#include "yl_runtime/yl_system.h"
#include "yl_runtime/yl_thread.h"
#include "yl_runtime/yl_time.h"

bool runtime_isInitialized = false;
YlMemoryConfig runtime_memoryConfig;
YlCrashHandlerConfig runtime_crashHandlerConfig;

// What the last "debugheap" option said; kept across calls like the options themselves.
static bool s_debugHeapOption = false;

static void warnBadValue(const char* kind, const char* name, const char* value) {
    ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0, "Failed to parse '%s' for %s option '%s'", value, kind,
                      name);
}

// Matches names without regard to case and returns 0 whatever happens, so a bool value that fails
// to parse costs a warning and leaves its setting as it was.
int memoryConfigArgumentHandler(void* userData, const char* name, const char* value) {
    auto* config = static_cast<YlMemoryConfig*>(userData);
    if (ylStr_cmpCaseless(name, "debugheap") == 0) {
        // An option given without a value counts as true.
        if (!value) {
            s_debugHeapOption = true;
            config->allocatorKind = YL_ALLOCATOR_KIND_DEBUGHEAP;
        } else if (ylParse_bool(value, &s_debugHeapOption)) {
            // A false value selects the default kind, replacing whatever kind the caller's record
            // held.
            config->allocatorKind =
                s_debugHeapOption ? YL_ALLOCATOR_KIND_DEBUGHEAP : YL_ALLOCATOR_KIND_DEFAULT;
        } else {
            warnBadValue("bool", name, value);
        }
    }
    if (ylStr_cmpCaseless(name, "trackmemory") == 0) {
        if (!value) {
            config->trackMemory = true;
        } else if (!ylParse_bool(value, &config->trackMemory)) {
            warnBadValue("bool", name, value);
        }
    }
    ylParse_intOption(&config->breakAlloc, "breakalloc", name, value);
    return 0;
}

int ylMemory_configFromCommandLine(YlMemoryConfig* config, int argc, char** argv) {
    return ylParse_commandLine(memoryConfigArgumentHandler, config, argc, argv);
}

void ylMemory_configFromEnvironment(YlMemoryConfig*) {}

void ylRuntime_init(YlRuntimeConfig* config) {
    int argc = 0;
    char** argv = nullptr;
    YlLogCallback logCallback = nullptr;
    if (config) {
        argc = config->argc;
        argv = config->argv;
        logCallback = config->logCallback;
        if (config->memoryConfig) {
            runtime_memoryConfig = *config->memoryConfig;
        }
        if (config->crashHandlerConfig) {
            runtime_crashHandlerConfig = *config->crashHandlerConfig;
        }
        // Applied after the whole record is copied, since that copy would overwrite the name.
        if (config->appName) {
            runtime_crashHandlerConfig.appName = config->appName;
        }
    }

    // Each step may use only what the steps before it set up; nothing is logged until the end.
    ylMutex_open(&ylStacktrace_symbolizeMutex);
    ylMachine_detectCPU(&ylMachine_cpu);
    ylFile_initExePath(); // the crash handler names crashes after the program
    ylDbg_initCrashHandler(&runtime_crashHandlerConfig);
    ylErr_init();
    ylTime_init();
    // The arguments change the record after the caller's copy, so they win over it, and before
    // ylMemory_init, which is handed the finished settings.
    ylMemory_configFromCommandLine(&runtime_memoryConfig, argc, argv);
    ylDbg_configFromCommandLine(argc, argv);
    ylMemory_init(&runtime_memoryConfig);
    thread_open();
    if (logCallback) {
        ylLog_createLogger(0, logCallback, nullptr);
    } else {
        ylLog_createDefaultLogger();
    }
    runtime_isInitialized = true;
}

void ylRuntime_shut() {
    // The leak report needs the loggers, so it comes before they go.
    ylMemory_printLeaks();
    ylLog_destroyLoggers();
    thread_shut();
    ylMemory_shut();
    ylErr_shut();
    ylDbg_shutdownCrashHandler();
    ylMutex_shut(&ylStacktrace_symbolizeMutex);
    runtime_isInitialized = false;
}

bool ylRuntime_initialized() {
    return runtime_isInitialized;
}
