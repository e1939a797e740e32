// Shared by the input tests: queue entries read out as plain records, and a
// back end that records what it is asked and answers as it is told.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/input_event.h"
#include "input/input_plumbing.h"
#include "yl_core/event_queue.h"

namespace yorla {

// One queue entry: its type and the record it held.
struct Entry {
    // Decides which of the two records below is in use; the other one carries nothing to compare.
    int type;
    InputEvent event;        // types 0 to 14
    InputDeviceEvent device; // types above 14
};

// Drains the queue.
inline std::vector<Entry> drain(EventQueue& queue) {
    // Entries come out in queue order, so a test can compare them by index. The queue is left
    // empty, which lets the same queue serve the next step.
    std::vector<Entry> entries;
    while (!queue.isEmpty()) {
        Entry entry{};
        // The type has to be known before anything is consumed, because it decides both the record
        // to fill and the size to ask for.
        entry.type = queue.peekEvent();
        if (entry.type > k_inputLastEventType) {
            queue.consumeEvent(&entry.device, sizeof(InputDeviceEvent));
        } else {
            queue.consumeEvent(&entry.event, sizeof(InputEvent));
        }
        entries.push_back(entry);
    }
    return entries;
}

inline InputDeviceEvent connected(uint8_t handle) {
    return InputDeviceEvent{InputDeviceEventKind::Connected, handle, {}};
}

inline InputDeviceEvent disconnected(uint8_t handle) {
    return InputDeviceEvent{InputDeviceEventKind::Disconnected, handle, {}};
}

// The queue entry's type is taken from the event itself, so drain picks the record that was really
// written.
inline void post(EventQueue& queue, const InputEvent& event) {
    queue.enqueueEvent(&event, sizeof(InputEvent), static_cast<int16_t>(event.type));
}

// Works with drain as long as the kinds are numbered above k_inputLastEventType; a lower one would
// be read back as an InputEvent.
inline void post(EventQueue& queue, const InputDeviceEvent& event) {
    queue.enqueueEvent(&event, sizeof(InputDeviceEvent), static_cast<int16_t>(event.kind));
}

// Starts from a zeroed event, so fields not set here, such as time and flags, compare equal to
// those of another event built the same way.
inline InputEvent mouseEvent(InputEventType type, int32_t x, int32_t y, uint8_t button, uint8_t device) {
    InputEvent event{};
    event.type = type;
    event.mouse.x = x;
    event.mouse.y = y;
    event.mouse.button = MouseButton{button};
    event.device = InputDeviceHandle{device};
    return event;
}

// fromKey fills in the key part; the device is set afterwards because it is not among fromKey's
// arguments.
inline InputEvent keyEvent(InputEventType type, uint32_t key, uint8_t device) {
    InputEvent event = InputEvent::fromKey(KeyCode{key}, type);
    event.device = InputDeviceHandle{device};
    return event;
}

// Compares every byte, including parts that the event's type does not use. An expected event
// should therefore start as a copy of the one sent, with just the expected differences applied.
inline bool sameBytes(const InputEvent& a, const InputEvent& b) {
    return memcmp(&a, &b, sizeof(InputEvent)) == 0;
}

// Expected records written out by hand as bytes: zeros with the listed values at their offsets.
struct Field {
    // Counted in bytes from the start of the record.
    size_t offset;
    std::vector<uint8_t> bytes;
};

// The type of the argument fixes the width, so pass exactly the field's type: a uint16_t gives two
// bytes, an int64_t eight. Bytes are in the machine's own order, and T must be trivially copyable.
template <class T> std::vector<uint8_t> bytesOf(T value) {
    std::vector<uint8_t> bytes(sizeof(T));
    memcpy(bytes.data(), &value, sizeof(T));
    return bytes;
}

// Each field must end within bytes, since the vector is not grown here. Where fields overlap, the
// later one in the list wins.
inline void writeFields(std::vector<uint8_t>& bytes, const std::vector<Field>& fields) {
    for (const Field& field : fields) {
        memcpy(bytes.data() + field.offset, field.bytes.data(), field.bytes.size());
    }
}

// Full record size even when few fields are listed, so comparing it with bytesOfRecord also checks
// that everything unlisted is zero.
inline std::vector<uint8_t> recordImage(const std::vector<Field>& fields) {
    std::vector<uint8_t> bytes(sizeof(InputEvent), 0);
    writeFields(bytes, fields);
    return bytes;
}

inline std::vector<uint8_t> bytesOfRecord(const InputEvent& event) {
    std::vector<uint8_t> bytes(sizeof(InputEvent));
    memcpy(bytes.data(), &event, sizeof(InputEvent));
    return bytes;
}

// A back end whose answers are set by the test and whose calls are recorded
// in a shared log as "<name>.<operation>".
class FakePlumbing : public InputPlumbing {
public:
    // Both pointers are kept, not copied, so the name and the log must outlive the fake. Several
    // fakes can share one log, which then shows the order of calls across them. A null log turns
    // logging off.
    FakePlumbing(const char* name_, std::vector<std::string>* log_) : name(name_), log(log_) {}

