#include "yl_shell/local_directory_storage.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "services/yl_store_files.h"
#include "services/yl_system_info.h"
#include "yl_runtime/yl_error.h"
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

// The process a temporary file's name gives ("<file>.<process>-<n>.tmp"), or 0.
pid_t writerOf(const std::string& name) {
    constexpr char k_suffix[] = ".tmp";
    if (name.size() < sizeof(k_suffix) || name.compare(name.size() - 4, 4, k_suffix) != 0) {
        return 0;
    }
    const size_t dash = name.rfind('-', name.size() - 5);
    const size_t dot = dash == std::string::npos || dash == 0 ? std::string::npos : name.rfind('.', dash - 1);
    if (dot == std::string::npos || dash == dot + 1 || dash + 1 == name.size() - 4) {
        return 0;
    }
    for (size_t i = dot + 1; i < name.size() - 4; ++i) {
        if (i != dash && (name[i] < '0' || name[i] > '9')) {
            return 0;
        }
    }
    const long process = std::strtol(name.c_str() + dot + 1, nullptr, 10);
    return process > 0 && process <= INT32_MAX ? pid_t(process) : 0;
}

// Removes the temporary files of writers that are gone (a run killed between
// its temporary file and the rename); a live writer's stays. False when one
// could not be looked for or removed.
bool removeLeftovers(const std::string& folder) {
    std::vector<std::string> names;
    if (ylStore_list(YlStoreSite::folder, folder, &names) != 0) {
        return false;
    }
    bool removed = true;
    for (const std::string& name : names) {
        const pid_t writer = writerOf(name);
        if (writer == 0 || writer == getpid() || kill(writer, 0) == 0 || errno != ESRCH) {
            continue;
        }
        if (ylStore_unlink(YlStoreSite::leftover, folder + "/" + name) != 0 && errno != ENOENT) {
            removed = false;
        }
    }
    return removed;
}

// The bytes a write with a merge puts in place of `data`: merged with what
// the file holds now (another program may have written it since it was
// read). A file past a little more than the value's size is no value to merge
// with; one that cannot be read fails the write, which would otherwise
// replace what it could not merge.
UserStorageResult mergeWithStored(const std::string& path, const void* data, uint64_t size, StorageMerge merge,
                                  std::vector<uint8_t>* merged, DynString* why) {
    constexpr uint64_t k_slack = 4096;
    merged->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    std::vector<uint8_t> stored(size + k_slack + 1);
    UserStorageResult read = UserStorage_readFileFromFileSystem(path.c_str(), stored.data(), stored.size(), why);
    const bool whole = read.error == UserStorageResult::NoError ||
                       (read.error == UserStorageResult::ReadError && read.cause == StorageCause_ShortRead);
    if (!whole && read.error != UserStorageResult::PathNotFound) {
        read.error = storage_writeErrorOf(read.cause, UserStorageResult::WriteError);
        read.message = UserStorageResult::getErrorMessage(read.error);
        read.size = 0;
        return read;
    }
    if (why) {
        why->assign(StringView(""));
    }
    const uint64_t storedSize = whole && read.size <= size + k_slack ? read.size : 0;
    if (!merge(storedSize != 0 ? stored.data() : nullptr, storedSize, merged->data(), merged->size())) {
        UserStorageResult refused = failure(UserStorageResult::WriteError, "Write error", StorageCause_Newer);
        if (why) {
            const std::string text = path + " holds progress of a newer form: it is left as it is";
            why->assign(StringView(text.data(), text.size()));
        }
        return refused;
    }
    return failure(UserStorageResult::NoError, "No error", StorageCause_None);
}

} // namespace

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

