// Message boxes shown while the run goes on, and the error box the caller
// waits on: each is the message box program (yl_message_box) beside the
// running program, started for the box, reaped at the refresh after it ends,
// and ended with the run however the run ends, or when the program takes it
// down. The program's folder, opened once, and two descriptors held in
// reserve let a box start where the process has run out of descriptors (the
// failure it tells of may be that).
#include "shell/yl_shell.h"

#include "log/yl_platform_log.h"
#include "shell/yl_shell_internal.h"
#include "shell/yl_shell_program_path.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace shell_internal {

namespace {

constexpr int32_t k_maxAlertButtons = 3;
constexpr char k_boxProgramName[] = "yl_message_box";
// The program, --error, --window and its id, --title, --message and each
// button's --button with their texts, and the end.
constexpr int k_mostBoxArguments = 1 + 1 + 2 + 4 + 2 * k_maxAlertButtons + 1;
// The box program's statuses other than a button pressed or the box closed
// (11, its display lost, needs no line: the run loses the same display).
constexpr int k_boxNotShown = 10;
constexpr int k_boxUsage = 64;
// From the run's end asking a box to end until its group is killed.
constexpr std::chrono::milliseconds k_boxEndTime{1000};
// How often a box is looked at where the kernel gives no pidfd to wait on.
constexpr std::chrono::milliseconds k_boxLookTime{10};

YlPlatformLogSink s_log("shell");

struct BoxProcess {
    uint64_t id = 0; // never 0 for a box shown, never taken again
    pid_t pid = -1;
    // -1 where the kernel gives none: the pid serves, as a listed box is not
    // reaped, so its number is not taken again.
    int pidfd = -1;
    // The write end of the box's standard input: the box ends when it closes,
    // also when the process ends without a word.
    int toBox = -1;
    // A caller waits for the box, and reaps it.
    bool waited = false;
    // Taken down by the program (ylShell_closeAlertBox): its end by signal is no news.
    bool takenDown = false;
};

struct BoxRequest {
    const char* title;
    const char* message;
    const char* const* buttons;
    int32_t buttonCount;
    bool error;
    bool overWindow; // else centred on the screen
};

std::mutex s_boxesMutex;
bool s_boxesOpen = false; // between the window's start and the run's end
unsigned long s_window = 0;
// A box is reaped under the mutex, or once taken out of the list under it.
std::vector<BoxProcess> s_boxes;
uint64_t s_lastBoxId = 0;
// Descriptors a box's start needs (its pipe's two ends), held from the
// window's start and let go where the process has none left. Under the mutex.
constexpr int k_reservedDescriptors = 2;
int s_reserve[k_reservedDescriptors] = {-1, -1};

void closeDescriptor(int* fd) {
    if (*fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// The running program's folder, opened (a folder too deep for the box
// program's whole path still serves), and its path as named there.
struct ProgramFolder {
    int fd = -1;
    std::string path;
};

// The running program's folder as the system gives its path, or where it
// cannot (a path past its limit), as the command line names it; false, errno
// saying why the system gave none, when neither serves.
bool openProgramFolder(ProgramFolder* folder) {
    std::string path;
    if (ylShell_programPath(&path)) {
        const size_t slash = path.rfind('/');
        folder->path.assign(path, 0, slash == 0 ? 1 : slash);
        folder->fd = open(folder->path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return folder->fd >= 0;
    }
    const int error = errno;
    folder->fd = openCommandLineFolder(&folder->path);
    if (folder->fd >= 0) {
        return true;
    }
    errno = error;
    return false;
}

// The program's folder, opened at the first box's need (the window's start)
// and kept: a box then starts whatever the descriptors left. Under the mutex.
ProgramFolder s_programFolder;

bool programFolder(const ProgramFolder** folder) {
    if (s_programFolder.fd < 0 && !openProgramFolder(&s_programFolder)) {
        s_programFolder.path.clear();
        return false;
    }
    *folder = &s_programFolder;
    return true;
}

// Takes the descriptors held in reserve where they are not held. Under the mutex.
void holdReserve() {
    for (int& fd : s_reserve) {
        if (fd < 0) {
            fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
    }
}

// Lets the reserve go, for a box to start with. Under the mutex.
void releaseReserve() {
    for (int& fd : s_reserve) {
        closeDescriptor(&fd);
    }
}

// The box's pipe, from the reserve where the process has run out of descriptors.
int boxPipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) == 0) {
        return 0;
    }
    if (errno != EMFILE) {
        return errno;
    }
    releaseReserve();
    if (pipe2(ends, O_CLOEXEC) == 0) {
        return 0;
    }
    // Another thread took the numbers let go: hold them again for the next box.
    const int error = errno;
    holdReserve();
    return error;
}

// A caller's text as an argument, which posix_spawn reads only.
char* argument(const char* text) {
    return const_cast<char*>(text ? text : "");
}

// Starts the box program for the request; false with a line logged when it
// cannot. It is the one beside the running program, where an install keeps it
// (never a path from elsewhere, whose file another user may have put there).
// Its arguments are its path and the caller's own texts.
bool startBox(const BoxRequest& request, unsigned long window, BoxProcess* box) {
    const ProgramFolder* folder = nullptr;
    if (!programFolder(&folder)) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::error,
                            "No message box shown: the program's folder could not be read (%s)",
                            std::strerror(errno));
        return false;
    }
    if (faccessat(folder->fd, k_boxProgramName, X_OK, 0) != 0) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::error,
                            "No message box shown: the program %s is not beside this one", k_boxProgramName);
        return false;
    }
    const std::string program = folder->path + (folder->path.back() == '/' ? "" : "/") + k_boxProgramName;
    std::string inFolder = "./";
    inFolder += k_boxProgramName;
    char windowId[24];
    std::snprintf(windowId, sizeof(windowId), "%lu", window);
    char* argv[k_mostBoxArguments];
    int count = 0;
    argv[count++] = argument(program.c_str());
    if (request.error) {
        argv[count++] = argument("--error");
    }
    if (window != 0) {
        argv[count++] = argument("--window");
        argv[count++] = windowId;
    }
    argv[count++] = argument("--title");
    argv[count++] = argument(request.title);
    argv[count++] = argument("--message");
    argv[count++] = argument(request.message);
    for (int32_t i = 0; i < request.buttonCount && i < k_maxAlertButtons; ++i) {
        argv[count++] = argument("--button");
        argv[count++] = argument(request.buttons[i]);
    }
    argv[count] = nullptr;

    int pipeEnds[2];
    if (const int error = boxPipe(pipeEnds)) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::error, "No message box shown: %s",
                            std::strerror(error));
        return false;
    }
    // Started in the program's folder by the name there, which no length of
    // the folder's path can refuse; nothing of this process but the pipe's
    // read end, as standard input. The rest is closed before /dev/null is
    // opened, which a process out of descriptors could not do.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addfchdir_np(&actions, folder->fd);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // Default signals, none blocked, and a process group of its own, which
    // the box's copy that SDL shows it from joins, so the two end together.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, inFolder.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[0]);
    if (error != 0) {
        close(pipeEnds[1]);
        holdReserve();
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::error,
                            "Couldn't start the message box program %s: %s", program.c_str(),
                            std::strerror(error));
        return false;
    }
    box->id = ++s_lastBoxId;
    box->pid = pid;
    box->pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    box->toBox = pipeEnds[1];
    holdReserve();
    return true;
}

