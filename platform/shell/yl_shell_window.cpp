// The SDL window: its making and ending, its size and pixel density, and its X connection.
#include "shell/yl_shell_internal.h"
#include "shell/yl_shell_program_path.h"
#include "shell/yl_shell_xlib.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace shell_internal {

#if defined(SDL_VIDEO_DRIVER_X11)
template <typename F> F symbol(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

const XlibCalls* xlib() {
    static const XlibCalls calls = {
        symbol<decltype(&XGetWindowAttributes)>("XGetWindowAttributes"),
        symbol<decltype(&XInternAtom)>("XInternAtom"),
        symbol<decltype(&XGetWindowProperty)>("XGetWindowProperty"),
        symbol<decltype(&XFree)>("XFree"),
        symbol<decltype(&XSetErrorHandler)>("XSetErrorHandler"),
        symbol<decltype(&XSetIOErrorHandler)>("XSetIOErrorHandler"),
        symbol<decltype(&XSync)>("XSync"),
        symbol<decltype(&XGetErrorText)>("XGetErrorText"),
        symbol<decltype(&XPutBackEvent)>("XPutBackEvent"),
        symbol<decltype(&XSendEvent)>("XSendEvent"),
        symbol<decltype(&XTranslateCoordinates)>("XTranslateCoordinates"),
        symbol<decltype(&XCheckIfEvent)>("XCheckIfEvent"),
        symbol<decltype(&XSetClassHint)>("XSetClassHint"),
        symbol<decltype(&XQueryExtension)>("XQueryExtension"),
        symbol<decltype(&XSetIOErrorExitHandler)>("XSetIOErrorExitHandler"),
        symbol<decltype(&XkbGetDetectableAutoRepeat)>("XkbGetDetectableAutoRepeat"),
        symbol<decltype(&XWithdrawWindow)>("XWithdrawWindow"),
        symbol<decltype(&XOpenDisplay)>("XOpenDisplay"),
        symbol<decltype(&XCloseDisplay)>("XCloseDisplay")};
    const bool all = calls.getWindowAttributes && calls.internAtom && calls.getWindowProperty && calls.free &&
                     calls.setErrorHandler && calls.setIOErrorHandler && calls.sync && calls.getErrorText &&
                     calls.putBackEvent && calls.sendEvent && calls.translateCoordinates && calls.checkIfEvent &&
                     calls.setClassHint && calls.queryExtension;
    return all ? &calls : nullptr;
}

// What the X handlers saw. They run inside Xlib on whichever thread met the
// error, the window's or the graphics layer's: they only note it here, and
// the refresh acts on it. Xlib's own handlers would end the process from
// inside Xlib with exit(), while other threads hold the graphics layer's locks.
std::atomic<unsigned long> s_xWindow{0};
std::atomic<unsigned long> s_xProbedWindow{0};
std::atomic<bool> s_xWindowGone{false};
std::atomic<uint32_t> s_xErrors{0};
std::atomic<uint32_t> s_xErrorsTaken{0};
std::atomic<int> s_xLastCode{0};
std::atomic<int> s_xLastRequest{0};
std::atomic<int> s_xLastMinor{0};
std::atomic<unsigned long> s_xLastResource{0};
XIOErrorHandler s_previousIOHandler = nullptr;
// The window's connection while the handlers watch it.
Display* s_xDisplay = nullptr;
// While the window starts: the calls then under way (SDL's, the graphics
// context's) go on over a broken connection, and Xlib crashes there.
std::atomic<bool> s_windowStarting{false};

int onXError(Display*, XErrorEvent* error) {
    const unsigned long window = s_xWindow.load();
    if (window != 0 && error->resourceid == window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        s_xWindowGone = true;
        return 0;
    }
    const unsigned long probed = s_xProbedWindow.load();
    if (probed != 0 && error->resourceid == probed && error->error_code == BadWindow) {
        return 0;
    }
    s_xLastCode = error->error_code;
    s_xLastRequest = error->request_code;
    s_xLastMinor = error->minor_code;
    s_xLastResource = error->resourceid;
    ++s_xErrors;
    return 0;
}

int onXIOError(Display*) {
    displayLost();
    // Nothing of the run is at stake before its first frame: it ends here.
    if (s_windowStarting || !xlib()->setIOErrorExitHandler) {
        std::_Exit(1);
    }
    // Xlib then calls the exit handler below instead of exit().
    return 0;
}

// Returning leaves the connection marked as broken: every later call on it
// returns at once, and the run ends from its refresh.
void onXIOErrorExit(Display*, void*) {}
#endif

#if defined(SDL_VIDEO_DRIVER_X11)
// The window's class (WM_CLASS, name and class alike) is the program's file
// name, as SDL would make it but from the program's whole path, where SDL
// keeps a piece of a long path's folder; the name the program was started by
// where the system cannot give its path.
void nameWindowClass(const XlibCalls& x, Display* display, Window window) {
    std::string name;
    if (ylShell_programPath(&name)) {
        name.erase(0, name.rfind('/') + 1);
    } else {
        name = program_invocation_short_name;
    }
    XClassHint hint{name.data(), name.data()};
    x.setClassHint(display, window, &hint);
}
#endif

void watchXConnection(ShellState* st) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const XlibCalls* x = xlib();
    if (!x || !SDL_GetWindowWMInfo(st->window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return;
    }
    nameWindowClass(*x, info.info.x11.display, info.info.x11.window);
    s_xWindow = info.info.x11.window;
    s_xWindowGone = false;
    s_xErrors = 0;
    s_xErrorsTaken = 0;
    x->setErrorHandler(onXError);
    s_previousIOHandler = x->setIOErrorHandler(onXIOError);
    if (x->setIOErrorExitHandler) {
        x->setIOErrorExitHandler(info.info.x11.display, onXIOErrorExit, nullptr);
    }
    s_xDisplay = info.info.x11.display;
    watchDisplaySocket(ConnectionNumber(s_xDisplay));
    // The server's own events: their times are the player's (SDL stamps an
    // event when it reads it, a stalled frame later). And SDL asks the server
    // for no release of a held key, and takes a release followed within 2 ms
    // by the key's press for a held key's repeat as older servers send it: it
    // drops the release. The server's own events tell a real release apart;
    // only where it sends none for held keys.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    Bool detectable = False;
    st->droppedRelease.watched = x->getDetectableAutoRepeat &&
                                 x->getDetectableAutoRepeat(info.info.x11.display, &detectable) && detectable;
    // A touch screen's touches come as the input extension's events, timed as the others.
    int inputEvent = 0;
    int inputError = 0;
    if (!x->queryExtension(info.info.x11.display, "XInputExtension", &st->inputExtension, &inputEvent,
                           &inputError)) {
        st->inputExtension = 0;
    }
#else
    (void)st;
#endif
}

void settleXConnection() {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (s_xDisplay && !isDisplayLost()) {
        // The errors of what was sent so far reach this run's handler, not
        // whichever the video subsystem leaves behind when it quits.
        xlib()->sync(s_xDisplay, False);
    }
#endif
}

void probeXWindow(unsigned long window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    s_xProbedWindow = window;
#else
    (void)window;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
// Takes SDL's events, which a run that is ending no longer delivers.
void discardEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) {
            SDL_free(e.drop.file);
        }
    }
}

