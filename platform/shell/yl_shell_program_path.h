// Where the running program lies on disk, for the platform layers and, set
// by the program's entry, the runtime's readers.
#pragma once

#include <string>

// The running program's path, read whole once, at the first call (the
// program's entry makes it), and the same at every call after it, whatever
// becomes of the file; false (the path empty) where the system could not
// give it, errno saying why (ENAMETOOLONG: longer than the system gives,
// 4,095 bytes). Any thread.
bool ylShell_programPath(std::string* path);
