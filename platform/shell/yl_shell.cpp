#include "shell/yl_shell.h"

#include "log/yl_platform_log.h"
#include "shell/yl_shell_keys.h"
#include "shell/yl_shell_touch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <thread>

namespace {

constexpr int32_t k_defaultWidth = 640;
constexpr int32_t k_defaultHeight = 480;
constexpr int k_defaultRefreshRate = 60;
// A refresh that ends this much before its deadline is taken as unpaced.
constexpr std::chrono::microseconds k_pacingSlack{2000};

struct RootController {
    void* window;
};

// One object for every run, so a copy kept past the end of a run still points
// at something the shell can recognise as no longer shown.
RootController s_root{};

// A growable byte block allocated through the shell's hooks.
struct ByteBlock {
    char* data;
    size_t size;
    size_t capacity;
};

struct ShellState {
    YlShellDesc desc;
    bool headless;
    bool initDone;
    bool cleanupDone;
    bool graphicsActive;
    bool quitEventSent;
    bool iconified;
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
};

std::atomic<ShellState*> s_shell{nullptr};
// Apart from the run's state, so that a request from another thread never
// touches memory a finishing run frees; reset when a run starts.
std::atomic<bool> s_quitRequested{false};
std::atomic<bool> s_rootVisible{false};
volatile sig_atomic_t s_signalQuit = 0;

ShellState* current() {
    return s_shell.load();
}

void* hookAlloc(const YlShellAllocator& allocator, size_t size) {
    return allocator.alloc ? allocator.alloc(size, allocator.userData) : std::malloc(size);
}

void hookFree(const YlShellAllocator& allocator, void* pointer) {
    if (pointer == nullptr) {
        return;
    }
    if (allocator.free) {
        allocator.free(pointer, allocator.userData);
    } else {
        std::free(pointer);
    }
}

void callFailHandler(YlPlatformLogLevel, const char* text, void* desc) {
    const YlShellDesc* d = static_cast<const YlShellDesc*>(desc);
    d->fail(text, d->userData);
}

void failWith(const YlShellDesc& desc, const char* format, ...) __attribute__((format(printf, 2, 3)));

// To the description's failure callback, or to standard error without one.
void failWith(const YlShellDesc& desc, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ylPlatformLog_deliverV(desc.fail ? callFailHandler : nullptr, const_cast<YlShellDesc*>(&desc), "shell",
                           YlPlatformLogLevel::error, format, args);
    va_end(args);
}

bool blockAppend(ShellState* st, ByteBlock* block, const char* bytes, size_t size) {
    if (block->size + size > block->capacity) {
        size_t capacity = block->capacity ? block->capacity * 2 : 256;
        while (capacity < block->size + size) {
            capacity *= 2;
        }
        char* data = static_cast<char*>(hookAlloc(st->desc.allocator, capacity));
        if (data == nullptr) {
            return false;
        }
        if (block->size) {
            std::memcpy(data, block->data, block->size);
        }
        hookFree(st->desc.allocator, block->data);
        block->data = data;
        block->capacity = capacity;
    }
    std::memcpy(block->data + block->size, bytes, size);
    block->size += size;
    return true;
}

void blockRelease(ShellState* st, ByteBlock* block) {
    hookFree(st->desc.allocator, block->data);
    *block = ByteBlock{};
}

void onSignal(int) {
    s_signalQuit = 1;
}

struct SavedSignals {
    struct sigaction term;
    struct sigaction interrupt;
};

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

YlShellEvent makeEvent(const ShellState* st, YlShellEventType type) {
    YlShellEvent event{};
    event.type = type;
    event.mouseButton = YlShellMouseButton::none;
    event.mouseX = st->mouseX;
    event.mouseY = st->mouseY;
    return event;
}

void deliver(ShellState* st, YlShellEvent* event) {
    event->framebufferWidth = st->fbWidth;
    event->framebufferHeight = st->fbHeight;
    if (st->initDone && !st->cleanupDone && st->desc.event) {
        st->desc.event(event, st->desc.userData);
    }
}

void deliverType(ShellState* st, YlShellEventType type) {
    YlShellEvent event = makeEvent(st, type);
    deliver(st, &event);
}

void platformQuit(ShellState* st) {
    if (!st->quitEventSent) {
        st->quitEventSent = true;
        deliverType(st, YlShellEventType::quitRequested);
    }
    s_quitRequested = true;
}

void cancelTouches(ShellState* st) {
    YlShellEvent event = makeEvent(st, YlShellEventType::touchesCancelled);
    if (ylShellTouch_cancelAll(&st->touches, &event)) {
        deliver(st, &event);
    }
}

void applyFinger(ShellState* st, YlShellFingerAction action, int64_t touchId, int64_t fingerId, float x,
                 float y) {
    YlShellEvent event = makeEvent(st, YlShellEventType::invalid);
    if (ylShellTouch_apply(&st->touches, action, touchId, fingerId, x, y, &event)) {
        deliver(st, &event);
    }
}

int32_t atLeastOne(int32_t value) {
    return value < 1 ? 1 : value;
}

// ---- graphics --------------------------------------------------------------

YlShellGraphicsConfig graphicsConfig(const ShellState* st) {
    YlShellGraphicsConfig config{};
    config.width = st->fbWidth;
    config.height = st->fbHeight;
    config.sampleCount = st->sampleCount;
    config.swapInterval = st->swapInterval;
    config.colorFormat = YlShellPixelFormat::bgra8Unorm;
    config.depthStencilFormat = YlShellPixelFormat::depth32FloatStencil8;
    return config;
}

void stopGraphics(ShellState* st) {
    if (st->graphicsActive && st->desc.graphics->destroy) {
        st->desc.graphics->destroy(st->desc.graphics->userData);
    }
    st->graphicsActive = false;
}

// ---- headless --------------------------------------------------------------

bool validateScript(const YlShellDesc& desc) {
    const YlShellHeadlessDesc& headless = desc.headless;
    if (headless.scriptCount > 0 && headless.script == nullptr) {
        failWith(desc, "The headless script has %zu steps but no storage", headless.scriptCount);
        return false;
    }
    for (size_t i = 0; i < headless.scriptCount; ++i) {
        const YlShellScriptStep& step = headless.script[i];
        switch (step.type) {
            case YlShellScriptStepType::event: {
                const YlShellEvent& event = step.event;
                const bool typeValid =
                    event.type > YlShellEventType::invalid && event.type < YlShellEventType::count;
                const bool buttonValid = event.mouseButton >= YlShellMouseButton::none &&
                                         event.mouseButton <= YlShellMouseButton::middle;
                const bool buttonNeeded =
                    event.type == YlShellEventType::mouseDown || event.type == YlShellEventType::mouseUp;
                if (!typeValid || !buttonValid ||
                    (buttonNeeded && event.mouseButton == YlShellMouseButton::none) || event.numTouches < 0 ||
                    event.numTouches > k_shellMaxTouchPoints) {
                    failWith(desc, "Headless script step %zu holds an invalid event", i);
                    return false;
                }
                break;
            }
            case YlShellScriptStepType::finger:
                if (step.finger > YlShellFingerAction::cancel) {
                    failWith(desc, "Headless script step %zu holds an invalid finger action", i);
                    return false;
                }
                break;
            case YlShellScriptStepType::resize:
                break;
            default:
                failWith(desc, "Headless script step %zu has an invalid type", i);
                return false;
        }
    }
    return true;
}

void deriveHeadlessBounds(ShellState* st) {
    if (st->derivedWindowBounds) {
        st->screen.windowBounds =
            YlShellRect{0.0f, 0.0f, st->fbWidth / st->screen.scale, st->fbHeight / st->screen.scale};
    }
}

bool startHeadless(ShellState* st) {
    const YlShellDesc& desc = st->desc;
    const YlShellHeadlessDesc& headless = desc.headless;
    st->fbWidth = atLeastOne(headless.framebufferWidth ? headless.framebufferWidth : desc.width);
    st->fbHeight = atLeastOne(headless.framebufferHeight ? headless.framebufferHeight : desc.height);
    st->pendingWidth = st->fbWidth;
    st->pendingHeight = st->fbHeight;
    st->screen.scale = headless.scale > 0.0f ? headless.scale : 1.0f;
    st->screen.nativeWidth = headless.screenWidth > 0 ? headless.screenWidth : st->fbWidth;
    st->screen.nativeHeight = headless.screenHeight > 0 ? headless.screenHeight : st->fbHeight;
    st->screen.safeAreaInsets = headless.safeAreaInsets;
    st->derivedWindowBounds = !(headless.windowBounds.width > 0.0f && headless.windowBounds.height > 0.0f);
    if (st->derivedWindowBounds) {
        deriveHeadlessBounds(st);
    } else {
        st->screen.windowBounds = headless.windowBounds;
    }
    st->dpiScale = desc.highDpi ? st->screen.scale : 1.0f;
    st->pixelsPerPoint = st->screen.scale;
    s_root.window = nullptr;

    const YlShellGraphicsProvider* graphics = desc.graphics;
    if (graphics && graphics->createHeadless) {
        YlShellGraphicsConfig config = graphicsConfig(st);
        YlShellGraphicsResult result{};
        if (!graphics->createHeadless(graphics->userData, &config, &result)) {
            result.error[sizeof(result.error) - 1] = '\0';
            failWith(desc, "Couldn't create the headless graphics context: %s",
                     result.error[0] ? result.error : "unknown error");
            return false;
        }
        st->graphicsActive = true;
    }
    return true;
}

void runScript(ShellState* st, bool resizeSteps) {
    const YlShellHeadlessDesc& headless = st->desc.headless;
    for (size_t i = 0; i < headless.scriptCount && !s_quitRequested; ++i) {
        const YlShellScriptStep& step = headless.script[i];
        if (step.beforeFrame != st->frameIndex) {
            continue;
        }
        if (resizeSteps != (step.type == YlShellScriptStepType::resize)) {
            continue;
        }
        switch (step.type) {
            case YlShellScriptStepType::resize:
                st->pendingWidth = atLeastOne(step.width);
                st->pendingHeight = atLeastOne(step.height);
                break;
            case YlShellScriptStepType::event: {
                YlShellEvent event = step.event;
                if (event.type == YlShellEventType::mouseMove || event.type == YlShellEventType::mouseDown ||
                    event.type == YlShellEventType::mouseUp || event.type == YlShellEventType::mouseScroll) {
                    st->mouseX = event.mouseX;
                    st->mouseY = event.mouseY;
                }
                deliver(st, &event);
                break;
            }
            case YlShellScriptStepType::finger:
                applyFinger(st, step.finger, 0, step.fingerId, step.x, step.y);
                break;
        }
    }
}

// ---- window ----------------------------------------------------------------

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
    const YlShellGraphicsProvider* graphics = desc.graphics;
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

// Decodes one UTF-8 sequence; returns its length, 0 at the end, and skips
// malformed bytes one at a time.
size_t decodeUtf8(const unsigned char* text, uint32_t* codePoint) {
    const unsigned char lead = text[0];
    if (lead == 0) {
        return 0;
    }
    size_t length = 0;
    uint32_t value = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        *codePoint = 0;
        return 1;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((text[i] & 0xC0) != 0x80) {
            *codePoint = 0;
            return i;
        }
        value = (value << 6) | (text[i] & 0x3F);
    }
    const bool valid = value >= minimum && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
    *codePoint = valid ? value : 0;
    return length;
}

