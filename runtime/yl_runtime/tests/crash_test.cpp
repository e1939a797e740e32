/*
 * Checks crash reporting from outside and from inside the process. The death tests start the
 * handler in a child process, crash it on purpose and match the report it leaves on stderr; the
 * plain tests call the handler's configuration, command line, debugger wait, demangler and file
 * scope functions directly. Those functions work on process-wide state such as
 * dbg_crashHandlerConfig, so a plain test that changes the options or the demangler switch puts
 * them back before it ends. The handler has to be running before a crash is raised or a file scope
 * is pushed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_system.h"
#include "yl_runtime/yl_thread.h"

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

// Crash reports are checked in a fresh copy of the test program.
class CrashDeathTest : public testing::Test {
protected:
    // The style is read when a death test starts, so it has to be set before the test body runs.
    // The re-executed child inherits no threads and no handler state from tests that ran earlier.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The search resumes one character after the last hit, so overlapping matches count: "aa" occurs
// twice in "aaa". The report checks use it to prove that a line was printed exactly once.
int countOf(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

// Kept out of line so that it has a frame of its own; the callstack check looks for this function
// by name, followed by its caller.
__attribute__((noinline)) void crashOnLoaderThread() {
    // An address the compiler cannot see: a real fault, not a checked null store.
    volatile uintptr_t address = 8;
    *reinterpret_cast<volatile int*>(address) = 1;
    __asm__ volatile("" ::: "memory");
}

// The name is registered before the fault because the report is expected to say 'Loader'. The
// return is never reached.
void* loaderThread(void*) {
    ylThread_registerForeign("Loader");
    crashOnLoaderThread();
    return nullptr;
}

// The handler is started on the calling thread, while the fault happens on another one, which
// shows that the handler covers the whole process. The join keeps the main thread waiting until
// the report ends the process; returning early would let the child finish without a crash.
void crashALoaderThread() {
    ylDbg_initCrashHandler(nullptr);
    pthread_t thread;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 1 << 20);
    pthread_create(&thread, &attributes, loaderThread, nullptr);
    pthread_join(thread, nullptr);
}

TEST_F(CrashDeathTest, SegmentationFaultOnANamedThread) {
    // Each search starts where the previous one ended, so the frames must appear after the
    // callstack heading and innermost first. A failed search gives npos, and searching from npos
    // fails too, so a missing heading makes the whole check false. Counting "crashed:" rules out a
    // second report from the abort that ends the process.
    auto report = testing::Truly([](const std::string& err) {
        size_t callstack = err.find("Callstack:\n");
        size_t frame = err.find("(anonymous namespace)::crashOnLoaderThread()(", callstack);
        return countOf(err, "Thread 'Loader' crashed: Segmentation fault\n") == 1 &&
               countOf(err, "crashed:") == 1 && callstack != std::string::npos &&
               frame != std::string::npos && err.find("loaderThread(void*)(", frame) != std::string::npos;
    });
    // The report ends the process through abort.
    EXPECT_EXIT(crashALoaderThread(), testing::KilledBySignal(SIGABRT), report);
}

TEST_F(CrashDeathTest, AbortOnTheMainThread) {
    auto report = testing::Truly([](const std::string& err) {
        return countOf(err, "Thread 'Main' crashed: Abnormal termination triggered by abort call\n") == 1 &&
               countOf(err, "crashed:") == 1 && err.find("Callstack:\n") != std::string::npos;
    });
    EXPECT_DEATH(
        {
            ylDbg_initCrashHandler(nullptr);
            abort();
        },
        report);
}

// Floating-point division by zero normally yields infinity without a signal, so the trap is
// switched on first. The volatile operands keep the compiler from working out the quotient itself.
// The pushed scope is expected as the "File:" line directly under the headline.
TEST_F(CrashDeathTest, FileScopeAndFloatingPointTrap) {
    EXPECT_DEATH(
        {
            ylDbg_initCrashHandler(nullptr);
            ylDbg_fileScopePush("levels/level3.world");
            ylFloat_setExceptionMask(YL_FLOAT_TRAP_DIVIDE_BY_ZERO);
            volatile double zero = 0.0;
            volatile double result = 1.0 / zero;
            (void)result;
        },
        AllOf(HasSubstr("Thread 'Main' crashed: Fatal arithmetic error\nFile: levels/level3.world\n"),
              HasSubstr(
                  "SIGFPE: Divide by zero (FPE_FLTDIV)\ninvalid flag: 0x0000\ndivbyzero flag: 0x0004\n")));
}

// The simulated null access is reported as an illegal instruction, not as a segmentation fault.
// The fatal error case starts no handler, so its text has to come from the error path itself.
TEST_F(CrashDeathTest, SimulatedCrashes) {
    EXPECT_DEATH(
        {
            ylDbg_initCrashHandler(nullptr);
            ylDbg_crashWithNullDeref();
        },
        HasSubstr("Thread 'Main' crashed: Illegal instruction\nCallstack:\n"));
    EXPECT_DEATH(ylDbg_crashWithFatalError(), HasSubstr("Simulated error"));
}

// _exit runs no exit handlers and flushes no stdio buffers, so the matched text must have reached
// stderr by the time each call returned. The 3000 characters show that long arguments are not cut.
TEST_F(CrashDeathTest, DebugOutputNeedsNoHeap) {
    std::string longText(3000, 'z');
    EXPECT_EXIT(
        {
            ylDbg_print("plain ");
            ylDbg_format("%d-%s|", 7, "short");
            ylDbg_format("[%s]", longText.c_str());
            _exit(0);
        },
        testing::ExitedWithCode(0), HasSubstr("plain 7-short|[" + longText + "]"));
}

// The handler may already be running from another test, and a start on a running handler is
// ignored. It is therefore shut down first, and the SIGSEGV action read after that is the baseline
// for the comparison at the end.
TEST(CrashHandler, StartCopiesTheOptionsAndShutDownRestoresTheActions) {
    bool wasStarted = dbg_crashHandlerConfig.handlersInstalled;
    ylDbg_shutdownCrashHandler();
    struct sigaction before;
    sigaction(SIGSEGV, nullptr, &before);

    std::string longPath(300, 'p');
    YlCrashHandlerConfig config{};
    config.dumpOutputPath = longPath.c_str();
    config.appName = "Game";
    // The path is set only around the start call. The application name is its last component,
    // "yl_game", and is still readable after the path is reset to null.
    ylFile_exePath = "/games/tumbleroot/bin/yl_game";
    ylDbg_initCrashHandler(&config);
    ylFile_exePath = nullptr;
    const YlCrashHandlerConfig* copy = ylDbg_getCrashHandlerConfig();
    EXPECT_EQ(&dbg_crashHandlerConfig, copy);
    EXPECT_TRUE(copy->handlersInstalled);
    EXPECT_TRUE(copy->fileScopesEnabled);
    EXPECT_FALSE(copy->attach);
    // The executable's name wins over the given one; no dump folder is kept,
    // long or short, as no dump is written.
    EXPECT_STREQ("yl_game", copy->appName);
    EXPECT_EQ(nullptr, copy->dumpOutputPath);
    EXPECT_STREQ("yl_game crashed. We're very sorry about that!\nDo you want to save a crash dump?",
                 copy->userMessage);
    ASSERT_NE(nullptr, copy->minidumpCallback);
    EXPECT_EQ(0, copy->minidumpCallback(copy));
    EXPECT_EQ(0, ylDbg_writeMinidump());

    // SA_SIGINFO passes the fault details to the handler. SA_ONSTACK runs it on an alternate
    // stack, without which a stack overflow would leave it no room to run.
    struct sigaction installed;
    sigaction(SIGSEGV, nullptr, &installed);
    EXPECT_TRUE(installed.sa_flags & SA_SIGINFO);
    EXPECT_TRUE(installed.sa_flags & SA_ONSTACK);

    YlCrashHandlerConfig ignored{};
    ignored.userMessage = "ignored";
    ylDbg_initCrashHandler(&ignored);
    EXPECT_STRNE("ignored", ylDbg_getCrashHandlerConfig()->userMessage) << "a second start does nothing";

    ylDbg_shutdownCrashHandler();
    struct sigaction after;
    sigaction(SIGSEGV, nullptr, &after);
    EXPECT_EQ(before.sa_sigaction, after.sa_sigaction);
    EXPECT_FALSE(dbg_crashHandlerConfig.handlersInstalled);

    // After a shutdown new options count again, and a message given by the caller replaces the one
    // composed from the application name.
    YlCrashHandlerConfig withMessage{};
    withMessage.dumpOutputPath = "/tmp/dumps";
    withMessage.userMessage = "Send it?";
    ylDbg_initCrashHandler(&withMessage);
    EXPECT_EQ(nullptr, ylDbg_getCrashHandlerConfig()->dumpOutputPath);
    EXPECT_STREQ("Send it?", ylDbg_getCrashHandlerConfig()->userMessage);
    ylDbg_shutdownCrashHandler();

    if (wasStarted) {
        ylDbg_initCrashHandler(nullptr);
    }
}

// The parser writes straight into the global options, so they are copied by value and put back at
// the end. A bare option means true and its name is matched without regard to case, as
// "--ATTACHONCRASH" shows; a value that cannot be parsed leaves the option as it was and logs one
// message.
TEST(CrashHandler, AttachOptionsFromTheCommandLine) {
    YlCrashHandlerConfig saved = dbg_crashHandlerConfig;
    dbg_crashHandlerConfig.attach = false;
    dbg_crashHandlerConfig.attachOnCrash = false;
    {
        RecordingSlot slot(0, YL_LOG_DEBUG);
        const char* argv[] = {"program", "--attach=maybe", "--ATTACHONCRASH"};
        ylDbg_configFromCommandLine(3, argv);
        EXPECT_FALSE(dbg_crashHandlerConfig.attach) << "a bad value does not wait";
        EXPECT_TRUE(dbg_crashHandlerConfig.attachOnCrash);
        EXPECT_THAT(slot.recorder.messages(),
                    testing::ElementsAre("Failed to parse 'maybe' for bool option 'attach'"));
        std::string longName = "--attach" + std::string(60, 'x') + "=1";
        const char* off[] = {"program", "--attachoncrash=off", longName.c_str()};
        ylDbg_configFromCommandLine(3, off);
        EXPECT_FALSE(dbg_crashHandlerConfig.attachOnCrash);
    }
    dbg_crashHandlerConfig = saved;
}

// The wait must last at least the 250 ms asked for; the upper bound is loose so that a busy
// machine does not fail the test. The first check means the test cannot pass under a debugger.
TEST(CrashDebugger, WaitGivesUpAfterTheTimeout) {
    EXPECT_FALSE(ylDbg_isDebuggerAttached());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ylDbg_waitForDebugger(250));
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(elapsed.count(), 250);
    EXPECT_LT(elapsed.count(), 3000);
}

// The result is 1 when a name was demangled and 0 when it was copied as it stands. With 16 bytes
// there is room for 15 characters and the terminator, which gives "yorla::StringIn".
TEST(CrashDemangle, CutsAtCharacterBoundariesAndCopiesPlainWords) {
    char out[16];
    EXPECT_EQ(1, ylDemangle("_ZN5yorla14StringInterner6internEPKc", out, sizeof(out)));
    EXPECT_STREQ("yorla::StringIn", out);
    EXPECT_EQ(0, ylDemangle("main", out, sizeof(out)));
    EXPECT_STREQ("main", out);
    EXPECT_EQ(0, ylDemangle("f", out, sizeof(out))) << "not read as the type float";
    EXPECT_STREQ("f", out);
    EXPECT_EQ(0, ylDemangle("_Zbroken", out, sizeof(out)));
    EXPECT_STREQ("_Zbroken", out);
    EXPECT_EQ(0, ylDemangle(nullptr, out, sizeof(out)));
    // Five bytes fit before the terminator. After "abcd" the two-byte character would need a
    // sixth, so it is dropped whole; after "abc" it ends exactly at the fifth byte and is kept.
    char cut[6];
    EXPECT_EQ(0, ylDemangle("abcd\xC3\xA9xyz", cut, sizeof(cut)));
    EXPECT_STREQ("abcd", cut);
    EXPECT_EQ(0, ylDemangle("abc\xC3\xA9xyz", cut, sizeof(cut)));
    EXPECT_STREQ("abc\xC3\xA9", cut);

    // The switch applies to the whole process, so it is turned on again for the tests that follow.
    ylDemangle_enable(false);
    EXPECT_EQ(0, ylDemangle("_Z3foov", out, sizeof(out)));
    EXPECT_STREQ("_Z3foov", out);
    ylDemangle_enable(true);
}

// Two separate demanglers must agree on both text and result. The vector name is longer than 127
// characters when written out, so the two must also cut it at the same place.
TEST(CrashDemangle, CrashPathMatchesTheLogPath) {
    const char* names[] = {
        "_Z3foov",
        "_ZN5yorla3fooEPKcRKSt6vectorIiSaIiEE",
        "_ZNK5yorla9DynString6lengthEv",
        "_ZN12_GLOBAL__N_17crashItEv",
        ("_ZNSt6vectorIN5yorla4PathESaIS1_EE17_M_realloc_insertIJRKS1_EEEvN9__gnu_cxx17__normal_iteratorIPS1_"
         "S3_EEDpOT_"),
        "plain_c_function",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        char logPath[128];
        char crashPath[128];
        int logResult = ylDemangle(name, logPath, sizeof(logPath));
        int crashResult = dbg_demangleSignalSafe(name, crashPath, sizeof(crashPath));
        EXPECT_STREQ(logPath, crashPath);
        EXPECT_EQ(logResult, crashResult);
    }
}

// Scope texts share a slice of 1024 bytes per thread. "a.world" and "b.texture" take 8 and 10
// bytes with their terminators, so 1021 more do not fit. The failed push still counts as a level,
// which is why one pop brings back "b.texture" and pushes and pops stay paired.
TEST(CrashFileScope, PushPopAndOverflow) {
    if (!dbg_crashHandlerConfig.handlersInstalled) {
        ylDbg_initCrashHandler(nullptr);
    }
    const char* outer = ylDbg_fileScope();
    ylDbg_fileScopePush("a.world");
    EXPECT_STREQ("a.world", ylDbg_fileScope());
    ylDbg_fileScopePush("b.texture");
    EXPECT_STREQ("b.texture", ylDbg_fileScope());

    std::string tooLong(1020, 'n');
    ylDbg_fileScopePush(tooLong.c_str());
    EXPECT_EQ(nullptr, ylDbg_fileScope()) << "the innermost push was lost";
    ylDbg_fileScopePop();
    EXPECT_STREQ("b.texture", ylDbg_fileScope());
    ylDbg_fileScopePop();
    EXPECT_STREQ("a.world", ylDbg_fileScope());
    ylDbg_fileScopePop();
    EXPECT_EQ(outer, ylDbg_fileScope());
}

TEST_F(CrashDeathTest, ThreadsShareSixteenSlices) {
    // Runs in a fresh process, where no thread holds a slice yet.
    EXPECT_EXIT(
        {
            ylDbg_initCrashHandler(nullptr);
            const int threads = 17;
            std::mutex mutex;
            std::condition_variable changed;
            int pushed = 0;
            bool release = false;
            std::vector<const char*> scopes(threads);
            std::vector<const char*> afterPop(threads);
            std::vector<std::thread> workers;
            for (int i = 0; i < threads; ++i) {
                // The index is captured by value because the loop variable moves on while the
                // worker runs. The other captures are references to locals that outlive the
                // workers, since they are joined in the same block.
                workers.emplace_back([&, i] {
                    std::string name = "worker" + std::to_string(i);
                    ylThread_registerForeign(name.c_str());
                    std::unique_lock<std::mutex> lock(mutex);
                    ylDbg_fileScopePush(name.c_str());
                    scopes[i] = ylDbg_fileScope();
                    ++pushed;
                    changed.notify_all();
                    // The wait gives up the mutex but keeps the worker alive with its slice, so
                    // that all 17 threads hold or lack one at the same time.
                    changed.wait(lock, [&] { return release; });
                    ylDbg_fileScopePop();
                    afterPop[i] = ylDbg_fileScope();
                    ylDbg_fileScopePush("again");
                    // A thread that got no slice on its first push must stay without one, even
                    // when others have popped by then. If it gets one, the non-null marker makes
                    // the final check fail.
                    if (scopes[i] == nullptr && ylDbg_fileScope() != nullptr) {
                        afterPop[i] = "took a slice later";
                    }
                });
                std::unique_lock<std::mutex> lock(mutex);
                // Workers start one at a time, each only after the previous one has pushed. Slices
                // are therefore handed out in index order, which the check of 1024 bytes between
                // neighbours relies on.
                changed.wait(lock, [&] { return pushed == i + 1; });
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                release = true;
            }
            changed.notify_all();
            for (std::thread& worker : workers) {
                worker.join();
            }
            bool ok = true;
            for (int i = 0; i < 16; ++i) {
                ok = ok && scopes[i] != nullptr && afterPop[i] == nullptr;
                if (i > 0 && scopes[i]) {
                    ok = ok && scopes[i] - scopes[i - 1] == 1024;
                }
            }
            ok = ok && scopes[16] == nullptr && afterPop[16] == nullptr;
            if (!ok) {
                fprintf(stderr, "slices were not handed out as expected\n");
            }
            _exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// These simulations must return and leave the process alive. The exact list also shows that the
// assert and core dump calls log nothing to this slot.
TEST(CrashSimulation, QuietCases) {
    RecordingSlot slot(0, YL_LOG_DEBUG);
    ylDbg_crashWithInvalidParameter();
    ylDbg_crashWithAssert();
    ylDbg_enableCoreDumps();
    ylDbg_crashWithBufferOverflow(24);
    EXPECT_THAT(slot.recorder.messages(),
                testing::ElementsAre("Simulating invalid parameter", "Simulating buffer overflow"));
}

} // namespace
