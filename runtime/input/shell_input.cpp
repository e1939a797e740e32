/*
 * Brings the application shell's events into the engine in two steps. The shell's callback
 * translates each event and appends it to a private global queue; a later dispatchEvents copies
 * that queue into the engine's and empties it, so events wait between the two. Resizes take a
 * separate path, which also tells a handler the new pixel size. Event times are moved from the
 * shell's clock to the runtime's on the way in. Because the queue is a global, its destructor runs
 * at process exit and must cope with a runtime that has already shut.
 */
#include "input/shell_input.h"

#include <algorithm>
#include <cmath>

#include "input/input_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_leak_check.h"
#include "yl_runtime/yl_runtime.h"
#include "yl_runtime/yl_time.h"

using namespace yorla;

yorla::ShellInputQueue ylSokol_inputEventQueue;
void (*ylSokol_resizeHandler)(int width, int height) = nullptr;

namespace {

// Translates by name, so the two enumerations need not share numbers. A value that is none of the
// three buttons stops the program.
MouseButton engineButton(YlShellMouseButton button) {
    switch (button) {
        case YlShellMouseButton::left:
            return MouseButton::Left;
        case YlShellMouseButton::middle:
            return MouseButton::Middle;
        case YlShellMouseButton::right:
            return MouseButton::Right;
        default:
            ylErr_callFatalHandler(__FILE__, __LINE__, "Shell mouse button event with button %d",
                                   static_cast<int>(button));
    }
}

// Scroll events use this too, so they also carry the pointer position; the button is left to the
// caller.
void fillPointer(InputEvent& event, const YlShellEvent& shellEvent) {
    event.mouse.x = input_truncate(shellEvent.mouseX);
    event.mouse.y = input_truncate(shellEvent.mouseY);
    event.device = k_shellMouse;
}

// The first four touches in the shell's order.
void fillTouches(InputEvent& event, const YlShellEvent& shellEvent) {
    int32_t count = shellEvent.numTouches;
    // Limits the count to the room in points: a negative count becomes 0, and touches beyond the
    // limit are dropped.
    count = count < 0 ? 0 : (count > k_inputMaxTouchPoints ? k_inputMaxTouchPoints : count);
    for (int32_t i = 0; i < count; ++i) {
        const YlShellTouchPoint& touch = shellEvent.touches[i];
        event.touch.points[i] = TouchPoint{touch.x, touch.y, touch.identifier};
        if (touch.changed) {
            // Bit i belongs to points[i]: if the first and third touches changed, the mask is 1 +
            // 4 = 5. Bits are only added, so the mask has to start at 0.
            event.touch.changedMask = static_cast<uint16_t>(event.touch.changedMask | (1u << i));
        }
    }
    event.touch.count = static_cast<uint16_t>(count);
    event.device = k_shellTouchscreen;
}

// A shell event's time (the shell's clock) on the runtime's clock: its age
// taken from the runtime's now. 0 (not known) stays 0; a time from before the
// runtime's start counts as at its start.
int64_t runtimeTimeOf(int64_t shellTime) {
    if (shellTime == 0) {
        return 0;
    }
    constexpr int64_t k_nanosPerSecond = 1000000000;
    // A time slightly ahead of the clock reading counts as age 0, so no event is dated in the
    // future.
    const int64_t age = std::max<int64_t>(ylShell_clockNanos() - shellTime, 0);
    const int64_t frequency = ylTime_clockFrequency();
    // Whole seconds and the remainder are converted apart, because age times frequency could
    // overflow 64 bits for a long age. With 10000000 ticks per second, an age of 1500000000 ns
    // gives 10000000 + 5000000 = 15000000 ticks.
    const int64_t ticks = age / k_nanosPerSecond * frequency + age % k_nanosPerSecond * frequency / k_nanosPerSecond;
    // The minimum is 1 because 0 means an unknown time.
    return std::max<int64_t>(ylTime_clocks() - ticks, 1);
}

int32_t roundToEven(double value) {
    // 2.5 becomes 2 and 3.5 becomes 4.
    double rounded = std::nearbyint(value); // the default rounding mode: to nearest, ties to even
    if (std::isnan(rounded)) {
        return 0;
    }
    // Clamped first, since converting a double outside the int32_t range is undefined behaviour;
    // the same holds for the NaN handled above.
    return rounded >= 2147483647.0 ? INT32_MAX
                                   : (rounded <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(rounded));
}

} // namespace

