// Which physical button or axis of a gamepad feeds each of the engine's 15
// logical buttons and 6 logical axes, the dead zones of the sticks and
// triggers, and the one-line text form of a mapping ("a:b0,b:b1,...").
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/input_event.h"

namespace yorla {

struct GameControllerMapping {
    static constexpr int k_buttonCount = 15;
    static constexpr int k_axisCount = 6;
    static constexpr int k_deadZoneCount = 4;
    // "A", "B", "X", "Y", "Left Bumper", ... "Guide".
    static const char* const BUTTON_NAMES[k_buttonCount];
    // "Left Stick X", "Left Stick Y", "Right Stick X", "Right Stick Y", "Left Trigger", "Right Trigger".
    static const char* const AXIS_NAMES[k_axisCount];

    int32_t unreadInt;                    // 0 after init; nothing reads it
    int32_t axisSources[k_axisCount];     // physical index per logical axis; -1 none
    uint8_t axisIsButton[k_axisCount];    // the axis source is a button
    float deadZones[k_deadZoneCount];     // left stick, right stick, left trigger, right trigger; 0 to 1
    float unreadFloat;                    // -1 after init; nothing reads it
    int32_t buttonSources[k_buttonCount]; // physical index per logical button; -1 none
    uint8_t buttonIsAxis[k_buttonCount];  // the button source is an axis

    // Axis i from source i, button i from source i, no cross-kind flags, every
    // dead zone the default one.
    void init();

    // Gamepad buttons (6, 7) and axes (8): the raw number becomes the first
    // logical one fed by it, and an axis value passes its group's dead zone.
    // A raw number that feeds nothing, and any other type, stay unchanged.
    // The cross-kind flags are not consulted. Returns true.
    bool convertEvent(InputEvent& event) const;
    // The logical index fed by the raw number, or -1.
    int convertButton(int raw) const;
    int convertAxis(int raw) const;
    // The logical name, or "?".
    const char* convertButtonToString(int raw) const;
    const char* convertAxisToString(int raw) const;
    bool hasButton(GamepadButton button) const;
    bool hasAxis(GamepadAxis axis) const;
    // The highest source + 1 (0 when every source is -1).
    int getNumberOfButtons() const;
    int getNumberOfAxes() const;
    // Every source in -1 to count - 1 of its kind (a cross-kind source against
    // the other count) and every dead zone in 0 to 1.
    bool isValid(int numAxes, int numButtons) const;
    // Sources outside those ranges become -1; dead zones are clamped to 0 to 1 (NaN to 0).
    void fixValues(int numAxes, int numButtons);

    // The dead zone init gives, 0.25 at start. Not synchronised.
    static void setDefaultDeadZone(float deadZone);
    static float defaultDeadZone();
};

// Writes the text form, at most size - 1 characters and a NUL (nothing when
// size is 0). Returns false when the text was cut. 256 bytes hold every
// mapping whose sources are below 1000.
bool input_gamepadMappingToString(const GameControllerMapping& mapping, char* out, size_t size);
// Reads the text form into the mapping; true when the whole text was read.
// Entries applied before a failure stay applied; entries not named keep their values.
bool input_gamepadMappingFromString(const char* text, GameControllerMapping& mapping);

} // namespace yorla
