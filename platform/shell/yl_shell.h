// The application shell: takes the main thread, owns the window (or its
// headless stand-in) and calls the application from every display refresh.
//
// Lifecycle, all on the thread that calls ylShell_run:
//   first refresh: init, then frame; every later refresh: frame;
//   termination (window close, SIGTERM/SIGINT/SIGHUP, quit request, the
//   window destroyed by another client, the display server lost): clean-up
//   once (SIGHUP stays ignored where the program was started ignoring it,
//   as nohup starts it); a second such signal cuts the clean-up's wait
//   short (ylShell_endHurried) and never ends the process by itself. Where
//   the end was asked from outside, the process is ended when the end, once
//   taken up, makes no step for 4 s (ylShell_setEndWait and
//   ylShell_closeScreen are steps), or has not ended 20 s after the request
//   (the frame in flight can take long on a loaded machine).
//   During a run SIGPIPE and SIGXFSZ are ignored: a write to a closed pipe
//   fails with EPIPE, one past the file-size limit with EFBIG.
// No frame is called after the clean-up. Errors of the shell itself (window or
// graphics creation) go to the failure callback and end the run before init.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int k_shellMaxTouchPoints = 8;

enum class YlShellEventType : uint32_t {
    invalid = 0,
    keyDown,
    keyUp,
    character,
    mouseDown,
    mouseUp,
    mouseScroll,
    mouseMove,
    mouseEnter,
    mouseLeave,
    touchesBegan,
    touchesMoved,
    touchesEnded,
    touchesCancelled,
    resized,
    iconified,
    restored,
    focused,
    unfocused,
    suspended,
    resumed,
    quitRequested,
    clipboardPasted,
    filesDropped,
    count
};

// The kind in words ("key down", "touches began", ...); "?" for no kind.
const char* ylShell_eventTypeName(YlShellEventType type);

// Only these three buttons are ever delivered.
enum class YlShellMouseButton : int32_t { none = -1, left = 0, right = 1, middle = 2 };

struct YlShellTouchPoint {
    uint64_t identifier; // never 0; stays the same while the touch lasts and is never reused
    float x;             // pixels
    float y;
    bool changed; // this touch began, moved, ended or was cancelled in this event
};

struct YlShellEvent {
    YlShellEventType type;
    uint32_t keyCode;  // engine key numbering; 0 for events without a key
    uint32_t charCode; // Unicode code point of a character event
    YlShellMouseButton mouseButton;
    float mouseX; // pixels, the last known pointer position
    float mouseY;
    float scrollX; // wheel steps, positive to the right and away from the user
    float scrollY;
    int32_t numTouches; // every touch currently down, in the order they went down
    YlShellTouchPoint touches[k_shellMaxTouchPoints];
    int32_t framebufferWidth; // pixels, at least 1
    int32_t framebufferHeight;
    // When the player made it, on the clock of ylShell_clockNanos: the display
    // server's time of its input where it tells one, else when the shell took
    // it; 0 for events the shell makes of its own (a headless script's, a
    // resize found at a refresh).
    int64_t time;
};

// The clock of YlShellEvent::time: the system's monotonic clock in nanoseconds.
int64_t ylShell_clockNanos();

struct YlShellInsets {
    float left; // points
    float top;
    float right;
    float bottom;
};

struct YlShellRect {
    float x; // points
    float y;
    float width;
    float height;
};

enum class YlShellPixelFormat : uint32_t { none = 0, bgra8Unorm, depth32FloatStencil8 };

// What the graphics layer is asked to create.
struct YlShellGraphicsConfig {
    int32_t width; // drawable size in pixels
    int32_t height;
    int32_t sampleCount;
    int32_t swapInterval;
    YlShellPixelFormat colorFormat;
    YlShellPixelFormat depthStencilFormat;
};

struct YlShellGraphicsResult {
    char error[256];
};