// SDL hides a window before it destroys it, and waits for the server to
// report the window unmapped. A window another client destroyed is never
// reported again, yet SDL may take it for shown: under a window manager the
// last change of the window's state arrives after the window has gone, and
// SDL reads the state of a window that no longer exists as shown. Its hide
// then waits for good. The unmap the server made when it destroyed the window
// is put back at the head of the queue and SDL's events are taken, so SDL
// takes the window for hidden and destroys it without waiting.
void forgetDestroyedWindow(SDL_Window* window) {
    const XlibCalls* x = xlib();
    if (!s_xDisplay || !x || !s_xWindowGone || isDisplayLost()) {
        return;
    }
    // Whatever the server still has to say about the window first.
    x->sync(s_xDisplay, False);
    discardEvents();
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) == 0) {
        return;
    }
    XEvent unmap{};
    unmap.xunmap.type = UnmapNotify;
    unmap.xunmap.display = s_xDisplay;
    unmap.xunmap.event = s_xWindow.load();
    unmap.xunmap.window = s_xWindow.load();
    x->putBackEvent(s_xDisplay, &unmap);
    discardEvents();
}
#endif

void unwatchXConnection() {
#if defined(SDL_VIDEO_DRIVER_X11)
    const XlibCalls* x = xlib();
    if (!s_xDisplay || !x) {
        return;
    }
    s_xDisplay = nullptr;
    // The video subsystem puts back the error handler it found; where it did
    // not, Xlib's own is put back rather than one of a subsystem now gone.
    XErrorHandler current = x->setErrorHandler(nullptr);
    if (current != onXError) {
        x->setErrorHandler(current);
    }
    XIOErrorHandler io = x->setIOErrorHandler(s_previousIOHandler);
    if (io != onXIOError) {
        x->setIOErrorHandler(io);
    }
    s_xWindow = 0;
#endif
}

unsigned long xWindowId() {
#if defined(SDL_VIDEO_DRIVER_X11)
    return s_xWindow.load();
#else
    return 0;
#endif
}

