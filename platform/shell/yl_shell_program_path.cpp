#include "shell/yl_shell_program_path.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

bool ylShell_programPath(std::string* path) {
    // The system gives the link in one page at most, its NUL with it: a path
    // it would not fit there is refused (ENAMETOOLONG), so one read serves.
    path->resize(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", path->data(), path->size());
    if (length <= 0 || size_t(length) >= path->size()) {
        const int error = length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG;
        path->clear();
        errno = error;
        return false;
    }
    path->resize(size_t(length));
    return true;
}
