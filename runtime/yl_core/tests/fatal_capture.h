// Death tests whose child reports the fatal message on standard error alone:
// the stack trace and memory report the default handler logs stay out of a
// passing run's output.
#pragma once

#include <cstdio>

#include <gtest/gtest.h>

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
