#include "cloudkv/yl_cloudkv.h"

#include "cloudkv/yl_cloudkv_format.h"
#include "log/yl_platform_log.h"
#include "services/yl_system_info.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct YlCloudKvStore {
    std::mutex mutex;
    std::string path;
    YlCloudKvMap values;
    std::set<std::string> dirty; // set since the last synchronize
    std::string error;
    // Sets refused since the last synchronize, which then reports them.
    size_t refusedCount = 0;
    std::string firstRefusal;
    // Why the file can be read but not written, as the last synchronize found.
    std::string readOnly;
};

namespace {

std::mutex s_configMutex;
bool s_configured = false; // until configured, the default location is used
std::unique_ptr<YlCloudKvStore> s_defaultStore;
// Replaced default stores stay alive: a worker may still hold one.
std::vector<std::unique_ptr<YlCloudKvStore>> s_retiredStores;
std::atomic<bool> s_storeAvailable{true};
std::atomic<bool> s_identityAvailable{true};
std::atomic<bool> s_failSync{false};

YlPlatformLogSink s_log("cloud store");
std::mutex s_hookMutex;
YlCloudKvWriteHook s_writeHook = nullptr;
void* s_writeHookUserData = nullptr;
std::atomic<YlCloudKvReadFn> s_readFn{nullptr};
std::atomic<YlCloudKvOpenFn> s_lockOpenFn{nullptr};
std::atomic<int> s_lockWaitMillis{k_cloudKvLockWaitMillis};

// Sets the store's error and logs it; returns false for the caller to pass on.
bool failStore(YlCloudKvStore* store, const std::string& error) {
    store->error = error;
    ylPlatformLog_write(&s_log, YlPlatformLogLevel::error, "%s: %s", store->path.c_str(), error.c_str());
    return false;
}

std::string errnoText(const char* what, const std::string& path) {
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// newer: a file of a later format, never to be replaced by this build.
enum class ReadOutcome { ok, missing, corrupt, ioError, newer };

ReadOutcome readFile(const std::string& path, YlCloudKvMap* values, std::string* error) {
    values->clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return ReadOutcome::missing;
        }
        *error = errnoText("Couldn't open", path);
        return ReadOutcome::ioError;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        *error = errnoText("Couldn't inspect", path);
        close(fd);
        return ReadOutcome::ioError;
    }
    if (!S_ISREG(status.st_mode)) {
        *error = path + " is not a regular file";
        close(fd);
        return ReadOutcome::ioError;
    }
    uint8_t header[8];
    ssize_t headerBytes;
    do {
        headerBytes = pread(fd, header, sizeof(header), 0);
    } while (headerBytes < 0 && errno == EINTR);
    uint32_t version = 0;
    if (headerBytes > 0 && ylCloudKvFormat_isNewer(header, static_cast<size_t>(headerBytes), &version)) {
        *error = path + " has format version " + std::to_string(version) +
                 ", newer than this program reads; it is left as it is";
        close(fd);
        return ReadOutcome::newer;
    }
    if (static_cast<uint64_t>(status.st_size) > k_cloudKvMaxFileBytes) {
        *error =
            "corrupt store file: " + std::to_string(status.st_size) + " bytes is more than a store holds";
        close(fd);
        return ReadOutcome::corrupt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size));
    const YlCloudKvReadFn readFn = s_readFn.load();
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = readFn ? readFn(fd, bytes.data() + done, bytes.size() - done)
                                 : read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *error = errnoText("Couldn't read", path);
            close(fd);
            return ReadOutcome::ioError;
        }
        if (n == 0) {
            // Writers replace the file whole, so a read that ends early is a
            // fault of the moment, not a damaged file: it is not set aside.
            *error = "Couldn't read " + path + ": it ended after " + std::to_string(done) + " of " +
                     std::to_string(bytes.size()) + " bytes";
            close(fd);
            return ReadOutcome::ioError;
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
    std::string why;
    if (!ylCloudKvFormat_decode(bytes.data(), done, values, &why)) {
        *error = "corrupt store file: " + why;
        return ReadOutcome::corrupt;
    }
    return ReadOutcome::ok;
}

