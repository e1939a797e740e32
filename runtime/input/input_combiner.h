// Several back ends merged into one, remembering which member owns each device.
#pragma once

#include <cstdint>

#include "input/input_plumbing.h"
#include "yl_core/dynarray.h"

namespace yorla {

// Owns neither its members nor anything they allocate.
class InputCombiner : public InputPlumbing {
public:
    static constexpr uint32_t k_maxMembers = 8;
    static constexpr uint32_t k_scratchCapacity = 8192;

    struct Owner {
        uint32_t device; // the device handle in the low byte
        InputPlumbing* member;
    };

    InputCombiner() = default;
    // More than eight members stop the program.
    void addMember(InputPlumbing* member);

    // Opens each member in order; the first failure stops the loop and is
    // returned (members opened before it stay open).
    InputResult openPlumbing(YlAllocator* allocator, EventQueue& queue) override;
    // Every member in order, then the ownership list goes and the allocator is forgotten.
    void shutPlumbing() override;
    // Each member until one answers false; true with no members.
    bool setRelativeMouseMode(bool relative) override;
    void dispatchEvents(EventQueue& queue) override;
    // Clears the description, then asks the device's owner; false without one.
    bool getDeviceDescription(InputDeviceHandle device, InputDevice* description) const override;
    // Does nothing.
    void rumble(InputDeviceHandle device, uint16_t strength, uint32_t duration) override;
    // The first member's non-empty name, else "".
    const char* getKeyCodeName(KeyCode key) const override;
    InputOrigin getInputOrigin(InputDeviceHandle device, InputEventType type, int code) const override;

    InputPlumbing* members[k_maxMembers] = {};
    uint64_t memberCount = 0;
    DynArray<Owner> owners;
    YlAllocator* allocator = nullptr;

private:
    // Moves what one member wrote into `scratch` on to `queue`, keeping the ownership list.
    void merge(InputPlumbing* member, EventQueue& scratch, EventQueue& queue);
};

} // namespace yorla
