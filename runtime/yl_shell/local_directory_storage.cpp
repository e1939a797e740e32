#include "yl_shell/local_directory_storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "services/yl_store_files.h"
#include "services/yl_system_info.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/storage_error_internal.h"
#include "yl_shell/storage_fault.h"
#include "yl_shell/storage_path_internal.h"
#include "yl_shell/user_storage_files.h"

namespace yorla {

namespace {

UserStorageResult failure(uint32_t error, const char* message, int32_t cause) {
    UserStorageResult result{};
    result.error = error;
    result.message = message;
    result.cause = cause;
    return result;
}

// The error code of a request that could not be made for this cause.
uint32_t errorFor(uint32_t operation, int32_t cause) {
    switch (operation) {
        case UserStorage::Read:
            return UserStorageResult::ReadError;
        case UserStorage::Remove:
            return UserStorageResult::UnknownError;
        default:
            return storage_writeErrorOf(cause, UserStorageResult::WriteError);
    }
}

UserStorageResult failed(uint32_t operation, int32_t cause) {
    const uint32_t error = errorFor(operation, cause);
    return failure(error, UserStorageResult::getErrorMessage(error), cause);
}

UserStorageResult missing() {
    return failure(UserStorageResult::PathNotFound, "Path not found", StorageCause_Missing);
}

void explain(DynString* why, const std::string& text) {
    why->assign(StringView(text.data(), text.size()));
}

// A write, under the store's lock: no other game changes the file until
// this one replaces it. A write with a merge first reads what the file holds
// (another game may have written it since this one read it) and merges its
// bytes with that, judged as a look-up judges them: a file that is empty,
// past a little more than the value's size, no regular file, or that the
// merge finds damaged is kept aside as a keep-aside keeps it, and the value
// written unmerged; one of a newer form is left, and the write fails; one
// that cannot be read fails the write, which would otherwise replace what it
// could not merge.
// Where `lock` is given, the write is made only while its name still names
// the file it is held on: else StorageCause_LockLost, nothing replaced.
UserStorageResult writeLocked(const YlStoreFolder& folder, const std::string& name,
                              const RemoteFileRequest& request, DynString* why, const YlStoreLock* lock) {
    if (!request.merge) {
        return storage_writeFileAt(folder, name, request.data, request.size, why, request.stage, lock);
    }
    constexpr uint64_t k_slack = 4096;
    const uint64_t bound = request.size + k_slack;
    const std::string path = folder.pathOf(name);
    const uint8_t* data = static_cast<const uint8_t*>(request.data);
    std::vector<uint8_t> merged(data, data + request.size);
    std::vector<uint8_t> stored(bound + 1);
    UserStorageResult read = storage_readFileAt(folder, name, stored.data(), stored.size(), why);
    bool whole = read.error == UserStorageResult::NoError ||
                 (read.error == UserStorageResult::ReadError && read.cause == StorageCause_ShortRead);
    if (whole && read.error != UserStorageResult::NoError) {
        // Short of the buffer: whole only where the file ends there too. A
        // read cut before its end would merge with nothing and replace what
        // is stored (a newer version's progress too).
        struct stat status {};
        if (ylStore_statAt(YlStoreSite::file, folder, name, &status) != 0) {
            read.cause = errno;
            storage_explain(why, "Couldn't look at", path, read.cause);
            whole = false;
        } else if (uint64_t(status.st_size) != read.size) {
            explain(why, "Couldn't read " + path + ": it ended after " + std::to_string(read.size) + " of " +
                             std::to_string(status.st_size) + " bytes");
            whole = false;
        }
    }
    // No regular file (a FIFO): never opened, kept aside as a look-up keeps it.
    const bool irregular = read.cause == StorageCause_NotRegular;
    if (!whole && !irregular && read.error != UserStorageResult::PathNotFound) {
        read.error = storage_writeErrorOf(read.cause, UserStorageResult::WriteError);
        read.message = UserStorageResult::getErrorMessage(read.error);
        read.size = 0;
        return read;
    }
    // Read whole, or not there: the read's own words (a short read of a
    // small file) are no failure of this write.
    const std::string irregularText = irregular ? std::string(why->data, why->length) : "";
    explain(why, "");
    const bool found = read.error != UserStorageResult::PathNotFound;
    int32_t damageCause = StorageCause_None;
    std::string damage;
    if (irregular) {
        damageCause = StorageCause_NotRegular;
        damage = irregularText;
    } else if (found && read.size == 0) {
        damageCause = StorageCause_Empty;
        damage = "it is empty";
    } else if (found && read.size > bound) {
        damageCause = StorageCause_TooLarge;
        damage = path + " is longer than the " + std::to_string(bound) + " bytes a savegame may take";
    } else {
        std::string judged;
        switch (request.merge(found ? stored.data() : nullptr, found ? read.size : 0, merged.data(),
                              merged.size(), &judged)) {
            case StorageFault::Newer:
                explain(why, path + " holds progress of a newer form" +
                                 (judged.empty() ? "" : " (" + judged + ")") + ": it is left as it is");
                return failure(UserStorageResult::WriteError, "Write error", StorageCause_Newer);
            case StorageFault::Damaged:
                damageCause = StorageCause_Undecodable;
                damage = judged.empty() ? path + " holds no progress" : judged;
                break;
            default:
                break;
        }
    }
    std::string kept;
    if (damageCause != StorageCause_None) {
        std::string aside;
        if (!ylStore_moveAside(folder, name, &aside)) {
            const int error = errno;
            const std::string text = ylStore_errorText("Couldn't keep the damaged file aside as",
                                                       folder.pathOf(aside), error);
            explain(why, text + " (" + damage + ")");
            return failed(UserStorage::Write, error);
        }
        kept = damage + ": " + path + " is kept as " + folder.pathOf(aside);
    }
    UserStorageResult written =
        storage_writeFileAt(folder, name, merged.data(), merged.size(), why, request.stage, lock);
    if (!kept.empty()) {
        if (written.error == UserStorageResult::NoError) {
            // Told with the write: what it replaced was damaged, and where it went.
            written.cause = damageCause;
            explain(why, kept);
        } else {
            explain(why, std::string(why->data, why->length) + "; the damaged file it was to replace (" +
                             kept + ")");
        }
    }
    return written;
}

// Under the lock: whether the file holds the bytes a look-up read (one
// byte more is asked for, so that a longer file tells). A file gone or no
// longer regular holds others; where it cannot be read, `error` gets the
// cause and `why` the read's words.
bool holdsBytes(const YlStoreFolder& folder, const std::string& name, const std::vector<uint8_t>& judged,
                int* error, DynString* why) {
    std::vector<uint8_t> now(judged.size() + 1);
    DynString said;
    const UserStorageResult read = storage_readFileAt(folder, name, now.data(), now.size(), &said);
    const bool ended = read.error == UserStorageResult::ReadError && read.cause == StorageCause_ShortRead;
    if (!ended && read.error != UserStorageResult::NoError && read.error != UserStorageResult::PathNotFound &&
        read.cause != StorageCause_NotRegular) {
        *error = read.cause;
        why->assign(StringView(said.data, said.length));
        return false;
    }
    return ended && read.size == judged.size() && std::equal(judged.begin(), judged.end(), now.begin());
}

bool changes(uint32_t operation) {
    return operation == UserStorage::Write || operation == UserStorage::Remove ||
           operation == UserStorage::KeepAside;
}

} // namespace

// Where a request's file lies: the store's folder, the folder holding the
// file (the same one for a bare name; its lock file lies there too), and the
// file's name there.
struct LocalDirectoryStorage::Place {
    YlStoreFolder store;
    YlStoreFolder own; // open only where the file lies in a folder below the store's
    std::string name;

