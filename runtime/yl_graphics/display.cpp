/*
 * Takes a display through opening, resizing and closing, and reports each step to its listeners.
 * Opening runs createWindow and then createGraphics, which relies on the mode and flags the first
 * one stored. Events go through sendToAll to Impl::deliver, which calls the listeners with the
 * listener mutex held. The current mode, the cached capability pointer and the listener list sit
 * in Impl and are shared by nearly all the methods. A static pointer holds the process's instance,
 * and a guard object frees it at exit.
 */
#include "yl_graphics/display.h"

#include <cstring>

#include "yl_graphics/frame_profiler.h"
#include "yl_graphics/graphics_plumbing.h"
#include "yl_graphics/graphics_proxy.h"
#include "yl_graphics/graphics_validation_layer.h"
#include "yl_graphics/null_display.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

// Holds the validation layer, profiler and proxy by value, so the tracer links made in
// createGraphics point into this object and stay valid as long as it lives.
struct Display::Impl {
    DisplayMode mode; // the empty mode until a window exists
    // Borrowed from the device, so it is dropped and not freed. Null makes the next caps() call
    // fetch it again.
    const DisplayCaps* caps = nullptr;
    DynArray<DisplayMode> modes;
    GraphicsValidationLayer validationLayer;
    GraphicsProfiler profiler;
    GraphicsProxy proxy;
    DynArray<DisplayListener*> listeners;
    YlMutex listenerMutex;
    bool mutexOpened = false;
    YlThreadHandle windowThread{};
    bool hasFocus = true;

    static Display* s_instance;

    explicit Impl(GraphicsPlumbing* device) : proxy(device) {
        mutexOpened = ylMutex_open(&listenerMutex);
        if (!mutexOpened) {
            ylErr_callFatalHandler("", 0, "Mutex init failed");
        }
    }

    ~Impl() {
        caps = nullptr;
        ylMutex_shut(&listenerMutex);
    }

    // The list as it is now, for a delivery that may outlast changes to it.
    void deliver(const DisplayEvent& event) {
        // Held through all the callbacks, so another thread that adds or removes a listener waits
        // until the delivery ends. The snapshot copies pointers and doesn't keep the listeners
        // alive, which is why a listener mustn't be destroyed from inside a callback.
        ylMutex_lock(&listenerMutex);
        DynArray<DisplayListener*> snapshot;
        snapshot.assign(listeners.begin(), listeners.end());
        for (DisplayListener* listener : snapshot) {
            listener->handleDisplayEvent(event);
        }
        ylMutex_unlock(&listenerMutex);
    }
};

Display* Display::Impl::s_instance = nullptr;

namespace {

// Frees a display still alive at exit, as destroyDisplay does. After the
// runtime has shut (the application shell's clean-up does that before exit)
// the display is left to the ending process: closing it would log, and
// freeing it would go through the runtime's allocator.
struct DisplayDestructionGuard {
    ~DisplayDestructionGuard() {
        if (ylRuntime_initialized()) {
            Display::destroyDisplay();
        }
    }
};

void display_registerDestructionGuard() {
    // Built on the first call, which also registers its destructor to run at exit. Later calls do
    // nothing, so each path that changes the instance can call this freely.
    static DisplayDestructionGuard s_guard;
    (void)s_guard;
}

DisplayEvent sizeEvent(uint32_t type, int32_t width, int32_t height, float pixelScale) {
    DisplayEvent event{};
    event.type = type;
    event.width = width;
    event.height = height;
    event.pixelScale = pixelScale;
    return event;
}

DisplayEvent typeOnlyEvent(uint32_t type) {
    DisplayEvent event{};
    event.type = type;
    return event;
}

} // namespace

DisplayListener::~DisplayListener() {
    // Null once a display has dropped this listener, so a listener that outlives its display
    // doesn't reach into freed memory here.
    if (m_display) {
        m_display->forgetListener(this);
    }
}

void DisplayListener::listenerUnregistered() {}

DisplayWindow::~DisplayWindow() = default;

Display::Display(GraphicsPlumbing* device_, GraphicsPlumbingType plumbingType_)
    : impl(new Impl(device_)), device(device_), plumbingType(plumbingType_) {}

