// Where the depots are: a depot directory belongs to a platform spec
// ("applea9" by default). Relative depot names resolve against the directory
// of the executable: the packed depot is <exe dir>/bin<spec>, the loose files
// of a development run <exe dir>/bindev/<spec>. The development depot is
// assembled from them at start-up.
#pragma once

#include <cstdint>

#include "yl_core/path.h"

namespace yorla {

// Names the spec when set and not empty; set once before the first depot is
// located (no lock).
extern const char* depot_specOverride;

enum class DepotUsage : int32_t {
    Development = 0, // the loose-file directory
    Packed = 1,      // the blob depot directory
};

// depot_specOverride when set and not empty, else "applea9".
const char* depot_getSpec();
// The relative depot name in the executable's directory; the empty path when
// the executable's path is unknown (ylFile_exePath of 1024 characters or
// more, or none from the system). ylFile_exePath's '\\' read as '/'.
Path depot_getPath(const Path& relative);
// The usage's directory for the spec (null or empty: depot_getSpec(), cut to
// fit 255 bytes with its prefix). A Development directory that comes out
// empty falls back to the Packed one.
Path depot_getPath(DepotUsage usage, const char* spec);
// Not empty, its status readable, and a directory.
bool depot_isPresent(const Path& directory);

} // namespace yorla
