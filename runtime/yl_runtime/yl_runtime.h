// Runtime start-up and shut-down.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

struct YlCrashHandlerConfig;

struct YlRuntimeConfig {
    const char* appName;
    int32_t argc;
    char** argv;
    YlMemoryConfig* memoryConfig;
    YlCrashHandlerConfig* crashHandlerConfig;
    YlLogCallback logCallback;
};

extern bool runtime_isInitialized;

void ylRuntime_init(YlRuntimeConfig* config);
void ylRuntime_shut();
bool ylRuntime_initialized();
