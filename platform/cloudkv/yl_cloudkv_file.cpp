/*
 * Reads a key-value store's file into a map and replaces that file atomically, turning each way it
 * can go wrong into a fault kind and a text in the caller's report. A read checks the kind of
 * file, then a short header, then the size, and only then decodes the whole. A write goes through
 * a temporary file in the same folder, flushed, renamed over the old one and made durable by
 * flushing the folder. The lock wraps the store's lock file for the lifetime of an object. The
 * write hook, lock wait and wait deadline are shared by the whole process and may be set from
 * another thread.
 */
#include "cloudkv/yl_cloudkv_file_internal.h"

#include "services/yl_store_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

namespace {

// Guards the hook and its user data as a pair, so that a write never calls a new hook with the old
// one's data.
std::mutex s_hookMutex;
YlCloudKvWriteHook s_writeHook = nullptr;
void* s_writeHookUserData = nullptr;
std::atomic<int> s_lockWaitMillis{k_cloudKvLockWaitMillis};
std::atomic<int64_t> s_waitDeadline{0};

constexpr YlStoreSite k_file = YlStoreSite::file;

// A descriptor read from, closed when it goes.
class ReadDescriptor {
public:
    // Only a reference to the path is kept, for the close, so the string must outlive this object.
    // In ylCloudKvFile_read it is declared first and therefore destroyed last.
    ReadDescriptor(int fd, const std::string& path) : fd_(fd), path_(path) {}
    ~ReadDescriptor() {
        if (fd_ >= 0) {
            ylStore_close(k_file, fd_, path_);
        }
    }
    // A copy would close the same descriptor twice, and the second close could hit a file opened
    // in between.
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
    const std::string& path_;
};

// Takes the error as an argument because building the text may change errno. A failed read says
// nothing about the contents, unlike a damaged one, whose file may be set aside and replaced.
YlCloudKvRead failedRead(YlCloudKvReport* report, int error, std::string text) {
    report->fault = {YlCloudKvFailure::system, error, ""};
    report->text = std::move(text);
    return YlCloudKvRead::failed;
}

YlCloudKvRead damagedRead(YlCloudKvReport* report, const std::string& path, const std::string& text) {
    report->fault = {YlCloudKvFailure::damaged, 0, ""};
    report->text = "corrupt store file " + path + ": " + text;
    return YlCloudKvRead::damaged;
}

// Reads `size` bytes of the file from its start, or says why it could not.
bool readWhole(int fd, const std::string& path, uint8_t* data, size_t size, YlCloudKvReport* report) {
    size_t done = 0;
    if (ylStore_readFromStart(k_file, fd, path, data, size, &done)) {
        return true;
    }
    // An errno of zero after a failed read marks the short read, reported below as EIO. For
    // example, 5 bytes got of 8 gives "it ended after 5 of 8 bytes".
    if (const int error = errno; error != 0) {
        failedRead(report, error, ylStore_errorText("Couldn't read", path, error));
    } else {
        // Writers replace the file whole, so a read that ends early is a
        // fault of the moment, not a damaged file: it is not set aside.
        failedRead(report, EIO,
                   "Couldn't read " + path + ": it ended after " + std::to_string(done) + " of " +
                       std::to_string(size) + " bytes");
    }
    return false;
}

bool failedWrite(YlCloudKvReport* report, int error, const char* what, const std::string& path) {
    report->fault = {YlCloudKvFailure::system, error, ""};
    report->text = ylStore_errorText(what, path, error);
    return false;
}

} // namespace