    const YlStoreFolder& folder() const { return own.fd >= 0 ? own : store; }
    std::string path() const { return folder().pathOf(name); }
};

void LocalDirectoryStorage::setStoragePathFromApplicationName(const char* appName) {
    m_appName = appName ? appName : "";
    m_directory.clear();
}

void LocalDirectoryStorage::setDirectory(const char* directory) {
    m_directory = directory ? directory : "";
    while (m_directory.size() > 1 && m_directory.back() == '/') {
        m_directory.pop_back();
    }
}

bool LocalDirectoryStorage::findDirectory(std::string* folder, std::string* why) const {
    if (!m_directory.empty()) {
        if (m_directory[0] != '/') {
            *why = "the folder " + m_directory + " is no absolute path";
            return false;
        }
        *folder = m_directory;
        return true;
    }
    if (!ylPaths_userDataPath(m_appName.c_str(), folder, why)) {
        *why = "Couldn't find the user data folder: " + *why;
        return false;
    }
    return true;
}

bool LocalDirectoryStorage::takeLock(const Place& place, int64_t millis, const std::atomic<int64_t>& deadline,
                                     YlStoreLock* lock) {
    const bool locked = ylStore_takeLock(place.folder(), place.name, millis, deadline, lock);
    if (!lock->keptAside.empty()) {
        ylLog_formatTrace(0, YL_LOG_WARNING, __FILE__, __LINE__, "%s", lock->keptAside.c_str());
    }
    return locked;
}

void LocalDirectoryStorage::removeLeftoversLocked(const Place& place) {
    // Once a run: what could not be removed is not tried again at each request.
    if (m_leftoversLookedFor.insert(place.path()).second) {
        ylStore_removeLeftovers(place.folder(), place.name, nullptr);
    }
}

UserStorageResult LocalDirectoryStorage::change(const RemoteFileRequest& request, const Place& place,
                                                DynString* why) {
    const uint32_t operation = request.operation;
    YlStoreLock lock;
    const bool locked = takeLock(place, m_lockWaitMillis, m_waitDeadline, &lock);
    if (!locked && lock.error == EWOULDBLOCK) {
        explain(why, lock.why);
        return failed(operation, StorageCause_LockBusy);
    }
    // Some file systems take no lock at all (one mounted without locks), and
    // another user's lock file may be neither written nor read: the request
    // goes on unlocked, as saves did before the lock, rather than fail for
    // ever, and says so.
    const bool unlocked = !locked && lock.withoutLock;
    if (!locked && !unlocked) {
        explain(why, lock.why);
        return failed(operation, lock.error);
    }
    const std::string lockless = unlocked ? ylStore_unlockedText(lock) : "";
    if (unlocked) {
        if (!m_toldUnlockable.exchange(true)) {
            ylLog_formatTrace(0, YL_LOG_WARNING, __FILE__, __LINE__, "%s", lockless.c_str());
        }
    } else {
        // No other game writes here until the lock goes: a temporary file is
        // a killed write's. Without the lock it may be a write under way.
        removeLeftoversLocked(place);
    }
    UserStorageResult result{};
    const YlStoreFolder& folder = place.folder();
    const std::string path = place.path();
    switch (operation) {
        case UserStorage::Remove:
            result = storage_removeFileAt(folder, place.name);
            break;
        case UserStorage::Write:
            result = writeLocked(folder, place.name, request, why, locked ? &lock : nullptr);
            for (int taken = 1; result.cause == StorageCause_LockLost && taken < k_ylStoreLockTakings; ++taken) {
                // A clean-up removed the lock file while it was held: another
                // game may have made a fresh one and saved under it since this
                // one read. The lock taken again, the store is merged again.
                ylLog_formatTrace(0, YL_LOG_WARNING, __FILE__, __LINE__, "%s: it is taken again",
                                  ylStore_lockLostText(lock).c_str());
                ylStore_releaseLock(&lock);
                if (!takeLock(place, m_lockWaitMillis, m_waitDeadline, &lock)) {
                    result = failed(operation, lock.error == EWOULDBLOCK ? StorageCause_LockBusy : lock.error);
                    explain(why, lock.why);
                    break;
                }
                result = writeLocked(folder, place.name, request, why, &lock);
            }
            break;
        default: {
            // Only what the look-up judged: another game may have saved over
            // it since, and its save is no damaged file.
            std::string aside;
            struct stat now {};
            const bool there = ylStore_lookAt(YlStoreSite::file, folder, place.name, &now) == 0;
            const int lookError = there ? 0 : errno;
            const auto judged = m_judged.find(path);
            const bool wasJudged = judged != m_judged.end();
            bool same = wasJudged && there && judged->second.sameAs(now);
            int readError = 0;
            if (same && judged->second.read) {
                // Written over in place, of its size and with its time put
                // back (cp -p), it holds another program's save.
                same = holdsBytes(folder, place.name, judged->second.bytes, &readError, why);
            }
            if (!there && lookError != ENOENT && lookError != ENOTDIR) {
                result = failed(operation, lookError);
                storage_explain(why, "Couldn't look at", path, lookError);
            } else if (!there && !wasJudged) {
                result = missing();
            } else if (readError != 0) {
                result = failed(operation, readError);
            } else if (!same) {
                result = failed(operation, StorageCause_Changed);
                explain(why, path + " changed since it was read: it is left as it is, to be read again");
            } else if (!ylStore_moveAside(folder, place.name, &aside)) {
                result = failed(operation, errno);
                storage_explain(why, "Couldn't keep the damaged file aside as", folder.pathOf(aside),
                                result.cause);
            } else {
                result = failure(UserStorageResult::NoError, "No error", StorageCause_None);
                std::string text = path + " is kept as " + folder.pathOf(aside);
                // The copy is made: a crash before the folder is flushed may
                // only bring the damaged file back, to be found again.
                if (!ylStore_flushFolder(folder)) {
                    text += " (" + ylStore_errorText("Couldn't flush the folder", folder.path, errno) + ")";
                }
                explain(why, text);
            }
            m_judged.erase(path);
            break;
        }
    }
    ylStore_releaseLock(&lock);
    // A save made so is told to the player, once a run, for what it risks;
    // news of its own (what it replaced) comes first, and a later save tells.
    if (unlocked && result.error == UserStorageResult::NoError && result.cause == StorageCause_None &&
        operation != UserStorage::KeepAside) {
        result.cause = StorageCause_Unlocked;
        explain(why, lockless);
    }
    return result;
}

UserStorageResult LocalDirectoryStorage::serve(const RemoteFileRequest& request, const Place& place,
                                               DynString* why, void** buffer, uint64_t* bufferSize) {
    const uint32_t operation = request.operation;
    const std::string path = place.path();
    struct stat status {};
    const bool exists = ylStore_lookAt(YlStoreSite::file, place.folder(), place.name, &status) == 0;
    const int lookError = exists ? 0 : errno;
    if (!exists && lookError != ENOENT && lookError != ENOTDIR &&
        (operation == UserStorage::Read || operation == UserStorage::KeepAside)) {
        // A file that may be there but could not be looked at is no missing
        // file: a write would replace what could not be read (or kept aside).
        storage_explain(why, "Couldn't look at", path, lookError);
        return failed(operation, lookError);
    }
    // A folder is never replaced or removed as a file is; a look-up finds it
    // no regular file, and a merged write keeps it aside as one.
    if (exists && S_ISDIR(status.st_mode) &&
        (operation == UserStorage::Remove || (operation == UserStorage::Write && !request.merge))) {
        explain(why, path + ": " + strerror(EISDIR));
        return failure(UserStorageResult::ReadError, "Path is directory", EISDIR);
    }
    if (changes(operation)) {
        return change(request, place, why);
    }
    // A read takes no lock: every write replaces the file whole by a rename.
    // It removes the leftovers only where the lock is free now, so that the
    // look-up never waits for another game's write.
    if (m_leftoversLookedFor.count(path) == 0) {
        const std::atomic<int64_t> noDeadline{0};
        YlStoreLock lock;
        if (takeLock(place, 0, noDeadline, &lock)) {
            removeLeftoversLocked(place);
            ylStore_releaseLock(&lock);
        }
    }
    // What this read finds is what a keep-aside after it may move.
    m_judged.erase(path);
    if (!exists) {
        return missing();
    }
    const Judged found{status};
    if (!S_ISREG(status.st_mode)) {
        m_judged.insert_or_assign(path, found);
        // A FIFO, a device, a folder or links that loop hold no progress, and
        // are never opened: kept aside, so that the next save makes a file.
        explain(why, ylStore_notRegularText(path, status));
        return failure(UserStorageResult::ReadError, "Read error", StorageCause_NotRegular);
    }
    if (status.st_size == 0) {
        m_judged.insert_or_assign(path, found);
        // Nothing in it can be progress: kept aside and replaced.
        explain(why, path + " is empty");
        return failure(UserStorageResult::ReadError, "Read error", StorageCause_Empty);
    }
    const uint64_t limit = request.size != 0 ? request.size : k_readLimit;
    if (uint64_t(status.st_size) > limit) {
        m_judged.insert_or_assign(path, found);
        // Never read: it may be larger than memory. Kept aside by a rename.
        explain(why, path + " is " + std::to_string(status.st_size) + " bytes long, more than the " +
                         std::to_string(limit) + " a savegame may take");
        return failure(UserStorageResult::ReadError, "Read error", StorageCause_TooLarge);
    }
    *bufferSize = uint64_t(status.st_size);
    *buffer = ylAllocator_alloc(ylMemory_scratchAllocator(), *bufferSize, 16);
    if (!*buffer) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Out of memory (failed to allocate %zu bytes)",
                               static_cast<size_t>(*bufferSize));
    }
    UserStorageResult result = storage_readFileAt(place.folder(), place.name, *buffer, *bufferSize, why);
    if (result.error != UserStorageResult::NoError) {
        return result;
    }
    result.data = *buffer;
    // A file replaced by a longer one after it was looked at would be read in part.
    struct stat after {};
    if (ylStore_statAt(YlStoreSite::file, place.folder(), place.name, &after) != 0) {
        const int afterError = errno;
        storage_explain(why, "Couldn't look at", path, afterError);
        return failed(operation, afterError);
    }
    if (!found.sameAs(after)) {
        explain(why, path + " changed while it was read");
        return failure(UserStorageResult::ReadError, "Read error", StorageCause_Changed);
    }
    Judged read = found;
    read.read = true;
    const uint8_t* bytes = static_cast<const uint8_t*>(*buffer);
    read.bytes.assign(bytes, bytes + *bufferSize);
    m_judged.insert_or_assign(path, std::move(read));
    return result;
}