std::string parentDirectory(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool makeDirectories(const std::string& path, std::string* error) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = errnoText("Couldn't create the directory", part);
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Temporary file, flushed, then renamed over the store: a crash at any point
// leaves either the old or the new contents in place.
bool writeAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = errnoText("Couldn't create", temporary);
        return false;
    }
    if (!writeAll(fd, bytes.data(), bytes.size()) || fsync(fd) != 0) {
        *error = errnoText("Couldn't write", temporary);
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    if (close(fd) != 0) {
        *error = errnoText("Couldn't write", temporary);
        unlink(temporary.c_str());
        return false;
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
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        *error = errnoText("Couldn't replace", path);
        unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int directory = open(parentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    return true;
}

// A failure for want of the right to write there: the folder (or the file)
// belongs to another user, or the file system is read-only.
bool isRefusal(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// Serialises synchronizations of one file across instances and processes.
// flock needs no right to write: a lock file of another user (left by a run
// under another identity) that cannot be opened for writing is locked through
// a read-only descriptor. Lock files are made readable to all for that reason.
class FileLock {
public:
    explicit FileLock(const std::string& path) {
        const std::string lockPath = path + ".lock";
        fd_ = openLockFile(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC);
        if (fd_ < 0) {
            // Should the read-only open fail too, this first failure is the
            // reason: where the lock file could not be made, it is missing.
            error_ = errno;
            why_ = errnoText("Couldn't open", lockPath);
            if (!isRefusal(error_)) {
                return;
            }
            fd_ = openLockFile(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) {
                return;
            }
            readOnlyDescriptor_ = true;
        }
        const int result = lockWithin(fd_, s_lockWaitMillis.load());
        if (result != 0) {
            // Through a read-only descriptor the refusal to write stays the reason.
            if (!readOnlyDescriptor_ || errno == EWOULDBLOCK) {
                error_ = errno;
                why_ = errno == EWOULDBLOCK ? "Couldn't lock " + lockPath + ": another process held it for " +
                                                  std::to_string(s_lockWaitMillis.load()) + " ms"
                                            : errnoText("Couldn't lock", lockPath);
            }
            close(fd_);
            fd_ = -1;
            return;
        }
        error_ = 0;
        why_.clear();
    }
    ~FileLock() {
        if (fd_ >= 0) {
            flock(fd_, LOCK_UN);
            close(fd_);
        }
    }
    bool held() const { return fd_ >= 0; }
    // Held through a lock file this process may not write: the folder may be
    // another user's too.
    bool heldReadOnly() const { return held() && readOnlyDescriptor_; }
    // Not held for want of the right to write there.
    bool refused() const { return isRefusal(error_); }
    // Why it is not held, naming the file that failed.
    const std::string& why() const { return why_; }

private:
    // flock(LOCK_EX) that gives up after `millis`: any process that may read
    // the lock file can hold it, and an unbounded wait would stall every
    // synchronize and the program's end behind it. 0, or -1 with errno
    // (EWOULDBLOCK when the wait ran out).
    static int lockWithin(int fd, int millis) {
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        long pauseMicros = 500;
        for (;;) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                return 0;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EWOULDBLOCK) {
                return -1;
            }
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long waited =
                (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (waited >= millis) {
                errno = EWOULDBLOCK;
                return -1;
            }
            usleep(static_cast<useconds_t>(pauseMicros));
            pauseMicros = pauseMicros < 16000 ? pauseMicros * 2 : 16000;
        }
    }

    static int openLockFile(const char* lockPath, int flags) {
        const YlCloudKvOpenFn openFn = s_lockOpenFn.load();
        return openFn ? openFn(lockPath, flags, 0644) : open(lockPath, flags, 0644);
    }

    int fd_ = -1;
    int error_ = 0;
    bool readOnlyDescriptor_ = false;
    std::string why_;
};

size_t footprint(const std::string& key, const YlCloudKvObject& object) {
    return key.size() + (object.type == YlCloudKvType::number ? 8 : object.bytes.size());
}

// A refused set is also remembered for the next synchronize, which is where
// callers that ignore the set's result learn that nothing was stored.
bool refuse(YlCloudKvStore* store, const std::string& error) {
    if (store->refusedCount++ == 0) {
        store->firstRefusal = error;
    }
    return failStore(store, error);
}

bool refuseSet(YlCloudKvStore* store, const std::string& error) {
    if (store == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return refuse(store, error);
}

bool setValue(YlCloudKvStore* store, const char* key, YlCloudKvObject object) {
    if (store == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    if (key == nullptr || key[0] == '\0') {
        return refuse(store, "A key must not be empty");
    }
    const size_t keyBytes = std::strlen(key);
    if (keyBytes > k_cloudKvMaxKeyBytes) {
        return refuse(store, "Key of " + std::to_string(keyBytes) + " bytes is longer than " +
                                 std::to_string(k_cloudKvMaxKeyBytes));
    }
    const std::string name(key, keyBytes);
    size_t total = 0;
    for (const auto& [k, v] : store->values) {
        if (k != name) {
            total += footprint(k, v);
        }
    }
    const auto existing = store->values.find(name);
    if (existing == store->values.end() && store->values.size() >= k_cloudKvMaxKeys) {
        return refuse(store, "The store already holds " + std::to_string(k_cloudKvMaxKeys) + " keys");
    }
    if (total + footprint(name, object) > k_cloudKvMaxTotalBytes) {
        return refuse(store, "Value for '" + name + "' exceeds the store's quota");
    }
    store->values[name] = std::move(object);
    store->dirty.insert(name);
    store->error.clear();
    return true;
}

// The user data directory under the running program's name.
bool defaultDirectory(std::string* out) {
    char name[NAME_MAX + 1];
    if (!ylPaths_executableName(name, sizeof(name))) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::error,
                            "Couldn't find the program's name for the store's directory");
        return false;
    }
    char directory[PATH_MAX];
    if (!ylPaths_userDataDirectory(name, directory, sizeof(directory))) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::error,
                            "Couldn't find the user data directory for the store");
        return false;
    }
    *out = directory;
    return true;
}