XConnectionState xConnectionState(char* error, size_t size) {
    XConnectionState state{};
    if (size > 0) {
        error[0] = 0;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    state.windowGone = s_xWindowGone.load();
    state.serverLost = isDisplayLost();
    const uint32_t errors = s_xErrors.load();
    state.newErrors = errors - s_xErrorsTaken.exchange(errors);
    if (state.newErrors > 0 && size > 0) {
        char name[80] = "";
        if (s_xDisplay && !state.serverLost) {
            xlib()->getErrorText(s_xDisplay, s_xLastCode.load(), name, sizeof(name));
        }
        std::snprintf(error, size, "%s (error %d, request %d.%d, resource 0x%lx)", name[0] ? name : "X error",
                      s_xLastCode.load(), s_xLastRequest.load(), s_xLastMinor.load(), s_xLastResource.load());
    }
#endif
    return state;
}

// The X window's size as the server has it. SDL takes a full-screen request
// for done and reports the screen's size, but without a window manager the
// window keeps its own, and the drawable and the pointer follow the window.
bool x11WindowSize(SDL_Window* window, int* width, int* height) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const XlibCalls* x = xlib();
    if (!x || isDisplayLost() || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    XWindowAttributes attributes{};
    if (!x->getWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes)) {
        return false;
    }
    *width = attributes.width;
    *height = attributes.height;
    return attributes.width > 0 && attributes.height > 0;
#else
    (void)window;
    (void)width;
    (void)height;
    return false;
#endif
}

void windowPixelSize(SDL_Window* window, int32_t* width, int32_t* height) {
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    int xWidth = 0;
    int xHeight = 0;
    // X11 windows have no separate pixel size: window points are pixels.
    if (x11WindowSize(window, &xWidth, &xHeight)) {
        w = xWidth;
        h = xHeight;
    }
    *width = atLeastOne(w);
    *height = atLeastOne(h);
}

void readWindowMetrics(ShellState* st, int32_t* pixelWidth, int32_t* pixelHeight) {
    int windowWidth = 0;
    int windowHeight = 0;
    int drawableWidth = 0;
    int drawableHeight = 0;
    SDL_GetWindowSize(st->window, &windowWidth, &windowHeight);
    SDL_GetWindowSizeInPixels(st->window, &drawableWidth, &drawableHeight);
    // X11 windows have no separate pixel size: window points are pixels.
    if (x11WindowSize(st->window, &windowWidth, &windowHeight)) {
        drawableWidth = windowWidth;
        drawableHeight = windowHeight;
    }
    st->pixelsPerPoint = windowWidth > 0 ? static_cast<float>(drawableWidth) / windowWidth : 1.0f;
    st->screen.scale = st->pixelsPerPoint;
    st->dpiScale = st->desc.highDpi ? st->pixelsPerPoint : 1.0f;
    st->screen.windowBounds =
        YlShellRect{0.0f, 0.0f, static_cast<float>(windowWidth), static_cast<float>(windowHeight)};
    st->screen.safeAreaInsets = YlShellInsets{};
    SDL_DisplayMode mode{};
    const int display = SDL_GetWindowDisplayIndex(st->window);
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) {
        st->screen.nativeWidth = mode.w;
        st->screen.nativeHeight = mode.h;
        const int refresh = mode.refresh_rate > 0 ? mode.refresh_rate : k_defaultRefreshRate;
        st->refreshPeriod = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(static_cast<double>(st->swapInterval) / refresh));
    }
    *pixelWidth = atLeastOne(drawableWidth);
    *pixelHeight = atLeastOne(drawableHeight);
}

// Fits the window with its frame, shows it and makes its graphics.
static bool showWindow(ShellState* st);

