// What the artifact layer shows its own tests.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "yl_runtime/yl_allocators.h"

namespace yorla {

// The status query artifact_open makes; tests count or fail it.
extern int (*artifact_statCall)(const char* path, struct stat* status);
// The pool of source slots; null while the layer is shut.
const YlPoolAllocator* artifact_pool();

// Words for a path the system refuses for its length, with `what` naming it:
// "its path is 4113 bytes long, past the system's limit of 4095", or, where
// the length is not known (0), "... is past the system's limit of 4095 bytes".
void artifact_describeLongPath(char* out, size_t size, const char* what, uint64_t length);

} // namespace yorla
