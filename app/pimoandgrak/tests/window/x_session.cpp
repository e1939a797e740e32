/*
 * Runs a graphical program on an X server of the test's own and acts as its user. XServer forks
 * Xvfb, opens the connection that most requests share, and can add a real or a pretended window
 * manager. GameRun then forks the program on that display, finds its window by title and sends it
 * input, telling from DAMAGE notices that frames have passed. The server must have started before
 * a run, and the window must be found before input is sent. An environment mark ties helper
 * processes to their run, and BoxText looks for drawn text in a grabbed picture.
 */
#include "x_session.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace windowtest {

namespace {

// Seconds for a window manager to take the screen on a loaded machine.
constexpr double k_managed = 60.0;

// Frames presented after an input event before the program has surely read
// it in a frame of its own: up to two frames can be in flight on the graphics
// layer's thread and a third under way on the main thread, all begun before
// the event. A loaded machine, drawing slowly, has them all queued.
constexpr int k_framesToSeeAnEvent = 4;

// A held tap: the share of its gap the program has to read the press (the
// rest is for the stop), and the tries of one whose press it did not.
constexpr double k_readShare = 0.8;
constexpr int k_heldTapTries = 20;

// Stops a child: SIGTERM, then SIGKILL after `grace` seconds; reaps it.
void stopChild(pid_t pid, double grace) {
    // Covers a child never started (0) as well as one failed or already reaped (-1): kill would
    // take 0 for the whole process group and -1 for every process it may signal.
    if (pid <= 0) {
        return;
    }
    kill(pid, SIGTERM);
    const double end = nowSeconds() + grace;
    while (nowSeconds() < end) {
        // With WNOHANG the answer is 0 while the child lives, and its pid once it has ended and is
        // reaped. With a grace of 0 the loop is not entered, so SIGKILL follows SIGTERM at once.
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        sleepSeconds(0.02);
    }
    kill(pid, SIGKILL);
    // This wait blocks, but SIGKILL cannot be caught, and without it the child would stay a
    // zombie.
    waitpid(pid, nullptr, 0);
}

// Xlib's default handler ends the whole process on a protocol error such as BadWindow. The
// program's windows may vanish between two requests at any time, so errors are dropped here and
// callers go by the return values of the Xlib calls.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// The window's name, its bytes whatever their encoding (SDL's message boxes
// name theirs in UTF-8); false when it has none.
bool nameOfWindow(Display* display, Window window, std::string* bytes) {
    XTextProperty name{};
    bool named = false;
    if (XGetWMName(display, window, &name) && name.value) {
        // Only at format 8 does nitems count bytes; a name in wider items is treated as no name.
        // The value is Xlib's memory in both cases and is freed below.
        named = name.format == 8;
        if (named) {
            bytes->assign(reinterpret_cast<const char*>(name.value), name.nitems);
        }
        XFree(name.value);
    }
    return named;
}

bool titled(Display* display, Window window, const char* title) {
    std::string name;
    return nameOfWindow(display, window, &name) && name == title;
}

// The window's parent (0 for the root); false when the server knows no such window.
bool parentOf(Display* display, Window window, Window* parent) {
    Window root = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, parent, &children, &count)) {
        return false;
    }
    // Xlib allocates the list of children even though only the parent is wanted here.
    if (children) {
        XFree(children);
    }
    return true;
}

// The viewable windows titled `title` among the root's children and theirs
// (with `anyState`, mapped or not).
void collectWindows(Display* display, Window parent, const char* title, int depth, std::vector<Window>* found,
                    bool anyState = false) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window that went away since its parent was listed fails here, and its branch is skipped.
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            (anyState || attributes.map_state == IsViewable) && titled(display, children[i], title)) {
            // A match is not searched further, so a titled window inside another of the same title
            // is not counted a second time.
            found->push_back(children[i]);
        } else if (depth > 0) {
            // Window managers put a program's window inside a frame, so the search must go below
            // the root's children. A depth of 0 looks at the children alone; 2 looks at three
            // levels.
            collectWindows(display, children[i], title, depth - 1, found, anyState);
        }
    }
    if (children) {
        XFree(children);
    }
}

// The first of them.
Window findWindow(Display* display, Window parent, const char* title, int depth) {
    std::vector<Window> found;
    collectWindows(display, parent, title, depth, &found);
    return found.empty() ? 0 : found.front();
}

std::string hex(unsigned long value) {
    char text[24];
    std::snprintf(text, sizeof(text), "0x%lx", value);
    return text;
}

// A window as a failure's message names it: its number and its title, or
// its nearest titled ancestor's.
std::string nameOf(Display* display, Window window) {
    // None and PointerRoot are values the focus can have without being windows, so they are dealt
    // with before the server is asked about the number.
    if (window == None) {
        return "no window (None)";
    }
    if (window == PointerRoot) {
        return "the window under the pointer (PointerRoot)";
    }
    if (window == DefaultRootWindow(display)) {
        return "the root window";
    }
    // Climbs from the window towards the root until a name turns up. The focus is often on an
    // unnamed inner window, and the ancestor's title tells whose it is.
    for (Window w = window; w != 0 && w != DefaultRootWindow(display);) {
        std::string title;
        if (nameOfWindow(display, w, &title)) {
            return hex(window) + (w == window ? " titled \"" : " in one titled \"") + title + "\"";
        }
        if (!parentOf(display, w, &w)) {
            break;
        }
    }
    return hex(window) + " (untitled)";
}

// Which window has the keyboard's focus.
std::string focusOf(Display* display, Window program) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // The check for 0 matters because None is 0 too: without it, no focus and no window found yet
    // would read as the program having the focus.
    return program != 0 && focus == program ? "the program's window" : nameOf(display, focus);
}

// Frames presented into the window within `seconds`, or as soon as `enough`
// (0: none) have been; -1 without the DAMAGE extension.
int presentedFrames(Display* display, Window window, double seconds, int enough) {
    int eventBase = 0;
    int errorBase = 0;
    if (!XDamageQueryExtension(display, &eventBase, &errorBase)) {
        return -1;
    }
    // Raw rectangles bring a notice for each drawing operation without the damage having to be
    // subtracted in between; the other report levels stay quiet about areas already damaged.
    const Damage damage = XDamageCreate(display, window, XDamageReportRawRectangles);
    // After the round trip the server has the damage object, and whatever it sent earlier is in
    // the local queue for the loop below to drop.
    XSync(display, False);
    // What is queued came before the count, some of it from an earlier count's damage.
    while (XPending(display) > 0) {
        XEvent stale;
        XNextEvent(display, &stale);
    }
    int presented = 0;
    const double end = nowSeconds() + seconds;
    // With `enough` at 0 the count runs for the full time. Otherwise it may come out above
    // `enough`, as the inner loop takes everything that is queued before the count is compared
    // again.
    while (nowSeconds() < end && (enough == 0 || presented < enough)) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // Extension events have no fixed numbers: the server gives the base, and the notice's
            // own number is added to it.
            if (event.type == eventBase + XDamageNotify) {
                // A frame's image may arrive in bands of rows: its top band counts it.
                presented += reinterpret_cast<const XDamageNotifyEvent&>(event).area.y == 0 ? 1 : 0;
            }
        }
        sleepSeconds(0.005);
    }
    XDamageDestroy(display, damage);
    XSync(display, False);
    return presented;
}

