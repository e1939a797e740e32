// The window a platform display creates: its state, title, icon, cursors,
// buffer swaps and event pump. The platform shell implements it.
#pragma once

#include <cstdint>

#include "yl_graphics/graphics_plumbing_types.h"
#include "yl_graphics/window_flags.h"

namespace yorla {

class EventQueue;
struct RGBABitmap;

// Opaque to the engine: what a platform window hands out as a cursor.
struct OpaqueMouseCursor;
// A platform's monitor record; no display of this engine lists monitors.
struct Monitor;

enum class SystemMouseCursor : uint8_t {
    Arrow = 0,
    TextInput = 1,
    ResizeAll = 2,
    ResizeNorthSouth = 3,
    ResizeEastWest = 4,
    ResizeNorthEastSouthWest = 5,
    ResizeNorthWestSouthEast = 6,
};

class DisplayWindow {
public:
    // True when the window took the state.
    virtual bool setState(WindowState state) = 0;
    virtual WindowState state() const = 0;
    virtual void setTitle(const char* title) = 0;
    virtual void setIcon(const RGBABitmap& icon) = 0;
    virtual OpaqueMouseCursor* createCursor(const RGBABitmap& image, int hotX, int hotY) = 0;
    virtual OpaqueMouseCursor* createSystemCursor(SystemMouseCursor kind) = 0;
    virtual void destroyCursor(OpaqueMouseCursor* cursor) = 0;
    // Returns the cursor shown before.
    virtual OpaqueMouseCursor* setCursor(OpaqueMouseCursor* cursor) = 0;
    virtual void setCursorPosition(int x, int y) = 0;
    virtual void setCursorVisible(bool visible) = 0;
    virtual void swapBuffers(VSync vsync) = 0;
    // Queues the window's pending events.
    virtual void processEvents(EventQueue& events) = 0;
    // The native window.
    virtual void* handle() const = 0;
    virtual ~DisplayWindow();
};

} // namespace yorla
