// The program entry over the real headless shell: the description completes
// the entry record and starts the runtime; the shell calls the engine's
// callbacks, and its clean-up shuts the runtime down.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "entry_test_support.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_thread.h"

using namespace yorla;

namespace {

// Runs the entry record through short headless shell runs and checks what its callbacks saw. Apart
// from the shell-failure test, a case goes through resetEntry, then ylSokol_applicationDesc, then
// runHeadless. The order matters: resetEntry clears the event forwarder, and the run ends the
// runtime that the description started. The callbacks are lambdas without captures, so they report
// through statics; SetUp empties the file-level ones. Cases that end the process, or would spoil
// later starts, run in a child.
std::vector<std::string> s_calls;
std::vector<uint32_t> s_keys;
int s_frames = 0;

void recordKey(const YlShellEvent* event) {
    s_keys.push_back(event->keyCode);
}

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_calls.clear();
        s_keys.clear();
        s_frames = 0;
    }
    // A runtime left running would meet the next test's start, so a test that builds a description
    // here must also run it. The tests that work in a child process do not start the runtime in
    // this one.
    void TearDown() override {
        ASSERT_FALSE(ylRuntime_initialized()) << "the run must end with the runtime shut";
    }
};

TEST_F(EntryTest, NullCallbacksRunOnTheDefaults) {
    resetEntry(YorlaEntry{});
    const YlShellDesc desc = ylSokol_applicationDesc(0, nullptr);
    EXPECT_TRUE(ylRuntime_initialized()) << "the default entry starts the runtime";
    entry_sokolEventCallback = recordKey;
    // The key comes before the third frame: the first two returned true.
    ASSERT_TRUE(runHeadless(desc, 3, {keyBefore(2, 'k')}));
    EXPECT_EQ(s_keys, std::vector<uint32_t>{'k'});
    // The defaults stay in the record after the run, so they can be called on their own: the frame
    // asks to go on and the shut answers 0.
    EXPECT_TRUE(entry_instance.frame());
    EXPECT_EQ(entry_instance.shut(), 0);
}

TEST_F(EntryTest, NullConfigStartsTheRuntimeWithTheDefaultName) {
    // Only the name is given. It reaches the window title, while the runtime's configuration and
    // the crash handler keep the default name.
    resetEntry(YorlaEntry{"Game", nullptr, nullptr, nullptr, nullptr, nullptr});
    // Left over from an earlier start: the default crash options replace it.
    runtime_crashHandlerConfig.userMessage = "left over";
    char program[] = "game";
    char option[] = "--x=1";
    char* argv[] = {program, option, nullptr};
    const YlShellDesc desc = ylSokol_applicationDesc(2, argv);
    EXPECT_EQ(entry_instance.config, &entry_defaultConfig);
    EXPECT_EQ(entry_defaultConfig.argc, 2);
    // The pointer itself is kept, not a copy of the arguments, so the array has to outlive the
    // run.
    EXPECT_EQ(entry_defaultConfig.argv, argv);
    EXPECT_STREQ(entry_defaultConfig.appName, "Yorla Engine") << "the record's name is not copied";
    EXPECT_STREQ(runtime_crashHandlerConfig.appName, "Yorla Engine");
    EXPECT_EQ(runtime_crashHandlerConfig.userMessage, nullptr);
    EXPECT_STREQ(desc.windowTitle, "Game");
    ASSERT_TRUE(runHeadless(desc, 1));
}

// The runtime reads no program path of its own: the entry gives it the one
// the system gives, before the runtime starts (the crash report names the
// program by it); a path the program set itself stands.
TEST_F(EntryTest, TheEntryGivesTheRuntimeTheProgramsPath) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const struct {
        const char* set;
        std::string path;
        // The name expected in the crash options: the last component of the path, so
        // /games/tumbleroot/bin/game gives "game".
        const char* name;
    } k_cases[] = {{nullptr, self, "yl_shell_entry_tests"},
                   {"/games/tumbleroot/bin/game", "/games/tumbleroot/bin/game", "game"}};
    for (const auto& given : k_cases) {
        resetEntry(YorlaEntry{});
        // A null path counts as not set, and the entry then fills it in. The error is cleared too,
        // so that nothing is left from the case before.
        ylFile_exePath = given.set;
        ylFile_exePathError = 0;
        const YlShellDesc desc = ylSokol_applicationDesc(0, nullptr);
        uint64_t length = 0;
        char* path = ylFile_readExePath(&length);
        ASSERT_NE(path, nullptr) << std::strerror(errno);
        EXPECT_EQ(std::string(path, length), given.path);
        free(path);
        EXPECT_STREQ(ylDbg_getCrashHandlerConfig()->appName, given.name);
        ASSERT_TRUE(runHeadless(desc, 1));
    }
    // resetEntry does not touch this path, so the made-up one would stay for later tests.
    ylFile_exePath = nullptr;
}

TEST_F(EntryTest, ZeroSizeAllocationsShareOneBlockThatIsNeverFreed) {
    resetEntry(YorlaEntry{});
    const YlShellDesc desc = ylSokol_applicationDesc(0, nullptr);
    // Counted once the runtime is up, so the differences below come from the hooks: none for
    // zero-size blocks, one more for the 40 bytes, and back after the free.
    const int32_t live = ylMemory_numRuntimeAllocations();
    void* first = ylSokol_alloc(0, nullptr);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(ylSokol_alloc(0, nullptr), first);
    EXPECT_EQ(first, ylMemory_alloc(0)) << "the runtime's one zero-size block";
    ylSokol_free(first, nullptr);
    ylSokol_free(first, nullptr);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), live);

    void* block = ylSokol_alloc(40, nullptr);
    EXPECT_NE(block, first);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), live + 1);
    std::memset(block, 0xA5, 40);
    ylSokol_free(block, nullptr);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), live);
    // The shell's own state goes through the hooks too.
    ASSERT_TRUE(runHeadless(desc, 1));
}

