// The runtime's file layer: thin functions over the system's descriptors,
// result codes with fixed texts, and path helpers.
#pragma once

#include <cstdarg>
#include <cstdint>

// Descriptor + 1, so that 0 means "no file".
typedef uint64_t YlFileHandle;

enum YlFileMode : int32_t {
    YL_FILE_MODE_READ = 1,
    YL_FILE_MODE_WRITE = 2,      // create, truncate
    YL_FILE_MODE_READ_WRITE = 3, // create, truncate
    YL_FILE_MODE_APPEND = 4,     // existing files only
};

enum YlFileResult : int32_t {
    YL_FILE_OK = 0,
    YL_FILE_ALREADY_EXISTS = 1,
    YL_FILE_PATH_NOT_FOUND = 2,
    YL_FILE_IS_DIRECTORY = 3,
    YL_FILE_NOT_A_DIRECTORY = 4,
    YL_FILE_IO_ERROR = 5,
    YL_FILE_DISK_FULL = 6,
    YL_FILE_ACCESS_DENIED = 7,
    YL_FILE_INVALID_PATH = 8,
    YL_FILE_INVALID_HANDLE = 9,
    YL_FILE_UNKNOWN_ERROR = 10,
};

enum YlReadResult : int32_t {
    YL_READ_OK = 0,
    YL_READ_END_OF_FILE = 1,
    YL_READ_DISK_FAILURE = 2,
    YL_READ_TIME_OUT = 3,
    YL_READ_INVALID_HANDLE = 4,
    YL_READ_BROKEN_PIPE = 5,
    YL_READ_UNKNOWN_ERROR = 6,
};

struct YlFileInfo {
    uint64_t size;
    int64_t modificationTime; // seconds since 1970-01-01 UTC
    bool isDirectory;
    bool isSymbolicLink; // never set on this platform
};

// The executable's path, set by the host (the program's entry reads it from
// the system), else by the runtime's start; null where it has none.
extern const char* ylFile_exePath;
// Why there is no path (an errno value; ENAMETOOLONG: longer than the system
// gives), where ylFile_exePath is null; 0 where nobody has asked.
extern int ylFile_exePathError;
// Where the path is longer than the system gives (ENAMETOOLONG): its length
// in bytes, where the host found it otherwise; 0 where it is not known.
extern uint64_t ylFile_exePathLength;

// Where the host has set no path and given no cause, the system's, read
// whole, or why it gives none. The runtime's start calls it, before anything
// reads the path: a program that sets none (a benchmark, a tool) has its own.
void ylFile_initExePath();

// The errno of this thread's last file function that failed for a system
// call's error; left as it was by those that succeed, and 0 for a failure
// with no errno (a short write).
int ylFile_lastError();

// The handle of an open descriptor (a negative one: 0, no file), and the
// descriptor of a handle (-1 for 0): where a file is opened by other means.
YlFileHandle ylFile_handleFromDescriptor(int fd);
int ylFile_descriptorFromHandle(YlFileHandle handle);

YlFileHandle ylFile_getStdOut();
YlFileHandle ylFile_getStdErr();

YlFileResult ylFile_open(const char* path, YlFileMode mode, YlFileHandle* handle);
YlFileResult ylFile_close(YlFileHandle handle);

YlReadResult ylFile_read(void* buffer, uint64_t* size, uint64_t offset, YlFileHandle handle);
YlReadResult ylFile_readData(void* buffer, uint64_t size, uint64_t offset, YlFileHandle handle);

YlFileResult ylFile_write(const void* data, uint64_t* length, YlFileHandle handle);
YlFileResult ylFile_writeData(const void* data, uint64_t length, YlFileHandle handle);
YlFileResult ylFile_writeString(const char* text, YlFileHandle handle);
YlFileResult ylFile_flush(YlFileHandle handle);
int64_t ylFile_print(YlFileHandle handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
int64_t ylFile_printVarArgs(YlFileHandle handle, const char* format, va_list args);

// YL_FILE_PATH_NOT_FOUND only where nothing is there (ENOENT, ENOTDIR); a
// path that cannot be looked at gives its own result (access denied, I/O).
YlFileResult ylFile_readInfo(const char* path, YlFileInfo* info);
bool ylFile_pathExists(const char* path);
bool ylFile_pathIsDir(const char* path);
YlFileResult ylFile_createDir(const char* path);
YlFileResult ylFile_remove(const char* path);
YlFileResult ylFile_rename(const char* from, const char* to);

// The running program's path whole: ylFile_exePath, its '\\' read as '/'. A
// block of malloc's that the caller frees, of *length + 1 bytes; null when
// there is none, errno saying why (ylFile_exePathError, else ENOENT).
char* ylFile_readExePath(uint64_t* length);
uint64_t ylFile_copyPath(char* output, uint64_t size, const char* path);
void ylFile_prependPath(char* output, uint64_t size, const char* path, const char* prefix);
// UTF-8 to NUL-terminated UTF-16 for Windows file functions; size in bytes.
uint64_t ylFile_pathPosixToWindows(void* output, uint64_t size, const char* path);
uint32_t ylFile_convertNTFSTime(uint32_t low, uint32_t high);
bool ylFile_sizeFitsAddressWidth(uint64_t size);

YlFileResult ylFile_errnoToFileResult(int error);
YlReadResult ylFile_errnoToReadResult(int error);
const char* ylFile_stringFromFileResult(int32_t result);
const char* ylFile_stringFromReadResult(int32_t result);