// The server's time now: that of the notice of a change to a property of
// `window`, which selects PropertyChangeMask: no earlier than anything the
// server did before the call.
Time serverTime(Display* display, Window window) {
    const Atom atom = XInternAtom(display, "YL_WINDOW_TEST_TIME", False);
    // Appending nothing leaves the property as it is, yet the server still sends a notice with its
    // time. XWindowEvent then blocks until that notice comes, so the window must already have
    // selected the mask.
    XChangeProperty(display, window, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent notice;
    XWindowEvent(display, window, PropertyChangeMask, &notice);
    return notice.xproperty.time;
}

// Whether every thread of the process is stopped by a signal; false once it has ended.
bool allThreadsStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* directory = opendir(tasks.c_str());
    if (!directory) {
        return false;
    }
    // Keeps an empty listing from passing as stopped, since `all` starts out true.
    bool any = false;
    bool all = true;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        // The state follows the name's closing bracket: "pid (name) T ...".
        const std::string stat = readWhatThereIs(tasks + "/" + entry->d_name + "/stat");
        // The last bracket is looked for because a thread's name may hold brackets itself: in "42
        // (a) b) T 1" the first would lead to "b", the last leads to "T".
        const size_t name = stat.rfind(')');
        any = true;
        // A thread that ends between the listing and the read gives an empty text and makes the
        // answer false; heldTap simply asks again.
        all = all && name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'T';
    }
    closedir(directory);
    return any && all;
}

// What marks a run's processes: the program's and those it starts inherit it.
constexpr char k_runMark[] = "YL_WINDOW_TEST_RUN";

// Whether the process's environment holds the mark; false once it has ended
// (a zombie's environment reads empty).
bool marked(pid_t pid, const std::string& mark) {
    // Entries in environ each end in a zero byte, so the mark is matched with its ends: the first
    // entry has no zero before it and needs its own comparison. Without the closing zero, a mark
    // ending in "run.ab" would also match a directory that merely begins so.
    const std::string environment = readWhatThereIs("/proc/" + std::to_string(pid) + "/environ");
    return environment.compare(0, mark.size() + 1, mark + '\0') == 0 ||
           environment.find('\0' + mark + '\0') != std::string::npos;
}

} // namespace

// read(2) itself: a stream throws where /proc answers ESRCH.
std::string readWhatThereIs(const std::string& path) {
    std::string text;
    // An empty result stands for a file that cannot be opened as well as for an empty one. Callers
    // that poll /proc take both as a process that is gone.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Both the end of the file and an error stop the loop, and what was read until then is
        // returned. Files in /proc give no useful size beforehand, so reading to the end is the
        // way to get them whole.
        if (n <= 0) {
            break;
        }
        text.append(buffer, size_t(n));
    }
    close(fd);
    return text;
}

// The steady clock does not jump when the system's time is set, so deadlines made from it hold.
// Only differences between two readings mean anything.
double nowSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A zero or negative time does not wait; heldTap passes one when its hold has already run out.
void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

namespace {

double s_stepsBegan = -1; // below 0: steps are not printed
int s_runs = 0;           // runs made since then

} // namespace

// Sets the zero of the printed times and restarts the run numbers, so the next GameRun made is run
// 1.
void beginSteps() {
    s_stepsBegan = nowSeconds();
    s_runs = 0;
}

void logStep(const std::string& what) {
    if (s_stepsBegan < 0) {
        return;
    }
    printf("[   step   ] %7.2f s  %s\n", nowSeconds() - s_stepsBegan, what.c_str());
    // Flushed line by line, so the steps made so far are visible even if the test hangs or is
    // killed.
    fflush(stdout);
}

// Counts the pixels that are not close to black: one channel above 16 is enough, so (16, 16, 16)
// is dark and (17, 0, 0) is lit.
size_t Image::litCount() const {
    size_t lit = 0;
    for (const Rgb& p : pixels) {
        lit += (p.r > 16 || p.g > 16 || p.b > 16) ? 1 : 0;
    }
    return lit;
}

// mkdtemp replaces the six X's in place, hence the writable copy with its own terminator. The
// result is empty when the directory cannot be made, which callers must check.
std::string freshDirectory(const char* stem) {
    std::string pattern = std::string(WINDOW_TEST_DATA) + "/" + stem + ".XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back(0);
    return mkdtemp(path.data()) ? std::string(path.data()) : std::string();
}

namespace {

// The check window a window manager names on the root window; None without one.
Window checkWindow(Display* display) {
    // With True the atom is only looked up, not created: None means that nobody on this server has
    // used the name yet.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return None;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data);
    // Xlib hands out 32-bit items as longs, the size of a Window, so the single item can be read
    // directly.
    const Window named = status == Success && type == XA_WINDOW && count == 1 && data
                             ? *reinterpret_cast<const Window*>(data)
                             : None;
    if (data) {
        XFree(data);
    }
    return named;
}

// Tells only that the root names a check window, not that this window still exists: the property
// stays on the root after its owner has gone.
bool windowManaged(Display* display) {
    return checkWindow(display) != None;
}

} // namespace

// The connection is closed while the server still runs, and the window manager is stopped before
// the server it depends on. After kill() the display is null and the pid -1, so both of those
// steps are passed over.
XServer::~XServer() {
    if (m_display) {
        XCloseDisplay(m_display);
    }
    stopChild(m_windowManager, 2.0);
    stopChild(m_pid, 2.0);
}

// Needs a successful start(). Returns true only once openbox has framed a window, so that the
// program's own window, mapped later, is sure to be taken. On failure `error` says how far it got.
bool XServer::startWindowManager(std::string* error) {
    if (!m_display) {
        *error = "no X server to manage: it did not start";
        return false;
    }
    const std::string home = freshDirectory("openbox");
    if (home.empty()) {
        *error = "cannot make a home directory for openbox";
        return false;
    }
    m_windowManager = fork();
    if (m_windowManager == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("DISPLAY", m_name.c_str(), 1);
        // Its configuration and cache in a folder of the test's own.
        setenv("HOME", home.c_str(), 1);
        // These variables would take precedence over the folders under HOME and lead openbox back
        // to the user's own files.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        // Reached only if openbox could not be executed. _exit leaves out the exit handlers and
        // the stdio buffers copied from the test, whose output would otherwise be written twice.
        _exit(127);
    }
    if (m_windowManager < 0) {
        *error = "fork failed";
        return false;
    }
    // Openbox names its check window before it takes windows, and a window
    // mapped in between is never shown: a window of the test's own, mapped
    // again while the window manager has not framed it (a map it may have
    // lost), tells when it takes windows.
    const Window root = DefaultRootWindow(m_display);
    Window probe = None;
    double mapped = 0;
    bool framed = false;
    bool ended = false;
    const double end = nowSeconds() + k_managed;
    while (!framed && !ended && nowSeconds() < end) {
        // This also reaps openbox if it has ended, after which its pid is no longer the test's to
        // signal.
        ended = waitpid(m_windowManager, nullptr, WNOHANG) == m_windowManager;
        if (probe == None && !ended && windowManaged(m_display)) {
            probe = XCreateSimpleWindow(m_display, root, 0, 0, 1, 1, 0, 0, 0);
        }
        Window parent = root;
        // A new window is the root's child until the window manager moves it into a frame, so
        // another parent is the proof that it was taken.
        framed = probe != None && parentOf(m_display, probe, &parent) && parent != root;
        // `mapped` starts at 0, so the first map request is due as soon as the probe exists; later
        // ones are half a second apart.
        if (probe != None && !framed && nowSeconds() >= mapped + 0.5) {
            XMapWindow(m_display, probe);
            XSync(m_display, False);
            mapped = nowSeconds();
        }
        if (!framed) {
            sleepSeconds(0.05);
        }
    }
    if (probe != None) {
        XDestroyWindow(m_display, probe);
        XSync(m_display, False);
    }
    if (ended) {
        // The child was reaped in the loop and its number may be given to another process. With
        // -1, the destructor and windowManagerState leave it alone.
        m_windowManager = -1;
        *error = "openbox ended at its start (is it installed?)";
    } else if (!framed) {
        *error = probe == None
                     ? "openbox did not take the screen within " + std::to_string(int(k_managed)) + " s"
                     : "openbox took the screen but framed no window within " +
                           std::to_string(int(k_managed)) + " s";
    }
    if (framed) {
        logStep("openbox manages " + m_name);
    }
    return framed;
}

