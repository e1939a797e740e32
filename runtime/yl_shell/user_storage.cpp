#include "yl_shell/user_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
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

UserStorageResult UserStorage_readFileFromFileSystem(const char* path, void* buffer, uint64_t size, DynString* why) {
    const std::string file = path ? path : "";
    const int fd = ylStore_open(YlStoreSite::file, file, O_RDONLY, 0);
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

UserStorageResult UserStorage_writeFileToFileSystem(const char* path, const void* data, uint64_t size,
                                                    DynString* why, YlStoreStageCell* stage) {
    if (!path) {
        return resultOf(UserStorageResult::PathNotFound, 0);
    }
    // Truncating the file in place would leave a short file behind a crash.
    // The name carries the process: a killed run's is known as such.
    static std::atomic<uint32_t> s_counter{0};
    const std::string file = path;
    const std::string temporary = storage_temporaryName(file, getpid(), s_counter.fetch_add(1));
    constexpr YlStoreSite k_temporary = YlStoreSite::temporary;
    const int fd = ylStore_open(k_temporary, temporary, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) {
        // A folder that is not there is "not found"; one that refuses the file, or a full disk, says so.
        const int cause = errno;
        UserStorageResult result = resultOf(
            cause == ENOENT ? UserStorageResult::PathNotFound : storage_writeErrorOf(cause, UserStorageResult::WriteError),
            0);
        result.cause = cause;
        storage_explain(why, "Couldn't create", temporary, cause);
        return result;
    }
    int cause = 0;
    const char* what = "Couldn't write";
    std::string target = temporary;
    if (!ylStore_writeAll(k_temporary, fd, temporary, data, size_t(size)) ||
        ylStore_fsync(k_temporary, fd, temporary) != 0) {
        cause = errno;
    }
    if (ylStore_close(k_temporary, fd, temporary) != 0 && cause == 0) {
        cause = errno;
    }
    bool renamed = false;
    if (cause == 0) {
        if (ylStore_rename(YlStoreSite::file, temporary, file, 0) == 0) {
            renamed = true;
            ylStore_publishStage(stage, YlStoreStage::renamed);
            // The rename outlasts a crash only once the folder is flushed:
            // until then the old bytes may come back, so the write failed.
            const std::string folder = ylStore_parent(file);
            if (ylStore_flushFolder(folder)) {
                ylStore_publishStage(stage, YlStoreStage::flushed);
            } else {
                cause = errno;
                what = "Couldn't flush the folder";
                target = folder;
            }
        } else {
            cause = errno;
            what = "Couldn't replace";
            target = file;
        }
    }
    if (cause != 0) {
        if (!renamed) {
            ylStore_unlink(k_temporary, temporary);
        }
        UserStorageResult result =
            resultOf(storage_writeErrorOf(cause, UserStorageResult::WriteError), renamed ? size : 0);
        result.cause = cause;
        storage_explain(why, what, target, cause);
        return result;
    }
    return resultOf(UserStorageResult::NoError, size);
}

UserStorageResult UserStorage_removeFileFromFileSystem(const char* path) {
    if (ylStore_unlink(YlStoreSite::file, path ? path : "") == 0) {
        return resultOf(UserStorageResult::NoError, 0);
    }
    const int error = errno;
    UserStorageResult result =
        resultOf(error == ENOENT ? UserStorageResult::PathNotFound : UserStorageResult::UnknownError, 0);
    result.cause = error == ENOENT ? StorageCause_Missing : error;
    return result;
}

std::string storage_temporaryName(const std::string& path, int process, uint32_t number) {
    return path + "." + std::to_string(process) + "-" + std::to_string(number) + ".tmp";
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
