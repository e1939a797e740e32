// Where the running program lies on disk, for the platform layers.
#pragma once

#include <string>

// The running program's path, read whole however long; false (the path
// empty) where the system cannot give it, errno saying why (ENAMETOOLONG:
// longer than the system gives).
bool ylShell_programPath(std::string* path);
