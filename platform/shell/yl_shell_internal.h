// What the shell's own files share: the run's state and the helpers that report and deliver.
#pragma once

#include "log/yl_platform_log.h"
#include "shell/yl_shell.h"
#include "shell/yl_shell_server_time.h"
#include "shell/yl_shell_touch.h"

#include <SDL.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace shell_internal {

constexpr int k_defaultRefreshRate = 60;

struct RootController {
    void* window;
};

// A growable byte block allocated through the shell's hooks.
struct ByteBlock {
    char* data;
    size_t size;
    size_t capacity;
};

// A key's release that SDL's X11 driver dropped, seen in the server's own
// events (SDL_SYSWMEVENT, enabled on a server that sends no release for a held
// key): the driver drops a release when the key's press within 2 ms is
// anywhere in its queue, other events between, and marks that press a repeat,
// though the key was let go of. SDL reports a release it keeps at once,
// before the server's next event.
struct DroppedRelease {
    bool watched;                // the server sends no release for held keys: releases are watched
    uint32_t rawReleased;        // X keycode of the raw event just taken when a release, else 0
    std::bitset<256> unreported; // X keycodes whose raw release SDL did not report
    // The raw event just taken was the press of such a key: SDL's next key-down is a new press.
    bool pressFollowed;
};

// The server's own input event just taken (SDL_SYSWMEVENT, which comes
// before the SDL events made of it), for its time.
struct RawInput {
    int type;     // the X event type of an input event with a time; 0: none waiting
    int64_t time; // its server time on the shell's clock
};

struct ShellState {
    YlShellDesc desc;
    bool headless;
    bool initDone;
    bool cleanupDone;
    bool screenClosed; // by ylShell_closeScreen, for a run that ends without the rest of its clean-up
    bool graphicsActive;
    bool quitEventSent;
    bool iconified; // or hidden: the window cannot be seen
    bool derivedWindowBounds;
    int64_t frameIndex;
    int64_t refreshCount;
    int32_t fbWidth;
    int32_t fbHeight;
    int32_t pendingWidth; // headless drawable size the next refresh takes
    int32_t pendingHeight;
    int32_t sampleCount;
    int32_t swapInterval;
    float dpiScale;
    float pixelsPerPoint; // window coordinates to pixels
    YlShellScreenInfo screen;
    float mouseX;
    float mouseY;
    YlShellTouchTracker touches;
    SDL_Window* window;
    bool sdlVideo;
    std::chrono::steady_clock::duration refreshPeriod;
    std::chrono::steady_clock::time_point deadline;
    ByteBlock drops; // NUL-separated paths
    int32_t dropCount;
    bool dropOpen;
    ByteBlock clipboard;
    DroppedRelease droppedRelease;
    RawInput rawInput;
    YlShellServerClock serverClock;
    // The input extension's major opcode on the window's server (0: none).
    int inputExtension;
    YlShellTouchTimes touchTimes;
    bool touchTimesWatched;
    // The time of the SDL event being translated (YlShellEvent::time), 0 between them.
    int64_t eventTime;
    YlShellWindowPlacement placement;
    bool placementKnown;
    // The window manager's frame around the window when it is not full screen.
    YlShellWindowFrame frame;
    bool frameKnown;
    // Until then a window shown without its frame known is looked at each
    // refresh for the frame its window manager puts around it late.
    std::chrono::steady_clock::time_point frameLookEnd;
};

struct SavedSignals {
    struct sigaction term;
    struct sigaction interrupt;
    struct sigaction hangUp;
    struct sigaction brokenPipe;
    struct sigaction fileTooLarge;
};

// Why a run ends other than by its own request.
enum class RunEnd { windowGone, displayLost };

// What the X connection's handlers saw: the window destroyed by another
// client, the server gone, and the errors of other kinds since the last look.
struct XConnectionState {
    bool windowGone;
    bool serverLost;
    uint32_t newErrors;
};

// One object for every run (defined in yl_shell.cpp).
extern RootController s_root;
// A quit asked for from any thread, apart from the run's state.
extern std::atomic<bool> s_quitRequested;

