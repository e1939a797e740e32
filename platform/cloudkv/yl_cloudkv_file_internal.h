// Private to the store: its file, its lock and its folder on disk, each
// system call through the save stores' fault seam (services/yl_store_files.h).
#pragma once

#include "cloudkv/yl_cloudkv.h"
#include "cloudkv/yl_cloudkv_format.h"
#include "services/yl_store_files.h"

#include <cerrno>
#include <string>
#include <vector>

// A failed step: its kind for ylCloudKv_lastFault and its text, naming the file.
struct YlCloudKvReport {
    YlCloudKvFault fault;
    std::string text;
};

// failed: an I/O error or a short read (system); newer: a file of a later format
// (never to be replaced by this build); damaged: undecodable, empty or too big.
enum class YlCloudKvRead { ok, missing, damaged, failed, newer };

// The calls on the store's files take names in its folder, open for them:
// the names beside the file (the lock, the temporary file, the copy kept
// aside) fit wherever the file's own path does.

// Reads and decodes the store's file `name`; `values` is left empty unless it is ok.
YlCloudKvRead ylCloudKvFile_read(const YlStoreFolder& folder, const std::string& name, YlCloudKvMap* values,
                                 YlCloudKvReport* report);
// The same for a file whose folder is not open: a folder that is not there
// holds no file.
YlCloudKvRead ylCloudKvFile_readPath(const std::string& path, YlCloudKvMap* values, YlCloudKvReport* report);
// A fresh temporary file, flushed, then renamed over the store and the folder
// flushed: a crash at any point leaves either the old or the new contents.
// How far it got goes to `stage` (when given) as it goes. Under the store's
// `lock` (when given and held), the file is replaced only where the lock's
// name still names the file it is held on: else the temporary file is
// removed, and it fails with lockLost.
bool ylCloudKvFile_writeAtomically(const YlStoreFolder& folder, const std::string& name,
                                   const std::vector<uint8_t>& bytes, YlCloudKvReport* report,
                                   YlStoreStageCell* stage = nullptr, const YlStoreLock* lock = nullptr);
// The store's folder, made where missing, and opened for the calls.
bool ylCloudKvFile_openFolder(const std::string& path, YlStoreFolder* folder, YlCloudKvReport* report);
// The temporary files of writes that never ended (the run killed before its
// rename), this build's and the fixed name earlier builds wrote: removed.
// Under the store's lock only.
void ylCloudKvFile_removeLeftovers(const YlStoreFolder& folder, const std::string& name);

// Serialises synchronizations of one file across instances and processes:
// the store's lock (ylStore_takeLock), held for the object's life.
class YlCloudKvFileLock {
public:
    // The lock of the store's file `name` in the folder: "<name>.lock".
    YlCloudKvFileLock(const YlStoreFolder& folder, const std::string& name);
    ~YlCloudKvFileLock();
    YlCloudKvFileLock(const YlCloudKvFileLock&) = delete;
    YlCloudKvFileLock& operator=(const YlCloudKvFileLock&) = delete;

    bool held() const { return lock_.fd >= 0; }
    // Not held: the lock stayed held elsewhere past the wait or the deadline.
    bool busy() const { return !held() && lock_.error == EWOULDBLOCK; }
    // Not held for want of the right to write there.
    bool refused() const;
    // Not held, and none can be had (YlStoreLock::withoutLock): the file
    // system takes no lock, or the lock file may be neither written nor read.
    bool unsupported() const { return !held() && lock_.withoutLock; }
    // Why it is not held: the errno, and the text naming the file that failed.
    int error() const { return lock_.error; }
    const std::string& why() const { return lock_.why; }
    // Where the lock file was no regular file: what it was and where it is kept.
    const std::string& keptAside() const { return lock_.keptAside; }
    const YlStoreLock& lock() const { return lock_; }

private:
    YlStoreLock lock_;
};
