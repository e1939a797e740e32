// Where the window goes: its screen, its size and place on the screen's free
// area with the frame a window manager puts around it, full screen, and the
// window made windowed again.
#include "shell/yl_shell_internal.h"
#include "shell/yl_shell_xlib.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace shell_internal {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// The window's X connection and window; false off X or with the server lost.
bool x11Window(SDL_Window* window, Display** display, Window* id) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!xlib() || isDisplayLost() || !SDL_GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11) {
        return false;
    }
    *display = info.info.x11.display;
    *id = info.info.x11.window;
    return true;
}

// Up to `capacity` 32-bit items of a window's property of that type; the
// count read, 0 when it is not there.
unsigned long readProperty(Display* display, Window window, const char* name, Atom type, long* items,
                           unsigned long capacity) {
    // Each round trip can find the server gone; a request after that crashes Xlib.
    if (isDisplayLost()) {
        return 0;
    }
    const XlibCalls* x = xlib();
    const Atom property = x->internAtom(display, name, True);
    if (property == None || isDisplayLost()) {
        return 0;
    }
    Atom got = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = x->getWindowProperty(display, window, property, 0, long(capacity), False, type, &got,
                                            &format, &count, &after, &data);
    if (status != Success || got != type || format != 32 || !data) {
        count = 0;
    }
    // Xlib hands 32-bit items out as longs.
    std::copy_n(reinterpret_cast<const long*>(data), std::min(count, capacity), items);
    if (data) {
        x->free(data);
    }
    return std::min(count, capacity);
}

// Whether a window manager runs: it names its check window on the root
// window, and the check window names itself. One that died leaves its word on
// the root window behind, naming a window that went with it.
bool windowManagerRuns(Display* display) {
    long check = None;
    if (readProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check, 1) != 1 ||
        check == None) {
        return false;
    }
    long named = None;
    probeXWindow((unsigned long)check);
    const unsigned long count =
        readProperty(display, Window(check), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &named, 1);
    probeXWindow(0);
    return count == 1 && named == check;
}

// Whether the window manager lists the hint among those it takes.
bool windowManagerTakes(Display* display, const char* hint) {
    if (isDisplayLost()) {
        return false;
    }
    const Atom wanted = xlib()->internAtom(display, hint, True);
    long atoms[512];
    const unsigned long count = wanted == None ? 0
                                               : readProperty(display, DefaultRootWindow(display),
                                                              "_NET_SUPPORTED", XA_ATOM, atoms, 512);
    return std::find(atoms, atoms + count, long(wanted)) != atoms + count;
}

// The frame the window manager has put around the window, as it last said.
bool frameOf(Display* display, Window window, YlShellWindowFrame* frame) {
    long edges[4];
    if (readProperty(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, edges, 4) != 4) {
        return false;
    }
    const auto edge = [](long value) { return int32_t(std::clamp(value, 0L, 65535L)); };
    *frame = YlShellWindowFrame{edge(edges[0]), edge(edges[1]), edge(edges[2]), edge(edges[3])};
    return true;
}

// A message about the window to the window manager, sent to the root window
// as window managers expect of clients.
void tellWindowManager(Display* display, Window window, const char* message, const long (&data)[5]) {
    if (isDisplayLost()) {
        return;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = xlib()->internAtom(display, message, False);
    event.xclient.format = 32;
    std::copy_n(data, 5, event.xclient.data.l);
    xlib()->sendEvent(display, DefaultRootWindow(display), False,
                      SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

// Checks `done` after each round trip to the server until it holds or two
// seconds have passed: a window manager answers a client's request when it
// gets to it, late on a loaded machine. One that never does is told of.
template <typename Done> bool awaitWindowManager(Display* display, const char* what, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        xlib()->sync(display, False);
        if (isDisplayLost()) {
            return false;
        }
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            ylPlatformLog_write(&s_log, YlPlatformLogLevel::info, "The window manager did not answer %s within 2 s",
                                what);
            return false;
        }
        SDL_Delay(5);
    }
}

struct ConfigureSeen {
    Window window;
    unsigned long serial; // of the request the window manager answers
    bool seen;
};

// Notes the window's configure events from the request on, leaving them all
// in the queue for SDL.
Bool noteConfigure(Display*, XEvent* event, XPointer arg) {
    ConfigureSeen* seen = reinterpret_cast<ConfigureSeen*>(arg);
    if (event->type == ConfigureNotify && event->xconfigure.window == seen->window &&
        event->xany.serial >= seen->serial) {
        seen->seen = true;
    }
    return False;
}

// Whether the window was configured since the request: a window manager
// answers a move, even one it adjusts or takes for no change, with a
// configure event (made up by it where nothing changed).
bool configuredSince(Display* display, Window window, unsigned long serial) {
    ConfigureSeen seen{window, serial, false};
    XEvent unused;
    xlib()->checkIfEvent(display, &unused, noteConfigure, reinterpret_cast<XPointer>(&seen));
    return seen.seen;
}

} // namespace
#endif

