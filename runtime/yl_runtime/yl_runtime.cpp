// BOOTSTRAP: marks the runtime started and registers the main thread.
#include "yl_runtime/yl_runtime.h"

#include "yl_runtime/yl_error.h"

bool runtime_isInitialized = false;

void ylRuntime_init(YlRuntimeConfig*) {
    ylErr_init();
    thread_open();
    ylLog_createDefaultLogger();
    runtime_isInitialized = true;
}

void ylRuntime_shut() {
    ylLog_destroyLoggers();
    thread_shut();
    ylErr_shut();
    runtime_isInitialized = false;
}

bool ylRuntime_initialized() {
    return runtime_isInitialized;
}
