#include "cloudkv/yl_cloudkv_file_internal.h"

#include "services/yl_clock.h"
#include "services/yl_store_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex s_hookMutex;
YlCloudKvWriteHook s_writeHook = nullptr;
void* s_writeHookUserData = nullptr;
std::atomic<int> s_lockWaitMillis{k_cloudKvLockWaitMillis};
std::atomic<int64_t> s_waitDeadline{0};

constexpr YlStoreSite k_file = YlStoreSite::file;

// A descriptor read from, closed when it goes.
class ReadDescriptor {
public:
    ReadDescriptor(int fd, const std::string& path) : fd_(fd), path_(path) {}
    ~ReadDescriptor() {
        if (fd_ >= 0) {
            ylStore_close(k_file, fd_, path_);
        }
    }
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
    const std::string& path_;
};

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

// flock(LOCK_EX) that gives up after `millis` or at the wait deadline, on the
// stores' clock: any process that may read the lock file can hold it, and an
// unbounded wait would stall every synchronize and the program's end behind
// it. 0, EWOULDBLOCK when the wait ran out (`waited` the ms it gives for
// that), or another errno.
int lockWithin(int fd, const std::string& lockPath, int millis, int64_t* waited) {
    const int64_t start = ylClock_steadyMillis();
    int64_t pause = 1;
    for (;;) {
        if (ylStore_lock(YlStoreSite::lock, fd, lockPath) == 0) {
            return 0;
        }
        if (errno != EWOULDBLOCK) {
            return errno;
        }
        // Read each time round: a deadline set while this waits cuts it short.
        const int64_t deadline = s_waitDeadline.load();
        const bool cut = deadline != 0 && deadline < start + millis;
        const int64_t end = cut ? deadline : start + millis;
        const int64_t now = ylClock_steadyMillis();
        if (now >= end) {
            *waited = cut ? std::max<int64_t>(now - start, 0) : millis;
            return EWOULDBLOCK;
        }
        ylClock_sleepMillis(std::min(pause, end - now));
        pause = pause < 16 ? pause * 2 : 16;
    }
}

} // namespace

YlCloudKvRead ylCloudKvFile_read(const std::string& path, YlCloudKvMap* values, YlCloudKvReport* report) {
    values->clear();
    const ReadDescriptor file(ylStore_open(k_file, path, O_RDONLY, 0), path);
    if (file.fd() < 0) {
        const int error = errno;
        return error == ENOENT ? YlCloudKvRead::missing
                               : failedRead(report, error, ylStore_errorText("Couldn't open", path, error));
    }
    struct stat status {};
    if (ylStore_fstat(k_file, file.fd(), path, &status) != 0) {
        const int error = errno;
        return failedRead(report, error, ylStore_errorText("Couldn't inspect", path, error));
    }
    if (!S_ISREG(status.st_mode)) {
        return failedRead(report, S_ISDIR(status.st_mode) ? EISDIR : EINVAL, path + " is not a regular file");
    }
    const size_t size = static_cast<size_t>(status.st_size);
    uint8_t header[8];
    const size_t headerBytes = std::min(sizeof(header), size);
    if (!readWhole(file.fd(), path, header, headerBytes, report)) {
        return YlCloudKvRead::failed;
    }
    uint32_t version = 0;
    if (ylCloudKvFormat_isNewer(header, headerBytes, &version)) {
        report->fault = {YlCloudKvFailure::newer, 0, ""};
        report->text = path + " has format version " + std::to_string(version) +
                       ", newer than this program reads; it is left as it is";
        return YlCloudKvRead::newer;
    }
    if (static_cast<uint64_t>(status.st_size) > k_cloudKvMaxFileBytes) {
        return damagedRead(report, path, std::to_string(status.st_size) + " bytes is more than a store holds");
    }
    std::vector<uint8_t> bytes(size);
    if (!readWhole(file.fd(), path, bytes.data(), size, report)) {
        return YlCloudKvRead::failed;
    }
    std::string why;
    if (!ylCloudKvFormat_decode(bytes.data(), size, values, &why)) {
        return damagedRead(report, path, why);
    }
    return YlCloudKvRead::ok;
}

bool ylCloudKvFile_makeFolder(const std::string& folder, YlCloudKvReport* report) {
    std::string failed;
    if (ylStore_makeFolder(folder, &failed)) {
        return true;
    }
    const int error = errno;
    report->fault = {YlCloudKvFailure::system, error, ""};
    report->text = error == ENOTDIR ? failed + " is no folder"
                                    : ylStore_errorText("Couldn't make the folder", failed, error);
    return false;
}