void signalBox(const BoxProcess& box, int signal) {
    if (box.pidfd >= 0) {
        syscall(SYS_pidfd_send_signal, box.pidfd, signal, nullptr, 0);
    } else {
        kill(box.pid, signal);
    }
}

// True where the box's process has ended; it is not reaped.
bool boxEnded(const BoxProcess& box) {
    siginfo_t info{};
    return waitid(P_PID, id_t(box.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == box.pid;
}

enum class Wait { ended, woken, timedOut };

// Until the box has ended, `wake` (-1: none) is readable, or the deadline
// (none when `bounded` is false) has passed; the box is not reaped.
Wait waitForEnd(const BoxProcess& box, int wake, bool bounded,
                std::chrono::steady_clock::time_point deadline = {}) {
    for (;;) {
        const int64_t left =
            bounded ? std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                          .count()
                    : INT_MAX;
        const int timeout = int(std::clamp<int64_t>(left, 0, INT_MAX));
        pollfd ready[2] = {{box.pidfd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (box.pidfd >= 0) {
            const int count = poll(ready, 2, bounded ? timeout : -1);
            if (count < 0 && errno != EINTR) {
                return Wait::timedOut;
            }
        } else {
            if (boxEnded(box)) {
                return Wait::ended;
            }
            poll(ready + 1, 1, int(std::min<int64_t>(timeout, k_boxLookTime.count())));
        }
        if (ready[0].revents != 0) {
            return Wait::ended;
        }
        if (ready[1].revents != 0) {
            return Wait::woken;
        }
        if (bounded && left <= 0) {
            return Wait::timedOut;
        }
    }
}

constexpr int k_notReaped = -2;

// Reaps an ended box (or waits for it) and frees what the shell held of it;
// a box that could not be shown is told of, and one killed unless the run
// `ended` it. Its exit status, -1 when killed, or k_notReaped.
int reap(BoxProcess* box, int options, bool ended) {
    int status = 0;
    pid_t reaped;
    do {
        reaped = waitpid(box->pid, &status, options);
    } while (reaped < 0 && errno == EINTR);
    if (reaped != box->pid) {
        return k_notReaped;
    }
    closeDescriptor(&box->pidfd);
    closeDescriptor(&box->toBox);
    if (WIFSIGNALED(status) && !ended) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::warning, "The message box program ended by signal %d",
                            WTERMSIG(status));
    }
    const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (exitStatus == k_boxNotShown) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::warning,
                            "A message box could not be shown (no display, font or SDL for it)");
    } else if (exitStatus == k_boxUsage) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::error,
                            "The message box program refused its arguments");
    }
    return exitStatus;
}

