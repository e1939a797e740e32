#include "shell/yl_shell_program_path.h"

#include <unistd.h>

#include <cerrno>

bool ylShell_programPath(std::string* path) {
    // The link's length is not told beforehand: a room it fills may have cut it.
    constexpr size_t k_mostRoom = size_t(1) << 20;
    for (size_t room = 4096; room <= k_mostRoom; room *= 2) {
        path->resize(room);
        const ssize_t length = readlink("/proc/self/exe", path->data(), room);
        if (length <= 0) {
            const int error = length < 0 ? errno : ENOENT;
            path->clear();
            errno = error;
            return false;
        }
        if (size_t(length) < room) {
            path->resize(size_t(length));
            return true;
        }
    }
    path->clear();
    errno = ENAMETOOLONG;
    return false;
}
