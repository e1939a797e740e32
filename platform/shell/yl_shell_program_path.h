// Where the running program lies on disk, for the platform layers and, set
// by the program's entry, the runtime's readers.
#pragma once

#include <string>

// The running program's path, read whole; false (the path empty) where the
// system cannot give it, errno saying why (ENAMETOOLONG: longer than the
// system gives, 4,095 bytes).
bool ylShell_programPath(std::string* path);
