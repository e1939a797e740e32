#include "yl_shell/sokol_display.h"

#include <algorithm>

#include "input/shell_input.h"
#include "shell/yl_shell.h"
#include "yl_metal/metalbackend.h"
#include "yl_shell/program_entry.h"

yorla::SokolDisplay* ylSokol_displayInstance = nullptr;

namespace yorla {

namespace {

// The shell guarantees at least 1 while it runs; a framebuffer of 0 still
// reports 1 so that no display mode is empty.
int32_t framebufferWidth() {
    return std::max(ylShell_width(), 1);
}

int32_t framebufferHeight() {
    return std::max(ylShell_height(), 1);
}

void resizeCurrentDisplay(int width, int height) {
    if (ylSokol_displayInstance) {
        ylSokol_displayInstance->onResize(width, height, 0, 0);
    }
}

} // namespace

// The shell keeps the window's state.
bool SokolWindow::setState(WindowState) {
    return true;
}

// An app in the background is not drawn: nor is a window iconified or hidden.
WindowState SokolWindow::state() const {
    return ylShell_isRunning() && !ylShell_isWindowVisible() ? WindowState::NoDrawing : WindowState::Windowed;
}

// The shell's window has no title bar to change.
void SokolWindow::setTitle(const char*) {}

// The shell's window has no icon.
void SokolWindow::setIcon(const RGBABitmap&) {}

OpaqueMouseCursor* SokolWindow::createCursor(const RGBABitmap&, int, int) {
    return nullptr;
}

OpaqueMouseCursor* SokolWindow::createSystemCursor(SystemMouseCursor) {
    return nullptr;
}

// No cursor was ever created.
void SokolWindow::destroyCursor(OpaqueMouseCursor*) {}

OpaqueMouseCursor* SokolWindow::setCursor(OpaqueMouseCursor*) {
    return nullptr;
}

// The shell owns the pointer.
void SokolWindow::setCursorPosition(int, int) {}

// The shell owns the pointer.
void SokolWindow::setCursorVisible(bool) {}

// The back end presents through the shell's drawable.
void SokolWindow::swapBuffers(VSync) {}

void SokolWindow::processEvents(EventQueue&) {
    resizeCurrentDisplay(framebufferWidth(), framebufferHeight());
}

void* SokolWindow::handle() const {
    return nullptr;
}

SokolDisplay::SokolDisplay(MetalBackEnd* backEnd, GraphicsPlumbingType type) : Display(backEnd, type) {}

SokolDisplay::~SokolDisplay() {
    if (ylSokol_displayInstance == this) {
        ylSokol_displayInstance = nullptr;
    }
}

void SokolDisplay::implOpen(DisplayMode&, const WindowFlags&) {
    if (plumbingType != GraphicsPlumbingType::Metal) {
        return;
    }
    colorFormat = TexelFormat::BGRA32;
    depthFormat = TexelFormat::Depth24Stencil8;
    nativeDevice = ylShell_graphicsDevice();
    currentRenderPassDescriptor = ylShell_currentRenderPassDescriptor;
    currentDrawable = ylShell_currentDrawable;
}

bool SokolDisplay::implChangeDisplayMode(DisplayMode& mode) {
    if (!opened) {
        return Display::implChangeDisplayMode(mode);
    }
    // Closing and opening again would shut the device down under every
    // texture, buffer and target the program holds.
    YlShellSize made{};
    if (ylShell_setWindowMode(mode.width, mode.height, mode.fullscreen, &made)) {
        mode = DisplayMode(made.width, made.height, mode);
    }
    return true;
}

// Window sizes offered besides the screen's own modes, where they fit it.
constexpr YlShellSize k_windowSizes[] = {{640, 360},  {640, 480},   {800, 600},   {1024, 576},  {1024, 768},
                                         {1280, 720}, {1280, 800},  {1280, 1024}, {1366, 768},  {1600, 900},
                                         {1920, 1080}, {2560, 1080}, {2560, 1440}, {3840, 2160}};

void SokolDisplay::queryModes(DynArray<DisplayMode>& modes) const {
    // The screen's modes, for full screen.
    YlShellSize screenModes[64];
    const int32_t count = ylShell_displayModes(screenModes, 64);
    for (int32_t i = 0; i < count; ++i) {
        modes.push_back(DisplayMode(screenModes[i].width, screenModes[i].height, DisplayPixelFormat::RGBA32, true,
                                    -1, -1, -1));
    }
    // In a window: the usual sizes that fit the screen's free area with the
    // window's frame (a larger one would be made smaller), and the window's own.
    YlShellSize room{};
    if (count > 0 && ylShell_windowRoom(&room)) {
        for (const YlShellSize& size : k_windowSizes) {
            if (size.width <= room.width && size.height <= room.height) {
                modes.push_back(
                    DisplayMode(size.width, size.height, DisplayPixelFormat::RGBA32, false, -1, -1, -1));
            }
        }
    }
    modes.push_back(
        DisplayMode(framebufferWidth(), framebufferHeight(), DisplayPixelFormat::RGBA32, count == 0, -1, -1, -1));
}

DisplayWindow* SokolDisplay::implCreateWindow() {
    ylSokol_postResizeEvent(framebufferWidth(), framebufferHeight());
    return &shellWindow;
}

void SokolDisplay::implGetGraphicsDesc(GraphicsDesc* desc) const {
    desc->colorFormat = colorFormat;
    desc->depthFormat = depthFormat;
    desc->device = nativeDevice;
    desc->currentRenderPassDescriptor = currentRenderPassDescriptor;
    desc->currentDrawable = currentDrawable;
}

void SokolDisplay::onWindowResize(const SokolWindow*, int width, int height) {
    onResize(width, height, 0, 0);
}

SokolDisplay* SokolDisplay::createSokolDisplay(MetalBackEnd* backEnd, GraphicsPlumbingType type) {
    SokolDisplay* display = new SokolDisplay(backEnd, type);
    // Registers the destruction guard, then destroys the previous display.
    setInstance(display);
    ylSokol_displayInstance = display;
    entry_sokolEventCallback = ylSokol_eventCallback;
    ylSokol_resizeHandler = resizeCurrentDisplay;
    return display;
}

} // namespace yorla
