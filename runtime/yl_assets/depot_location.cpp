/*
 * Turns a depot usage and a platform name into a directory next to the executable. The usage
 * overload goes through pathFor, which builds a relative name and hands it to the overload that
 * resolves it. An empty Path stands for failure, and depot_isPresent counts it as absent.
 */
#include "yl_assets/depot_location.h"

#include <sys/stat.h>

#include <cstdlib>

#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

const char* depot_specOverride = nullptr;

namespace {

constexpr uint64_t k_nameRoom = 256;

Path pathFor(DepotUsage usage, const char* spec) {
    char name[k_nameRoom];
    // With "applea9" the names are "bindev/applea9", a directory inside bindev, and "binapplea9",
    // one name without a separator.
    ylStr_copy(name, sizeof(name), usage == DepotUsage::Development ? "bindev/" : "bin");
    ylStr_concatTruncate(name, sizeof(name), spec);
    return depot_getPath(Path(name));
}

} // namespace

const char* depot_getSpec() {
    return depot_specOverride && depot_specOverride[0] ? depot_specOverride : "applea9";
}

Path depot_getPath(const Path& relative) {
    uint64_t length = 0;
    char* exe = ylFile_readExePath(&length);
    if (!exe) {
        return Path();
    }
    Path directory = Path::branch(StringView(exe, length));
    free(exe);
    // Returned before the join, so that no bare relative name is passed on.
    if (directory.text.length == 0) {
        return directory;
    }
    directory /= relative;
    return directory;
}

Path depot_getPath(DepotUsage usage, const char* spec) {
    if (!spec || !spec[0]) {
        spec = depot_getSpec();
    }
    Path path = pathFor(usage, spec);
    if (usage == DepotUsage::Development && path.text.length == 0) {
        path = pathFor(DepotUsage::Packed, spec);
    }
    return path;
}

bool depot_isPresent(const Path& directory) {
    struct stat status;
    return directory.text.length != 0 && stat(directory.text.data, &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace yorla
