// Worlds of the game's components for its benchmark programs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pimoandgrak/components/component_access.h"
#include "world/world.h"

namespace pimoandgrak {

inline void benchWorld_initialize(yorla::entity::World& world, size_t capacity) {
    uint16_t sizes[k_componentClassCount];
    for (int t = 0; t < k_componentClassCount; ++t) {
        sizes[t] = uint16_t(k_componentRecordSizes[t]);
    }
    world.initialize(sizes, k_componentClassCount, capacity, nullptr);
}

// The component added active.
template <class T> T& benchWorld_add(yorla::entity::World& world, yorla::Entity e) {
    return *static_cast<T*>(world.addComponentToEntity(e, ComponentTypeOf<T>::value, true));
}

} // namespace pimoandgrak
