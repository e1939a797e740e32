/*
 * Queries, creates, opens, closes and removes files by path through the runtime's file functions,
 * keeping no state between calls. Some operations turn a failure into a result code, 0 or false;
 * the others go through openOrStop, fileInfoOrStop or streamFatal and stop instead.
 */
#include "yl_core/file.h"

#include <cstring>

#include "yl_core/stream_internal.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

bool tooLong(const char* path) {
    // strnlen looks at no more than k_bufferSize bytes, so a text without a NUL in that range is
    // refused without reading on.
    return strnlen(path, Path::k_bufferSize) >= Path::k_bufferSize;
}

} // namespace

bool File::exists(const char* path) {
    if (path == nullptr) {
        return false;
    }
    YlFileInfo info;
    return ylFile_readInfo(path, &info) == YL_FILE_OK && !info.isDirectory;
}

YlFileResult File::create(const char* path) {
    // Null skips the length test, because strnlen would read through it.
    if (path != nullptr && tooLong(path)) {
        return YL_FILE_INVALID_PATH;
    }
    YlFileHandle handle = 0;
    YlFileResult result = ylFile_open(path, YL_FILE_MODE_WRITE, &handle);
    if (result != YL_FILE_OK) {
        return result;
    }
    return ylFile_close(handle);
}

YlFileHandle File::tryOpen(const char* path, YlFileMode mode) {
    YlFileHandle handle = 0;
    if (ylFile_open(path, mode, &handle) != YL_FILE_OK) {
        return 0;
    }
    return handle;
}

YlFileHandle File::open(const char* path, YlFileMode mode) {
    return openOrStop(path, mode);
}

int File::close(YlFileHandle handle) {
    if (ylFile_close(handle) != YL_FILE_OK) {
        streamFatal("Failed to close file");
    }
    return 0;
}

int64_t File::getModificationTime(const char* path) {
    return fileInfoOrStop(path).modificationTime;
}

int64_t File::tryGetModificationTime(const char* path) {
    YlFileInfo info;
    // info is read only once the call has filled it. A file stamped exactly 1970-01-01 also gives
    // 0, so 0 alone does not prove a failure.
    if (path == nullptr || ylFile_readInfo(path, &info) != YL_FILE_OK || info.isDirectory) {
        return 0;
    }
    return info.modificationTime;
}

int64_t File::getSize(const char* path) {
    return int64_t(fileInfoOrStop(path).size);
}

YlFileResult File_tryRemove(const char* path) {
    return ylFile_remove(path);
}

bool directory_exists(const char* path) {
    return path != nullptr && path[0] != 0 && ylFile_pathIsDir(path);
}

} // namespace yorla