    // Posts the prepared entries whatever openResult says, so a back end that posts events and
    // then fails to open can be played too.
    InputResult openPlumbing(YlAllocator* allocator, EventQueue& queue) override {
        record("open");
        openedWith = allocator;
        for (const Entry& entry : toPost) {
            postEntry(queue, entry);
        }
        // Each prepared entry is posted once; without this the next dispatch would send it again.
        toPost.clear();
        return openResult;
    }
    void shutPlumbing() override { record("shut"); }
    // The requested mode is not logged, just the fact of the call.
    bool setRelativeMouseMode(bool) override {
        record("relative");
        return relativeAnswer;
    }
    void dispatchEvents(EventQueue& queue) override {
        record("dispatch");
        for (const Entry& entry : toPost) {
            postEntry(queue, entry);
        }
        toPost.clear();
    }
    // The first device with the handle wins. For an unknown handle the description is left
    // untouched and the answer is false.
    bool getDeviceDescription(InputDeviceHandle device, InputDevice* description) const override {
        record("describe");
        for (const Owned& owned : devices) {
            if (owned.handle == device.value) {
                description->name = owned.name;
                description->type = owned.type;
                description->mapping = owned.mapping;
                return true;
            }
        }
        return false;
    }
    // Kept in rumbles with its arguments rather than in the log, so a test that compares the whole
    // log won't see it.
    void rumble(InputDeviceHandle device, uint16_t strength, uint32_t duration) override {
        rumbles.push_back({device.value, strength, duration});
    }
    const char* getKeyCodeName(KeyCode) const override { return keyName; }
    InputOrigin getInputOrigin(InputDeviceHandle device, InputEventType type, int code) const override {
        originQueries.push_back({device.value, static_cast<int>(type), code});
        return origin;
    }

    // Stores the name and mapping pointers as given; they must stay valid for as long as the
    // device can be described.
    void addDevice(uint8_t handle, const char* deviceName, InputDeviceType type,
                   GameControllerMapping* mapping = nullptr) {
        devices.push_back({handle, deviceName, type, mapping});
    }
    // Nothing reaches a queue yet: the entry waits in toPost until the next openPlumbing or
    // dispatchEvents.
    void queueEvent(const InputEvent& event) {
        toPost.push_back(Entry{static_cast<int>(event.type), event, {}});
    }
    void queueDevice(const InputDeviceEvent& event) {
        toPost.push_back(Entry{static_cast<int>(event.kind), InputEvent{}, event});
    }

    struct Owned {
        uint8_t handle;
        const char* name;
        InputDeviceType type;
        GameControllerMapping* mapping;
    };
    struct Rumble {
        uint8_t device;
        uint16_t strength;
        uint32_t duration;
        bool operator==(const Rumble&) const = default;
    };
    struct OriginQuery {
        uint8_t device;
        int type;
        int code;
        bool operator==(const OriginQuery&) const = default;
    };

    const char* name;
    std::vector<std::string>* log;
    InputResult openResult = InputResult::success();
    bool relativeAnswer = true;
    const char* keyName = "";
    InputOrigin origin = InputOrigin::Unknown;
    YlAllocator* openedWith = nullptr;
    std::vector<Entry> toPost;
    std::vector<Owned> devices;
    std::vector<Rumble> rumbles;
    // Mutable because getInputOrigin is const and still has to note what it was asked.
    mutable std::vector<OriginQuery> originQueries;

private:
    void record(const char* operation) const {
        if (log) {
            log->push_back(std::string(name) + "." + operation);
        }
    }
    // The counterpart of drain: the same threshold picks the record and its size, so entries
    // posted here read back unchanged.
    static void postEntry(EventQueue& queue, const Entry& entry) {
        if (entry.type > k_inputLastEventType) {
            queue.enqueueEvent(&entry.device, sizeof(InputDeviceEvent), static_cast<int16_t>(entry.type));
        } else {
            queue.enqueueEvent(&entry.event, sizeof(InputEvent), static_cast<int16_t>(entry.type));
        }
    }
};

} // namespace yorla
