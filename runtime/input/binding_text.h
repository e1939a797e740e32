// Binding text and prompts over the mappings of an input context: mappings
// made from lists of input origins, the event and device types of mapping
// origins, and the origin or display text of an action's or flag's mapping.
// Main thread only (contexts and dispatchers are).
#pragma once

#include "input/input_context.h"
#include "input/input_dispatcher.h"
#include "yl_core/span.h"

namespace yorla {

// Keyboard origins add a key-press mapping (origin 0) of their key, gamepad
// button origins a button-press mapping (origin 6); other origins are skipped.
void input_mapOriginsToAction(InputContext& context, int action, Span<const InputOrigin> origins);
// The same as flag mappings: keys {flag origin 0, type 0}, buttons {2, 6}.
void input_mapOriginsToState(InputContext& context, int flag, Span<const InputOrigin> origins);
// Origins with a gamepad axis add a range of kind 6 + axis; others are skipped.
void input_mapOriginsToRange(InputContext& context, int range, Span<const InputOrigin> origins);

// The event type of an action origin (gestures: touch began or ended); the
// device type it belongs to; a flag origin's device type (origin + 1). Values
// outside the origin tables stop the program.
InputEventType input_eventTypeFromInputAction(InputActionOrigin origin);
InputDeviceType input_deviceTypeFromInputAction(InputActionOrigin origin);
InputDeviceType input_deviceTypeFromInputFlag(InputFlagOrigin origin);

// Without a back end to ask: Unknown.
InputOrigin input_originFromAction(int action, InputDeviceType type, const InputContext& context);
InputOrigin input_originFromFlag(int flag, InputDeviceType type, const InputContext& context);
// The back end's origin for the first mapping of the action (flag) with code
// -1 whose origin belongs to the device's type, asked with the origin's event
// type (the flag mapping's stored type). Unknown without such a mapping or
// without a dispatcher.
InputOrigin input_originFromAction(int action, InputDeviceHandle device, const InputDispatcher* dispatcher,
                                   const InputContext& context);
InputOrigin input_originFromFlag(int flag, InputDeviceHandle device, const InputDispatcher* dispatcher,
                                 const InputContext& context);

// The text of the first mapping of the action (flag) with a specific code
// (not -1) whose origin belongs to the device type: a key's name, a gamepad
// button's name (null for a code outside 0 to 14), null for mouse and touch
// and when there is no such mapping. Flags are judged by their stored event type.
const char* input_actionText(int action, InputDeviceType type, const InputContext& context);
const char* input_flagText(int flag, InputDeviceType type, const InputContext& context);

} // namespace yorla
