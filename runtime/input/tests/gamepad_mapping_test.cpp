/*
 * Checks how a GameControllerMapping is initialised, written to and read from text, applied to raw
 * gamepad events, and validated. The mapping stores for each logical button or axis the raw number
 * that feeds it, with -1 for none and a flag for a source of the other kind; conversion searches
 * these sources for the raw number and gives the logical one. Tests start from an initialised
 * mapping, or from a scrambled one where they must see which entries a text has written. The
 * default dead zone is shared by all mappings, so the test that changes it puts it back.
 */
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "input/gamepad_mapping.h"

using namespace yorla;

namespace {

// Initially logical number n reads raw number n, so the values also show the logical numbering: y
// is button 3 and righttrigger is axis 5. The entries stand in the writer's order, which does not
// follow the numbers, and no comma ends the text.
const char k_initText[] =
    "a:b0,b:b1,y:b3,x:b2,start:b7,guide:b14,back:b6,dpup:b10,dpleft:b12,dpdown:b11,dpright:b13,"
    "leftshoulder:b4,rightshoulder:b5,leftstick:b8,rightstick:b9,leftx:a0,lefty:a1,rightx:a2,righty:a3,"
    "lefttrigger:a4,righttrigger:a5";

GameControllerMapping initialised() {
    GameControllerMapping mapping;
    // Bytes of 0x5A match none of the values expected after init(), so a field that init() skipped
    // would fail a check.
    memset(&mapping, 0x5A, sizeof(mapping));
    mapping.init();
    return mapping;
}

// Every source and flag set to a value that no entry of a text writes.
GameControllerMapping scrambled() {
    GameControllerMapping mapping = initialised();
    for (int i = 0; i < GameControllerMapping::k_axisCount; ++i) {
        mapping.axisSources[i] = 77;
        mapping.axisIsButton[i] = 2;
    }
    for (int i = 0; i < GameControllerMapping::k_buttonCount; ++i) {
        mapping.buttonSources[i] = 77;
        mapping.buttonIsAxis[i] = 2;
    }
    return mapping;
}

TEST(GamepadMapping, InitWritesTheFixedTextAndReadsBack) {
    GameControllerMapping mapping = initialised();
    EXPECT_EQ(mapping.unreadInt, 0);
    EXPECT_EQ(mapping.unreadFloat, -1.0f);
    for (float zone : mapping.deadZones) {
        EXPECT_EQ(zone, 0.25f);
    }
    char text[256];
    ASSERT_TRUE(input_gamepadMappingToString(mapping, text, sizeof(text)));
    EXPECT_STREQ(text, k_initText);

    // Reading into a scrambled mapping proves that the text sets all 21 entries; an initialised
    // one would hold the expected numbers beforehand.
    GameControllerMapping read = scrambled();
    ASSERT_TRUE(input_gamepadMappingFromString(text, read));
    for (int i = 0; i < GameControllerMapping::k_axisCount; ++i) {
        EXPECT_EQ(read.axisSources[i], i);
        EXPECT_EQ(read.axisIsButton[i], 0);
    }
    for (int i = 0; i < GameControllerMapping::k_buttonCount; ++i) {
        EXPECT_EQ(read.buttonSources[i], i);
        EXPECT_EQ(read.buttonIsAxis[i], 0);
    }
}

TEST(GamepadMapping, WriterMarksMissingSourcesAndNeverPassesTheBuffer) {
    GameControllerMapping mapping = initialised();
    mapping.buttonSources[1] = -1; // b
    mapping.axisSources[5] = -1;   // righttrigger
    mapping.buttonIsAxis[0] = 1;   // flags are not written
    char text[256];
    ASSERT_TRUE(input_gamepadMappingToString(mapping, text, sizeof(text)));
    // An entry with source -1 keeps its key and colon but has no value. The flag set on button 0
    // leaves "a:b0" as it was.
    std::string expected = k_initText;
    expected.replace(expected.find("b:b1"), 4, "b:");
    expected.replace(expected.find("righttrigger:a5"), 15, "righttrigger:");
    EXPECT_EQ(text, expected);

    // Sources of four digits make the text longer than 255 characters.
    for (int32_t& source : mapping.buttonSources) {
        // Each of the 21 values will take five characters instead of two or three, which brings
        // the text from the initial 218 characters to 276.
        source = 1000;
    }
    for (int32_t& source : mapping.axisSources) {
        source = 1000;
    }
    // The eight bytes after the 256 offered to the writer hold a pattern, so a write past the
    // limit shows. A length of 255 means that the cut text fills the space and still ends in a
    // terminator.
    char guarded[256 + 8];
    memset(guarded, '#', sizeof(guarded));
    EXPECT_FALSE(input_gamepadMappingToString(mapping, guarded, 256));
    EXPECT_EQ(strlen(guarded), 255u);
    EXPECT_EQ(std::string(guarded, 12), "a:b1000,b:b1");
    for (size_t i = 256; i < sizeof(guarded); ++i) {
        EXPECT_EQ(guarded[i], '#');
    }
    char tiny[4];
    EXPECT_FALSE(input_gamepadMappingToString(mapping, tiny, sizeof(tiny)));
    EXPECT_STREQ(tiny, "a:b");
    // Size 0 leaves no room even for a terminator.
    EXPECT_FALSE(input_gamepadMappingToString(mapping, tiny, 0));
}

TEST(GamepadMapping, ReaderRefusesMalformedTextKeepingEarlierEntries) {
    struct Case {
        const char* text;
        int buttonA; // button 0's source afterwards (77: untouched)
        int buttonB; // button 1's source afterwards
    };
    // The reader applies entries as it goes and stops at the first bad one without undoing the
    // earlier ones. "a:b5,,b:b6" leaves 5 in button 0 and 77 in button 1; with a trailing comma
    // both entries are already applied when the empty one makes the call fail.
    const Case cases[] = {
        {"a:b5,b:b6,", 5, 6},              // trailing comma: an empty entry
        {"a:b5,,b:b6", 5, 77},             // empty entry in the middle
        {"A:b0", 77, 77},                  // keys are exact
        {"a:b5,leftshoulderab:b1", 5, 77}, // a 14-letter key
        {"a:b12345", 77, 77},              // a value of more than 4 characters
        {"a:x1", 77, 77},                  // a value of no known form
        {"a:b", 77, 77},                   // a kind letter without a number
        {"a:b1x", 77, 77},                 // trailing letters after the number
        {"foo:b1", 77, 77},                // an unknown key
        {"a:b-1", 77, 77},                 // a character that is not a letter or digit
        {"a:b1:2", 77, 77},                // a second colon
        {"a", 77, 77},                     // no colon
        {"", 77, 77},                      // an empty text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GameControllerMapping mapping = scrambled();
        EXPECT_FALSE(input_gamepadMappingFromString(c.text, mapping));
        EXPECT_EQ(mapping.buttonSources[0], c.buttonA);
        EXPECT_EQ(mapping.buttonSources[1], c.buttonB);
    }
    GameControllerMapping mapping = scrambled();
    EXPECT_FALSE(input_gamepadMappingFromString(nullptr, mapping));
    // Thirteen letters are the longest key.
    EXPECT_TRUE(input_gamepadMappingFromString("rightshoulder:b9", mapping));
    EXPECT_EQ(mapping.buttonSources[5], 9);
}

TEST(GamepadMapping, ReaderValueFormsSetSourceAndCrossKindFlag) {
    struct Case {
        const char* text;
        bool axis; // the entry sets logical axis `index`, else button `index`
        int index;
        int source;
        int crossKind;
    };
    // The cross-kind flag is 1 when an axis names a raw button or a button names a raw axis. An
    // empty value and an h value both give source -1 but set the flag in opposite ways: 0 and 1
    // for an axis, 1 and 0 for a button. Spaces are skipped, and a leading zero does not change
    // the base, so a012 gives 12.
    const Case cases[] = {
        {"leftx:", true, 0, -1, 0},      {"lefty:a7", true, 1, 7, 0},
        {"rightx:b12", true, 2, 12, 1},  {"leftx:h0", true, 0, -1, 1},
        {"x:", false, 2, -1, 1},         {"y:a3", false, 3, 3, 1},
        {"back:b999", false, 6, 999, 0}, {"guide:h1", false, 14, -1, 0},
        {" a : b 3 ", false, 0, 3, 0},   {"righttrigger:a012", true, 5, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GameControllerMapping mapping = scrambled();
        ASSERT_TRUE(input_gamepadMappingFromString(c.text, mapping));
        if (c.axis) {
            EXPECT_EQ(mapping.axisSources[c.index], c.source);
            EXPECT_EQ(mapping.axisIsButton[c.index], c.crossKind);
        } else {
            EXPECT_EQ(mapping.buttonSources[c.index], c.source);
            EXPECT_EQ(mapping.buttonIsAxis[c.index], c.crossKind);
        }
        // Entries not named keep their values.
        EXPECT_EQ(mapping.buttonSources[1], 77);
        EXPECT_EQ(mapping.axisSources[4], 77);
    }
}

InputEvent axisEvent(uint32_t axis, int32_t value) {
    InputEvent event{};
    event.type = InputEventType::GamepadAxisMoved;
    event.axis.axis = GamepadAxis{axis};
    event.axis.value = value;
    return event;
}

TEST(GamepadMapping, DeadZonesStretchValuesBeyondThemBackToFullRange) {
    GameControllerMapping mapping = initialised();
    // Left stick 0.25 (d = 8191), right stick 0.5 (d = 16383), left trigger
    // 0.75 (d = 24575), right trigger 0.
    mapping.deadZones[1] = 0.5f;
    // Zones 0 and 1 belong to the sticks and cover both axes of each; 2 and 3 belong to the
    // triggers, axes 4 and 5.
    mapping.deadZones[2] = 0.75f;
    mapping.deadZones[3] = 0.0f;
    struct Case {
        uint32_t axis;
        int32_t value;
        int32_t expected;
    };
    // Beyond d the result is (|value| - d) * 32768 / (32768 - d), cut towards zero, with the sign
    // put back. On axis 0, 8192 gives 1 * 32768 / 24577 = 1.33, so 1. The lowest value -32768 maps
    // to itself, while 32767 ends a little lower, at 32766.
    const Case cases[] =
        {
            {0, 8191, 0},   {0, 8192, 1},        {0, 32767, 32766},
            {0, -8192, -1}, {0, -32768, -32768}, {0, -8191, 0},
            {0, 0, 0},      {1, 8191, 0},        {1, 20000, 15744}, // (20000 - 8191) * 32768 / 24577
            {2, 16383, 0},  {3, 16384, 1},       {3, -32768, -32768},
            {4, 24575, 0},  {4, 24576, 3},       {4, 32767, 32764}, // 8192 * 32768 / 8193
            {5, 5, 5},      {5, -32768, -32768},
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << " value " << c.value);
        InputEvent event = axisEvent(c.axis, c.value);
        EXPECT_TRUE(mapping.convertEvent(event));
        EXPECT_EQ(static_cast<uint32_t>(event.axis.axis), c.axis);
        EXPECT_EQ(event.axis.value, c.expected);
    }
    // A zone below one step leaves values alone; a zone of 1 flattens everything.
    mapping.deadZones[0] = 1.0f / 32767.0f - 1e-7f;
    // The zone times 32767 is just under 1 and is cut to d = 0.
    InputEvent event = axisEvent(0, 1);
    mapping.convertEvent(event);
    EXPECT_EQ(event.axis.value, 1);
    // Now d is 32767, so the highest positive value does not lie beyond it.
    mapping.deadZones[0] = 1.0f;
    event = axisEvent(0, 32767);
    mapping.convertEvent(event);
    EXPECT_EQ(event.axis.value, 0);
}

TEST(GamepadMapping, ConvertEventRemapsRawNumbersAndLeavesUnmatchedOnesAlone) {
    GameControllerMapping mapping = initialised();
    mapping.buttonSources[0] = 3; // A from raw 3
    mapping.buttonSources[3] = 3; // Y from raw 3 too: the first one wins
    mapping.buttonSources[9] = -1;
    mapping.axisSources[2] = 7;  // right stick x from raw 7
    mapping.buttonIsAxis[0] = 1; // not consulted

    InputEvent press = InputEvent::fromPress(GamepadButton{3});
    mapping.convertEvent(press);
    EXPECT_EQ(press.gamepad.button, GamepadButton{0});

    InputEvent release = InputEvent::fromPress(GamepadButton{20});
    release.type = InputEventType::GamepadButtonUp;
    mapping.convertEvent(release);
    EXPECT_EQ(release.gamepad.button, GamepadButton{20});

    // -1 marks a missing source: raw 0xFFFFFFFF is no match for it.
    InputEvent allOnes = InputEvent::fromPress(GamepadButton{0xFFFFFFFFu});
    mapping.convertEvent(allOnes);
    EXPECT_EQ(allOnes.gamepad.button, GamepadButton{0xFFFFFFFFu});

    InputEvent axis = axisEvent(7, 16384);
    mapping.convertEvent(axis);
    EXPECT_EQ(axis.axis.axis, GamepadAxis{2});
    EXPECT_EQ(axis.axis.value, 10923); // (16384 - 8191) * 32768 / 24577, the right stick's zone

    // Raw axis 2 fed logical axis 2 until that was pointed at raw 7. Nothing matches it now, so
    // the dead zone is skipped as well: 100 lies far inside d = 8191 and would have become 0.
    InputEvent unmatchedAxis = axisEvent(2, 100);
    mapping.convertEvent(unmatchedAxis);
    EXPECT_EQ(unmatchedAxis.axis.axis, GamepadAxis{2});
    EXPECT_EQ(unmatchedAxis.axis.value, 100);

    // Carries the same number 3 that two buttons read from, to show that a key event is not
    // remapped.
    InputEvent key = InputEvent::fromKey(KeyCode{3}, InputEventType::KeyDown);
    mapping.convertEvent(key);
    EXPECT_EQ(key.key.key, KeyCode{3});

    // The convert calls take raw numbers and give -1 or "?" when no logical entry reads them;
    // hasButton and hasAxis further down take logical numbers.
    EXPECT_EQ(mapping.convertButton(3), 0);
    EXPECT_EQ(mapping.convertButton(9), -1);
    EXPECT_EQ(mapping.convertAxis(7), 2);
    EXPECT_STREQ(mapping.convertButtonToString(3), "A");
    EXPECT_STREQ(mapping.convertButtonToString(14), "Guide");
    EXPECT_STREQ(mapping.convertButtonToString(9), "?");
    EXPECT_STREQ(mapping.convertAxisToString(7), "Right Stick X");
    EXPECT_STREQ(mapping.convertAxisToString(2), "?");
    EXPECT_TRUE(mapping.hasButton(GamepadButton{0}));
    EXPECT_FALSE(mapping.hasButton(GamepadButton{9}));
    EXPECT_FALSE(mapping.hasButton(GamepadButton{15}));
    EXPECT_TRUE(mapping.hasAxis(GamepadAxis{5}));
    EXPECT_FALSE(mapping.hasAxis(GamepadAxis{6}));
    EXPECT_EQ(mapping.getNumberOfButtons(), 15); // guide's 14 is the highest
    // The count is the highest source plus one: raw axis 7 makes 8, though there are six logical
    // axes.
    EXPECT_EQ(mapping.getNumberOfAxes(), 8);
    for (int32_t& source : mapping.buttonSources) {
        source = -1;
    }
    EXPECT_EQ(mapping.getNumberOfButtons(), 0);
}

TEST(GamepadMapping, ValidityAndFixingFollowTheRangeOfEachSourceKind) {
    struct Case {
        const char* name;
        void (*change)(GameControllerMapping&);
        bool valid;
        void (*check)(const GameControllerMapping&); // after fixValues(6, 15)
    };
    // The limits passed below are 6 raw axes and 15 raw buttons, and the flag decides which one
    // applies: source 14 is fine for an axis fed by a button, while source 6 is too high for a
    // button fed by an axis. -1 is valid as the mark of a missing source, -2 is not. A NaN zone
    // passes no ordered comparison, so a plain range clamp can miss it; it must end as 0.
    const Case cases[] = {
        {"initial", [](GameControllerMapping&) {}, true,
         [](const GameControllerMapping& m) { EXPECT_EQ(m.buttonSources[14], 14); }},
        {"axis past the axes", [](GameControllerMapping& m) { m.axisSources[1] = 6; }, false,
         [](const GameControllerMapping& m) { EXPECT_EQ(m.axisSources[1], -1); }},
        {"axis fed by a button in range",
         [](GameControllerMapping& m) {
             m.axisSources[1] = 14;
             m.axisIsButton[1] = 1;
         },
         true, [](const GameControllerMapping& m) { EXPECT_EQ(m.axisSources[1], 14); }},
        {"button fed by an axis past the axes",
         [](GameControllerMapping& m) {
             m.buttonSources[2] = 6;
             m.buttonIsAxis[2] = 1;
         },
         false, [](const GameControllerMapping& m) { EXPECT_EQ(m.buttonSources[2], -1); }},
        {"button below -1", [](GameControllerMapping& m) { m.buttonSources[0] = -2; }, false,
         [](const GameControllerMapping& m) { EXPECT_EQ(m.buttonSources[0], -1); }},
        {"dead zone above 1", [](GameControllerMapping& m) { m.deadZones[3] = 1.5f; }, false,
         [](const GameControllerMapping& m) { EXPECT_EQ(m.deadZones[3], 1.0f); }},
        {"dead zone below 0", [](GameControllerMapping& m) { m.deadZones[0] = -0.1f; }, false,
         [](const GameControllerMapping& m) { EXPECT_EQ(m.deadZones[0], 0.0f); }},
        {"dead zone NaN", [](GameControllerMapping& m) { m.deadZones[1] = NAN; }, false,
         [](const GameControllerMapping& m) { EXPECT_EQ(m.deadZones[1], 0.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameControllerMapping mapping = initialised();
        c.change(mapping);
        EXPECT_EQ(mapping.isValid(6, 15), c.valid);
        // Runs on the valid cases too, where the checked sources must survive.
        mapping.fixValues(6, 15);
        EXPECT_TRUE(mapping.isValid(6, 15));
        c.check(mapping);
    }
    // Fewer buttons than the initial sources.
    GameControllerMapping mapping = initialised();
    // With 14 buttons the highest raw number is 13, so guide's source 14 is removed and button 13
    // stays.
    EXPECT_FALSE(mapping.isValid(6, 14));
    mapping.fixValues(6, 14);
    EXPECT_EQ(mapping.buttonSources[14], -1);
    EXPECT_EQ(mapping.buttonSources[13], 13);
}

TEST(GamepadMapping, DefaultDeadZoneFeedsInit) {
    // The default is static state that init() reads, and other tests count on 0.25. The checks are
    // EXPECTs, so the restoring line at the end is reached even when one of them fails.
    float saved = GameControllerMapping::defaultDeadZone();
    GameControllerMapping::setDefaultDeadZone(0.1f);
    EXPECT_EQ(GameControllerMapping::defaultDeadZone(), 0.1f);
    GameControllerMapping mapping = initialised();
    for (float zone : mapping.deadZones) {
        EXPECT_EQ(zone, 0.1f);
    }
    GameControllerMapping::setDefaultDeadZone(saved);
}

} // namespace