bool startWindow(ShellState* st) {
    const YlShellDesc& desc = st->desc;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Touches arrive as touches only, and the mouse never as touches.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // The click that gives the window the focus is a tap like any other: SDL
    // would drop a press that comes within 10 ms of the focus, as a window
    // manager's click to focus brings it, and then its release.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Without a display SDL would fall back to a driver that shows nothing
    // and the program would run unseen; a driver named on purpose is taken.
    const bool driverChosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if (!driverChosen && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        failWith(desc, "no display: DISPLAY and WAYLAND_DISPLAY are unset");
        return false;
    }
    // SDL is loaded by now (by the hints): the layer's driver loads while the video starts.
    const YlShellGraphicsProvider* graphics = desc.graphics;
    if (graphics && graphics->prepareForWindow) {
        graphics->prepareForWindow(graphics->userData);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        failWith(desc, "Couldn't start the video subsystem: %s", SDL_GetError());
        return false;
    }
    st->sdlVideo = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driverChosen && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
         std::strcmp(driver, "evdev") == 0)) {
        failWith(desc, "no display could be opened (only SDL's '%s' video driver started)", driver);
        return false;
    }

    st->fbWidth = atLeastOne(desc.width);
    st->fbHeight = atLeastOne(desc.height);
    st->refreshPeriod = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(st->swapInterval) / k_defaultRefreshRate));
    YlShellGraphicsConfig config = graphicsConfig(st);
    // The window is made hidden, asked for full screen when that can be taken
    // or fitted to its screen with the frame its window manager tells of, and
    // then shown, so it is shown once at its final size.
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    if (desc.highDpi) {
        flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    }
    if (graphics && graphics->windowFlags) {
        flags |= graphics->windowFlags(graphics->userData, &config);
    }
    int x = SDL_WINDOWPOS_CENTERED;
    int y = SDL_WINDOWPOS_CENTERED;
    if (placeWindow(st) && !desc.fullscreen) {
        x = st->placement.x;
        y = st->placement.y;
        st->fbWidth = st->placement.width;
        st->fbHeight = st->placement.height;
    }
    st->window = SDL_CreateWindow(desc.windowTitle ? desc.windowTitle : "Application", x, y, st->fbWidth,
                                  st->fbHeight, flags);
    if (st->window == nullptr) {
        failWith(desc, "Couldn't create the window: %s", SDL_GetError());
        return false;
    }
    s_root.window = st->window;
    s_windowStarting = true;
    watchTouchTimes(st);
    watchXConnection(st);
    const bool started = showWindow(st);
    s_windowStarting = false;
    return started && !isDisplayLost();
}

static bool showWindow(ShellState* st) {
    const YlShellDesc& desc = st->desc;
    const YlShellGraphicsProvider* graphics = desc.graphics;
    fitWithFrame(st);
    if (desc.fullscreen) {
        if (fullscreenPossible(st->window)) {
            SDL_SetWindowFullscreen(st->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        } else {
            coverScreen(st->window);
        }
    }
    SDL_ShowWindow(st->window);
    fitWithFrame(st);
    // A window manager may tell of its frame only a while after the show.
    st->frameLookEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    readWindowMetrics(st, &st->fbWidth, &st->fbHeight);

    if (graphics && graphics->createForWindow) {
        const YlShellGraphicsConfig config = graphicsConfig(st);
        YlShellGraphicsResult result{};
        if (!graphics->createForWindow(graphics->userData, st->window, &config, &result)) {
            result.error[sizeof(result.error) - 1] = '\0';
            failWith(desc, "Couldn't create the graphics context: %s",
                     result.error[0] ? result.error : "unknown error");
            return false;
        }
        st->graphicsActive = true;
    }
    SDL_RaiseWindow(st->window);
    SDL_StartTextInput();
    st->deadline = std::chrono::steady_clock::now();
    return true;
}

void stopWindow(ShellState* st) {
    unwatchTouchTimes(st);
    // Before the connection closes and its socket's number can be taken again.
    watchDisplaySocket(-1);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (isDisplayLost()) {
        // Nothing is left on the server to free, and the video subsystem's
        // own ending calls into the broken connection and crashes there: the
        // window and the subsystem are left as they are for the process's end.
        st->window = nullptr;
        st->sdlVideo = false;
        unwatchXConnection();
        return;
    }
#endif
    if (st->window) {
#if defined(SDL_VIDEO_DRIVER_X11)
        forgetDestroyedWindow(st->window);
#endif
        SDL_DestroyWindow(st->window);
        // Destroying a window that another client destroyed is an error too.
        settleXConnection();
        st->window = nullptr;
    }
    if (st->sdlVideo) {
        SDL_StopTextInput();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        st->sdlVideo = false;
        // Nothing else of SDL in use: release what it keeps process-wide too.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
            SDL_Quit();
        }
    }
    unwatchXConnection();
}

void hideWindow(ShellState* st) {
    if (!st->window || isDisplayLost()) {
        return;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    // Through Xlib, on a connection of its own: SDL's hide waits for the
    // unmap's event, for good where another client destroyed the window
    // meanwhile, and on the window's connection the request would wait
    // behind the graphics layer's frames still being sent to the server. A
    // window gone already is off the screen; the error for one destroyed
    // now is the handler's.
    const XlibCalls* x = xlib();
    const unsigned long window = s_xWindow.load();
    if (s_xWindowGone) {
        return;
    }
    if (s_xDisplay && x && x->withdrawWindow && x->openDisplay && x->closeDisplay && window != 0) {
        if (Display* own = x->openDisplay(DisplayString(s_xDisplay))) {
            x->withdrawWindow(own, window, DefaultScreen(own));
            x->sync(own, False);
            x->closeDisplay(own);
            return;
        }
    }
#endif
    SDL_HideWindow(st->window);
    settleXConnection();
}

} // namespace shell_internal