bool ylCloudKvFile_writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                                   YlCloudKvReport* report, YlStoreStageCell* stage) {
    const std::string temporary = path + ".tmp";
    constexpr YlStoreSite k_temporary = YlStoreSite::temporary;
    const int fd = ylStore_open(k_temporary, temporary, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        return failedWrite(report, errno, "Couldn't create", temporary);
    }
    if (!ylStore_writeAll(k_temporary, fd, temporary, bytes.data(), bytes.size()) ||
        ylStore_fsync(k_temporary, fd, temporary) != 0) {
        const int error = errno;
        ylStore_close(k_temporary, fd, temporary);
        ylStore_unlink(k_temporary, temporary);
        return failedWrite(report, error, "Couldn't write", temporary);
    }
    if (ylStore_close(k_temporary, fd, temporary) != 0) {
        const int error = errno;
        ylStore_unlink(k_temporary, temporary);
        return failedWrite(report, error, "Couldn't write", temporary);
    }
    YlCloudKvWriteHook hook = nullptr;
    void* hookUserData = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_hookMutex);
        hook = s_writeHook;
        hookUserData = s_writeHookUserData;
    }
    if (hook) {
        hook(temporary.c_str(), hookUserData);
    }
    if (ylStore_rename(k_file, temporary, path, 0) != 0) {
        const int error = errno;
        ylStore_unlink(k_temporary, temporary);
        return failedWrite(report, error, "Couldn't replace", path);
    }
    ylStore_publishStage(stage, YlStoreStage::renamed);
    // The rename is durable only once the folder is flushed; until then a
    // crash may bring the old contents back, so a failure here is the write's.
    const std::string folder = ylStore_parent(path);
    if (!ylStore_flushFolder(folder)) {
        return failedWrite(report, errno, "Couldn't flush the folder", folder);
    }
    ylStore_publishStage(stage, YlStoreStage::flushed);
    return true;
}

bool ylCloudKvFile_removeLeftover(const std::string& path) {
    return ylStore_unlink(YlStoreSite::leftover, path + ".tmp") == 0 || errno == ENOENT;
}

YlCloudKvFileLock::YlCloudKvFileLock(const std::string& path) : path_(path + ".lock") {
    constexpr YlStoreSite k_lock = YlStoreSite::lock;
    fd_ = ylStore_open(k_lock, path_, O_RDWR | O_CREAT, 0644);
    if (fd_ < 0) {
        // Should the read-only open fail too, this first failure is the
        // reason: where the lock file could not be made, it is missing.
        error_ = errno;
        why_ = ylStore_errorText("Couldn't open", path_, error_);
        if (!ylStore_isRefusal(error_)) {
            return;
        }
        fd_ = ylStore_open(k_lock, path_, O_RDONLY, 0644);
        if (fd_ < 0) {
            return;
        }
        readOnlyDescriptor_ = true;
    }
    int64_t waited = 0;
    const int result = lockWithin(fd_, path_, s_lockWaitMillis.load(), &waited);
    if (result != 0) {
        // Through a read-only descriptor the refusal to write stays the reason.
        if (!readOnlyDescriptor_ || result == EWOULDBLOCK) {
            error_ = result;
            why_ = result == EWOULDBLOCK ? "Couldn't lock " + path_ + ": another process holds it; waited " +
                                               std::to_string(waited) + " ms"
                                         : ylStore_errorText("Couldn't lock", path_, result);
        }
        ylStore_close(k_lock, fd_, path_);
        fd_ = -1;
        return;
    }
    error_ = 0;
    why_.clear();
}

YlCloudKvFileLock::~YlCloudKvFileLock() {
    if (fd_ >= 0) {
        // Closing the descriptor lets the lock go whatever the unlock answers.
        ylStore_unlock(YlStoreSite::lock, fd_, path_);
        ylStore_close(YlStoreSite::lock, fd_, path_);
    }
}

bool YlCloudKvFileLock::refused() const {
    return !held() && ylStore_isRefusal(error_);
}

void ylCloudKv_setWriteHook(YlCloudKvWriteHook hook, void* userData) {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    s_writeHook = hook;
    s_writeHookUserData = userData;
}

void ylCloudKv_setLockWait(int millis) {
    s_lockWaitMillis = millis < 0 ? k_cloudKvLockWaitMillis : millis;
}

void ylCloudKv_setWaitDeadline(int64_t steadyMillis) {
    s_waitDeadline = steadyMillis;
}
