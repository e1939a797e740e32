// Whole-file questions asked of the file system: existence, creation, removal,
// opening and closing a handle, modification time and size. Paths are
// NUL-terminated texts or Paths, with the same behaviour. Failures of the
// operations that do not report them in their result stop the program with the
// message and " (in %s)" with the path.
#pragma once

#include <cstdint>

#include "yl_core/path.h"
#include "yl_runtime/yl_filesystem.h"

namespace yorla {

struct File {
    // A file that stat finds (one retry) and that is not a directory; false
    // for a null or empty path or one of 1024 bytes or more.
    static bool exists(const char* path);
    static bool exists(const Path& path) { return exists(path.text.data); }
    // Creates or truncates the file and closes it at once: the open's result,
    // else the close's, else 0. A path of 1024 bytes or more gives 8 (invalid
    // path) and touches nothing.
    static YlFileResult create(const char* path);
    static YlFileResult create(const Path& path) { return create(path.text.data); }
    // The open handle, or 0 without a message of its own.
    static YlFileHandle tryOpen(const char* path, YlFileMode mode);
    static YlFileHandle tryOpen(const Path& path, YlFileMode mode) { return tryOpen(path.text.data, mode); }
    // The open handle; failure stops with "Failed to open file".
    static YlFileHandle open(const char* path, YlFileMode mode);
    static YlFileHandle open(const Path& path, YlFileMode mode) { return open(path.text.data, mode); }
    // Returns 0; a close that fails stops with "Failed to close file".
    static int close(YlFileHandle handle);
    // Seconds since 1970-01-01 UTC. Stops with "Invalid path" (empty, or 1024
    // bytes or more), "Path not found" (stat failed twice) or "File is a directory".
    static int64_t getModificationTime(const char* path);
    static int64_t getModificationTime(const Path& path) { return getModificationTime(path.text.data); }
    // The same, or 0 wherever the form above would stop.
    static int64_t tryGetModificationTime(const char* path);
    static int64_t tryGetModificationTime(const Path& path) { return tryGetModificationTime(path.text.data); }
    // Size in bytes; stops as getModificationTime does.
    static int64_t getSize(const char* path);
    static int64_t getSize(const Path& path) { return getSize(path.text.data); }
};

// Removes a file: the runtime's result code (a missing file gives 2).
YlFileResult File_tryRemove(const char* path);
inline YlFileResult File_tryRemove(const Path& path) {
    return File_tryRemove(path.text.data);
}

// True when stat reports a directory; no length limit and no retry.
bool directory_exists(const char* path);

} // namespace yorla
