/*
 * Runs scope tracking and stack symbolisation from several threads at once. Worker threads only
 * count what goes wrong, in atomics, and the main thread checks the totals once it has joined
 * them. In the scope test each worker also leaves its handle behind, so the main thread can clear
 * the registry afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_stacktrace.h"
#include "yl_runtime/yl_thread.h"

namespace {

// Threads push and pop their own scopes at the same time; each must only ever
// see its own names, and the slices are handed out without a race.
TEST(FileScopeThreads, EachThreadSeesOnlyItsOwnScopes) {
    if (!dbg_crashHandlerConfig.handlersInstalled) {
        ylDbg_initCrashHandler(nullptr);
    }
    const int threads = 6;
    std::atomic<int> mismatches{0};
    std::atomic<int> withSlice{0};
    std::vector<YlThreadHandle> handles(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            handles[t] = ylThread_current();
            std::string name = "scope-thread-" + std::to_string(t);
            ylThread_registerForeign(name.c_str());
            ylDbg_fileScopePush(name.c_str());
            const char* outer = ylDbg_fileScope();
            // A thread may get no slice, and its scope comparisons are then skipped. The final
            // check that at least one thread had a slice keeps the test from passing without
            // comparing anything.
            if (outer) {
                ++withSlice;
            }
            for (int i = 0; i < 200; ++i) {
                std::string inner = name + "/" + std::to_string(i);
                ylDbg_fileScopePush(inner.c_str());
                const char* seen = ylDbg_fileScope();
                // The inner name is compared by content, but after the pop the very same pointer
                // as before must come back.
                if (outer && (!seen || inner != seen)) {
                    ++mismatches;
                }
                ylDbg_fileScopePop();
                if (ylDbg_fileScope() != outer) {
                    ++mismatches;
                }
            }
            ylDbg_fileScopePop();
            ylThread_unregisterForeign();
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // Leave the registry's table as it was for the tests that follow.
    for (YlThreadHandle handle : handles) {
        ylThread_unregister(handle);
    }
    EXPECT_EQ(0, mismatches.load());
    EXPECT_GT(withSlice.load(), 0);
}

// Must stay a real function with its own frame: the capture skips no frames, so frame 0 has to
// resolve to this name. Inlining would put the caller's name there.
__attribute__((noinline)) void symbolizeOwnStack(std::atomic<int>* failures) {
    void* frames[16];
    uint32_t count = ylStacktrace_capture(frames, 16, 0, nullptr);
    YlStackFrame symbolized[16];
    if (count == 0 || ylStacktrace_symbolize(frames, symbolized, count) != count ||
        std::string(symbolized[0].function).find("symbolizeOwnStack") == std::string::npos) {
        ++*failures;
    }
    __asm__ volatile("" ::: "memory");
}

TEST(StacktraceThreads, ConcurrentSymbolisation) {
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                symbolizeOwnStack(&failures);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(0, failures.load());
}

} // namespace
