/*
 * Puts an event filter between a back end and its reader, and simulates touches from mouse input.
 * InputFilter lets the wrapped back end write into its own queue, runs the filter from there into
 * the caller's queue, then empties its own. MouseTouchFilter keeps state between calls: window
 * size, last pointer position, held points and the button held alone. It passes on each entry
 * first, then lets mouse entries change the held points and queues touch events that list them.
 */
#include "input/input_filter.h"

#include "input/input_internal.h"

namespace yorla {

InputFilter::InputFilter(InputEventFilter* filter_, InputPlumbing* wrapped_)
    : filter(filter_), wrapped(wrapped_), queue(k_queueCapacity) {}

InputResult InputFilter::openPlumbing(YlAllocator* allocator, EventQueue& out) {
    // The queue needs its allocator before the wrapped back end writes its opening events into it.
    queue.setAllocator(allocator);
    InputResult result = wrapped->openPlumbing(allocator, queue);
    filter->filterEvents(queue, out);
    queue.clear();
    return result;
}

void InputFilter::shutPlumbing() {
    wrapped->shutPlumbing();
    queue.dispose();
}

bool InputFilter::setRelativeMouseMode(bool relative) {
    return wrapped->setRelativeMouseMode(relative);
}

void InputFilter::dispatchEvents(EventQueue& out) {
    wrapped->dispatchEvents(queue);
    filter->filterEvents(queue, out);
    queue.clear();
}

bool InputFilter::getDeviceDescription(InputDeviceHandle device, InputDevice* description) const {
    return wrapped->getDeviceDescription(device, description);
}

void InputFilter::rumble(InputDeviceHandle device, uint16_t strength, uint32_t duration) {
    wrapped->rumble(device, strength, duration);
}

const char* InputFilter::getKeyCodeName(KeyCode key) const {
    return wrapped->getKeyCodeName(key);
}

InputOrigin InputFilter::getInputOrigin(InputDeviceHandle device, InputEventType type, int code) const {
    return wrapped->getInputOrigin(device, type, code);
}

// Edges count as inside: at width 800, x = 800 is in and 801 is out. Until a resize arrives both
// sizes are 0, so a press anywhere but (0, 0) begins no touch.
bool MouseTouchFilter::outsideWindow(float x, float y) const {
    return x < 0.0f || x > static_cast<float>(windowWidth) || y < 0.0f ||
           y > static_cast<float>(windowHeight);
}

void MouseTouchFilter::appendTouches(EventQueue& out, InputEventType type, uint16_t changedMask,
                                     const InputEvent& from) const {
    InputEvent touch{};
    for (int32_t i = 0; i < count; ++i) {
        touch.touch.points[i] = TouchPoint{points[i].x, points[i].y, static_cast<uint64_t>(points[i].id)};
    }
    touch.touch.count = static_cast<uint16_t>(count);
    touch.touch.changedMask = changedMask;
    touch.type = type;
    touch.device = from.device;
    touch.time = from.time;
    input_appendEvent(out, touch);
}

void MouseTouchFilter::beginTouch(float x, float y, MouseButton button, const InputEvent& from,
                                  EventQueue& out) {
    int32_t i = count;
    if (i < k_inputMaxTouchPoints) {
        // Touches begun at one spot would coincide, and pinch could not part them, as it scales
        // distances from their mean. A third touch begun at (100, 100) therefore starts at (120,
        // 80).
        float offset = 10.0f * static_cast<float>(i);
        points[i] = Point{x + offset, y - offset, button, (i + 1) ^ from.device.value};
        count = i + 1;
        appendTouches(out, InputEventType::TouchBegan, static_cast<uint16_t>(1u << i), from);
    }
}

// Foretells what press and release will do, so its tests must match theirs. An empty alone equals
// no button.
bool MouseTouchFilter::mouseOnly(const InputEvent& event, bool release) const {
    if (release) {
        return alone == event.mouse.button;
    }
    return event.mouse.button != MouseButton::Left && count == 0 && !alone &&
           !outsideWindow(static_cast<float>(event.mouse.x), static_cast<float>(event.mouse.y));
}

void MouseTouchFilter::press(const InputEvent& event, EventQueue& out) {
    float x = static_cast<float>(event.mouse.x);
    float y = static_cast<float>(event.mouse.y);
    if (outsideWindow(x, y)) {
        return;
    }
    // move ignores motion while nothing is held, so the press must set the position from which the
    // next motion is measured.
    lastX = x;
    lastY = y;
    if (event.mouse.button != MouseButton::Left && count == 0 && !alone) {
        alone = event.mouse.button;
        return;
    }
    // With right held alone, a left press at (100, 100) begins right's touch there and then left's
    // at (110, 90).
    if (alone) {
        // A second button held: the first joins the gesture where the pointer is now.
        beginTouch(x, y, *alone, event, out);
        alone.reset();
    }
    beginTouch(x, y, event.mouse.button, event, out);
}

void MouseTouchFilter::release(const InputEvent& event, EventQueue& out) {
    if (alone == event.mouse.button) {
        alone.reset();
        return;
    }
    int32_t i = 0;
    while (i < count && points[i].button != event.mouse.button) {
        ++i;
    }
    // No touch belongs to this button, for example because its press was outside the window or a
    // move cancelled the touches.
    if (i == count) {
        return;
    }
    float x = static_cast<float>(event.mouse.x);
    float y = static_cast<float>(event.mouse.y);
    points[i].x = x;
    points[i].y = y;
    InputEventType type = outsideWindow(x, y) ? InputEventType::TouchCancelled : InputEventType::TouchEnded;
    // Sent before the point is removed, so the event still lists it: releasing the second of three
    // gives count 3 and mask 2. Only then does the third move down a slot.
    appendTouches(out, type, static_cast<uint16_t>(1u << i), event);
    for (int32_t j = i + 1; j < count; ++j) {
        points[j - 1] = points[j];
    }
    --count;
    points[count] = Point{};
}

void MouseTouchFilter::move(const InputEvent& event, EventQueue& out) {
    if (count == 0) {
        return;
    }
    float x = static_cast<float>(event.mouse.x);
    float y = static_cast<float>(event.mouse.y);
    for (int32_t i = 0; i < count; ++i) {
        points[i].x += x - lastX;
        points[i].y += y - lastY;
    }
    // The pointer decides, not the points, which may lie outside through their offset or a pinch.
    // The mask marks every held point: three held give 7.
    bool cancelled = outsideWindow(x, y);
    appendTouches(out, cancelled ? InputEventType::TouchCancelled : InputEventType::TouchMoved,
                  static_cast<uint16_t>((1u << count) - 1), event);
    if (cancelled) {
        count = 0;
    }
    lastX = x;
    lastY = y;
}

void MouseTouchFilter::pinch(const InputEvent& event, EventQueue& out) {
    if (count < 2) {
        return;
    }
    // The mean is taken before any point moves, so all scale about one centre. Each distance is
    // multiplied by 1 + dx: x of 100 and 110 with dx 0.5 become 97.5 and 112.5.
    float cx = 0.0f;
    float cy = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        cx += points[i].x;
        cy += points[i].y;
    }
    cx /= static_cast<float>(count);
    cy /= static_cast<float>(count);
    float dx = event.scroll.dx;
    for (int32_t i = 0; i < count; ++i) {
        points[i].x += (points[i].x - cx) * dx;
        points[i].y += (points[i].y - cy) * dx;
    }
    appendTouches(out, InputEventType::TouchMoved, static_cast<uint16_t>((1u << count) - 1), event);
}

