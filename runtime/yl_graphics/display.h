// The process-wide display: owns the window and the graphics device, keeps
// the current mode and the device's capability record, and tells listeners
// when the graphics are created, the window closes, its size or the focus
// changes. A platform subclass supplies the window and the native device;
// NullDisplay (null_display.h) runs without either.
//
// Main thread only, apart from the listener list: it is guarded by a
// recursive mutex held while events are delivered, over the list as it was
// when delivery began. A listener must not add, remove or destroy listeners
// from handleDisplayEvent; from listenerUnregistered it may. A listener
// belongs to one display at a time and leaves it when destroyed; a display
// that goes first lets its listeners go.
#pragma once

#include <cstdint>

#include "yl_core/dynarray.h"
#include "yl_graphics/display_caps.h"
#include "yl_graphics/display_mode.h"
#include "yl_graphics/display_window.h"
#include "yl_graphics/graphics_plumbing_types.h"
#include "yl_graphics/window_flags.h"

namespace yorla {

class GraphicsPlumbing;
class GraphicsProfiler;
class GraphicsValidationLayer;

enum DisplayEventType : uint32_t {
    DisplayEvent_GraphicsCreated = 0, // the device is initialised
    DisplayEvent_WindowClosing = 1,   // only the first payload byte (1) is set
    DisplayEvent_Resized = 2,         // also sent to a listener when it is added to an open display
    DisplayEvent_FocusGained = 3,     // no payload
    DisplayEvent_FocusLost = 4,       // no payload
};

struct DisplayEvent {
    uint32_t type; // DisplayEventType
    int32_t width;
    int32_t height;
    float pixelScale; // framebuffer width / width; 0 for width 0
};

static_assert(sizeof(DisplayEvent) == 16);

class Display;

class DisplayListener {
public:
    virtual void handleDisplayEvent(const DisplayEvent& event) = 0;
    // The display dropped this listener (removed, or the display destroyed).
    // Does nothing by default.
    virtual void listenerUnregistered();
    // Leaves the display it is registered with, without listenerUnregistered
    // (what derives from it is gone by then). A listener that another thread
    // may still send events to removes itself first.
    virtual ~DisplayListener();

private:
    friend class Display;
    Display* m_display = nullptr; // the display it is registered with
};

class Display {
public:
    struct Impl;

    Impl* impl;
    GraphicsPlumbing* device;
    GraphicsPlumbingType plumbingType;
    GraphicsValidationLayer* validationLayer = nullptr; // linked by createGraphics when asked for
    GraphicsProfiler* profiler = nullptr;               // linked by createGraphics when asked for
    DisplayWindow* window = nullptr; // from implCreateWindow; callers pump its events
    WindowFlags windowFlags;         // as last given to createWindow
    bool opened = false;             // from createWindow to destroyWindow

    // Not open, no window. A mutex that cannot be opened is fatal ("Mutex init failed").
    Display(GraphicsPlumbing* device, GraphicsPlumbingType plumbingType);
    // When open: destroyWindow and the device's shutdown. Then every listener
    // is taken off and told listenerUnregistered, one at a time until none is
    // left, so that one told may remove or destroy others.
    virtual ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // When open: destroyWindow, the device's shutdown, caps dropped.
    virtual void close();
    // False: no desktop mode known.
    virtual bool getDesktopDisplayMode(DisplayMode& mode) const;
    // Closed: createWindow with the stored flags, createGraphics, true. Open: false.
    // A platform that switches in place leaves the mode it made (which may
    // differ from the one asked for) in `mode`.
    virtual bool implChangeDisplayMode(DisplayMode& mode);
    // Prepares the platform display; may adjust the mode.
    virtual void implOpen(DisplayMode& mode, const WindowFlags& flags) = 0;
    // Appends the modes the platform offers.
    virtual void queryModes(DynArray<DisplayMode>& modes) const = 0;
    // 0: no monitors listed.
    virtual int implEnumerateMonitors(Monitor* monitors, int capacity) const;
    // Null: no window.
    virtual DisplayWindow* implCreateWindow();
    // Does nothing.
    virtual void implCreateGraphics(const GraphicsConfig& config, DisplayMode& mode);
    // Does nothing; nothing here calls it.
    virtual void implDestroyGraphics();
    // Zeroes the record.
    virtual void implGetGraphicsDesc(GraphicsDesc* desc) const;

    // Logs "Requested video mode: %s", keeps the flags and the mode, opens
    // the platform display and creates the window (null is possible; the
    // display is open either way).
    DisplayWindow* createWindow(const DisplayMode& mode, const WindowFlags& flags);
    // Links the validation layer and the profiler as the flags ask, fills the
    // device's config, initialises the device, fetches the caps and sends
    // events 0 then 2. Returns the device itself, never the proxy.
    GraphicsPlumbing* createGraphics();
    GraphicsPlumbing* open(const DisplayMode& mode, const WindowFlags& flags);
    // Default flags with this state and flag, and the back-end block of the
    // display's plumbing type (OpenGL for 1 and 2, Direct3D for 3 and 4).
    GraphicsPlumbing* open(const DisplayMode& mode, WindowState state, uint8_t flag);
    // Logs "Closing window", sends event 1, and the display is no longer
    // open, its mode empty. The window is neither destroyed nor forgotten;
    // the argument is not used.
    void destroyWindow(DisplayWindow* window);
    // The device's shutdown; caps dropped.
    void destroyGraphics();
    // On success logs "Changed video mode: %s" with the mode made, resizes to
    // it and takes it.
    // The base implChangeDisplayMode refuses on an open display.
    bool setDisplayMode(const DisplayMode& mode);
    // From the platform window. A framebuffer size of 0 stands for the size.
    // Nothing when closed or unchanged; a zero width or height empties the
    // mode silently; otherwise event 2, then the mode, then the device.
    void onResize(int32_t width, int32_t height, int32_t framebufferWidth, int32_t framebufferHeight);
    // Event 3 (focused) or 4, then the flag.
    void onFocusChange(bool focused);

    // Queried once (again while empty), largest first: by width, height,
    // pixel format, then refresh rate, equal modes in the platform's order.
    const DynArray<DisplayMode>& modes() const;
    // The device's record, fetched on first use and marked filled.
    const DisplayCaps& caps() const;
    int32_t width() const;
    int32_t height() const;
    const DisplayMode& mode() const;
    bool hasFocus() const;

    // Registers a listener once; an open display sends it event 2 (again
    // when it was registered already). A listener registered with another
    // display is fatal ("DisplayListener is registered with another display").
    void addDisplayListener(DisplayListener* listener);
    // Tells the listener listenerUnregistered (also one never added) and
    // removes every occurrence.
    void removeDisplayListener(DisplayListener* listener);

    // The instance; without one, logs a warning and installs a NullDisplay.
    static Display* instanceMutable();
    static const Display* instance();
    // Destroys and frees the current instance, then keeps this one (which
    // must not be the current one). The instance is destroyed at exit too.
    static void setInstance(Display* display);
    // Closes and frees the instance, if any.
    static void destroyDisplay();
    static bool displayCreated();
    static bool isCreatedAndOpen();

private:
    void sendToAll(const DisplayEvent& event);
    // The listener's destructor: removed without being told.
    void forgetListener(DisplayListener* listener);
    friend class DisplayListener;
};

} // namespace yorla
