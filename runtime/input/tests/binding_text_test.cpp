// Mappings made from binding text, the origin and device types of mappings,
// and the origins and texts looked up for actions and flags.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fatal_capture.h"
#include "input/binding_text.h"
#include "input/input_origin.h"
#include "input/shell_event_queue.h"
#include "input/shell_input.h"
#include "input_test_support.h"

using namespace yorla;

namespace {

// Turns null into a readable string, so the comparisons work on contents and not on addresses, and
// an expected null equals a null result.
std::string textOrNull(const char* text) {
    return text ? text : "(null)";
}

using T = InputEventType;
using D = InputDeviceType;

// The vector first serves as a 16-entry output buffer and is then cut to the count the parser
// returns; the longest text here has six names. The arguments are evaluated before the resize
// begins, so the pointer is good during the parse.
std::vector<InputOrigin> parse(const char* text) {
    std::vector<InputOrigin> origins(16);
    origins.resize(input_parseOrigins(text, origins.data(), origins.size()));
    return origins;
}

Span<const InputOrigin> spanOf(const std::vector<InputOrigin>& origins) {
    return Span<const InputOrigin>(origins.data(), origins.size());
}

class BindingTextTest : public ::testing::Test {
protected:
    // Comes before the context, which is built with its address: members are constructed in this
    // order and destroyed in reverse.
    InputState state;
    InputContext context{&state, nullptr};

    // Runs after a failed ASSERT too, so the fixture's context is disposed however the test ends.
    void TearDown() override { context.dispose(); }
};

TEST_F(BindingTextTest, OriginsBecomeKeyButtonAndAxisMappings) {
    // Only keys and buttons make actions and flags, only axes make ranges; a repeat adds nothing.
    std::vector<InputOrigin> origins =
        parse("KeyboardSpace XboxOneButtonA XboxOneLeftTriggerPull PS4GyroRoll Unknown KeyboardSpace");
    // Parsing filters nothing: Unknown and the second KeyboardSpace still count, and it is the
    // mapping calls below that drop them.
    ASSERT_EQ(origins.size(), 6u);
    input_mapOriginsToAction(context, 3, spanOf(origins));
    input_mapOriginsToState(context, 5, spanOf(origins));
    input_mapOriginsToRange(context, 2, spanOf(origins));

    Span<const InputActionMapping> actions = context.actionMappings();
    ASSERT_EQ(actions.size(), 2u);
    // KeyboardSpace gives key code 32 once although it is listed twice. The trigger, the gyro and
    // Unknown leave no entry, so two of the six origins remain.
    EXPECT_EQ(actions[0], (InputActionMapping{3, 32, 0, 0, InputActionOrigin::KeyDown, 0}));
    EXPECT_EQ(actions[1], (InputActionMapping{3, 0, 0, 0, InputActionOrigin::GamepadButtonDown, 0}));
    EXPECT_EQ(context.highestActionIndex(), 3);

    Span<const InputFlagMapping> flags = context.flagMappings();
    ASSERT_EQ(flags.size(), 2u);
    EXPECT_EQ(flags[0], (InputFlagMapping{5, 32, InputFlagOrigin::Keyboard, 0}));
    EXPECT_EQ(flags[1], (InputFlagMapping{5, 0, InputFlagOrigin::Gamepad, 6}));

    Span<const InputRangeMapping> ranges = context.rangeMappings();
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0].range, 2);
    EXPECT_EQ(static_cast<int>(ranges[0].kind), 10); // 6 + the left trigger
    EXPECT_EQ(context.highestRangeIndex(), 2);

    // Every family's stick directions give their axis; the Steam grip gives nothing.
    InputContext sticks(&state, nullptr);
    input_mapOriginsToRange(sticks, 0, spanOf(parse("PS4RightStickUp SteamLeftStickRight SteamLeftGrip")));
    ASSERT_EQ(sticks.rangeMappings().size(), 2u);
    // The kind is again 6 + the axis: right stick y is axis 3, so 9, and left stick x is axis 0,
    // so 6. Up and Right do not show in the kind.
    EXPECT_EQ(static_cast<int>(sticks.rangeMappings()[0].kind), 9);
    EXPECT_EQ(static_cast<int>(sticks.rangeMappings()[1].kind), 6);
    // This context is not the fixture's, so TearDown does not reach it.
    sticks.dispose();
}

