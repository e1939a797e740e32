// The application shell's input back end: each shell event becomes an input
// event in a private queue that lives for the whole process, and each
// dispatch copies the queue out. Devices: the keyboard 0x20, the mouse 0x21
// and the touch screen 0x22. Main thread only.
#pragma once

#include <cstdint>

#include "input/input_plumbing.h"
#include "shell/yl_shell.h"

namespace yorla {

constexpr InputDeviceHandle k_shellKeyboard{0x20};
constexpr InputDeviceHandle k_shellMouse{0x21};
constexpr InputDeviceHandle k_shellTouchscreen{0x22};

class YlSokolInput : public InputPlumbing {
public:
    // Announces the three devices in `queue`; success.
    InputResult openPlumbing(YlAllocator* allocator, EventQueue& queue) override;
    // Releases the private queue's storage and empties it.
    void shutPlumbing() override;
    // Unsupported: false.
    bool setRelativeMouseMode(bool relative) override;
    // Copies the private queue into `queue`, then empties it.
    void dispatchEvents(EventQueue& queue) override;
    // Name and type of the three devices; other handles leave the record untouched.
    bool getDeviceDescription(InputDeviceHandle device, InputDevice* description) const override;
    // Does nothing.
    void rumble(InputDeviceHandle device, uint16_t strength, uint32_t duration) override;
    const char* getKeyCodeName(KeyCode key) const override;
    InputOrigin getInputOrigin(InputDeviceHandle device, InputEventType type, int code) const override;
};

// The private queue. It outlives the runtime: at process exit after the
// runtime has shut, its storage is left alone instead of released.
class ShellInputQueue : public EventQueue {
public:
    static constexpr uint32_t k_capacity = 19456; // 211 input events

    ShellInputQueue();
    ~ShellInputQueue();
};

} // namespace yorla

// Holds the shell's input until the next dispatch; its storage comes from the
// default allocator at the first post and grows when full.
extern yorla::ShellInputQueue ylSokol_inputEventQueue;
// Told the framebuffer size in pixels after a resize event was posted; null
// until the display sets it.
extern void (*ylSokol_resizeHandler)(int width, int height);

// Turns one shell event into an input event in the private queue, its time
// put on the runtime's clock (ylTime_clocks). Characters,
// pointer enter and leave and the window's own events post nothing; a button
// event without a button, or an unknown kind, stops the program.
void ylSokol_eventCallback(const YlShellEvent* event);
// The resize event of a drawable of pixelWidth x pixelHeight at `scale` pixels
// per point: the size in points rounded to nearest (ties to even), then the
// size in pixels. A scale that is not positive counts as 1.
yorla::InputEvent ylSokol_resizeEvent(int32_t pixelWidth, int32_t pixelHeight, float scale);
// Appends to the private queue, growing it when full.
void ylSokol_postInputEvent(const yorla::InputEvent& event);
// Posts the resize event at the shell's current scale.
void ylSokol_postResizeEvent(int32_t pixelWidth, int32_t pixelHeight);
