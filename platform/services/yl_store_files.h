// The system calls of the save stores (the local directory and the cloud
// store stand-in), each through one fault seam, so that a test can fail any
// of them at its site, slow it down or end a read short. A call interrupted
// (EINTR) is made again at once, asking the seam again, up to
// k_ylStoreInterruptedTries times in all; then it fails with EINTR. Safe from
// any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class YlStoreCall : uint8_t {
    mkdir,
    stat,
    lstat,
    fstat,
    access, // faccessat with the effective ids
    open,
    read,
    write,
    fsync,
    close,
    rename,
    unlink,
    lock,   // flock(LOCK_EX | LOCK_NB)
    unlock, // flock(LOCK_UN)
    list,   // the names in a folder
};

// What the call's path is to the store.
enum class YlStoreSite : uint8_t {
    folder,    // the store's folder
    parent,    // a folder above it, made where missing
    file,      // the stored file
    temporary, // the file a write goes to before it replaces the stored one
    lock,      // the lock file
    aside,     // where a damaged file is kept
    leftover,  // a temporary file an earlier run left
};

const char* ylStore_callName(YlStoreCall call);
const char* ylStore_siteName(YlStoreSite site);

// A hook's answer on a read: the file ends there.
constexpr int k_ylStoreShortRead = -1;

// Tries of a call that keeps being interrupted, the first one included: a
// signal that comes again and again must not hold the store's thread.
constexpr int k_ylStoreInterruptedTries = 4;

// For tests: called before each call with its kind, its site and its path
// (for a rename, the name it gives). Returns 0 to make the call; an errno
// value to fail it with that error without making it (a close is made all
// the same, since it releases the descriptor); or k_ylStoreShortRead on a
// read, which then returns 0 (elsewhere it is EIO). The hook may take its
// time (a slow call) and act on the file system before it returns. Null
// removes it.
typedef int (*YlStoreFaultHook)(YlStoreCall call, YlStoreSite site, const char* path, void* userData);
void ylStore_setFaultHook(YlStoreFaultHook hook, void* userData);

// A folder open for calls on the names in it: a name taken relative to the
// folder's descriptor fits wherever the folder's path does, however long the
// two are together. The hook and the error texts are given the joined path.
struct YlStoreFolder {
    int fd = -1;
    std::string path;

    std::string pathOf(const std::string& name) const { return path + "/" + name; }
};

// The calls: their results, -1 with errno on failure.
int ylStore_mkdir(YlStoreSite site, const std::string& path, mode_t mode);
int ylStore_stat(YlStoreSite site, const std::string& path, struct stat* status);
int ylStore_fstat(YlStoreSite site, int fd, const std::string& path, struct stat* status);
int ylStore_access(YlStoreSite site, const std::string& path, int mode);
// Opens the folder (O_RDONLY | O_DIRECTORY: it can be locked and flushed), at
// the site folder. False with errno.
bool ylStore_openFolder(const std::string& path, YlStoreFolder* folder);
// Closes it, where it is open.
void ylStore_closeFolder(YlStoreFolder* folder);
// On a name in the folder (which may hold folders of its own: "a/b"). O_CLOEXEC is added.
int ylStore_openAt(YlStoreSite site, const YlStoreFolder& folder, const std::string& name, int flags,
                   mode_t mode);
// ylStore_openFile's answer where something other than a regular file lies there.
constexpr int k_ylStoreNotRegular = -2;
// Opens a file of the store (the stored file, the lock file), judging what
// lies at the name first: it is looked at (lstat; through a link with stat,
// but for O_NOFOLLOW), and only a regular file is opened, or one made where
// nothing is and O_CREAT asks (never where a link leads: O_CREAT adds
// O_NOFOLLOW). It is opened without waiting (O_NONBLOCK), and looked at again
// (fstat) before anything reads it. A regular file's descriptor, `status` its
// status; -1 with errno (ENOENT: nothing there, or a link to nothing),
// `status` what was judged there (zeroed where nothing was); or
// k_ylStoreNotRegular, where something else lies there (a folder, a FIFO, a
// device, a socket, links that loop; a link, for O_NOFOLLOW), never opened
// (or, found so only once opened, closed again), `status` saying what.
int ylStore_openFile(YlStoreSite site, const YlStoreFolder& folder, const std::string& name, int flags,
                     mode_t mode, struct stat* status);
// "<path> is a FIFO, not a regular file" (a folder, a symbolic link, a character device, a socket, ...).
std::string ylStore_notRegularText(const std::string& path, const struct stat& status);
// stat, following a link; lstat, not.
int ylStore_statAt(YlStoreSite site, const YlStoreFolder& folder, const std::string& name,
                   struct stat* status);