void deliverPaste(ShellState* st) {
    if (!SDL_HasClipboardText()) {
        return;
    }
    char* text = SDL_GetClipboardText();
    if (text == nullptr) {
        return;
    }
    st->clipboard.size = 0;
    const bool stored = text[0] != '\0' && blockAppend(st, &st->clipboard, text, std::strlen(text) + 1);
    SDL_free(text);
    if (stored) {
        deliverType(st, YlShellEventType::clipboardPasted);
    }
}

void deliverMouse(ShellState* st, YlShellEventType type, uint8_t sdlButton) {
    YlShellMouseButton button = YlShellMouseButton::none;
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            button = YlShellMouseButton::left;
            break;
        case SDL_BUTTON_RIGHT:
            button = YlShellMouseButton::right;
            break;
        case SDL_BUTTON_MIDDLE:
            button = YlShellMouseButton::middle;
            break;
        default:
            return; // only three buttons are part of the event contract
    }
    YlShellEvent event = makeEvent(st, type);
    event.mouseButton = button;
    deliver(st, &event);
}

void translateWindowEvent(ShellState* st, const SDL_WindowEvent& window) {
    switch (window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            platformQuit(st);
            break;
        case SDL_WINDOWEVENT_ENTER:
            deliverType(st, YlShellEventType::mouseEnter);
            break;
        case SDL_WINDOWEVENT_LEAVE:
            deliverType(st, YlShellEventType::mouseLeave);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            if (!st->iconified) {
                st->iconified = true;
                cancelTouches(st);
                deliverType(st, YlShellEventType::iconified);
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            if (st->iconified) {
                st->iconified = false;
                deliverType(st, YlShellEventType::restored);
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            deliverType(st, YlShellEventType::focused);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            cancelTouches(st);
            deliverType(st, YlShellEventType::unfocused);
            break;
        default:
            break; // size changes are picked up at the next refresh
    }
}

void translate(ShellState* st, const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
        case SDL_APP_TERMINATING:
            platformQuit(st);
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            cancelTouches(st);
            deliverType(st, YlShellEventType::suspended);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            deliverType(st, YlShellEventType::resumed);
            break;
        case SDL_WINDOWEVENT:
            translateWindowEvent(st, e.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Held keys do not repeat presses: a repeated press would toggle bound actions.
            if (e.key.repeat) {
                break;
            }
            const uint32_t code = ylShellKeys_fromSdlKey(e.key.keysym.sym, e.key.keysym.scancode);
            if (code != 0) {
                YlShellEvent event = makeEvent(st, e.type == SDL_KEYDOWN ? YlShellEventType::keyDown
                                                                         : YlShellEventType::keyUp);
                event.keyCode = code;
                deliver(st, &event);
            }
            if (e.type == SDL_KEYDOWN) {
                const SDL_Keycode sym = e.key.keysym.sym;
                const Uint16 mod = e.key.keysym.mod;
                if ((sym == SDLK_v && (mod & KMOD_CTRL)) || (sym == SDLK_INSERT && (mod & KMOD_SHIFT)) ||
                    sym == SDLK_PASTE) {
                    deliverPaste(st);
                }
            }
            break;
        }
        case SDL_TEXTINPUT: {
            const unsigned char* text = reinterpret_cast<const unsigned char*>(e.text.text);
            uint32_t codePoint = 0;
            size_t length = 0;
            while ((length = decodeUtf8(text, &codePoint)) != 0) {
                text += length;
                if (codePoint != 0) {
                    YlShellEvent event = makeEvent(st, YlShellEventType::character);
                    event.charCode = codePoint;
                    deliver(st, &event);
                }
            }
            break;
        }
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) {
                break;
            }
            st->mouseX = e.motion.x * st->pixelsPerPoint;
            st->mouseY = e.motion.y * st->pixelsPerPoint;
            deliverType(st, YlShellEventType::mouseMove);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID) {
                break;
            }
            st->mouseX = e.button.x * st->pixelsPerPoint;
            st->mouseY = e.button.y * st->pixelsPerPoint;
            deliverMouse(
                st, e.type == SDL_MOUSEBUTTONDOWN ? YlShellEventType::mouseDown : YlShellEventType::mouseUp,
                e.button.button);
            break;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) {
                break;
            }
            const float sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            YlShellEvent event = makeEvent(st, YlShellEventType::mouseScroll);
            event.scrollX = sign * e.wheel.preciseX;
            event.scrollY = sign * e.wheel.preciseY;
            deliver(st, &event);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Touchpads report positions on the pad, not in the window.
            const SDL_TouchDeviceType device = SDL_GetTouchDeviceType(e.tfinger.touchId);
            if (device == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE ||
                device == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE) {
                break;
            }
            const YlShellFingerAction action = e.type == SDL_FINGERDOWN ? YlShellFingerAction::down
                                               : e.type == SDL_FINGERUP ? YlShellFingerAction::up
                                                                        : YlShellFingerAction::move;
            applyFinger(st, action, e.tfinger.touchId, e.tfinger.fingerId, e.tfinger.x * st->fbWidth,
                        e.tfinger.y * st->fbHeight);
            break;
        }
        case SDL_DROPBEGIN:
            st->drops.size = 0;
            st->dropCount = 0;
            st->dropOpen = true;
            break;
        case SDL_DROPFILE:
            if (!st->dropOpen) {
                // A drop without a begin notice starts a new list.
                st->drops.size = 0;
                st->dropCount = 0;
                st->dropOpen = true;
            }
            if (e.drop.file && blockAppend(st, &st->drops, e.drop.file, std::strlen(e.drop.file) + 1)) {
                ++st->dropCount;
            }
            SDL_free(e.drop.file);
            break;
        case SDL_DROPTEXT:
            SDL_free(e.drop.file);
            break;
        case SDL_DROPCOMPLETE:
            st->dropOpen = false;
            if (st->dropCount > 0) {
                deliverType(st, YlShellEventType::filesDropped);
            }
            break;
        default:
            break;
    }
}

