// The SDL window: its making and ending, its size and pixel density, and full-screen requests.
#include "shell/yl_shell_internal.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <cstring>

namespace shell_internal {

#if defined(SDL_VIDEO_DRIVER_X11)
// The few Xlib calls the shell makes, taken from the libX11 that SDL's X11
// driver has loaded: the program does not link it, so a run without a window
// loads neither. Null when no X11 library is there.
struct XlibCalls {
    decltype(&XGetWindowAttributes) getWindowAttributes;
    decltype(&XInternAtom) internAtom;
    decltype(&XGetWindowProperty) getWindowProperty;
    decltype(&XFree) free;
};

const XlibCalls* xlib() {
    static const XlibCalls calls = {
        reinterpret_cast<decltype(&XGetWindowAttributes)>(dlsym(RTLD_DEFAULT, "XGetWindowAttributes")),
        reinterpret_cast<decltype(&XInternAtom)>(dlsym(RTLD_DEFAULT, "XInternAtom")),
        reinterpret_cast<decltype(&XGetWindowProperty)>(dlsym(RTLD_DEFAULT, "XGetWindowProperty")),
        reinterpret_cast<decltype(&XFree)>(dlsym(RTLD_DEFAULT, "XFree"))};
    const bool all = calls.getWindowAttributes && calls.internAtom && calls.getWindowProperty && calls.free;
    return all ? &calls : nullptr;
}
#endif

// The X window's size as the server has it. SDL takes a full-screen request
// for done and reports the screen's size, but without a window manager the
// window keeps its own, and the drawable and the pointer follow the window.
bool x11WindowSize(SDL_Window* window, int* width, int* height) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const XlibCalls* x = xlib();
    if (!x || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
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

// Whether a full-screen request can be taken: on X, only a window manager
// takes one (it names its check window on the root window), and without one
// the window keeps its size while SDL waits a tenth of a second for a change
// on every request. Elsewhere a request is always made.
bool fullscreenPossible(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const XlibCalls* x = xlib();
    if (!x || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return true;
    }
    Display* display = info.info.x11.display;
    const Atom check = x->internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return false;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = x->getWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                            &type, &format, &count, &after, &data);
    const bool named = status == Success && type == XA_WINDOW && format == 32 && count == 1 && data &&
                       *reinterpret_cast<const Window*>(data) != None;
    if (data) {
        x->free(data);
    }
    return named;
#else
    (void)window;
    return true;
#endif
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

bool startWindow(ShellState* st) {
    const YlShellDesc& desc = st->desc;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Touches arrive as touches only, and the mouse never as touches.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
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
    // A full-screen window is made hidden, asked for full screen when that can
    // be taken, and then shown, so it is shown once at its final size.
    uint32_t flags = (desc.fullscreen ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN) | SDL_WINDOW_RESIZABLE;
    if (desc.highDpi) {
        flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    }
    if (graphics && graphics->windowFlags) {
        flags |= graphics->windowFlags(graphics->userData, &config);
    }
    st->window = SDL_CreateWindow(desc.windowTitle ? desc.windowTitle : "Application", SDL_WINDOWPOS_CENTERED,
                                  SDL_WINDOWPOS_CENTERED, st->fbWidth, st->fbHeight, flags);
    if (st->window == nullptr) {
        failWith(desc, "Couldn't create the window: %s", SDL_GetError());
        return false;
    }
    s_root.window = st->window;
    if (desc.fullscreen) {
        if (fullscreenPossible(st->window)) {
            SDL_SetWindowFullscreen(st->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        SDL_ShowWindow(st->window);
    }
    readWindowMetrics(st, &st->fbWidth, &st->fbHeight);

    if (graphics && graphics->createForWindow) {
        config = graphicsConfig(st);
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
    if (st->window) {
        SDL_DestroyWindow(st->window);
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
}

} // namespace shell_internal
