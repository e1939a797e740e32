// Where the running program lies on disk, for the platform layers and, set
// by the program's entry, the runtime's readers.
#pragma once

#include <cstddef>
#include <string>

// The running program's path, read whole once, at the first call (the
// program's entry makes it), and the same at every call after it, whatever
// becomes of the file; false (the path empty) where the system could not
// give it, errno saying why (ENAMETOOLONG: longer than the system gives,
// 4,095 bytes). Any thread.
bool ylShell_programPath(std::string* path);
// Where the system refused the program's path for its length: the path's
// length in bytes, found from the folder the command line names (argv[0]
// holding a '/' and naming this very program, "./tumbleroot" in its folder)
// walked up to the root a name at a time. 0 where it is not known (the
// program found on PATH by its name alone), or the system gave the path.
// Read with the path, once. Any thread.
size_t ylShell_programPathLength();
