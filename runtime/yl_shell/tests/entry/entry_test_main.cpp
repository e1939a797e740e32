// The entry tests' own main: every test starts the runtime through the entry
// record and stops it through the shell's clean-up, so nothing starts it here.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstring>

namespace {

// Death-test children report on standard error only, so a passing run stays quiet.
void childOutputToStandardError() {
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

} // namespace

int main(int argc, char** argv) {
    pthread_atfork(nullptr, nullptr, childOutputToStandardError);
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) {
            childOutputToStandardError();
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "yl_shell/entry.h"

// Each test fills it.
yorla::YorlaEntry yorla::entry_instance{};
