// Where the platform services report what they do: standard error unless the
// program routes it elsewhere.
#pragma once

#include "log/yl_platform_log_types.h"

// A null function restores standard error.
void ylServices_setLogCallback(YlPlatformLogFn fn, void* userData);
void ylServices_log(YlPlatformLogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Headless: links are recorded instead of opened. A headless shell run counts
// as headless too.
void ylServices_setHeadless(bool headless);
bool ylServices_isHeadless();