TEST(BindingText, OriginsHaveEventAndDeviceTypes) {
    // Origins are given as numbers, so the table also pins the enumeration's values. Several
    // origins share an event type: 15 counts as KeyDown like 0, and 16, 17, 18 and 21 count as
    // TouchBegan like 9.
    const struct {
        int origin;
        T type;
        D device;
    } cases[] = {
        {0, T::KeyDown, D::Keyboard},          {1, T::KeyUp, D::Keyboard},
        {2, T::MouseButtonDown, D::Mouse},     {3, T::MouseButtonUp, D::Mouse},
        {6, T::GamepadButtonDown, D::Gamepad}, {7, T::GamepadButtonUp, D::Gamepad},
        {9, T::TouchBegan, D::Touch},          {10, T::TouchEnded, D::Touch},
        {15, T::KeyDown, D::Keyboard},         {16, T::TouchBegan, D::Touch},
        {17, T::TouchBegan, D::Touch},         {18, T::TouchBegan, D::Touch},
        {19, T::TouchEnded, D::Touch},         {20, T::TouchEnded, D::Touch},
        {21, T::TouchBegan, D::Touch},         {22, T::TouchEnded, D::Touch},
    };
    for (const auto& c : cases) {
        InputActionOrigin origin = static_cast<InputActionOrigin>(c.origin);
        EXPECT_EQ(input_eventTypeFromInputAction(origin), c.type) << c.origin;
        EXPECT_EQ(input_deviceTypeFromInputAction(origin), c.device) << c.origin;
    }
    const D flagDevices[4] = {D::Keyboard, D::Mouse, D::Gamepad, D::Touch};
    for (int origin = 0; origin < 4; ++origin) {
        EXPECT_EQ(input_deviceTypeFromInputFlag(static_cast<InputFlagOrigin>(origin)), flagDevices[origin]);
    }
    // These numbers lie in gaps of the table above or just past its end, and must raise the fatal
    // error instead of yielding a type.
    for (int invalid : {4, 5, 8, 11, 14, 23}) {
        EXPECT_FATAL(input_eventTypeFromInputAction(static_cast<InputActionOrigin>(invalid)),
                     "Unknown input action origin [0-9]+");
    }
    EXPECT_FATAL(input_deviceTypeFromInputAction(static_cast<InputActionOrigin>(8)),
                 "Unknown input action origin 8");
    EXPECT_FATAL(input_deviceTypeFromInputFlag(static_cast<InputFlagOrigin>(4)),
                 "Unknown input flag origin 4");
}

TEST_F(BindingTextTest, TextsNameTheFirstSpecificKeyOrButton) {
    const GamepadButton held[] = {GamepadButton{4}};
    // Order matters, since the first mapping with a specific code wins for a device. For action 1
    // on the keyboard the -1 entry is passed over and 304 comes before 32, so the text is "Left
    // Shift". The gamepad text comes from the combo's button 7, not from the held button 4.
    context
        .mapInputEventToAction(1, T::KeyDown) // code -1: no text
        .mapKeyPressToAction(1, KeyCode{304})
        .mapKeyPressToAction(1, KeyCode{32})
        .mapMouseClickToAction(1, MouseButton::Right)
        .mapTouchTapToAction(1)
        .mapGamepadButtonComboToAction(1, GamepadButton{7}, held, 1)
        .mapKeyPressToAction(2, KeyCode{323}) // a code without a name
        .mapGamepadButtonPressToAction(4, GamepadButton{20})
        .mapKeyToFlag(0, KeyCode{97})
        .mapMouseButtonToFlag(0, MouseButton::Left)
        .mapGamepadButtonToFlag(0, GamepadButton{14})
        .mapTouchFingerToFlag(0, 2)
        .mapInputEventToFlag(1, T::KeyDown);

    // Null comes about in three ways here: mouse and touch mappings of action 1 have no text,
    // codes 323 and 20 have no name, and action 3 has no mapping at all.
    const struct {
        int action;
        D device;
        const char* text;
    } actions[] = {
        {1, D::Keyboard, "Left Shift"}, {1, D::Gamepad, "Start"},  {1, D::Mouse, nullptr},
        {1, D::Touch, nullptr},         {2, D::Keyboard, nullptr}, {3, D::Keyboard, nullptr},
        {4, D::Gamepad, nullptr},
    };
    for (const auto& c : actions) {
        const char* text = input_actionText(c.action, c.device, context);
        EXPECT_EQ(textOrNull(text), textOrNull(c.text)) << c.action << "/" << int(c.device);
    }
    const struct {
        int flag;
        D device;
        const char* text;
    } flags[] = {
        {0, D::Keyboard, "A"},  {0, D::Gamepad, "Guide"},  {0, D::Mouse, nullptr},
        {0, D::Touch, nullptr}, {1, D::Keyboard, nullptr}, {2, D::Keyboard, nullptr},
    };
    for (const auto& c : flags) {
        const char* text = input_flagText(c.flag, c.device, context);
        EXPECT_EQ(textOrNull(text), textOrNull(c.text)) << c.flag << "/" << int(c.device);
    }
    // Without a back end to ask there is no origin.
    EXPECT_EQ(input_originFromAction(1, D::Keyboard, context), InputOrigin::Unknown);
    EXPECT_EQ(input_originFromFlag(1, D::Keyboard, context), InputOrigin::Unknown);
}

