// Where the depots are: a depot directory belongs to a platform spec
// ("applea9" by default). Relative depot names resolve against the directory
// of the executable: the packed depot is <exe dir>/bin<spec>, the loose files
// of a development run <exe dir>/bindev/<spec>. The development depot is
// assembled from them at start-up.
#pragma once

#include <cstdint>

#include "yl_core/path.h"

namespace yorla {

class CompressedBlobDepot;
class Depot;
class FileSystemDepot;
class Manifest;
class StringTable;

// The packed depot's heap "CompressedBlobDepot", over the default allocator.
inline constexpr uint64_t k_packedDepotHeapSize = 0x2000000;

// The platform name of the depots ("applea9" by default) when set and not
// empty; set once before the first depot is located (no lock).
extern const char* depot_specOverride;

enum class DepotUsage : int32_t {
    Development = 0, // the loose-file directory
    Packed = 1,      // the blob depot directory
};

// depot_specOverride when set and not empty, else "applea9".
const char* depot_getSpec();
// The relative depot name in the executable's directory, the executable's
// path taken whole (ylFile_readExePath); the empty path when that path is
// unknown or names no directory. ylFile_exePath's '\\' read as '/'.
Path depot_getPath(const Path& relative);
// The usage's directory for that platform name (null or empty: depot_getSpec(), cut to
// fit 255 bytes with its prefix). A Development directory that comes out
// empty falls back to the Packed one.
Path depot_getPath(DepotUsage usage, const char* spec);
// Not empty, its status readable, and a directory.
bool depot_isPresent(const Path& directory);

// Assembles the depot of a development run from the depots given (either may
// be null), opening each whose directory is present: both give a
// CompositeDepot asking the loose depot first, the packed one alone a
// DepotProfiler over it, the loose one alone itself; none gives null. A
// composite or profiler comes from the allocator (null: the default one) and
// belongs to the caller. *manifestOut becomes the packed depot's manifest, or
// the loose one's without it, and stays as it was when neither opened. The
// localisation table is loaded from the packed directory, or from the loose
// one when its "assets.l10n" is readable. Each step is logged (info, slot 0).
Depot* depot_createDevelopmentDepot(CompressedBlobDepot* blob, FileSystemDepot* loose, Manifest** manifestOut,
                                    StringTable* l10n, YlAllocator* allocator, const char* spec);

} // namespace yorla
