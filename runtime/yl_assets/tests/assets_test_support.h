// Shared by the asset tests: a temporary directory per test, whole-file reads
// and writes, and death tests that show the log lines written before the
// fatal message.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "yl_core/tests/fatal_capture.h"
#include "yl_runtime/yl_log.h"

// A fresh directory, removed with everything in it at the end of the scope.
class TempDir {
public:
    TempDir() {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/yl_assets_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) {
            ADD_FAILURE() << "mkdtemp failed";
        }
        m_path = name.data();
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Log lines to standard error as "LOG[text]", fatal messages as "FATAL[text]".
inline int logToStderr(void*, const YlLogEntry* entry) {
    fprintf(stderr, "LOG[%.*s]\n", int(entry->message->length), entry->message->text);
    return 0;
}

inline void logAndFatalToStderr() {
    ylErr_setFatalHandler(fatalToStderr);
    ylLog_destroyLogger(0);
    ylLog_createLogger(0, logToStderr, nullptr);
    ylLog_setLevel(0, YL_LOG_ERROR);
}

// As EXPECT_FATAL with a message pattern built at run time.
#define EXPECT_FATAL_MATCHING(statement, message)                                                            \
    EXPECT_DEATH(                                                                                            \
        {                                                                                                    \
            quietFatalReports();                                                                             \
            statement;                                                                                       \
        },                                                                                                   \
        std::string("FATAL\\[") + (message) + "\\]")

// As EXPECT_FATAL_MATCHING, for a report of damaged input.
#define EXPECT_DATA_ERROR_MATCHING(statement, message)                                                       \
    EXPECT_DEATH(                                                                                            \
        {                                                                                                    \
            quietFatalReports();                                                                             \
            statement;                                                                                       \
        },                                                                                                   \
        std::string("FATAL\\[") + (message) + "\\] data error")

// `pattern` is a regular expression over the child's standard error, which
// holds the error log lines and the fatal message.
#define EXPECT_LOG_THEN_FATAL(statement, pattern)                                                            \
    EXPECT_DEATH(                                                                                            \
        {                                                                                                    \
            logAndFatalToStderr();                                                                           \
            statement;                                                                                       \
        },                                                                                                   \
        pattern)