// Whether a full-screen request can be taken: on X, only a window manager
// takes one, and without one the window keeps its size while SDL waits a
// tenth of a second for a change on every request. Elsewhere a request is
// always made.
bool fullscreenPossible(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window id = 0;
    return !x11Window(window, &display, &id) || windowManagerRuns(display);
#else
    (void)window;
    return true;
#endif
}

namespace {

// The frame around the window when it is not full screen: none without a
// window manager. One not yet shown is asked for it, which a window manager
// answers before it has ever framed the window. False when it is not known.
bool askWindowFrame(SDL_Window* window, YlShellWindowFrame* frame) {
    *frame = YlShellWindowFrame{};
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window id = 0;
    if (!x11Window(window, &display, &id) || !windowManagerRuns(display)) {
        return true;
    }
    if (frameOf(display, id, frame)) {
        return true;
    }
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0 ||
        !windowManagerTakes(display, "_NET_REQUEST_FRAME_EXTENTS")) {
        return false;
    }
    tellWindowManager(display, id, "_NET_REQUEST_FRAME_EXTENTS", {0, 0, 0, 0, 0});
    return awaitWindowManager(display, "the request for the window's frame",
                              [&] { return frameOf(display, id, frame); });
#else
    (void)window;
    return true;
#endif
}

// The frame of a shown window that is not full screen, as its window manager
// says now; false when it says nothing.
bool currentWindowFrame(SDL_Window* window, YlShellWindowFrame* frame) {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window id = 0;
    if (!x11Window(window, &display, &id)) {
        return false;
    }
    if (!windowManagerRuns(display)) {
        *frame = YlShellWindowFrame{};
        return true;
    }
    return frameOf(display, id, frame);
#else
    (void)window;
    (void)frame;
    return false;
#endif
}

// Makes a window that is not full screen its placement's size, with its
// frame's outer corner at the placement's corner; false when its window
// manager has not done so yet.
bool moveFramedWindow(SDL_Window* window, const YlShellWindowPlacement& placement) {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window id = 0;
    // A framed window is moved by its window manager. Asked to move a window
    // to where the window's picture is now, some take it for no move at all:
    // the request names the frame's corner outright (north-west gravity, from
    // an application) and the size.
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0 && x11Window(window, &display, &id) &&
        windowManagerRuns(display) && windowManagerTakes(display, "_NET_MOVERESIZE_WINDOW")) {
        const long northWestFromApplication = NorthWestGravity | (0xfL << 8) | (1L << 12);
        const unsigned long request = NextRequest(display);
        tellWindowManager(
            display, id, "_NET_MOVERESIZE_WINDOW",
            {northWestFromApplication, placement.x, placement.y, placement.width, placement.height});
        // Done once the window manager has answered, which it may do with a
        // size of its own (a size step, a least size), or once the window has
        // the size and its frame, as it is now, the corner.
        return awaitWindowManager(display, "the window's move", [&] {
            if (configuredSince(display, id, request)) {
                return true;
            }
            XWindowAttributes attributes{};
            if (!xlib()->getWindowAttributes(display, id, &attributes) ||
                attributes.width != placement.width || attributes.height != placement.height) {
                return false;
            }
            YlShellWindowFrame frame{};
            frameOf(display, id, &frame); // none told of: no frame
            int x = 0;
            int y = 0;
            Window child = 0;
            return !isDisplayLost() && xlib()->translateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y,
                                                &child) &&
                   x - frame.left == placement.x && y - frame.top == placement.y;
        });
    }
#endif
    SDL_SetWindowSize(window, placement.width, placement.height);
    // SDL moves the window to the corner given less the frame's edges as it
    // last heard of them (none for a window not yet shown): the outer corner
    // then lands where the placement has it.
    int top = 0;
    int left = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr) != 0) {
        top = 0;
        left = 0;
    }
    SDL_SetWindowPosition(window, placement.x + left, placement.y + top);
    return true;
}

