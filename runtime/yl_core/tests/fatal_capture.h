// Death tests whose child reports the fatal message on standard error alone:
// the stack trace and memory report the default handler logs stay out of a
// passing run's output.
#pragma once

#include <cstdio>

#include <gtest/gtest.h>

#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

#include "log_test_support.h"

inline void quietFatalReports() {
    ylLog_setLevel(0, YL_LOG_QUIET);
    ylErr_setFatalHandler(fatalToStderr);
}

// `message` is a regular expression matched against the whole fatal message.
#define EXPECT_FATAL(statement, message)                                                                     \
    EXPECT_DEATH(                                                                                            \
        {                                                                                                    \
            quietFatalReports();                                                                             \
            statement;                                                                                       \
        },                                                                                                   \
        "FATAL\\[" message "\\]")

// As EXPECT_FATAL, for a report of damaged input (ylErr_callDataErrorHandler).
#define EXPECT_DATA_ERROR(statement, message)                                                                \
    EXPECT_DEATH(                                                                                            \
        {                                                                                                    \
            quietFatalReports();                                                                             \
            statement;                                                                                       \
        },                                                                                                   \
        "FATAL\\[" message "\\] data error")

// As EXPECT_FATAL, for a report of the program's surroundings
// (ylErr_callEnvironmentErrorHandler).
#define EXPECT_ENVIRONMENT_ERROR(statement, message)                                                         \
    EXPECT_DEATH(                                                                                            \
        {                                                                                                    \
            quietFatalReports();                                                                             \
            statement;                                                                                       \
        },                                                                                                   \
        "FATAL\\[" message "\\] environment error")

// A fatal handler that names the thread's file scope too, which the game's
// report of damaged data names: "FATAL[text] data error in <scope>", "in no
// file" without one.
inline int fatalWithScopeToStderr(const char* message, const char*, int32_t) {
    const char* scope = ylDbg_fileScope();
    fprintf(stderr, "FATAL[%s]%s in %s\n", message, ylErr_isDataError() ? " data error" : "",
            scope ? scope : "no file");
    fflush(stderr);
    return 0;
}

// As EXPECT_DATA_ERROR, read in the file scope `scope` (std::string patterns allowed).
#define EXPECT_DATA_ERROR_IN(statement, message, scope)                                                      \
    EXPECT_DEATH(                                                                                            \
        {                                                                                                    \
            quietFatalReports();                                                                             \
            ylErr_setFatalHandler(fatalWithScopeToStderr);                                                   \
            statement;                                                                                       \
        },                                                                                                   \
        std::string("FATAL\\[") + (message) + "\\] data error in " + (scope) + "\n")
