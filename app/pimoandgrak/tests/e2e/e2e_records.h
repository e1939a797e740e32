// The driver's record files. Every line is keyed by a world: its index in the
// level script and the frames counted from its awake (0 is its first frame);
// before any world runs, -1 and the driver's own frame count.
//
// Events (--record, --replay), one per line:
//   <world> <frame> finger down|up <x> <y>
//   <world> <frame> key down|up <code>
// Checksums (--checksums), one per running world and frame:
//   <world> <frame> <CRC-32 of its components, 8 hex digits>
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct EventRecord {
    enum Kind { fingerDown, fingerUp, keyDown, keyUp };

    int32_t world = 0;
    int64_t frame = 0;
    Kind kind = fingerDown;
    float x = 0.0f; // fingers, pixels
    float y = 0.0f;
    uint32_t key = 0; // keys

    bool operator==(const EventRecord&) const = default;
};

// The line without its newline; positions keep every bit of the float.
std::string formatEvent(const EventRecord& record);
std::string formatChecksum(int32_t world, int64_t frame, uint32_t crc);

// The events of a record file. False with `error` set to "line <n>: <why>"
// at the first line that is not an event; blank lines are skipped.
bool parseEvents(const std::string& text, std::vector<EventRecord>* records, std::string* error);

} // namespace e2e
