// The system calls of the save stores (the local directory and the cloud
// store stand-in), each through one fault seam, so that a test can fail any
// of them at its site, slow it down or end a read short. A call interrupted
// (EINTR) is made again, asking the seam again. Safe from any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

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

// For tests: called before each call with its kind, its site and its path
// (for a rename, the name it gives). Returns 0 to make the call; an errno
// value to fail it with that error without making it (a close is made all
// the same, since it releases the descriptor); or k_ylStoreShortRead on a
// read, which then returns 0 (elsewhere it is EIO). The hook may take its
// time (a slow call) and act on the file system before it returns. Null
// removes it.
typedef int (*YlStoreFaultHook)(YlStoreCall call, YlStoreSite site, const char* path, void* userData);
void ylStore_setFaultHook(YlStoreFaultHook hook, void* userData);

// The calls: their results, -1 with errno on failure.
int ylStore_mkdir(YlStoreSite site, const std::string& path, mode_t mode);
int ylStore_stat(YlStoreSite site, const std::string& path, struct stat* status);
int ylStore_lstat(YlStoreSite site, const std::string& path, struct stat* status);
int ylStore_fstat(YlStoreSite site, int fd, const std::string& path, struct stat* status);
int ylStore_access(YlStoreSite site, const std::string& path, int mode);
// O_CLOEXEC is added.
int ylStore_open(YlStoreSite site, const std::string& path, int flags, mode_t mode);
ssize_t ylStore_pread(YlStoreSite site, int fd, const std::string& path, void* buffer, size_t size, off_t offset);
ssize_t ylStore_write(YlStoreSite site, int fd, const std::string& path, const void* data, size_t size);
int ylStore_fsync(YlStoreSite site, int fd, const std::string& path);
// Releases the descriptor whatever it answers, and is never made again:
// Linux releases it even when interrupted, so EINTR counts as closed. A
// failure is what the close reports of the writes before it.
int ylStore_close(YlStoreSite site, int fd, const std::string& path);
// renameat2 with `flags` (0: a plain rename).
int ylStore_rename(YlStoreSite site, const std::string& from, const std::string& to, unsigned flags);
int ylStore_unlink(YlStoreSite site, const std::string& path);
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
bool ylStore_flushFolder(const std::string& folder);
// Renames the file to the first free "<path>.corrupt", ".corrupt.2", ...,
// never replacing one (on a file system that cannot refuse a replacing
// rename, the name is looked at first). False with errno; `aside` the name
// tried last.
bool ylStore_moveAside(const std::string& path, std::string* aside);
// The folder holding `path` ("." for a bare name).
std::string ylStore_parent(const std::string& path);
// "<what> <path>: <the error's text>"
std::string ylStore_errorText(const char* what, const std::string& path, int error);
// A failure for want of the right to write there: the folder (or the file)
// belongs to another user, or the file system is read-only.
bool ylStore_isRefusal(int error);
