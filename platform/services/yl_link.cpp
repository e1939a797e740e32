/*
 * Checks a link and hands it to an opener program, or only records it in a headless run.
 * ylLink_open copies the opener's name, spawnOpener starts it as a child process, and a detached
 * thread in reap() waits for its end and logs a bad one. s_runningOpeners ties the two sides
 * together: it goes up before the thread starts and down when the child is reaped, and
 * ylLink_waitForOpeners waits for it to reach 0.
 */
#include "services/yl_link.h"

#include "services/yl_recorded_list.h"
#include "services/yl_services_log.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

const char* const k_defaultOpener = "xdg-open";

// Guards s_opener and s_runningOpeners; s_links has a lock of its own.
std::mutex s_linkMutex;
std::condition_variable s_openersDone;
YlRecordedList<std::string, k_linkHistoryCapacity> s_links;
std::string s_opener = k_defaultOpener;
int s_runningOpeners = 0;

// Only the text is folded, so the prefix must be given in lower case. A text shorter than the
// prefix differs at its terminator, so nothing past its end is read.
bool startsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != *prefix) {
            return false;
        }
    }
    return true;
}

// Takes the program's name by value, because this thread may outlive the call that started it.
void reap(pid_t pid, std::string program) {
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid) {
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            ylServices_log(YlPlatformLogLevel::warning, "The link opener %s exited with status %d",
                           program.c_str(), WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            ylServices_log(YlPlatformLogLevel::warning, "The link opener %s ended by signal %d",
                           program.c_str(), WTERMSIG(status));
        }
    }
    // Counted down whatever waitpid answered; a child left in the count would make
    // ylLink_waitForOpeners run to its timeout.
    std::lock_guard<std::mutex> lock(s_linkMutex);
    --s_runningOpeners;
    s_openersDone.notify_all();
}

bool spawnOpener(const std::string& program, const char* url, std::string* why) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The opener must not read the program's terminal, and must not inherit its
    // signal mask or ignored signals.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigmask(&attributes, &mask);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2}) {
        sigaddset(&defaults, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself rather than setting errno, so this result is
    // what goes into the log and the reason.
    const int error = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        ylServices_log(YlPlatformLogLevel::error, "Couldn't start the link opener %s: %s", program.c_str(),
                       std::strerror(error));
        if (why) {
            *why = "the program that opens links, " + program + ", could not be started (" +
                   std::strerror(error) + ")";
        }
        return false;
    }
    {
        // Counted before the thread exists: a quick child could otherwise be reaped first and take
        // the count to -1.
        std::lock_guard<std::mutex> lock(s_linkMutex);
        ++s_runningOpeners;
    }
    // The opener is reaped off the caller's thread; it may take its time.
    std::thread(reap, pid, program).detach();
    return true;
}

} // namespace

bool ylLink_isAcceptable(const char* url) {
    if (url == nullptr) {
        return false;
    }
    const size_t length = std::strlen(url);
    if (length == 0 || length > k_linkMaxLength) {
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        // Where char is signed, bytes from 0x80 up would be negative without the cast and be
        // refused as control bytes.
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c == 0x7F) {
            return false;
        }
    }
    size_t schemeLength = 0;
    if (startsWithNoCase(url, "https://")) {
        schemeLength = 8;
    } else if (startsWithNoCase(url, "http://")) {
        schemeLength = 7;
    } else {
        return false;
    }
    // The authority runs to the first '/', '?' or '#'; its host (after any
    // user information) must not be empty.
    const char* authority = url + schemeLength;
    const size_t authorityLength = std::strcspn(authority, "/?#");
    const char* host = authority;
    for (size_t i = 0; i < authorityLength; ++i) {
        if (authority[i] == '@') {
            host = authority + i + 1;
        }
    }
    const size_t hostLength = authorityLength - static_cast<size_t>(host - authority);
    return hostLength > 0 && host[0] != ':';
}

YlLinkResult ylLink_open(const char* url, std::string* why) {
    if (!ylLink_isAcceptable(url)) {
        ylServices_log(YlPlatformLogLevel::warning, "Link refused (only http and https links open): %.200s",
                       url ? url : "(null)");
        return YlLinkResult::refused;
    }
    if (ylServices_isHeadless()) {
        s_links.add(url);
        ylServices_log(YlPlatformLogLevel::info, "Link recorded: %s", url);
        return YlLinkResult::recorded;
    }
    std::string program;
    {
        // The name is copied and the lock released before the spawn, since spawnOpener takes the
        // same mutex, which must not be locked twice by one thread.
        std::lock_guard<std::mutex> lock(s_linkMutex);
        program = s_opener;
    }
    if (!spawnOpener(program, url, why)) {
        return YlLinkResult::failed;
    }
    // Added only once the opener has started, so a failed link does not enter the history.
    s_links.add(url);
    ylServices_log(YlPlatformLogLevel::info, "Link opened: %s", url);
    return YlLinkResult::opened;
}

size_t ylLink_count() {
    return s_links.count();
}

bool ylLink_at(size_t index, std::string* out) {
    return s_links.at(index, out);
}

void ylLink_clear() {
    s_links.clear();
}

void ylLink_setOpenerProgram(const char* program) {
    std::lock_guard<std::mutex> lock(s_linkMutex);
    s_opener = program && program[0] ? program : k_defaultOpener;
}

bool ylLink_waitForOpeners(int timeoutMilliseconds) {
    std::unique_lock<std::mutex> lock(s_linkMutex);
    // The wait releases the mutex, which lets reap() count down. With no opener running it returns
    // true at once, even for a timeout of 0.
    return s_openersDone.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                                  [] { return s_runningOpeners == 0; });
}
