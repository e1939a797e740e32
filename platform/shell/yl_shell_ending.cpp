// How a run is ended from outside: SIGTERM, SIGINT and SIGHUP, a window
// another X client destroyed, a lost X server; and the watchdog that ends the
// process when the orderly shut-down that follows does not finish in time. A
// forced end is a failure: the process ends with status 1, its last line the
// program's own on its last work where it gave one.
#include "log/yl_platform_log.h"
#include "shell/yl_shell_internal.h"

#include <poll.h>
#include <semaphore.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace shell_internal {

YlPlatformLogSink s_log("shell");

namespace {

// From the end's last step (the loop left, its wait begun or over, the
// screen closed), or from the request where it came later, until the
// process is gone. A machine too loaded for that (tests run beside other
// work) may give more through the environment, in whole seconds; never
// less, since the last save is written in that time.
constexpr int k_watchdogSeconds = 4;
constexpr int k_longestWatchdogSeconds = 3600;
constexpr const char* k_watchdogVariable = "YL_SHELL_WATCHDOG_SECONDS";
// Added to that for the whole end from the request on: the frame in flight
// when a signal comes can take seconds on a loaded machine before the end
// begins, and a frame that never ends is still ended.
constexpr int k_frameInFlightSeconds = 16;
// From a lost X server until the process is gone. Once the server is gone the
// window's and the graphics layer's threads can be left waiting on each other
// inside the X libraries, where no error handler is reached; an orderly end
// that does not come by then never comes.
constexpr int k_lostDisplaySeconds = 2;
constexpr int k_forcedEndStatus = 1;

// How often the display connection's socket is looked at while nothing ends.
constexpr long k_socketLookNanoseconds = 200000000;

std::atomic<int> s_watchdogSeconds{k_watchdogSeconds};
std::atomic<int32_t> s_exitStatus{0};
std::atomic<bool> s_displayLost{false};
std::atomic<int> s_displaySocket{-1};

// Posted (async-signal-safe) when an ending begins and when the run is over.
sem_t s_watchdogWake;
std::atomic<bool> s_watchdogArmed{false};
std::atomic<bool> s_runOver{false};
std::thread s_watchdog;

// Readable from a run's SIGTERM, SIGINT or SIGHUP on, for waits outside the refresh
// (written from the handler); made at the first run, emptied at each start.
std::atomic<int> s_quitSignal{-1};

// The clean-up's wait for the program's last work, and a second signal before or during it.
std::atomic<bool> s_endWaiting{false};
std::atomic<bool> s_endHurried{false};

// What the watchdog says after its own line of the program's last work
// (ylShell_setForcedEndLines): copied in by any thread, read by the
// watchdog's, which does not wait long for a writer.
constexpr int k_forcedEndTexts = 3;
constexpr size_t k_forcedEndText = 512;
struct ForcedEndLines {
    char texts[k_forcedEndTexts][k_forcedEndText];
    int count;
    int (*pick)(const void* arg);
    const void* arg;
};
std::timed_mutex s_forcedEndMutex;
ForcedEndLines s_forcedEnd{};
static_assert(std::atomic<bool>::is_always_lock_free, "read and written by the signal handler");

// The clock the end's time is counted on (ylShell_setEndClock), and when the
// first signal of the run came on it: the handler reads the clock.
std::atomic<int64_t (*)()> s_endClock{nullptr};
std::atomic<int64_t> s_endAskedAt{0};
static_assert(std::atomic<int64_t>::is_always_lock_free, "written by the signal handler");
// When the main thread last took a step of the end, on that clock; 0: none.
std::atomic<int64_t> s_endStepAt{0};

int64_t monotonicMillis() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t endClockMillis() {
    int64_t (*clock)() = s_endClock.load();
    return clock ? clock() : monotonicMillis();
}

void writeAll(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t written = write(ylPlatformLog_errorFd(), text, length);
        if (written <= 0) {
            return;
        }
        text += written;
        length -= size_t(written);
    }
}

