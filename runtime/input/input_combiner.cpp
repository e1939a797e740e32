/*
 * Presents several input back ends as one by passing calls on to them in the order they were
 * added. On opening and on each dispatch, a member writes into a scratch queue, and merge drains
 * that into the caller's queue before the next member runs. Events therefore come out in member
 * order, and a connect seen while draining must belong to the member just run. The ownership list
 * built from those connects later routes description requests.
 */
#include "input/input_combiner.h"

#include <cstring>

#include "input/input_internal.h"
#include "yl_core/allocator_adaptors.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

// The members' events pass through a queue whose first block lives on the stack.
using ScratchAllocator =
    BufferedAllocator<InputCombiner::k_scratchCapacity, BackedAllocator<LinearAllocatorImpl>>;

} // namespace

void InputCombiner::addMember(InputPlumbing* member) {
    if (memberCount == k_maxMembers) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "An input combiner holds at most %u back ends",
                               k_maxMembers);
    }
    members[memberCount++] = member;
}

// Drains scratch until input_takeEntry gives a negative type. The type tells which record was
// filled: `event` up to k_inputLastEventType, `device` above it.
void InputCombiner::merge(InputPlumbing* member, EventQueue& scratch, EventQueue& queue) {
    InputEvent event;
    InputDeviceEvent device;
    for (int type; (type = input_takeEntry(scratch, event, device)) >= 0;) {
        if (type <= k_inputLastEventType) {
            input_appendEvent(queue, event, type);
            continue;
        }
        if (type == static_cast<int>(InputDeviceEventKind::Connected)) {
            owners.push_back(Owner{device.device, member});
        } else if (type == static_cast<int>(InputDeviceEventKind::Disconnected)) {
            for (Owner& owner : owners) {
                // Only the low byte of the stored value is the handle: 0x0103 compares as 3.
                if (static_cast<uint8_t>(owner.device) == device.handle().value) {
                    owners.erase(&owner, &owner + 1);
                    // The erase changes the list being walked, so the loop must not go on after
                    // it.
                    break;
                }
            }
        }
        input_appendDeviceEvent(queue, device, type);
    }
}

InputResult InputCombiner::openPlumbing(YlAllocator* allocator_, EventQueue& queue) {
    allocator = allocator_;
    owners = DynArray<Owner>(allocator); // the list lives on the allocator the combiner is opened with
    ScratchAllocator scratchAllocator;
    EventQueue scratch(k_scratchCapacity, scratchAllocator.allocator());
    for (uint64_t i = 0; i < memberCount; ++i) {
        InputResult result = members[i]->openPlumbing(allocator, scratch);
        if (!result.ok()) {
            // Leaves before merge, so nothing the failing member wrote reaches the caller, while
            // earlier members' events are already in `queue`.
            return result;
        }
        merge(members[i], scratch, queue);
    }
    return InputResult::success();
}

// Runs over every added member, including those a failed openPlumbing never reached.
void InputCombiner::shutPlumbing() {
    for (uint64_t i = 0; i < memberCount; ++i) {
        members[i]->shutPlumbing();
    }
    owners = DynArray<Owner>();
    allocator = nullptr;
}

bool InputCombiner::setRelativeMouseMode(bool relative) {
    for (uint64_t i = 0; i < memberCount; ++i) {
        if (!members[i]->setRelativeMouseMode(relative)) {
            return false;
        }
    }
    return true;
}

void InputCombiner::dispatchEvents(EventQueue& queue) {
    ScratchAllocator scratchAllocator;
    EventQueue scratch(k_scratchCapacity, scratchAllocator.allocator());
    for (uint64_t i = 0; i < memberCount; ++i) {
        members[i]->dispatchEvents(scratch);
        merge(members[i], scratch, queue);
    }
}

bool InputCombiner::getDeviceDescription(InputDeviceHandle device, InputDevice* description) const {
    memset(description, 0, sizeof(InputDevice));
    for (const Owner& owner : owners) {
        if (static_cast<uint8_t>(owner.device) == device.value) {
            return owner.member->getDeviceDescription(device, description);
        }
    }
    return false;
}

void InputCombiner::rumble(InputDeviceHandle, uint16_t, uint32_t) {}

const char* InputCombiner::getKeyCodeName(KeyCode key) const {
    for (uint64_t i = 0; i < memberCount; ++i) {
        const char* name = members[i]->getKeyCodeName(key);
        // Null and "" both count as having no name, so the next member is asked.
        if (name && *name) {
            return name;
        }
    }
    return "";
}

InputOrigin InputCombiner::getInputOrigin(InputDeviceHandle, InputEventType, int) const {
    return InputOrigin::Unknown;
}

} // namespace yorla
