// Input origins: a numbering of 189 physical controls of keyboards and of four
// gamepad families (PS4 1-41, Xbox One 42-69, Xbox 360 70-97, Steam 98-137,
// keyboard 138-188; 0 is Unknown), each with the name binding texts use; the
// conversions between origins, key codes, gamepad buttons and gamepad axes;
// and the parser of binding text. Constant data only: any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/input_event.h"

namespace yorla {

// 1 Xbox 360, 2 Xbox One; 0, 3 and 4 exist without an origin table; above 4 is
// a programming error.
enum class GamepadArchetype : uint32_t { Xbox360 = 1, XboxOne = 2 };

constexpr int k_inputOriginCount = 189;
constexpr int k_inputOriginFirstKeyboard = 138;
constexpr int k_inputOriginLastKeyboard = 188;

// The names as one block of NUL-terminated texts: name j starts at offset j
// and ends one byte (its NUL) before offset j + 1; name j is origin value j.
extern const char input_originNames[];
extern const uint16_t (&input_originNameOffsets)[k_inputOriginCount + 1];
extern const InputOrigin (&input_originNameValues)[k_inputOriginCount];

// Keyboard origins give their key code; every other origin 0.
KeyCode input_originToKeyCode(InputOrigin origin);
// The inverse on the 51 keyboard codes; any other code gives Unknown.
InputOrigin input_originFromKeyCode(KeyCode key);
// The gamepad button of a family's button origin, else -1.
int input_originToGamepadButton(InputOrigin origin);
// Despite its name: the gamepad axis of a stick direction or trigger-pull
// origin (0-5), else -1.
int input_originFromGamepadAxis(InputOrigin origin);

// Buttons 0 to 13 and axes 0 to 5 (a stick's axes give its Move origin); the
// event form takes button events (6, 7) and axis events (8). Anything else Unknown.
InputOrigin input_originFromXbox360Input(GamepadButton button);
InputOrigin input_originFromXbox360Input(GamepadAxis axis);
InputOrigin input_originFromXbox360Input(InputEventType type, int code);
InputOrigin input_originFromPS4Input(GamepadButton button);
InputOrigin input_originFromPS4Input(GamepadAxis axis);
InputOrigin input_originFromPS4Input(InputEventType type, int code);
// The origin minus 28: for Xbox 360 origins (70-97).
InputOrigin input_originXboxOneFromXbox360(InputOrigin origin);
// Archetype 1 the Xbox 360 origin, 2 the Xbox One one; inputs without an
// origin and archetypes 0, 3 and 4 Unknown. An archetype above 4 stops the program.
InputOrigin input_originFromGamepadInput(GamepadArchetype archetype, InputEventType type, int code);

// Splits the text at spaces only and writes, in order, the origin of each
// token equal to a name (A-Z folded), skipping tokens that match none (empty
// ones too); stops at the text's end or after `capacity` origins. Returns the
// number written. A null text writes nothing.
size_t input_parseOrigins(const char* text, InputOrigin* out, size_t capacity);

} // namespace yorla
