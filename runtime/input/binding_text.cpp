/*
 * Connects physical input origins with the actions, flags and ranges of an InputContext, in both
 * directions. One group of functions takes lists of origins and registers each as a key, button or
 * axis mapping. The others read the mappings back: as the origin on a given device, or as the name
 * of the bound key or button. The conversions from action and flag origins to event and device
 * types link the two, since a mapping stores its own kind of origin. Nothing is kept here; all
 * state is in the context and the dispatcher.
 */
#include "input/binding_text.h"

#include "input/input_origin.h"
#include "input/key_names.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

bool isKeyboardOrigin(InputOrigin origin) {
    // Compares enumerator numbers, both ends included, so the keyboard origins must stay one
    // unbroken run.
    int o = static_cast<int>(origin);
    return o >= k_inputOriginFirstKeyboard && o <= k_inputOriginLastKeyboard;
}

// The name of a key or gamepad button code; null for other event kinds.
const char* nameOfCode(InputDeviceType type, int code) {
    switch (type) {
        case InputDeviceType::Keyboard:
            // A negative code is refused before the cast, which would turn -1 into 4294967295.
            return code >= 0 ? keyCode_getName(KeyCode{static_cast<uint32_t>(code)}) : nullptr;
        case InputDeviceType::Gamepad:
            // Button codes run from 0 to 14; 15 and above have no name here.
            return code >= 0 && code < 15
                       ? input_getGamepadButtonName(GamepadButton{static_cast<uint32_t>(code)})
                       : nullptr;
        default:
            return nullptr;
    }
}

} // namespace

// Keyboard origins through `key`, gamepad button origins through `button`; the rest skipped.
template <class Key, class Button>
void mapKeysAndButtons(Span<const InputOrigin> origins, Key key, Button button) {
    for (InputOrigin origin : origins) {
        if (isKeyboardOrigin(origin)) {
            key(input_originToKeyCode(origin));
        } else if (int b = input_originToGamepadButton(origin); b >= 0) {
            button(GamepadButton{static_cast<uint32_t>(b)});
        }
    }
}

void input_mapOriginsToAction(InputContext& context, int action, Span<const InputOrigin> origins) {
    mapKeysAndButtons(
        origins, [&](KeyCode key) { context.mapKeyPressToAction(action, key); },
        [&](GamepadButton button) { context.mapGamepadButtonPressToAction(action, button); });
}

void input_mapOriginsToState(InputContext& context, int flag, Span<const InputOrigin> origins) {
    mapKeysAndButtons(
        origins, [&](KeyCode key) { context.mapKeyToFlag(flag, key); },
        [&](GamepadButton button) { context.mapGamepadButtonToFlag(flag, button); });
}

void input_mapOriginsToRange(InputContext& context, int range, Span<const InputOrigin> origins) {
    for (InputOrigin origin : origins) {
        // Only gamepad axes can feed a range; keys and buttons in the list are passed over without
        // an error.
        if (int axis = input_originFromGamepadAxis(origin); axis >= 0) {
            context.mapGamepadAxisToRange(range, GamepadAxis{static_cast<uint32_t>(axis)});
        }
    }
}

// Reduces an action origin to the event that triggers it. The first group has the same numbers as
// the event types and is simply cast, so the two enumerations must stay aligned there. From 15 on
// the numbers are translated: 17 becomes TouchBegan, 19 TouchEnded. Values without a case, such as
// 4, 5, 8 or 11 to 14, go to the fatal handler.
InputEventType input_eventTypeFromInputAction(InputActionOrigin origin) {
    switch (static_cast<int>(origin)) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 6:
        case 7:
        case 9:
        case 10:
            return static_cast<InputEventType>(origin);
        case 15:
            return InputEventType::KeyDown;
        case 16:
        case 17:
        case 18:
        case 21:
            return InputEventType::TouchBegan;
        case 19:
        case 20:
        case 22:
            return InputEventType::TouchEnded;
        default:
            ylErr_callFatalHandler(__FILE__, __LINE__, "Unknown input action origin %d",
                                   static_cast<int>(origin));
    }
}

InputDeviceType input_deviceTypeFromInputAction(InputActionOrigin origin) {
    // Every gesture is a touch; the plain origins share their event's device.
    return input_deviceTypeOfEvent(input_eventTypeFromInputAction(origin));
}

InputDeviceType input_deviceTypeFromInputFlag(InputFlagOrigin origin) {
    if (static_cast<int>(origin) > 3) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Unknown input flag origin %d", static_cast<int>(origin));
    }
    // Flag origins count from 0 and lie one below the device types, so origin 0 becomes device
    // type 1 and origin 3 becomes 4.
    return static_cast<InputDeviceType>(static_cast<int>(origin) + 1);
}

InputOrigin input_originFromAction(int, InputDeviceType, const InputContext&) {
    return InputOrigin::Unknown;
}

InputOrigin input_originFromFlag(int, InputDeviceType, const InputContext&) {
    return InputOrigin::Unknown;
}

InputOrigin input_originFromAction(int action, InputDeviceHandle device, const InputDispatcher* dispatcher,
                                   const InputContext& context) {
    if (!dispatcher) {
        return InputOrigin::Unknown;
    }
    // The device's type selects the mapping, then the dispatcher turns the mapping's event type
    // and code into an origin for this very device. No dispatcher or no mapping gives Unknown.
    const InputActionMapping* mapping = context.findActionMapping(action, dispatcher->getDeviceType(device));
    return mapping ? dispatcher->getInputOrigin(device, input_eventTypeFromInputAction(mapping->origin),
                                                mapping->code)
                   : InputOrigin::Unknown;
}

InputOrigin input_originFromFlag(int flag, InputDeviceHandle device, const InputDispatcher* dispatcher,
                                 const InputContext& context) {
    if (!dispatcher) {
        return InputOrigin::Unknown;
    }
    const InputFlagMapping* mapping = context.findFlagMapping(flag, dispatcher->getDeviceType(device));
    // A flag mapping carries its event type itself, so no conversion from the origin is needed as
    // it is for actions.
    return mapping ? dispatcher->getInputOrigin(device, static_cast<InputEventType>(mapping->eventType),
                                                mapping->code)
                   : InputOrigin::Unknown;
}

const char* input_actionText(int action, InputDeviceType type, const InputContext& context) {
    for (const InputActionMapping& mapping : context.actionMappings()) {
        // The cheap tests run first, so the origin is converted only for a mapping of this action
        // that has a code; a code of -1 is skipped.
        if (mapping.action == action && mapping.code != -1 &&
            input_deviceTypeFromInputAction(mapping.origin) == type) {
            // The first match decides: if its code has no name the result is null, and later
            // mappings aren't tried.
            return nameOfCode(type, mapping.code);
        }
    }
    return nullptr;
}

const char* input_flagText(int flag, InputDeviceType type, const InputContext& context) {
    for (const InputFlagMapping& mapping : context.flagMappings()) {
        if (mapping.flag == flag && mapping.code != -1 &&
            input_deviceTypeFromInputFlag(mapping.origin) == type) {
            // The mapping is chosen by the device of its origin, but the name table by the device
            // of its event type. An event that is neither keyboard nor gamepad gives null.
            return nameOfCode(input_deviceTypeOfEvent(mapping.eventType), mapping.code);
        }
    }
    return nullptr;
}

} // namespace yorla
