/*
 * Translates between numbered physical controls, their names, key codes, gamepad buttons and
 * gamepad axes, using tables built at compile time. The order of the names in one text block
 * defines the origin numbers, and the button, axis and key tables repeat those numbers, so the
 * block and the tables must change together. makeNameTables finds where each name starts, and
 * makeLookups inverts the button and axis rows so that lookups by origin are plain array reads.
 * Event conversions go through the per-family button and axis functions, while input_parseOrigins
 * searches the names directly.
 */
#include "input/input_origin.h"

#include <cstring>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

// clang-format off
#define YL_NAME(text) text "\0"
// The order inside these macros fixes origin numbers: a stick takes six in a row, so PS4Left gives
// Move 22, Click 23, Up 24, Down 25, Left 26 and Right 27.
#define YL_STICK_NAMES(stick)                                                                                \
    YL_NAME(stick "StickMove")                                                                               \
    YL_NAME(stick "StickClick")                                                                              \
    YL_NAME(stick "StickUp")                                                                                 \
    YL_NAME(stick "StickDown") YL_NAME(stick "StickLeft") YL_NAME(stick "StickRight")
#define YL_TRIGGER_NAMES(family)                                                                             \
    YL_NAME(family "LeftTriggerPull")                                                                        \
    YL_NAME(family "LeftTriggerClick") YL_NAME(family "RightTriggerPull") YL_NAME(family "RightTriggerClick")
#define YL_DPAD_NAMES(family)                                                                                \
    YL_NAME(family "DPadUp") YL_NAME(family "DPadDown") YL_NAME(family "DPadLeft") YL_NAME(family "DPadRight")
#define YL_FACE_NAMES(family)                                                                                \
    YL_NAME(family "ButtonA")                                                                                \
    YL_NAME(family "ButtonB")                                                                                \
    YL_NAME(family "ButtonX") YL_NAME(family "ButtonY") YL_NAME(family "LeftBumper") YL_NAME(family "RightBumper")
#define YL_PAD_NAMES(family, pad)                                                                            \
    YL_NAME(family pad "PadTouch") YL_NAME(family pad "PadSwipe") YL_NAME(family pad "PadClick")
#define YL_GYRO_NAMES(family)                                                                                \
    YL_NAME(family "GyroMove") YL_NAME(family "GyroPitch") YL_NAME(family "GyroYaw") YL_NAME(family "GyroRoll")
// The Xbox families share everything from the triggers on.
#define YL_XBOX_TAIL(family)                                                                                 \
    YL_TRIGGER_NAMES(family)                                                                                 \
    YL_STICK_NAMES(family "Left") YL_STICK_NAMES(family "Right") YL_DPAD_NAMES(family)