std::string XServer::windowManagerState() const {
    if (m_windowManager <= 0) {
        return "no window manager started";
    }
    // The process's state follows its name, which is in parentheses.
    const std::string stat = readWhatThereIs("/proc/" + std::to_string(m_windowManager) + "/stat");
    const size_t close = stat.rfind(')');
    // A child that has ended keeps its /proc entry as a zombie, in state Z, until it is waited
    // for, so the entry's existence alone would not show that openbox still runs.
    const bool alive = close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
    return alive ? "openbox runs" : "openbox has ended";
}

// Leaves the marks of a window manager on the screen without one running: the check window, named
// on itself and on the root, and the list of supported hints. With `running` false the root goes
// on naming a window that no longer exists, as after a window manager's crash.
bool XServer::pretendWindowManager(bool running, const std::vector<std::string>& hints) {
    if (!m_display) {
        return false;
    }
    const Window root = DefaultRootWindow(m_display);
    const Window check = XCreateSimpleWindow(m_display, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
    // Format 32 takes its items from an array of longs, whatever a long's size, so ids and atoms
    // are widened before they are passed.
    const long id = long(check);
    XChangeProperty(m_display, check, checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&id), 1);
    XChangeProperty(m_display, root, checkAtom, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&id), 1);
    std::vector<long> atoms;
    for (const std::string& hint : hints) {
        atoms.push_back(long(XInternAtom(m_display, hint.c_str(), False)));
    }
    XChangeProperty(m_display, root, XInternAtom(m_display, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), int(atoms.size()));
    if (!running) {
        // Destroyed only after the root names it; the property on the root keeps the dead window's
        // number.
        XDestroyWindow(m_display, check);
    }
    XSync(m_display, False);
    return true;
}

// Ends the server without warning, as a crash would. The display is dropped rather than closed:
// closing writes to the connection, and Xlib answers a broken connection by ending the process.
void XServer::kill() {
    logStep("X server " + m_name + " killed");
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    // The connection is dead; its memory goes with the test's process.
    m_display = nullptr;
}