// ---- refresh ---------------------------------------------------------------

void checkDrawableSize(ShellState* st) {
    int32_t width = st->fbWidth;
    int32_t height = st->fbHeight;
    if (st->headless) {
        width = st->pendingWidth;
        height = st->pendingHeight;
    } else {
        readWindowMetrics(st, &width, &height);
    }
    if (width == st->fbWidth && height == st->fbHeight) {
        return;
    }
    st->fbWidth = width;
    st->fbHeight = height;
    if (st->headless) {
        deriveHeadlessBounds(st);
    }
    if (st->graphicsActive && st->desc.graphics->resize) {
        st->desc.graphics->resize(st->desc.graphics->userData, width, height);
    }
    if (st->refreshCount > 0) {
        deliverType(st, YlShellEventType::resized);
    }
}

void pace(ShellState* st) {
    // Presenting with vsync normally ends a refresh at the display's deadline,
    // and then nothing is slept. When presenting returns early (no vsync, a
    // hidden or iconified window, a layer that presents on its own thread),
    // the rest of the refresh period is slept here.
    const auto now = std::chrono::steady_clock::now();
    st->deadline += st->refreshPeriod;
    if (st->deadline > now + k_pacingSlack) {
        std::this_thread::sleep_until(st->deadline);
    } else if (st->deadline < now) {
        st->deadline = now;
    }
}

