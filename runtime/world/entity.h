// Entities: 32-bit handles to the slots of a world (slot index in the low 16
// bits, the slot's generation in the high 16 bits), and the slot states.
#pragma once

#include <cstdint>

namespace yorla {

struct Entity {
    typedef uint32_t ID;

    static constexpr uint32_t k_invalidIndex = 0xFFFF; // never a slot

    ID id;

    uint32_t index() const { return id & 0xFFFF; }
    uint16_t generation() const { return uint16_t(id >> 16); }
    static Entity make(uint16_t generation, uint32_t index) {
        return Entity{uint32_t(generation) << 16 | (index & 0xFFFF)};
    }
    bool operator==(const Entity&) const = default;

    // A hook for validity checks; it does nothing.
    static void assertValidEntity(ID) {}
};

static_assert(sizeof(Entity) == 4);

enum class EntityState : uint8_t {
    Free = 0,     // no entity; the slot may be reused
    Created = 1,  // systems have not been told yet
    Inactive = 2, // known to systems, in no active-component query
    Active = 3,   // its active components are visible to systems
};

// a >= b, comparing the states' numbers.
inline bool checkEntityChildState(EntityState a, EntityState b) {
    return uint8_t(a) >= uint8_t(b);
}

// The generation a slot takes when its entity is freed: 1 to 65535, then 1
// again, as 0 never names a live entity.
inline uint16_t entity_nextGeneration(uint16_t generation) {
    return generation == 0xFFFF ? 1 : uint16_t(generation + 1);
}

} // namespace yorla
