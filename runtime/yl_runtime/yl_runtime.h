// Runtime start-up and shut-down.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_system.h"

struct YlRuntimeConfig {
    const char* appName; // replaces the crash handler's application name when set
    int32_t argc;
    char** argv;
    YlMemoryConfig* memoryConfig;             // null: keep the runtime's own record
    YlCrashHandlerConfig* crashHandlerConfig; // null: keep the runtime's own record
    YlLogCallback logCallback;                // null: the console logger
};

extern bool runtime_isInitialized;
extern YlMemoryConfig runtime_memoryConfig;
extern YlCrashHandlerConfig runtime_crashHandlerConfig;

void ylRuntime_init(YlRuntimeConfig* config);
void ylRuntime_shut();
bool ylRuntime_initialized();

int ylMemory_configFromCommandLine(YlMemoryConfig* config, int argc, char** argv);
int memoryConfigArgumentHandler(void* userData, const char* name, const char* value);
void ylMemory_configFromEnvironment(YlMemoryConfig* config);
