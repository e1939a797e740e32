// The reason a library loader gives when a forwarded call cannot be made:
// why the library did not load, or the functions the loaded library lacks.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

// Adds a function the loaded library lacks to the reason, under its mutex:
// "<file> lacks <name>" first, ", <name>" for each after it. The text only
// grows within its buffer, so a reader may take it as it stands.
inline void ylLoadReason_addMissing(std::mutex& mutex, char* reason, size_t size, const char* file,
                                    const char* name) {
    std::lock_guard lock(mutex);
    const size_t used = strlen(reason);
    if (used == 0) {
        std::snprintf(reason, size, "%s lacks %s", file, name);
    } else {
        std::snprintf(reason + used, size - used, ", %s", name);
    }
}