// Whether the display server has closed its end of the connection. A server
// that dies can leave the window's and the graphics layer's threads waiting
// on each other inside the X libraries, where no error handler is reached.
bool displayHungUp() {
    const int socket = s_displaySocket.load();
    if (socket < 0) {
        return false;
    }
    pollfd look{socket, POLLRDHUP, 0};
    return poll(&look, 1, 0) == 1 && (look.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// Waits a look's interval, or less when woken. On the steady clock: a wall
// clock set back while the watchdog waits would hold it back as long.
void waitALook() {
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    next.tv_nsec += k_socketLookNanoseconds;
    if (next.tv_nsec >= 1000000000) {
        next.tv_nsec -= 1000000000;
        ++next.tv_sec;
    }
    while (sem_clockwait(&s_watchdogWake, CLOCK_MONOTONIC, &next) != 0 && errno == EINTR) {
    }
}

// The environment's time for an orderly end, or the usual one with a warning
// when it is not a whole number of seconds in range.
int watchdogSeconds() {
    const char* text = std::getenv(k_watchdogVariable);
    if (!text) {
        return k_watchdogSeconds;
    }
    char* end = nullptr;
    errno = 0;
    const long seconds = std::strtol(text, &end, 10);
    if (errno == 0 && end != text && *end == 0 && seconds >= k_watchdogSeconds && seconds <= k_longestWatchdogSeconds) {
        return int(seconds);
    }
    ylPlatformLog_write(&s_log, YlPlatformLogLevel::warning,
                        "%s=\"%s\" is not a whole number of seconds from %d to %d; a run keeps %d s to end",
                        k_watchdogVariable, text, k_watchdogSeconds, k_longestWatchdogSeconds, k_watchdogSeconds);
    return k_watchdogSeconds;
}

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The program's line on its last work, where it gave one; a writer that
// holds the lines longer than this is not waited for.
void writeForcedEndLine() {
    if (!s_forcedEndMutex.try_lock_for(std::chrono::milliseconds(100))) {
        return;
    }
    const ForcedEndLines& lines = s_forcedEnd;
    int index = lines.pick ? lines.pick(lines.arg) : 0;
    if (index < 0 || index >= lines.count) {
        index = 0;
    }
    if (lines.count > 0 && lines.texts[index][0]) {
        writeAll(lines.texts[index], std::strlen(lines.texts[index]));
        writeAll("\n", 1);
    }
    s_forcedEndMutex.unlock();
}

// Why the watchdog ends a run.
enum class Overdue { lostDisplay, stepless, whole };

[[noreturn]] void forceEnd(Overdue why) {
    // A lost display has had its line: the process ends with it.
    if (!s_displayLost && why != Overdue::lostDisplay) {
        char line[128];
        const int length =
            why == Overdue::stepless
                ? std::snprintf(line, sizeof(line),
                                "[error] shell: the run did not end within %d s of its last step; ending it now\n",
                                s_watchdogSeconds.load())
                : std::snprintf(line, sizeof(line),
                                "[error] shell: the run did not end within %d s of being asked to; ending it now\n",
                                s_watchdogSeconds.load() + k_frameInFlightSeconds);
        writeAll(line, size_t(length));
    }
    // Last: what became of the program's last work (its progress).
    writeForcedEndLine();
    s_exitStatus = k_forcedEndStatus;
    std::_Exit(k_forcedEndStatus);
}

// Looks at the display's socket now and then until the run is over; once an
// ending has begun, ends the process when the run outlives its time: the
// end's steps on the program's clock, a lost display's on the system's.
void watch() {
    int64_t endingSince = -1;
    double lostSince = -1.0;
    while (!s_runOver) {
        waitALook();
        if (s_runOver) {
            return;
        }
        if (!s_displayLost && displayHungUp()) {
            displayLost();
        }
        if (s_displayLost && lostSince < 0) {
            lostSince = monotonicSeconds();
        }
        if (lostSince >= 0 && monotonicSeconds() - lostSince >= k_lostDisplaySeconds) {
            forceEnd(Overdue::lostDisplay);
        }
        if (!s_watchdogArmed) {
            continue;
        }
        const int64_t now = endClockMillis();
        if (endingSince < 0) {
            const int64_t asked = s_endAskedAt.load();
            endingSince = asked != 0 ? asked : now;
        }
        // Until the main thread has taken up the end, the frame in flight
        // has the whole end's time.
        const int64_t step = s_endStepAt.load();
        const int64_t quietSince = std::max(step, endingSince);
        if (now - endingSince >= int64_t(s_watchdogSeconds + k_frameInFlightSeconds) * 1000) {
            forceEnd(Overdue::whole);
        }
        if (step != 0 && now - quietSince >= int64_t(s_watchdogSeconds) * 1000) {
            forceEnd(Overdue::stepless);
        }
    }
}

void onSignal(int) {
    if (s_signalQuit) {
        // Asked again, before the end or while it waits for the program's
        // last work: that wait ends at once, and the end still says what it
        // left, with the run's own status. The watchdog still bounds an end
        // that never comes.
        s_endHurried = true;
        return;
    }
    // The end's time counts from here, however late the refresh sees it.
    s_endAskedAt = endClockMillis();
    s_signalQuit = 1;
    const int wake = s_quitSignal.load();
    if (wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(wake, &one, sizeof(one));
    }
    armWatchdog();
}

} // namespace

volatile sig_atomic_t s_signalQuit = 0;

void installSignals(SavedSignals* saved) {
    if (s_quitSignal.load() < 0) {
        s_quitSignal = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    } else {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(s_quitSignal.load(), &count, sizeof(count));
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    // The application's blocking calls carry on; the quit is seen at the next refresh.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &saved->term);
    sigaction(SIGINT, &action, &saved->interrupt);
    // A closed terminal or a logout: the run ends as SIGTERM ends it, but
    // where it was started to outlive its terminal (nohup): that stays so.
    sigaction(SIGHUP, nullptr, &saved->hangUp);
    if (saved->hangUp.sa_handler != SIG_IGN) {
        sigaction(SIGHUP, &action, nullptr);
    }
    // A write to a connection whose other end has gone (the X server's, a
    // pipe's) fails with EPIPE, and one past the file-size limit with EFBIG:
    // each failure is handled where it is seen (a save's is told).
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved->brokenPipe);
    sigaction(SIGXFSZ, &ignore, &saved->fileTooLarge);
}

void restoreSignals(const SavedSignals* saved) {
    sigaction(SIGTERM, &saved->term, nullptr);
    sigaction(SIGINT, &saved->interrupt, nullptr);
    sigaction(SIGHUP, &saved->hangUp, nullptr);
    sigaction(SIGXFSZ, &saved->fileTooLarge, nullptr);
    // The X libraries still hold the dead server's connection until the
    // process ends, and may write to it on their way out.
    if (!s_displayLost) {
        sigaction(SIGPIPE, &saved->brokenPipe, nullptr);
    }
}

int quitSignalFd() {
    return s_quitSignal.load();
}

void startWatchdog() {
    s_endAskedAt = 0;
    s_endStepAt = 0;
    s_endWaiting = false;
    s_endHurried = false;
    s_watchdogSeconds = watchdogSeconds();
    s_runOver = false;
    s_watchdogArmed = false;
    s_exitStatus = 0;
    s_displayLost = false;
    sem_init(&s_watchdogWake, 0, 0);
    s_watchdog = std::thread(watch);
}

void stopWatchdog() {
    s_runOver = true;
    sem_post(&s_watchdogWake);
    if (s_watchdog.joinable()) {
        s_watchdog.join();
    }
    sem_destroy(&s_watchdogWake);
    // Given for this run: the next run's program says its own.
    std::lock_guard<std::timed_mutex> lock(s_forcedEndMutex);
    s_forcedEnd = ForcedEndLines{};
}

void armWatchdog() {
    if (!s_watchdogArmed.exchange(true)) {
        sem_post(&s_watchdogWake);
    }
}

void endStep() {
    s_endStepAt = endClockMillis();
}

void watchDisplaySocket(int socket) {
    s_displaySocket = socket;
}

void endRun(RunEnd why) {
    if (why == RunEnd::displayLost) {
        s_exitStatus = 1;
    }
    s_quitRequested = true;
    armWatchdog();
}

void displayLost() {
    if (!s_displayLost.exchange(true)) {
        s_displaySocket = -1;
        const char* name = std::getenv("DISPLAY");
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::error, "Lost the connection to the X server%s%s",
                            name ? " " : "", name ? name : "");
    }
    endRun(RunEnd::displayLost);
}