// Needs s_configMutex.
void configureLocked(const YlCloudKvConfig* config) {
    std::unique_ptr<YlCloudKvStore> store;
    if (config) {
        std::string directory;
        if (config->directory && config->directory[0] != '\0') {
            directory = config->directory;
        } else if (!defaultDirectory(&directory)) {
            directory.clear();
        }
        while (directory.size() > 1 && directory.back() == '/') {
            directory.pop_back();
        }
        if (!directory.empty()) {
            store.reset(ylCloudKv_open((directory + "/" + k_cloudKvFileName).c_str()));
        }
    }
    if (s_defaultStore) {
        s_retiredStores.push_back(std::move(s_defaultStore));
    }
    s_defaultStore = std::move(store);
    s_configured = true;
    s_storeAvailable = config ? config->storeAvailable : false;
    s_identityAvailable = config ? config->identityAvailable : false;
    s_failSync = config ? config->failSync : false;
}

bool isDefaultStore(const YlCloudKvStore* store) {
    std::lock_guard<std::mutex> lock(s_configMutex);
    if (store == s_defaultStore.get()) {
        return true;
    }
    for (const auto& retired : s_retiredStores) {
        if (store == retired.get()) {
            return true;
        }
    }
    return false;
}

} // namespace

void ylCloudKv_configure(const YlCloudKvConfig* config) {
    std::lock_guard<std::mutex> lock(s_configMutex);
    configureLocked(config);
}

YlCloudKvStore* ylCloudKv_defaultStore() {
    std::lock_guard<std::mutex> lock(s_configMutex);
    if (!s_configured) {
        const YlCloudKvConfig defaults;
        configureLocked(&defaults);
    }
    return s_storeAvailable ? s_defaultStore.get() : nullptr;
}

bool ylCloudKv_hasIdentityToken() {
    return s_identityAvailable;
}

void ylCloudKv_setStoreAvailable(bool available) {
    s_storeAvailable = available;
}

void ylCloudKv_setIdentityAvailable(bool available) {
    s_identityAvailable = available;
}

void ylCloudKv_setSyncFailure(bool fail) {
    s_failSync = fail;
}