void refresh(ShellState* st) {
    if (st->headless) {
        runScript(st, true);
    }
    checkDrawableSize(st);
    if (!st->initDone) {
        s_rootVisible = true;
        st->initDone = true;
        if (st->desc.init) {
            st->desc.init(st->desc.userData);
        }
    }
    if (st->headless) {
        runScript(st, false);
    } else {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            translate(st, e);
        }
    }
    if (s_signalQuit) {
        s_quitRequested = true;
    }
    if (!s_quitRequested) {
        const bool keepRunning = st->desc.frame ? st->desc.frame(st->desc.userData) : true;
        if (!keepRunning) {
            s_quitRequested = true;
        }
        if (st->graphicsActive && st->desc.graphics->present) {
            st->desc.graphics->present(st->desc.graphics->userData);
        }
        ++st->frameIndex;
    }
    ++st->refreshCount;
    if (!st->headless) {
        pace(st);
    }
}

void runLoop(ShellState* st) {
    const int64_t frameLimit = st->headless ? st->desc.headless.frameCount : 0;
    while (true) {
        if (s_signalQuit) {
            s_quitRequested = true;
        }
        if (s_quitRequested) {
            break;
        }
        if (frameLimit > 0 && st->frameIndex >= frameLimit) {
            break;
        }
        refresh(st);
    }
}

} // namespace