// Waits for the window manager to have taken the window out of full screen:
// it says so in the window's state after it has moved the window, which
// then takes no move of its leaving for the answer to the next.
void awaitWindowed(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    Display* display = nullptr;
    Window id = 0;
    if (!x11Window(window, &display, &id) || !windowManagerRuns(display)) {
        return;
    }
    const Atom fullscreen = xlib()->internAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
    if (fullscreen == None) {
        return;
    }
    awaitWindowManager(display, "the window's leaving full screen", [&] {
        long states[64];
        const unsigned long count = readProperty(display, id, "_NET_WM_STATE", XA_ATOM, states, 64);
        return std::find(states, states + count, long(fullscreen)) == states + count;
    });
#else
    (void)window;
#endif
}

} // namespace

bool coverScreen(SDL_Window* window) {
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window), 0), &screen) != 0 || screen.w <= 0 ||
        screen.h <= 0) {
        return false;
    }
    SDL_SetWindowPosition(window, screen.x, screen.y);
    SDL_SetWindowSize(window, screen.w, screen.h);
    return true;
}

YlShellWindowPlacement fitWindow(int32_t x, int32_t y, int32_t width, int32_t height, bool placeX,
                                 bool placeY, SDL_Rect area, YlShellWindowFrame frame) {
    YlShellWindowPlacement made{};
    made.areaX = area.x;
    made.areaY = area.y;
    made.areaWidth = area.w;
    made.areaHeight = area.h;
    made.frame = frame;
    // In 64 bits: a corner may be anywhere, a screen left of or above the origin.
    const int64_t frameWidth = int64_t(frame.left) + frame.right;
    const int64_t frameHeight = int64_t(frame.top) + frame.bottom;
    const int64_t roomWidth = std::max<int64_t>(int64_t(area.w) - frameWidth, 1);
    const int64_t roomHeight = std::max<int64_t>(int64_t(area.h) - frameHeight, 1);
    made.width = atLeastOne(width);
    made.height = atLeastOne(height);
    if (made.width > roomWidth || made.height > roomHeight) {
        // The side that meets the area first takes the whole of it; the
        // other keeps the shape.
        const int64_t width = made.width;
        const int64_t height = made.height;
        if (width * roomHeight >= height * roomWidth) {
            made.width = int32_t(roomWidth);
            made.height = int32_t(std::max<int64_t>(height * roomWidth / width, 1));
        } else {
            made.height = int32_t(roomHeight);
            made.width = int32_t(std::max<int64_t>(width * roomHeight / height, 1));
        }
    }
    // The outer corner: where asked, moved onto the area; else centred.
    const auto place = [](bool placed, int32_t asked, int32_t from, int32_t room, int64_t size) {
        const int64_t last = std::max<int64_t>(int64_t(from) + room - size, from);
        const int64_t at = placed ? std::clamp<int64_t>(asked, from, last) : from + (last - from) / 2;
        return int32_t(std::clamp<int64_t>(at, INT32_MIN, INT32_MAX));
    };
    made.x = place(placeX, x, area.x, area.w, made.width + frameWidth);
    made.y = place(placeY, y, area.y, area.h, made.height + frameHeight);
    return made;
}

int windowScreen(const YlShellDesc& desc, const SDL_Rect* screens, int count) {
    const auto holds = [](bool placed, int32_t at, int32_t from, int32_t size) {
        return !placed || (at >= from && int64_t(at) - from < size);
    };
    for (int i = 0; i < count; ++i) {
        const SDL_Rect& screen = screens[i];
        if (screen.w > 0 && screen.h > 0 && holds(desc.placeX, desc.x, screen.x, screen.w) &&
            holds(desc.placeY, desc.y, screen.y, screen.h)) {
            return i;
        }
    }
    return count > 0 && screens[0].w > 0 && screens[0].h > 0 ? 0 : -1;
}

namespace {

// The screen's free area, or its bounds where SDL knows no free area.
SDL_Rect freeArea(int display, const SDL_Rect& bounds) {
    SDL_Rect area{};
    if (SDL_GetDisplayUsableBounds(display, &area) != 0 || area.w <= 0 || area.h <= 0) {
        area = bounds;
    }
    return area;
}

bool sameFrame(const YlShellWindowFrame& a, const YlShellWindowFrame& b) {
    return a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom;
}

bool framed(const YlShellWindowFrame& frame) {
    return !sameFrame(frame, YlShellWindowFrame{});
}

} // namespace

