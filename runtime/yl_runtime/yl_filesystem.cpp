/*
 * Wraps the system's file calls behind handles that are a descriptor plus one, so that 0 can mean
 * no file. System errors are folded into small result codes for the caller, while failed() keeps
 * the exact errno per thread for ylFile_lastError. Reads name their own offset and writes go on
 * from the descriptor's position. Formatted printing ends in ylFile_write, like the plain write
 * helpers. The executable's path is looked up by ylFile_initExePath, which has to run before
 * ylFile_readExePath can hand out copies. The path helpers at the end work purely on text in the
 * caller's buffer.
 */
#include "yl_runtime/yl_filesystem.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"

static const char* const k_sourceFile = "runtime/yl_runtime/yl_filesystem";

// Null until ylFile_initExePath succeeds; it then points at that function's static buffer, so it
// must not be freed.
const char* ylFile_exePath = nullptr;
// The errno value of a failed lookup. Non-zero also keeps ylFile_initExePath from trying again.
int ylFile_exePathError = 0;
uint64_t ylFile_exePathLength = 0;

// Success does not clear this, and a retry that succeeds leaves the first try's error behind, so
// it means something only right after a failure.
static thread_local int t_lastError = 0;

int ylFile_lastError() {
    return t_lastError;
}

// Records errno as this thread's last file error and returns it.
static int failed() {
    // Has to run before any other call that may change errno.
    t_lastError = errno;
    return t_lastError;
}

// Descriptor 0 becomes handle 1; a negative descriptor becomes the empty handle 0.
YlFileHandle ylFile_handleFromDescriptor(int fd) {
    return fd < 0 ? 0 : static_cast<YlFileHandle>(fd) + 1;
}

// Handle 0 gives descriptor -1, which the system refuses with EBADF, so an empty handle comes back
// as an invalid-handle result.
int ylFile_descriptorFromHandle(YlFileHandle handle) {
    return static_cast<int>(static_cast<int64_t>(handle) - 1);
}

YlFileHandle ylFile_getStdOut() {
    return ylFile_handleFromDescriptor(STDOUT_FILENO);
}

YlFileHandle ylFile_getStdErr() {
    return ylFile_handleFromDescriptor(STDERR_FILENO);
}

YlFileResult ylFile_errnoToFileResult(int error) {
    switch (error) {
        case 0:
            return YL_FILE_OK;
        case ENOENT:
            return YL_FILE_PATH_NOT_FOUND;
        case EIO:
            return YL_FILE_IO_ERROR;
        case EBADF:
            return YL_FILE_INVALID_HANDLE;
        case EACCES:
        case EBUSY:
        case EROFS:
            return YL_FILE_ACCESS_DENIED;
        // POSIX lets the system report a directory that is not empty with either of these two.
        case EEXIST:
        case ENOTEMPTY:
            return YL_FILE_ALREADY_EXISTS;
        case ENOTDIR:
            return YL_FILE_NOT_A_DIRECTORY;
        case EISDIR:
            return YL_FILE_IS_DIRECTORY;
        default:
            return YL_FILE_UNKNOWN_ERROR;
    }
}

YlReadResult ylFile_errnoToReadResult(int error) {
    switch (error) {
        case 0:
            return YL_READ_OK;
        case EBADF:
            return YL_READ_INVALID_HANDLE;
        case EIO:
            return YL_READ_DISK_FAILURE;
        default:
            return YL_READ_UNKNOWN_ERROR;
    }
}

const char* ylFile_stringFromFileResult(int32_t result) {
    // Indexed by the result's number, so the order here must follow the enum's values; numbers
    // outside the table get the text above its reach, "Unknown error".
    static const char* const k_texts[] = {
        "Operation successful", "File already exists",   "Path not found",        "File is a directory",
        "Expected a directory", "yl_input/output error", "No space left on disk", "Access denied",
        "Invalid path",         "Invalid handle",
    };
    if (result < 0 || result >= static_cast<int32_t>(sizeof(k_texts) / sizeof(k_texts[0]))) {
        return "Unknown error";
    }
    return k_texts[result];
}

const char* ylFile_stringFromReadResult(int32_t result) {
    static const char* const k_texts[] = {
        "Operation successful", "End of file", "Disk failure", "Time out", "Invalid handle", "Broken pipe",
    };
    if (result < 0 || result >= static_cast<int32_t>(sizeof(k_texts) / sizeof(k_texts[0]))) {
        return "Unknown error";
    }
    return k_texts[result];
}

