// Test hook of the thread wrappers.
#pragma once

#include "yl_runtime/yl_thread.h"

namespace yorla {

// Called with every mutex a Mutex destroys, before it is destroyed; null for none.
typedef void (*MutexDestroyHook)(YlMutex* mutex);
void threadWrappers_setMutexDestroyHook(MutexDestroyHook hook);

} // namespace yorla