// Adjacent literals join into one array, with the NUL from YL_NAME ending each name. A name
// inserted in the middle shifts the number of each later origin, which would put the numeric
// tables below out of step.
constexpr char input_originNames[] =
    YL_NAME("Unknown")
    // PS4, 1 to 41
    YL_NAME("PS4ButtonCross") YL_NAME("PS4ButtonCircle") YL_NAME("PS4ButtonTriangle") YL_NAME("PS4ButtonSquare")
    YL_NAME("PS4LeftBumper") YL_NAME("PS4RightBumper") YL_NAME("PS4Options") YL_NAME("PS4Share")
    YL_PAD_NAMES("PS4", "Left") YL_PAD_NAMES("PS4", "Right") YL_PAD_NAMES("PS4", "Center")
    YL_TRIGGER_NAMES("PS4") YL_STICK_NAMES("PS4Left") YL_STICK_NAMES("PS4Right") YL_DPAD_NAMES("PS4")
    YL_GYRO_NAMES("PS4")
    // Xbox One, 42 to 69
    YL_FACE_NAMES("XboxOne") YL_NAME("XboxOneMenu") YL_NAME("XboxOneView") YL_XBOX_TAIL("XboxOne")
    // Xbox 360, 70 to 97
    YL_FACE_NAMES("Xbox360") YL_NAME("Xbox360Start") YL_NAME("Xbox360Back") YL_XBOX_TAIL("Xbox360")
    // Steam, 98 to 137
    YL_FACE_NAMES("Steam") YL_NAME("SteamLeftGrip") YL_NAME("SteamRightGrip") YL_NAME("SteamLeftGripUpper")
    YL_NAME("SteamRightGripUpper") YL_NAME("SteamLeftBumperPressure") YL_NAME("SteamRightBumperPressure")
    YL_NAME("SteamLeftGripPressure") YL_NAME("SteamRightGripPressure") YL_NAME("SteamLeftGripUpperPressure")
    YL_NAME("SteamRightGripUpperPressure") YL_NAME("SteamStart") YL_NAME("SteamBack")
    YL_PAD_NAMES("Steam", "Left") YL_NAME("SteamLeftPadPressure") YL_PAD_NAMES("Steam", "Right")
    YL_NAME("SteamRightPadPressure") YL_TRIGGER_NAMES("Steam") YL_STICK_NAMES("SteamLeft") YL_GYRO_NAMES("Steam")
    // Keyboard, 138 to 188
    YL_NAME("KeyboardAltLeft") YL_NAME("KeyboardAltRight") YL_NAME("KeyboardBackspace")
    YL_NAME("KeyboardControlLeft") YL_NAME("KeyboardControlRight") YL_NAME("KeyboardCursorDown")
    YL_NAME("KeyboardCursorLeft") YL_NAME("KeyboardCursorRight") YL_NAME("KeyboardCursorUp")
    YL_NAME("KeyboardEscape") YL_NAME("KeyboardReturn") YL_NAME("KeyboardShiftLeft") YL_NAME("KeyboardShiftRight")
    YL_NAME("KeyboardSpace") YL_NAME("KeyboardTab")
    YL_NAME("KeyboardA") YL_NAME("KeyboardB") YL_NAME("KeyboardC") YL_NAME("KeyboardD") YL_NAME("KeyboardE")
    YL_NAME("KeyboardF") YL_NAME("KeyboardG") YL_NAME("KeyboardH") YL_NAME("KeyboardI") YL_NAME("KeyboardJ")
    YL_NAME("KeyboardK") YL_NAME("KeyboardL") YL_NAME("KeyboardM") YL_NAME("KeyboardN") YL_NAME("KeyboardO")
    YL_NAME("KeyboardP") YL_NAME("KeyboardQ") YL_NAME("KeyboardR") YL_NAME("KeyboardS") YL_NAME("KeyboardT")
    YL_NAME("KeyboardU") YL_NAME("KeyboardV") YL_NAME("KeyboardW") YL_NAME("KeyboardX") YL_NAME("KeyboardY")
    YL_NAME("KeyboardZ")
    YL_NAME("Keyboard0") YL_NAME("Keyboard1") YL_NAME("Keyboard2") YL_NAME("Keyboard3") YL_NAME("Keyboard4")
    YL_NAME("Keyboard5") YL_NAME("Keyboard6") YL_NAME("Keyboard7") YL_NAME("Keyboard8") YL_NAME("Keyboard9");

#undef YL_XBOX_TAIL
#undef YL_GYRO_NAMES
#undef YL_PAD_NAMES
#undef YL_FACE_NAMES
#undef YL_DPAD_NAMES
#undef YL_TRIGGER_NAMES
#undef YL_STICK_NAMES
#undef YL_NAME
// clang-format on