TEST_F(BindingTextTest, DispatcherLookUpsAskTheBackEndWithTheMappingsType) {
    context
        .mapKeyPressToAction(1, KeyCode{32}) // specific: not asked about
        .mapInputEventToAction(1, T::KeyUp)
        .mapInputEventToAction(1, T::GamepadButtonDown)
        .mapMouseClickToAction(2)
        .mapInputEventToFlag(3, T::GamepadButtonUp)
        .mapInputEventToFlag(3, T::KeyDown);

    // Plays the back end: it answers with origin 77 and records the question, so the test sees the
    // result and also whether anything was asked.
    FakePlumbing plumbing("plumbing", nullptr);
    plumbing.origin = InputOrigin{77};
    plumbing.addDevice(0x20, "Keyboard", D::Keyboard);
    plumbing.addDevice(0x23, "Pad", D::Gamepad);
    InputDispatcher dispatcher;
    ASSERT_TRUE(dispatcher.initInput(&plumbing).ok());
    EventQueue queue(1024);
    post(queue, connected(0x20));
    post(queue, connected(0x23));
    // The dispatcher learns the two devices from these connection events. Without this call the
    // look-ups below would meet unknown devices and give Unknown.
    dispatcher.dispatchEvents(queue);

    const InputDeviceHandle keyboard{0x20}, pad{0x23};
    EXPECT_EQ(input_originFromAction(1, keyboard, &dispatcher, context), InputOrigin{77});
    EXPECT_EQ(input_originFromAction(1, pad, &dispatcher, context), InputOrigin{77});
    EXPECT_EQ(input_originFromFlag(3, pad, &dispatcher, context), InputOrigin{77});
    EXPECT_EQ(input_originFromFlag(3, keyboard, &dispatcher, context), InputOrigin{77});
    // The second number is the event type of the mapping found, in the numbering of the origins
    // table: 1 KeyUp, 6 GamepadButtonDown, 7 GamepadButtonUp, 0 KeyDown. Action 1 on the keyboard
    // asks with 1, from its second mapping, as the one for key 32 is passed over.
    EXPECT_EQ(plumbing.originQueries, (std::vector<FakePlumbing::OriginQuery>{
                                          {0x20, 1, -1}, {0x23, 6, -1}, {0x23, 7, -1}, {0x20, 0, -1}}));
    // Emptied so that the final check covers the three look-ups that follow and not the four
    // above.
    plumbing.originQueries.clear();
    // No mapping of the device's type, an unknown device, or no dispatcher: Unknown without asking.
    EXPECT_EQ(input_originFromAction(2, keyboard, &dispatcher, context), InputOrigin::Unknown);
    EXPECT_EQ(input_originFromAction(1, InputDeviceHandle{0x25}, &dispatcher, context), InputOrigin::Unknown);
    EXPECT_EQ(input_originFromFlag(3, keyboard, nullptr, context), InputOrigin::Unknown);
    EXPECT_TRUE(plumbing.originQueries.empty());
    dispatcher.shutInput();

    // The shell's back end knows no origins.
    YlSokolInput shell;
    InputDispatcher shellDispatcher;
    ASSERT_TRUE(shellDispatcher.initInput(&shell).ok());
    shellDispatcher.dispatchEvents(*shell_eventQueue()); // the devices it announced
    // The shell's keyboard has to be known first; otherwise Unknown could come from a missing
    // device and would say nothing about the back end.
    ASSERT_EQ(shellDispatcher.getDeviceType(k_shellKeyboard), D::Keyboard);
    EXPECT_EQ(input_originFromAction(1, k_shellKeyboard, &shellDispatcher, context), InputOrigin::Unknown);
    shellDispatcher.shutInput();
}

} // namespace
