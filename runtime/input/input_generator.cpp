/*
 * Stands in for input hardware with devices made up by the program. InputGenerator registers the
 * devices and, on each dispatch, announces new ones and then asks its generator for events.
 * MonkeyInput answers with at most one random event per call, while InputReplayer sends stored
 * events whose time has come, by the real clock or by steps the caller sets.
 */
#include "input/input_generator.h"

#include <ctime>

#include "input/input_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_time.h"

namespace yorla {

namespace {

constexpr uint64_t k_monkeyTouchId = 0x05397FB100BC614EULL;

// The low 32 bits read as a signed number.
int32_t low32(uint64_t x) {
    return static_cast<int32_t>(static_cast<uint32_t>(x));
}

// Never negative.
int32_t positiveModulo(int32_t value, int32_t modulus) {
    // In C++ the remainder keeps the sign of value: -5 % 324 is -5, and adding 324 brings it to
    // 319.
    return (value % modulus + modulus) % modulus;
}

// x / 2^64, in [0, 1].
double unitFraction(uint64_t x) {
    return static_cast<double>(x) * 0x1p-64;
}

} // namespace

InputGenerator::InputGenerator(InputEventGenerator* generator_) : generator(generator_) {}

InputGenerator::~InputGenerator() {
    for (uint32_t i = 0; i < handleCount; ++i) {
        devices.release(InputDeviceHandle{static_cast<uint8_t>(handles[i])});
    }
}

InputDeviceHandle InputGenerator::addDevice(const char* name, InputDeviceType type) {
    if (handleCount == k_maxDevices) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "An input generator holds at most %u devices",
                               k_maxDevices);
    }
    InputDeviceHandle handle = devices.acquire();
    InputDevice* device = devices.get(handle);
    *device = InputDevice{};
    // Only the pointer is stored, so the text must outlive the device.
    device->name = name;
    device->type = type;
    handles[handleCount++] = handle.value;
    // Held back until the next dispatchEvents, as there is no queue to write to here.
    pending[pendingCount++] = InputDeviceEvent{InputDeviceEventKind::Connected, handle.value, {}};
    return handle;
}

InputResult InputGenerator::openPlumbing(YlAllocator*, EventQueue&) {
    return InputResult::success();
}

void InputGenerator::shutPlumbing() {}

bool InputGenerator::setRelativeMouseMode(bool) {
    return true;
}

void InputGenerator::dispatchEvents(EventQueue& queue) {
    // Announcements go first, so a reader learns of a device before its events arrive.
    for (uint32_t i = 0; i < pendingCount; ++i) {
        input_appendDeviceEvent(queue, pending[i]);
    }
    pendingCount = 0;
    // Slots are taken in order and never given back, so slot i holds handles[i].
    generator->generateEvents(devices.itemAt(0), handles, handleCount, queue);
}

bool InputGenerator::getDeviceDescription(InputDeviceHandle device, InputDevice* description) const {
    if (!devices.isValid(device)) {
        return false;
    }
    *description = *devices.get(device);
    return true;
}

void InputGenerator::rumble(InputDeviceHandle, uint16_t, uint32_t) {}

const char* InputGenerator::getKeyCodeName(KeyCode) const {
    return "";
}

InputOrigin InputGenerator::getInputOrigin(InputDeviceHandle, InputEventType, int) const {
    return InputOrigin::Unknown;
}

// Seeded from the current time, so two objects made at the same time() value start alike.
MonkeyInput::MonkeyInput() : state(static_cast<uint64_t>(time(nullptr)) * 4561u + 234202789u) {}