namespace {

// The block's own terminator follows the last name's.
constexpr size_t k_namesSize = sizeof(input_originNames) - 1;

// The last offset is the end of the block, so a name's length is the next offset minus its own
// minus 1. The fields `names` and `longest` serve the compile-time checks.
struct OriginNameTables {
    uint16_t offsets[k_inputOriginCount + 1];
    InputOrigin values[k_inputOriginCount];
    int names;
    size_t longest;
};

// Walks the block and closes a name at each NUL. "Unknown" has its NUL at 7, so name 1 starts at
// 8; "PS4ButtonCross" is 14 long and ends at 22, so name 2 starts at 23.
constexpr OriginNameTables makeNameTables() {
    OriginNameTables tables{};
    int name = 0;
    size_t start = 0;
    for (size_t i = 0; i < k_namesSize; ++i) {
        if (input_originNames[i] != '\0') {
            continue;
        }
        tables.longest = i - start > tables.longest ? i - start : tables.longest;
        // With too many names the arrays stay within bounds while the count goes on, so the
        // assertion on the count can report the mismatch.
        if (name < k_inputOriginCount) {
            tables.offsets[name] = static_cast<uint16_t>(start);
            tables.values[name] = static_cast<InputOrigin>(name);
        }
        ++name;
        start = i + 1;
    }
    tables.offsets[k_inputOriginCount] = static_cast<uint16_t>(start);
    tables.names = name;
    return tables;
}

constexpr OriginNameTables k_nameTables = makeNameTables();
static_assert(k_nameTables.names == k_inputOriginCount, "one name per origin");
constexpr size_t k_tokenSize = 32; // a parsed token longer than every name cannot match
// Strictly less, because the token buffer also holds a NUL. The longest name,
// SteamRightGripUpperPressure, has 27 characters.
static_assert(k_nameTables.longest < k_tokenSize);

// The gamepad button of each row, as an origin of each family (0: none).
struct ButtonOrigins {
    int16_t ps4;
    int16_t xboxOne;
    int16_t xbox360;
    int16_t steam;
};
constexpr int k_originButtonCount = 14; // the guide button (14) has no origin
// The row index is the gamepad button. Rows 2 and 3 hold PS4 origins 4 and 3 because the PS4 names
// list Triangle before Square. Steam has 0 from row 9 on, as its names include no right stick and
// no D-pad.
constexpr ButtonOrigins k_buttonOrigins[k_originButtonCount] = {
    {1, 42, 70, 98},  {2, 43, 71, 99},  {4, 44, 72, 100}, {3, 45, 73, 101},  {5, 46, 74, 102},
    {6, 47, 75, 103}, {8, 49, 77, 115}, {7, 48, 76, 114}, {23, 55, 83, 129}, {29, 61, 89, 0},
    {34, 66, 94, 0},  {35, 67, 95, 0},  {36, 68, 96, 0},  {37, 69, 97, 0},
};

// The origin of each gamepad axis when it arrives as one value: a stick's Move origin, a trigger's Pull.
constexpr int16_t k_ps4AxisOrigins[6] = {22, 22, 28, 28, 18, 20};
// Xbox One needs no table of its own: its origins are these minus 28, so axis 0 gives 82 here and
// 54 there.
constexpr int16_t k_xbox360AxisOrigins[6] = {82, 82, 88, 88, 78, 80};

// Indexed by origin. Axis and button use -1 for none because 0 is a valid axis and a valid button.
struct OriginLookups {
    int8_t axis[k_inputOriginCount];      // -1: none
    int8_t button[k_inputOriginCount];    // -1: none
    uint16_t keyCode[k_inputOriginCount]; // 0: none
};

// The axis table is not the exact inverse of the per-family axis tables. Axis 0 on PS4 gives the
// Move origin 22, but 22 maps back to -1; only the directions 26 and 27 map to axis 0. Trigger
// pulls do go both ways: 4 gives 18, and 18 gives 4.
constexpr OriginLookups makeLookups() {
    OriginLookups lookups{};
    for (int origin = 0; origin < k_inputOriginCount; ++origin) {
        lookups.axis[origin] = -1;
        lookups.button[origin] = -1;
    }
    // Per axis its directions (stick axes) or its pull (triggers) in every family.
    const int16_t axisOrigins[6][8] = {
        {26, 27, 58, 59, 86, 87, 132, 133},
        {24, 25, 56, 57, 84, 85, 130, 131},
        {32, 33, 64, 65, 92, 93},
        {30, 31, 62, 63, 90, 91},
        {18, 50, 78, 124},
        {20, 52, 80, 126},
    };
    for (int axis = 0; axis < 6; ++axis) {
        for (int16_t origin : axisOrigins[axis]) {
            // Shorter rows are padded with 0; without this test the padding would assign an axis
            // to Unknown.
            if (origin != 0) {
                lookups.axis[origin] = static_cast<int8_t>(axis);
            }
        }
    }
    for (int button = 0; button < k_originButtonCount; ++button) {
        const ButtonOrigins& row = k_buttonOrigins[button];
        for (int16_t origin : {row.ps4, row.xboxOne, row.xbox360, row.steam}) {
            if (origin != 0) {
                lookups.button[origin] = static_cast<int8_t>(button);
            }
        }
    }
    // Listed in the order of the first 15 keyboard names, so 308 lands on KeyboardAltLeft (138)
    // and 9 on KeyboardTab (152). The letters then fill 153 to 178 and the digits 179 to 188.
    const uint16_t named[] = {308, 307, 8, 306, 305, 274, 276, 275, 273, 27, 13, 304, 303, 32, 9};
    int origin = k_inputOriginFirstKeyboard;
    for (uint16_t code : named) {
        lookups.keyCode[origin++] = code;
    }
    for (uint16_t letter = 'a'; letter <= 'z'; ++letter) {
        lookups.keyCode[origin++] = letter;
    }
    for (uint16_t digit = '0'; digit <= '9'; ++digit) {
        lookups.keyCode[origin++] = digit;
    }
    return lookups;
}

constexpr OriginLookups k_lookups = makeLookups();
// A code left out of the list would shift the rest down and leave this last slot 0, so the build
// would fail.
static_assert(k_lookups.keyCode[k_inputOriginLastKeyboard] == '9', "51 keyboard origins");

bool isOrigin(InputOrigin origin) {
    return static_cast<int>(origin) >= 0 && static_cast<int>(origin) < k_inputOriginCount;
}

} // namespace

