#include "services/yl_store_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

std::mutex s_hookMutex;
YlStoreFaultHook s_hook = nullptr;
void* s_hookUserData = nullptr;

// The hook's answer for a call about to be made: 0 to make it.
int faultFor(YlStoreCall call, YlStoreSite site, const std::string& path) {
    YlStoreFaultHook hook = nullptr;
    void* userData = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_hookMutex);
        hook = s_hook;
        userData = s_hookUserData;
    }
    return hook ? hook(call, site, path.c_str(), userData) : 0;
}

// Makes a call through the seam, again while it is interrupted. Its result,
// or -1 with errno.
template <typename Call> ssize_t through(YlStoreCall kind, YlStoreSite site, const std::string& path, Call call) {
    for (;;) {
        const int fault = faultFor(kind, site, path);
        ssize_t result = -1;
        if (fault == k_ylStoreShortRead) {
            if (kind == YlStoreCall::read) {
                return 0;
            }
            errno = EIO;
        } else if (fault != 0) {
            errno = fault;
        } else {
            result = call();
        }
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

} // namespace

const char* ylStore_callName(YlStoreCall call) {
    static const char* const names[] = {"mkdir", "stat",  "lstat",  "fstat",  "access", "open",   "read", "write",
                                        "fsync", "close", "rename", "unlink", "lock",   "unlock", "list"};
    const size_t index = size_t(call);
    return index < sizeof(names) / sizeof(names[0]) ? names[index] : "?";
}

const char* ylStore_siteName(YlStoreSite site) {
    static const char* const names[] = {"folder", "parent", "file", "temporary", "lock", "aside", "leftover"};
    const size_t index = size_t(site);
    return index < sizeof(names) / sizeof(names[0]) ? names[index] : "?";
}

void ylStore_setFaultHook(YlStoreFaultHook hook, void* userData) {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    s_hook = hook;
    s_hookUserData = userData;
}

int ylStore_mkdir(YlStoreSite site, const std::string& path, mode_t mode) {
    return int(through(YlStoreCall::mkdir, site, path, [&] { return mkdir(path.c_str(), mode); }));
}

int ylStore_stat(YlStoreSite site, const std::string& path, struct stat* status) {
    return int(through(YlStoreCall::stat, site, path, [&] { return stat(path.c_str(), status); }));
}

int ylStore_lstat(YlStoreSite site, const std::string& path, struct stat* status) {
    return int(through(YlStoreCall::lstat, site, path, [&] { return lstat(path.c_str(), status); }));
}

int ylStore_fstat(YlStoreSite site, int fd, const std::string& path, struct stat* status) {
    return int(through(YlStoreCall::fstat, site, path, [&] { return fstat(fd, status); }));
}

int ylStore_access(YlStoreSite site, const std::string& path, int mode) {
    return int(through(YlStoreCall::access, site, path,
                       [&] { return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS); }));
}

int ylStore_open(YlStoreSite site, const std::string& path, int flags, mode_t mode) {
    return int(through(YlStoreCall::open, site, path, [&] { return open(path.c_str(), flags | O_CLOEXEC, mode); }));
}

ssize_t ylStore_pread(YlStoreSite site, int fd, const std::string& path, void* buffer, size_t size, off_t offset) {
    return through(YlStoreCall::read, site, path, [&] { return pread(fd, buffer, size, offset); });
}

ssize_t ylStore_write(YlStoreSite site, int fd, const std::string& path, const void* data, size_t size) {
    return through(YlStoreCall::write, site, path, [&] { return write(fd, data, size); });
}

int ylStore_fsync(YlStoreSite site, int fd, const std::string& path) {
    return int(through(YlStoreCall::fsync, site, path, [&] { return fsync(fd); }));
}

int ylStore_close(YlStoreSite site, int fd, const std::string& path) {
    const int fault = faultFor(YlStoreCall::close, site, path);
    const int result = close(fd);
    const int error = fault != 0 ? (fault == k_ylStoreShortRead ? EIO : fault) : (result == 0 ? 0 : errno);
    if (error == 0 || error == EINTR) {
        return 0;
    }
    errno = error;
    return -1;
}

int ylStore_rename(YlStoreSite site, const std::string& from, const std::string& to, unsigned flags) {
    return int(through(YlStoreCall::rename, site, to, [&] {
        return flags == 0 ? rename(from.c_str(), to.c_str())
                          : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
    }));
}

int ylStore_unlink(YlStoreSite site, const std::string& path) {
    return int(through(YlStoreCall::unlink, site, path, [&] { return unlink(path.c_str()); }));
}