// The graphics layer, seen by the shell only through opaque pointers. Every
// hook gets `userData`; any hook may be null.
struct YlShellGraphicsProvider {
    void* userData;
    // Extra window flags the layer needs before the window exists (an SDL_WindowFlags value).
    uint32_t (*windowFlags)(void* userData, const YlShellGraphicsConfig* config);
    // `window` is the SDL_Window. Returns false and fills result->error on failure.
    bool (*createForWindow)(void* userData, void* window, const YlShellGraphicsConfig* config,
                            YlShellGraphicsResult* result);
    bool (*createHeadless)(void* userData, const YlShellGraphicsConfig* config,
                           YlShellGraphicsResult* result);
    void (*destroy)(void* userData);
    void (*resize)(void* userData, int32_t width, int32_t height);
    void* (*device)(void* userData);
    void* (*currentDrawable)(void* userData);
    void* (*currentRenderPassDescriptor)(void* userData);
    void (*present)(void* userData);
    // Before the window's video start: the layer may begin loading its
    // driver meanwhile (windowFlags comes after, before the window exists).
    void (*prepareForWindow)(void* userData);
};

struct YlShellAllocator {
    void* (*alloc)(size_t size, void* userData);
    void (*free)(void* pointer, void* userData);
    void* userData;
};

enum class YlShellFingerAction : uint8_t { down, move, up, cancel };

enum class YlShellScriptStepType : uint8_t {
    event,  // `event` is delivered as it is (the shell fills in the framebuffer size)
    finger, // one finger reported the way the touch screen reports it
    resize, // the drawable becomes width x height
};

// Headless input and display changes, applied just before frame `beforeFrame`
// (0 is the first frame) in the order of the script.
struct YlShellScriptStep {
    int64_t beforeFrame;
    YlShellScriptStepType type;
    YlShellEvent event;
    YlShellFingerAction finger;
    int64_t fingerId; // the device's finger number; any value, 0 included
    float x;          // finger position in pixels
    float y;
    int32_t width; // resize, pixels
    int32_t height;
};

struct YlShellHeadlessDesc {
    bool enabled;
    int64_t frameCount;        // 0: until a quit request
    int32_t framebufferWidth;  // 0: the description's width
    int32_t framebufferHeight; // 0: the description's height
    float scale;               // screen scale; 0: 1
    YlShellRect windowBounds;  // zero size: the framebuffer size divided by the scale
    int32_t screenWidth;       // native screen size in pixels; 0: the framebuffer size
    int32_t screenHeight;
    YlShellInsets safeAreaInsets;
    const YlShellScriptStep* script; // must stay valid during the run
    size_t scriptCount;
};

struct YlShellDesc {
    void (*init)(void* userData);
    bool (*frame)(void* userData); // false sets the quit request
    void (*cleanup)(void* userData);
    void (*event)(const YlShellEvent* event, void* userData);
    void (*fail)(const char* message, void* userData);
    void* userData;
    const char* windowTitle; // null: "Application"
    int32_t width;           // 0: 640; replaced by the drawable size
    int32_t height;          // 0: 480
    bool highDpi;
    bool fullscreen;
    // The window's outer corner on the desktop in points (its frame's, where
    // a window manager frames it), on the axes placed; an axis not placed is
    // centred on the screen.
    int32_t x;
    int32_t y;
    bool placeX;
    bool placeY;
    int32_t sampleCount;                     // 0: 1
    int32_t swapInterval;                    // 0: 1
    YlShellAllocator allocator;              // null hooks: malloc and free
    const YlShellGraphicsProvider* graphics; // null: no graphics layer
    YlShellHeadlessDesc headless;
    // The program's exit status where the run ends without the rest of its
    // clean-up (ylShell_endNow); null: ylShell_exitStatus().
    int32_t (*exitStatus)(void* userData);
    // The process ends once the clean-up callback has returned, as
    // ylShell_endNow ends it: the program's own work is done, and the
    // window, the graphics layer and the display's connection are left to
    // the process's end (taking them down waits on the graphics driver's
    // threads). For a program's one run; ylShell_run then never returns
    // after a clean-up.
    bool endAfterCleanup;
};