// The header's references are bound to the compile-time tables, so other files read the same
// arrays without a copy.
const uint16_t (&input_originNameOffsets)[k_inputOriginCount + 1] = k_nameTables.offsets;
const InputOrigin (&input_originNameValues)[k_inputOriginCount] = k_nameTables.values;

KeyCode input_originToKeyCode(InputOrigin origin) {
    return KeyCode{isOrigin(origin) ? k_lookups.keyCode[static_cast<int>(origin)] : 0u};
}

// Scans only the keyboard slots, each of which holds a nonzero code, so key code 0 yields Unknown
// instead of matching a gamepad origin.
InputOrigin input_originFromKeyCode(KeyCode key) {
    for (int origin = k_inputOriginFirstKeyboard; origin <= k_inputOriginLastKeyboard; ++origin) {
        if (k_lookups.keyCode[origin] == static_cast<uint32_t>(key)) {
            return static_cast<InputOrigin>(origin);
        }
    }
    return InputOrigin::Unknown;
}

// Controls outside the button table, such as trigger clicks and pad touches, give -1, as do values
// out of range.
int input_originToGamepadButton(InputOrigin origin) {
    return isOrigin(origin) ? k_lookups.button[static_cast<int>(origin)] : -1;
}

int input_originFromGamepadAxis(InputOrigin origin) {
    return isOrigin(origin) ? k_lookups.axis[static_cast<int>(origin)] : -1;
}

// The unsigned comparison guards the array index; the guide button, 14, is the first value turned
// away.
InputOrigin input_originFromXbox360Input(GamepadButton button) {
    uint32_t b = static_cast<uint32_t>(button);
    return b < k_originButtonCount ? static_cast<InputOrigin>(k_buttonOrigins[b].xbox360)
                                   : InputOrigin::Unknown;
}

InputOrigin input_originFromXbox360Input(GamepadAxis axis) {
    uint32_t a = static_cast<uint32_t>(axis);
    return a < 6 ? static_cast<InputOrigin>(k_xbox360AxisOrigins[a]) : InputOrigin::Unknown;
}