bool ylShell_run(const YlShellDesc* descIn) {
    if (descIn == nullptr) {
        failWith(YlShellDesc{}, "no application description");
        return false;
    }
    const YlShellDesc& desc = *descIn;
    if (s_shell != nullptr) {
        failWith(desc, "The shell is already running");
        return false;
    }
    if ((desc.allocator.alloc == nullptr) != (desc.allocator.free == nullptr)) {
        failWith(desc, "The memory hooks need both an allocation and a release function");
        return false;
    }
    if (desc.headless.enabled && !validateScript(desc)) {
        return false;
    }
    void* memory = hookAlloc(desc.allocator, sizeof(ShellState));
    if (memory == nullptr) {
        failWith(desc, "Out of memory (failed to allocate %zu bytes)", sizeof(ShellState));
        return false;
    }
    ShellState* st = new (memory) ShellState{};
    st->desc = desc;
    st->desc.width = desc.width > 0 ? desc.width : k_defaultWidth;
    st->desc.height = desc.height > 0 ? desc.height : k_defaultHeight;
    st->headless = desc.headless.enabled;
    st->sampleCount = desc.sampleCount > 0 ? desc.sampleCount : 1;
    st->swapInterval = desc.swapInterval > 0 ? desc.swapInterval : 1;
    st->dpiScale = 1.0f;
    st->pixelsPerPoint = 1.0f;
    st->screen.scale = 1.0f;
    ylShellTouch_reset(&st->touches);
    s_quitRequested = false;
    s_shell = st;
    s_signalQuit = 0;

    SavedSignals savedSignals;
    installSignals(&savedSignals);

    const bool started = st->headless ? startHeadless(st) : startWindow(st);
    if (started) {
        runLoop(st);
        if (st->initDone) {
            if (st->desc.cleanup) {
                st->desc.cleanup(st->desc.userData);
            }
            st->cleanupDone = true;
        }
    }
    // Copies of the controller kept past this point record nothing.
    s_rootVisible = false;
    s_root = RootController{};
    stopGraphics(st);
    if (!st->headless) {
        stopWindow(st);
    }
    restoreSignals(&savedSignals);
    s_signalQuit = 0;

    blockRelease(st, &st->drops);
    blockRelease(st, &st->clipboard);
    s_shell = nullptr;
    const YlShellAllocator allocator = st->desc.allocator;
    st->~ShellState();
    hookFree(allocator, memory);
    return started;
}

