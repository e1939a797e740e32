// An executable placed in a temporary directory through ylFile_exePath, with
// no depot spec override; both are given back at the end.
#pragma once

#include <string>
#include <vector>

#include "assets_test_support.h"
#include "log_test_support.h"
#include "yl_assets/depot_location.h"
#include "yl_runtime/yl_filesystem.h"

class ExeInTempDir {
public:
    ExeInTempDir() : m_exePath(ylFile_exePath), m_override(yorla::depot_specOverride) {
        yorla::depot_specOverride = nullptr;
        placeExe(dir / "game");
    }
    ~ExeInTempDir() {
        ylFile_exePath = m_exePath;
        yorla::depot_specOverride = m_override;
    }
    ExeInTempDir(const ExeInTempDir&) = delete;
    ExeInTempDir& operator=(const ExeInTempDir&) = delete;

    // The executable's path from now on.
    void placeExe(const std::string& path) {
        m_exe = path;
        ylFile_exePath = m_exe.c_str();
    }

    TempDir dir;

private:
    const char* m_exePath;
    const char* m_override;
    std::string m_exe;
};

// The messages a recording slot received without a source file: the lines
// the asset system logs of its own, apart from the depots' file-and-line ones.
inline std::vector<std::string> linesWithoutFile(LogRecorder& recorder) {
    std::vector<std::string> lines;
    for (const RecordedEntry& entry : recorder.entries()) {
        if (entry.file == "(null)") {
            lines.push_back(entry.message);
        }
    }
    return lines;
}
