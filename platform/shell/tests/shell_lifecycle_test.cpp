#include "shell/yl_shell.h"

#include "shell_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

constexpr const char* k_watchdogVariable = "YL_SHELL_WATCHDOG_SECONDS";

TEST(ShellLifecycle, InitFramesAndCleanupRunOnceEachInOrder) {
    ShellRecorder r;
    r.onFrame = [](ShellRecorder* rec) {
        EXPECT_TRUE(ylShell_isRunning());
        EXPECT_NE(ylShell_rootViewController(), nullptr);
        (void)rec;
    };
    YlShellDesc desc = r.headlessDesc(3);
    EXPECT_EQ(ylShell_rootViewController(), nullptr);

    EXPECT_TRUE(ylShell_run(&desc));

    EXPECT_EQ(r.calls, (Calls{"init", "frame", "frame", "frame", "cleanup"}));
    EXPECT_TRUE(r.failures.empty());
    EXPECT_NE(r.rootAtInit, nullptr);
    EXPECT_EQ(r.rootAtCleanup, r.rootAtInit);
    EXPECT_FALSE(ylShell_isRunning());
    EXPECT_EQ(ylShell_rootViewController(), nullptr);
}

TEST(ShellLifecycle, FrameReturningFalseEndsTheRunWithOneCleanup) {
    ShellRecorder r;
    r.quitAfterFrames = 1;
    bool quitSeenAtCleanup = false;
    static bool* s_seen = nullptr;
    s_seen = &quitSeenAtCleanup;
    r.onCleanup = [](ShellRecorder*) { *s_seen = ylShell_isQuitRequested(); };
    YlShellDesc desc = r.headlessDesc(0); // until quit

    EXPECT_TRUE(ylShell_run(&desc));

    EXPECT_EQ(r.calls, (Calls{"init", "frame", "frame", "cleanup"}));
    EXPECT_TRUE(quitSeenAtCleanup);
}

TEST(ShellLifecycle, QuitRequestedDuringInitRunsNoFrame) {
    ShellRecorder r;
    r.onInit = [](ShellRecorder*) { ylShell_requestQuit(); };
    YlShellDesc desc = r.headlessDesc(5);

    EXPECT_TRUE(ylShell_run(&desc));

    EXPECT_EQ(r.calls, (Calls{"init", "cleanup"}));
}

TEST(ShellLifecycle, AQuitRequestOutsideARunIsHarmlessAndDoesNotCarryOver) {
    ylShell_requestQuit();
    EXPECT_FALSE(ylShell_isQuitRequested());
    ShellRecorder first;
    first.onInit = [](ShellRecorder*) { ylShell_requestQuit(); };
    YlShellDesc desc = first.headlessDesc(2);
    ASSERT_TRUE(ylShell_run(&desc));
    ylShell_requestQuit(); // after the run has ended

    ShellRecorder second;
    desc = second.headlessDesc(2);
    ASSERT_TRUE(ylShell_run(&desc));
    EXPECT_EQ(second.calls, (Calls{"init", "frame", "frame", "cleanup"}));
}

// SIGTERM, SIGINT and SIGHUP (a closed terminal, a logout) each end the run
// with its clean-up, and the program's own handlers of the signals the run
// takes are back after it.
TEST(ShellLifecycle, EachTerminationSignalRunsCleanupAndRestoresTheHandlers) {
    const int taken[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGXFSZ};
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction before[std::size(taken)]{};
        for (size_t i = 0; i < std::size(taken); ++i) {
            sigaction(taken[i], nullptr, &before[i]);
        }
        static int s_signal;
        s_signal = signal;
        ShellRecorder r;
        r.onFrame = [](ShellRecorder* rec) {
            if (rec->frames == 2) {
                raise(s_signal);
            }
        };
        YlShellDesc desc = r.headlessDesc(0);

        EXPECT_TRUE(ylShell_run(&desc));

        EXPECT_EQ(r.calls, (Calls{"init", "frame", "frame", "cleanup"}));
        for (size_t i = 0; i < std::size(taken); ++i) {
            struct sigaction after {};
            sigaction(taken[i], nullptr, &after);
            EXPECT_EQ(after.sa_handler, before[i].sa_handler) << strsignal(taken[i]);
        }
    }
}