// The boxes the player has closed, which no caller waits for. Under the mutex.
void reapClosedBoxes() {
    for (auto it = s_boxes.begin(); it != s_boxes.end();) {
        if (!it->waited && reap(&*it, WNOHANG, it->takenDown) != k_notReaped) {
            it = s_boxes.erase(it);
        } else {
            ++it;
        }
    }
}

bool showBox(const BoxRequest& request, BoxProcess* shown, bool waited) {
    std::lock_guard<std::mutex> lock(s_boxesMutex);
    if (!s_boxesOpen) {
        return false;
    }
    reapClosedBoxes();
    BoxProcess box;
    box.waited = waited;
    if (!startBox(request, request.overWindow ? s_window : 0, &box)) {
        return false;
    }
    s_boxes.push_back(box);
    *shown = box;
    return true;
}

} // namespace

void openAlertBoxes() {
    const unsigned long window = xWindowId();
    std::lock_guard<std::mutex> lock(s_boxesMutex);
    s_window = window;
    s_boxesOpen = true;
    const ProgramFolder* folder = nullptr;
    programFolder(&folder);
    holdReserve();
}

void closeAlertBoxes() {
    std::lock_guard<std::mutex> lock(s_boxesMutex);
    s_boxesOpen = false;
    for (BoxProcess& box : s_boxes) {
        closeDescriptor(&box.toBox);
        signalBox(box, SIGTERM);
    }
    const auto deadline = std::chrono::steady_clock::now() + k_boxEndTime;
    for (BoxProcess& box : s_boxes) {
        if (waitForEnd(box, -1, true, deadline) != Wait::ended) {
            // Unreaped, the box's number is still its group's.
            kill(-box.pid, SIGKILL);
        }
        if (!box.waited) {
            reap(&box, 0, true);
        }
    }
    // Those waited for stay listed until their callers have reaped them.
    std::erase_if(s_boxes, [](const BoxProcess& box) { return !box.waited; });
}

void reapEndedAlertBoxes() {
    std::lock_guard<std::mutex> lock(s_boxesMutex);
    reapClosedBoxes();
}

} // namespace shell_internal

using namespace shell_internal;

bool ylShell_showAlertBox(const char* title, const char* message, const char* const* buttons,
                          int32_t buttonCount, uint64_t* shown) {
    if (shown != nullptr) {
        *shown = 0;
    }
    if (buttons == nullptr || buttonCount < 1 || buttonCount > k_maxAlertButtons) {
        return false;
    }
    BoxProcess box;
    if (!showBox(BoxRequest{title, message, buttons, buttonCount, false, true}, &box, false)) {
        return false;
    }
    if (shown != nullptr) {
        *shown = box.id;
    }
    return true;
}

bool ylShell_closeAlertBox(uint64_t shown) {
    std::lock_guard<std::mutex> lock(s_boxesMutex);
    for (BoxProcess& box : s_boxes) {
        if (box.id != shown || box.waited || box.takenDown) {
            continue;
        }
        // One the player has closed is only waiting to be reaped.
        if (boxEnded(box)) {
            return false;
        }
        // Reaped at a later refresh, or ended with the run.
        box.takenDown = true;
        closeDescriptor(&box.toBox);
        signalBox(box, SIGTERM);
        return true;
    }
    return false;
}

bool ylShell_showErrorBox(const char* title, const char* message) {
    static const char* const k_ok[] = {"OK"};
    BoxProcess box;
    if (!showBox(BoxRequest{title, message, k_ok, 1, true, false}, &box, true)) {
        return false;
    }
    // Until the player closes it, or the run's end or a lost display ends
    // it, or a signal asks the run to end: then the box is ended.
    const bool asked = waitForEnd(box, quitSignalFd(), false) == Wait::woken;
    bool open = false;
    {
        std::lock_guard<std::mutex> lock(s_boxesMutex);
        for (auto it = s_boxes.begin(); it != s_boxes.end(); ++it) {
            if (it->pid == box.pid) {
                box = *it; // with what the run's end closed of it
                s_boxes.erase(it);
                break;
            }
        }
        open = s_boxesOpen;
    }
    if (asked) {
        closeDescriptor(&box.toBox);
        signalBox(box, SIGTERM);
        if (waitForEnd(box, -1, true, std::chrono::steady_clock::now() + k_boxEndTime) != Wait::ended) {
            kill(-box.pid, SIGKILL);
        }
    }
    const int status = reap(&box, 0, asked || !open);
    return !asked && status >= 0 && status < k_boxNotShown;
}
