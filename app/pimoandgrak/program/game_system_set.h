// The systems every scheduler of the application runs, and their release.
// Systems live in the schedulers from the build to the release; they come
// from the default allocator. Main thread only.
#pragma once

#include <new>
#include <utility>

#include "yl_runtime/yl_memory.h"

namespace pimoandgrak {

class PimoandgrakApp;

// A system (or any object) on the default allocator; a failed allocation is
// fatal there. gameSystemSet_release gives it back.
template <class T, class... Args> T* gameSystem_create(Args&&... args) {
    void* block = ylAllocator_alloc(ylMemory_defaultAllocator(), sizeof(T), alignof(T));
    return ::new (block) T(std::forward<Args>(args)...);
}

// Builds the game's systems into each of the application's six schedulers
// (the soak test's too in test mode) and records each scheduler's render and
// GUI event handling system.
void gameSystemSet_build(PimoandgrakApp& app);

// Destroys and releases every system of every scheduler, schedulers 0 to 5
// in registration order, empties the schedulers and forgets the recorded
// systems. Every system must come from gameSystem_create; the swapper must
// have stopped them.
void gameSystemSet_release(PimoandgrakApp& app);

} // namespace pimoandgrak