// A program started to outlive its terminal (nohup) ignores SIGHUP: the run
// keeps it so, and goes on to its end.
TEST(ShellLifecycle, AnIgnoredSigHupStaysIgnored) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before {};
    sigaction(SIGHUP, &ignore, &before);
    ShellRecorder r;
    r.onFrame = [](ShellRecorder* rec) {
        if (rec->frames == 1) {
            raise(SIGHUP);
        }
    };
    YlShellDesc desc = r.headlessDesc(3);
    EXPECT_TRUE(ylShell_run(&desc));
    EXPECT_EQ(r.calls, (Calls{"init", "frame", "frame", "frame", "cleanup"}));
    struct sigaction after {};
    sigaction(SIGHUP, &before, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// The run's end counts its time from the arrival of the signal that asked
// for it, on the program's clock, however late the refresh sees it: the
// handler reads the clock. A run ended otherwise was asked by no signal.
TEST(ShellLifecycle, TheEndKnowsWhenASignalAskedForItOnTheProgramsClock) {
    static int64_t s_now;
    static int64_t s_askedAt;
    ylShell_setEndClock([] { return s_now; });
    struct Case {
        const char* what;
        int64_t quitAfterFrames; // -1: SIGTERM at the second frame instead
        int64_t askedAt;
    };
    const Case cases[] = {{"SIGTERM, seen a refresh later", -1, 5000}, {"a frame's own quit", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_now = 1000;
        s_askedAt = -1;
        ShellRecorder r;
        r.quitAfterFrames = c.quitAfterFrames;
        if (c.quitAfterFrames < 0) {
            r.onFrame = [](ShellRecorder* rec) {
                if (rec->frames == 2) {
                    s_now = 5000;
                    raise(SIGTERM);
                    s_now = 9000;
                }
            };
        }
        r.onCleanup = [](ShellRecorder*) { s_askedAt = ylShell_endAskedAt(); };
        YlShellDesc desc = r.headlessDesc(0);
        EXPECT_TRUE(ylShell_run(&desc));
        EXPECT_EQ(s_askedAt, c.askedAt);
    }
    // Without a clock of the program's, the system's monotonic one.
    ylShell_setEndClock(nullptr);
    static int64_t s_before;
    static int64_t s_after;
    ShellRecorder r;
    r.onFrame = [](ShellRecorder*) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        s_before = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
        raise(SIGTERM);
        clock_gettime(CLOCK_MONOTONIC, &now);
        s_after = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    };
    r.onCleanup = [](ShellRecorder*) { s_askedAt = ylShell_endAskedAt(); };
    YlShellDesc desc = r.headlessDesc(0);
    EXPECT_TRUE(ylShell_run(&desc));
    EXPECT_GE(s_askedAt, s_before);
    EXPECT_LE(s_askedAt, s_after);
}

// An orderly end that hangs is ended by the watchdog, as a failure with its
// line: a hung shut-down must not pass for a clean one. The program's line
// on its last work comes after it, the one its pick names when the watchdog
// fires (a write that got further meanwhile).
TEST(ShellLifecycleDeathTest, AnEndThatHangsAfterASignalIsForcedWithStatusOneAndTheProgramsLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int signal;
        bool lines; // the program gave its lines, the second picked
        const char* said;
    };
    const Case cases[] = {
        {SIGTERM, true,
         "the run did not end within 4 s of its last step; ending it now\nYour progress is stored\\.\n$"},
        {SIGINT, false, "the run did not end within 4 s of its last step; ending it now\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        const auto run = [&c] {
            unsetenv(k_watchdogVariable);
            if (c.lines) {
                const char* texts[] = {"Your progress could not be saved.", "Your progress is stored.", ""};
                static std::atomic<int> s_stage{1};
                ylShell_setForcedEndLines(texts, 3, [](const void* arg) {
                    return static_cast<const std::atomic<int>*>(arg)->load();
                }, &s_stage);
            }
            runHangingAfterSignal(c.signal);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), c.said);
    }
}

