// The display and window of the application shell. The shell owns the window,
// the Metal view and the drawable: the display reports the framebuffer size,
// hands the shell's Metal objects to the graphics back end, and routes the
// shell's events into the input back end's queue. Main thread only.
#pragma once

#include "yl_graphics/display.h"
#include "yl_graphics/texel_format.h"

namespace yorla {

class MetalBackEnd;

// The shell's one window. The shell keeps its state, title and cursor, so
// those operations do nothing here.
class SokolWindow : public DisplayWindow {
public:
    // Does nothing; true.
    bool setState(WindowState state) override;
    // NoDrawing (4) while the shell's window is iconified or hidden, else
    // Windowed (0).
    WindowState state() const override;
    void setTitle(const char* title) override;
    void setIcon(const RGBABitmap& icon) override;
    // Null: no cursors.
    OpaqueMouseCursor* createCursor(const RGBABitmap& image, int hotX, int hotY) override;
    OpaqueMouseCursor* createSystemCursor(SystemMouseCursor kind) override;
    void destroyCursor(OpaqueMouseCursor* cursor) override;
    OpaqueMouseCursor* setCursor(OpaqueMouseCursor* cursor) override;
    void setCursorPosition(int x, int y) override;
    void setCursorVisible(bool visible) override;
    void swapBuffers(VSync vsync) override;
    // Tells the current shell display the framebuffer size (each side at
    // least 1); without one does nothing. The queue is not used.
    void processEvents(EventQueue& events) override;
    // Null.
    void* handle() const override;
};

class SokolDisplay : public Display {
public:
    SokolWindow shellWindow;
    // The graphics description, filled by implOpen on Metal (type 9) only.
    TexelFormat colorFormat = TexelFormat::Undefined;
    TexelFormat depthFormat = TexelFormat::Undefined;
    void* nativeDevice = nullptr; // the shell's mtl::Device
    void* (*currentRenderPassDescriptor)() = nullptr;
    void* (*currentDrawable)() = nullptr;

    SokolDisplay(MetalBackEnd* backEnd, GraphicsPlumbingType type);
    // Stops being ylSokol_displayInstance, so shell resizes no longer reach it.
    ~SokolDisplay() override;

    // Metal: BGRA32 colour, Depth24Stencil8 depth, the shell's device, pass
    // descriptor and drawable. Other types keep the description empty. The
    // mode and flags are left as they are.
    void implOpen(DisplayMode& mode, const WindowFlags& flags) override;
    // Closed: as the base display. Open: the shell keeps its window and the
    // device with every resource made on it; it is asked for the mode's
    // window (full screen, or windowed at the mode's size) and true is
    // returned with the window's size after the request in the mode. The
    // drawable's size then reaches the display as any resize.
    bool implChangeDisplayMode(DisplayMode& mode) override;
    // One full-screen mode of format 33 at the framebuffer size (each side at
    // least 1), any rate, depth and stencil.
    void queryModes(DynArray<DisplayMode>& modes) const override;
    // Queues one resize event of the framebuffer size for the input back end,
    // returns the embedded window.
    DisplayWindow* implCreateWindow() override;
    // The five description members; the record's other fields are left alone.
    void implGetGraphicsDesc(GraphicsDesc* desc) const override;

    // onResize(width, height, 0, 0). Nothing calls it.
    void onWindowResize(const SokolWindow* window, int width, int height);

    // A new display over the back end, with an empty description. It replaces
    // (destroys) the current display, becomes the instance and
    // ylSokol_displayInstance, and from then on shell events reach the input
    // back end and shell resizes reach the display.
    static SokolDisplay* createSokolDisplay(MetalBackEnd* backEnd, GraphicsPlumbingType type);
};

} // namespace yorla

// The current shell display; null before the first one and after it is destroyed.
extern yorla::SokolDisplay* ylSokol_displayInstance;