YlCloudKvRead ylCloudKvFile_read(const YlStoreFolder& folder, const std::string& name, YlCloudKvMap* values,
                                 YlCloudKvReport* report) {
    values->clear();
    const std::string path = folder.pathOf(name);
    struct stat status {};
    const ReadDescriptor file(ylStore_openFile(k_file, folder, name, O_RDONLY, 0, &status), path);
    if (file.fd() == k_ylStoreNotRegular) {
        // A FIFO, a device, a folder or links that loop hold no values, and
        // are never opened: kept aside, so that the next write makes a file.
        report->fault = {YlCloudKvFailure::damaged, 0, ""};
        report->text = ylStore_notRegularText(path, status);
        return YlCloudKvRead::damaged;
    }
    if (file.fd() < 0) {
        const int error = errno;
        return error == ENOENT ? YlCloudKvRead::missing
                               : failedRead(report, error, ylStore_errorText("Couldn't open", path, error));
    }
    // The size comes from the status filled at the open, and both reads below rely on it. A file
    // of 3 bytes has a 3-byte header read, an empty one none.
    const size_t size = static_cast<size_t>(status.st_size);
    uint8_t header[8];
    const size_t headerBytes = std::min(sizeof(header), size);
    if (!readWhole(file.fd(), path, header, headerBytes, report)) {
        return YlCloudKvRead::failed;
    }
    uint32_t version = 0;
    // Tested before the size limit and the decoding: a newer format may be larger or laid out
    // differently, and would otherwise be taken for damage and set aside instead of being left as
    // it is.
    if (ylCloudKvFormat_isNewer(header, headerBytes, &version)) {
        report->fault = {YlCloudKvFailure::newer, 0, ""};
        report->text = path + " has format version " + std::to_string(version) +
                       ", newer than this program reads; it is left as it is";
        return YlCloudKvRead::newer;
    }
    // Refused before the buffer is allocated, so a huge file costs no memory.
    if (static_cast<uint64_t>(status.st_size) > k_cloudKvMaxFileBytes) {
        return damagedRead(report, path, std::to_string(status.st_size) + " bytes is more than a store holds");
    }
    std::vector<uint8_t> bytes(size);
    // Starts from the beginning again, so the header bytes are in the buffer too, as the decoder
    // gets the file whole.
    if (!readWhole(file.fd(), path, bytes.data(), size, report)) {
        return YlCloudKvRead::failed;
    }
    std::string why;
    if (!ylCloudKvFormat_decode(bytes.data(), size, values, &why)) {
        return damagedRead(report, path, why);
    }
    return YlCloudKvRead::ok;
}

// Makes nothing on disk: a folder that does not exist counts as a missing file, not as an error.
YlCloudKvRead ylCloudKvFile_readPath(const std::string& path, YlCloudKvMap* values, YlCloudKvReport* report) {
    values->clear();
    YlStoreFolder folder;
    if (!ylStore_openFolder(ylStore_parent(path), &folder)) {
        const int error = errno;
        return error == ENOENT
                   ? YlCloudKvRead::missing
                   : failedRead(report, error,
                                ylStore_errorText("Couldn't open the folder", folder.path, error));
    }
    const YlCloudKvRead outcome =
        ylCloudKvFile_read(folder, path.substr(path.rfind('/') + 1), values, report);
    ylStore_closeFolder(&folder);
    return outcome;
}

// Makes the folder where needed, then opens it. After true the folder is open and the caller has
// to close it; after false the report names the part of the path that could not be made, or the
// folder that could not be opened.
bool ylCloudKvFile_openFolder(const std::string& path, YlStoreFolder* folder, YlCloudKvReport* report) {
    std::string failed;
    if (!ylStore_makeFolder(path, &failed)) {
        const int error = errno;
        report->fault = {YlCloudKvFailure::system, error, ""};
        report->text = error == ENOTDIR ? failed + " is no folder"
                                        : ylStore_errorText("Couldn't make the folder", failed, error);
        return false;
    }
    if (!ylStore_openFolder(path, folder)) {
        const int error = errno;
        report->fault = {YlCloudKvFailure::system, error, ""};
        report->text = ylStore_errorText("Couldn't open the folder", path, error);
        return false;
    }
    return true;
}

