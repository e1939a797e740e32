// How a run is ended from outside: SIGTERM and SIGINT, a window another X
// client destroyed, a lost X server; and the watchdog that ends the process
// when the orderly shut-down that follows does not finish in time.
#include "log/yl_platform_log.h"
#include "shell/yl_shell_internal.h"

#include <poll.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace shell_internal {

namespace {

// From the first request to end until the process is gone.
constexpr int k_watchdogSeconds = 4;

YlPlatformLogSink s_log("shell");

// How often the display connection's socket is looked at while nothing ends.
constexpr long k_socketLookNanoseconds = 200000000;

std::atomic<int32_t> s_exitStatus{0};
std::atomic<bool> s_displayLost{false};
std::atomic<int> s_displaySocket{-1};

// Posted (async-signal-safe) when an ending begins and when the run is over.
sem_t s_watchdogWake;
std::atomic<bool> s_watchdogArmed{false};
std::atomic<bool> s_runOver{false};
std::thread s_watchdog;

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

// Until an ending begins (or the run is over), looking at the display's
// socket now and then.
void waitForAnEnding() {
    while (!s_runOver && !s_watchdogArmed) {
        timespec next{};
        clock_gettime(CLOCK_REALTIME, &next);
        next.tv_nsec += k_socketLookNanoseconds;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        if (sem_timedwait(&s_watchdogWake, &next) != 0 && errno == ETIMEDOUT && displayHungUp()) {
            displayLost();
        }
    }
}

void watch() {
    waitForAnEnding();
    if (s_runOver) {
        return;
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += k_watchdogSeconds;
    while (!s_runOver) {
        if (sem_timedwait(&s_watchdogWake, &deadline) != 0 && errno == ETIMEDOUT) {
            if (s_runOver) {
                return;
            }
            // A lost display has had its line: the process ends with it.
            if (!s_displayLost) {
                char line[128];
                const int length = std::snprintf(line, sizeof(line),
                                                 "[error] shell: the run did not end within %d s of being asked "
                                                 "to; ending it now\n",
                                                 k_watchdogSeconds);
                writeAll(line, size_t(length));
            }
            std::_Exit(s_exitStatus.load());
        }
    }
}

void onSignal(int signal) {
    if (s_signalQuit) {
        // Asked again: the orderly end is not waited for.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    s_signalQuit = 1;
    armWatchdog();
}

} // namespace

volatile sig_atomic_t s_signalQuit = 0;

void installSignals(SavedSignals* saved) {
    struct sigaction action {};
    action.sa_handler = onSignal;
    // The application's blocking calls carry on; the quit is seen at the next refresh.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &saved->term);
    sigaction(SIGINT, &action, &saved->interrupt);
}

void restoreSignals(const SavedSignals* saved) {
    sigaction(SIGTERM, &saved->term, nullptr);
    sigaction(SIGINT, &saved->interrupt, nullptr);
}

void startWatchdog() {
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
}

void armWatchdog() {
    if (!s_watchdogArmed.exchange(true)) {
        sem_post(&s_watchdogWake);
    }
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
