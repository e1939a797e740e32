#include "shell/yl_shell.h"

#include "../shell_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Another thread asks to quit at any moment, also while a run is ending and
// its state is being freed, and between runs.
TEST(ShellQuitThreads, QuitRequestsFromAnotherThreadAtAnyTimeAreSafe) {
    std::atomic<bool> stop{false};
    std::thread requester([&stop] {
        while (!stop) {
            ylShell_requestQuit();
            std::this_thread::yield();
        }
    });
    for (int run = 0; run < 200; ++run) {
        ShellRecorder r;
        YlShellDesc desc = r.headlessDesc(3);
        EXPECT_TRUE(ylShell_run(&desc));
        // A request before the first refresh ends the run before init.
        if (!r.calls.empty()) {
            EXPECT_EQ(r.calls.front(), "init");
            EXPECT_EQ(r.calls.back(), "cleanup");
        }
    }
    stop = true;
    requester.join();
}

} // namespace