TEST_F(EntryTest, EventsBeforeTheForwarderIsSetAreDropped) {
    // The second call, frame 1, sets the forwarder. The keys before frames 0 and 1 arrive while it
    // is still null, and the one before frame 2 is the first to get through.
    resetEntry(YorlaEntry{nullptr, nullptr, nullptr, nullptr, nullptr, [] {
                              if (++s_frames == 2) {
                                  entry_sokolEventCallback = recordKey;
                              }
                              return true;
                          }});
    const YlShellDesc desc = ylSokol_applicationDesc(0, nullptr);
    ASSERT_TRUE(runHeadless(desc, 3, {keyBefore(0, 'a'), keyBefore(1, 'b'), keyBefore(2, 'c')}));
    EXPECT_EQ(s_keys, std::vector<uint32_t>{'c'});
}

TEST_F(EntryTest, FalseFrameOnlyRequestsQuitAndShutRunsOnceAfterTheLastFrame) {
    // The counter goes 1, 2, 3, so the third frame returns false. Keys are scripted before frames
    // 3 and 4, which never come: they do not keep the run alive. The 7 from shut does not make the
    // run count as failed either.
    resetEntry(YorlaEntry{nullptr, nullptr, nullptr, [] { s_calls.push_back("init"); },
                          [] {
                              s_calls.push_back(ylShell_isQuitRequested() ? "shut after quit" : "shut");
                              return 7;
                          },
                          [] {
                              s_calls.push_back("frame");
                              return ++s_frames < 3;
                          }});
    const YlShellDesc desc = ylSokol_applicationDesc(0, nullptr);
    // Frame count 0: only the quit request ends the run.
    ASSERT_TRUE(runHeadless(desc, 0, {keyBefore(3, 'x'), keyBefore(4, 'y')}));
    EXPECT_EQ(s_calls, (std::vector<std::string>{"init", "frame", "frame", "frame", "shut after quit"}));
}

TEST_F(EntryTest, RootControllerIsStoredWhenInitStarts) {
    // Static, because a lambda without captures cannot reach an automatic local of the test.
    static void* s_seen = nullptr;
    resetEntry(
        YorlaEntry{nullptr, nullptr, nullptr, [] { s_seen = ylIOS_rootViewController; }, nullptr, nullptr});
    const YlShellDesc desc = ylSokol_applicationDesc(0, nullptr);
    EXPECT_EQ(ylIOS_rootViewController, nullptr) << "no controller before init";
    ASSERT_TRUE(runHeadless(desc, 1));
    EXPECT_NE(s_seen, nullptr);
    EXPECT_TRUE(ylShell_isStaleViewController(s_seen)) << "the shell's own controller, no longer shown";
}

// Built on the main thread, run on the thread given: init and shut see the name.
struct ThreadCase {
    const char* label;
    bool freshThread;
    const char* name;
};

TEST_F(EntryTest, InitRegistersTheShellThreadUnderItsName) {
    const ThreadCase cases[] = {
        {"on the main thread", false, "Main"},
        {"on a fresh thread", true, "Sokol"},
    };
    for (const ThreadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A child process: the fresh thread's shut-down must not reach this
        // process's later runtime starts.
        EXPECT_EXIT(
            {
                static std::string s_init;
                static std::string s_shut;
                resetEntry(YorlaEntry{nullptr, nullptr, nullptr, [] { s_init = ylThread_name(); },
                                      [] {
                                          s_shut = ylThread_name();
                                          return 0;
                                      },
                                      nullptr});
                const YlShellDesc desc = ylSokol_applicationDesc(0, nullptr);
                bool ran = false;
                if (c.freshThread) {
                    // The join comes before the results are read: ran and the two names are
                    // written on the other thread without a lock.
                    std::thread shell([&] { ran = runHeadless(desc, 1); });
                    shell.join();
                } else {
                    ran = runHeadless(desc, 1);
                }
                const bool ok = ran && s_init == c.name && s_shut == c.name;
                if (!ok) {
                    fprintf(stderr, "ran %d, init on \"%s\", shut on \"%s\"\n", ran, s_init.c_str(),
                            s_shut.c_str());
                }
                std::_Exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Both halves run in children because the callback ends the process. The first message carries %s
// and %n to show that the text is printed as it stands and not used as a format; the backslashes
// belong to the pattern. With the headless flag set, the pattern asks only for the message.
TEST_F(EntryTest, ShellFailureEndsTheRunWithOneLineAndStatusOne) {
    EXPECT_EXIT(
        {
            ylRuntime_init(nullptr);
            ylSokol_failCallback("no video: 100%s %n done");
        },
        ::testing::ExitedWithCode(1),
        "No window could be made \\(no video: 100%s %n done\\); --headless runs without one\\.");
    EXPECT_EXIT(
        {
            ylRuntime_init(nullptr);
            ylErr_setHeadless(true);
            ylSokol_failCallback("no headless context");
        },
        ::testing::ExitedWithCode(1), "no headless context");
}

} // namespace