Display::~Display() {
    // After close() this is false, so the device isn't shut down a second time. When it is true,
    // the closing event goes out while the listeners are still registered.
    if (opened) {
        destroyWindow(window);
        device->shutdown();
    }
    window = nullptr;
    ylMutex_lock(&impl->listenerMutex);
    // One off the list at a time: a listener told may remove or destroy
    // others, which changes the list under a walk over it.
    while (impl->listeners.count() > 0) {
        DisplayListener* listener = impl->listeners[0];
        impl->listeners.erase(impl->listeners.begin(), impl->listeners.begin() + 1);
        // Cleared before the call, so a listener that deletes itself when told doesn't come back
        // through forgetListener. The loop doesn't touch the listener after the call.
        listener->m_display = nullptr;
        listener->listenerUnregistered();
    }
    impl->listeners.dispose();
    // Must come before the delete, because Impl's destructor shuts this mutex.
    ylMutex_unlock(&impl->listenerMutex);
    delete impl;
}

void Display::close() {
    if (!opened) {
        return;
    }
    // Sends the closing event first, so listeners hear it while the device is still running.
    destroyWindow(window);
    device->shutdown();
    impl->caps = nullptr;
}

bool Display::getDesktopDisplayMode(DisplayMode&) const {
    return false;
}

bool Display::implChangeDisplayMode(DisplayMode& mode) {
    if (opened) {
        return false;
    }
    createWindow(mode, windowFlags);
    createGraphics();
    return true;
}

int Display::implEnumerateMonitors(Monitor*, int) const {
    return 0;
}

DisplayWindow* Display::implCreateWindow() {
    return nullptr;
}

// No platform graphics to create in the base display.
void Display::implCreateGraphics(const GraphicsConfig&, DisplayMode&) {}

// No platform graphics to destroy in the base display.
void Display::implDestroyGraphics() {}

void Display::implGetGraphicsDesc(GraphicsDesc* desc) const {
    memset(static_cast<void*>(desc), 0, sizeof(*desc));
}

DisplayWindow* Display::createWindow(const DisplayMode& mode, const WindowFlags& flags) {
    ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Requested video mode: %s",
                      displayModeToString(mode).data);
    windowFlags = flags;
    impl->mode = mode;
    // The platform gets the stored mode by reference, so any size it settles on is in place before
    // the window is created.
    implOpen(impl->mode, windowFlags);
    // Set before implCreateWindow, because onResize ignores calls on a closed display and a size
    // reported during window creation would be lost.
    opened = true;
    impl->hasFocus = true;
    impl->windowThread = ylThread_current();
    window = implCreateWindow();
    if (window) {
        // createGraphics passes these flags on to the device, so the handle has to be in them by
        // then.
        windowFlags.windowHandle = window->handle();
    }
    return window;
}

// Builds the tracer chain from the front. With both flags set, the proxy points to the profiler,
// the profiler to the validation layer, and that to null; with just the profiler, its next is
// null. Resetting the links first keeps an earlier opening's tracers out of this one.
GraphicsPlumbing* Display::createGraphics() {
    GraphicsProxy& proxy = impl->proxy;
    proxy.tracers = nullptr;
    impl->validationLayer.checksEnabled = windowFlags.validate != 0;
    validationLayer = nullptr;
    if (windowFlags.validate) {
        impl->validationLayer.next = nullptr;
        proxy.tracers = &impl->validationLayer;
        validationLayer = &impl->validationLayer;
    }
    profiler = nullptr;
    if (windowFlags.profile) {
        impl->profiler.next = proxy.tracers;
        proxy.tracers = &impl->profiler;
        profiler = &impl->profiler;
    }

    // The config points at this local record, so that pointer is good just until this method
    // returns.
    GraphicsDesc desc;
    memset(static_cast<void*>(&desc), 0, sizeof(desc));
    GraphicsConfig config;
    config.numBuffers = 2048;
    config.numContexts = 8;
    config.numExtraObjects = 0;
    config.numPipelines = 1024;
    config.numRenderBuffers = 32;
    config.numShaders = 1024;
    config.numTextures = 1024;
    config.reserved0 = 65536;
    config.numSamplerStates = 64;
    config.uniformBufferSize = 4194304;
    config.reserved1 = 8388608;
    config.allocator = ylMemory_defaultAllocator();
    config.displayImpl = impl;
    config.windowFlags = &windowFlags;
    config.graphicsDesc = &desc;

    // Must run before init: the record is filled and the platform graphics are created first, and
    // the platform may still adjust the mode in that step.
    implGetGraphicsDesc(&desc);
    implCreateGraphics(config, impl->mode);
    device->init(config);
    // Called for its side effect: the capabilities are cached before any listener hears that the
    // graphics exist.
    caps();

    const DisplayMode& current = impl->mode;
    sendToAll(sizeEvent(DisplayEvent_GraphicsCreated, current.width, current.height, current.pixelScale()));
    sendToAll(sizeEvent(DisplayEvent_Resized, current.width, current.height, current.pixelScale()));
    return device;
}