int ylStore_lstatAt(YlStoreSite site, const YlStoreFolder& folder, const std::string& name,
                    struct stat* status);
// stat, following a link; where the links loop (ELOOP), the link itself: something
// that is no file lies there.
int ylStore_lookAt(YlStoreSite site, const YlStoreFolder& folder, const std::string& name, struct stat* status);
// renameat2 with `flags` (0: a plain rename); the hook sees the name it gives.
int ylStore_renameAt(YlStoreSite site, const YlStoreFolder& folder, const std::string& from,
                     const std::string& to, unsigned flags);
int ylStore_unlinkAt(YlStoreSite site, const YlStoreFolder& folder, const std::string& name);
ssize_t ylStore_pread(YlStoreSite site, int fd, const std::string& path, void* buffer, size_t size, off_t offset);
ssize_t ylStore_write(YlStoreSite site, int fd, const std::string& path, const void* data, size_t size);
int ylStore_fsync(YlStoreSite site, int fd, const std::string& path);
// Releases the descriptor whatever it answers, and is never made again:
// Linux releases it even when interrupted, so EINTR counts as closed. A
// failure is what the close reports of the writes before it.
int ylStore_close(YlStoreSite site, int fd, const std::string& path);
int ylStore_lock(YlStoreSite site, int fd, const std::string& path);
int ylStore_unlock(YlStoreSite site, int fd, const std::string& path);
// The names in the folder but "." and "..".
int ylStore_list(YlStoreSite site, const std::string& folder, std::vector<std::string>* names);

// Built on them:

// Writes every byte; false with errno (EIO for a write that took none).
bool ylStore_writeAll(YlStoreSite site, int fd, const std::string& path, const void* data, size_t size);
// Reads `size` bytes from the start; false with `*done` short of it, errno
// set for a failed read and 0 where the file ended.
bool ylStore_readFromStart(YlStoreSite site, int fd, const std::string& path, void* data, size_t size,
                           size_t* done);
// The folder, looked at first (it is there but for the first run), else made
// (mode 0700) with the folders above it that are missing. False with errno
// and `failed` naming the folder that could not be looked at or made
// (ENOTDIR: something there is no folder).
bool ylStore_makeFolder(const std::string& folder, std::string* failed);
// Flushes the folder, so that a rename in it outlasts a crash. False with errno.
bool ylStore_flushFolder(const YlStoreFolder& folder);
// The name a damaged `name` is kept under, the `number`th of them (1 and up):
// "<name>.corrupt", "<name>.corrupt.2", ... Both stores name their copies so.
// Where that passes `longest` bytes, `name` is cut to fit.
std::string ylStore_asideName(const std::string& name, unsigned number, size_t longest = SIZE_MAX);
// Renames the file to the first free aside name (of NAME_MAX bytes at most),
// never replacing one (on a file system that cannot refuse a replacing
// rename, the name is looked at first). False with errno; `aside` the name
// tried last.
bool ylStore_moveAside(const YlStoreFolder& folder, const std::string& name, std::string* aside);
// "<name>.<process>-<number>.tmp": the temporary file of a write of `name`,
// `name` cut where the whole would pass the system's limit for a name
// (NAME_MAX bytes), so that it fits wherever `name` does.
std::string ylStore_temporaryName(const std::string& name, int process, uint32_t number);
// Makes a fresh temporary file for a write of `name` in the folder (a
// temporary name with this process and a number of its own), created write-
// only (O_EXCL, mode 0600), under another number where the name is taken, so
// that nothing already in the folder is ever written to. Its descriptor,
// `temporary` its name; -1 with errno.
int ylStore_makeTemporary(YlStoreSite site, const YlStoreFolder& folder, const std::string& name,
                          std::string* temporary);
