// Loose depot trees written by hand: each asset's file named from its id
// with snprintf, apart from the depot's own path code.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "assets_test_support.h"
#include "yl_runtime/yl_log.h"

// root/<top byte, 2 hex digits>/<the other 7 bytes, 14 hex digits>
inline std::string looseFile(const std::string& root, uint64_t id) {
    char name[24];
    snprintf(name, sizeof(name), "/%02llx/%014llx", (unsigned long long)(id >> 56),
             (unsigned long long)(id & 0x00FFFFFFFFFFFFFFull));
    return root + name;
}

inline void writeLoose(const std::string& root, uint64_t id, const std::vector<uint8_t>& bytes) {
    std::string file = looseFile(root, id);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    writeFile(file, bytes);
}

// Keeps the info line that opening a loose depot logs out of a passing run's
// output.
class QuietInfoLog {
public:
    QuietInfoLog() : m_level(ylLog_getLevel(0)) { ylLog_setLevel(0, YL_LOG_WARNING); }
    ~QuietInfoLog() { ylLog_setLevel(0, m_level); }
    QuietInfoLog(const QuietInfoLog&) = delete;
    QuietInfoLog& operator=(const QuietInfoLog&) = delete;

private:
    YlLogLevel m_level;
};
