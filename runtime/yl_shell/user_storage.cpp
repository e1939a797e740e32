#include "yl_shell/user_storage.h"

#include <atomic>
#include <cstring>
#include <unistd.h>

#include "yl_runtime/yl_filesystem.h"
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

UserStorageResult UserStorage_readFileFromFileSystem(const char* path, void* buffer, uint64_t size) {
    YlFileHandle handle = 0;
    YlFileResult opened = ylFile_open(path, YL_FILE_MODE_READ, &handle);
    if (opened != YL_FILE_OK) {
        // Only a missing file is "not found": one that cannot be opened is a read error.
        return resultOf(opened == YL_FILE_PATH_NOT_FOUND ? UserStorageResult::PathNotFound
                                                         : UserStorageResult::ReadError,
                        0);
    }
    uint64_t read = size;
    YlReadResult readResult = ylFile_read(buffer, &read, 0, handle);
    YlFileResult closeResult = ylFile_close(handle);
    if (readResult != YL_READ_OK || closeResult != YL_FILE_OK || read < size) {
        return resultOf(UserStorageResult::ReadError, read);
    }
    return resultOf(UserStorageResult::NoError, read);
}

UserStorageResult UserStorage_writeFileToFileSystem(const char* path, const void* data, uint64_t size) {
    // Truncating the file in place would leave a short file behind a crash.
    static std::atomic<uint32_t> s_counter{0};
    DynString temporary;
    temporary.format("%s.%d-%u.tmp", path ? path : "", static_cast<int>(getpid()),
                     s_counter.fetch_add(1, std::memory_order_relaxed));
    YlFileHandle handle = 0;
    if (!path || ylFile_open(temporary.data, YL_FILE_MODE_WRITE, &handle) != YL_FILE_OK) {
        return resultOf(UserStorageResult::PathNotFound, 0);
    }
    uint64_t written = size;
    bool ok = ylFile_write(data, &written, handle) == YL_FILE_OK;
    ok = ok && ylFile_flush(handle) == YL_FILE_OK;
    ok = ylFile_close(handle) == YL_FILE_OK && ok;
    ok = ok && ylFile_rename(temporary.data, path) == YL_FILE_OK;
    if (!ok) {
        ylFile_remove(temporary.data);
        return resultOf(UserStorageResult::WriteError, written);
    }
    syncDirectory(path);
    return resultOf(UserStorageResult::NoError, size);
}

UserStorageResult UserStorage_removeFileFromFileSystem(const char* path) {
    switch (ylFile_remove(path)) {
        case YL_FILE_OK:
            return resultOf(UserStorageResult::NoError, 0);
        case YL_FILE_PATH_NOT_FOUND:
            return resultOf(UserStorageResult::PathNotFound, 0);
        default:
            return resultOf(UserStorageResult::UnknownError, 0);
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
