// Fatal stops shared by the byte streams and the file streams: always with an
// empty source file and line 0. What a reader meets in its input (a source
// that cannot deliver the bytes asked for, a file to read that is missing or
// cannot be read) is a data error; a failing write or close is not.
#pragma once

#include "yl_runtime/yl_filesystem.h"

namespace yorla {

[[noreturn]] void streamFatal(const char* message);
// The message of a FileException: " (in %s)" with the path when it fits.
[[noreturn]] void streamFatalFile(const char* path, const char* message);
// The same stops as data errors.
[[noreturn]] void streamDataError(const char* message);
[[noreturn]] void streamDataErrorFile(const char* path, const char* message);

// The open handle, or the stop "Failed to open file" with the path (a data
// error when the mode only reads).
YlFileHandle openOrStop(const char* path, YlFileMode mode);
// What stat says of a file (one retry), or the data error that opening a
// file source makes: "Invalid path", "Path not found", "File is a directory".
YlFileInfo fileInfoOrStop(const char* path);

} // namespace yorla