// The handle is zeroed first, so each failing return leaves it empty. The mode is checked before
// the path: an unknown mode aborts even when the path is null.
YlFileResult ylFile_open(const char* path, YlFileMode mode, YlFileHandle* handle) {
    *handle = 0;
    int flags;
    switch (mode) {
        case YL_FILE_MODE_READ:
            flags = O_RDONLY;
            break;
        case YL_FILE_MODE_WRITE:
            flags = O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case YL_FILE_MODE_READ_WRITE:
            flags = O_RDWR | O_CREAT | O_TRUNC;
            break;
        case YL_FILE_MODE_APPEND:
            // Existing files only: without O_CREAT a missing file fails with ENOENT.
            flags = O_WRONLY | O_APPEND;
            break;
        default:
            abort();
    }
    if (!path) {
        return YL_FILE_INVALID_PATH;
    }
    int fd;
    do {
        // The permissions count only when the file is created: owner read and write, less the
        // process's umask. O_CLOEXEC keeps the descriptor out of programs started by exec.
        fd = open(path, flags | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // Taken before the text lookup and the logging below, which may change errno.
        int error = failed();
        if (error == 0) {
            return YL_FILE_UNKNOWN_ERROR;
        }
        char text[256];
        ylErr_str(error, text, sizeof(text));
        ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__, "open failed: %s", text);
        return ylFile_errnoToFileResult(error);
    }
    *handle = ylFile_handleFromDescriptor(fd);
    return YL_FILE_OK;
}

// An interrupted close counts as done and is not repeated: the number may by then belong to a file
// another thread has opened.
YlFileResult ylFile_close(YlFileHandle handle) {
    const int fd = ylFile_descriptorFromHandle(handle);
    // Linux releases the descriptor even when close is interrupted.
    if (close(fd) != 0 && errno != EINTR) {
        return ylFile_errnoToFileResult(failed());
    }
    return YL_FILE_OK;
}