// False does not always mean the old contents stand: when the last folder flush fails, the new
// file is already in place. The stage tells the two apart, since it becomes renamed only once the
// replacement has happened.
bool ylCloudKvFile_writeAtomically(const YlStoreFolder& folder, const std::string& name,
                                   const std::vector<uint8_t>& bytes, YlCloudKvReport* report,
                                   YlStoreStageCell* stage, const YlStoreLock* lock) {
    constexpr YlStoreSite k_temporary = YlStoreSite::temporary;
    // A fresh file: whatever lies in the folder under another name (a
    // folder, another writer's file) is never written to.
    std::string temporaryName;
    const int fd = ylStore_makeTemporary(k_temporary, folder, name, &temporaryName);
    const std::string temporary = folder.pathOf(temporaryName);
    if (fd < 0) {
        return failedWrite(report, errno, "Couldn't create", temporary);
    }
    // The data must be on disk before the rename. Otherwise a crash could leave the store's name
    // pointing at a file whose contents never arrived.
    if (!ylStore_writeAll(k_temporary, fd, temporary, bytes.data(), bytes.size()) ||
        ylStore_fsync(k_temporary, fd, temporary) != 0) {
        // Saved first, because the close and the unlink may overwrite errno.
        const int error = errno;
        ylStore_close(k_temporary, fd, temporary);
        ylStore_unlinkAt(k_temporary, folder, temporaryName);
        return failedWrite(report, error, "Couldn't write", temporary);
    }
    // A file system may report a failed write only at the close, so its result counts before
    // anything is replaced.
    if (ylStore_close(k_temporary, fd, temporary) != 0) {
        const int error = errno;
        ylStore_unlinkAt(k_temporary, folder, temporaryName);
        return failedWrite(report, error, "Couldn't write", temporary);
    }
    YlCloudKvWriteHook hook = nullptr;
    void* hookUserData = nullptr;
    {
        // The pair is copied under the mutex and called after it is released, so a hook may itself
        // call ylCloudKv_setWriteHook without a deadlock.
        std::lock_guard<std::mutex> lock(s_hookMutex);
        hook = s_writeHook;
        hookUserData = s_writeHookUserData;
    }
    if (hook) {
        hook(temporary.c_str(), hookUserData);
    }
    // Done after the hook and directly before the rename, to keep short the time in which the lock
    // could be lost unnoticed.
    const int named = ylStore_checkLockBeforeRename(folder, lock, temporaryName, &report->text);
    if (named != 0) {
        // Lost: another process may have taken a lock of its own on a fresh
        // lock file, and written since these values were merged. Else the
        // lock could not be looked at, a failure as any other of the write's.
        report->fault = named == k_ylStoreLockLost ? YlCloudKvFault{YlCloudKvFailure::lockLost, 0, ""}
                                                   : YlCloudKvFault{YlCloudKvFailure::system, named, ""};
        return false;
    }
    // The rename swaps the file in one step: a reader finds either the old contents or the new,
    // never a part.
    if (ylStore_renameAt(k_file, folder, temporaryName, name, 0) != 0) {
        const int error = errno;
        ylStore_unlinkAt(k_temporary, folder, temporaryName);
        return failedWrite(report, error, "Couldn't replace", folder.pathOf(name));
    }
    ylStore_publishStage(stage, YlStoreStage::renamed);
    // The rename is durable only once the folder is flushed; until then a
    // crash may bring the old contents back, so a failure here is the write's.
    if (!ylStore_flushFolder(folder)) {
        return failedWrite(report, errno, "Couldn't flush the folder", folder.path);
    }
    ylStore_publishStage(stage, YlStoreStage::flushed);
    return true;
}

void ylCloudKvFile_removeLeftovers(const YlStoreFolder& folder, const std::string& name) {
    ylStore_removeLeftovers(folder, name, (name + ".tmp").c_str());
}

// The constructor may block for the whole wait and reports nothing itself, so the caller has to
// ask the object whether the lock is held. The wait length is read once here, while the deadline
// is handed over as the shared variable, so that a wait already running can notice a change.
YlCloudKvFileLock::YlCloudKvFileLock(const YlStoreFolder& folder, const std::string& name) {
    ylStore_takeLock(folder, name, s_lockWaitMillis.load(), s_waitDeadline, &lock_);
}

YlCloudKvFileLock::~YlCloudKvFileLock() {
    ylStore_releaseLock(&lock_);
}

// Going on without a lock is not a refusal, so it is excluded even though the lock is not held; a
// wait that ran out is no refusal either.
bool YlCloudKvFileLock::refused() const {
    return !held() && !lock_.withoutLock && ylStore_isRefusal(lock_.error);
}

// A write that has already copied the old pair may still call it after this returns, so the old
// user data must stay valid until such writes are over.
void ylCloudKv_setWriteHook(YlCloudKvWriteHook hook, void* userData) {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    s_writeHook = hook;
    s_writeHookUserData = userData;
}

void ylCloudKv_setLockWait(int millis) {
    // Zero is kept as a wait of no length; -1 restores 2000. Locks already being waited for keep
    // the length they started with.
    s_lockWaitMillis = millis < 0 ? k_cloudKvLockWaitMillis : millis;
}

void ylCloudKv_setWaitDeadline(int64_t steadyMillis) {
    s_waitDeadline = steadyMillis;
}