// Whether `candidate` is a temporary file's name of a write of `name`
// ("<name>.<digits>-<digits>.tmp", `name` cut only where the whole takes
// NAME_MAX bytes), whoever made it.
bool ylStore_isTemporaryOf(const std::string& candidate, const std::string& name);
// Removes the temporary files of writes of `name` killed before their rename:
// the regular files so named, and `oldName` where given and a regular file.
// Only under the store's lock, which every writer holds while its temporary
// file is there. What cannot be removed is left. False where the folder could
// not be listed or one could not be removed.
bool ylStore_removeLeftovers(const YlStoreFolder& folder, const std::string& name, const char* oldName);
// The lock of a store's file: an flock of its lock file beside it, which
// every copy of the game honours, whatever its pid namespace. An aid to
// saving, never a gate: where it cannot be had at all, the store goes on
// without it (withoutLock).
struct YlStoreLock {
    int fd = -1;           // the lock file, open while the lock is held
    std::string name;      // the lock file's, in the store's folder
    std::string path;      // the lock file's
    bool readOnly = false; // held through a descriptor open for reading: writing the lock file was refused
    // Why it is not held (EWOULDBLOCK: held elsewhere past the wait), with
    // its text naming the lock file; 0 and empty while it is held.
    int error = 0;
    std::string why;
    // Not held, and none can be had: the file system takes no lock
    // (ylStore_lockUnsupported), or the lock file is there but may be neither
    // written nor read, or locked only for writing (another user's). The
    // store is changed without it (ylStore_unlockedText says why).
    bool withoutLock = false;
    // Where the lock file was no regular file: what it was and where it is kept.
    std::string keptAside;
};
// "<name>.lock", `name` cut where the whole would pass NAME_MAX bytes.
std::string ylStore_lockName(const std::string& name);
// Takes the lock of the store's file `name` in the folder, waiting as
// ylStore_lockWithin does. The lock file is opened for writing, made where
// missing (mode 0644: a run under another identity can open it too), since a
// network file system takes an exclusive lock only on a descriptor open for
// writing; where writing it is refused, it is opened for reading where it is
// there (a local file system locks that too). Where that cannot be opened
// or locked either, the store goes on without the lock (withoutLock, the
// refusal its reason); where no lock file is there and none may be made,
// the refusal is the lock's failure. It
// is opened as ylStore_openFile opens, never through a link: what lies at its
// name and is no regular file (a folder, a link, a FIFO, a device) is kept
// aside as damaged data is, and a lock file made anew. False with `lock`'s
// error and why.
bool ylStore_takeLock(const YlStoreFolder& folder, const std::string& name, int64_t millis,
                      const std::atomic<int64_t>& deadline, YlStoreLock* lock);
// Lets the lock go, where it is held, and closes its file: closing lets it
// go whatever the unlock answers.
void ylStore_releaseLock(YlStoreLock* lock);
// Whether the held lock's name still names the file it is held on (the same
// device and inode): 0 where it does. k_ylStoreLockLost where it names another
// file or none, or the lock is not held: a clean-up that removed the lock file
// while it was held, or put another in its place, lets another game make a
// fresh one and take a lock of its own. The errno of the fstat or lstat where
// it could not be looked at: nothing is known of the name then.
constexpr int k_ylStoreLockLost = -1;
int ylStore_lockStillNamed(const YlStoreFolder& folder, const YlStoreLock& lock);
// Before a write under `lock` (when given and held) replaces the store by
// renaming its temporary file `temporary`: ylStore_lockStillNamed's answer.
// Where it is not 0, the temporary file is removed and `why` says why nothing
// is written (ylStore_lockLostText, or the look's error at the lock's path).
int ylStore_checkLockBeforeRename(const YlStoreFolder& folder, const YlStoreLock* lock,
                                  const std::string& temporary, std::string* why);
// How often a write takes the lock again, its file found removed before the
// write replaced the store, the first taking included: then it fails for the
// moment (something removes the lock file again and again).
constexpr int k_ylStoreLockTakings = 3;
// "<lock file> was removed while this game held its lock": the write that
// found it so was not made.
std::string ylStore_lockLostText(const YlStoreLock& lock);
// flock(LOCK_EX) of `fd`, tried again after short pauses until it is had,
// `millis` have passed or the time `deadline` holds comes (0: none; read at
// each try, so that a deadline set meanwhile cuts the wait short), on the
// stores' clock (services/yl_clock.h). 0; EWOULDBLOCK when the wait ran out,
// `waited` the milliseconds to tell for it; or another errno.
int ylStore_lockWithin(YlStoreSite site, int fd, const std::string& path, int64_t millis,
                       const std::atomic<int64_t>& deadline, int64_t* waited);
// Whether a lock's error says the file system cannot lock the file at all (one
// mounted without locks: ENOLCK; EBADF, EOPNOTSUPP), not that it is held.
bool ylStore_lockUnsupported(int error);
// What a store tells where it goes on without the lock (withoutLock): the
// lock's failure, and why.
std::string ylStore_unlockedText(const YlStoreLock& lock);
// The folder holding `path` ("." for a bare name).
std::string ylStore_parent(const std::string& path);
// "<what> <path>: <the error's text>"; for ENAMETOOLONG, what passes the
// system's limit: "its path is <n> bytes long, past the system's limit of
// 4095 (<the error's text>)", or a name in it past 255 bytes.
std::string ylStore_errorText(const char* what, const std::string& path, int error);
// A failure for want of the right to write there: the folder (or the file)
// belongs to another user, or the file system is read-only.
bool ylStore_isRefusal(int error);