namespace yorla {

ShellInputQueue::ShellInputQueue() : EventQueue(k_capacity) {}

// While the runtime is up this body does nothing and the base destructor releases the storage.
ShellInputQueue::~ShellInputQueue() {
    if (!ylRuntime_initialized()) {
        // The allocator went with the runtime; the process is ending anyway.
        ylLeakCheck_ignore(ring()->buffer);
        // Cleared only after the leak check has been given the buffer's address; the base
        // destructor then finds nothing to release.
        ring()->allocator = nullptr;
        ring()->buffer = nullptr;
    }
}

InputResult YlSokolInput::openPlumbing(YlAllocator*, EventQueue& queue) {
    // Announced straight into the caller's queue, not the private one, and without asking whether
    // the hardware is present.
    for (InputDeviceHandle device : {k_shellKeyboard, k_shellMouse, k_shellTouchscreen}) {
        input_appendDeviceEvent(queue, InputDeviceEvent{InputDeviceEventKind::Connected, device.value, {}});
    }
    return InputResult::success();
}

void YlSokolInput::shutPlumbing() {
    // Events posted since the last dispatch are discarded with the storage.
    ylSokol_inputEventQueue.dispose();
}

bool YlSokolInput::setRelativeMouseMode(bool) {
    return false;
}

void YlSokolInput::dispatchEvents(EventQueue& queue) {
    // Copy first, then clear: the other order would lose the events, and without the clear the
    // next dispatch would deliver them again.
    ylSokol_inputEventQueue.copyEvents(queue);
    ylSokol_inputEventQueue.clear();
}

// Sets just the name and type; other fields of the record keep what the caller put there.
bool YlSokolInput::getDeviceDescription(InputDeviceHandle device, InputDevice* description) const {
    if (device == k_shellKeyboard) {
        description->name = "Keyboard";
        description->type = InputDeviceType::Keyboard;
    } else if (device == k_shellMouse) {
        description->name = "Mouse";
        description->type = InputDeviceType::Mouse;
    } else if (device == k_shellTouchscreen) {
        description->name = "Touchscreen";
        description->type = InputDeviceType::Touch;
    } else {
        return false;
    }
    return true;
}

void YlSokolInput::rumble(InputDeviceHandle, uint16_t, uint32_t) {}

const char* YlSokolInput::getKeyCodeName(KeyCode) const {
    return "";
}

InputOrigin YlSokolInput::getInputOrigin(InputDeviceHandle, InputEventType, int) const {
    return InputOrigin::Unknown;
}

} // namespace yorla

InputEvent ylSokol_resizeEvent(int32_t pixelWidth, int32_t pixelHeight, float scale) {
    // The division is done in double. A NaN scale also fails the comparison and counts as 1. At
    // scale 2, 2880 pixels give 1440 points, and 1001 pixels give 500.5, rounded to 500.
    double s = scale > 0.0f ? scale : 1.0;
    return InputEvent::fromWindowResize(roundToEven(pixelWidth / s), roundToEven(pixelHeight / s), pixelWidth,
                                        pixelHeight);
}

void ylSokol_postInputEvent(const InputEvent& event) {
    // Passed on as given: the clock conversion happens in ylSokol_eventCallback, not here.
    input_appendEvent(ylSokol_inputEventQueue, event);
}

void ylSokol_postResizeEvent(int32_t pixelWidth, int32_t pixelHeight) {
    ylSokol_postInputEvent(ylSokol_resizeEvent(pixelWidth, pixelHeight, ylShell_dpiScale()));
}

