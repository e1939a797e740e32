#include "yl_shell/user_storage.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_shell/storage_error_internal.h"
#include "yl_shell/storage_fault.h"
#include "yl_shell/user_storage_files.h"

namespace yorla {

namespace {

constexpr uint64_t k_maxInfoPathLength = 1023;

UserStorageResult resultOf(uint32_t error, uint64_t size) {
    UserStorageResult result{};
    result.error = error;
    result.size = size;
    result.message = UserStorageResult::getErrorMessage(error);
    return result;
}

// The directory holding `path`, to sync after a rename inside it.
DynString directoryOf(const char* path) {
    const char* slash = strrchr(path, '/');
    if (!slash) {
        return DynString(".");
    }
    if (slash == path) {
        return DynString("/");
    }
    return DynString(path, slash);
}

void syncDirectory(const char* path) {
    DynString directory = directoryOf(path);
    YlFileHandle handle = 0;
    if (ylFile_open(directory.data, YL_FILE_MODE_READ, &handle) == YL_FILE_OK) {
        // The rename is done either way; a failed sync only loses durability.
        ylFile_flush(handle);
        ylFile_close(handle);
    }
}

} // namespace

int storage_lastFileError(int otherwise) {
    const int error = ylFile_lastError();
    return error > 0 ? error : otherwise;
}

void storage_explain(DynString* why, const char* format, const char* path, int error) {
    if (why) {
        char text[256];
        ylErr_str(error, text, sizeof(text));
        why->format(format, path, text);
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
    YlFileHandle handle = 0;
    YlFileResult opened = ylFile_open(path, YL_FILE_MODE_READ, &handle);
    if (opened != YL_FILE_OK) {
        // Only a missing file is "not found": one that cannot be opened is a read error.
        UserStorageResult result = resultOf(
            opened == YL_FILE_PATH_NOT_FOUND ? UserStorageResult::PathNotFound : UserStorageResult::ReadError, 0);
        result.cause = opened == YL_FILE_PATH_NOT_FOUND ? StorageCause_Missing : storage_lastFileError(EIO);
        storage_explain(why, "Couldn't open %s: %s", path, result.cause);
        return result;
    }
    uint64_t read = size;
    YlReadResult readResult = ylFile_read(buffer, &read, 0, handle);
    const int readError = readResult != YL_READ_OK ? storage_lastFileError(EIO) : 0;
    YlFileResult closeResult = ylFile_close(handle);
    if (readResult != YL_READ_OK || closeResult != YL_FILE_OK) {
        UserStorageResult result = resultOf(UserStorageResult::ReadError, read);
        result.cause = readError != 0 ? readError : storage_lastFileError(EIO);
        storage_explain(why, "Couldn't read %s: %s", path, result.cause);
        return result;
    }
    if (read < size) {
        UserStorageResult result = resultOf(UserStorageResult::ReadError, read);
        result.cause = StorageCause_ShortRead;
        if (why) {
            why->format("Couldn't read %s: it ended after %llu of %llu bytes", path,
                        static_cast<unsigned long long>(read), static_cast<unsigned long long>(size));
        }
        return result;
    }
    return resultOf(UserStorageResult::NoError, read);
}

UserStorageResult UserStorage_writeFileToFileSystem(const char* path, const void* data, uint64_t size,
                                                    DynString* why) {
    if (!path) {
        return resultOf(UserStorageResult::PathNotFound, 0);
    }
    // Truncating the file in place would leave a short file behind a crash.
    static std::atomic<uint32_t> s_counter{0};
    DynString temporary;
    temporary.format("%s.%d-%u.tmp", path, static_cast<int>(getpid()),
                     s_counter.fetch_add(1, std::memory_order_relaxed));
    YlFileHandle handle = 0;
    const YlFileResult opened = ylFile_open(temporary.data, YL_FILE_MODE_WRITE, &handle);
    if (opened != YL_FILE_OK) {
        // A folder that is not there is "not found"; one that refuses the file, or a full disk, says so.
        const int cause = opened == YL_FILE_PATH_NOT_FOUND ? ENOENT : storage_lastFileError(EIO);
        UserStorageResult result = resultOf(
            cause == ENOENT ? UserStorageResult::PathNotFound : storage_writeErrorOf(cause, UserStorageResult::WriteError),
            0);
        result.cause = cause;
        storage_explain(why, "Couldn't create %s: %s", temporary.data, cause);
        return result;
    }
    uint64_t written = size;
    int cause = 0;
    const char* target = temporary.data;
    if (ylFile_write(data, &written, handle) != YL_FILE_OK) {
        cause = written < size && ylFile_lastError() == 0 ? StorageCause_ShortWrite : storage_lastFileError(EIO);
    } else if (ylFile_flush(handle) != YL_FILE_OK) {
        cause = storage_lastFileError(EIO);
    }
    if (ylFile_close(handle) != YL_FILE_OK && cause == 0) {
        cause = storage_lastFileError(EIO);
    }
    if (cause == 0 && ylFile_rename(temporary.data, path) != YL_FILE_OK) {
        cause = storage_lastFileError(EIO);
        target = path;
    }
    if (cause != 0) {
        ylFile_remove(temporary.data);
        UserStorageResult result = resultOf(storage_writeErrorOf(cause, UserStorageResult::WriteError), written);
        result.cause = cause;
        if (cause == StorageCause_ShortWrite) {
            if (why) {
                why->format("Couldn't write %s: it took %llu of %llu bytes", target,
                            static_cast<unsigned long long>(written), static_cast<unsigned long long>(size));
            }
        } else {
            storage_explain(why, target == path ? "Couldn't replace %s: %s" : "Couldn't write %s: %s", target, cause);
        }
        return result;
    }
    syncDirectory(path);
    return resultOf(UserStorageResult::NoError, size);
}

UserStorageResult UserStorage_removeFileFromFileSystem(const char* path) {
    UserStorageResult result{};
    switch (ylFile_remove(path)) {
        case YL_FILE_OK:
            return resultOf(UserStorageResult::NoError, 0);
        case YL_FILE_PATH_NOT_FOUND:
            result = resultOf(UserStorageResult::PathNotFound, 0);
            result.cause = StorageCause_Missing;
            return result;
        default:
            result = resultOf(UserStorageResult::UnknownError, 0);
            result.cause = storage_lastFileError(EIO);
            return result;
    }
}

UserStorageResult UserStorage_getInfoFromFileSystem(const char* path) {
    if (!path || path[0] == '\0' || strnlen(path, k_maxInfoPathLength + 1) > k_maxInfoPathLength) {
        return resultOf(UserStorageResult::UnknownError, 0);
    }
    // The runtime's query tries once more after yielding the processor.
    YlFileInfo info;
    if (ylFile_readInfo(path, &info) != YL_FILE_OK) {
        return resultOf(UserStorageResult::PathNotFound, 0);
    }
    return resultOf(UserStorageResult::NoError, info.size);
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
