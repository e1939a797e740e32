/*
 * Wraps the file calls of a store so that a hook can make a chosen one fail, and builds the
 * store's larger steps on those wrappers. through() asks the hook before a call and repeats an
 * interrupted one; results come back as the system gives them, with errno. Above that lie opening
 * regular files only, making folders, naming temporary files, moving files aside and holding a
 * lock file. The folder must be opened before the lock is taken, because the lock file is reached
 * through its descriptor, and the lock is checked again before a rename.
 */
#include "services/yl_store_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

#include "services/yl_clock.h"

namespace {

// Guards the hook and its user data as a pair, so that a reader does not get one hook with
// another's data.
std::mutex s_hookMutex;
YlStoreFaultHook s_hook = nullptr;
void* s_hookUserData = nullptr;

// The hook's answer for a call about to be made: 0 to make it.
int faultFor(YlStoreCall call, YlStoreSite site, const std::string& path) {
    YlStoreFaultHook hook = nullptr;
    void* userData = nullptr;
    {
        // The pair is copied and the lock released before the hook runs, so a hook may itself call
        // ylStore_setFaultHook without a deadlock.
        std::lock_guard<std::mutex> lock(s_hookMutex);
        hook = s_hook;
        userData = s_hookUserData;
    }
    return hook ? hook(call, site, path.c_str(), userData) : 0;
}

// Makes a call through the seam, again at once while it is interrupted, a
// few times at most. Its result, or -1 with errno.
template <typename Call> ssize_t through(YlStoreCall kind, YlStoreSite site, const std::string& path, Call call) {
    // The hook is asked again on each try, so one that answers EINTR once and then 0 lets the
    // second try reach the system.
    for (int tries = 1;; ++tries) {
        const int fault = faultFor(kind, site, path);
        ssize_t result = -1;
        // For a read this stands for the end of the file, a result of 0. Other calls have no such
        // result and fail with EIO instead.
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
        // An interruption on the last try is returned like any other failure, with EINTR left in
        // errno.
        if (result >= 0 || errno != EINTR || tries == k_ylStoreInterruptedTries) {
            return result;
        }
    }
}

} // namespace

const char* ylStore_callName(YlStoreCall call) {
    // Indexed by the enum's value, so the order here must follow YlStoreCall. A value past the end
    // gives "?".
    static const char* const names[] = {"mkdir", "stat",  "lstat",  "fstat",  "access", "open",   "read", "write",
                                        "fsync", "close", "rename", "unlink", "lock",   "unlock", "list"};
    const size_t index = size_t(call);
    return index < sizeof(names) / sizeof(names[0]) ? names[index] : "?";
}

const char* ylStore_siteName(YlStoreSite site) {
    // The order must follow YlStoreSite in the same way.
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

int ylStore_fstat(YlStoreSite site, int fd, const std::string& path, struct stat* status) {
    return int(through(YlStoreCall::fstat, site, path, [&] { return fstat(fd, status); }));
}

int ylStore_access(YlStoreSite site, const std::string& path, int mode) {
    // AT_EACCESS asks for the effective user and group, the ones an open goes by; plain access()
    // would ask for the real ones.
    return int(through(YlStoreCall::access, site, path,
                       [&] { return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS); }));
}