// A second SIGTERM, SIGINT or SIGHUP, whenever it comes (before the
// clean-up, in it before its wait for the program's last work, or during
// that wait), never ends the process itself: it cuts that wait short, the
// program sees so, and the run ends as the program says, with the line on
// what it left. A run that ends without the rest of its clean-up ends with
// the program's status where it gives one, else the shell's.
TEST(ShellLifecycleDeathTest, ASecondSignalCutsTheEndsWaitShortAndAnEndNowKeepsTheRunsStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        int second;         // the signal that comes second, after SIGTERM
        bool waiting;       // the second signal comes during the end's wait
        bool programStatus; // the program gives its status: 3 when the wait was cut short, else 4
        std::function<bool(int)> ends;
        bool beforeCleanup = false; // both signals come in a frame, before the clean-up
    };
    const Case cases[] = {
        {"during the wait, the program's status", SIGTERM, true, true, ::testing::ExitedWithCode(3)},
        {"during the wait, the shell's status", SIGTERM, true, false, ::testing::ExitedWithCode(0)},
        {"before the wait", SIGTERM, false, true, ::testing::ExitedWithCode(3)},
        {"SIGHUP during the wait", SIGHUP, true, true, ::testing::ExitedWithCode(3)},
        {"SIGHUP before the wait", SIGHUP, false, true, ::testing::ExitedWithCode(3)},
        {"SIGINT before the clean-up", SIGINT, false, true, ::testing::ExitedWithCode(3), true},
        {"SIGTERM before the clean-up, the shell's status", SIGTERM, false, false, ::testing::ExitedWithCode(0),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = [&c] {
            static bool s_waiting = false;
            static int s_second = 0;
            static bool s_beforeCleanup = false;
            s_waiting = c.waiting;
            s_second = c.second;
            s_beforeCleanup = c.beforeCleanup;
            ShellRecorder r;
            r.onFrame = [](ShellRecorder*) {
                raise(SIGTERM);
                if (s_beforeCleanup) {
                    raise(s_second);
                }
            };
            r.onCleanup = [](ShellRecorder*) {
                ylShell_setEndWait(s_waiting);
                if (!s_beforeCleanup) {
                    raise(s_second);
                }
                ylShell_endNow();
            };
            YlShellDesc desc = r.headlessDesc(0);
            if (c.programStatus) {
                desc.exitStatus = [](void*) { return ylShell_endHurried() ? 3 : 4; };
            }
            ylShell_run(&desc);
            std::exit(5);
        };
        EXPECT_EXIT(run(), c.ends, "");
    }
}

// The watchdog's time on the program's clock, which the test drives: the
// frame in flight when SIGTERM came may take long on a loaded machine before
// the end begins, which the watchdog allows up to 20 s from the signal; once
// begun, the end's steps (its wait begun and over) each move it on, and the
// watchdog ends a run whose end has made no step for 4 s. Each advance of
// the clock lasts until the watchdog has looked at it.
TEST(ShellLifecycleDeathTest, TheWatchdogGivesAFrameInFlightItsTimeAndTheEnd4SAfterEachStep) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        int64_t frame;         // ms the frame in flight takes after SIGTERM
        int64_t beforeWait;    // ms the clean-up takes before its wait begins
        int64_t waiting;       // ms the wait takes
        int64_t afterWait;     // ms the clean-up takes after it
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"a frame of 10 s in flight, a prompt end", 10000, 0, 0, 0, 0, ""},
        {"a frame of 19.9 s in flight", 19900, 0, 0, 0, 0, ""},
        {"the end's steps 3.9 s apart", 0, 3900, 3900, 3900, 0, ""},
        {"a frame in flight until 20 s after the signal", 20000, 0, 0, 0, 1,
         "the run did not end within 20 s of being asked to; ending it now\n$"},
        {"a frame of 10 s, then the end still for 4 s after its wait", 10000, 1000, 1000, 4000, 1,
         "the run did not end within 4 s of its last step; ending it now\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = [&c] {
            unsetenv(k_watchdogVariable);
            alarm(60);
            static std::atomic<int64_t> s_now{1000};
            static std::atomic<int64_t> s_looks{0};
            static pthread_t s_main;
            static const Case* s_case;
            s_main = pthread_self();
            s_case = &c;
            // The watchdog's reads are counted: a read counted after the
            // advance may have loaded the time before it, and the one after
            // it was made once the watchdog had acted on the first.
            ylShell_setEndClock([] {
                const int64_t now = s_now.load();
                if (!pthread_equal(pthread_self(), s_main)) {
                    ++s_looks;
                }
                return now;
            });
            static const auto advance = [](int64_t millis) {
                s_now += millis;
                // The alarm ends a wait the watchdog never ends.
                for (const int64_t seen = s_looks.load(); s_looks.load() < seen + 2;) {
                    usleep(1000);
                }
            };
            ShellRecorder r;
            r.onFrame = [](ShellRecorder*) {
                raise(SIGTERM);
                advance(s_case->frame);
            };
            r.onCleanup = [](ShellRecorder*) {
                advance(s_case->beforeWait);
                ylShell_setEndWait(true);
                advance(s_case->waiting);
                ylShell_setEndWait(false);
                advance(s_case->afterWait);
            };
            YlShellDesc desc = r.headlessDesc(0);
            ylShell_run(&desc);
            std::exit(0);
        };
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(c.status), c.said);
    }
}