void MonkeyInput::generateEvents(const InputDevice* devices, const uint32_t* handles, size_t deviceCount,
                                 EventQueue& queue) {
    // With evenly spread numbers, about one call in ten goes on to make an event.
    if (unitFraction(advance()) > 0.1) {
        return;
    }
    uint64_t x = advance();
    if (deviceCount == 0) {
        return;
    }
    size_t index = static_cast<uint32_t>(x) % deviceCount;
    InputEvent event{};
    switch (devices[index].type) {
        case InputDeviceType::Keyboard:
            event.type = (advance() & 1) ? InputEventType::KeyUp : InputEventType::KeyDown;
            event.key.key = static_cast<KeyCode>(positiveModulo(low32(advance()), 324));
            break;
        case InputDeviceType::Mouse:
            // One payload for all four mouse types: a button's byte is the low byte of dx.
            event.type = static_cast<InputEventType>(2 + (advance() & 3));
            event.scroll.x = positiveModulo(low32(advance()), 1921);
            event.scroll.y = positiveModulo(low32(advance()), 1081);
            // Drawn and thrown away; without this call dx and dy would get other numbers of the
            // sequence.
            advance();
            // 5 / 2^62 equals 20 / 2^64, so the result runs from -10 to 10; a draw of 2^63 gives
            // 0.
            event.scroll.dx = static_cast<float>(static_cast<double>(advance()) * 5.0 * 0x1p-62 - 10.0);
            event.scroll.dy = static_cast<float>(static_cast<double>(advance()) * 5.0 * 0x1p-62 - 10.0);
            break;
        case InputDeviceType::Gamepad: {
            int32_t t = positiveModulo(low32(advance()), 3);
            event.type = static_cast<InputEventType>(6 + t);
            int32_t code = positiveModulo(low32(advance()), 17);
            if (event.type == InputEventType::GamepadAxisMoved) {
                event.axis.axis = static_cast<GamepadAxis>(code);
                event.axis.value = static_cast<int32_t>(advance() & 0xFFFF) - 32768;
            } else {
                event.gamepad.button = static_cast<GamepadButton>(code);
            }
            break;
        }
        case InputDeviceType::Touch: {
            static constexpr InputEventType k_touchTypes[4] = {
                InputEventType::TouchBegan, InputEventType::TouchEnded, InputEventType::TouchMoved,
                InputEventType::TouchCancelled};
            event.type = k_touchTypes[advance() & 3];
            TouchPoint& point = event.touch.points[0];
            point.x = static_cast<float>(unitFraction(advance()) * 1920.0);
            point.y = static_cast<float>(unitFraction(advance()) * 1080.0);
            // One fixed id makes every random touch the same finger.
            point.id = k_monkeyTouchId;
            break;
        }
        default:
            ylErr_callFatalHandler(__FILE__, __LINE__, "Virtual input device of unknown type %d",
                                   static_cast<int>(devices[index].type));
    }
    // Set for every type: the two fields start at byte 64, past the other payloads of at most 16
    // bytes, so a key or axis value is not overwritten.
    event.touch.count = 1;
    event.touch.changedMask = 1;
    event.device = InputDeviceHandle{static_cast<uint8_t>(handles[index])};
    queue.tryEnqueueEvent(&event, sizeof(InputEvent), static_cast<int16_t>(event.type));
}

InputReplayer::InputReplayer() = default;

// Events must be added in ascending time order, because generateEvents stops at the first one that
// is still to come.
void InputReplayer::addEvent(long long timeMicroseconds, const InputEvent& event) {
    times.push_back(timeMicroseconds);
    events.push_back(event);
}

void InputReplayer::removeAllEvents() {
    times.clear();
    events.clear();
}

// The -1 lets events at time 0 through, as generateEvents skips times up to emittedUpTo. A
// clockStart of 0 means the clock has not been started.
void InputReplayer::reset() {
    clockStart = 0;
    emittedUpTo = -1;
    currentTime = 0;
}

void InputReplayer::advanceTime() {
    int64_t now = ylTime_clocks();
    if (clockStart == 0) {
        clockStart = now;
        currentTime = 0;
    } else {
        currentTime = ylTime_microsFromClocks(now - clockStart);
    }
}

void InputReplayer::advanceTime(long long deltaMicroseconds) {
    currentTime += deltaMicroseconds;
}

void InputReplayer::generateEvents(const InputDevice*, const uint32_t*, size_t, EventQueue& queue) {
    // Equal values mean the time has not moved since the last call, so the clock moves it; after a
    // caller's own step they differ and the clock is left alone. After reset, -1 and 0 differ too,
    // so the first call plays time 0 without starting the clock.
    if (emittedUpTo == currentTime) {
        advanceTime();
    }
    uint32_t i = 0;
    while (i < times.count() && times[i] <= emittedUpTo) {
        ++i;
    }
    size_t emitted = 0;
    // Takes times after emittedUpTo, up to and including currentTime: with 16000 and 33000, an
    // event at 16000 is skipped, one at 33000 is due and one at 40000 waits.
    for (; i < times.count() && times[i] <= currentTime; ++i) {
        const InputEvent& event = events[i];
        if (!queue.tryEnqueueEvent(&event, sizeof(InputEvent), static_cast<int16_t>(event.type))) {
            break;
        }
        ++emitted;
    }
    emittedUpTo = currentTime;
    if (logging && emitted > 0) {
        ylLog_format(0, YL_LOG_INFO, "%zu input events generated (%dms)", emitted,
                     static_cast<int>(currentTime / 1000));
    }
}

// Entry i of times belongs to entry i of events, so both grow together here and are emptied
// together in clear.
void InputSequence::addEvent(long long time, const InputEvent& event) {
    times.push_back(time);
    events.push_back(event);
}

void InputSequence::clear() {
    times.clear();
    events.clear();
}

} // namespace yorla