InputOrigin input_originFromPS4Input(GamepadButton button) {
    uint32_t b = static_cast<uint32_t>(button);
    return b < k_originButtonCount ? static_cast<InputOrigin>(k_buttonOrigins[b].ps4) : InputOrigin::Unknown;
}

InputOrigin input_originFromPS4Input(GamepadAxis axis) {
    uint32_t a = static_cast<uint32_t>(axis);
    return a < 6 ? static_cast<InputOrigin>(k_ps4AxisOrigins[a]) : InputOrigin::Unknown;
}

namespace {

// Button events and axis events through the family's two forms; negative codes have no origin.
template <class Family> InputOrigin originOfEvent(InputEventType type, int code, Family family) {
    // The wrapper type built from the code, GamepadButton or GamepadAxis, selects which overload
    // `family` calls.
    switch (type) {
        case InputEventType::GamepadButtonDown:
        case InputEventType::GamepadButtonUp:
            return code >= 0 ? family(GamepadButton{static_cast<uint32_t>(code)}) : InputOrigin::Unknown;
        case InputEventType::GamepadAxisMoved:
            return code >= 0 ? family(GamepadAxis{static_cast<uint32_t>(code)}) : InputOrigin::Unknown;
        default:
            return InputOrigin::Unknown;
    }
}

} // namespace

InputOrigin input_originFromXbox360Input(InputEventType type, int code) {
    // A generic lambda stands in for the overloaded function, whose bare name could not be deduced
    // as a template argument.
    return originOfEvent(type, code, [](auto input) { return input_originFromXbox360Input(input); });
}

InputOrigin input_originFromPS4Input(InputEventType type, int code) {
    return originOfEvent(type, code, [](auto input) { return input_originFromPS4Input(input); });
}

InputOrigin input_originXboxOneFromXbox360(InputOrigin origin) {
    // Works because both Xbox families list their controls in the same order, starting at 70 and
    // 42. There is no range check, so the caller must pass an Xbox 360 origin.
    return static_cast<InputOrigin>(static_cast<int>(origin) - 28);
}

InputOrigin input_originFromGamepadInput(GamepadArchetype archetype, InputEventType type, int code) {
    switch (static_cast<uint32_t>(archetype)) {
        case 1:
            return input_originFromXbox360Input(type, code);
        case 2: {
            InputOrigin origin = input_originFromXbox360Input(type, code);
            // Unknown is 0 and must bypass the subtraction, which would turn it into -28.
            return origin == InputOrigin::Unknown ? origin : input_originXboxOneFromXbox360(origin);
        }
        case 0:
        case 3:
        case 4:
            return InputOrigin::Unknown;
        default:
            ylErr_callFatalHandler(__FILE__, __LINE__, "Unknown gamepad archetype %u",
                                   static_cast<uint32_t>(archetype));
    }
}

// "KeyboardA  ps4share" with two spaces writes 153 and then 8; the empty token between them is
// skipped. Repeated names are written again, and the token "Unknown" matches name 0 and writes
// Unknown.
size_t input_parseOrigins(const char* text, InputOrigin* out, size_t capacity) {
    size_t written = 0;
    if (!text) {
        return 0;
    }
    char token[k_tokenSize];
    const char* p = text;
    while (written < capacity && *p) {
        const char* end = p;
        // Tabs and commas do not separate tokens; they stay in the token and keep it from
        // matching.
        while (*end && *end != ' ') {
            ++end;
        }
        size_t length = static_cast<size_t>(end - p);
        // The upper bound leaves room for the NUL. A longer token is dropped whole rather than
        // cut, since a shortened one could match a name by accident.
        if (length > 0 && length < sizeof(token)) {
            memcpy(token, p, length);
            token[length] = '\0';
            for (int name = 0; name < k_inputOriginCount; ++name) {
                if (ylStr_cmpCaseless(token, input_originNames + input_originNameOffsets[name]) == 0) {
                    out[written++] = input_originNameValues[name];
                    break;
                }
            }
        }
        // Steps over one space only, and stays on the terminator at the end so that the loop
        // condition sees it.
        p = *end ? end + 1 : end;
    }
    return written;
}

} // namespace yorla