// Runs the application until it terminates. Returns true after a normal
// termination (clean-up done), false when a shell error ended the run (the
// failure callback was called).
bool ylShell_run(const YlShellDesc* desc);
// What the program ends with after its last run: 1 when that run lost its
// connection to the display server, else 0 (an ended run keeps its status
// until the next run starts).
int32_t ylShell_exitStatus();

// Main thread, inside the clean-up: while on, the clean-up waits for the
// program's own last work (the last save) for a bounded time. Each call is a
// step of the end.
void ylShell_setEndWait(bool waiting);
// Any thread: a second SIGTERM, SIGINT or SIGHUP came, before or during the
// end's wait: that wait is to end at once, so that what it has to say is
// still said. A second signal never ends the process by itself.
bool ylShell_endHurried();
// Any thread: the lines the watchdog logs after its own where it ends a run
// that outlived its time: what became of the program's last work, as far as
// the program knew when it said so. `pick` (where given; it may only read
// atomics) chooses among the `count` texts (at most 3) when the watchdog
// fires, else the first; an empty text logs nothing. Copied, each cut to 511
// bytes; null texts or a count of 0 clear them.
void ylShell_setForcedEndLines(const char* const* texts, int count, int (*pick)(const void* arg),
                               const void* arg);
// Before a run: the clock, in milliseconds, that the program counts its end's
// time on; read by the signal handler when a signal asks the run to end, so
// it must be async-signal-safe, and by the watchdog's thread, which counts
// the end's time on it too. Null: the system's monotonic clock.
void ylShell_setEndClock(int64_t (*millis)());
// Any thread: when the first SIGTERM, SIGINT or SIGHUP of the current run
// asked it to end, on that clock (however late the refresh saw it); 0 when
// none has.
int64_t ylShell_endAskedAt();
// Main thread, inside the clean-up, before its last line: the message boxes
// are ended and the window unmapped now (the server has seen it), so that
// nothing is left on the screen by the time the line is logged, or while a
// thread held in a system call keeps the process a while. The window, the
// graphics layer and the display's connection are left as they are, for
// the rest of the clean-up or the process's end. Headless, nothing.
void ylShell_closeScreen();
// Main thread, inside the clean-up, where the rest of it cannot run (a thread
// of the program is held in a system call and still uses what it would take
// down): closes the screen where that was not done, flushes the standard
// streams and ends the process with the status the run would have had (the
// description's exitStatus where given, else ylShell_exitStatus()).
[[noreturn]] void ylShell_endNow();
// Whether the current run's process ends once its clean-up has returned (the
// description's endAfterCleanup): what the clean-up would take down only for
// the process to go on may be left to the process's end. False without a run.
bool ylShell_endsAfterCleanup();

bool ylShell_isRunning();
bool ylShell_isHeadless();
// Whether the run's window can be seen: false while it is iconified or
// hidden, and without a run; true headless.
bool ylShell_isWindowVisible();
// Any thread. Shows an error message in a box of its own, centred on the
// screen, and returns once the player has dismissed it (or the run's end or
// a lost display has ended it): true when it was shown. SIGTERM, SIGINT or
// SIGHUP ends the box (within a second), and the call returns false. False, showing
// nothing, when the run has no window or the box cannot be shown. The
// message is wrapped and cut to fit the screen, as in the alert box below.
bool ylShell_showErrorBox(const char* title, const char* message);
// Any thread. Shows a message box over the run's window with the buttons (1
// to 3, the first taking Return, the last Escape), from a process of its own
// (the message box program, beside this one), and returns at once: the run
// goes on behind the box, which only the player's press of a button, or the
// run's end, closes; the run's next refresh reaps its process. The message
// is wrapped to the screen's width, and cut to the lines that fit its height
// with " [cut: N more bytes]" at the end.
// False, showing nothing, when the run has no window, the buttons are not 1
// to 3, or the box program cannot be started. `shown` (when given) receives
// the box's number for ylShell_closeAlertBox (0 when none is shown). A box
// starts where the process has run out of descriptors too.
bool ylShell_showAlertBox(const char* title, const char* message, const char* const* buttons,
                          int32_t buttonCount, uint64_t* shown = nullptr);