GraphicsPlumbing* Display::open(const DisplayMode& mode, const WindowFlags& flags) {
    createWindow(mode, flags);
    return createGraphics();
}

GraphicsPlumbing* Display::open(const DisplayMode& mode, WindowState state, uint8_t flag) {
    WindowFlags flags;
    flags.state = state;
    flags.openFlag = flag;
    switch (plumbingType) {
    case GraphicsPlumbingType::OpenGL:
    case GraphicsPlumbingType::OpenGLES:
        flags.openGL.enabled = 1;
        break;
    case GraphicsPlumbingType::D3D11:
    case GraphicsPlumbingType::D3D12:
        flags.direct3D.enabled = 1;
        break;
    // Other plumbing types leave both back-end blocks at their defaults.
    default:
        break;
    }
    return open(mode, flags);
}

void Display::destroyWindow(DisplayWindow*) {
    ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Closing window");
    DisplayEvent closing = typeOnlyEvent(DisplayEvent_WindowClosing);
    // Sets the first byte of the payload and leaves the rest zero, so a little-endian machine
    // reads width as 1. It is a flag, not a size.
    reinterpret_cast<uint8_t*>(&closing.width)[0] = 1;
    // Sent before the state is cleared, so listeners still find the display open and its mode
    // intact.
    sendToAll(closing);
    opened = false;
    impl->mode = DisplayMode();
    impl->windowThread = YlThreadHandle{};
}

void Display::destroyGraphics() {
    device->shutdown();
    impl->caps = nullptr;
}

bool Display::setDisplayMode(const DisplayMode& mode) {
    // The platform may make another size than the one asked for (a full
    // screen is the screen's size): the log and the display take the made one.
    DisplayMode made = mode;
    bool result = implChangeDisplayMode(made);
    if (!result) {
        return false;
    }
    ylLog_formatTrace(0, YL_LOG_INFO, nullptr, 0, "Changed video mode: %s",
                      displayModeToString(made).data);
    // Must come before the mode is stored: onResize compares with the stored mode and would
    // otherwise see no change and send nothing. The zeros make the framebuffer equal to the window
    // size.
    onResize(made.width, made.height, 0, 0);
    // onResize copies just the four sizes; this takes over the remaining fields of the mode as
    // well.
    impl->mode = made;
    impl->hasFocus = true;
    return result;
}

void Display::onResize(int32_t newWidth, int32_t newHeight, int32_t framebufferWidth, int32_t framebufferHeight) {
    if (!opened) {
        return;
    }
    if (framebufferWidth == 0) {
        framebufferWidth = newWidth;
    }
    if (framebufferHeight == 0) {
        framebufferHeight = newHeight;
    }
    DisplayMode& current = impl->mode;
    // Compares the framebuffer too, so a change in pixel density gets through even when the window
    // keeps its size.
    if (newWidth == current.width && newHeight == current.height && framebufferWidth == current.framebufferWidth &&
        framebufferHeight == current.framebufferHeight) {
        return;
    }
    // Has to precede the division by the width below. Since the mode is emptied, a later return to
    // the old size counts as a change and sends a Resized event.
    if (newWidth == 0 || newHeight == 0) {
        current = DisplayMode();
        return;
    }
    // A window 1600 wide with a framebuffer 3200 wide gives 2; with the framebuffer size left at 0
    // it gives 1.
    float scale = float(framebufferWidth) / float(newWidth);
    // Sent before the mode is updated, so a listener must take the new size from the event;
    // width() and height() still return the old one.
    sendToAll(sizeEvent(DisplayEvent_Resized, newWidth, newHeight, scale));
    current.width = newWidth;
    current.height = newHeight;
    current.framebufferWidth = framebufferWidth;
    current.framebufferHeight = framebufferHeight;
    device->frameBufferResized(framebufferWidth, framebufferHeight);
}