// A machine too loaded for the usual time may give an orderly end more
// through the environment, in whole seconds from 4 to 3600; the forced end's
// line names the time given.
TEST(ShellLifecycleDeathTest, TheEnvironmentGivesAnOrderlyEndItsTime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        setenv(k_watchdogVariable, "5", 1);
        runHangingAfterSignal(SIGTERM);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "the run did not end within 5 s of its last step");
}

// Any other value keeps the usual time, with a warning that names it: less
// than the usual time would cut short the end in which the last save is
// written.
TEST(ShellLifecycle, AWatchdogTimeThatIsNotWholeSecondsInRangeIsRefusedWithAWarning) {
    const struct {
        const char* value;
        bool taken;
    } cases[] = {
        {"0", false},  {"1", false},  {"3", false},   {"4", true},
        {"5", true},   {"3600", true}, {"3601", false}, {"-4", false},
        {"4s", false}, {"", false},   {"99999999999999999999", false},
    };
    const char* previous = std::getenv(k_watchdogVariable);
    const std::string saved = previous ? previous : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.value + "\"");
        setenv(k_watchdogVariable, c.value, 1);
        ShellRecorder r;
        YlShellDesc desc = r.headlessDesc(1);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(ylShell_run(&desc));
        const std::string output = ::testing::internal::GetCapturedStderr();
        const std::string warning =
            std::string("[warning] shell: ") + k_watchdogVariable + "=\"" + c.value +
            "\" is not a whole number of seconds from 4 to 3600; a run keeps 4 s to end";
        EXPECT_EQ(output.find(warning) == std::string::npos, c.taken) << output;
    }
    if (previous) {
        setenv(k_watchdogVariable, saved.c_str(), 1);
    } else {
        unsetenv(k_watchdogVariable);
    }
}

// A write to a pipe or socket whose reader has gone fails with EPIPE, and
// one past the process's file-size limit with EFBIG: the signals that would
// end the program silently are not taken during a run, and the failure is
// the writer's to tell.
TEST(ShellLifecycle, AWriteThatWouldRaiseASignalFailsWithoutEndingTheProgram) {
    static std::string s_folder;
    char folderTemplate[] = "/tmp/yl_shell_write_XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    s_folder = folderTemplate;
    struct Case {
        const char* what;
        int (*write)(); // the errno of the write that failed; 0 when none did
        int error;
    };
    const Case cases[] = {
        {"a pipe whose reader has gone",
         [] {
             int ends[2];
             if (pipe(ends) != 0) {
                 return -1;
             }
             close(ends[0]);
             errno = 0;
             const int error = write(ends[1], "x", 1) < 0 ? errno : 0;
             close(ends[1]);
             return error;
         },
         EPIPE},
        {"a file past the size limit of 10 bytes",
         [] {
             struct rlimit before {};
             getrlimit(RLIMIT_FSIZE, &before);
             struct rlimit small = before;
             small.rlim_cur = 10;
             if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
                 return -1;
             }
             const std::string file = s_folder + "/savegame";
             const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
             int error = 0;
             // The first write stops at the limit; the next fails.
             for (int i = 0; i < 3 && fd >= 0 && error == 0; ++i) {
                 error = write(fd, "a savegame, 20 bytes", 20) < 0 ? errno : 0;
             }
             if (fd >= 0) {
                 close(fd);
             }
             setrlimit(RLIMIT_FSIZE, &before);
             unlink(file.c_str());
             return error;
         },
         EFBIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static const Case* s_case;
        static int s_error;
        s_case = &c;
        s_error = 0;
        ShellRecorder r;
        r.onFrame = [](ShellRecorder*) { s_error = s_case->write(); };
        YlShellDesc desc = r.headlessDesc(1);
        EXPECT_TRUE(ylShell_run(&desc));
        EXPECT_EQ(s_error, c.error);
    }
    rmdir(s_folder.c_str());
}

