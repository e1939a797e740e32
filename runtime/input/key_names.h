// Display names of key codes (323 slots, 135 named), mouse buttons and
// gamepad buttons, and of the code of a key or button event. Constant data
// only: any thread.
#pragma once

#include <cstddef>

#include "input/input_event.h"

namespace yorla {

constexpr int k_keyCodeSlots = 323; // codes 0 to 322
constexpr int k_keyCodeNameCount = 135;

struct KeyCodeName {
    KeyCode code;
    const char* name;
};
// The named codes in ascending order.
extern const KeyCodeName keyCode_names[k_keyCodeNameCount];

// The name, or null for a code without one (and for every code outside 0 to 322).
const char* keyCode_getName(KeyCode key);
// The first code whose name equals the text exactly (letter case counts); 0 when none or null.
KeyCode keyCode_fromName(const char* name);
// The character a key types: the code itself for 32 to 122, '0' to '9' for the
// keypad digits, the keypad's operators and point, 0 for everything else.
char keyCode_getASCII(KeyCode key);
// "A", "B", ... "Guide"; a button above 14 stops the program.
const char* input_getGamepadButtonName(GamepadButton button);
// Key events (0, 1): the key's name; mouse button events (2, 3): the button's
// name below 8, else null; gamepad button events (6, 7): the button's name (a
// code above 14 stops the program); any other type null.
const char* input_codeToString(InputEventType type, int code);

} // namespace yorla