// Where the window goes (see ylShell_windowPlacement), its frame not yet
// known; false when the screen is not known.
bool placeWindow(ShellState* st) {
    const YlShellDesc& desc = st->desc;
    SDL_Rect screens[16]{};
    const int count = std::clamp(SDL_GetNumVideoDisplays(), 0, 16);
    for (int i = 0; i < count; ++i) {
        if (SDL_GetDisplayBounds(i, &screens[i]) != 0) {
            screens[i] = SDL_Rect{};
        }
    }
    const int display = windowScreen(desc, screens, count);
    if (display < 0) {
        return false;
    }
    const SDL_Rect& bounds = screens[display];
    const SDL_Rect area = freeArea(display, bounds);
    if (desc.fullscreen) {
        st->placement = YlShellWindowPlacement{bounds.x, bounds.y, bounds.w, bounds.h, area.x,
                                               area.y,   area.w,   area.h,   true,     YlShellWindowFrame{}};
    } else {
        st->placement = fitWindow(desc.x, desc.y, desc.width, desc.height, desc.placeX, desc.placeY, area,
                                  YlShellWindowFrame{});
    }
    st->placementKnown = true;
    return true;
}

void fitWithFrame(ShellState* st) {
    const YlShellDesc& desc = st->desc;
    if ((SDL_GetWindowFlags(st->window) & SDL_WINDOW_SHOWN) == 0) {
        // Asked even in full screen, for a window made later.
        st->frameKnown = askWindowFrame(st->window, &st->frame);
    } else if (!desc.fullscreen && !st->frameKnown && currentWindowFrame(st->window, &st->frame)) {
        // A window manager that tells of its frame only once it has framed the window.
        st->frameKnown = true;
    } else {
        return;
    }
    if (desc.fullscreen || !st->placementKnown || !st->frameKnown || !framed(st->frame)) {
        return;
    }
    const YlShellWindowPlacement& was = st->placement;
    const SDL_Rect area{was.areaX, was.areaY, was.areaWidth, was.areaHeight};
    st->placement =
        fitWindow(desc.x, desc.y, desc.width, desc.height, desc.placeX, desc.placeY, area, st->frame);
    moveFramedWindow(st->window, st->placement);
}

void lookForLateFrame(ShellState* st) {
    if (st->frameKnown || st->desc.fullscreen || std::chrono::steady_clock::now() > st->frameLookEnd ||
        (SDL_GetWindowFlags(st->window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_SHOWN)) != SDL_WINDOW_SHOWN) {
        return;
    }
    fitWithFrame(st);
}

bool makeWindowed(ShellState* st, int32_t width, int32_t height) {
    // A window shown without full screen has its frame on it now; one that
    // was full screen has none, and takes the frame it was told of.
    const bool wasWindowed = (SDL_GetWindowFlags(st->window) & SDL_WINDOW_FULLSCREEN) == 0;
    if (SDL_SetWindowFullscreen(st->window, 0) != 0) {
        return false;
    }
    YlShellWindowFrame frame{};
    if (wasWindowed && currentWindowFrame(st->window, &frame)) {
        st->frame = frame;
        st->frameKnown = true;
    } else if (!wasWindowed) {
        awaitWindowed(st->window);
    }
    const int display = SDL_GetWindowDisplayIndex(st->window);
    SDL_Rect bounds{};
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
        SDL_SetWindowSize(st->window, atLeastOne(width), atLeastOne(height));
        SDL_SetWindowPosition(st->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        return true;
    }
    const SDL_Rect area = freeArea(display, bounds);
    // Once its window manager has taken the move, the window is out of full
    // screen with its frame on it: a frame other than the one it was fitted
    // with (one not told of at the start) fits it again.
    if (moveFramedWindow(st->window, fitWindow(0, 0, width, height, false, false, area, st->frame)) &&
        currentWindowFrame(st->window, &frame) && framed(frame) && !sameFrame(frame, st->frame)) {
        st->frame = frame;
        st->frameKnown = true;
        moveFramedWindow(st->window, fitWindow(0, 0, width, height, false, false, area, st->frame));
    }
    return true;
}

bool windowRoom(ShellState* st, YlShellSize* room) {
    const int display = SDL_GetWindowDisplayIndex(st->window);
    SDL_Rect bounds{};
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) {
        return false;
    }
    const SDL_Rect area = freeArea(display, bounds);
    const YlShellWindowFrame frame = st->frameKnown ? st->frame : YlShellWindowFrame{};
    room->width = atLeastOne(int32_t(std::max<int64_t>(int64_t(area.w) - frame.left - frame.right, 1)));
    room->height = atLeastOne(int32_t(std::max<int64_t>(int64_t(area.h) - frame.top - frame.bottom, 1)));
    return true;
}

} // namespace shell_internal