// Forks Xvfb and learns its display number through a pipe: "99" and a line end become ":99".
// Waiting for the number also waits for the server to listen, so the connection can be opened
// right after. If a later step fails, the child is left for the destructor to stop.
bool XServer::start(int width, int height, std::string* error) {
    int ready[2];
    if (pipe(ready) != 0) {
        *error = "pipe failed";
        return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(ready[1]);
    m_pid = fork();
    if (m_pid == 0) {
        close(ready[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // The server picks a free display number and writes it to `fd` once it listens.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent's copy of the writing end must go: as long as it is open, the read below would
    // never see the end of the pipe and would hang if Xvfb ended without a word.
    close(ready[1]);
    if (m_pid < 0) {
        close(ready[0]);
        *error = "fork failed";
        return false;
    }
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    // The pipe closed before any digit came, which is what a failed execlp or a server that ended
    // early looks like from here.
    if (number.empty()) {
        *error = "Xvfb did not start (is it installed?)";
        return false;
    }
    m_name = ":" + number;
    m_display = XOpenDisplay(m_name.c_str());
    if (!m_display) {
        *error = "cannot open the display " + m_name;
        return false;
    }
    // The handler belongs to the whole process, so it also serves the second connection that
    // heldTap opens.
    XSetErrorHandler(ignoreErrors);
    // The test's copies of a window's key events as SDL's own connection
    // has them: a held key repeats its press alone, without releases.
    XkbSetDetectableAutoRepeat(m_display, True, nullptr);
    logStep("X server " + m_name + " started, " + std::to_string(width) + " x " + std::to_string(height));
    return true;
}

// The part of the screen that panels leave free, as the window manager publishes it, or the whole
// screen when there is no usable value.
Rect XServer::freeArea() const {
    const Screen* screen = DefaultScreenOfDisplay(m_display);
    Rect area{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
    const Atom workArea = XInternAtom(m_display, "_NET_WORKAREA", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The property holds x, y, width and height for each desktop in turn; asking for four items
    // gets those of the first.
    if (workArea != None &&
        XGetWindowProperty(m_display, DefaultRootWindow(m_display), workArea, 0, 4, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 4 && data) {
        const long* edges = reinterpret_cast<const long*>(data); // Xlib's 32-bit items are longs
        area = Rect{int(edges[0]), int(edges[1]), int(edges[2]), int(edges[3])};
    }
    if (data) {
        XFree(data);
    }
    return area;
}

// The program's path and the title are kept as pointers, not copied, so the strings must live as
// long as the run does. The number taken here labels the run's lines in the step log.
GameRun::GameRun(const XServer& server, std::vector<std::string> arguments, const char* program, const char* title)
    : m_server(server), m_arguments(std::move(arguments)), m_program(program), m_title(title), m_number(++s_runs) {}

GameRun::~GameRun() {
    if (!m_exited) {
        // A grace of 0 means the program gets no time to shut down: a test that wants an orderly
        // end calls close() and waitForExit() before this.
        stopChild(m_pid, 0.0);
    }
    // What a failed test leaves behind, each known by a pidfd before it is
    // signalled and looked at again through it.
    if (m_directory.empty()) {
        return;
    }
    const std::string mark = std::string(k_runMark) + "=" + m_directory;
    for (pid_t pid : processesOfRun()) {
        const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd >= 0) {
            // Between the listing and the opening, a process may end and its number pass to
            // another. The pidfd stays with one process, so checking the mark again after opening
            // it keeps a stranger from being killed.
            if (marked(pid, mark)) {
                syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
            }
            ::close(pidfd);
        }
    }
}

// Returns true once the fork has succeeded, before the program is known to run. A failed exec
// shows up later as exit status 127, a missing working directory as 126.
bool GameRun::start(std::string* error) {
    m_directory = freshDirectory("run");
    if (m_directory.empty()) {
        *error = std::string("cannot make a directory in " WINDOW_TEST_DATA ": ") + std::strerror(errno);
        return false;
    }
    const std::string log = m_directory + "/output.log";
    const std::string data = dataDirectory();
    std::vector<std::string> arguments = m_arguments;
#ifdef WINDOW_TEST_FRAME_RATE
    // Ahead of the run's own arguments: one of them may name another rate.
    if (std::filesystem::path(m_program).filename() == std::filesystem::path(TUMBLEROOT_PROGRAM).filename()) {
        arguments.insert(arguments.begin(), "--maxFrameRate=" + std::to_string(WINDOW_TEST_FRAME_RATE));
    }
#endif
    m_pid = fork();
    if (m_pid == 0) {
        // Output and errors share one log in the run's directory; output(), waitForOutput() and
        // waitForLogged() read it back from there.
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        setenv("DISPLAY", m_server.name().c_str(), 1);
        // Without this a toolkit might choose the desktop's Wayland session over the test's X
        // server, and no window would appear there.
        unsetenv("WAYLAND_DISPLAY");
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("HOME", data.c_str(), 1);
        setenv("YL_SHELL_WATCHDOG_SECONDS", std::to_string(k_watchdogSeconds).c_str(), 1);
        setenv(k_runMark, m_directory.c_str(), 1);
        // Set last, so a test's own variables override the defaults above.
        for (const auto& [name, value] : m_environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (!m_workingDirectory.empty() && chdir(m_workingDirectory.c_str()) != 0) {
            _exit(126);
        }
        // The array points into the strings of `arguments`, which stay alive until execv takes the
        // process over. The list must end with a null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(m_program));
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execv(m_program, argv.data());
        _exit(127);
    }
    if (m_pid < 0) {
        *error = "fork failed";
        return false;
    }
    std::string started = "run " + std::to_string(m_number) + ": started " + std::filesystem::path(m_program).filename().string();
    for (const std::string& argument : arguments) {
        started += " " + argument;
    }
    logStep(started + " on " + m_server.name() + ", pid " + std::to_string(m_pid));
    return true;
}

// A failure's message carries the state of the windows and the program's whole log, since the
// run's directory may not be looked at afterwards.
bool GameRun::startAndWaitForWindow(double seconds, std::string* error) {
    if (!start(error)) {
        return false;
    }
    if (!waitForWindow(seconds)) {
        *error = "no window (" + windowReport() + ")\n" + output();
        return false;
    }
    return true;
}

// Searches at least once, even with 0 seconds, and gives up early when the program ends. m_window
// is 0 after a failure, which size(), grab() and viewable() take as having no window.
bool GameRun::waitForWindow(double seconds) {
    const double end = nowSeconds() + seconds;
    Display* display = m_server.display();
    do {
        m_window = findWindow(display, DefaultRootWindow(display), m_title, 2);
        if (m_window) {
            logStep("run " + std::to_string(m_number) + ": window \"" + m_title + "\" shown");
            return true;
        }
        sleepSeconds(0.02);
    } while (nowSeconds() < end && running());
    return false;
}

// From here on, input, sizes and pictures refer to the window with the new title. The old window
// is forgotten even if the new one never shows.
bool GameRun::switchToWindow(const char* title, double seconds) {
    m_title = title;
    m_window = 0;
    return waitForWindow(seconds);
}

// Searches by title again instead of asking about the number, so a window that was unmapped or
// renamed counts as gone too.
bool GameRun::windowExists() const {
    Display* display = m_server.display();
    return m_window && findWindow(display, DefaultRootWindow(display), m_title, 2) == m_window;
}

bool GameRun::size(int* width, int* height) const {
    XWindowAttributes attributes{};
    if (!m_window || !XGetWindowAttributes(m_server.display(), m_window, &attributes)) {
        return false;
    }
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

// Gives the instance name and the class name with a space between them, or an empty text when the
// window has no class hint.
std::string GameRun::windowClass() const {
    XClassHint hint{};
    if (!m_window || !XGetClassHint(m_server.display(), m_window, &hint)) {
        return "";
    }
    std::string both = std::string(hint.res_name ? hint.res_name : "") + " " + (hint.res_class ? hint.res_class : "");
    XFree(hint.res_name);
    XFree(hint.res_class);
    return both;
}

// `picture` is the program's own area and `whole` the same with the window manager's frame, both
// in the screen's coordinates. Without a frame the climb stops at the window itself.
bool GameRun::placement(Rect* picture, Rect* whole) const {
    Display* display = m_server.display();
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    Window child = 0;
    if (!m_window || !XGetWindowAttributes(display, m_window, &attributes) ||
        !XTranslateCoordinates(display, m_window, root, 0, 0, &picture->x, &picture->y, &child)) {
        return false;
    }
    picture->width = attributes.width;
    picture->height = attributes.height;
    // The frame is the window's ancestor that is the root's child.
    Window top = m_window;
    for (;;) {
        Window parent = 0;
        if (!parentOf(display, top, &parent)) {
            return false;
        }
        if (parent == root || parent == 0) {
            break;
        }
        top = parent;
    }
    // X gives a window's position at the outside of its border but its size without it, so the
    // border is added on both sides: 640 wide with a border of 1 makes 642.
    XWindowAttributes outer{};
    if (!XGetWindowAttributes(display, top, &outer)) {
        return false;
    }
    *whole =
        Rect{outer.x, outer.y, outer.width + 2 * outer.border_width, outer.height + 2 * outer.border_width};
    return true;
}

// Copies the window's pixels from the server. An image without pixels means there was no window,
// or the server refused to read it.
Image GameRun::grab() const {
    Image image;
    int width = 0;
    int height = 0;
    if (!size(&width, &height)) {
        return image;
    }
    // The server refuses this for a window that is not viewable or that reaches past the screen's
    // edge; the result is then null.
    XImage* x = XGetImage(m_server.display(), m_window, 0, 0, unsigned(width), unsigned(height), AllPlanes,
                          ZPixmap);
    if (!x) {
        return image;
    }
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int px = 0; px < width; ++px) {
            // The shifts fit the usual layout of a 24-bit screen, the depth start() asks for:
            // 0x123456 becomes red 0x12, green 0x34 and blue 0x56.
            const unsigned long value = XGetPixel(x, px, y);
            image.pixels[size_t(y) * size_t(width) + size_t(px)] =
                Rgb{uint8_t((value & x->red_mask) >> 16), uint8_t((value & x->green_mask) >> 8),
                    uint8_t(value & x->blue_mask)};
        }
    }
    XDestroyImage(x);
    return image;
}

void GameRun::resize(int width, int height) {
    logStep("run " + std::to_string(m_number) + ": window resized to " + std::to_string(width) + " x " +
            std::to_string(height));
    // At the screen's corner: a window reaching past the screen's edge cannot be read back.
    XMoveResizeWindow(m_server.display(), m_window, 0, 0, unsigned(width), unsigned(height));
    // After this the server has the request, but the program may not have drawn at the new size
    // yet: a test that looks at the picture must wait for frames first.
    XSync(m_server.display(), False);
}

// Publishes frame widths as a window manager would, in the property's own order: left, right, top,
// bottom. No frame is drawn.
void GameRun::setFrameExtents(int left, int right, int top, int bottom) {
    Display* display = m_server.display();
    const long edges[4] = {left, right, top, bottom};
    XChangeProperty(display, m_window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(edges), 4);
    XSync(display, False);
}

void GameRun::setSizeSteps(int width, int height) {
    Display* display = m_server.display();
    XSizeHints hints{};
    long supplied = 0;
    // The present hints are read first, so that limits the program set itself survive when the
    // whole structure is written back.
    XGetWMNormalHints(display, m_window, &hints, &supplied);
    hints.flags |= PResizeInc | PBaseSize;
    hints.width_inc = width;
    hints.height_inc = height;
    // Allowed sizes are the base plus whole steps. With a base of 0 they are multiples of the
    // step: at steps of 16, a width of 640 is allowed and 650 is not.
    hints.base_width = 0;
    hints.base_height = 0;
    XSetWMNormalHints(display, m_window, &hints);
    XSync(display, False);
}

// XTest moves the pointer in the screen's coordinates, so the window's position is added first: 5,
// 5 in a window at 30, 50 goes to 35, 55.
void GameRun::movePointer(int x, int y) {
    Display* display = m_server.display();
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display, m_window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
    XSync(display, False);
}

// The wait lets the program see the pointer at its new place before a button goes down there.
// k_frames is the limit in seconds; running out of it is not reported.
void GameRun::pointAt(int x, int y) {
    movePointer(x, y);
    waitForFrames(k_framesToSeeAnEvent, k_frames);
}

// Waits for frames between press and release, so that the program sees the button held in one
// frame and released in a later one. tap() is the counterpart without that wait.
void GameRun::click(int x, int y, unsigned button) {
    logStep("run " + std::to_string(m_number) + ": click at " + std::to_string(x) + ", " + std::to_string(y) +
            (button == 1 ? "" : " (button " + std::to_string(button) + ")"));
    Display* display = m_server.display();
    pointAt(x, y);
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XSync(display, False);
    waitForFrames(k_framesToSeeAnEvent, k_frames);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

void GameRun::tap(int x, int y, unsigned button) {
    logStep("run " + std::to_string(m_number) + ": tap at " + std::to_string(x) + ", " + std::to_string(y) +
            (button == 1 ? "" : " (button " + std::to_string(button) + ")"));
    Display* display = m_server.display();
    pointAt(x, y);
    // Press and release in one request batch: the program reads them in one frame.
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
}

// Makes a short tap whose release reaches the program late. The program is stopped after it has
// read the press, the server makes the release `gap` after the press, and the program goes on
// `hold` after the stop. The release's own time thus says a short tap while the program's clock
// says a long one.
bool GameRun::heldTap(int x, int y, double gap, double hold, std::string* error) {
    Display* display = m_server.display();
    // The server holds back a delayed release and every request after it on
    // this connection: the server's time is asked on a connection of its own.
    Display* clock = XOpenDisplay(m_server.name().c_str());
    if (!clock) {
        *error = "cannot open a second connection to " + m_server.name();
        return false;
    }
    // Never mapped: the window only carries the property whose change notices give the server's
    // time.
    const Window probe = XCreateSimpleWindow(clock, DefaultRootWindow(clock), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(clock, probe, PropertyChangeMask);
    const Time gapMillis = Time(std::lround(gap * 1000));
    const std::string tap =
        "run " + std::to_string(m_number) + ": tap at " + std::to_string(x) + ", " + std::to_string(y);
    const auto release = [&](Time delay) {
        XTestFakeButtonEvent(display, 1, False, delay);
        XSync(display, False); // returns once the release has come
    };
    // With a gap of 0.5 s, the program has 0.4 s to present the frames and 0.1 s is left for the
    // stop to take effect.
    const double readWithin = gap * k_readShare;
    bool held = false;
    int mostSeen = 0;
    std::string failure;
    for (int attempt = 1; attempt <= k_heldTapTries && !held; ++attempt) {
        pointAt(x, y);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        const Time pressed = serverTime(clock, probe); // at or after the press
        // Read in a frame of the program's own before the stop: the frames
        // presented after the press include one begun after it, while the
        // release is still far.
        const int seen = presentedFrames(clock, m_window, readWithin, k_framesToSeeAnEvent);
        mostSeen = std::max(mostSeen, seen);
        const bool read = seen >= k_framesToSeeAnEvent;
        std::string why = std::to_string(seen) + " frames presented within " +
                          std::to_string(std::lround(readWithin * 1000)) + " ms of the press";
        if (read) {
            signal(SIGSTOP);
            const double stoppedAt = nowSeconds();
            bool allStopped = false;
            // SIGSTOP does not halt all threads at the same instant, and one still running could
            // read the release, so the state of each is checked in /proc.
            while (!(allStopped = allThreadsStopped(m_pid)) && nowSeconds() < stoppedAt + k_frames) {
                sleepSeconds(0.001);
            }
            if (!allStopped) {
                // Before giving up, the program is set going again and the button released, so
                // that neither stays stuck for the steps that follow.
                signal(SIGCONT);
                release(CurrentTime);
                failure =
                    "the program's threads did not all stop within " + std::to_string(int(k_frames)) + " s";
                break;
            }
            // Stopped before the release is made: the program reads it only
            // once let go, `hold` after the stop.
            const Time stopped = serverTime(clock, probe);
            // The stop counts only if it came before the release was due. With the press at 1000
            // and a gap of 500, a stop at 1380 holds and one at 1500 does not.
            held = stopped < pressed + gapMillis;
            why = "stopped " + std::to_string(stopped - pressed) + " ms after the press";
            if (held) {
                // The rest of the gap, counted from the stop: for a press at 1000, a gap of 500
                // and a stop at 1380, the server waits 120 ms more.
                release(pressed + gapMillis - stopped);
                // The hold is counted from the stop, so the time spent on the release is taken off
                // it.
                sleepSeconds(stoppedAt + hold - nowSeconds());
                logStep(tap + " held up: stopped " + std::to_string(stopped - pressed) +
                        " ms after the press at the most, the release " + std::to_string(gapMillis) +
                        " ms after it at the least, let go " + std::to_string(std::lround(hold * 1000)) +
                        " ms after the stop");
            }
            // Runs for a held and a failed try alike: either way the program was stopped above.
            signal(SIGCONT);
        }
        if (!held) {
            // A press the program may not have read before the stop, or a
            // stop too late for the gap: the release comes a second after the
            // press was surely read, no tap by the program's times or the
            // events', and the tap is tried again once the release is read.
            if (!read) {
                // Only the frames still lacking are waited for: if 1 of the 4 came in time, 3 more
                // show that the press has been read.
                presentedFrames(clock, m_window, k_frames, k_framesToSeeAnEvent - seen);
            }
            release(1000);
            // The release's order among the events holds without it: only said.
            const bool releaseRead = waitForFrames(k_framesToSeeAnEvent, k_frames);
            logStep(tap + ": try " + std::to_string(attempt) + " not held up (" + why +
                    "): let go as a long press" +
                    (releaseRead ? "" : ", not surely read within " + std::to_string(int(k_frames)) + " s"));
        }
    }
    XDestroyWindow(clock, probe);
    XCloseDisplay(clock);
    if (!held) {
        *error = !failure.empty()
                     ? failure
                     : "no press was surely read before a stop in " + std::to_string(k_heldTapTries) +
                           " tries: at most " + std::to_string(mostSeen) + " frames presented within " +
                           std::to_string(std::lround(readWithin * 1000)) + " ms of a press, " +
                           std::to_string(k_framesToSeeAnEvent) + " needed";
    }
    return held;
}

// Sends press and release without waiting for frames, which suits a window that draws nothing new:
// there the waits of click() would run to their limit.
void GameRun::clickStill(int x, int y) {
    logStep("run " + std::to_string(m_number) + ": click at " + std::to_string(x) + ", " + std::to_string(y));
    Display* display = m_server.display();
    movePointer(x, y);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

// Takes the place as shares of the window's size, so a test need not know it: 0.5 of a width of
// 640 is 320. Shares must stay below 1 to hit the window, and without a window nothing is clicked.
void GameRun::clickAt(float fx, float fy) {
    int width = 0;
    int height = 0;
    if (size(&width, &height)) {
        click(int(fx * float(width)), int(fy * float(height)));
    }
}

// Press and release go out in two calls with frames between them, so the program sees the key
// held; the key report gets a line for each.
void GameRun::key(const char* name) {
    keys(name, {true});
    waitForFrames(k_framesToSeeAnEvent, k_frames);
    keys(name, {false});
}

// Sends the presses (true) and releases (false) as one batch, then counts which of them arrived at
// the window. `propertyBetween` puts a property change between neighbouring key events, so that
// they do not stand side by side in the program's queue.
void GameRun::keys(const char* name, std::initializer_list<bool> presses, bool propertyBetween) {
    Display* display = m_server.display();
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(name));
    // The test's own copy of the window's key events, to tell where they went.
    constexpr long k_keyEvents = KeyPressMask | KeyReleaseMask;
    // Event masks are kept per connection, so this leaves the program's own selection as it is.
    XSelectInput(display, m_window, k_keyEvents);
    // XTest keys go to whichever window has the focus. Without a window manager nobody else would
    // give it to this one.
    XSetInputFocus(display, m_window, RevertToPointerRoot, CurrentTime);
    const Atom mark = XInternAtom(display, "YL_WINDOW_TEST_MARK", False);
    long changes = 0;
    for (const bool press : presses) {
        // Skips the first event, so two key events get one change between them and three get two.
        if (propertyBetween && changes++ > 0) {
            XChangeProperty(display, m_window, mark, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&changes), 1);
        }
        XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
    }
    // The server delivers a fake event as it takes the request: the sync's
    // reply comes after the copies.
    XSync(display, False);
    int pressed = 0;
    int released = 0;
    XEvent event;
    while (XCheckWindowEvent(display, m_window, k_keyEvents, &event)) {
        // Only the key that was sent is counted; events of other keys are taken from the queue and
        // dropped.
        if (event.xkey.keycode == code) {
            ++(event.type == KeyPress ? pressed : released);
        }
    }
    std::string sent = std::string(name);
    for (const bool press : presses) {
        sent += press ? " press" : " release";
    }
    logStep("run " + std::to_string(m_number) + ": key " + sent);
    // The report grows over the whole run, and its lines tell a key the program ignored from one
    // that went to another window.
    m_keyReport += sent;
    m_keyReport += ", the keyboard's focus on " + focusOf(display, m_window) + ": " +
                   std::to_string(pressed) + " press(es) and " + std::to_string(released) +
                   " release(s) reached the program's window\n";
}

// Sends the message a window manager sends when the user closes a window. The program decides what
// to do with it, so this returns before the window is gone.
void GameRun::close() {
    logStep("run " + std::to_string(m_number) + ": window closed");
    Display* display = m_server.display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, m_window, False, NoEventMask, &event);
    XSync(display, False);
}

// Takes the window away from outside, without asking the program, which learns of it only from the
// server's events.
void GameRun::destroyWindow() {
    logStep("run " + std::to_string(m_number) + ": window destroyed");
    XDestroyWindow(m_server.display(), m_window);
    XSync(m_server.display(), False);
}

int GameRun::countFrames(double seconds) {
    return frames(seconds, 0);
}

// Returns early once enough frames have come. Without the DAMAGE extension the count is -1, so it
// answers false at once.
bool GameRun::waitForFrames(int count, double seconds) const {
    return frames(seconds, count) >= count;
}

int GameRun::frames(double seconds, int enough) const {
    return presentedFrames(m_server.display(), m_window, seconds, enough);
}

// This is a request to the window manager, which does the work; with none running the window stays
// as it is.
void GameRun::iconify() {
    logStep("run " + std::to_string(m_number) + ": window iconified");
    Display* display = m_server.display();
    XIconifyWindow(display, m_window, DefaultScreen(display));
    XSync(display, False);
}

// Unmaps the window directly, without the window manager being asked first as in iconify().
void GameRun::hide() {
    logStep("run " + std::to_string(m_number) + ": window unmapped");
    XUnmapWindow(m_server.display(), m_window);
    XSync(m_server.display(), False);
}

void GameRun::show() {
    logStep("run " + std::to_string(m_number) + ": window mapped");
    XMapWindow(m_server.display(), m_window);
    XSync(m_server.display(), False);
}

// Viewable means mapped with all its ancestors mapped too, so a window inside a hidden frame
// answers false. It may still be covered by others.
bool GameRun::viewable() const {
    XWindowAttributes attributes{};
    return m_window && XGetWindowAttributes(m_server.display(), m_window, &attributes) &&
           attributes.map_state == IsViewable;
}

size_t GameRun::windowsTitled(const char* title) const {
    Display* display = m_server.display();
    std::vector<Window> found;
    collectWindows(display, DefaultRootWindow(display), title, 2, &found);
    return found.size();
}

// Finds the program and whatever it started that inherited the mark, even when their parent has
// ended. The list is a snapshot: a process in it may be gone by the time it is used.
std::vector<pid_t> GameRun::processesOfRun() const {
    std::vector<pid_t> processes;
    if (m_directory.empty()) {
        return processes;
    }
    const std::string mark = std::string(k_runMark) + "=" + m_directory;
    DIR* proc = opendir("/proc");
    if (!proc) {
        return processes;
    }
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names made wholly of digits are processes: "self" converts to 0, and a name with
        // trailing letters leaves `end` short of the terminator.
        if (pid > 0 && *end == 0 && marked(pid_t(pid), mark)) {
            processes.push_back(pid_t(pid));
        }
    }
    closedir(proc);
    return processes;
}

std::vector<std::string> commandLine(pid_t pid) {
    const std::string all = readWhatThereIs("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> arguments;
    for (size_t at = 0; at < all.size();) {
        // Each argument ends in a zero byte, and empty ones are kept: "a", zero, zero, "b", zero
        // gives "a", "" and "b".
        const size_t end = all.find('\0', at);
        arguments.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? all.size() : end + 1;
    }
    return arguments;
}

// Looks for a process of the run whose argument after "--message" is exactly this text, which
// shows what a message box was given without reading the screen.
bool boxGiven(const GameRun& game, const std::string& message) {
    for (pid_t pid : game.processesOfRun()) {
        const std::vector<std::string> arguments = commandLine(pid);
        const auto at = std::find(arguments.begin(), arguments.end(), "--message");
        if (at != arguments.end() && at + 1 != arguments.end() && at[1] == message) {
            return true;
        }
    }
    return false;
}

namespace {

// The font set is the locale's, as the box program's own start takes it.
struct EnvironmentLocale {
    // The old locale's name is copied because the next setlocale call may overwrite the text it
    // returned. The locale is the whole process's, so no other thread may depend on it meanwhile.
    EnvironmentLocale() : before(std::setlocale(LC_ALL, nullptr)) { std::setlocale(LC_ALL, ""); }
    ~EnvironmentLocale() { std::setlocale(LC_ALL, before.c_str()); }
    EnvironmentLocale(const EnvironmentLocale&) = delete;
    EnvironmentLocale& operator=(const EnvironmentLocale&) = delete;
    std::string before;
};

} // namespace

// A text's cells, row by row: true where a glyph inks.
struct BoxText::Cells {
    int width = 0;
    int height = 0;
    std::vector<bool> ink;
};

BoxText::BoxText(Display* display) : m_display(display) {
    const EnvironmentLocale locale;
    char** missing = nullptr;
    int missingCount = 0;
    char* fallback = nullptr;
    // On failure the font set is null: draw() then gives no cells and find() no places. The list
    // of missing character sets is the caller's to free, while the fallback text belongs to the
    // font set.
    m_fonts = XCreateFontSet(display, "-*-*-medium-r-normal--*-120-*-*-*-*-*-*", &missing, &missingCount,
                             &fallback);
    if (missing) {
        XFreeStringList(missing);
    }
}

BoxText::~BoxText() {
    if (m_fonts) {
        XFreeFontSet(m_display, m_fonts);
    }
}

std::pair<int, int> BoxText::size(const std::string& text) const {
    const Cells cells = draw(text);
    return {cells.width, cells.height};
}

// Draws the text with the same fonts and looks for that pattern at each place in the picture.
// Inked cells must have the ink's colour and blank ones must not, so a longer stroke or a filled
// area does not match. Returns the top left corners.
std::vector<std::pair<int, int>> BoxText::find(const Image& picture, const std::string& text) const {
    std::vector<std::pair<int, int>> found;
    const Cells cells = draw(text);
    std::vector<size_t> ink;
    std::vector<size_t> blank;
    for (size_t i = 0; i < cells.ink.size(); ++i) {
        (cells.ink[i] ? ink : blank).push_back(i);
    }
    // A text without ink, such as spaces or one drawn without fonts, has nothing to recognise, so
    // it is never found.
    if (ink.empty()) {
        return found;
    }
    const size_t width = size_t(cells.width);
    const auto inked = [&](int x, int y) {
        const Rgb& p = picture.at(x, y);
        // Each channel may differ by up to 8, so slight rounding of the colour on its way to the
        // screen does no harm.
        return std::abs(p.r - k_ink.r) <= 8 && std::abs(p.g - k_ink.g) <= 8 && std::abs(p.b - k_ink.b) <= 8;
    };
    const auto holds = [&](const std::vector<size_t>& pixels, int x, int y, bool wanted) {
        return std::all_of(pixels.begin(), pixels.end(), [&](size_t i) {
            // Turns a cell's number back into its place: in a text 10 wide, cell 23 is column 3 of
            // row 2.
            return inked(x + int(i % width), y + int(i / width)) == wanted;
        });
    };
    // The equal sign lets a text touch the bottom edge. A text larger than the picture does not
    // enter the loops.
    for (int y = 0; y + cells.height <= picture.height; ++y) {
        for (int x = 0; x + cells.width <= picture.width; ++x) {
            if (holds(ink, x, y, true) && holds(blank, x, y, false)) {
                found.emplace_back(x, y);
            }
        }
    }
    return found;
}

BoxText::Cells BoxText::draw(const std::string& text) const {
    Cells cells;
    if (!m_fonts) {
        return cells;
    }
    const EnvironmentLocale locale;
    XRectangle inked{};
    XRectangle logical{};
    // The logical rectangle is the text's full line box, measured from the start of the baseline,
    // so its y is usually negative.
    Xutf8TextExtents(m_fonts, text.data(), int(text.size()), &inked, &logical);
    if (logical.width <= 0 || logical.height <= 0) {
        return cells;
    }
    cells.width = logical.width;
    cells.height = logical.height;
    const unsigned depth = unsigned(DefaultDepth(m_display, DefaultScreen(m_display)));
    const Pixmap pixmap =
        XCreatePixmap(m_display, DefaultRootWindow(m_display), unsigned(cells.width), unsigned(cells.height), depth);
    const GC gc = XCreateGC(m_display, pixmap, 0, nullptr);
    // A new pixmap's contents are undefined, so it is cleared before drawing; otherwise leftovers
    // would count as ink.
    XSetForeground(m_display, gc, 0);
    XFillRectangle(m_display, pixmap, gc, 0, 0, unsigned(cells.width), unsigned(cells.height));
    XSetForeground(m_display, gc, 0xFFFFFF);
    // Shifts the baseline so that the box's corner falls on 0, 0: with a logical y of -11, the
    // baseline lies on row 11.
    Xutf8DrawString(m_display, pixmap, m_fonts, gc, -logical.x, -logical.y, text.data(), int(text.size()));
    XImage* image =
        XGetImage(m_display, pixmap, 0, 0, unsigned(cells.width), unsigned(cells.height), AllPlanes, ZPixmap);
    cells.ink.resize(size_t(cells.width) * size_t(cells.height));
    // If the picture could not be read back, the cells all stay blank, and find() treats the text
    // as having no ink.
    for (int y = 0; image && y < cells.height; ++y) {
        for (int x = 0; x < cells.width; ++x) {
            cells.ink[size_t(y) * size_t(cells.width) + size_t(x)] = XGetPixel(image, x, y) != 0;
        }
    }
    if (image) {
        XDestroyImage(image);
    }
    XFreeGC(m_display, gc);
    XFreePixmap(m_display, pixmap);
    return cells;
}

// Makes a chain of folders whose path has exactly `length` characters, if the base leaves room for
// a name. Whatever was at `base` is deleted first.
std::string deepFolder(const std::string& base, size_t length) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::remove_all(base, ignored);
    fs::create_directories(base);
    // Names of 100 while more than 200 are left, so the last has 100 to 200.
    std::string folder = base;
    // The 1 stands for the slash. From a base of 10 to a length of 500, names of 100, 100, 100 and
    // 186 give paths of 111, 212, 313 and 500.
    for (int i = 0; folder.size() + 1 < length; ++i) {
        const size_t left = length - folder.size() - 1;
        const std::string name = std::to_string(i) + "-" + std::string(200, 'd');
        folder += "/" + name.substr(0, left > 200 ? 100 : left);
    }
    fs::create_directories(folder);
    return folder;
}

// Makes a folder in which the program can run by itself, and returns the copied program's path. An
// existing folder is deleted first. Without `withBox` the message box program is missing beside
// it, and with `damaged` the font file is corrupt.
std::string copyOfGame(const std::string& folder, bool damaged, bool withBox) {
    namespace fs = std::filesystem;
    const fs::path root = folder;
    const fs::path bin = fs::path(TUMBLEROOT_PROGRAM).parent_path();
    std::error_code ignored;
    fs::remove_all(root, ignored);
    fs::create_directories(root);
    fs::copy(bin / "binapplea9", root / "binapplea9", fs::copy_options::recursive);
    fs::copy_file(TUMBLEROOT_PROGRAM, root / "tumbleroot");
    if (withBox) {
        fs::copy_file(bin / "yl_message_box", root / "yl_message_box");
    }
    if (damaged) {
        // Opened for reading and writing together, so the file keeps its length and all its other
        // bytes.
        std::fstream blob(root / "binapplea9" / "fonts.blob", std::ios::in | std::ios::out | std::ios::binary);
        char first = 0;
        blob.read(&first, 1);
        // Reading moved the position on by one; going back makes the write replace the first byte,
        // and is also required between a read and a write on one stream.
        blob.seekp(0);
        // Inverting all bits always gives a different byte, whatever was there: 0x41 becomes 0xBE.
        first = char(~first);
        blob.write(&first, 1);
    }
    return (root / "tumbleroot").string();
}

// The processor time the program has used so far, in user and system mode together, or -1 when its
// entry cannot be read. Two readings give the load between them.
double GameRun::cpuSeconds() const {
    const std::string stat = readWhatThereIs("/proc/" + std::to_string(m_pid) + "/stat");
    // The fields after the name, which is in parentheses and may hold spaces:
    // state is the first, user and system time the 12th and 13th.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return -1.0;
    }
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i >= 12) {
            ticks += std::stod(field);
        }
    }
    // The kernel counts in clock ticks: at 100 a second, 150 ticks are 1.5 s.
    return ticks / double(sysconf(_SC_CLK_TCK));
}

void GameRun::signal(int number) {
    logStep("run " + std::to_string(m_number) + ": signal " + std::to_string(number));
    // Once running() has reaped the program, its number may belong to another process, so nothing
    // is sent.
    if (!m_exited && m_pid > 0) {
        ::kill(m_pid, number);
    }
}

// Describes, for a failure's message, the program, its windows, the focus and the window manager.
// It takes about a second longer for each viewable window, whose frames it counts.
std::string GameRun::windowReport() {
    Display* display = m_server.display();
    std::string report;
    // running() comes first because it is what reaps an ended program and fills in the status used
    // below.
    if (running()) {
        report = "the program runs";
    } else {
        report =
            m_exited ? "the program ended, status " + std::to_string(m_status) : "the program never started";
    }
    std::vector<Window> titled;
    // Searches one level deeper than waitForWindow and takes unmapped windows too, so a window
    // that exists but was not accepted shows up with its reason.
    collectWindows(display, DefaultRootWindow(display), m_title, 3, &titled, true);
    if (titled.empty()) {
        report += "; no window titled \"" + std::string(m_title) + "\", mapped or not";
    }
    for (const Window window : titled) {
        XWindowAttributes attributes{};
        int x = 0;
        int y = 0;
        Window child = 0;
        if (!XGetWindowAttributes(display, window, &attributes) ||
            !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
            // The window went away after it was listed; it is left out of the report.
            continue;
        }
        const bool viewable = attributes.map_state == IsViewable;
        report += "; window " + hex(window) + " titled \"" + m_title + "\": " +
                  (viewable                               ? "viewable"
                   : attributes.map_state == IsUnviewable ? "mapped under an unmapped parent"
                                                          : "unmapped") +
                  " at " + std::to_string(x) + ", " + std::to_string(y) + ", " +
                  std::to_string(attributes.width) + " x " + std::to_string(attributes.height);
        if (viewable) {
            report +=
                ", " + std::to_string(presentedFrames(display, window, 1.0, 0)) + " frames presented in 1 s";
        }
    }
    report +=
        "; the keyboard's focus on " + focusOf(display, m_window) + "; " + m_server.windowManagerState();
    const Window check = checkWindow(display);
    XWindowAttributes attributes{};
    // The root's property outlasts a window manager that ended, so the window it names is asked
    // for separately.
    if (check != None) {
        report += XGetWindowAttributes(display, check, &attributes) ? ", its check window there"
                                                                    : ", its check window gone";
    }
    return report;
}

std::string GameRun::output() const {
    return readWhatThereIs(m_directory + "/output.log");
}

// Looks only past the last text found, so successive calls follow the log in order: waiting twice
// for the same text needs it to be printed twice. m_seen moves only on success.
bool GameRun::waitForOutput(const std::string& text, double seconds) {
    const double end = nowSeconds() + seconds;
    do {
        const std::string all = output();
        const size_t at = all.find(text, m_seen);
        if (at != std::string::npos) {
            m_seen = at + text.size();
            logStep("run " + std::to_string(m_number) + ": seen \"" + text + "\"");
            return true;
        }
        sleepSeconds(0.05);
    } while (nowSeconds() < end && running());
    // Looks once more, because the program may have written the text and ended after the last
    // reading.
    const size_t at = output().find(text, m_seen);
    if (at != std::string::npos) {
        m_seen = at + text.size();
        logStep("run " + std::to_string(m_number) + ": seen \"" + text + "\"");
        return true;
    }
    return false;
}

// Searches the log from its start and leaves m_seen alone, so it also finds text that
// waitForOutput has already passed and does not disturb its order.
bool GameRun::waitForLogged(const std::string& text, double seconds) {
    const double end = nowSeconds() + seconds;
    bool seen = false;
    do {
        seen = output().find(text) != std::string::npos;
        if (!seen) {
            sleepSeconds(0.05);
        }
    } while (!seen && nowSeconds() < end && running());
    seen = seen || output().find(text) != std::string::npos;
    if (seen) {
        logStep("run " + std::to_string(m_number) + ": seen \"" + text + "\" in the whole log");
    }
    return seen;
}

// Besides answering, this collects the program's exit status. waitpid hands that out only once, so
// it is stored, and later calls do not ask again.
bool GameRun::running() {
    if (m_exited || m_pid <= 0) {
        return false;
    }
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        // An ordinary exit gives its code, 0 to 255. Death by a signal gives a negative number
        // that no exit code can equal: SIGKILL, 9, becomes -10.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1 - WTERMSIG(status);
        return false;
    }
    return true;
}

bool GameRun::waitForExit(double seconds, int* status) {
    const double end = nowSeconds() + seconds;
    // running() is tested first, so a program that has already ended is noticed even with 0
    // seconds. On a timeout `status` is left untouched and the program keeps running.
    while (running() && nowSeconds() < end) {
        sleepSeconds(0.02);
    }
    if (!m_exited) {
        return false;
    }
    *status = m_status;
    logStep("run " + std::to_string(m_number) + ": ended, status " + std::to_string(m_status));
    return true;
}

} // namespace windowtest
