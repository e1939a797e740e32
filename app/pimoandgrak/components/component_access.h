// Typed access to the game's component records in a world: the type index of
// each record and its place in the world's store. No check of the slot: the
// callers walk slots below the world's slot count.
#pragma once

#include <cstdint>

#include "pimoandgrak/components/component_records.h"
#include "world/world.h"

namespace pimoandgrak {

template <class T> struct ComponentTypeOf;

#define PIMOANDGRAK_TYPE_OF(Type)                                                                                 \
    template <> struct ComponentTypeOf<Type> {                                                                    \
        static constexpr uint8_t value = ComponentType_##Type;                                                    \
    };
PIMOANDGRAK_COMPONENT_RECORDS(PIMOANDGRAK_TYPE_OF)
#undef PIMOANDGRAK_TYPE_OF

// The record of the slot, whether it has the component or not.
template <class T> T* componentAt(const yorla::entity::World& world, uint32_t slot) {
    constexpr uint8_t type = ComponentTypeOf<T>::value;
    return reinterpret_cast<T*>(world.store + world.componentOffsets[type] + uint64_t(slot) * sizeof(T));
}

// The record when the slot has the component ("has" mask), else null.
template <class T> T* hasComponent(const yorla::entity::World& world, uint32_t slot) {
    return world.aliveMasks[slot].has(ComponentTypeOf<T>::value) ? componentAt<T>(world, slot) : nullptr;
}

// The record when the component is active on the slot, else null.
template <class T> T* activeComponent(const yorla::entity::World& world, uint32_t slot) {
    return world.activeMasks[slot].has(ComponentTypeOf<T>::value) ? componentAt<T>(world, slot) : nullptr;
}

// The slot holds a live entity in the active state.
inline bool isActiveSlot(const yorla::entity::World& world, uint32_t slot) {
    return world.states[slot] == uint8_t(yorla::EntityState::Active) && world.generations[slot] != 0;
}

} // namespace pimoandgrak
