// The level and handler of a platform layer's reports, for headers that only
// pass a handler on.
#pragma once

enum class YlPlatformLogLevel { info, warning, error };

typedef void (*YlPlatformLogFn)(YlPlatformLogLevel level, const char* text, void* userData);
