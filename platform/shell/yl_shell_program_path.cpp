#include "shell/yl_shell_program_path.h"

#include "shell/yl_shell_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Folders walked up at most: a path this deep is past any limit told of.
constexpr int k_deepestFolder = 65536;

struct ProgramPath {
    std::string path;
    int error = 0;
    size_t refusedLength = 0; // where the system refused it for its length, when found
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name under which the folder `here` lies in the folder `parent` (open
// for reading); false where none is found. Entries whose own inode number
// is `here`'s are looked at first; a mount point's is the folder beneath it.
bool nameIn(int parent, const struct stat& here, std::string* name) {
    const int reading = dup(parent);
    DIR* folder = reading < 0 ? nullptr : fdopendir(reading);
    if (!folder) {
        if (reading >= 0) {
            close(reading);
        }
        return false;
    }
    bool found = false;
    for (int pass = 0; pass < 2 && !found; ++pass) {
        rewinddir(folder);
        while (const dirent* entry = readdir(folder)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0 ||
                (pass == 0 && entry->d_ino != here.st_ino)) {
                continue;
            }
            struct stat status;
            if (fstatat(parent, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(status, here)) {
                *name = entry->d_name;
                found = true;
                break;
            }
        }
    }
    closedir(folder);
    return found;
}

// The length of the path of the folder `fd` names, found by walking up from
// it to the root by "..", a name at a time: no length limits that. The root
// itself counts 0 (its path's names are each counted with their '/').
bool folderPathLength(int fd, size_t* length) {
    int current = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat here;
    if (current < 0 || fstat(current, &here) != 0) {
        if (current >= 0) {
            close(current);
        }
        return false;
    }
    *length = 0;
    for (int depth = 0; depth < k_deepestFolder; ++depth) {
        const int parent = openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat above;
        std::string name;
        const bool atRoot = parent >= 0 && fstat(parent, &above) == 0 && sameFile(above, here);
        const bool named = parent >= 0 && !atRoot && nameIn(parent, here, &name);
        close(current);
        if (atRoot) {
            close(parent);
            return true;
        }
        if (!named) {
            if (parent >= 0) {
                close(parent);
            }
            return false;
        }
        *length += 1 + name.size();
        current = parent;
        here = above;
    }
    close(current);
    return false;
}

// The length of the path the system refused: the command line's folder's,
// and the program's name in it.
size_t refusedLength() {
    std::string folder;
    const int fd = shell_internal::openCommandLineFolder(&folder);
    if (fd < 0) {
        return 0;
    }
    size_t length = 0;
    const bool found = folderPathLength(fd, &length);
    close(fd);
    const char* slash = std::strrchr(program_invocation_name, '/');
    return found ? length + std::strlen(slash) : 0;
}

ProgramPath readProgramPath() {
    // The system gives the link in one page at most, its NUL with it: a path
    // it would not fit there is refused (ENAMETOOLONG), so one read serves.
    ProgramPath read;
    read.path.resize(PATH_MAX);
    const ssize_t length = readlink("/proc/self/exe", read.path.data(), read.path.size());
    if (length <= 0 || size_t(length) >= read.path.size()) {
        read.error = length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG;
        read.path.clear();
        if (read.error == ENAMETOOLONG) {
            read.refusedLength = refusedLength();
        }
        return read;
    }
    read.path.resize(size_t(length));
    return read;
}

const ProgramPath& programPath() {
    // Once: the program's file replaced on disk while it runs (an update)
    // reads as "<path> (deleted)" from then on.
    static const ProgramPath s_read = readProgramPath();
    return s_read;
}

} // namespace

namespace shell_internal {

int openCommandLineFolder(std::string* path) {
    const char* named = program_invocation_name;
    const char* slash = named ? std::strrchr(named, '/') : nullptr;
    if (!slash || slash[1] == 0) {
        return -1;
    }
    path->assign(named, slash == named ? 1 : size_t(slash - named));
    const int fd = open(path->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat self;
    struct stat file;
    if (fd >= 0 && stat("/proc/self/exe", &self) == 0 &&
        fstatat(fd, slash + 1, &file, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(file.st_mode) &&
        sameFile(file, self)) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

} // namespace shell_internal

bool ylShell_programPath(std::string* path) {
    const ProgramPath& read = programPath();
    if (read.error != 0) {
        path->clear();
        errno = read.error;
        return false;
    }
    *path = read.path;
    return true;
}

size_t ylShell_programPathLength() {
    return programPath().refusedLength;
}