TEST(ShellLifecycle, BlockingCallsInTheApplicationAreNotInterruptedByTheSignal) {
    ShellRecorder r;
    r.onInit = [](ShellRecorder*) {
        struct sigaction installed {};
        sigaction(SIGTERM, nullptr, &installed);
        EXPECT_NE(installed.sa_flags & SA_RESTART, 0);
        sigaction(SIGINT, nullptr, &installed);
        EXPECT_NE(installed.sa_flags & SA_RESTART, 0);
    };
    YlShellDesc desc = r.headlessDesc(1);
    EXPECT_TRUE(ylShell_run(&desc));
    EXPECT_EQ(r.calls.front(), "init");
}

TEST(ShellLifecycle, RunningTwiceAtOnceIsRefusedWithoutDisturbingTheFirstRun) {
    static ShellRecorder* s_inner = nullptr;
    ShellRecorder inner;
    s_inner = &inner;
    ShellRecorder r;
    r.onFrame = [](ShellRecorder*) {
        YlShellDesc nested = s_inner->headlessDesc(1);
        EXPECT_FALSE(ylShell_run(&nested));
    };
    YlShellDesc desc = r.headlessDesc(2);

    EXPECT_TRUE(ylShell_run(&desc));

    EXPECT_EQ(r.calls, (Calls{"init", "frame", "frame", "cleanup"}));
    EXPECT_TRUE(inner.calls.empty());
    ASSERT_EQ(inner.failures.size(), 2u);
    EXPECT_NE(inner.failures[0].find("already running"), std::string::npos);
}

// ---- failures ------------------------------------------------------------

struct FakeGraphics {
    bool failCreate = false;
    int creates = 0;
    int destroys = 0;
    int presents = 0;
    std::vector<std::pair<int32_t, int32_t>> resizes;
    YlShellGraphicsConfig config{};
    int device = 0;
    int drawable = 0;
    int pass = 0;

    static FakeGraphics* self(void* userData) { return static_cast<FakeGraphics*>(userData); }

    YlShellGraphicsProvider provider() {
        YlShellGraphicsProvider p{};
        p.userData = this;
        p.createHeadless = [](void* u, const YlShellGraphicsConfig* config, YlShellGraphicsResult* result) {
            FakeGraphics* g = self(u);
            g->config = *config;
            if (g->failCreate) {
                std::snprintf(result->error, sizeof(result->error), "no device for the test");
                return false;
            }
            ++g->creates;
            return true;
        };
        p.destroy = [](void* u) { ++self(u)->destroys; };
        p.resize = [](void* u, int32_t w, int32_t h) { self(u)->resizes.emplace_back(w, h); };
        p.device = [](void* u) -> void* { return &self(u)->device; };
        p.currentDrawable = [](void* u) -> void* { return &self(u)->drawable; };
        p.currentRenderPassDescriptor = [](void* u) -> void* { return &self(u)->pass; };
        p.present = [](void* u) { ++self(u)->presents; };
        return p;
    }
};