bool isDisplayLost() {
    if (!s_displayLost && displayHungUp()) {
        displayLost();
    }
    return s_displayLost;
}

void checkXConnection(ShellState* st) {
    char error[192];
    const XConnectionState x = xConnectionState(error, sizeof(error));
    if (x.newErrors == 1) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::warning, "X error: %s", error);
    } else if (x.newErrors > 1) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::warning, "%u X errors, the last: %s", x.newErrors, error);
    }
    if (x.serverLost || s_displayLost) {
        displayLost();
    } else if (x.windowGone && !st->quitEventSent) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::info, "The window was destroyed by another X client");
        endRun(RunEnd::windowGone);
    } else {
        return;
    }
    platformQuit(st);
}

} // namespace shell_internal

int32_t ylShell_exitStatus() {
    return shell_internal::s_exitStatus.load();
}

void ylShell_setEndWait(bool waiting) {
    shell_internal::s_endWaiting = waiting;
    shell_internal::endStep();
}

bool ylShell_endHurried() {
    return shell_internal::s_endHurried.load();
}

void ylShell_setForcedEndLines(const char* const* texts, int count, int (*pick)(const void* arg),
                               const void* arg) {
    using namespace shell_internal;
    std::lock_guard<std::timed_mutex> lock(s_forcedEndMutex);
    ForcedEndLines& lines = s_forcedEnd;
    lines.count = texts ? std::clamp(count, 0, k_forcedEndTexts) : 0;
    for (int i = 0; i < lines.count; ++i) {
        std::snprintf(lines.texts[i], k_forcedEndText, "%s", texts[i] ? texts[i] : "");
    }
    lines.pick = pick;
    lines.arg = arg;
}

void ylShell_setEndClock(int64_t (*millis)()) {
    shell_internal::s_endClock = millis;
}

int64_t ylShell_endAskedAt() {
    return shell_internal::s_endAskedAt.load();
}