void failWith(const YlShellDesc& desc, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool blockAppend(ShellState* st, ByteBlock* block, const char* bytes, size_t size);
YlShellEvent makeEvent(const ShellState* st, YlShellEventType type);
void deliver(ShellState* st, YlShellEvent* event);
void deliverType(ShellState* st, YlShellEventType type);
void platformQuit(ShellState* st);
void cancelTouches(ShellState* st);
void applyFinger(ShellState* st, YlShellFingerAction action, int64_t touchId, int64_t fingerId, float x,
                 float y);
int32_t atLeastOne(int32_t value);
YlShellGraphicsConfig graphicsConfig(const ShellState* st);

// yl_shell_placement.cpp
// Whether a full-screen request can be taken: on X, only a window manager takes one.
bool fullscreenPossible(SDL_Window* window);
// Without a window manager to make a window full screen: the window itself
// covers its screen, from the screen's corner. False when the screen's
// bounds are not known.
bool coverScreen(SDL_Window* window);
// The window's place on a screen's free area, its picture and its frame
// inside it (see ylShell_windowPlacement). Any corner and size are taken.
YlShellWindowPlacement fitWindow(int32_t x, int32_t y, int32_t width, int32_t height, bool placeX,
                                 bool placeY, SDL_Rect area, YlShellWindowFrame frame);
// Of `count` screens' bounds (an empty one not known), the one holding the
// window's placed corner, an axis not placed counting as on every screen;
// else the first when it is known; else -1. Any corner is taken.
int windowScreen(const YlShellDesc& desc, const SDL_Rect* screens, int count);
// Where the window is to be made (st->placement), its frame not yet known;
// false when its screen is not known.
bool placeWindow(ShellState* st);
// Before the window is first shown: asks its window manager for the frame it
// will put around it, and places a window that does not fit its screen with
// that frame again. Once shown: the same with the frame the window manager
// tells of then, where it told of none before.
void fitWithFrame(ShellState* st);
// At each refresh: a frame the window manager told of only after the show
// fits the window again (see ShellState::frameLookEnd).
void lookForLateFrame(ShellState* st);
// Takes the window out of full screen and makes it width x height, fitted
// to its screen's free area with its frame and centred there; false when
// SDL refused to leave full screen.
bool makeWindowed(ShellState* st, int32_t width, int32_t height);
// The window's screen's free area less the frame (see ylShell_windowRoom).
bool windowRoom(ShellState* st, YlShellSize* room);

// yl_shell_headless.cpp
bool validateScript(const YlShellDesc& desc);
void deriveHeadlessBounds(ShellState* st);
bool startHeadless(ShellState* st);
void runScript(ShellState* st, bool resizeSteps);

// yl_shell_window.cpp
void readWindowMetrics(ShellState* st, int32_t* pixelWidth, int32_t* pixelHeight);
// The window's size in pixels as the X server holds it now (SDL's where it
// cannot be read), each at least 1.
void windowPixelSize(SDL_Window* window, int32_t* width, int32_t* height);
bool startWindow(ShellState* st);
void stopWindow(ShellState* st);
// Takes the window off the screen (unmapped, the server has seen it) and
// leaves the rest for the process's end or stopWindow.
void hideWindow(ShellState* st);

// After the window exists, before it is shown: the X connection's errors are
// taken by the shell's handlers, which only note them (Xlib's own end the
// process from inside Xlib), and the window is given its class.
void watchXConnection(ShellState* st);
// Waits for the errors of what was sent so far to reach the handlers.
void settleXConnection();
// While set (0: none), a BadWindow error about that window is not noted: the
// window is looked at to learn whether it still exists.
void probeXWindow(unsigned long window);
// After the video subsystem has quit.
void unwatchXConnection();
// The last error of another kind in words, when there are new ones.
XConnectionState xConnectionState(char* error, size_t size);
// The window's X id while the handlers watch it, else 0.
unsigned long xWindowId();

// yl_shell_ending.cpp
// The shell's reports.
extern YlPlatformLogSink s_log;
// Set by SIGTERM, SIGINT or SIGHUP; a second signal ends the process at
// once, but during the end's wait (ylShell_setEndWait), which it cuts short
// instead.
extern volatile sig_atomic_t s_signalQuit;
void installSignals(SavedSignals* saved);
void restoreSignals(const SavedSignals* saved);
// Readable once SIGTERM, SIGINT or SIGHUP has asked the run to end (never read from:
// it stays so until the next run's start); -1 before the first run.
int quitSignalFd();
// A thread that, once armed, ends the process with status 1 when the run's
// end, once the main thread has taken it up, makes no step for 4 s
// (YL_SHELL_WATCHDOG_SECONDS in the environment, read at each start, may give
// 4 to 3600), or has not ended 16 s more than that after the request (the
// frame in flight has that time); 2 s after a lost server. Armed by a signal
// (async-signal-safe), a destroyed window or a lost server. Its time counts
// on the program's end clock (ylShell_setEndClock), a lost server's on the
// system's.
void startWatchdog();
void stopWatchdog();
void armWatchdog();
// Main thread: a step of the run's end (the loop left, its wait begun or
// over, the screen closed), which gives the end the watchdog's time again.
void endStep();
void endRun(RunEnd why);
// The display connection's socket (-1: none), which the watchdog looks at
// for a server that has gone.
void watchDisplaySocket(int socket);
// Any thread: logs "Lost the connection to the X server" once per run, and
// ends the run with status 1.
void displayLost();
// Also looks at the socket: Xlib calls over a connection whose server has
// gone each complain on standard error, and are better not made.
bool isDisplayLost();
// At each refresh of a window: ends the run when the window or the server is gone.
void checkXConnection(ShellState* st);

// yl_shell_events.cpp
void translate(ShellState* st, const SDL_Event& e);
// While the window lives: the times of the server's touch events, which
// SDL's events hand on only as SDL queues them, are noted then.
void watchTouchTimes(ShellState* st);
void unwatchTouchTimes(ShellState* st);

// yl_shell_program_path.cpp: argv[0]'s folder, opened (O_PATH), where
// argv[0] holds a '/' and names the running program itself (the file the
// system's link to it leads to, not a link of its own name), relative ones
// from the working directory, as the system reads them, and its path as
// named there; -1 otherwise. Nothing else of argv[0] is taken.
int openCommandLineFolder(std::string* path);

// yl_shell.cpp: the run's state, null between runs.
ShellState* current();
// yl_shell.cpp: the shell's clock (ylShell_clockNanos) answered by `now`, as
// a test drives it; null gives the system's back. Any thread.
void setClock(int64_t (*now)());

// yl_shell_alert_box.cpp: boxes may show from the window's start on (main
// thread: the window is read); at the run's end, before the window goes,
// those still shown are ended, and a caller waiting on one returns.
void openAlertBoxes();
void closeAlertBoxes();
// At each refresh of a window: the boxes the player has closed are reaped.
void reapEndedAlertBoxes();

} // namespace shell_internal