// On entry *size is the count wanted, on return the count read. The end of the file is no error:
// 100 bytes asked at offset 950 of a 1000-byte file give 50, then 0 from the next pread, and the
// call returns YL_READ_OK with *size 50. pread leaves the descriptor's own position alone, so
// threads can read through one handle at once.
YlReadResult ylFile_read(void* buffer, uint64_t* size, uint64_t offset, YlFileHandle handle) {
    int fd = ylFile_descriptorFromHandle(handle);
    uint64_t done = 0;
    // One read may return fewer bytes than asked without being at the end.
    while (done < *size) {
        ssize_t n = pread(fd, static_cast<char*>(buffer) + done, *size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes from earlier rounds may already be in the buffer, but the caller is told 0.
            int error = failed();
            *size = 0;
            return ylFile_errnoToReadResult(error);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<uint64_t>(n);
    }
    *size = done;
    return YL_READ_OK;
}

// The count read stays in the local copy of size, so a short read returns YL_READ_OK just as a
// full one does; ylFile_read tells them apart.
YlReadResult ylFile_readData(void* buffer, uint64_t size, uint64_t offset, YlFileHandle handle) {
    return ylFile_read(buffer, &size, offset, handle);
}

// Makes one successful write call at most. If it takes fewer bytes than asked, *length becomes the
// count taken and the result is an error; after a failed call *length is unchanged.
YlFileResult ylFile_write(const void* data, uint64_t* length, YlFileHandle handle) {
    const int fd = ylFile_descriptorFromHandle(handle);
    ssize_t n;
    do {
        n = write(fd, data, *length);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return ylFile_errnoToFileResult(failed());
    }
    if (static_cast<uint64_t>(n) != *length) {
        *length = static_cast<uint64_t>(n);
        // No errno describes a short write, so an older error must not be left to explain it.
        t_lastError = 0;
        return YL_FILE_UNKNOWN_ERROR;
    }
    return YL_FILE_OK;
}

YlFileResult ylFile_writeData(const void* data, uint64_t length, YlFileHandle handle) {
    return ylFile_write(data, &length, handle);
}

YlFileResult ylFile_writeString(const char* text, YlFileHandle handle) {
    return ylFile_writeData(text, text ? strlen(text) : 0, handle);
}

YlFileResult ylFile_flush(YlFileHandle handle) {
    // fsync refuses terminals and pipes, which these streams often are, and this code holds no
    // buffered text that would need writing out.
    if (handle == ylFile_getStdOut() || handle == ylFile_getStdErr()) {
        return YL_FILE_OK;
    }
    const int fd = ylFile_descriptorFromHandle(handle);
    int result;
    do {
        result = fsync(fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        return errno == 0 ? YL_FILE_UNKNOWN_ERROR : ylFile_errnoToFileResult(failed());
    }
    return YL_FILE_OK;
}

static int64_t writeWhole(YlFileHandle handle, const char* text, uint64_t length) {
    uint64_t written = length;
    if (ylFile_write(text, &written, handle) != YL_FILE_OK) {
        return -1;
    }
    return static_cast<int64_t>(length);
}

// Formats into the stack buffer first and takes a result of 1024 or more as the full length
// needed: 1023 characters fit with their NUL, 1024 lead to a second pass into a block of 1025
// bytes. Returns the length written, 0 for an empty text, or -1 when the write fails or a block is
// needed but not allowed.
static int64_t printFormatted(YlFileHandle handle, bool mayAllocate, const char* format, va_list args) {
    va_list again;
    // The first pass uses up args, so the second needs its own copy, made before it.
    va_copy(again, args);
    char buffer[1024];
    int64_t result;
    int length = ylStr_formatSTBVarArgs(buffer, sizeof(buffer), format, args);
    if (length <= 0) {
        result = 0;
    } else if (length < static_cast<int>(sizeof(buffer))) {
        result = writeWhole(handle, buffer, static_cast<uint64_t>(length));
    } else if (!mayAllocate) {
        result = -1;
    } else {
        YlAllocator* allocator = ylMemory_defaultAllocator();
        uint64_t size = static_cast<uint64_t>(length) + 1;
        char* block = static_cast<char*>(ylAllocator_alloc(allocator, size, 16));
        if (!block) {
            // Must not return, since the block is used right after.
            ylMemory_outOfMemory(size);
        }
        int again_length = ylStr_formatSTBVarArgs(block, static_cast<int>(size), format, again);
        result = writeWhole(handle, block, static_cast<uint64_t>(again_length));
        ylAllocator_freeSize(allocator, block, size);
    }
    va_end(again);
    return result;
}

int64_t ylFile_print(YlFileHandle handle, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int64_t result = printFormatted(handle, true, format, args);
    va_end(args);
    return result;
}

// Unlike ylFile_print this does not allocate here: a text of 1024 characters or more gives -1 and
// nothing is written.
int64_t ylFile_printVarArgs(YlFileHandle handle, const char* format, va_list args) {
    return printFormatted(handle, false, format, args);
}

static bool pathTooLong(const char* path) {
    // The scan stops at 1024 bytes, so 1023 is the longest path accepted.
    return strnlen(path, 1024) >= 1024;
}

YlFileResult ylFile_readInfo(const char* path, YlFileInfo* info) {
    // Cleared first, so a failed call leaves zeros.
    memset(info, 0, sizeof(*info));
    if (!path || !path[0] || pathTooLong(path)) {
        return YL_FILE_INVALID_PATH;
    }
    struct stat status;
    const auto query = [&] { return stat(path, &status); };
    if (query() != 0) {
        // One more try after giving up the processor, in case the failure was momentary.
        sched_yield();
        if (query() != 0) {
            // A path that is there but cannot be looked at is not a missing one.
            const int error = failed();
            // ENOTDIR means that a leading part of the path is a file, so nothing can exist below
            // it; the general mapping would give YL_FILE_NOT_A_DIRECTORY instead.
            return error == ENOENT || error == ENOTDIR ? YL_FILE_PATH_NOT_FOUND : ylFile_errnoToFileResult(error);
        }
    }
    info->size = static_cast<uint64_t>(status.st_size);
    info->modificationTime = static_cast<int64_t>(status.st_mtim.tv_sec);
    info->isDirectory = S_ISDIR(status.st_mode);
    return YL_FILE_OK;
}

bool ylFile_pathExists(const char* path) {
    // Asks for read permission as well: a file that is there but unreadable gives false.
    return path && access(path, R_OK) == 0;
}

bool ylFile_pathIsDir(const char* path) {
    struct stat status;
    return path && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

YlFileResult ylFile_createDir(const char* path) {
    if (!path || pathTooLong(path)) {
        return YL_FILE_INVALID_PATH;
    }
    // Creates the last component only, so the parent must exist. A path already there gives
    // YL_FILE_ALREADY_EXISTS.
    if (mkdir(path, 0775) != 0) {
        return ylFile_errnoToFileResult(errno);
    }
    return YL_FILE_OK;
}

YlFileResult ylFile_remove(const char* path) {
    if (!path) {
        return YL_FILE_INVALID_PATH;
    }
    const auto removeOnce = [path] {
        int result;
        do {
            // The C library's remove also takes directories, provided they are empty.
            result = remove(path);
        } while (result != 0 && errno == EINTR);
        return result;
    };
    if (removeOnce() == 0) {
        return YL_FILE_OK;
    }
    if (failed() == ENOENT) {
        return YL_FILE_PATH_NOT_FOUND;
    }
    // Another process may hold the file for a moment: one more try.
    sched_yield();
    // The first try found something there, so a path missing now has been removed by someone else,
    // which is the outcome wanted.
    if (removeOnce() == 0 || errno == ENOENT) {
        return YL_FILE_OK;
    }
    return ylFile_errnoToFileResult(failed());
}

YlFileResult ylFile_rename(const char* from, const char* to) {
    if (!from || !to) {
        return YL_FILE_INVALID_PATH;
    }
    const auto renameOnce = [from, to] {
        int result;
        do {
            // Replaces an existing target file in one step. It cannot move between file systems:
            // that fails with EXDEV, which maps to YL_FILE_UNKNOWN_ERROR.
            result = rename(from, to);
        } while (result != 0 && errno == EINTR);
        return result;
    };
    if (renameOnce() == 0) {
        return YL_FILE_OK;
    }
    // Also the result when the directory of the new name is missing.
    if (failed() == ENOENT) {
        return YL_FILE_PATH_NOT_FOUND;
    }
    sched_yield();
    if (renameOnce() == 0) {
        return YL_FILE_OK;
    }
    return ylFile_errnoToFileResult(failed());
}

void ylFile_initExePath() {
    // Either outcome of the first call is final. No lock is taken, so that call has to finish
    // before other threads use the path.
    if (ylFile_exePath || ylFile_exePathError != 0) {
        return;
    }
    // The system gives the link in one page at most, its NUL with it: a path
    // it would not fit there is refused (ENAMETOOLONG), so one read serves.
    static char s_path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", s_path, sizeof(s_path));
    // readlink adds no NUL and cuts silently, so a result that fills the buffer may be incomplete
    // and leaves no room for the NUL.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(s_path)) {
        ylFile_exePathError = length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG;
        return;
    }
    s_path[length] = 0;
    ylFile_exePath = s_path;
}

// Returns a malloc block that the caller frees, with *length not counting the NUL. On failure it
// returns null, sets errno and leaves *length 0.
char* ylFile_readExePath(uint64_t* length) {
    *length = 0;
    const uint64_t size = ylFile_exePath ? strlen(ylFile_exePath) + 1 : 0;
    // The size counts the NUL, so this covers both a missing path and an empty one.
    if (size <= 1) {
        errno = ylFile_exePath || ylFile_exePathError == 0 ? ENOENT : ylFile_exePathError;
        return nullptr;
    }
    char* path = static_cast<char*>(malloc(size));
    if (!path) {
        errno = ENOMEM;
        return nullptr;
    }
    *length = ylFile_copyPath(path, size, ylFile_exePath);
    return path;
}

// Copies the whole path with backslashes turned into slashes, or leaves an empty string: a
// three-character path needs size 4, and size 3 gives "" and 0. The return value 0 therefore
// stands for an empty path as well as for a failure.
uint64_t ylFile_copyPath(char* output, uint64_t size, const char* path) {
    if (size == 0) {
        return 0;
    }
    uint64_t length = path ? strlen(path) : 0;
    if (!path || length + 1 > size) {
        output[0] = 0;
        return 0;
    }
    for (uint64_t i = 0; i < length; ++i) {
        output[i] = path[i] == '\\' ? '/' : path[i];
    }
    output[length] = 0;
    return length;
}

// "x.bin" with the prefix "data" gives "data/x.bin", which takes 11 bytes. Only the path's first
// character decides on the separator, so the prefix is expected without a slash at its end.
void ylFile_prependPath(char* output, uint64_t size, const char* path, const char* prefix) {
    if (size == 0) {
        return;
    }
    if (!path) {
        path = "";
    }
    uint64_t prefixLength = prefix ? strlen(prefix) : 0;
    bool separator = !(path[0] == '/' || path[0] == '\\');
    uint64_t head = prefixLength + (separator ? 1 : 0);
    if (head + 1 > size) {
        output[0] = 0;
        return;
    }
    // memmove allows the prefix to lie in the output already. The path must not overlap it, as it
    // is read after this write.
    memmove(output, prefix, prefixLength);
    if (separator) {
        output[prefixLength] = '/';
    }
    uint64_t pathLength = strlen(path);
    // A path that does not fit is dropped whole, leaving the prefix and separator, rather than cut
    // to a different name.
    if (head + pathLength + 1 > size) {
        pathLength = 0;
    }
    memcpy(output + head, path, pathLength);
    output[head + pathLength] = 0;
}

static void storeUnit(void* output, uint64_t index, uint16_t unit) {
    // Copied by bytes because the output need not be aligned for 16-bit units.
    memcpy(static_cast<char*>(output) + index * 2, &unit, 2);
}

// Writes UTF-16 units and returns their count without the NUL. An empty path or a failure gives 0,
// and the first unit is zeroed so that a half-written output reads as empty.
uint64_t ylFile_pathPosixToWindows(void* output, uint64_t size, const char* path) {
    if (size < 2) {
        return 0;
    }
    storeUnit(output, 0, 0);
    if (!path || !path[0]) {
        return 0;
    }
    // The size is in bytes and one unit is kept for the NUL: 20 bytes hold 9 units of text.
    uint64_t capacity = size / 2 - 1;
    uint64_t length = strlen(path);
    uint64_t units = 0;
    bool absolute = path[0] == '/' || (length >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\'));
    // Long absolute paths get the prefix that lifts Windows' usual path limit. The length is
    // measured in UTF-8 bytes, so a path with multi-byte characters reaches 244 sooner than its
    // unit count would.
    if (length >= 244 && absolute) {
        if (capacity < 4) {
            return 0;
        }
        static const char k_longPathPrefix[4] = {'\\', '\\', '?', '\\'};
        for (char c : k_longPathPrefix) {
            storeUnit(output, units++, static_cast<uint16_t>(c));
        }
    }
    uint32_t state = 0;
    uint32_t codePoint = 0;
    for (uint64_t i = 0; i < length; ++i) {
        // The state carries over from byte to byte: 0 means a character is complete, 12 that the
        // bytes are not valid UTF-8, anything else that more bytes must follow.
        state = ylUTF8_decode(&state, &codePoint, static_cast<uint8_t>(path[i]));
        if (state == 12) {
            storeUnit(output, 0, 0);
            return 0;
        }
        if (state != 0) {
            continue;
        }
        // Code points from 0x10000 up would need two units; they are refused, so each character
        // takes exactly one.
        if (codePoint >= 0x10000 || units >= capacity) {
            storeUnit(output, 0, 0);
            return 0;
        }
        storeUnit(output, units++, codePoint == '/' ? uint16_t('\\') : static_cast<uint16_t>(codePoint));
    }
    // The text ended in the middle of a multi-byte character.
    if (state != 0) {
        storeUnit(output, 0, 0);
        return 0;
    }
    storeUnit(output, units, 0);
    if (units >= 32768) {
        ylErr_callFatalHandler(k_sourceFile, __LINE__, "Max path length for Windows exceeded");
    }
    return units;
}

uint32_t ylFile_convertNTFSTime(uint32_t low, uint32_t high) {
    uint64_t ticks = (static_cast<uint64_t>(high) << 32) | low;
    // NTFS counts 100-nanosecond ticks from 1601; the constant is the tick count at the start of
    // 1970. So 116444736010000000 ticks give 1. The subtraction is unsigned, so the time must not
    // lie before 1970.
    return static_cast<uint32_t>((ticks - 116444736000000000ull) / 10000000ull);
}

bool ylFile_sizeFitsAddressWidth(uint64_t size) {
    // True below 2^63, where the size also fits a signed 64-bit integer.
    return (size >> 63) == 0;
}
