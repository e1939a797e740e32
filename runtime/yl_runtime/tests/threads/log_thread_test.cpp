// Logging and warnings seen from several threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../log_test_support.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_thread.h"

namespace {

// A file slot at level debug, so every entry keeps its thread and file prefix.
class LogThreadNames : public testing::Test {
protected:
    void SetUp() override {
        m_file = tmpfile();
        ASSERT_NE(m_file, nullptr);
        ylLog_destroyLogger(6);
        ASSERT_TRUE(ylLog_createLogger(6, nullptr, nullptr));
        // The target holds the descriptor plus one, so descriptor 5 is stored as 6. The slot gets
        // a duplicate, which leaves m_file with a descriptor of its own to read from and close in
        // TearDown.
        log_loggers[6].target = static_cast<uintptr_t>(dup(fileno(m_file))) + 1;
        log_loggers[6].flags = YL_LOGGER_LOCKED | YL_LOGGER_OWNED_FILE;
        ylLog_setLevel(6, YL_LOG_DEBUG);
    }
    void TearDown() override {
        ylLog_destroyLogger(6);
        fclose(m_file);
    }
    // Reads at offset 0 without moving the file position. The duplicate shares that position with
    // m_file, so a seek here would shift where the next entry lands. At most 4096 bytes come back,
    // and an empty file or a failed read gives an empty string.
    std::string contents() {
        char buffer[4096];
        ssize_t n = pread(fileno(m_file), buffer, sizeof(buffer), 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }
    FILE* m_file = nullptr;
};

TEST_F(LogThreadNames, EntriesNameTheirThread) {
    ylLog_writeRetail(6, YL_LOG_WARNING, "src/main.cpp", 1, "from main", nullptr);
    std::thread([] {
        ylLog_writeRetail(6, YL_LOG_WARNING, "src/foreign.cpp", 2, "from foreign", nullptr);
    }).join();
    YlThread thread;
    ylThread_create(&thread, 0);
    YlThreadParams params = {"Loader", YorlaThreadPriority_Normal};
    ASSERT_TRUE(ylThread_start(
        &thread,
        [](void*) { ylLog_writeRetail(6, YL_LOG_INFO, "src/loader.cpp", 3, "from loader", nullptr); },
        nullptr, &params));
    ylThread_join(&thread);
    ylThread_destroy(&thread);
    // Each writer has ended before the next one starts, which makes this order certain. The main
    // thread's entry has no name prefix, and paths are cut to their last component.
    EXPECT_EQ(contents(), "main.cpp(1): from main\n"
                          "[<foreign>]foreign.cpp(2): from foreign\n"
                          "[Loader]loader.cpp(3): from loader\n");
}

TEST(LogConcurrency, LockedSlotDeliversEveryEntryWhole) {
    RecordingSlot slot(5, YL_LOG_DEBUG, YL_LOGGER_COLLAPSE);
    constexpr int k_threads = 4;
    constexpr int k_messages = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([t] {
            char name[16];
            snprintf(name, sizeof(name), "Writer%d", t);
            ylThread_registerForeign(name);
            for (int i = 0; i < k_messages; ++i) {
                ylLog_formatTrace(5, YL_LOG_INFO, "w.cpp", i, "writer %d message %d", t, i);
            }
            ylThread_unregisterForeign();
            // Leaving as a foreign thread does not free the table slot, so the thread removes its
            // own handle too.
            ylThread_unregister(ylThread_current());
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::vector<RecordedEntry> got = slot.recorder.entries();
    ASSERT_EQ(got.size(), static_cast<size_t>(k_threads * k_messages));
    std::set<std::string> distinct;
    for (const RecordedEntry& entry : got) {
        distinct.insert(entry.message);
        // Each entry carries the name of the thread that wrote it.
        EXPECT_EQ(entry.thread.substr(0, 6), "Writer");
        // Index 7 of "writer 3 message 17" and index 6 of "Writer3" are both the digit 3. This
        // works only while thread numbers have one digit.
        EXPECT_EQ(entry.message.substr(7, 1), entry.thread.substr(6, 1));
    }
    // All 1000 texts differ, so equal sizes mean that no entry was delivered twice in place of a
    // lost one.
    EXPECT_EQ(distinct.size(), got.size());
}

// A warning handler that holds the warning guard until told to let go.
std::atomic<int> s_handled{0};
std::atomic<bool> s_inside{false};
std::atomic<bool> s_release{false};

// Counts the call before raising s_inside, so whoever sees the flag also sees the count. It then
// stays in the handler until s_release is set.
int blockingWarningHandler(const char*, const char*, int32_t) {
    s_handled.fetch_add(1);
    s_inside = true;
    while (!s_release.load()) {
        ylThread_sleep(1);
    }
    return 0;
}

TEST(ErrorWarningThreads, WarningFromAnotherThreadIsDroppedWhileTheHandlerRuns) {
    s_handled = 0;
    s_inside = false;
    s_release = false;
    ylErr_setWarningHandler(blockingWarningHandler);
    std::thread first([] { ylErr_callWarningHandler("a.cpp", 1, "%s", "first"); });
    // Only once the handler is known to be running must the two warnings below be dropped.
    while (!s_inside.load()) {
        ylThread_sleep(1);
    }
    ylErr_callWarningHandler("b.cpp", 2, "%s", "meanwhile");
    ylErr_callWarningHandlerUnformatted("b.cpp", 3, "meanwhile");
    EXPECT_EQ(s_handled.load(), 1);
    s_release = true;
    // The first call has to return before the next warning, which would otherwise still meet a
    // running handler and be dropped.
    first.join();
    ylErr_callWarningHandler("c.cpp", 4, "%s", "after");
    EXPECT_EQ(s_handled.load(), 2);
    ylErr_setWarningHandler(nullptr);
}

} // namespace
