#include "shell/yl_shell_program_path.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace {

struct ProgramPath {
    std::string path;
    int error = 0;
};

ProgramPath readProgramPath() {
    // The system gives the link in one page at most, its NUL with it: a path
    // it would not fit there is refused (ENAMETOOLONG), so one read serves.
    ProgramPath read;
    read.path.resize(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", read.path.data(), read.path.size());
    if (length <= 0 || size_t(length) >= read.path.size()) {
        read.error = length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG;
        read.path.clear();
        return read;
    }
    read.path.resize(size_t(length));
    return read;
}

} // namespace

bool ylShell_programPath(std::string* path) {
    // Once: the program's file replaced on disk while it runs (an update)
    // reads as "<path> (deleted)" from then on.
    static const ProgramPath s_read = readProgramPath();
    if (s_read.error != 0) {
        path->clear();
        errno = s_read.error;
        return false;
    }
    *path = s_read.path;
    return true;
}