bool ylStore_openFolder(const std::string& path, YlStoreFolder* folder) {
    folder->path = path;
    // O_DIRECTORY makes the open fail on anything but a folder. Calls relative to this descriptor
    // stay in the same folder even if its path is renamed or replaced meanwhile.
    folder->fd = int(through(YlStoreCall::open, YlStoreSite::folder, path,
                             [&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    return folder->fd >= 0;
}

void ylStore_closeFolder(YlStoreFolder* folder) {
    if (folder->fd >= 0) {
        // Nothing was written through it: a failure says nothing.
        ylStore_close(YlStoreSite::folder, folder->fd, folder->path);
        folder->fd = -1;
    }
}

int ylStore_openAt(YlStoreSite site, const YlStoreFolder& folder, const std::string& name, int flags,
                   mode_t mode) {
    // The joined path is only what the hook gets; the open itself goes by the folder's descriptor
    // and the name. O_CLOEXEC is added here so that programs started by the process do not inherit
    // the file.
    return int(through(YlStoreCall::open, site, folder.pathOf(name),
                       [&] { return openat(folder.fd, name.c_str(), flags | O_CLOEXEC, mode); }));
}

namespace {

// What lies at the name, looked at without opening it: the link itself, but
// where `follow` asks for what it leads to (the link itself where the links
// loop). 0, `linked` saying whether a link lies at the name; or -1 with errno
// (ENOENT: nothing there, or a link to nothing).
int judge(YlStoreSite site, const YlStoreFolder& folder, const std::string& name, bool follow,
          struct stat* status, bool* linked) {
    if (ylStore_lstatAt(site, folder, name, status) != 0) {
        return -1;
    }
    *linked = S_ISLNK(status->st_mode);
    if (!follow || !*linked) {
        return 0;
    }
    // Kept apart from `status`, so that when the links loop the caller still has the link's own
    // status and sees something that is not a regular file.
    struct stat target {};
    if (ylStore_statAt(site, folder, name, &target) == 0) {
        *status = target;
        return 0;
    }
    return errno == ELOOP ? 0 : -1;
}

} // namespace

// Returns a descriptor, -1 with errno, or k_ylStoreNotRegular with `status` telling what lies
// there. The name is looked at before the open, since opening a FIFO or a device can wait or have
// effects, and the descriptor is looked at after it, since the name may have changed hands in
// between.
int ylStore_openFile(YlStoreSite site, const YlStoreFolder& folder, const std::string& name, int flags,
                     mode_t mode, struct stat* status) {
    const std::string path = folder.pathOf(name);
    *status = {};
    // A file to be created must lie at the name itself. A link there is therefore judged as a link
    // and answered with k_ylStoreNotRegular, not followed.
    if ((flags & O_CREAT) != 0) {
        flags |= O_NOFOLLOW;
    }
    bool linked = false;
    if (judge(site, folder, name, (flags & O_NOFOLLOW) == 0, status, &linked) != 0) {
        const int error = errno;
        *status = {};
        // With O_CREAT a missing file is no error, as the open below makes it. `status` is then
        // all zero, so S_ISREG on it is false; openLockFile uses that to tell that no file was
        // there.
        if (error != ENOENT || (flags & O_CREAT) == 0) {
            errno = error;
            return -1;
        }
    } else if (!S_ISREG(status->st_mode)) {
        return k_ylStoreNotRegular;
    } else if (!linked) {
        // The file judged, not one put in its place since.
        flags |= O_NOFOLLOW;
    }
    const struct stat judged = *status;
    // O_NONBLOCK keeps the open from hanging on a FIFO that took the name after the look. It does
    // not change how a regular file is read or written.
    const int fd = ylStore_openAt(site, folder, name, flags | O_NONBLOCK, mode);
    if (fd < 0) {
        return -1;
    }
    if (ylStore_fstat(site, fd, path, status) != 0) {
        // errno is saved over the close, which may set its own, and `status` goes back to what was
        // seen before the open.
        const int error = errno;
        ylStore_close(site, fd, path);
        *status = judged;
        errno = error;
        return -1;
    }
    if (S_ISREG(status->st_mode)) {
        return fd;
    }
    ylStore_close(site, fd, path);
    return k_ylStoreNotRegular;
}

std::string ylStore_notRegularText(const std::string& path, const struct stat& status) {
    const mode_t type = status.st_mode & S_IFMT;
    const char* kind = type == S_IFIFO    ? "a FIFO"
                       : type == S_IFDIR  ? "a folder"
                       : type == S_IFLNK  ? "a symbolic link"
                       : type == S_IFCHR  ? "a character device"
                       : type == S_IFBLK  ? "a block device"
                       : type == S_IFSOCK ? "a socket"
                                          : "of another kind";
    return path + " is " + kind + ", not a regular file";
}

int ylStore_statAt(YlStoreSite site, const YlStoreFolder& folder, const std::string& name,
                   struct stat* status) {
    return int(through(YlStoreCall::stat, site, folder.pathOf(name),
                       [&] { return fstatat(folder.fd, name.c_str(), status, 0); }));
}

int ylStore_lstatAt(YlStoreSite site, const YlStoreFolder& folder, const std::string& name,
                    struct stat* status) {
    return int(through(YlStoreCall::lstat, site, folder.pathOf(name),
                       [&] { return fstatat(folder.fd, name.c_str(), status, AT_SYMLINK_NOFOLLOW); }));
}

// Follows a link to its target, and falls back to the link itself where the links loop. A link to
// nothing gives -1 with ENOENT, as an absent name does.
int ylStore_lookAt(YlStoreSite site, const YlStoreFolder& folder, const std::string& name, struct stat* status) {
    if (ylStore_statAt(site, folder, name, status) == 0) {
        return 0;
    }
    return errno == ELOOP ? ylStore_lstatAt(site, folder, name, status) : -1;
}

int ylStore_renameAt(YlStoreSite site, const YlStoreFolder& folder, const std::string& from,
                     const std::string& to, unsigned flags) {
    // The hook is told the new name, not the old one. Without flags the plain renameat is used, so
    // such a rename does not depend on the file system supporting renameat2's flags.
    return int(through(YlStoreCall::rename, site, folder.pathOf(to), [&] {
        return flags == 0 ? renameat(folder.fd, from.c_str(), folder.fd, to.c_str())
                          : renameat2(folder.fd, from.c_str(), folder.fd, to.c_str(), flags);
    }));
}

int ylStore_unlinkAt(YlStoreSite site, const YlStoreFolder& folder, const std::string& name) {
    return int(through(YlStoreCall::unlink, site, folder.pathOf(name),
                       [&] { return unlinkat(folder.fd, name.c_str(), 0); }));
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

// Does not use through(): on Linux the descriptor is gone even after EINTR, and a second close
// could hit a file another thread has just opened under that number. An interruption therefore
// counts as success.
int ylStore_close(YlStoreSite site, int fd, const std::string& path) {
    const int fault = faultFor(YlStoreCall::close, site, path);
    // Closed even when the hook answered with a fault, so a simulated failure does not leak the
    // descriptor.
    const int result = close(fd);
    const int error = fault != 0 ? (fault == k_ylStoreShortRead ? EIO : fault) : (result == 0 ? 0 : errno);
    if (error == 0 || error == EINTR) {
        return 0;
    }
    errno = error;
    return -1;
}

int ylStore_lock(YlStoreSite site, int fd, const std::string& path) {
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK; the waiting is done in
    // ylStore_lockWithin, which can watch a deadline. A flock belongs to the open file, so two
    // separate opens in one process exclude each other too.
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
        // readdir returns null both at the end and on an error; only errno, cleared first, tells
        // the two apart.
        errno = 0;
        while (const dirent* entry = readdir(directory)) {
            if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0) {
                names->emplace_back(entry->d_name);
            }
        }
        // Saved over closedir, which may change errno.
        const int error = errno;
        closedir(directory);
        errno = error;
        return error == 0 ? 0 : -1;
    }));
}