int ylStore_lock(YlStoreSite site, int fd, const std::string& path) {
    return int(through(YlStoreCall::lock, site, path, [&] { return flock(fd, LOCK_EX | LOCK_NB); }));
}

int ylStore_unlock(YlStoreSite site, int fd, const std::string& path) {
    return int(through(YlStoreCall::unlock, site, path, [&] { return flock(fd, LOCK_UN); }));
}

int ylStore_list(YlStoreSite site, const std::string& folder, std::vector<std::string>* names) {
    names->clear();
    return int(through(YlStoreCall::list, site, folder, [&]() -> int {
        DIR* directory = opendir(folder.c_str());
        if (!directory) {
            return -1;
        }
        errno = 0;
        while (const dirent* entry = readdir(directory)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                names->emplace_back(entry->d_name);
            }
        }
        const int error = errno;
        closedir(directory);
        errno = error;
        return error == 0 ? 0 : -1;
    }));
}

bool ylStore_writeAll(YlStoreSite site, int fd, const std::string& path, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ylStore_write(site, fd, path, bytes, size);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

bool ylStore_readFromStart(YlStoreSite site, int fd, const std::string& path, void* data, size_t size,
                           size_t* done) {
    *done = 0;
    uint8_t* bytes = static_cast<uint8_t*>(data);
    while (*done < size) {
        const ssize_t n = ylStore_pread(site, fd, path, bytes + *done, size - *done, off_t(*done));
        if (n <= 0) {
            if (n == 0) {
                errno = 0;
            }
            return false;
        }
        *done += size_t(n);
    }
    return true;
}

namespace {

bool makeFolder(const std::string& folder, YlStoreSite site, std::string* failed) {
    if (ylStore_mkdir(site, folder, 0700) == 0) {
        return true;
    }
    int error = errno;
    if (error == ENOENT) {
        const std::string parent = ylStore_parent(folder);
        if (parent != folder && makeFolder(parent, YlStoreSite::parent, failed)) {
            if (ylStore_mkdir(site, folder, 0700) == 0) {
                return true;
            }
            error = errno;
        } else {
            return false;
        }
    }
    if (error == EEXIST) {
        // Made meanwhile, or something that is no folder.
        struct stat status {};
        if (ylStore_stat(site, folder, &status) == 0) {
            if (S_ISDIR(status.st_mode)) {
                return true;
            }
            error = ENOTDIR;
        } else {
            error = errno;
        }
    }
    *failed = folder;
    errno = error;
    return false;
}

} // namespace

bool ylStore_makeFolder(const std::string& folder, std::string* failed) {
    struct stat status {};
    if (ylStore_stat(YlStoreSite::folder, folder, &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            return true;
        }
        *failed = folder;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) {
        *failed = folder;
        return false;
    }
    return makeFolder(folder, YlStoreSite::folder, failed);
}

bool ylStore_flushFolder(const std::string& folder) {
    const int fd = ylStore_open(YlStoreSite::folder, folder, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) {
        return false;
    }
    if (ylStore_fsync(YlStoreSite::folder, fd, folder) != 0) {
        const int error = errno;
        ylStore_close(YlStoreSite::folder, fd, folder);
        errno = error;
        return false;
    }
    return ylStore_close(YlStoreSite::folder, fd, folder) == 0;
}

bool ylStore_moveAside(const std::string& path, std::string* aside) {
    for (unsigned number = 1; number != 0; ++number) {
        *aside = path + ".corrupt" + (number == 1 ? "" : "." + std::to_string(number));
        if (ylStore_rename(YlStoreSite::aside, path, *aside, RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return false;
        }
        struct stat status {};
        if (ylStore_lstat(YlStoreSite::aside, *aside, &status) == 0) {
            continue;
        }
        if (errno != ENOENT) {
            return false;
        }
        return ylStore_rename(YlStoreSite::aside, path, *aside, 0) == 0;
    }
    errno = EEXIST;
    return false;
}

std::string ylStore_parent(const std::string& path) {
    const size_t slash = path.find_last_not_of('/') == std::string::npos
                             ? std::string::npos
                             : path.rfind('/', path.find_last_not_of('/'));
    if (slash == std::string::npos) {
        return path.empty() || path[0] != '/' ? "." : "/";
    }
    const size_t end = path.find_last_not_of('/', slash);
    return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

std::string ylStore_errorText(const char* what, const std::string& path, int error) {
    char text[256];
    // The GNU strerror_r: the text may be its own, not the buffer.
    const char* reason = strerror_r(error, text, sizeof(text));
    return std::string(what) + " " + path + ": " + reason;
}

bool ylStore_isRefusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}