void LocalDirectoryStorage::submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) {
    const char* requestPath = request.path ? request.path : "";
    const uint32_t operation = request.operation;
    if (operation != UserStorage::Read && operation != UserStorage::Write && operation != UserStorage::Remove &&
        operation != UserStorage::KeepAside) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Invalid storage operation %u", operation);
    }
    UserStorageResult result{};
    DynString why;
    void* buffer = nullptr;
    uint64_t bufferSize = 0;
    std::string folder;
    std::string failedFolder;
    std::string text;
    if (requestPath[0] == '\0' || storage_isRejectedPath(requestPath, strlen(requestPath))) {
        result = failure(UserStorageResult::PathNotFound, "Path not found", StorageCause_Missing);
    } else if (!findDirectory(&folder, &text)) {
        result = failed(operation, StorageCause_NoFolder);
        why.assign(StringView(text.data(), text.size()));
    } else if (!ylStore_makeFolder(folder, &failedFolder)) {
        // Never "missing": what is stored there could not be looked for.
        const int error = errno;
        result = failed(operation, error == ENOENT ? StorageCause_NoFolder : error);
        text = error == ENOTDIR ? failedFolder + " is no folder"
                                : ylStore_errorText("Couldn't make the folder", failedFolder, error);
        why.assign(StringView(text.data(), text.size()));
    } else {
        if (!m_leftoversRemoved) {
            m_leftoversRemoved = removeLeftovers(folder);
        }
        const std::string path = folder + "/" + requestPath;
        struct stat status {};
        const bool looked = ylStore_stat(YlStoreSite::file, path, &status) == 0;
        const int lookError = looked ? 0 : errno;
        const bool exists = looked;
        if (!looked && lookError != ENOENT && lookError != ENOTDIR &&
            (operation == UserStorage::Read || operation == UserStorage::KeepAside)) {
            // A file that may be there but could not be looked at is no
            // missing file: a write would replace what could not be read
            // (or kept aside).
            result = failed(operation, lookError);
            storage_explain(&why, "Couldn't look at", path, lookError);
        } else if (exists && S_ISDIR(status.st_mode)) {
            result = failure(UserStorageResult::ReadError, "Path is directory", EISDIR);
            text = path + ": " + strerror(EISDIR);
            why.assign(StringView(text.data(), text.size()));
        } else {
            switch (operation) {
                case UserStorage::Remove:
                    result = UserStorage_removeFileFromFileSystem(path.c_str());
                    break;
                case UserStorage::Write: {
                    std::vector<uint8_t> merged;
                    if (request.merge) {
                        result = mergeWithStored(path, request.data, request.size, request.merge, &merged, &why);
                        if (result.error != UserStorageResult::NoError) {
                            break;
                        }
                    }
                    result = UserStorage_writeFileToFileSystem(
                        path.c_str(), request.merge ? merged.data() : request.data, request.size, &why, request.stage);
                    break;
                }
                case UserStorage::KeepAside: {
                    std::string aside;
                    if (!exists) {
                        result = failure(UserStorageResult::PathNotFound, "Path not found", StorageCause_Missing);
                    } else if (!ylStore_moveAside(path, &aside)) {
                        result = failed(operation, errno);
                        storage_explain(&why, "Couldn't keep the damaged file aside as", aside, result.cause);
                    } else if (!ylStore_flushFolder(folder)) {
                        result = failed(operation, errno);
                        storage_explain(&why, "Couldn't flush the folder", folder, result.cause);
                    } else {
                        result = failure(UserStorageResult::NoError, "No error", StorageCause_None);
                        text = path + " is kept as " + aside;
                        why.assign(StringView(text.data(), text.size()));
                    }
                    break;
                }
                case UserStorage::Read:
                    if (!exists) {
                        result = failure(UserStorageResult::PathNotFound, "Path not found", StorageCause_Missing);
                    } else if (status.st_size == 0) {
                        // Nothing in it can be progress: kept aside and replaced.
                        result = failure(UserStorageResult::ReadError, "Read error", StorageCause_Empty);
                        text = path + " is empty";
                        why.assign(StringView(text.data(), text.size()));
                    } else {
                        bufferSize = uint64_t(status.st_size);
                        buffer = ylAllocator_alloc(ylMemory_scratchAllocator(), bufferSize, 16);
                        if (!buffer) {
                            ylErr_callFatalHandler(__FILE__, __LINE__, "Out of memory (failed to allocate %zu bytes)",
                                                   static_cast<size_t>(bufferSize));
                        }
                        result = UserStorage_readFileFromFileSystem(path.c_str(), buffer, bufferSize, &why);
                        result.data = result.error == UserStorageResult::NoError ? buffer : nullptr;
                        // A file replaced by a longer one after it was looked at would be read in part.
                        struct stat after {};
                        if (result.error == UserStorageResult::NoError) {
                            if (ylStore_stat(YlStoreSite::file, path, &after) != 0) {
                                const int afterError = errno;
                                result = failed(operation, afterError);
                                storage_explain(&why, "Couldn't look at", path, afterError);
                            } else if (after.st_size != status.st_size || after.st_ino != status.st_ino) {
                                result = failure(UserStorageResult::ReadError, "Read error", StorageCause_Changed);
                                text = path + " changed while it was read";
                                why.assign(StringView(text.data(), text.size()));
                            }
                        }
                    }
                    break;
            }
        }
    }
    result.handle = request.handle;
    result.operation = operation;
    result.detail = why.length != 0 ? why.data : nullptr;
    callback->operationCompleted(result);
    if (buffer) {
        ylAllocator_freeSize(ylMemory_scratchAllocator(), buffer, bufferSize);
    }
}

} // namespace yorla
