/*
 * Reads facts about the machine from uname and sysconf, and works out where the running program
 * lies and where an application's data folder belongs. Names from the system are cut to fit their
 * fields, but a path goes to the caller's buffer whole or not at all. The data folder is decided
 * from values passed in, with the environment read by a thin wrapper, so the rules can be run
 * without changing the environment. Nothing is kept between calls.
 */
#include "services/yl_system_info.h"

#include "services/yl_services_log.h"
#include "shell/yl_shell_program_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Copies at most outSize - 1 bytes without splitting a UTF-8 character.
void copyText(const char* text, char* out, size_t outSize) {
    size_t length = std::strlen(text);
    if (length >= outSize) {
        length = outSize - 1;
        // text[length] is the first byte left out. If it continues a character, the cut lies
        // inside that character, so step back to its lead byte and drop it too: "ab\xC3\xA9" with
        // outSize 4 starts at length 3, goes back to 2 and gives "ab".
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
}

bool putPath(const std::string& path, char* out, size_t outSize) {
    // A path as long as outSize is refused too, as its terminating zero needs a byte. `out` is
    // then left untouched.
    if (path.size() >= outSize) {
        ylServices_log(YlPlatformLogLevel::error, "Path does not fit in %zu bytes: %s", outSize,
                       path.c_str());
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

std::string homeDirectory(const char* home) {
    if (home && home[0] == '/') {
        return home;
    }
    // Without a usable HOME, the password database knows the home directory.
    struct passwd entry {};
    struct passwd* result = nullptr;
    char buffer[4096];
    // A user without an entry gives 0 with a null result, so both are checked. pw_dir points into
    // `buffer`, so it has to be copied into the returned string before this function ends.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/') {
        return result->pw_dir;
    }
    return "";
}

} // namespace

void ylSystemInfo_get(YlSystemInfo* info) {
    // Whatever the system fails to tell below stays an empty string or 0.
    std::memset(info, 0, sizeof(*info));
    struct utsname names {};
    if (uname(&names) == 0) {
        copyText(names.sysname, info->osName, sizeof(info->osName));
        copyText(names.release, info->osVersion, sizeof(info->osVersion));
        copyText(names.machine, info->machine, sizeof(info->machine));
    }
    info->processorCount = ylSystemInfo_processorCount();
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) {
        // Both factors are widened first, so the product is taken in 64 bits even where long has
        // 32: 1048576 pages of 4096 bytes would overflow there.
        info->physicalMemory = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
    }
}

int32_t ylSystemInfo_processorCount() {
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int32_t>(count) : 1;
}

bool ylPaths_executableDirectory(char* out, size_t outSize) {
    std::string path;
    if (!ylShell_programPath(&path)) {
        ylServices_log(YlPlatformLogLevel::error, "Couldn't find the executable's path: %s", std::strerror(errno));
        return false;
    }
    const size_t slash = path.rfind('/');
    // For a program directly in the root, the text before the slash is empty, so "/" is given
    // instead.
    return putPath(slash == 0 ? "/" : path.substr(0, slash), out, outSize);
}

bool ylPaths_executableName(char* out, size_t outSize) {
    std::string path;
    if (!ylShell_programPath(&path)) {
        ylServices_log(YlPlatformLogLevel::error, "Couldn't find the executable's path: %s", std::strerror(errno));
        return false;
    }
    // Without a slash, npos + 1 wraps to 0 and the whole text is the name.
    return putPath(path.substr(path.rfind('/') + 1), out, outSize);
}

bool ylPaths_userDataPathFrom(const char* xdgDataHome, const char* home, const char* appName, std::string* out,
                              std::string* why) {
    // The name becomes the last component of the path: a slash, "." or ".." would make the result
    // some other folder than a child of the base.
    if (appName == nullptr || appName[0] == '\0' || std::strchr(appName, '/') ||
        std::strcmp(appName, ".") == 0 || std::strcmp(appName, "..") == 0) {
        *why = std::string("\"") + (appName ? appName : "(null)") + "\" is no name for a data folder";
        return false;
    }
    std::string base;
    // Relative values are invalid and must be ignored.
    if (xdgDataHome && xdgDataHome[0] == '/') {
        base = xdgDataHome;
    } else {
        std::string homePath = homeDirectory(home);
        // Stops at one character so that "/" is not mistaken for a missing home: "/home/a//"
        // becomes "/home/a", and "/" leads to "/.local/share".
        while (homePath.size() > 1 && homePath.back() == '/') {
            homePath.pop_back();
        }
        if (homePath.empty()) {
            *why = "there is no home folder (HOME is not an absolute path, and the user has none)";
            return false;
        }
        base = (homePath == "/" ? "" : homePath) + "/.local/share";
    }
    // Keeps the joined path free of double slashes: "/data/" and "app" give "/data/app", and a
    // base of "/" gives "/app".
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    *out = (base == "/" ? "" : base) + "/" + appName;
    return true;
}

bool ylPaths_userDataPath(const char* appName, std::string* out, std::string* why) {
    return ylPaths_userDataPathFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), appName, out, why);
}
