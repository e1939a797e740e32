// Input origins: the name tables, the conversions against tables written out
// by hand, and the binding-text parser.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fatal_capture.h"
#include "input/input_origin.h"

using namespace yorla;

namespace {

// The names lie back to back in one character array; the string constructor reads from the offset
// up to the terminating zero. Nothing checks the range, so origin must be from 0 to 188.
std::string nameOf(int origin) {
    return std::string(input_originNames + input_originNameOffsets[origin]);
}

InputOrigin originAt(int value) {
    return static_cast<InputOrigin>(value);
}

TEST(InputOrigin, NameTablesHoldOneNamePerOrigin) {
    EXPECT_EQ(k_inputOriginCount, 189);
    std::set<std::string> distinct;
    // Offset j + 1 is read for the last name too, so the offset table needs 190 entries. "Unknown"
    // has 7 characters and a terminator, which puts name 1 eight bytes after name 0.
    for (int j = 0; j < k_inputOriginCount; ++j) {
        // Name j ends one byte before name j + 1 starts.
        EXPECT_EQ(input_originNameOffsets[j] + nameOf(j).size() + 1, input_originNameOffsets[j + 1]) << j;
        EXPECT_EQ(input_originNameValues[j], originAt(j));
        distinct.insert(nameOf(j));
    }
    EXPECT_EQ(distinct.size(), 189u);

    // Many rows sit at the edges of the families, such as 41 and 42 or 137 and 138, so a name
    // inserted or left out shows up in the rows after it.
    const struct {
        int origin;
        const char* name;
    } named[] = {
        {0, "Unknown"},
        {1, "PS4ButtonCross"},
        {8, "PS4Share"},
        {41, "PS4GyroRoll"},
        {42, "XboxOneButtonA"},
        {49, "XboxOneView"},
        {69, "XboxOneDPadRight"},
        {70, "Xbox360ButtonA"},
        {77, "Xbox360Back"},
        {97, "Xbox360DPadRight"},
        {98, "SteamButtonA"},
        {113, "SteamRightGripUpperPressure"},
        {129, "SteamLeftStickClick"},
        {137, "SteamGyroRoll"},
        {138, "KeyboardAltLeft"},
        {151, "KeyboardSpace"},
        {153, "KeyboardA"},
        {178, "KeyboardZ"},
        {179, "Keyboard0"},
        {188, "Keyboard9"},
    };
    for (const auto& entry : named) {
        EXPECT_EQ(nameOf(entry.origin), entry.name) << entry.origin;
    }
}

TEST(InputOrigin, KeyboardOriginsAndKeyCodesConvertBothWays) {
    // Order matters: entry i belongs to origin 138 + i. Space, at index 13, is origin 151; the
    // letters start at index 15 with origin 153 and the digits at index 41 with origin 179.
    std::vector<uint32_t> codes = {308, 307, 8, 306, 305, 274, 276, 275, 273, 27, 13, 304, 303, 32, 9};
    for (uint32_t c = 'a'; c <= 'z'; ++c) {
        codes.push_back(c);
    }
    for (uint32_t c = '0'; c <= '9'; ++c) {
        codes.push_back(c);
    }
    ASSERT_EQ(codes.size(), 51u);
    for (int i = 0; i < 51; ++i) {
        EXPECT_EQ(input_originToKeyCode(originAt(138 + i)), KeyCode{codes[i]}) << nameOf(138 + i);
        EXPECT_EQ(input_originFromKeyCode(KeyCode{codes[i]}), originAt(138 + i)) << codes[i];
    }
    // Values on both sides of the keyboard range 138 to 188 have no key, which reads as key code
    // 0.
    for (int origin : {-1, 0, 1, 137, 189, 1000}) {
        EXPECT_EQ(input_originToKeyCode(originAt(origin)), KeyCode{0}) << origin;
    }
    // The largest mapped code is 308, so 400 reaches well past it. Upper-case 'A', code 65, is not
    // in the list and must give Unknown: letters are mapped by their lower-case codes.
    std::set<uint32_t> mapped(codes.begin(), codes.end());
    for (uint32_t code = 0; code < 400; ++code) {
        if (!mapped.count(code)) {
            EXPECT_EQ(input_originFromKeyCode(KeyCode{code}), InputOrigin::Unknown) << code;
        }
    }
}

// Per gamepad button, its origin in the PS4, Xbox One, Xbox 360 and Steam families (0: none).
const int k_buttons[15][4] = {
    {1, 42, 70, 98},  {2, 43, 71, 99},  {4, 44, 72, 100}, {3, 45, 73, 101},  {5, 46, 74, 102},
    {6, 47, 75, 103}, {8, 49, 77, 115}, {7, 48, 76, 114}, {23, 55, 83, 129}, {29, 61, 89, 0},
    {34, 66, 94, 0},  {35, 67, 95, 0},  {36, 68, 96, 0},  {37, 69, 97, 0},   {0, 0, 0, 0},
};

TEST(InputOrigin, ButtonOriginsGiveTheirGamepadButton) {
    // Turns the table round, from origin to button, with -1 for origins that are no button. Button
    // 2 has PS4 origin 4 and button 3 has origin 3, so expected[4] is 2 and expected[3] is 3.
    std::vector<int> expected(189, -1);
    for (int button = 0; button < 15; ++button) {
        for (int family = 0; family < 4; ++family) {
            // A 0 must be skipped, or it would overwrite the -1 that Unknown, origin 0, has to
            // give.
            if (k_buttons[button][family]) {
                expected[k_buttons[button][family]] = button;
            }
        }
    }
    for (int origin = 0; origin < 189; ++origin) {
        EXPECT_EQ(input_originToGamepadButton(originAt(origin)), expected[origin]) << nameOf(origin);
    }
    EXPECT_EQ(input_originToGamepadButton(originAt(129)), 8);
    EXPECT_EQ(input_originToGamepadButton(originAt(130)), -1);
    EXPECT_EQ(input_originToGamepadButton(originAt(189)), -1);
    EXPECT_EQ(input_originToGamepadButton(originAt(-5)), -1);

    // Buttons 0 to 13 back to origins; the guide and beyond have none.
    for (uint32_t button = 0; button < 16; ++button) {
        // Button 15 lies past the table's 15 rows and must not index it.
        int ps4 = button < 15 ? k_buttons[button][0] : 0;
        int xbox360 = button < 15 ? k_buttons[button][2] : 0;
        EXPECT_EQ(input_originFromPS4Input(GamepadButton{button}), originAt(ps4)) << button;
        EXPECT_EQ(input_originFromXbox360Input(GamepadButton{button}), originAt(xbox360)) << button;
    }
}

TEST(InputOrigin, StickAndTriggerOriginsGiveTheirAxis) {
    // input_originFromGamepadAxis takes an origin and returns an axis index from 0 to 5, or -1.
    // Stick origins come in pairs for one axis, such as 26 and 27 for axis 0. The Move origins 22,
    // 28, 82 and 88 are not listed and expect -1, since each stands for two axes.
    std::vector<int> expected(189, -1);
    const std::vector<std::vector<int>> perAxis = {
        {26, 27, 58, 59, 86, 87, 132, 133},
        {24, 25, 56, 57, 84, 85, 130, 131},
        {32, 33, 64, 65, 92, 93},
        {30, 31, 62, 63, 90, 91},
        {18, 50, 78, 124},
        {20, 52, 80, 126},
    };
    for (int axis = 0; axis < 6; ++axis) {
        for (int origin : perAxis[axis]) {
            expected[origin] = axis;
        }
    }
    for (int origin = 0; origin < 189; ++origin) {
        EXPECT_EQ(input_originFromGamepadAxis(originAt(origin)), expected[origin]) << nameOf(origin);
    }
    // A stick's two axes arrive as its Move origin, the triggers as their Pull.
    const int ps4[7] = {22, 22, 28, 28, 18, 20, 0};
    const int xbox360[7] = {82, 82, 88, 88, 78, 80, 0};
    for (uint32_t axis = 0; axis < 7; ++axis) {
        EXPECT_EQ(input_originFromPS4Input(GamepadAxis{axis}), originAt(ps4[axis])) << axis;
        EXPECT_EQ(input_originFromXbox360Input(GamepadAxis{axis}), originAt(xbox360[axis])) << axis;
    }
}

TEST(InputOrigin, Xbox360OriginsAreXboxOneOnesPlus28) {
    // Origins 42 to 69 pair with 70 to 97 in the same order, so an entry added to one family needs
    // its partner at the same place in the other.
    for (int i = 0; i < 28; ++i) {
        InputOrigin xbox360 = originAt(70 + i);
        EXPECT_EQ(input_originXboxOneFromXbox360(xbox360), originAt(42 + i));
        EXPECT_EQ(input_originToGamepadButton(xbox360), input_originToGamepadButton(originAt(42 + i))) << i;
        EXPECT_EQ(input_originFromGamepadAxis(xbox360), input_originFromGamepadAxis(originAt(42 + i))) << i;
        // The names share their suffix except the Xbox 360's Start/Back where the Xbox One has Menu/View.
        if (i != 6 && i != 7) {
            // Both prefixes, XboxOne and Xbox360, are seven characters long, so this compares what
            // follows them.
            EXPECT_EQ(nameOf(70 + i).substr(7), nameOf(42 + i).substr(7)) << i;
        }
    }
}

TEST(InputOrigin, GamepadInputGivesTheArchetypesOrigin) {
    using T = InputEventType;
    // The code is a button or an axis index depending on the event type. Archetype 1 gives Xbox
    // 360 origins and 2 gives Xbox One ones: button 0 is 70 in the first and 42 in the second.
    // Codes out of range and other event types give Unknown.
    const struct {
        uint32_t archetype;
        T type;
        int code;
        int origin;
    } cases[] = {
        {1, T::GamepadButtonDown, 0, 70}, {1, T::GamepadButtonUp, 13, 97},  {1, T::GamepadAxisMoved, 4, 78},
        {1, T::GamepadButtonDown, 14, 0}, {1, T::GamepadAxisMoved, 6, 0},   {1, T::KeyDown, 0, 0},
        {2, T::GamepadButtonDown, 0, 42}, {2, T::GamepadButtonUp, 7, 48},   {2, T::GamepadAxisMoved, 1, 54},
        {2, T::GamepadAxisMoved, 7, 0},   {2, T::GamepadButtonDown, -1, 0}, {2, T::TouchBegan, 0, 0},
        {0, T::GamepadButtonDown, 0, 0},  {3, T::GamepadButtonDown, 0, 0},  {4, T::GamepadAxisMoved, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(input_originFromGamepadInput(GamepadArchetype{c.archetype}, c.type, c.code), originAt(c.origin))
            << c.archetype << "/" << int(c.type) << "/" << c.code;
    }
    // The PS4 family's event form.
    EXPECT_EQ(input_originFromPS4Input(T::GamepadButtonUp, 3), originAt(3));
    EXPECT_EQ(input_originFromPS4Input(T::GamepadAxisMoved, 5), originAt(20));
    EXPECT_EQ(input_originFromPS4Input(T::GamepadAxisMoved, 6), InputOrigin::Unknown);
    EXPECT_EQ(input_originFromPS4Input(T::MouseButtonDown, 0), InputOrigin::Unknown);
    // Archetypes 0, 3 and 4 above merely have no origins; 5 is not accepted at all and ends in a
    // fatal error.
    EXPECT_FATAL(input_originFromGamepadInput(GamepadArchetype{5}, T::GamepadButtonDown, 0),
                 "Unknown gamepad archetype 5");
}

TEST(InputOrigin, ParsingSplitsAtSpacesAndFoldsLetterCase) {
    // Unrecognised words are dropped, while the word Unknown is itself a name and yields 0.
    // Repeats are kept. A word must match a whole name, so one extra X at the end is enough to
    // drop it.
    const struct {
        const char* text;
        size_t capacity;
        std::vector<int> origins;
    } cases[] = {
        {"keyboardspace  XBOX360BUTTONA bogus PS4Share", 8, {151, 70, 8}},
        {"KeyboardA KeyboardB", 1, {153}},
        {"keyboarda KEYBOARDA", 8, {153, 153}},
        {" KeyboardZ ", 8, {178}},
        {"KeyboardA\tKeyboardB", 8, {}}, // only the space separates
        {"Unknown Keyboard9", 8, {0, 188}},
        {"SteamRightGripUpperPressureX SteamRightGripUpperPressure", 8, {113}},
        {"KeyboardAKeyboardAKeyboardAKeyboardA KeyboardB", 8, {154}}, // longer than any name
        {"", 8, {}},
        {"KeyboardA", 0, {}},
    };
    for (const auto& c : cases) {
        InputOrigin out[8];
        // No origin has the value -7, so an entry left untouched can be told from one the parser
        // wrote.
        for (InputOrigin& o : out) {
            o = originAt(-7);
        }
        size_t n = input_parseOrigins(c.text, out, c.capacity);
        std::vector<int> got;
        for (size_t i = 0; i < n; ++i) {
            got.push_back(static_cast<int>(out[i]));
        }
        EXPECT_EQ(got, c.origins) << c.text;
        // With eight results there would be no out[n] to look at. In the case with capacity 1 this
        // checks out[1], which shows that parsing stopped at the capacity.
        if (n < 8) {
            EXPECT_EQ(out[n], originAt(-7)) << "wrote past the count: " << c.text;
        }
    }
    EXPECT_EQ(input_parseOrigins(nullptr, nullptr, 4), 0u);
}

} // namespace