namespace {

// The input event a shell event kind becomes; false for kinds that post nothing.
bool inputTypeOf(YlShellEventType kind, InputEventType* type) {
    switch (kind) {
        case YlShellEventType::keyDown:
            *type = InputEventType::KeyDown;
            return true;
        case YlShellEventType::keyUp:
            *type = InputEventType::KeyUp;
            return true;
        case YlShellEventType::mouseDown:
            *type = InputEventType::MouseButtonDown;
            return true;
        case YlShellEventType::mouseUp:
            *type = InputEventType::MouseButtonUp;
            return true;
        case YlShellEventType::mouseScroll:
            *type = InputEventType::MouseScroll;
            return true;
        case YlShellEventType::mouseMove:
            *type = InputEventType::MouseMove;
            return true;
        case YlShellEventType::touchesBegan:
            *type = InputEventType::TouchBegan;
            return true;
        case YlShellEventType::touchesMoved:
            *type = InputEventType::TouchMoved;
            return true;
        case YlShellEventType::touchesEnded:
            *type = InputEventType::TouchEnded;
            return true;
        case YlShellEventType::touchesCancelled:
            *type = InputEventType::TouchCancelled;
            return true;
        // Listed one by one so that the default catches only unknown kinds. A kind added to the
        // shell must join a case here, or its first event stops the program. Resizes are handled
        // by the callback before it gets this far.
        case YlShellEventType::resized:
        case YlShellEventType::character:
        case YlShellEventType::mouseEnter:
        case YlShellEventType::mouseLeave:
        case YlShellEventType::iconified:
        case YlShellEventType::restored:
        case YlShellEventType::focused:
        case YlShellEventType::unfocused:
        case YlShellEventType::suspended:
        case YlShellEventType::resumed:
        case YlShellEventType::quitRequested:
        case YlShellEventType::clipboardPasted:
        case YlShellEventType::filesDropped:
            return false;
        default:
            ylErr_callFatalHandler(__FILE__, __LINE__, "Unknown shell event type %u",
                                   static_cast<unsigned>(kind));
    }
}

} // namespace

void ylSokol_eventCallback(const YlShellEvent* shellEvent) {
    const YlShellEvent& e = *shellEvent;
    if (e.type == YlShellEventType::resized) {
        // The event is queued before the handler runs, so anything the handler posts comes after
        // it.
        ylSokol_postResizeEvent(e.framebufferWidth, e.framebufferHeight);
        if (ylSokol_resizeHandler) {
            ylSokol_resizeHandler(e.framebufferWidth, e.framebufferHeight);
        }
        return;
    }
    InputEventType type;
    // The type is written only when this returns true, so it must not be read otherwise.
    if (!inputTypeOf(e.type, &type)) {
        return;
    }
    // Mouse moves keep this value as their button; only button events replace it.
    MouseButton button{255};
    if (type == InputEventType::MouseButtonDown || type == InputEventType::MouseButtonUp) {
        button = engineButton(e.mouseButton); // before anything is posted
    }
    // Written in place: a record built elsewhere and copied in costs a stalled wide read.
    InputEvent& event = input_newEvent(ylSokol_inputEventQueue, type);
    // Converted here rather than at dispatch, so waiting in the queue does not alter the event's
    // time.
    event.time = runtimeTimeOf(e.time);
    switch (type) {
        case InputEventType::KeyDown:
        case InputEventType::KeyUp:
            // A plain cast with no table between: the shell's key codes must use the same numbers
            // as KeyCode.
            event.key.key = static_cast<KeyCode>(e.keyCode);
            event.device = k_shellKeyboard;
            break;
        case InputEventType::MouseScroll:
            fillPointer(event, e);
            event.scroll.dx = e.scrollX;
            event.scroll.dy = e.scrollY;
            break;
        case InputEventType::MouseButtonDown:
        case InputEventType::MouseButtonUp:
        case InputEventType::MouseMove:
            fillPointer(event, e);
            event.mouse.button = button;
            break;
        // inputTypeOf yields ten types and six are handled above, so just the four touch types
        // arrive here. A new type needs its own case, or it would be filled in as touches.
        default:
            fillTouches(event, e);
            break;
    }
}