// A write may take fewer bytes than asked: of 10 bytes with 4 taken, the next round writes 6 from
// byte 4 on. On failure a part of the data may already be in the file.
bool ylStore_writeAll(YlStoreSite site, int fd, const std::string& path, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ylStore_write(site, fd, path, bytes, size);
        if (n < 0) {
            return false;
        }
        // No progress and no error would loop for ever, so it is turned into EIO.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// Reads by offset and leaves the descriptor's own position alone. False with errno 0 means the
// file ended before `size` bytes, any other errno a failed read; `done` holds the bytes that did
// arrive in both cases.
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

// Tries the folder itself first and goes up only on ENOENT, then tries again once the parent is
// there. For "/a/b/c" with only "/a" present: "c" fails, "b" is made, "c" is made. `failed` names
// the folder that stopped it, which may be a parent.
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
        // stat follows links, so a link to a folder is accepted as the folder.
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
    // Looking first means an existing folder needs no mkdir at all. Only ENOENT leads on to making
    // it; other errors are reported for this path as they are.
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

bool ylStore_flushFolder(const YlStoreFolder& folder) {
    // A file's name is kept in its folder, so flushing the file alone does not make a new or
    // renamed entry last through a crash. The folder needs its own fsync.
    return ylStore_fsync(YlStoreSite::folder, folder.fd, folder.path) == 0;
}

namespace {

// `name` and `suffix`, the name cut so that the two take `longest` bytes at most.
std::string withSuffix(const std::string& name, const std::string& suffix, size_t longest) {
    // The suffix is kept whole and the name gives way: with a limit of 255, a 255-byte name and
    // ".lock" keep 250 bytes of the name.
    const size_t room = longest > suffix.size() ? longest - suffix.size() : 0;
    return name.substr(0, room) + suffix;
}

} // namespace

std::string ylStore_asideName(const std::string& name, unsigned number, size_t longest) {
    // Numbers 0 and 1 both give ".corrupt"; 2 gives ".corrupt.2".
    return withSuffix(name, ".corrupt" + (number <= 1 ? "" : "." + std::to_string(number)), longest);
}

// Renames the file to the first free aside name and leaves that name in `aside`. After a failure
// `aside` holds the last name tried, which openLockFile puts into its message.
bool ylStore_moveAside(const YlStoreFolder& folder, const std::string& name, std::string* aside) {
    // Ends when the unsigned number wraps round to 0; EEXIST is then reported below.
    for (unsigned number = 1; number != 0; ++number) {
        *aside = ylStore_asideName(name, number, NAME_MAX);
        // RENAME_NOREPLACE checks and renames in one step, so a file kept aside earlier is not
        // overwritten.
        if (ylStore_renameAt(YlStoreSite::aside, folder, name, *aside, RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno == EEXIST) {
            continue;
        }
        // These two errors mean that the system or the file system does not know the flag. Others,
        // ENOENT among them, end the search.
        if (errno != EINVAL && errno != ENOSYS) {
            return false;
        }
        struct stat status {};
        // A plain rename replaces what lies at the new name, so the name is looked at first. lstat
        // makes a link to nothing count as taken.
        if (ylStore_lstatAt(YlStoreSite::aside, folder, *aside, &status) == 0) {
            continue;
        }
        if (errno != ENOENT) {
            return false;
        }
        return ylStore_renameAt(YlStoreSite::aside, folder, name, *aside, 0) == 0;
    }
    errno = EEXIST;
    return false;
}

std::string ylStore_temporaryName(const std::string& name, int process, uint32_t number) {
    return withSuffix(name, "." + std::to_string(process) + "-" + std::to_string(number) + ".tmp", NAME_MAX);
}

int ylStore_makeTemporary(YlStoreSite site, const YlStoreFolder& folder, const std::string& name,
                          std::string* temporary) {
    // Shared by the whole process, so two threads draw different numbers; the process id in the
    // name keeps processes apart.
    static std::atomic<uint32_t> s_number{0};
    // Taken names are skipped; so many in a row say something else is wrong.
    for (int taken = 0; taken < 64; ++taken) {
        *temporary = ylStore_temporaryName(name, getpid(), s_number.fetch_add(1));
        // O_EXCL fails with EEXIST where anything lies at the name, a link included, so the file
        // returned is a new one. After the last try errno is still EEXIST.
        const int fd = ylStore_openAt(site, folder, *temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool ylStore_isTemporaryOf(const std::string& candidate, const std::string& name) {
    // ".<digits>-<digits>.tmp" at the end, read backwards; the name before it.
    constexpr char k_suffix[] = ".tmp";
    constexpr size_t k_suffixLength = sizeof(k_suffix) - 1;
    if (candidate.size() <= k_suffixLength ||
        candidate.compare(candidate.size() - k_suffixLength, k_suffixLength, k_suffix) != 0) {
        return false;
    }
    // `at` is the end of what is still unread. For "save.dat.123-4.tmp" it starts at 14, drops to
    // 12 after "-4" and to 8 after ".123", which leaves "save.dat" as the stem.
    size_t at = candidate.size() - k_suffixLength;
    const auto digitsBefore = [&](char mark) {
        const size_t end = at;
        while (at > 0 && candidate[at - 1] >= '0' && candidate[at - 1] <= '9') {
            --at;
        }
        // At least one digit is needed, and the mark right before the digits; otherwise `at` is of
        // no further use and the name is refused.
        if (at == end || at == 0 || candidate[at - 1] != mark) {
            return false;
        }
        --at;
        return true;
    };
    if (!digitsBefore('-') || !digitsBefore('.')) {
        return false;
    }
    const std::string stem = candidate.substr(0, at);
    // withSuffix cuts a name only when the result would pass NAME_MAX, so a stem shorter than the
    // name counts only in a candidate of exactly NAME_MAX bytes. Otherwise the temporary files of
    // "save" would be taken for those of "save2".
    return stem == name ||
           (candidate.size() == NAME_MAX && stem.size() < name.size() && name.starts_with(stem));
}

// One failure does not stop the sweep; it only makes the result false. A file already gone counts
// as removed, since another process may be sweeping too. `oldName` may be null and is matched
// whole.
bool ylStore_removeLeftovers(const YlStoreFolder& folder, const std::string& name, const char* oldName) {
    std::vector<std::string> names;
    if (ylStore_list(YlStoreSite::folder, folder.path, &names) != 0) {
        return false;
    }
    bool removed = true;
    for (const std::string& candidate : names) {
        if (!ylStore_isTemporaryOf(candidate, name) && !(oldName && candidate == oldName)) {
            continue;
        }
        // A folder or a link so named is nobody's temporary file.
        struct stat status {};
        if (ylStore_lstatAt(YlStoreSite::leftover, folder, candidate, &status) != 0) {
            removed = removed && errno == ENOENT;
            continue;
        }
        if (S_ISREG(status.st_mode) && ylStore_unlinkAt(YlStoreSite::leftover, folder, candidate) != 0 &&
            errno != ENOENT) {
            removed = false;
        }
    }
    return removed;
}

std::string ylStore_lockName(const std::string& name) {
    // The same name gives the same lock file name in each process, and that is what makes them
    // meet at one lock.
    return withSuffix(name, ".lock", NAME_MAX);
}

namespace {

// The lock file opened (see ylStore_takeLock); false with the lock's error
// and why, and withoutLock where none can be had.
bool openLockFile(const YlStoreFolder& folder, YlStoreLock* lock) {
    constexpr YlStoreSite k_lock = YlStoreSite::lock;
    struct stat status {};
    // Two things that are no regular file may be moved away from the lock's name; a third ends the
    // loop with EINVAL. A round in which the thing had vanished before the move counts as well, so
    // the loop is bounded.
    for (int keptAside = 0;; ++keptAside) {
        // The flags allow no link, so a link at this name comes back as not regular and is moved
        // aside instead of leading the lock to another file.
        lock->fd = ylStore_openFile(k_lock, folder, lock->name, O_RDWR | O_CREAT | O_NOFOLLOW, 0644, &status);
        if (lock->fd != k_ylStoreNotRegular) {
            break;
        }
        // Nobody's lock: set aside, so that a lock file can be made.
        lock->fd = -1;
        const std::string what = ylStore_notRegularText(lock->path, status);
        std::string aside;
        if (keptAside == 2) {
            // Put back as often as it was kept aside.
            lock->error = EINVAL;
            lock->why = what;
            return false;
        }
        if (!ylStore_moveAside(folder, lock->name, &aside)) {
            if (errno == ENOENT) {
                continue; // another game kept it aside meanwhile
            }
            lock->error = errno;
            lock->why = what + "; " + ylStore_errorText("couldn't move it to", folder.pathOf(aside), lock->error);
            return false;
        }
        lock->keptAside = what + ": kept as " + folder.pathOf(aside);
    }
    if (lock->fd >= 0) {
        return true;
    }
    // Should the read-only open fail too, this first failure is the reason:
    // where the lock file could not be made, it is missing.
    lock->error = errno;
    lock->why = ylStore_errorText("Couldn't open", lock->path, lock->error);
    // Only a missing right to write is worth a second try: flock also works on a descriptor opened
    // for reading.
    if (!ylStore_isRefusal(lock->error)) {
        return false;
    }
    // Taken before the next open overwrites `status`. It tells a lock file that exists but may not
    // be written from one that could not be made.
    const bool there = S_ISREG(status.st_mode);
    lock->fd = ylStore_openFile(k_lock, folder, lock->name, O_RDONLY | O_NOFOLLOW, 0, &status);
    if (lock->fd >= 0) {
        lock->readOnly = true;
        return true;
    }
    // Another user's, which may be neither written nor read: no gate.
    lock->withoutLock = there && lock->fd == -1 && ylStore_isRefusal(errno);
    // The second open may have left k_ylStoreNotRegular here; -1 is what the rest of the code
    // leaves for no descriptor.
    lock->fd = -1;
    return false;
}

} // namespace

// On success lock->fd holds the lock until ylStore_releaseLock. On failure it is -1, `error` and
// `why` give the reason, and `withoutLock` tells whether the lock could not be had at all rather
// than being held by another. What was kept aside is told in both cases.
bool ylStore_takeLock(const YlStoreFolder& folder, const std::string& name, int64_t millis,
                      const std::atomic<int64_t>& deadline, YlStoreLock* lock) {
    *lock = YlStoreLock{};
    lock->name = ylStore_lockName(name);
    lock->path = folder.pathOf(lock->name);
    if (!openLockFile(folder, lock)) {
        return false;
    }
    int64_t waited = 0;
    const int result = ylStore_lockWithin(YlStoreSite::lock, lock->fd, lock->path, millis, deadline, &waited);
    if (result == 0) {
        // A read-only open leaves the first open's refusal in these fields; with the lock taken it
        // no longer matters.
        lock->error = 0;
        lock->why.clear();
        return true;
    }
    // EWOULDBLOCK is kept out of this branch: it shows that the lock works and that someone holds
    // it, so the store must not be changed without it.
    if (lock->readOnly && result != EWOULDBLOCK) {
        // Not even through a read-only descriptor: the refusal to write stays the reason.
        lock->withoutLock = true;
    } else {
        lock->error = result;
        lock->why = result == EWOULDBLOCK ? "Couldn't lock " + lock->path + ": another process holds it; waited " +
                                                std::to_string(waited) + " ms"
                                          : ylStore_errorText("Couldn't lock", lock->path, result);
        // Depends on the error alone: false for a lock held elsewhere, true where the file system
        // offers none.
        lock->withoutLock = ylStore_lockUnsupported(result);
    }
    lock->readOnly = false;
    ylStore_close(YlStoreSite::lock, lock->fd, lock->path);
    lock->fd = -1;
    return false;
}

// Setting the descriptor to -1 makes a second call do nothing. The lock file itself stays, since
// removing it would let one process hold the old file while another locks a new one of the same
// name.
void ylStore_releaseLock(YlStoreLock* lock) {
    if (lock->fd >= 0) {
        ylStore_unlock(YlStoreSite::lock, lock->fd, lock->path);
        ylStore_close(YlStoreSite::lock, lock->fd, lock->path);
        lock->fd = -1;
    }
}

// A flock follows the file and not its name. If the lock file is deleted and made anew, another
// process can lock the new one while this one still holds the old. Gives 0 while both are the same
// file, k_ylStoreLockLost when they are not, or the errno of a look that failed.
int ylStore_lockStillNamed(const YlStoreFolder& folder, const YlStoreLock& lock) {
    if (lock.fd < 0) {
        return k_ylStoreLockLost;
    }
    struct stat held {};
    if (ylStore_fstat(YlStoreSite::lock, lock.fd, lock.path, &held) != 0) {
        return errno;
    }
    struct stat named {};
    if (ylStore_lstatAt(YlStoreSite::lock, folder, lock.name, &named) != 0) {
        // Only a name that is gone is known to be; any other failure says nothing of it.
        return errno == ENOENT ? k_ylStoreLockLost : errno;
    }
    // An inode number is unique only within its device, so both must match.
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino ? 0 : k_ylStoreLockLost;
}

int ylStore_checkLockBeforeRename(const YlStoreFolder& folder, const YlStoreLock* lock,
                                  const std::string& temporary, std::string* why) {
    // A store changed without a lock has nothing to check, and the rename may go ahead.
    if (!lock || lock->fd < 0) {
        return 0;
    }
    const int named = ylStore_lockStillNamed(folder, *lock);
    if (named == 0) {
        return 0;
    }
    // The rename will not happen, so its temporary file is removed here. The reason is already in
    // `named`, so the errno of this call does not disturb it.
    ylStore_unlinkAt(YlStoreSite::temporary, folder, temporary);
    *why = (named == k_ylStoreLockLost ? ylStore_lockLostText(*lock)
                                       : ylStore_errorText("Couldn't look at", lock->path, named)) +
           ": nothing is written";
    return named;
}

std::string ylStore_lockLostText(const YlStoreLock& lock) {
    return lock.path + " was removed while this game held its lock";
}

// Polls for the lock, trying at least once even with `millis` 0. Returns 0 with the lock,
// EWOULDBLOCK when time ran out, or another errno at once. `waited` is set only when time ran out.
int ylStore_lockWithin(YlStoreSite site, int fd, const std::string& path, int64_t millis,
                       const std::atomic<int64_t>& deadline, int64_t* waited) {
    const int64_t start = ylClock_steadyMillis();
    int64_t pause = 1;
    for (;;) {
        if (ylStore_lock(site, fd, path) == 0) {
            return 0;
        }
        if (errno != EWOULDBLOCK) {
            return errno;
        }
        // Read anew each round, so another thread can set or move the deadline while this one
        // waits; 0 means there is none.
        const int64_t cutAt = deadline.load();
        // The deadline can only shorten the wait: from 1000 with 500 ms to wait, a deadline of
        // 1200 ends it at 1200, while one of 2000 leaves the end at 1500.
        const bool cut = cutAt != 0 && cutAt < start + millis;
        const int64_t end = cut ? cutAt : start + millis;
        const int64_t now = ylClock_steadyMillis();
        if (now >= end) {
            *waited = cut ? std::max<int64_t>(now - start, 0) : millis;
            return EWOULDBLOCK;
        }
        // Pauses double from 1 to 16 ms and are cut at the end. With 20 ms to wait and exact
        // sleeps, the tries come at 0, 1, 3, 7, 15 and 20 ms.
        ylClock_sleepMillis(std::min(pause, end - now));
        pause = pause < 16 ? pause * 2 : 16;
    }
}

bool ylStore_lockUnsupported(int error) {
    return error == EBADF || error == ENOLCK || error == EOPNOTSUPP;
}

std::string ylStore_unlockedText(const YlStoreLock& lock) {
    return lock.why + (ylStore_lockUnsupported(lock.error)
                           ? "; its file system takes no lock, so the store is changed without one"
                           : "; the store is changed without its lock");
}

// Slashes at the end and doubled ones are ignored: "/a/b/" gives "/a" and "a//b" gives "a". A bare
// "b" gives "." and "/a" gives "/". The parents of "/" and "." are themselves, which is where
// makeFolder stops climbing.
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
    std::string why = reason;
    if (error == ENAMETOOLONG) {
        // The error alone does not say which limit was passed.
        bool longName = false;
        for (size_t start = 0; start < path.size();) {
            // find gives npos for the last name, and min turns that into the end of the path.
            // "a/bcd" is thus measured as 1 and then 3 bytes.
            const size_t slash = std::min(path.find('/', start), path.size());
            longName = longName || slash - start > NAME_MAX;
            start = slash + 1;
        }
        // PATH_MAX counts the terminator, so a path of exactly that many bytes is already too long
        // and the limit told is one less. This is checked before the names, so a path that breaks
        // both limits is reported for its whole length.
        if (path.size() >= PATH_MAX) {
            why = "its path is " + std::to_string(path.size()) + " bytes long, past the system's limit of " +
                  std::to_string(PATH_MAX - 1) + " (" + reason + ")";
        } else if (longName) {
            why = "a name in its path is past the system's limit of " + std::to_string(NAME_MAX) +
                  " bytes (" + reason + ")";
        }
    }
    return std::string(what) + " " + path + ": " + why;
}

// Errors that mean writing is not permitted here, whether by rights or by a read-only file system.
// After them openLockFile tries to open the lock file for reading only.
bool ylStore_isRefusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}
