// Base of objects shared through plain reference counts (resources, buffers,
// materials). Counts change without atomics: an object is used by one thread
// at a time.
#pragma once

#include <cstdint>

namespace yorla {

class RefCounted {
public:
    RefCounted() = default;
    virtual ~RefCounted();
    // Hook for the last release; the base does nothing.
    virtual void aboutToBeDeleted();

    uint32_t referenceCount = 0;
};

} // namespace yorla
