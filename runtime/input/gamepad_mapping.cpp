/*
 * Turns the raw button and axis numbers of gamepad events into logical ones, and reads and writes
 * a mapping as text. The source arrays are indexed by logical number and hold the raw one, so a
 * conversion searches them for the raw number and answers with the index; an axis value then also
 * passes a dead zone. One key table drives both the writer and the reader, so they agree on names
 * and slots. The fields have no initial values, so init comes first. The reader does not compare
 * sources with a device's counts; isValid and fixValues do that.
 */
#include "input/gamepad_mapping.h"

#include <cstdio>
#include <cstring>

namespace yorla {

namespace {

// Shared by all mappings, but init copies it, so a change reaches only mappings initialised
// afterwards.
float s_defaultDeadZone = 0.25f;

// Ties a name of the text form to an array slot. The index counts within the buttons or within the
// axes, so "a" and "leftx" both have index 0 and still name different slots.
struct MappingKey {
    const char* name;
    bool isButton;
    int index; // logical button or axis
};

// In the order the text is written.
constexpr MappingKey k_keys[] = {
    {"a", true, 0},
    {"b", true, 1},
    {"y", true, 3},
    {"x", true, 2},
    {"start", true, 7},
    {"guide", true, 14},
    {"back", true, 6},
    {"dpup", true, 10},
    {"dpleft", true, 12},
    {"dpdown", true, 11},
    {"dpright", true, 13},
    {"leftshoulder", true, 4},
    {"rightshoulder", true, 5},
    {"leftstick", true, 8},
    {"rightstick", true, 9},
    {"leftx", false, 0},
    {"lefty", false, 1},
    {"rightx", false, 2},
    {"righty", false, 3},
    {"lefttrigger", false, 4},
    {"righttrigger", false, 5},
};

// The longest key, rightshoulder, has 13 letters. The reader's buffer has exactly this size and
// holds no NUL, so a longer key in the table needs a larger value here.
constexpr int k_maxKeyLength = 13;
constexpr int k_maxValueLength = 4;

// Axes 0-1 the left stick, 2-3 the right stick, 4 the left trigger, 5 the right trigger.
constexpr int k_deadZoneOfAxis[GameControllerMapping::k_axisCount] = {0, 0, 1, 1, 2, 3};

// Values inside the dead zone become 0 and the rest is stretched, so that motion starts near 0 at
// the edge instead of with a jump. With a zone of 0.25, d is 8191 and s is 24577: 8191 gives 0,
// 20000 gives 11809 * 32768 / 24577 = 15744, and -32768 stays -32768.
int32_t applyDeadZone(int32_t value, float deadZone) {
    double scaled = static_cast<double>(deadZone) * 32767.0; // exact: no float rounding before the cut
    // Negated so that a NaN zone also ends here and leaves the value as it is, like a zone of 0 or
    // below.
    if (!(scaled >= 1.0)) {
        return value;
    }
    // Capped so that the divisor stays positive whatever the value.
    int64_t d = scaled >= 32767.0 ? 32767 : static_cast<int64_t>(scaled);
    int64_t s = 32768 - d;
    int64_t v = value;
    if (v > d) {
        return static_cast<int32_t>(((v - d) * 32768) / s);
    }
    if (v < -d) {
        return static_cast<int32_t>(((v + d) * 32768) / s);
    }
    return 0;
}

int firstMatch(const int32_t* sources, int count, int raw) {
    if (raw < 0) {
        return -1; // -1 marks a missing source, never a physical one
    }
    // When several logical entries share a raw number, the lowest index wins; the others are not
    // reached by a conversion.
    for (int i = 0; i < count; ++i) {
        if (sources[i] == raw) {
            return i;
        }
    }
    return -1;
}

int highestSource(const int32_t* sources, int count) {
    int highest = -1;
    for (int i = 0; i < count; ++i) {
        highest = sources[i] > highest ? sources[i] : highest;
    }
    return highest + 1;
}

bool inRange(int32_t source, int count) {
    return source >= -1 && source < count;
}

bool zoneInRange(float zone) {
    return zone >= 0.0f && zone <= 1.0f;
}

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

const MappingKey* findKey(const char* key, int length) {
    for (const MappingKey& entry : k_keys) {
        // The key has no NUL, so its length is compared first. That keeps memcmp within both
        // strings and stops "b" from matching "back".
        if (static_cast<int>(strlen(entry.name)) == length && memcmp(entry.name, key, length) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

// "aN" or "bN" with one to three digits: the kind letter and N.
bool parseSource(const char* value, int length, char* kind, int32_t* number) {
    if (length < 2 || (value[0] != 'a' && value[0] != 'b')) {
        return false;
    }
    int32_t n = 0;
    for (int i = 1; i < length; ++i) {
        if (value[i] < '0' || value[i] > '9') {
            return false;
        }
        // Cannot overflow: the reader passes at most four characters, so n ends at 999 or less.
        n = n * 10 + (value[i] - '0');
    }
    *kind = value[0];
    *number = n;
    return true;
}

// Applies one key and value pair. The mapping is written only after both parts were understood, so
// a refused pair changes nothing.
bool applyEntry(const char* key, int keyLength, const char* value, int valueLength,
                GameControllerMapping& mapping) {
    const MappingKey* entry = findKey(key, keyLength);
    if (!entry) {
        return false;
    }
    // For an axis the flag says "fed by a button", for a button "fed by an axis".
    int32_t source = -1;
    bool crossKind;
    char kind = 0;
    if (valueLength == 0) {
        crossKind = entry->isButton;
    } else if (value[0] == 'h') { // a hat: not supported, reads as none
        crossKind = !entry->isButton;
    } else if (parseSource(value, valueLength, &kind, &source)) {
        // The letter gives the kind of the source and the entry the kind of the target; the flag
        // is set when they differ. "a:a3" is an axis feeding a button (true == true), "leftx:b2" a
        // button feeding an axis (false == false), and "leftx:a0" sets no flag.
        crossKind = (kind == 'a') == entry->isButton;
    } else {
        return false;
    }
    if (entry->isButton) {
        mapping.buttonSources[entry->index] = source;
        mapping.buttonIsAxis[entry->index] = crossKind;
    } else {
        mapping.axisSources[entry->index] = source;
        mapping.axisIsButton[entry->index] = crossKind;
    }
    return true;
}

// Appends within a fixed buffer, always leaving it NUL-terminated.
struct BoundedText {
    char* out;
    size_t size;
    size_t length;
    bool cut;

    void append(const char* text) {
        for (; *text; ++text) {
            // One place is kept for the NUL: with size 4, "abcd" is stored as "abc" and cut is
            // set. A full buffer stays full, so later appends add nothing and the result is a
            // prefix of the whole text.
            if (length + 1 >= size) {
                cut = true;
                return;
            }
            out[length++] = *text;
            out[length] = '\0';
        }
    }
};

} // namespace

const char* const GameControllerMapping::BUTTON_NAMES[k_buttonCount] = {
    "A",          "B",           "X",       "Y",         "Left Bumper", "Right Bumper", "Back",  "Start",
    "Left Stick", "Right Stick", "DPad Up", "DPad Down", "DPad Left",   "DPad Right",   "Guide",
};

const char* const GameControllerMapping::AXIS_NAMES[k_axisCount] = {
    "Left Stick X", "Left Stick Y", "Right Stick X", "Right Stick Y", "Left Trigger", "Right Trigger",
};

void GameControllerMapping::init() {
    unreadInt = 0;
    for (int i = 0; i < k_axisCount; ++i) {
        axisSources[i] = i;
        axisIsButton[i] = false;
    }
    for (float& zone : deadZones) {
        zone = s_defaultDeadZone;
    }
    unreadFloat = -1.0f;
    for (int i = 0; i < k_buttonCount; ++i) {
        buttonSources[i] = i;
        buttonIsAxis[i] = false;
    }
}

// The event's number is raw on entry and logical on return, so an event may pass only once; a
// second pass would treat the logical number as a raw one.
bool GameControllerMapping::convertEvent(InputEvent& event) const {
    switch (event.type) {
        case InputEventType::GamepadButtonDown:
        case InputEventType::GamepadButtonUp: {
            int logical = convertButton(static_cast<int>(event.gamepad.button));
            if (logical >= 0) {
                event.gamepad.button = static_cast<GamepadButton>(logical);
            }
            break;
        }
        case InputEventType::GamepadAxisMoved: {
            int logical = convertAxis(static_cast<int>(event.axis.axis));
            if (logical >= 0) {
                event.axis.axis = static_cast<GamepadAxis>(logical);
                // The zone follows the logical axis: raw axis 2 feeding logical axis 4 uses
                // deadZones[2], the left trigger's.
                event.axis.value = applyDeadZone(event.axis.value, deadZones[k_deadZoneOfAxis[logical]]);
            }
            break;
        }
        default:
            break;
    }
    return true;
}

int GameControllerMapping::convertButton(int raw) const {
    return firstMatch(buttonSources, k_buttonCount, raw);
}

int GameControllerMapping::convertAxis(int raw) const {
    return firstMatch(axisSources, k_axisCount, raw);
}

const char* GameControllerMapping::convertButtonToString(int raw) const {
    int logical = convertButton(raw);
    return logical >= 0 ? BUTTON_NAMES[logical] : "?";
}

const char* GameControllerMapping::convertAxisToString(int raw) const {
    int logical = convertAxis(raw);
    return logical >= 0 ? AXIS_NAMES[logical] : "?";
}

bool GameControllerMapping::hasButton(GamepadButton button) const {
    // The cast turns a negative number into a very large index, so one comparison rejects both
    // ends.
    uint32_t index = static_cast<uint32_t>(button);
    return index < k_buttonCount && buttonSources[index] >= 0;
}

bool GameControllerMapping::hasAxis(GamepadAxis axis) const {
    uint32_t index = static_cast<uint32_t>(axis);
    return index < k_axisCount && axisSources[index] >= 0;
}

int GameControllerMapping::getNumberOfButtons() const {
    return highestSource(buttonSources, k_buttonCount);
}

int GameControllerMapping::getNumberOfAxes() const {
    return highestSource(axisSources, k_axisCount);
}

bool GameControllerMapping::isValid(int numAxes, int numButtons) const {
    for (int i = 0; i < k_axisCount; ++i) {
        // The flag decides which count applies. With 6 axes and 10 buttons, an axis source of 8
        // passes only when it is marked as a button.
        if (!inRange(axisSources[i], axisIsButton[i] ? numButtons : numAxes)) {
            return false;
        }
    }
    for (int i = 0; i < k_buttonCount; ++i) {
        if (!inRange(buttonSources[i], buttonIsAxis[i] ? numAxes : numButtons)) {
            return false;
        }
    }
    for (float zone : deadZones) {
        if (!zoneInRange(zone)) {
            return false;
        }
    }
    return true;
}

// Uses the same tests as isValid, so isValid holds afterwards for the same counts. The counts must
// not be negative: -1 itself would fail against a count of -1.
void GameControllerMapping::fixValues(int numAxes, int numButtons) {
    for (int i = 0; i < k_axisCount; ++i) {
        if (!inRange(axisSources[i], axisIsButton[i] ? numButtons : numAxes)) {
            axisSources[i] = -1;
        }
    }
    for (int i = 0; i < k_buttonCount; ++i) {
        if (!inRange(buttonSources[i], buttonIsAxis[i] ? numAxes : numButtons)) {
            buttonSources[i] = -1;
        }
    }
    for (float& zone : deadZones) {
        // NaN fails both comparisons and so falls through to 0.
        zone = zone > 1.0f ? 1.0f : (zone >= 0.0f ? zone : 0.0f);
    }
}

void GameControllerMapping::setDefaultDeadZone(float deadZone) {
    s_defaultDeadZone = deadZone;
}

float GameControllerMapping::defaultDeadZone() {
    return s_defaultDeadZone;
}

bool input_gamepadMappingToString(const GameControllerMapping& mapping, char* out, size_t size) {
    if (size == 0) {
        return false;
    }
    BoundedText text{out, size, 0, false};
    out[0] = '\0';
    bool first = true;
    for (const MappingKey& entry : k_keys) {
        if (!first) {
            text.append(",");
        }
        first = false;
        text.append(entry.name);
        text.append(":");
        int32_t source =
            entry.isButton ? mapping.buttonSources[entry.index] : mapping.axisSources[entry.index];
        // A missing source leaves the value empty, as in "guide:", which the reader turns back
        // into -1.
        if (source >= 0) {
            char value[16];
            snprintf(value, sizeof(value), "%c%d", entry.isButton ? 'b' : 'a', source);
            text.append(value);
        }
    }
    return !text.cut;
}

// A single pass that collects a key up to ":" and a value up to "," or the end, then applies the
// pair. Spaces are dropped anywhere, even inside a key. A repeated key keeps its last value, and a
// trailing comma fails because an empty entry follows it.
bool input_gamepadMappingFromString(const char* text, GameControllerMapping& mapping) {
    if (!text) {
        return false;
    }
    char key[k_maxKeyLength];
    char value[k_maxValueLength];
    int keyLength = 0;
    int valueLength = 0;
    bool inValue = false;
    for (const char* p = text;; ++p) {
        char c = *p;
        if (c == ' ') {
            continue;
        }
        if (c == ',' || c == '\0') {
            // An entry without ":" (an empty one too) fails the reading.
            if (!inValue || !applyEntry(key, keyLength, value, valueLength, mapping)) {
                return false;
            }
            if (c == '\0') {
                return true;
            }
            keyLength = valueLength = 0;
            inValue = false;
        } else if (c == ':' && !inValue) {
            inValue = true;
        } else if (!isLetterOrDigit(c)) {
            // A second ":" within one entry also ends here.
            return false;
        } else if (inValue) {
            if (valueLength == k_maxValueLength) {
                return false;
            }
            value[valueLength++] = c;
        } else {
            if (keyLength == k_maxKeyLength) {
                return false;
            }
            key[keyLength++] = c;
        }
    }
}

} // namespace yorla
