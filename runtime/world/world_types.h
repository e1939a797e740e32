// The plain records systems see of a world: the view of its component store
// handed to ticks and frames, a component of an entity, and the key of a text.
#pragma once

#include <cstdint>

#include "world/component_mask.h"

namespace yorla {

// A view of a world's component data. The record of type t for slot i lies at
// store + offsets[t] + i x (size of t). Enabled masks are filled for snapshots
// only.
struct ComponentPool {
    uint8_t* store;
    uint8_t* states; // EntityState per slot
    uint16_t* generations;
    entity::ComponentMask* activeMasks;
    entity::ComponentMask* aliveMasks;
    entity::ComponentMask* enabledMasks;
    const uint64_t* offsets;
    uint64_t slotCount;
    uint64_t storeSize;
};

// The 64-bit key of a text: MurmurHash64A (seed 0) of its bytes, as the
// string interner files it.
struct StringGUID {
    uint64_t value;

    static StringGUID fromString(const char* begin, const char* end);
    // Up to the terminating NUL, without it.
    static StringGUID fromString(const char* text);
    bool operator==(const StringGUID&) const = default;
};

namespace entity {

struct Component {
    uint8_t type;
    void* data;
};

// Where a world's record and compared bytes first differ; all zero for no difference.
struct ComponentDiff {
    const void* component; // the record in the world
    const void* buffer;    // the compared bytes of that record
    uint32_t offset;       // of the first differing byte in the record
    uint8_t type;
};

} // namespace entity
} // namespace yorla