void LocalDirectoryStorage::submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) {
    const char* requestPath = request.path ? request.path : "";
    const uint32_t operation = request.operation;
    if (operation != UserStorage::Read && !changes(operation)) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Invalid storage operation %u", operation);
    }
    UserStorageResult result{};
    DynString why;
    void* buffer = nullptr;
    uint64_t bufferSize = 0;
    std::string folder;
    std::string failedFolder;
    std::string text;
    Place place;
    if (requestPath[0] == '\0' || storage_isRejectedPath(requestPath, strlen(requestPath))) {
        result = missing();
    } else if (!findDirectory(&folder, &text)) {
        result = failed(operation, StorageCause_NoFolder);
        explain(&why, text);
    } else if (!ylStore_makeFolder(folder, &failedFolder)) {
        // Never "missing": what is stored there could not be looked for.
        const int error = errno;
        result = failed(operation, error == ENOENT ? StorageCause_NoFolder : error);
        if (error == ENOTDIR) {
            explain(&why, failedFolder + " is no folder");
        } else {
            storage_explain(&why, "Couldn't make the folder", failedFolder, error);
        }
    } else if (!ylStore_openFolder(folder, &place.store)) {
        const int error = errno;
        result = failed(operation, error);
        storage_explain(&why, "Couldn't open the folder", folder, error);
    } else {
        // The calls take names relative to the file's folder: the names made
        // beside the file fit wherever its own path does.
        const std::string relative = requestPath;
        const size_t slash = relative.rfind('/');
        place.name = slash == std::string::npos ? relative : relative.substr(slash + 1);
        if (slash != std::string::npos &&
            !ylStore_openFolder(place.store.pathOf(relative.substr(0, slash)), &place.own)) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR) {
                result = missing();
            } else {
                result = failed(operation, error);
                storage_explain(&why, "Couldn't open the folder", place.own.path, error);
            }
        } else {
            result = serve(request, place, &why, &buffer, &bufferSize);
        }
    }
    ylStore_closeFolder(&place.own);
    ylStore_closeFolder(&place.store);
    result.handle = request.handle;
    result.operation = operation;
    result.detail = why.length != 0 ? why.data : nullptr;
    callback->operationCompleted(result);
    if (buffer) {
        ylAllocator_freeSize(ylMemory_scratchAllocator(), buffer, bufferSize);
    }
}

} // namespace yorla