TEST(ShellFailure, GraphicsCreationFailureGoesToTheFailureCallback) {
    FakeGraphics graphics;
    graphics.failCreate = true;
    const YlShellGraphicsProvider provider = graphics.provider();
    ShellRecorder r;
    YlShellDesc desc = r.headlessDesc(3);
    desc.graphics = &provider;

    EXPECT_FALSE(ylShell_run(&desc));

    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].find("no device for the test"), std::string::npos) << r.failures[0];
    EXPECT_TRUE(r.calls.empty());
    EXPECT_EQ(graphics.destroys, 0);
    EXPECT_FALSE(ylShell_isRunning());
}

TEST(ShellFailure, WindowSystemFailureGoesToTheFailureCallback) {
    // A video driver that does not exist makes the window path fail the same
    // way everywhere, with or without a display.
    const char* previous = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = previous ? previous : "";
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    ShellRecorder r;
    YlShellDesc desc = r.headlessDesc(3);
    desc.headless.enabled = false;

    EXPECT_FALSE(ylShell_run(&desc));

    if (previous) {
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    } else {
        unsetenv("SDL_VIDEODRIVER");
    }
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].find("video"), std::string::npos) << r.failures[0];
    EXPECT_TRUE(r.calls.empty());
}

TEST(ShellFailure, BadDescriptionsAreRefusedBeforeInit) {
    struct Case {
        const char* name;
        void (*mutate)(YlShellDesc*, std::vector<YlShellScriptStep>*);
        const char* expected;
    };
    const Case cases[] = {
        {"one memory hook",
         [](YlShellDesc* d, std::vector<YlShellScriptStep>*) {
             d->allocator.alloc = [](size_t size, void*) { return std::malloc(size); };
         },
         "memory hooks"},
        {"event type out of range",
         [](YlShellDesc*, std::vector<YlShellScriptStep>* s) {
             s->push_back(eventStep(0, static_cast<YlShellEventType>(99)));
         },
         "invalid event"},
        {"mouse down without a button",
         [](YlShellDesc*, std::vector<YlShellScriptStep>* s) {
             s->push_back(eventStep(1, YlShellEventType::mouseDown));
         },
         "invalid event"},
        {"fourth mouse button",
         [](YlShellDesc*, std::vector<YlShellScriptStep>* s) {
             YlShellScriptStep step = eventStep(1, YlShellEventType::mouseUp);
             step.event.mouseButton = static_cast<YlShellMouseButton>(3);
             s->push_back(step);
         },
         "invalid event"},
        {"script without storage",
         [](YlShellDesc* d, std::vector<YlShellScriptStep>*) { d->headless.scriptCount = 2; }, "no storage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellRecorder r;
        YlShellDesc desc = r.headlessDesc(2);
        std::vector<YlShellScriptStep> script;
        c.mutate(&desc, &script);
        if (!script.empty()) {
            desc.headless.script = script.data();
            desc.headless.scriptCount = script.size();
        }
        EXPECT_FALSE(ylShell_run(&desc));
        ASSERT_EQ(r.failures.size(), 1u);
        EXPECT_NE(r.failures[0].find(c.expected), std::string::npos) << r.failures[0];
        EXPECT_TRUE(r.calls.empty());
    }
}

// ---- memory hooks ------------------------------------------------------------

struct CountingHooks {
    int allocations = 0;
    int releases = 0;
    size_t bytes = 0;

    YlShellAllocator allocator() {
        YlShellAllocator a{};
        a.userData = this;
        a.alloc = [](size_t size, void* u) {
            auto* h = static_cast<CountingHooks*>(u);
            ++h->allocations;
            h->bytes += size;
            return std::malloc(size);
        };
        a.free = [](void* p, void* u) {
            ++static_cast<CountingHooks*>(u)->releases;
            std::free(p);
        };
        return a;
    }
};

TEST(ShellMemory, OwnAllocationsGoThroughTheHooksAndAreReleased) {
    CountingHooks hooks;
    ShellRecorder r;
    YlShellDesc desc = r.headlessDesc(2);
    desc.allocator = hooks.allocator();

    EXPECT_TRUE(ylShell_run(&desc));

    EXPECT_GE(hooks.allocations, 1);
    EXPECT_EQ(hooks.allocations, hooks.releases);
}

TEST(ShellMemory, FailedAllocationIsReportedNotCrashed) {
    ShellRecorder r;
    YlShellDesc desc = r.headlessDesc(2);
    desc.allocator.alloc = [](size_t, void*) -> void* { return nullptr; };
    desc.allocator.free = [](void*, void*) {};

    EXPECT_FALSE(ylShell_run(&desc));

    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_NE(r.failures[0].find("Out of memory"), std::string::npos);
    EXPECT_TRUE(r.calls.empty());
}

// ---- display metrics ---------------------------------------------------------

struct MetricsSeen {
    int32_t width = 0;
    int32_t height = 0;
    float dpiScale = 0.0f;
    int32_t sampleCount = 0;
    int32_t swapInterval = 0;
    YlShellScreenInfo screen{};
};

MetricsSeen* s_metrics = nullptr;

void recordMetrics(ShellRecorder*) {
    s_metrics->width = ylShell_width();
    s_metrics->height = ylShell_height();
    s_metrics->dpiScale = ylShell_dpiScale();
    s_metrics->sampleCount = ylShell_sampleCount();
    s_metrics->swapInterval = ylShell_swapInterval();
    ylShell_screenInfo(&s_metrics->screen);
}

// Runs one headless frame of the description as `adjust` leaves it; returns what init saw.
template <typename Adjust> MetricsSeen metricsOfRun(Adjust adjust) {
    MetricsSeen seen;
    s_metrics = &seen;
    ShellRecorder r;
    r.onInit = recordMetrics;
    YlShellDesc desc = r.headlessDesc(1);
    adjust(desc);
    EXPECT_TRUE(ylShell_run(&desc));
    s_metrics = nullptr;
    return seen;
}

TEST(ShellMetrics, HeadlessMetricsFollowTheDescription) {
    const MetricsSeen seen = metricsOfRun([](YlShellDesc& desc) {
        desc.highDpi = true;
        desc.headless.framebufferWidth = 2532;
        desc.headless.framebufferHeight = 1170;
        desc.headless.scale = 3.0f;
        desc.headless.safeAreaInsets = YlShellInsets{47.0f, 0.0f, 47.0f, 21.0f};
    });

    EXPECT_EQ(seen.width, 2532);
    EXPECT_EQ(seen.height, 1170);
    EXPECT_FLOAT_EQ(seen.dpiScale, 3.0f);
    EXPECT_EQ(seen.sampleCount, 1);
    EXPECT_EQ(seen.swapInterval, 1);
    EXPECT_FLOAT_EQ(seen.screen.scale, 3.0f);
    EXPECT_EQ(seen.screen.nativeWidth, 2532);
    EXPECT_EQ(seen.screen.nativeHeight, 1170);
    EXPECT_FLOAT_EQ(seen.screen.windowBounds.width, 844.0f);
    EXPECT_FLOAT_EQ(seen.screen.windowBounds.height, 390.0f);
    EXPECT_FLOAT_EQ(seen.screen.safeAreaInsets.left, 47.0f);
    EXPECT_FLOAT_EQ(seen.screen.safeAreaInsets.bottom, 21.0f);
}

TEST(ShellMetrics, ScaleIsOneWithoutHighDpiAndSizesNeverDropBelowOne) {
    const MetricsSeen seen = metricsOfRun([](YlShellDesc& desc) {
        desc.highDpi = false;
        desc.sampleCount = 4;
        desc.swapInterval = 2;
        desc.headless.framebufferWidth = -3;
        desc.headless.framebufferHeight = -1;
        desc.headless.scale = 2.0f;
        desc.headless.windowBounds = YlShellRect{0.0f, 0.0f, 320.0f, 200.0f};
        desc.headless.screenWidth = 1920;
        desc.headless.screenHeight = 1080;
    });

    EXPECT_EQ(seen.width, 1);
    EXPECT_EQ(seen.height, 1);
    EXPECT_FLOAT_EQ(seen.dpiScale, 1.0f);
    EXPECT_FLOAT_EQ(seen.screen.scale, 2.0f);
    EXPECT_EQ(seen.sampleCount, 4);
    EXPECT_EQ(seen.swapInterval, 2);
    EXPECT_FLOAT_EQ(seen.screen.windowBounds.width, 320.0f);
    EXPECT_EQ(seen.screen.nativeWidth, 1920);
}

TEST(ShellMetrics, ResizedEventsFollowDrawableChangesFromTheSecondRefreshOn) {
    ShellRecorder r;
    const YlShellScriptStep script[] = {
        resizeStep(0, 800, 600),  // before the first refresh: taken silently
        resizeStep(2, 1024, 768), // later: one resized event
        resizeStep(3, 1024, 768), // no change, no event
        resizeStep(4, 0, 0),      // clamped to 1 x 1
    };
    YlShellDesc desc = r.headlessDesc(5);
    desc.headless.script = script;
    desc.headless.scriptCount = 4;
    FakeGraphics graphics;
    const YlShellGraphicsProvider provider = graphics.provider();
    desc.graphics = &provider;

    EXPECT_TRUE(ylShell_run(&desc));

    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0].type, YlShellEventType::resized);
    EXPECT_EQ(r.events[0].framebufferWidth, 1024);
    EXPECT_EQ(r.events[0].framebufferHeight, 768);
    EXPECT_EQ(r.eventFrames[0], 2);
    EXPECT_EQ(r.events[1].framebufferWidth, 1);
    EXPECT_EQ(r.events[1].framebufferHeight, 1);
    EXPECT_EQ(r.eventFrames[1], 4);
    EXPECT_EQ(graphics.config.width, 640); // created before the first refresh
    EXPECT_EQ(graphics.resizes, (std::vector<std::pair<int32_t, int32_t>>{{800, 600}, {1024, 768}, {1, 1}}));
}

