// What the artifact layer shows its own tests.
#pragma once

#include <sys/stat.h>

#include "yl_runtime/yl_allocators.h"

namespace yorla {

// The status query artifact_open makes; tests count or fail it.
extern int (*artifact_statCall)(const char* path, struct stat* status);
// The pool of source slots; null while the layer is shut.
const YlPoolAllocator* artifact_pool();

} // namespace yorla
