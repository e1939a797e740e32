// Runtime tests run with the runtime started, as the engine always does.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>

#include "yl_runtime/yl_runtime.h"

namespace {

// A death test's statement runs in a child process whose standard error gtest
// reads, matches and shows only when the test fails. The console logger writes
// info entries (the stack traces and memory report of a fatal stop) to standard
// output, which would reach the terminal of a passing run: children send it to
// standard error too.
void childOutputToStandardError() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

} // namespace

int main(int argc, char** argv) {
    // Forked children (the default death-test style) and re-run ones (the thread-safe style).
    pthread_atfork(nullptr, nullptr, childOutputToStandardError);
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) {
            childOutputToStandardError();
        }
    }
    testing::InitGoogleTest(&argc, argv);
    ylRuntime_init(nullptr);
    int result = RUN_ALL_TESTS();
    ylRuntime_shut();
    return result;
}
