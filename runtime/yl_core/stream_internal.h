// Fatal stops shared by the byte streams and the file streams: always with an
// empty source file and line 0.
#pragma once

#include "yl_runtime/yl_filesystem.h"

namespace yorla {

[[noreturn]] void streamFatal(const char* message);
// The message of a FileException: " (in %s)" with the path when it fits.
[[noreturn]] void streamFatalFile(const char* path, const char* message);

// The open handle, or the stop "Failed to open file" with the path.
YlFileHandle openOrStop(const char* path, YlFileMode mode);
// What stat says of a file (one retry), or the stop that opening a file
// source makes: "Invalid path", "Path not found", "File is a directory".
YlFileInfo fileInfoOrStop(const char* path);

} // namespace yorla