// Any thread. Takes the box `shown` names down, where it is still up (the
// player has not closed it, the run has not ended it): true then. Its
// process is reaped at a later refresh.
bool ylShell_closeAlertBox(uint64_t shown);
// Any thread. Ends the current run after its refresh; without a run it does nothing.
void ylShell_requestQuit();
bool ylShell_isQuitRequested();
struct YlShellSize {
    int32_t width;
    int32_t height;
};
// Main thread. Asks for the desktop's full screen (without a window manager
// to take that request, the window is made the screen's size at its
// corner), or for a window of width x height points (each at least 1),
// centred on its screen's free area and made smaller to fit it with its
// frame, keeping its shape. The drawable's new size is taken at a later
// refresh, as for any size change. When `made` is given it receives the
// window's size in pixels once the request is done (a window manager may
// still change it later). False when headless or not running.
bool ylShell_setWindowMode(int32_t width, int32_t height, bool fullscreen, YlShellSize* made = nullptr);
// The edges a window manager's frame adds around the window, in points.
struct YlShellWindowFrame {
    int32_t left, right, top, bottom;
};
// Where the window was put when it was made, in points on the desktop: its
// outer corner (its frame's) and the size of its picture. Its screen is the
// one holding its placed corner, else the first. A window that does not fit
// that screen's free area (the screen less the desktop's panels) with its
// frame is made smaller to fit it, keeping its shape, and a placed one
// reaching past it is moved onto it. Full screen: the screen's bounds.
struct YlShellWindowPlacement {
    int32_t x, y, width, height;             // as made
    int32_t areaX, areaY, areaWidth, areaHeight; // the screen's free area
    bool fullscreen;
    YlShellWindowFrame frame; // all 0 without a window manager, or where it did not say
};
// Main thread. False when headless, not running, or the screen was not known
// (the window was then made as asked, centred).
bool ylShell_windowPlacement(YlShellWindowPlacement* placement);
// Main thread. The largest picture a window can have on the window's screen:
// the screen's free area less the frame its window manager puts around a
// window (none where it has not said). False when headless or not running.
bool ylShell_windowRoom(YlShellSize* room);
// Main thread. The sizes of the window's screen's display modes, largest
// first, each once, at most `capacity` of them; the count written. 0 when
// headless or not running.
int32_t ylShell_displayModes(YlShellSize* sizes, int32_t capacity);

// Display metrics; valid while the shell runs.
int32_t ylShell_width();  // framebuffer width in pixels, at least 1
int32_t ylShell_height(); // framebuffer height in pixels, at least 1
float ylShell_dpiScale(); // drawable size over window size with high-DPI on, else 1
bool ylShell_highDpi();
int32_t ylShell_sampleCount();
int32_t ylShell_swapInterval();
YlShellPixelFormat ylShell_colorFormat();
YlShellPixelFormat ylShell_depthFormat();

// Screen and window as the platform's screen services see them.
struct YlShellScreenInfo {
    // Pixels per window point as the window has them: on the window path the
    // drawable size over the window size, so 1 unless high-DPI is on; headless,
    // the configured scale whatever the high-DPI switch.
    float scale;
    int32_t nativeWidth; // pixels
    int32_t nativeHeight;
    YlShellRect windowBounds;     // points
    YlShellInsets safeAreaInsets; // points; zero on a desktop
};
bool ylShell_screenInfo(YlShellScreenInfo* info);

// Opaque; non-null from the init callback until the clean-up callback has returned.
void* ylShell_rootViewController();
// True for a root view controller of the shell that is not shown now (a copy
// kept from an ended run, or taken before init): nothing may appear on it.
bool ylShell_isStaleViewController(const void* controller);

// Graphics hand-off; null without a graphics layer.
void* ylShell_graphicsDevice();
void* ylShell_currentDrawable();
void* ylShell_currentRenderPassDescriptor();

// Payloads of the last files-dropped and clipboard-pasted events; valid until
// the next event of the same kind.
int32_t ylShell_droppedFileCount();
const char* ylShell_droppedFilePath(int32_t index);
const char* ylShell_clipboardText();