void Display::onFocusChange(bool focused) {
    sendToAll(typeOnlyEvent(focused ? DisplayEvent_FocusGained : DisplayEvent_FocusLost));
    // Changed after delivery, so hasFocus() still gives the previous state inside the callbacks.
    impl->hasFocus = focused;
}

const DynArray<DisplayMode>& Display::modes() const {
    DynArray<DisplayMode>& list = impl->modes;
    if (!list.empty()) {
        return list;
    }
    queryModes(list);
    // Exchange sort into descending order: only a strictly smaller mode moves
    // behind its neighbour, so equal modes keep their order.
    for (uint32_t end = list.count(); end > 1; --end) {
        // Each pass carries the smallest remaining mode to position end - 1. By width, 800, 1920,
        // 1280 becomes 1920, 1280, 800 in the first pass.
        for (uint32_t i = 0; i + 1 < end; ++i) {
            if (list[i] < list[i + 1]) {
                DisplayMode larger = list[i + 1];
                list[i + 1] = list[i];
                list[i] = larger;
            }
        }
    }
    return list;
}

const DisplayCaps& Display::caps() const {
    if (!impl->caps) {
        DisplayCaps* fetched = const_cast<DisplayCaps*>(device->getCaps());
        // The mark is written into the device's own record, not a copy, which is why the const is
        // cast away.
        fetched->filled = 1;
        impl->caps = fetched;
    }
    return *impl->caps;
}

int32_t Display::width() const {
    return impl->mode.width;
}

int32_t Display::height() const {
    return impl->mode.height;
}

const DisplayMode& Display::mode() const {
    return impl->mode;
}

bool Display::hasFocus() const {
    return impl->hasFocus;
}

void Display::addDisplayListener(DisplayListener* listener) {
    ylMutex_lock(&impl->listenerMutex);
    if (listener->m_display && listener->m_display != this) {
        ylErr_callFatalHandler("", 0, "DisplayListener is registered with another display");
    }
    if (!listener->m_display) {
        impl->listeners.push_back(listener);
        listener->m_display = this;
    }
    if (opened) {
        const DisplayMode& current = impl->mode;
        // Brings a late listener up to date with the present size. It is called directly, so the
        // other listeners don't get a repeat.
        listener->handleDisplayEvent(
            sizeEvent(DisplayEvent_Resized, current.width, current.height, current.pixelScale()));
    }
    ylMutex_unlock(&impl->listenerMutex);
}

void Display::removeDisplayListener(DisplayListener* listener) {
    ylMutex_lock(&impl->listenerMutex);
    // Unlinked before it is told: it may delete itself when told.
    if (listener->m_display == this) {
        impl->listeners.remove(listener);
        listener->m_display = nullptr;
    }
    // Nothing reads the listener after this call, which is what lets it delete itself here.
    listener->listenerUnregistered();
    ylMutex_unlock(&impl->listenerMutex);
}

void Display::forgetListener(DisplayListener* listener) {
    // Waits for a delivery running on another thread to finish before the pointer leaves the list.
    ylMutex_lock(&impl->listenerMutex);
    impl->listeners.remove(listener);
    listener->m_display = nullptr;
    ylMutex_unlock(&impl->listenerMutex);
}

void Display::sendToAll(const DisplayEvent& event) {
    impl->deliver(event);
}

Display* Display::instanceMutable() {
    if (!Impl::s_instance) {
        ylLog_formatTrace(0, YL_LOG_WARNING, nullptr, 0,
                          "Display requested, but not initialized: using Null display!");
        // Goes through setInstance so that the exit guard is registered for this display as well.
        setInstance(new NullDisplay());
    }
    return Impl::s_instance;
}

const Display* Display::instance() {
    return instanceMutable();
}

void Display::setInstance(Display* display) {
    display_registerDestructionGuard();
    // No close() call comes first; the old display's destructor shuts it down if it is still open.
    delete Impl::s_instance;
    Impl::s_instance = display;
}

void Display::destroyDisplay() {
    if (Impl::s_instance) {
        // Closed while the object is still whole, so a platform's override of close() runs. Inside
        // the base destructor the derived part would already be gone.
        Impl::s_instance->close();
    }
    display_registerDestructionGuard();
    delete Impl::s_instance;
    Impl::s_instance = nullptr;
}

bool Display::displayCreated() {
    return Impl::s_instance != nullptr;
}

bool Display::isCreatedAndOpen() {
    return Impl::s_instance != nullptr && Impl::s_instance->opened;
}

} // namespace yorla
