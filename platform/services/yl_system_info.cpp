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
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
            --length;
        }
    }
    std::memcpy(out, text, length);
    out[length] = '\0';
}

bool putPath(const std::string& path, char* out, size_t outSize) {
    if (path.size() >= outSize) {
        ylServices_log(YlPlatformLogLevel::error, "Path does not fit in %zu bytes: %s", outSize,
                       path.c_str());
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

bool makeDirectories(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            ylServices_log(YlPlatformLogLevel::error, "Couldn't create the directory %s: %s", part.c_str(),
                           std::strerror(errno));
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
    }
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        ylServices_log(YlPlatformLogLevel::error, "%s is not a directory", path.c_str());
        return false;
    }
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
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/') {
        return result->pw_dir;
    }
    return "";
}

} // namespace

void ylSystemInfo_get(YlSystemInfo* info) {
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
    return putPath(slash == 0 ? "/" : path.substr(0, slash), out, outSize);
}

bool ylPaths_executableName(char* out, size_t outSize) {
    std::string path;
    if (!ylShell_programPath(&path)) {
        ylServices_log(YlPlatformLogLevel::error, "Couldn't find the executable's path: %s", std::strerror(errno));
        return false;
    }
    return putPath(path.substr(path.rfind('/') + 1), out, outSize);
}

bool ylPaths_userDataDirectoryFrom(const char* xdgDataHome, const char* home, const char* appName, char* out,
                                   size_t outSize) {
    if (appName == nullptr || appName[0] == '\0' || std::strchr(appName, '/') ||
        std::strcmp(appName, ".") == 0 || std::strcmp(appName, "..") == 0) {
        ylServices_log(YlPlatformLogLevel::error, "Invalid application name for a data directory: \"%s\"",
                       appName ? appName : "(null)");
        return false;
    }
    std::string base;
    // Relative values are invalid and must be ignored.
    if (xdgDataHome && xdgDataHome[0] == '/') {
        base = xdgDataHome;
    } else {
        const std::string homePath = homeDirectory(home);
        if (homePath.empty()) {
            ylServices_log(YlPlatformLogLevel::error, "No home directory for the user data directory");
            return false;
        }
        base = homePath + "/.local/share";
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    const std::string path = (base == "/" ? "" : base) + "/" + appName;
    if (!makeDirectories(path)) {
        return false;
    }
    return putPath(path, out, outSize);
}

bool ylPaths_userDataDirectory(const char* appName, char* out, size_t outSize) {
    return ylPaths_userDataDirectoryFrom(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), appName, out,
                                         outSize);
}
