#include "yl_shell/entry.h"

#include <cerrno>
#include <string>

#include "shell/yl_shell_program_path.h"
#include "yl_runtime/yl_filesystem.h"

namespace yorla {

const char* const entry_defaultAppName = "Yorla Engine";
bool entry_nullGraphics = false;
YlCrashHandlerConfig entry_defaultCrashHandlerConfig{};
YlRuntimeConfig entry_defaultConfig{"Yorla Engine", 0, nullptr, nullptr, &entry_defaultCrashHandlerConfig,
                                    nullptr};

void entry_setDefaults(YorlaEntry& entry) {
    if (!entry.entry) {
        entry.entry = entry_defaultEntry;
    }
    if (!entry.init) {
        entry.init = entry_defaultInit;
    }
    if (!entry.shut) {
        entry.shut = entry_defaultShut;
    }
    if (!entry.frame) {
        entry.frame = entry_defaultFrame;
    }
    if (!entry.config) {
        entry.config = &entry_defaultConfig;
    }
    if (!entry.config->crashHandlerConfig) {
        entry.config->crashHandlerConfig = &entry_defaultCrashHandlerConfig;
    }
    if (!entry.config->appName) {
        entry.config->appName = entry_defaultAppName;
    }
}

void entry_setProgramPath() {
    // Before the runtime starts, which would read it itself: the platform
    // layers read it once for both, so that both name the file the program started as.
    static std::string s_path;
    if (ylFile_exePath || ylFile_exePathError != 0) {
        return;
    }
    if (ylShell_programPath(&s_path)) {
        ylFile_exePath = s_path.c_str();
    } else {
        ylFile_exePathError = errno;
        ylFile_exePathLength = ylShell_programPathLength();
    }
}

int entry_defaultEntry(YlRuntimeConfig* config) {
    ylRuntime_init(config);
    return 0;
}

// Nothing to set up by default.
void entry_defaultInit() {}

int entry_defaultShut() {
    return 0;
}

bool entry_defaultFrame() {
    return true;
}

} // namespace yorla