YlCloudKvStore* ylCloudKv_open(const char* filePath) {
    if (filePath == nullptr || filePath[0] == '\0') {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::error, "A store needs a file path");
        return nullptr;
    }
    auto* store = new YlCloudKvStore();
    store->path = filePath;
    std::string error;
    const ReadOutcome outcome = readFile(store->path, &store->values, &error);
    if (outcome != ReadOutcome::ok && outcome != ReadOutcome::missing) {
        // Left for synchronize to deal with; the instance starts empty.
        failStore(store, error);
    }
    return store;
}

void ylCloudKv_close(YlCloudKvStore* store) {
    if (store != nullptr && isDefaultStore(store)) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::error,
                            "The default store is not closed: it lives as long as the program");
        return;
    }
    delete store;
}

bool ylCloudKv_setData(YlCloudKvStore* store, const char* key, const void* bytes, size_t size) {
    if (bytes == nullptr && size > 0) {
        return refuseSet(store, "A value of " + std::to_string(size) + " bytes came without its bytes");
    }
    YlCloudKvObject object;
    object.type = YlCloudKvType::data;
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    if (size > 0) {
        object.bytes.assign(begin, begin + size);
    }
    return setValue(store, key, std::move(object));
}

bool ylCloudKv_setNumber(YlCloudKvStore* store, const char* key, double value) {
    YlCloudKvObject object;
    object.type = YlCloudKvType::number;
    object.number = value;
    return setValue(store, key, std::move(object));
}

bool ylCloudKv_setString(YlCloudKvStore* store, const char* key, const char* text) {
    if (text == nullptr) {
        return refuseSet(store, "A text value must not be null");
    }
    YlCloudKvObject object;
    object.type = YlCloudKvType::other;
    object.bytes.assign(text, text + std::strlen(text));
    return setValue(store, key, std::move(object));
}

YlCloudKvType ylCloudKv_objectForKey(YlCloudKvStore* store, const char* key, YlCloudKvObject* out) {
    *out = YlCloudKvObject{};
    if (store == nullptr || key == nullptr) {
        return YlCloudKvType::none;
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    const auto found = store->values.find(key);
    if (found == store->values.end()) {
        return YlCloudKvType::none;
    }
    *out = found->second;
    return out->type;
}

namespace {

// Renames the damaged file to "<file>.corrupt", or to ".corrupt.2", ".corrupt.3",
// ... when that is taken: an earlier copy is never replaced. `aside` is the
// name tried last. The rename refuses to replace a file; on a file system
// that cannot refuse, the name is checked first (under the store's lock).
bool moveAside(const std::string& path, std::string* aside) {
    for (unsigned number = 1; number != 0; ++number) {
        *aside = path + ".corrupt" + (number == 1 ? "" : "." + std::to_string(number));
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside->c_str(), RENAME_NOREPLACE) == 0) {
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
        return rename(path.c_str(), aside->c_str()) == 0;
    }
    errno = EEXIST;
    return false;
}

// In a folder the player cannot write, with or without the lock: every write
// replaces the file by a rename, so an unlocked read still sees one whole
// version. The file's values are taken in, this instance's changes stay
// pending on top of them, and nothing is written. Not logged: the caller reads
// the reason and tells the player once.
bool synchronizeReadOnly(YlCloudKvStore* store, const std::string& why) {
    store->readOnly = why;
    YlCloudKvMap merged;
    std::string error;
    switch (readFile(store->path, &merged, &error)) {
        case ReadOutcome::ok:
            break;
        case ReadOutcome::missing:
            merged = store->values;
            break;
        case ReadOutcome::corrupt:
        case ReadOutcome::ioError:
        case ReadOutcome::newer:
            return failStore(store, error);
    }
    for (const std::string& key : store->dirty) {
        merged[key] = store->values[key];
    }
    store->values = std::move(merged);
    if (!store->dirty.empty()) {
        store->error = why + "; the changes are kept but not saved";
        return false;
    }
    store->error.clear();
    return true;
}

bool synchronizeLocked(YlCloudKvStore* store) {
    if (s_failSync) {
        store->error = "synchronization is switched off";
        return false;
    }
    std::string error;
    if (!makeDirectories(parentDirectory(store->path), &error)) {
        return failStore(store, error);
    }
    FileLock fileLock(store->path);
    if (!fileLock.held()) {
        return fileLock.refused() ? synchronizeReadOnly(store, fileLock.why())
                                  : failStore(store, fileLock.why());
    }
    // A lock file that opened for writing says nothing of the folder: the
    // player's own, left by an earlier run, opens so in a folder since made
    // unwritable.
    const std::string directory = parentDirectory(store->path);
    if (faccessat(AT_FDCWD, directory.c_str(), W_OK, AT_EACCESS) != 0 && isRefusal(errno)) {
        return synchronizeReadOnly(store, errnoText("Couldn't write in", directory));
    }
    store->readOnly.clear();

    YlCloudKvMap merged;
    const ReadOutcome outcome = readFile(store->path, &merged, &error);
    bool reported = false;
    switch (outcome) {
        case ReadOutcome::ioError:
        case ReadOutcome::newer:
            return failStore(store, error);
        case ReadOutcome::corrupt: {
            // Keep the damaged file for inspection and start over from what this
            // instance holds.
            std::string aside;
            if (!moveAside(store->path, &aside)) {
                return failStore(store, error + "; " + errnoText("couldn't move it to", aside));
            }
            failStore(store, error + " (kept as " + aside + ")");
            reported = true;
            merged = store->values;
            break;
        }
        case ReadOutcome::missing:
            merged = store->values;
            break;
        case ReadOutcome::ok:
            for (const std::string& key : store->dirty) {
                merged[key] = store->values[key];
            }
            break;
    }

    const bool mustWrite = outcome == ReadOutcome::ok ? !store->dirty.empty() : !merged.empty();
    if (mustWrite && !writeAtomically(store->path, ylCloudKvFormat_encode(merged), &error)) {
        return failStore(store, error);
    }
    store->values = std::move(merged);
    store->dirty.clear();
    if (!reported) {
        store->error.clear();
    }
    return !reported;
}

} // namespace

