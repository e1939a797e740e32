// Fatal stops shared by the byte streams and the file streams: always with an
// empty source file and line 0.
#pragma once

namespace yorla {

[[noreturn]] void streamFatal(const char* message);
// The message of a FileException: " (in %s)" with the path when it fits.
[[noreturn]] void streamFatalFile(const char* path, const char* message);

} // namespace yorla
