// Machine facts and the program's places on disk.
#pragma once

#include <cstddef>
#include <cstdint>

struct YlSystemInfo {
    char osName[128];    // the kernel's name ("Linux")
    char osVersion[128]; // the kernel's release
    char machine[128];   // the hardware identifier ("x86_64")
    int32_t processorCount;
    uint64_t physicalMemory; // bytes; 0 when unknown
};

void ylSystemInfo_get(YlSystemInfo* info);
// Logical processors online, at least 1.
int32_t ylSystemInfo_processorCount();

// The directory holding the running executable, without a trailing slash,
// and the executable's file name; false, logged, when the system cannot give
// its path or the result does not fit.
bool ylPaths_executableDirectory(char* out, size_t outSize);
bool ylPaths_executableName(char* out, size_t outSize);

// The per-user data directory of the application, created (mode 0700) when
// missing: $XDG_DATA_HOME/<appName>, or ~/.local/share/<appName> when
// XDG_DATA_HOME is unset or not absolute. The name must be one plain path
// component.
bool ylPaths_userDataDirectory(const char* appName, char* out, size_t outSize);

// The same from given values, for tests; `home` stands for $HOME.
bool ylPaths_userDataDirectoryFrom(const char* xdgDataHome, const char* home, const char* appName, char* out,
                                   size_t outSize);
