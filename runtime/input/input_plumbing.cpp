/*
 * Builds a chain of input back ends from a configuration, takes it apart again, and implements the
 * back end that has no devices. input_createPlumbing starts from the innermost back end and wraps
 * it step by step, so the pointer it returns is the outermost layer. The filter and the combiner
 * are also kept in globals, and input_destroyPlumbing compares its argument and the combiner's
 * members with them to tell a wrapper from a plain back end.
 */
#include "input/input_plumbing.h"

#include "input/input_combiner.h"
#include "input/input_filter.h"
#include "input/input_generator.h"
#include "input/shell_input.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

MouseTouchFilter input_mouseTouchFilter;
MonkeyInput input_monkey;
InputFilter* input_inputFilter = nullptr;
InputCombiner* input_inputCombiner = nullptr;

InputPlumbing::~InputPlumbing() = default;
InputEventFilter::~InputEventFilter() = default;
InputEventGenerator::~InputEventGenerator() = default;

void* InputPlumbing::operator new(size_t size) {
    return ylAllocator_alloc(ylMemory_defaultAllocator(), size, alignof(std::max_align_t));
}

// The base destructor is virtual, so deleting through InputPlumbing* still passes the size of the
// actual class, the same size operator new was given.
void InputPlumbing::operator delete(void* object, size_t size) {
    ylAllocator_freeSize(ylMemory_defaultAllocator(), object, size);
}

InputResult NullInput::openPlumbing(YlAllocator*, EventQueue&) {
    return InputResult::success();
}

void NullInput::shutPlumbing() {}

bool NullInput::setRelativeMouseMode(bool) {
    return true;
}

void NullInput::dispatchEvents(EventQueue&) {}

bool NullInput::getDeviceDescription(InputDeviceHandle, InputDevice*) const {
    return false;
}

void NullInput::rumble(InputDeviceHandle, uint16_t, uint32_t) {}

const char* NullInput::getKeyCodeName(KeyCode) const {
    return "";
}

InputOrigin NullInput::getInputOrigin(InputDeviceHandle, InputEventType, int) const {
    return InputOrigin::Unknown;
}

InputPlumbing* input_createPlumbing(const InputPlumbingConfig& config) {
    const char* name = config.backEndName;
    InputPlumbing* outermost;
    // A null or empty name, as in the value-initialized config of the overload without arguments,
    // selects YlSokolInput too.
    if (name && *name && ylStr_cmpCaseless(name, "null") == 0) {
        outermost = new NullInput();
    } else {
        outermost = new YlSokolInput();
    }
    if (config.mouseTouch) {
        input_inputFilter = new InputFilter(&input_mouseTouchFilter, outermost);
        input_defaultInputDeviceType = InputDeviceType::Touch;
        outermost = input_inputFilter;
    }
    if (config.virtualMouse || config.virtualKeyboard) {
        InputCombiner* combiner = new InputCombiner();
        InputGenerator* generator = new InputGenerator(&input_monkey);
        // With mouseTouch set, the member added here is the filter and not the back end, which is
        // why input_destroyPlumbing checks each member for the filter.
        combiner->addMember(outermost);
        combiner->addMember(generator);
        if (config.virtualMouse) {
            generator->addDevice("Mouse", InputDeviceType::Mouse);
        }
        if (config.virtualKeyboard) {
            generator->addDevice("Keyboard", InputDeviceType::Keyboard);
        }
        input_inputCombiner = combiner;
        outermost = combiner;
    }
    return outermost;
}

InputPlumbing* input_createPlumbing() {
    return input_createPlumbing(InputPlumbingConfig{});
}

namespace {

// A filter built by the chain owns the back end it wraps.
void destroyFilterOrBackEnd(InputPlumbing* plumbing) {
    if (plumbing == input_inputFilter) {
        // The wrapped pointer is stored in the filter, so it has to be read and deleted before the
        // filter itself goes.
        delete input_inputFilter->wrapped;
        input_inputFilter = nullptr;
    }
    delete plumbing;
}

} // namespace

void input_destroyPlumbing(InputPlumbing* plumbing) {
    if (!plumbing) {
        return;
    }
    if (plumbing == input_inputCombiner) {
        for (uint64_t i = 0; i < input_inputCombiner->memberCount; ++i) {
            destroyFilterOrBackEnd(input_inputCombiner->members[i]);
        }
        input_inputCombiner = nullptr;
        delete plumbing;
        return;
    }
    destroyFilterOrBackEnd(plumbing);
}

} // namespace yorla