// ---- graphics hand-off -------------------------------------------------------

TEST(ShellGraphics, HandOffComesFromTheProviderAndEndsWithTheRun) {
    static FakeGraphics* s_graphics = nullptr;
    FakeGraphics graphics;
    s_graphics = &graphics;
    const YlShellGraphicsProvider provider = graphics.provider();
    ShellRecorder r;
    r.onFrame = [](ShellRecorder*) {
        EXPECT_EQ(ylShell_graphicsDevice(), &s_graphics->device);
        EXPECT_EQ(ylShell_currentDrawable(), &s_graphics->drawable);
        EXPECT_EQ(ylShell_currentRenderPassDescriptor(), &s_graphics->pass);
        EXPECT_EQ(s_graphics->destroys, 0);
    };
    YlShellDesc desc = r.headlessDesc(3);
    desc.graphics = &provider;
    desc.headless.framebufferWidth = 320;
    desc.headless.framebufferHeight = 240;

    EXPECT_TRUE(ylShell_run(&desc));

    EXPECT_EQ(graphics.creates, 1);
    EXPECT_EQ(graphics.destroys, 1);
    EXPECT_EQ(graphics.presents, 3);
    EXPECT_EQ(graphics.config.width, 320);
    EXPECT_EQ(graphics.config.height, 240);
    EXPECT_EQ(graphics.config.sampleCount, 1);
    EXPECT_EQ(graphics.config.swapInterval, 1);
    EXPECT_EQ(graphics.config.colorFormat, YlShellPixelFormat::bgra8Unorm);
    EXPECT_EQ(graphics.config.depthStencilFormat, YlShellPixelFormat::depth32FloatStencil8);
    EXPECT_EQ(ylShell_graphicsDevice(), nullptr);
}

TEST(ShellGraphics, WithoutAProviderTheHandOffIsNull) {
    ShellRecorder r;
    r.onFrame = [](ShellRecorder*) {
        EXPECT_EQ(ylShell_graphicsDevice(), nullptr);
        EXPECT_EQ(ylShell_currentDrawable(), nullptr);
        EXPECT_EQ(ylShell_currentRenderPassDescriptor(), nullptr);
        EXPECT_EQ(ylShell_colorFormat(), YlShellPixelFormat::bgra8Unorm);
        EXPECT_EQ(ylShell_depthFormat(), YlShellPixelFormat::depth32FloatStencil8);
    };
    YlShellDesc desc = r.headlessDesc(1);

    EXPECT_TRUE(ylShell_run(&desc));
    EXPECT_EQ(r.frames, 1);
}

} // namespace
