/*
 * Translates key, mouse button and gamepad button codes into display text, and key names back into
 * codes. One table of code and name pairs serves both directions: a scan of it finds the code of a
 * name, while an array indexed by code, filled from the table on first use, finds the name of a
 * code. Button names sit in two arrays indexed by button number, and input_codeToString picks the
 * right source from the event type. The names are string literals, so returned pointers stay valid
 * for the life of the program.
 */
#include "input/key_names.h"

#include <cstring>

#include "yl_runtime/yl_error.h"

namespace yorla {

// Codes with gaps between them, such as 36 to 38, simply have no name there. Letters use the
// lower-case character codes but show capitals: 97 is "A". Keep the entry count equal to
// k_keyCodeNameCount: one too many does not compile, and one too few leaves a last entry with a
// null name, which keyCode_fromName would hand to strcmp.
const KeyCodeName keyCode_names[k_keyCodeNameCount] = {
    {KeyCode{8}, "Backspace"},
    {KeyCode{9}, "Tab"},
    {KeyCode{12}, "Clear"},
    {KeyCode{13}, "Return"},
    {KeyCode{19}, "Pause"},
    {KeyCode{27}, "Escape"},
    {KeyCode{32}, "Space"},
    {KeyCode{33}, "!"},
    {KeyCode{34}, "\""},
    {KeyCode{35}, "#"},
    {KeyCode{36}, "$"},
    {KeyCode{38}, "&"},
    {KeyCode{39}, "'"},
    {KeyCode{40}, "("},
    {KeyCode{41}, ")"},
    {KeyCode{42}, "*"},
    {KeyCode{43}, "+"},
    {KeyCode{44}, ","},
    {KeyCode{45}, "-"},
    {KeyCode{46}, "."},
    {KeyCode{47}, "/"},
    {KeyCode{48}, "0"},
    {KeyCode{49}, "1"},
    {KeyCode{50}, "2"},
    {KeyCode{51}, "3"},
    {KeyCode{52}, "4"},
    {KeyCode{53}, "5"},
    {KeyCode{54}, "6"},
    {KeyCode{55}, "7"},
    {KeyCode{56}, "8"},
    {KeyCode{57}, "9"},
    {KeyCode{58}, ":"},
    {KeyCode{59}, ";"},
    {KeyCode{60}, "<"},
    {KeyCode{61}, "="},
    {KeyCode{62}, ">"},
    {KeyCode{63}, "?"},
    {KeyCode{64}, "@"},
    {KeyCode{91}, "["},
    {KeyCode{92}, "\\"},
    {KeyCode{93}, "]"},
    {KeyCode{94}, "^"},
    {KeyCode{95}, "_"},
    {KeyCode{96}, "`"},
    {KeyCode{97}, "A"},
    {KeyCode{98}, "B"},
    {KeyCode{99}, "C"},
    {KeyCode{100}, "D"},
    {KeyCode{101}, "E"},
    {KeyCode{102}, "F"},
    {KeyCode{103}, "G"},
    {KeyCode{104}, "H"},
    {KeyCode{105}, "I"},
    {KeyCode{106}, "J"},
    {KeyCode{107}, "K"},
    {KeyCode{108}, "L"},
    {KeyCode{109}, "M"},
    {KeyCode{110}, "N"},
    {KeyCode{111}, "O"},
    {KeyCode{112}, "P"},
    {KeyCode{113}, "Q"},
    {KeyCode{114}, "R"},
    {KeyCode{115}, "S"},
    {KeyCode{116}, "T"},
    {KeyCode{117}, "U"},
    {KeyCode{118}, "V"},
    {KeyCode{119}, "W"},
    {KeyCode{120}, "X"},
    {KeyCode{121}, "Y"},
    {KeyCode{122}, "Z"},
    {KeyCode{127}, "Delete"},
    {KeyCode{256}, "Keypad 0"},
    {KeyCode{257}, "Keypad 1"},
    {KeyCode{258}, "Keypad 2"},
    {KeyCode{259}, "Keypad 3"},
    {KeyCode{260}, "Keypad 4"},
    {KeyCode{261}, "Keypad 5"},
    {KeyCode{262}, "Keypad 6"},
    {KeyCode{263}, "Keypad 7"},
    {KeyCode{264}, "Keypad 8"},
    {KeyCode{265}, "Keypad 9"},
    {KeyCode{266}, "Keypad ."},
    {KeyCode{267}, "Keypad /"},
    {KeyCode{268}, "Keypad *"},
    {KeyCode{269}, "Keypad -"},
    {KeyCode{270}, "Keypad +"},
    {KeyCode{271}, "Keypad Enter"},
    {KeyCode{272}, "Keypad ="},
    {KeyCode{273}, "Up"},
    {KeyCode{274}, "Down"},
    {KeyCode{275}, "Right"},
    {KeyCode{276}, "Left"},
    {KeyCode{277}, "Insert"},
    {KeyCode{278}, "Home"},
    {KeyCode{279}, "End"},
    {KeyCode{280}, "Page Up"},
    {KeyCode{281}, "Page Down"},
    {KeyCode{282}, "F1"},
    {KeyCode{283}, "F2"},
    {KeyCode{284}, "F3"},
    {KeyCode{285}, "F4"},
    {KeyCode{286}, "F5"},
    {KeyCode{287}, "F6"},
    {KeyCode{288}, "F7"},
    {KeyCode{289}, "F8"},
    {KeyCode{290}, "F9"},
    {KeyCode{291}, "F10"},
    {KeyCode{292}, "F11"},
    {KeyCode{293}, "F12"},
    {KeyCode{294}, "F13"},
    {KeyCode{295}, "F14"},
    {KeyCode{296}, "F15"},
    {KeyCode{300}, "Num Lock"},
    {KeyCode{301}, "Caps Lock"},
    {KeyCode{302}, "Scroll Lock"},
    {KeyCode{303}, "Right Shift"},
    {KeyCode{304}, "Left Shift"},
    {KeyCode{305}, "Right Ctrl"},
    {KeyCode{306}, "Left Ctrl"},
    {KeyCode{307}, "Right Alt"},
    {KeyCode{308}, "Left Alt"},
    {KeyCode{309}, "Right Meta"},
    {KeyCode{310}, "Left Meta"},
    {KeyCode{311}, "Left Super"},
    {KeyCode{312}, "Right Super"},
    {KeyCode{313}, "Mode"},
    {KeyCode{314}, "Compose"},
    {KeyCode{315}, "Help"},
    {KeyCode{316}, "Print"},
    {KeyCode{317}, "Sysreq"},
    {KeyCode{318}, "Break"},
    {KeyCode{319}, "Menu"},
    {KeyCode{320}, "Power"},
    {KeyCode{321}, "Euro"},
    {KeyCode{322}, "Undo"},
};

namespace {

// Wraps the array in a struct because a function, here the lambda that fills it, cannot return a
// bare array by value.
struct KeyNameSlots {
    const char* names[k_keyCodeSlots];
};

// Built once, thread-safely, by the first caller.
const KeyNameSlots& keyNameSlots() {
    static const KeyNameSlots slots = [] {
        // The braces set every slot to null, which is what codes without an entry go on to report.
        KeyNameSlots built{};
        for (const KeyCodeName& entry : keyCode_names) {
            // The index is not checked, so a new entry's code must stay below k_keyCodeSlots; the
            // highest now is 322, the last slot.
            built.names[static_cast<uint32_t>(entry.code)] = entry.name;
        }
        return built;
    }();
    return slots;
}

// Indexed by button number, so the order matters: 0 is left, 1 middle and 2 right.
const char* const k_mouseButtonNames[8] = {
    "Left Mouse Button", "Middle Mouse Button", "Right Mouse Button", "Mouse Button 4",
    "Mouse Button 5",    "Mouse Button 6",      "Mouse Button 7",     "Mouse Button 8",
};

// Indexed by the value of GamepadButton; the length must match the bound of 15 tested in
// input_getGamepadButtonName.
const char* const k_gamepadButtonNames[15] = {
    "A",          "B",           "X",        "Y",          "Left Bumper", "Right Bumper", "Back",  "Start",
    "Left Stick", "Right Stick", "D-pad Up", "D-pad Down", "D-pad Left",  "D-pad Right",  "Guide",
};

} // namespace

const char* keyCode_getName(KeyCode key) {
    uint32_t code = static_cast<uint32_t>(key);
    // The code is unsigned, so this one comparison rejects everything outside the array.
    return code < k_keyCodeSlots ? keyNameSlots().names[code] : nullptr;
}

KeyCode keyCode_fromName(const char* name) {
    if (name) {
        // A linear scan with a string comparison per entry, so better suited to loading settings
        // than to work per event. "A" gives 97, while "a" matches nothing and gives 0, a code no
        // entry uses.
        for (const KeyCodeName& entry : keyCode_names) {
            if (strcmp(entry.name, name) == 0) {
                return entry.code;
            }
        }
    }
    return KeyCode{0};
}

char keyCode_getASCII(KeyCode key) {
    uint32_t code = static_cast<uint32_t>(key);
    // Letters come out in lower case, as their codes are 97 to 122. Codes in this range need no
    // name: 37 has none in the table but still returns '%'.
    if (code >= 32 && code <= 122) {
        return static_cast<char>(code);
    }
    if (code >= 256 && code <= 265) {
        // Keypad digits are consecutive: 263 gives '0' + 7, which is '7'.
        return static_cast<char>('0' + (code - 256));
    }
    static const char keypad[] = {'.', '/', '*', '-', '+', 0, '='}; // 266 to 272; Enter types nothing
    if (code >= 266 && code <= 272) {
        // 270 picks index 4, '+'; 271 picks index 5, the 0 that stands for no character.
        return keypad[code - 266];
    }
    return 0;
}

const char* input_getGamepadButtonName(GamepadButton button) {
    uint32_t b = static_cast<uint32_t>(button);
    // Tested before the lookup, which would otherwise read past the 15 names.
    if (b >= 15) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Gamepad button %u has no name", b);
    }
    return k_gamepadButtonNames[b];
}

const char* input_codeToString(InputEventType type, int code) {
    switch (type) {
        case InputEventType::KeyDown:
        case InputEventType::KeyUp:
            // Null comes back both for a negative code and for a key without a name, so callers
            // must expect it.
            return code >= 0 ? keyCode_getName(KeyCode{static_cast<uint32_t>(code)}) : nullptr;
        case InputEventType::MouseButtonDown:
        case InputEventType::MouseButtonUp:
            return code >= 0 && code < 8 ? k_mouseButtonNames[code] : nullptr;
        case InputEventType::GamepadButtonDown:
        case InputEventType::GamepadButtonUp:
            // Unlike keys and mouse buttons, a bad code here is fatal rather than null: -1
            // converts to 4294967295, which is above 14.
            return input_getGamepadButtonName(GamepadButton{static_cast<uint32_t>(code)});
        default:
            return nullptr;
    }
}

} // namespace yorla
