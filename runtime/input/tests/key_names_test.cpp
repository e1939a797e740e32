// Names of key codes, mouse buttons and gamepad buttons against tables written out by hand.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fatal_capture.h"
#include "input/key_names.h"

using namespace yorla;

namespace {

// Lets a missing name be compared and printed like any other. EXPECT_EQ on two char pointers would
// compare addresses, and a std::string can't be built from null.
std::string nameOrNull(const char* text) {
    return text ? text : "(null)";
}

// Three checks on one table: how many codes have a name, that the codes rise, and samples at the
// edges of the named ranges. Adding or removing a name changes the count of 135.
TEST(KeyNames, TheTableNames135CodesInAscendingOrder) {
    int named = 0;
    for (uint32_t code = 0; code < 323; ++code) {
        // The comparison adds 1 for a named code and 0 for the others. Code 322 is the last one
        // counted; the cases below show 323 to be nameless.
        named += keyCode_getName(KeyCode{code}) != nullptr;
    }
    EXPECT_EQ(named, 135);
    // Starts at 1 because each entry is compared with the one before it. The strict comparison
    // also rules out a code listed twice.
    for (int i = 1; i < k_keyCodeNameCount; ++i) {
        EXPECT_LT(uint32_t(keyCode_names[i - 1].code), uint32_t(keyCode_names[i].code)) << i;
    }
    // Cases sit on both sides of a gap where possible: 96 to 123 covers the last sign before the
    // letters, A, Z and the first code without a name.
    const struct {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0, nullptr},
        {8, "Backspace"},
        {12, "Clear"},
        {19, "Pause"},
        {32, "Space"},
        {33, "!"},
        {34, "\""},
        {36, "$"},
        {37, nullptr},
        {38, "&"},
        {39, "'"},
        {63, "?"},
        {64, "@"},
        {65, nullptr},
        {90, nullptr},
        {91, "["},
        {92, "\\"},
        {96, "`"},
        {97, "A"},
        {122, "Z"},
        {123, nullptr},
        {127, "Delete"},
        {128, nullptr},
        {255, nullptr},
        {256, "Keypad 0"},
        {265, "Keypad 9"},
        {266, "Keypad ."},
        {267, "Keypad /"},
        {271, "Keypad Enter"},
        {272, "Keypad ="},
        {273, "Up"},
        {280, "Page Up"},
        {281, "Page Down"},
        {282, "F1"},
        {296, "F15"},
        {297, nullptr},
        {299, nullptr},
        {300, "Num Lock"},
        {305, "Right Ctrl"},
        {311, "Left Super"},
        {312, "Right Super"},
        {317, "Sysreq"},
        {322, "Undo"},
        {323, nullptr},
        {100000, nullptr},
    };
    for (const auto& c : cases) {
        const char* name = keyCode_getName(KeyCode{c.code});
        EXPECT_EQ(nameOrNull(name), nameOrNull(c.name)) << c.code;
    }
}

// The lookup is exact in case and spacing: "Keypad -" gives 269 while "keypad -" gives 0, and
// "Space " with its trailing blank gives 0 as well. Code 0 can stand for not found because it has
// no name of its own.
TEST(KeyNames, NamesGiveBackTheirCodeExactly) {
    const struct {
        const char* name;
        uint32_t code;
    } cases[] = {
        {"Keypad -", 269}, {"keypad -", 0}, {"A", 97}, {"a", 0},    {"Space", 32},     {"Space ", 0},
        {"\"", 34},        {"Undo", 322},   {"", 0},   {"F1", 282}, {"Keypad .", 266},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyCode_fromName(c.name), KeyCode{c.code}) << c.name;
    }
    EXPECT_EQ(keyCode_fromName(nullptr), KeyCode{0});
    // The round trip also proves the names unique: if two codes shared one, the lookup could give
    // back just one of them and the other would fail.
    for (const KeyCodeName& entry : keyCode_names) {
        EXPECT_EQ(keyCode_fromName(entry.name), entry.code) << entry.name;
    }
}

// The character is not the name: code 97 is named "A" but types 'a'. Keypad keys type the bare
// sign, so 256 gives '0' and 270 gives '+', while keys without a character, such as Keypad Enter
// at 271, give 0.
TEST(KeyNames, KeysTypeTheirCharacter) {
    const struct {
        uint32_t code;
        int ascii;
    } cases[] = {
        {31, 0},    {32, ' '},  {97, 'a'},  {122, 'z'}, {123, 0},   {127, 0},   {255, 0},
        {256, '0'}, {265, '9'}, {266, '.'}, {267, '/'}, {268, '*'}, {269, '-'}, {270, '+'},
        {271, 0},   {272, '='}, {273, 0},   {300, 0},   {323, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyCode_getASCII(KeyCode{c.code}), c.ascii) << c.code;
    }
}

// The event type decides how the code is read: 0 is the left button for a mouse press, "A" for a
// gamepad press and nothing for a move. A press and its release share the same names.
TEST(KeyNames, EventCodesNameTheirKeyOrButton) {
    using T = InputEventType;
    const struct {
        T type;
        int code;
        const char* name;
    } cases[] = {
        {T::KeyDown, 97, "A"},
        {T::KeyUp, 304, "Left Shift"},
        {T::KeyDown, 323, nullptr},
        {T::KeyDown, -1, nullptr},
        {T::MouseButtonDown, 0, "Left Mouse Button"},
        {T::MouseButtonUp, 1, "Middle Mouse Button"},
        {T::MouseButtonDown, 2, "Right Mouse Button"},
        {T::MouseButtonDown, 3, "Mouse Button 4"},
        {T::MouseButtonUp, 7, "Mouse Button 8"},
        {T::MouseButtonDown, 8, nullptr},
        {T::MouseButtonDown, 9, nullptr},
        {T::GamepadButtonDown, 0, "A"},
        {T::GamepadButtonDown, 3, "Y"},
        {T::GamepadButtonUp, 6, "Back"},
        {T::GamepadButtonUp, 10, "D-pad Up"},
        {T::GamepadButtonDown, 13, "D-pad Right"},
        {T::GamepadButtonDown, 14, "Guide"},
        {T::MouseMove, 0, nullptr},
        {T::GamepadAxisMoved, 0, nullptr},
        {T::TouchBegan, 0, nullptr},
        {T::WindowResize, 0, nullptr},
    };
    for (const auto& c : cases) {
        const char* name = input_codeToString(c.type, c.code);
        EXPECT_EQ(nameOrNull(name), nameOrNull(c.name)) << int(c.type) << "/" << c.code;
    }
    EXPECT_STREQ(input_getGamepadButtonName(GamepadButton{4}), "Left Bumper");
    // Unlike an unknown key or mouse button, which gives null, a gamepad button past 14 is a fatal
    // error, both through the event code and when asked for directly.
    EXPECT_FATAL(input_codeToString(T::GamepadButtonDown, 15), "Gamepad button 15 has no name");
    EXPECT_FATAL(input_getGamepadButtonName(GamepadButton{15}), "Gamepad button 15 has no name");
}

} // namespace
