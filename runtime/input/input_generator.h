// A back end of virtual devices whose events come from an event generator,
// and the two generators: random soak-test input and a timed list of recorded
// events.
#pragma once

#include <cstdint>

#include "input/input_plumbing.h"
#include "yl_core/dynarray.h"
#include "yl_core/handle.h"

namespace yorla {

class InputGenerator : public InputPlumbing {
public:
    static constexpr uint32_t k_maxDevices = 32;

    // The generator is not owned.
    explicit InputGenerator(InputEventGenerator* generator);
    // Releases the device slots.
    ~InputGenerator() override;
    InputGenerator(const InputGenerator&) = delete;
    InputGenerator& operator=(const InputGenerator&) = delete;

    // A new device: a slot with the next generation of the device-handle
    // counter, the description {name, type}, and a pending connected event that
    // the next dispatch delivers. More than 32 devices stop the program.
    InputDeviceHandle addDevice(const char* name, InputDeviceType type);

    // Does nothing; success.
    InputResult openPlumbing(YlAllocator* allocator, EventQueue& queue) override;
    // Does nothing.
    void shutPlumbing() override;
    bool setRelativeMouseMode(bool relative) override;
    // The pending device events, then what the generator makes for the devices.
    void dispatchEvents(EventQueue& queue) override;
    // For a live handle of this generator; false for a null, stale or unknown one.
    bool getDeviceDescription(InputDeviceHandle device, InputDevice* description) const override;
    // Does nothing.
    void rumble(InputDeviceHandle device, uint16_t strength, uint32_t duration) override;
    const char* getKeyCodeName(KeyCode key) const override;
    InputOrigin getInputOrigin(InputDeviceHandle device, InputEventType type, int code) const override;

    uint32_t handles[k_maxDevices] = {};
    uint32_t handleCount = 0;
    InputDeviceEvent pending[k_maxDevices] = {};
    uint32_t pendingCount = 0;
    HandleArray<InputDevice, InputDeviceHandle> devices;
    InputEventGenerator* generator;
};

// Random input for soak tests: on about one call in ten, one event of a random
// kind for a random device, with random fields in range. The sequence follows
// from `state` alone. A full queue drops the event.
class MonkeyInput : public InputEventGenerator {
public:
    // Seeded from the calendar time in seconds.
    MonkeyInput();
    explicit MonkeyInput(uint64_t seed) : state(seed) {}

    void generateEvents(const InputDevice* devices, const uint32_t* handles, size_t deviceCount,
                        EventQueue& queue) override;

    uint64_t state;

private:
    uint64_t advance() { return state = state * 4561u + 51349u; }
};

// Recorded events replayed at their times (microseconds from the start). The
// devices given to generateEvents are not used: events keep their recorded
// device handles. A full queue stops the emission for that call.
class InputReplayer : public InputEventGenerator {
public:
    InputReplayer();
    InputReplayer(const InputReplayer&) = delete;
    InputReplayer& operator=(const InputReplayer&) = delete;

    // Times must be added in ascending order.
    void addEvent(long long timeMicroseconds, const InputEvent& event);
    void removeAllEvents();
    // The clock stops; playback starts again from the first event.
    void reset();
    // Reads the clock: the first reading starts it at 0.
    void advanceTime();
    void advanceTime(long long deltaMicroseconds);

    // Appends, in order, the events after the time emitted up to and not after
    // the current time (the clock is read first when the two are equal).
    void generateEvents(const InputDevice* devices, const uint32_t* handles, size_t deviceCount,
                        EventQueue& queue) override;

    DynArray<int64_t> times;
    DynArray<InputEvent> events;
    int64_t clockStart = 0;   // ticks; 0 while the clock has not started
    int64_t emittedUpTo = -1; // microseconds; before 0 so that an event at 0 is replayed
    int64_t currentTime = 0;  // microseconds
    bool logging = false;     // an info line for each call that emits
};

// Times and events without a clock.
class InputSequence {
public:
    InputSequence() = default;
    InputSequence(const InputSequence&) = delete;
    InputSequence& operator=(const InputSequence&) = delete;

    void addEvent(long long time, const InputEvent& event);
    void clear();

    DynArray<int64_t> times;
    DynArray<InputEvent> events;
};

} // namespace yorla
