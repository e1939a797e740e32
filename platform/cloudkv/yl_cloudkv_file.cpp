#include "cloudkv/yl_cloudkv_file_internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex s_hookMutex;
YlCloudKvWriteHook s_writeHook = nullptr;
void* s_writeHookUserData = nullptr;
YlCloudKvFaultHook s_faultHook = nullptr;
void* s_faultHookUserData = nullptr;
std::atomic<int> s_lockWaitMillis{k_cloudKvLockWaitMillis};
std::atomic<int64_t> s_waitDeadline{0};

// The fault hook's answer for a call: 0 to make it.
int faultFor(YlCloudKvCall call, const char* path) {
    YlCloudKvFaultHook hook = nullptr;
    void* userData = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_hookMutex);
        hook = s_faultHook;
        userData = s_faultHookUserData;
    }
    return hook ? hook(call, path, userData) : 0;
}

// Makes a system call through the seam, again while it is interrupted. Its
// result, or -1 with errno.
template <typename Call> ssize_t through(YlCloudKvCall kind, const char* path, Call call) {
    for (;;) {
        const int fault = faultFor(kind, path);
        ssize_t result = -1;
        if (fault == k_cloudKvShortRead) {
            if (kind == YlCloudKvCall::read) {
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

int sysOpen(const std::string& path, int flags, mode_t mode) {
    return static_cast<int>(
        through(YlCloudKvCall::open, path.c_str(), [&] { return ::open(path.c_str(), flags, mode); }));
}

ssize_t sysPread(int fd, void* buffer, size_t size, off_t offset, const std::string& path) {
    return through(YlCloudKvCall::read, path.c_str(), [&] { return pread(fd, buffer, size, offset); });
}

int sysFsync(int fd, const std::string& path) {
    return static_cast<int>(through(YlCloudKvCall::fsync, path.c_str(), [&] { return fsync(fd); }));
}

// Renames go through the seam under the name they give.
int sysRename(const std::string& from, const std::string& to, unsigned flags) {
    return static_cast<int>(through(YlCloudKvCall::rename, to.c_str(), [&] {
        return flags == 0 ? rename(from.c_str(), to.c_str())
                          : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
    }));
}

// A close after writing reports what the write left undone. It is never made
// again: Linux releases the descriptor even when interrupted, so EINTR counts as closed.
int closeWritten(int fd, const std::string& path) {
    const int fault = faultFor(YlCloudKvCall::close, path.c_str());
    const int result = close(fd);
    const int error = fault != 0 ? (fault == k_cloudKvShortRead ? EIO : fault) : (result == 0 ? 0 : errno);
    if (error == 0 || error == EINTR) {
        return 0;
    }
    errno = error;
    return -1;
}

bool writeAll(int fd, const uint8_t* data, size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t n = through(YlCloudKvCall::write, path.c_str(), [&] { return write(fd, data, size); });
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A descriptor read from, closed when it goes.
class ReadDescriptor {
public:
    explicit ReadDescriptor(int fd) : fd_(fd) {}
    ~ReadDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    ReadDescriptor(const ReadDescriptor&) = delete;
    ReadDescriptor& operator=(const ReadDescriptor&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Reads `size` bytes from the start; false with `*done` short of it when the
// read failed (errno set) or the file ended (errno 0).
bool readFromStart(int fd, const std::string& path, uint8_t* data, size_t size, size_t* done) {
    *done = 0;
    while (*done < size) {
        const ssize_t n = sysPread(fd, data + *done, size - *done, static_cast<off_t>(*done), path);
        if (n <= 0) {
            if (n == 0) {
                errno = 0;
            }
            return false;
        }
        *done += static_cast<size_t>(n);
    }
    return true;
}

YlCloudKvRead failedRead(YlCloudKvReport* report, int error, std::string text) {
    report->fault = {YlCloudKvFailure::system, error, ""};
    report->text = std::move(text);
    return YlCloudKvRead::failed;
}

YlCloudKvRead damagedRead(YlCloudKvReport* report, std::string text) {
    report->fault = {YlCloudKvFailure::damaged, 0, ""};
    report->text = "corrupt store file: " + text;
    return YlCloudKvRead::damaged;
}

// Reads `size` bytes of the file from its start, or says why it could not.
bool readWhole(int fd, const std::string& path, uint8_t* data, size_t size, YlCloudKvReport* report) {
    size_t done = 0;
    if (readFromStart(fd, path, data, size, &done)) {
        return true;
    }
    if (const int error = errno; error != 0) {
        failedRead(report, error, ylCloudKvFile_errorText("Couldn't read", path, error));
    } else {
        // Writers replace the file whole, so a read that ends early is a
        // fault of the moment, not a damaged file: it is not set aside.
        failedRead(report, EIO,
                   "Couldn't read " + path + ": it ended after " + std::to_string(done) + " of " +
                       std::to_string(size) + " bytes");
    }
    return false;
}

int64_t nowMillis() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// flock(LOCK_EX) that gives up after `millis` or at the wait deadline: any
// process that may read the lock file can hold it, and an unbounded wait would
// stall every synchronize and the program's end behind it. 0, EWOULDBLOCK when
// the wait ran out (`waited` the ms it gives for that), or another errno.
int lockWithin(int fd, const std::string& lockPath, int millis, int64_t* waited) {
    const int64_t start = nowMillis();
    long pauseMicros = 500;
    for (;;) {
        if (through(YlCloudKvCall::flock, lockPath.c_str(), [&] { return flock(fd, LOCK_EX | LOCK_NB); }) ==
            0) {
            return 0;
        }
        if (errno != EWOULDBLOCK) {
            return errno;
        }
        // Read each time round: a deadline set while this waits cuts it short.
        const int64_t deadline = s_waitDeadline.load();
        const bool cut = deadline != 0 && deadline < start + millis;
        const int64_t end = cut ? deadline : start + millis;
        const int64_t now = nowMillis();
        if (now >= end) {
            *waited = cut ? std::max<int64_t>(now - start, 0) : millis;
            return EWOULDBLOCK;
        }
        usleep(static_cast<useconds_t>(std::min<int64_t>(pauseMicros, (end - now) * 1000)));
        pauseMicros = pauseMicros < 16000 ? pauseMicros * 2 : 16000;
    }
}

} // namespace

std::string ylCloudKvFile_errorText(const char* what, const std::string& path, int error) {
    return std::string(what) + " " + path + ": " + std::strerror(error);
}

bool ylCloudKvFile_isRefusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

std::string ylCloudKvFile_parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

YlCloudKvRead ylCloudKvFile_read(const std::string& path, YlCloudKvMap* values, YlCloudKvReport* report) {
    values->clear();
    const ReadDescriptor file(sysOpen(path, O_RDONLY | O_CLOEXEC, 0));
    if (file.fd() < 0) {
        const int error = errno;
        return error == ENOENT
                   ? YlCloudKvRead::missing
                   : failedRead(report, error, ylCloudKvFile_errorText("Couldn't open", path, error));
    }
    struct stat status {};
    if (fstat(file.fd(), &status) != 0) {
        const int error = errno;
        return failedRead(report, error, ylCloudKvFile_errorText("Couldn't inspect", path, error));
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
        return damagedRead(report, std::to_string(status.st_size) + " bytes is more than a store holds");
    }
    std::vector<uint8_t> bytes(size);
    if (!readWhole(file.fd(), path, bytes.data(), size, report)) {
        return YlCloudKvRead::failed;
    }
    std::string why;
    if (!ylCloudKvFormat_decode(bytes.data(), size, values, &why)) {
        return damagedRead(report, why);
    }
    return YlCloudKvRead::ok;
}

bool ylCloudKvFile_makeDirectories(const std::string& path, YlCloudKvReport* report) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            report->fault = {YlCloudKvFailure::system, errno, ""};
            report->text = ylCloudKvFile_errorText("Couldn't create the directory", part, errno);
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

namespace {

bool failedWrite(YlCloudKvReport* report, int error, const char* what, const std::string& path) {
    report->fault = {YlCloudKvFailure::system, error, ""};
    report->text = ylCloudKvFile_errorText(what, path, error);
    return false;
}

} // namespace

bool ylCloudKvFile_writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                                   YlCloudKvReport* report) {
    const std::string temporary = path + ".tmp";
    const int fd = sysOpen(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return failedWrite(report, errno, "Couldn't create", temporary);
    }
    if (!writeAll(fd, bytes.data(), bytes.size(), temporary) || sysFsync(fd, temporary) != 0) {
        const int error = errno;
        close(fd);
        unlink(temporary.c_str());
        return failedWrite(report, error, "Couldn't write", temporary);
    }
    if (closeWritten(fd, temporary) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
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
    if (sysRename(temporary, path, 0) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        return failedWrite(report, error, "Couldn't replace", path);
    }
    // The rename is durable only once the folder is flushed; until then a
    // crash may bring the old contents back, so a failure here is the write's.
    const std::string folder = ylCloudKvFile_parent(path);
    const int directory = sysOpen(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (directory < 0) {
        return failedWrite(report, errno, "Couldn't open the folder", folder);
    }
    if (sysFsync(directory, folder) != 0) {
        const int error = errno;
        close(directory);
        return failedWrite(report, error, "Couldn't flush the folder", folder);
    }
    close(directory);
    return true;
}

// The rename refuses to replace a file; on a file system that cannot refuse,
// the name is checked first (under the store's lock). An earlier copy is never
// replaced.
bool ylCloudKvFile_moveAside(const std::string& path, std::string* aside) {
    for (unsigned number = 1; number != 0; ++number) {
        *aside = path + ".corrupt" + (number == 1 ? "" : "." + std::to_string(number));
        if (sysRename(path, *aside, RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno == EEXIST) {
            continue;
        }
        if (errno != EINVAL && errno != ENOSYS) {
            return false;
        }
        struct stat status;
        if (lstat(aside->c_str(), &status) == 0) {
            continue;
        }
        if (errno != ENOENT) {
            return false;
        }
        return sysRename(path, *aside, 0) == 0;
    }
    errno = EEXIST;
    return false;
}

YlCloudKvFileLock::YlCloudKvFileLock(const std::string& path) {
    const std::string lockPath = path + ".lock";
    fd_ = sysOpen(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        // Should the read-only open fail too, this first failure is the
        // reason: where the lock file could not be made, it is missing.
        error_ = errno;
        why_ = ylCloudKvFile_errorText("Couldn't open", lockPath, error_);
        if (!ylCloudKvFile_isRefusal(error_)) {
            return;
        }
        fd_ = sysOpen(lockPath, O_RDONLY | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            return;
        }
        readOnlyDescriptor_ = true;
    }
    int64_t waited = 0;
    const int result = lockWithin(fd_, lockPath, s_lockWaitMillis.load(), &waited);
    if (result != 0) {
        // Through a read-only descriptor the refusal to write stays the reason.
        if (!readOnlyDescriptor_ || result == EWOULDBLOCK) {
            error_ = result;
            why_ = result == EWOULDBLOCK
                       ? "Couldn't lock " + lockPath + ": another process holds it; waited " +
                             std::to_string(waited) + " ms"
                       : ylCloudKvFile_errorText("Couldn't lock", lockPath, result);
        }
        close(fd_);
        fd_ = -1;
        return;
    }
    error_ = 0;
    why_.clear();
}

YlCloudKvFileLock::~YlCloudKvFileLock() {
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        close(fd_);
    }
}

void ylCloudKv_setWriteHook(YlCloudKvWriteHook hook, void* userData) {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    s_writeHook = hook;
    s_writeHookUserData = userData;
}

void ylCloudKv_setFaultHook(YlCloudKvFaultHook hook, void* userData) {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    s_faultHook = hook;
    s_faultHookUserData = userData;
}

void ylCloudKv_setLockWait(int millis) {
    s_lockWaitMillis = millis < 0 ? k_cloudKvLockWaitMillis : millis;
}

void ylCloudKv_setWaitDeadline(int64_t monotonicMillis) {
    s_waitDeadline = monotonicMillis;
}