bool ylShell_isRunning() {
    return current() != nullptr;
}

bool ylShell_isHeadless() {
    return current() != nullptr && current()->headless;
}

bool ylShell_showErrorBox(const char* title, const char* message) {
    ShellState* st = current();
    if (st == nullptr || st->headless || st->window == nullptr) {
        return false;
    }
    // Without a parent: the box opens its own connection to the X server, so a
    // thread other than the window's may ask for it.
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title ? title : "", message ? message : "", nullptr) == 0;
}

void ylShell_requestQuit() {
    if (current() != nullptr) {
        s_quitRequested = true;
    }
}

bool ylShell_isQuitRequested() {
    return current() != nullptr && s_quitRequested;
}

bool ylShell_setWindowMode(int32_t width, int32_t height, bool fullscreen) {
    ShellState* st = current();
    if (st == nullptr || st->headless || st->window == nullptr) {
        return false;
    }
    if (fullscreen) {
        // Without a window manager the window stays as it is.
        return !fullscreenPossible(st->window) ||
               SDL_SetWindowFullscreen(st->window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    }
    if (SDL_SetWindowFullscreen(st->window, 0) != 0) {
        return false;
    }
    SDL_SetWindowSize(st->window, atLeastOne(width), atLeastOne(height));
    return true;
}

int32_t ylShell_width() {
    return current() ? current()->fbWidth : 1;
}

int32_t ylShell_height() {
    return current() ? current()->fbHeight : 1;
}

float ylShell_dpiScale() {
    return current() ? current()->dpiScale : 1.0f;
}

bool ylShell_highDpi() {
    return current() != nullptr && current()->desc.highDpi;
}

int32_t ylShell_sampleCount() {
    return current() ? current()->sampleCount : 1;
}

int32_t ylShell_swapInterval() {
    return current() ? current()->swapInterval : 1;
}

YlShellPixelFormat ylShell_colorFormat() {
    return YlShellPixelFormat::bgra8Unorm;
}

YlShellPixelFormat ylShell_depthFormat() {
    return YlShellPixelFormat::depth32FloatStencil8;
}

bool ylShell_screenInfo(YlShellScreenInfo* info) {
    if (current() == nullptr) {
        *info = YlShellScreenInfo{};
        info->scale = 1.0f;
        return false;
    }
    *info = current()->screen;
    return true;
}

void* ylShell_rootViewController() {
    return current() && s_rootVisible ? &s_root : nullptr;
}

bool ylShell_isStaleViewController(const void* controller) {
    return controller == &s_root && ylShell_rootViewController() == nullptr;
}

void* ylShell_graphicsDevice() {
    if (current() == nullptr || !current()->graphicsActive || !current()->desc.graphics->device) {
        return nullptr;
    }
    return current()->desc.graphics->device(current()->desc.graphics->userData);
}

void* ylShell_currentDrawable() {
    if (current() == nullptr || !current()->graphicsActive || !current()->desc.graphics->currentDrawable) {
        return nullptr;
    }
    return current()->desc.graphics->currentDrawable(current()->desc.graphics->userData);
}

void* ylShell_currentRenderPassDescriptor() {
    if (current() == nullptr || !current()->graphicsActive ||
        !current()->desc.graphics->currentRenderPassDescriptor) {
        return nullptr;
    }
    return current()->desc.graphics->currentRenderPassDescriptor(current()->desc.graphics->userData);
}

int32_t ylShell_droppedFileCount() {
    return current() ? current()->dropCount : 0;
}

const char* ylShell_droppedFilePath(int32_t index) {
    if (current() == nullptr || index < 0 || index >= current()->dropCount) {
        return nullptr;
    }
    const char* path = current()->drops.data;
    for (int32_t i = 0; i < index; ++i) {
        path += std::strlen(path) + 1;
    }
    return path;
}

const char* ylShell_clipboardText() {
    if (current() == nullptr || current()->clipboard.size == 0) {
        return nullptr;
    }
    return current()->clipboard.data;
}

const char* ylShell_eventTypeName(YlShellEventType type) {
    static const char* const k_names[] = {
        "invalid",       "key down",       "key up",           "character",         "mouse down",
        "mouse up",      "mouse scroll",   "mouse move",       "mouse enter",       "mouse leave",
        "touches began", "touches moved",  "touches ended",    "touches cancelled", "resized",
        "iconified",     "restored",       "focused",          "unfocused",         "suspended",
        "resumed",       "quit requested", "clipboard pasted", "files dropped",
    };
    static_assert(std::size(k_names) == static_cast<size_t>(YlShellEventType::count));
    const auto index = static_cast<size_t>(type);
    return index < std::size(k_names) ? k_names[index] : "?";
}
