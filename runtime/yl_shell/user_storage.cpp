#include "yl_shell/user_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "services/yl_store_files.h"
#include "yl_shell/storage_error_internal.h"
#include "yl_shell/storage_fault.h"
#include "yl_shell/user_storage_files.h"

namespace yorla {

namespace {

UserStorageResult resultOf(uint32_t error, uint64_t size) {
    UserStorageResult result{};
    result.error = error;
    result.size = size;
    result.message = UserStorageResult::getErrorMessage(error);
    return result;
}

} // namespace

void storage_explain(DynString* why, const char* what, const std::string& path, int error) {
    if (why) {
        const std::string text = ylStore_errorText(what, path, error);
        why->assign(StringView(text.data(), text.size()));
    }
}

const char* UserStorageResult::getErrorMessage(uint32_t error) {
    switch (error) {
        case NoError:
            return "No error";
        case PathNotFound:
            return "Path not found";
        case NotWritable:
            return "File not writable";
        case Unavailable:
            return "Storage system currently unavailable";
        case ReadError:
            return "Read error";
        case WriteError:
            return "Write error";
        case OutOfSpace:
            return "Out of space";
        default:
            return "Unknown error";
    }
}

namespace {

// The folder holding `path`, opened for the calls on its name; false with
// the result of a request that could not be made: a folder that is not
// there is "not found", any other failure `otherwise`.
bool openParent(const char* path, YlStoreFolder* folder, std::string* name, uint32_t otherwise,
                UserStorageResult* failed, DynString* why) {
    const std::string file = path ? path : "";
    const size_t slash = file.rfind('/');
    *name = slash == std::string::npos ? file : file.substr(slash + 1);
    if (ylStore_openFolder(slash == std::string::npos ? "."
                           : slash == 0               ? "/"
                                                      : file.substr(0, slash),
                           folder)) {
        return true;
    }
    const int error = errno;
    *failed = resultOf(error == ENOENT ? UserStorageResult::PathNotFound : otherwise, 0);
    failed->cause = error == ENOENT ? StorageCause_Missing : error;
    storage_explain(why, "Couldn't open the folder", folder->path, error);
    return false;
}

// The call on the file's name in its folder, opened for it and closed after.
template <typename Call>
UserStorageResult inParent(const char* path, uint32_t otherwise, DynString* why, Call call) {
    YlStoreFolder folder;
    std::string name;
    UserStorageResult result{};
    if (openParent(path, &folder, &name, otherwise, &result, why)) {
        result = call(folder, name);
    }
    ylStore_closeFolder(&folder);
    return result;
}

} // namespace

UserStorageResult UserStorage_readFileFromFileSystem(const char* path, void* buffer, uint64_t size,
                                                     DynString* why) {
    return inParent(path, UserStorageResult::ReadError, why,
                    [&](const YlStoreFolder& folder, const std::string& name) {
                        return storage_readFileAt(folder, name, buffer, size, why);
                    });
}

UserStorageResult UserStorage_writeFileToFileSystem(const char* path, const void* data, uint64_t size,
                                                    DynString* why, YlStoreStageCell* stage) {
    if (!path) {
        return resultOf(UserStorageResult::PathNotFound, 0);
    }
    return inParent(path, UserStorageResult::WriteError, why,
                    [&](const YlStoreFolder& folder, const std::string& name) {
                        return storage_writeFileAt(folder, name, data, size, why, stage);
                    });
}

UserStorageResult UserStorage_removeFileFromFileSystem(const char* path) {
    return inParent(path, UserStorageResult::UnknownError, nullptr,
                    [&](const YlStoreFolder& folder, const std::string& name) {
                        return storage_removeFileAt(folder, name);
                    });
}

UserStorageResult storage_readFileAt(const YlStoreFolder& folder, const std::string& name, void* buffer,
                                     uint64_t size, DynString* why) {
    const std::string file = folder.pathOf(name);
    struct stat status {};
    const int fd = ylStore_openFile(YlStoreSite::file, folder, name, O_RDONLY, 0, &status);
    if (fd == k_ylStoreNotRegular) {
        UserStorageResult result = resultOf(UserStorageResult::ReadError, 0);
        result.cause = StorageCause_NotRegular;
        if (why) {
            const std::string text = ylStore_notRegularText(file, status);
            why->assign(StringView(text.data(), text.size()));
        }
        return result;
    }
    if (fd < 0) {
        // Only a missing file is "not found": one that cannot be opened is a read error.
        const int error = errno;
        UserStorageResult result =
            resultOf(error == ENOENT ? UserStorageResult::PathNotFound : UserStorageResult::ReadError, 0);
        result.cause = error == ENOENT ? StorageCause_Missing : error;
        storage_explain(why, "Couldn't open", file, error);
        return result;
    }
    size_t read = 0;
    const bool whole = ylStore_readFromStart(YlStoreSite::file, fd, file, buffer, size_t(size), &read);
    const int readError = whole ? 0 : errno;
    const int closed = ylStore_close(YlStoreSite::file, fd, file);
    const int closeError = closed == 0 ? 0 : errno;
    if (readError != 0 || closeError != 0) {
        UserStorageResult result = resultOf(UserStorageResult::ReadError, read);
        result.cause = readError != 0 ? readError : closeError;
        storage_explain(why, "Couldn't read", file, result.cause);
        return result;
    }
    if (read < size) {
        UserStorageResult result = resultOf(UserStorageResult::ReadError, read);
        result.cause = StorageCause_ShortRead;
        if (why) {
            why->format("Couldn't read %s: it ended after %llu of %llu bytes", file.c_str(),
                        static_cast<unsigned long long>(read), static_cast<unsigned long long>(size));
        }
        return result;
    }
    return resultOf(UserStorageResult::NoError, read);
}

UserStorageResult storage_writeFileAt(const YlStoreFolder& folder, const std::string& name, const void* data,
                                      uint64_t size, DynString* why, YlStoreStageCell* stage,
                                      const YlStoreLock* lock) {
    // Truncating the file in place would leave a short file behind a crash.
    constexpr YlStoreSite k_temporary = YlStoreSite::temporary;
    std::string temporary;
    const int fd = ylStore_makeTemporary(k_temporary, folder, name, &temporary);
    if (fd < 0) {
        // A folder that is not there is "not found"; one that refuses the file, or a full disk, says so.
        const int cause = errno;
        UserStorageResult result = resultOf(
            cause == ENOENT ? UserStorageResult::PathNotFound : storage_writeErrorOf(cause, UserStorageResult::WriteError),
            0);
        result.cause = cause;
        storage_explain(why, "Couldn't create", folder.pathOf(temporary), cause);
        return result;
    }
    const std::string temporaryPath = folder.pathOf(temporary);
    int cause = 0;
    const char* what = "Couldn't write";
    std::string target = temporaryPath;
    if (!ylStore_writeAll(k_temporary, fd, temporaryPath, data, size_t(size)) ||
        ylStore_fsync(k_temporary, fd, temporaryPath) != 0) {
        cause = errno;
    }
    if (ylStore_close(k_temporary, fd, temporaryPath) != 0 && cause == 0) {
        cause = errno;
    }
    bool renamed = false;
    std::string unnamed;
    const int named = cause == 0 ? ylStore_checkLockBeforeRename(folder, lock, temporary, &unnamed) : 0;
    if (named != 0) {
        // Lost: another game may have taken a lock of its own on a fresh lock
        // file, and saved since this write's bytes were merged. Else the lock
        // could not be looked at, a failure as any other of the write's.
        const int32_t lookCause = named == k_ylStoreLockLost ? StorageCause_LockLost : named;
        UserStorageResult result =
            resultOf(storage_writeErrorOf(lookCause, UserStorageResult::WriteError), 0);
        result.cause = lookCause;
        if (why) {
            why->assign(StringView(unnamed.data(), unnamed.size()));
        }
        return result;
    }
    if (cause == 0) {
        if (ylStore_renameAt(YlStoreSite::file, folder, temporary, name, 0) == 0) {
            renamed = true;
            ylStore_publishStage(stage, YlStoreStage::renamed);
            // The rename outlasts a crash only once the folder is flushed:
            // until then the old bytes may come back, so the write failed.
            if (ylStore_flushFolder(folder)) {
                ylStore_publishStage(stage, YlStoreStage::flushed);
            } else {
                cause = errno;
                what = "Couldn't flush the folder";
                target = folder.path;
            }
        } else {
            cause = errno;
            what = "Couldn't replace";
            target = folder.pathOf(name);
        }
    }
    if (cause != 0) {
        if (!renamed) {
            ylStore_unlinkAt(k_temporary, folder, temporary);
        }
        UserStorageResult result =
            resultOf(storage_writeErrorOf(cause, UserStorageResult::WriteError), renamed ? size : 0);
        result.cause = cause;
        storage_explain(why, what, target, cause);
        return result;
    }
    return resultOf(UserStorageResult::NoError, size);
}

UserStorageResult storage_removeFileAt(const YlStoreFolder& folder, const std::string& name) {
    if (ylStore_unlinkAt(YlStoreSite::file, folder, name) == 0) {
        return resultOf(UserStorageResult::NoError, 0);
    }
    const int error = errno;
    UserStorageResult result =
        resultOf(error == ENOENT ? UserStorageResult::PathNotFound : UserStorageResult::UnknownError, 0);
    result.cause = error == ENOENT ? StorageCause_Missing : error;
    return result;
}

// No local user files on this platform.
DynString storage_readLocalUserFile(const char*) {
    return DynString();
}

// No local user files on this platform.
void storage_writeLocalUserFile(const char*, const void*, uint64_t) {}

// No local user files on this platform.
const char* localStorage_getUserFilePath() {
    return nullptr;
}

} // namespace yorla
