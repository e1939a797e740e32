// The local back end: requests are served at once on the submitting thread
// (in the game, the remote storage's worker) over files in one folder: the
// application's user data folder, found and made where missing at each
// request, so that a folder that could not be made at first is used once it
// can be. The folder's path is never relative; the calls on the files in it
// take their names relative to the folder's descriptor, so the names made
// beside a file fit wherever the file's own path does.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cloudkv/yl_cloudkv.h"
#include "services/yl_store_files.h"
#include "yl_core/dyn_string.h"
#include "yl_shell/user_storage.h"

namespace yorla {

class LocalDirectoryStorage final : public RemoteStorageBroker {
public:
    // How long a request that changes the store waits for its lock: as long
    // as the cloud store waits for its own.
    static constexpr int64_t k_lockWaitMillis = k_cloudKvLockWaitMillis;
    // What a read takes at most where its request gives no bound.
    static constexpr uint64_t k_readLimit = 16u << 20;

    // Request paths with white space first or last, or with LF, CR or NUL
    // inside, are answered "Path not found" without touching the file system.
    // A folder that cannot be found or made fails the request with its cause,
    // never as a missing file. A read takes at most the request's size (0:
    // k_readLimit): a larger file is damaged (StorageCause_TooLarge), and is
    // not read; so is one that is no regular file (StorageCause_NotRegular:
    // a FIFO, a device, a folder, links that loop), which is never opened. A
    // write, a remove and a keep-aside hold the store's lock, an flock of the
    // file's lock file "<name>.lock" beside it, opened for writing
    // (ylStore_takeLock: what lies there and is no regular file is kept
    // aside, and a lock file made anew): one that stays held past
    // k_lockWaitMillis (or the wait deadline) fails the request with
    // StorageCause_LockBusy. Under the lock, at the first request for a file
    // (a read takes it only where it is free), the temporary files of its
    // writes killed before their rename are removed; what cannot be is left,
    // and not looked for again in this run. Where no lock can be had (the file
    // system takes none, or the lock file is another user's that may be
    // neither written nor read), a change goes on without it and leaves the
    // leftovers; that is logged once a run, and a write or a remove done so
    // ends with StorageCause_Unlocked, its detail saying why (where it has no
    // cause of its own to tell). A write whose lock file was removed while it
    // held the lock (a clean-up) takes the lock again and merges again before
    // it replaces the file, k_ylStoreLockTakings times at most; then it fails
    // with StorageCause_LockLost. A keep-aside moves the file only where it is still
    // the one the last read of it found (device, inode, size and time) and,
    // where that read took its bytes, holds them still, read again under the
    // lock; else StorageCause_Changed (a failed read fails it with its
    // cause). A write with a merge keeps aside what the merge
    // finds damaged (and an empty, too large or irregular file) before it
    // writes (StorageMerge).
    void submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) override;
    // Nothing to release.
    void closeHandle(const char*, RemoteFileHandle) override {}
    bool pumpEvents() override { return true; }
    // The lock's waits give up at this time of the stores' clock; 0 lifts the limit.
    void setWaitDeadline(int64_t steadyMillis) override { m_waitDeadline = steadyMillis; }
    // For tests: how long a request waits for the lock; below 0 restores k_lockWaitMillis.
    void setLockWait(int64_t millis) { m_lockWaitMillis = millis < 0 ? k_lockWaitMillis : millis; }

    // The folder: the per-user data folder of the application.
    void setStoragePathFromApplicationName(const char* appName);
    // The folder: this one (an absolute path), for tests.
    void setDirectory(const char* directory);
    // The folder as it is found now; false with `why` when it cannot be.
    bool findDirectory(std::string* folder, std::string* why) const;

private:
    struct Place;
    // A file as a read found it: its device, inode, size and time of
    // modification, and the bytes it held where the read took them (a write
    // in place may keep the rest, the time put back).
    struct Judged {
        explicit Judged(const struct stat& status)
            : device(status.st_dev), inode(status.st_ino), size(status.st_size), changed(status.st_mtim) {}
        bool sameAs(const struct stat& status) const {
            return device == status.st_dev && inode == status.st_ino && size == status.st_size &&
                   changed.tv_sec == status.st_mtim.tv_sec && changed.tv_nsec == status.st_mtim.tv_nsec;
        }
        dev_t device;
        ino_t inode;
        off_t size;
        struct timespec changed;
        bool read = false;
        std::vector<uint8_t> bytes; // where read
    };
    UserStorageResult serve(const RemoteFileRequest& request, const Place& place, DynString* why,
                            void** buffer, uint64_t* bufferSize);
    // A write, a remove or a keep-aside: under the store's lock.
    UserStorageResult change(const RemoteFileRequest& request, const Place& place, DynString* why);
    // The lock of the place's file (ylStore_takeLock); a lock file that was
    // no regular file, kept aside, is logged.
    static bool takeLock(const Place& place, int64_t millis, const std::atomic<int64_t>& deadline,
                         YlStoreLock* lock);
    // Under the lock: the leftovers beside the place's file, the first time.
    void removeLeftoversLocked(const Place& place);

    std::string m_appName;
    std::string m_directory;
    std::set<std::string> m_leftoversLookedFor; // files' paths; touched by the submitting thread only
    std::map<std::string, Judged> m_judged;     // by path, what the last read found there; as above
    std::atomic<int64_t> m_waitDeadline{0};
    std::atomic<bool> m_toldUnlockable{false};
    int64_t m_lockWaitMillis = k_lockWaitMillis;
};

} // namespace yorla