bool ylCloudKv_synchronize(YlCloudKvStore* store) {
    if (store == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    const size_t refused = store->refusedCount;
    const std::string firstRefusal = std::move(store->firstRefusal);
    store->refusedCount = 0;
    store->firstRefusal.clear();
    const bool synchronized = synchronizeLocked(store);
    if (refused == 0) {
        return synchronized;
    }
    // What was accepted is persisted, but the caller's data is not all stored.
    const std::string why = std::to_string(refused) + (refused == 1 ? " set was" : " sets were") +
                            " refused since the last synchronize: " + firstRefusal;
    store->error = synchronized ? why : store->error + "; " + why;
    ylPlatformLog_write(&s_log, YlPlatformLogLevel::error, "%s: %s", store->path.c_str(), why.c_str());
    return false;
}

std::string ylCloudKv_lastError(YlCloudKvStore* store) {
    if (store == nullptr) {
        return "no store";
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return store->error;
}

std::string ylCloudKv_readOnlyReason(YlCloudKvStore* store) {
    if (store == nullptr) {
        return "";
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return store->readOnly;
}

std::string ylCloudKv_filePath(YlCloudKvStore* store) {
    if (store == nullptr) {
        return "";
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return store->path;
}

void ylCloudKv_setLogCallback(YlPlatformLogFn fn, void* userData) {
    ylPlatformLog_setHandler(&s_log, fn, userData);
}

void ylCloudKv_setWriteHook(YlCloudKvWriteHook hook, void* userData) {
    std::lock_guard<std::mutex> lock(s_hookMutex);
    s_writeHook = hook;
    s_writeHookUserData = userData;
}

void ylCloudKv_setReadFunction(YlCloudKvReadFn fn) {
    s_readFn = fn;
}

void ylCloudKv_setLockOpenFunction(YlCloudKvOpenFn fn) {
    s_lockOpenFn = fn;
}

void ylCloudKv_setLockWait(int millis) {
    s_lockWaitMillis = millis < 0 ? k_cloudKvLockWaitMillis : millis;
}
