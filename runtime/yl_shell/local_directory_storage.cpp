#include "yl_shell/local_directory_storage.h"

#include <cerrno>
#include <cstring>

#include "services/yl_system_info.h"
#include "yl_core/path.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/storage_error_internal.h"
#include "yl_shell/storage_fault.h"
#include "yl_shell/storage_path_internal.h"
#include "yl_shell/user_storage_files.h"

namespace yorla {

namespace {

constexpr uint64_t k_maxQueriedPathLength = 1023;

UserStorageResult failure(uint32_t error, const char* message, int32_t cause) {
    UserStorageResult result{};
    result.error = error;
    result.message = message;
    result.cause = cause;
    return result;
}

} // namespace

bool LocalDirectoryStorage::setDirectory(const char* directory) {
    size_t length = directory ? strlen(directory) : 0;
    if (length > k_maxDirectoryLength) {
        return false;
    }
    if (length != 0) {
        memcpy(m_directory, directory, length);
    }
    m_directory[length] = '\0';
    m_directoryLength = static_cast<uint32_t>(length);
    return true;
}

void LocalDirectoryStorage::setStoragePathFromApplicationName(const char* appName) {
    char directory[k_maxDirectoryLength + 1];
    if (!appName || !ylPaths_userDataDirectory(appName, directory, sizeof(directory))) {
        directory[0] = '\0';
    }
    setDirectory(directory);
}

void LocalDirectoryStorage::submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) {
    const char* requestPath = request.path ? request.path : "";
    DynString path(StringView(m_directory, m_directoryLength));
    path_append(path, StringView(requestPath));

    UserStorageResult result{};
    DynString why;
    void* buffer = nullptr;
    uint64_t bufferSize = 0;
    // Path joining drops the request's leading white space: both are checked.
    if (storage_isRejectedPath(requestPath, strlen(requestPath)) || storage_isRejectedPath(path.data, path.length)) {
        result = failure(UserStorageResult::PathNotFound, "Path not found", StorageCause_Missing);
    } else {
        YlFileInfo info{};
        YlFileResult looked = path.length != 0 && path.length <= k_maxQueriedPathLength
                                  ? ylFile_readInfo(path.data, &info)
                                  : YL_FILE_PATH_NOT_FOUND;
        bool exists = looked == YL_FILE_OK;
        // A file that may be there but could not be looked at is no missing
        // file: a write would replace what could not be read.
        if (request.operation == UserStorage::Read && looked != YL_FILE_OK &&
            looked != YL_FILE_PATH_NOT_FOUND) {
            result = failure(UserStorageResult::ReadError, "Read error", storage_lastFileError(EIO));
            storage_explain(&why, "Couldn't look at %s: %s", path.data, result.cause);
        } else if (exists && info.isDirectory) {
            result = failure(UserStorageResult::ReadError, "Path is directory", EISDIR);
            storage_explain(&why, "%s: %s", path.data, EISDIR);
        } else if (exists && info.size > static_cast<uint64_t>(INT64_MAX)) {
            result = failure(UserStorageResult::ReadError, "File too big", EFBIG);
        } else {
            switch (request.operation) {
                case UserStorage::Remove:
                    result = UserStorage_removeFileFromFileSystem(path.data);
                    break;
                case UserStorage::Write:
                    result = UserStorage_writeFileToFileSystem(path.data, request.data, request.size, &why);
                    break;
                case UserStorage::Read:
                    if (!exists) {
                        result = failure(UserStorageResult::PathNotFound, "Path not found", StorageCause_Missing);
                    } else if (info.size == 0) {
                        // Nothing to keep: the next write replaces it.
                        result = failure(UserStorageResult::ReadError, "Read error", StorageCause_Empty);
                        why.format("%s is empty", path.data);
                    } else {
                        bufferSize = info.size;
                        buffer = ylAllocator_alloc(ylMemory_scratchAllocator(), bufferSize, 16);
                        if (!buffer) {
                            ylErr_callFatalHandler(__FILE__, __LINE__, "Out of memory (failed to allocate %zu bytes)",
                                                   static_cast<size_t>(bufferSize));
                        }
                        result = UserStorage_readFileFromFileSystem(path.data, buffer, bufferSize, &why);
                        result.data = buffer;
                        // A file replaced by a longer one after it was looked at would be read in part.
                        YlFileInfo after{};
                        if (result.error == UserStorageResult::NoError &&
                            (ylFile_readInfo(path.data, &after) != YL_FILE_OK || after.size != info.size)) {
                            result = failure(UserStorageResult::ReadError, "Read error", StorageCause_Changed);
                            why.format("%s changed while it was read", path.data);
                        }
                    }
                    break;
                default:
                    ylErr_callFatalHandler(__FILE__, __LINE__, "Invalid storage operation %u", request.operation);
            }
        }
    }
    result.handle = request.handle;
    result.operation = request.operation;
    result.detail = why.length != 0 ? why.data : nullptr;
    callback->operationCompleted(result);
    if (buffer) {
        ylAllocator_freeSize(ylMemory_scratchAllocator(), buffer, bufferSize);
    }
}

} // namespace yorla