void MouseTouchFilter::filterEvents(EventQueue& in, EventQueue& out) {
    InputEvent event;
    InputDeviceEvent device;
    for (int type; (type = input_takeEntry(in, event, device)) >= 0;) {
        if (type > k_inputLastEventType) {
            input_appendDeviceEvent(out, device, type);
            continue;
        }
        InputEvent passed = event;
        const bool up = type == static_cast<int>(InputEventType::MouseButtonUp);
        // Must be asked before press or release runs below, since they change alone and count:
        // release clears alone, and the match would be lost.
        if ((up || type == static_cast<int>(InputEventType::MouseButtonDown)) && mouseOnly(event, up)) {
            passed.flags |= k_inputEventMouseOnly;
        }
        input_appendEvent(out, passed, type);
        switch (type) {
            case static_cast<int>(InputEventType::WindowResize):
                // Takes effect at once, so later presses in the same batch are tested against the
                // new size.
                windowWidth = event.resize.width;
                windowHeight = event.resize.height;
                break;
            case static_cast<int>(InputEventType::MouseButtonDown):
                press(event, out);
                break;
            case static_cast<int>(InputEventType::MouseButtonUp):
                release(event, out);
                break;
            case static_cast<int>(InputEventType::MouseMove):
                move(event, out);
                break;
            case static_cast<int>(InputEventType::MouseScroll):
                pinch(event, out);
                break;
            default:
                break;
        }
    }
}

} // namespace yorla
