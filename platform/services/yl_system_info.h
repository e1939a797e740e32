// Machine facts and the program's places on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// The per-user data folder of the application, as a path (not made here:
// its users make it when they need it): $XDG_DATA_HOME/<appName>, or
// ~/.local/share/<appName> when XDG_DATA_HOME is unset or not absolute; the
// home from $HOME when absolute, else from the password database. False with
// `why` when there is none (no home, or a name that is no plain path
// component). Never relative.
bool ylPaths_userDataPath(const char* appName, std::string* out, std::string* why);

// The same from given values, for tests; `home` stands for $HOME.
bool ylPaths_userDataPathFrom(const char* xdgDataHome, const char* home, const char* appName, std::string* out,
                              std::string* why);
