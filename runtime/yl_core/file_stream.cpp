/*
 * Reads and writes files through runtime handles, where 0 means that nothing is held. A source
 * first takes the file's size with fileInfoOrStop, then opens it with openOrStop; the buffered
 * source puts a memory window in front of such a source. Sinks and holders own their handle until
 * close or release sets it to 0. The destructors call close, so an object that was closed or
 * released earlier is destroyed without a second close.
 */
#include "yl_core/file_stream.h"

#include <cerrno>
#include <cstring>

#include "yl_core/stream_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

namespace {

const char* const k_sourceFile = "runtime/yl_core/file_stream";

// Closes a held handle and forgets it; a failure the file layer reports is fatal.
void closeHandle(YlFileHandle& handle) {
    // Makes closing repeatable: a destructor that runs after close or release finds 0 and does
    // nothing.
    if (handle == 0) {
        return;
    }
    if (ylFile_close(handle) != YL_FILE_OK) {
        streamFatal("Failed to close file");
    }
    handle = 0;
}

} // namespace

YlFileHandle openOrStop(const char* path, YlFileMode mode) {
    YlFileHandle handle = 0;
    if (ylFile_open(path, mode, &handle) != YL_FILE_OK) {
        // A file that cannot be read counts as a data error, while a failure in the other modes is
        // fatal. Neither call is expected to return, so callers need not test for 0.
        if (mode == YL_FILE_MODE_READ) {
            streamDataErrorFile(path, "Failed to open file");
        }
        streamFatalFile(path, "Failed to open file");
    }
    return handle;
}

YlFileInfo fileInfoOrStop(const char* path) {
    // One stat with a single retry, the path checks included.
    YlFileInfo info;
    switch (ylFile_readInfo(path, &info)) {
        case YL_FILE_OK:
            break;
        case YL_FILE_INVALID_PATH:
            // No break is needed, as this call does not come back.
            streamDataErrorFile(path, "Invalid path");
        default:
            streamDataErrorFile(path, "Path not found");
    }
    if (info.isDirectory) {
        streamDataErrorFile(path, "File is a directory");
    }
    return info;
}

// ---- FileSource -----------------------------------------------------------------

FileSource::FileSource(const char* path) {
    open(path);
}

FileSource::FileSource(StringViewZ path) {
    open(path.data);
}

FileSource::~FileSource() {
    close();
}

void FileSource::open(const char* path) {
    // The stat comes before the open, so a bad path or a directory gets its own message. A file
    // that grows later is still reported with this size.
    fileSize = int64_t(fileInfoOrStop(path).size);
    handle = openOrStop(path, YL_FILE_MODE_READ);
    position = 0;
}

int FileSource::close() {
    closeHandle(handle);
    position = 0;
    fileSize = 0;
    return 0;
}

int64_t FileSource::size() const {
    return fileSize;
}

int FileSource::implRead(void* dst, uint64_t* n) {
    // The offset is passed with each call and position is not changed here; n carries the wanted
    // count in and the call's count out.
    return ylFile_read(dst, n, uint64_t(position), handle);
}

// ---- BufferedFileSource -----------------------------------------------------------

BufferedFileSource::BufferedFileSource(const char* path) {
    open(path);
}

BufferedFileSource::BufferedFileSource(StringViewZ path) {
    open(path.data);
}

BufferedFileSource::~BufferedFileSource() {
    close();
}

void BufferedFileSource::open(const char* path) {
    file.open(path);
}

int BufferedFileSource::close() {
    file.close();
    // Without an emptied window, a later open could be served bytes of the previous file.
    bufferStart = 0;
    bufferLength = 0;
    return 0;
}

int64_t BufferedFileSource::size() const {
    return file.fileSize;
}

const uint8_t* BufferedFileSource::getBlockPtr(int64_t pos, uint64_t* n) {
    // With a count of 0 a file that has any bytes must lie in the window as a whole, so only pos 0
    // of a file of at most 16384 bytes can succeed.
    uint64_t wanted = *n != 0 ? *n : uint64_t(size());
    int64_t windowEnd = bufferStart + bufferLength;
    // pos is compared with the window's end first, so the unsigned difference cannot wrap. With a
    // window from 1000 to 17384, pos 2000 and 500 bytes wanted, the caller gets a pointer 1000
    // bytes into the buffer and a count of 15384.
    if (pos < bufferStart || pos > windowEnd || wanted > uint64_t(windowEnd - pos)) {
        *n = 0;
        return nullptr;
    }
    *n = uint64_t(windowEnd - pos);
    return buffer + (pos - bufferStart);
}

int BufferedFileSource::implRead(void* dst, uint64_t* n) {
    int result = 0;
    int64_t end = size();
    // A position beyond the end gives 0 here instead of a huge unsigned number.
    uint64_t available = position < end ? uint64_t(end - position) : 0;
    uint64_t want = *n;
    // The request is cut to what the file has left and 1 reports the short read: at position 90 of
    // a 100-byte file, a request for 20 becomes 10.
    if (want > available) {
        want = available;
        *n = available;
        result = 1;
    }
    if (want == 0) {
        return result;
    }
    if (want >= uint64_t(k_windowSize)) {
        file.seek(position);
        file.readBlock(dst, want);
        return result;
    }
    // A request that is only partly inside the window reloads it from position. With a window from
    // 0 to 16384, 10 bytes at 16380 would end at 16390, so the new window starts at 16380.
    if (position < bufferStart || position + int64_t(want) > bufferStart + bufferLength) {
        // want is already below the window size and within the file, so k is at least want and the
        // copy below stays inside the loaded bytes.
        int64_t k = end - position < k_windowSize ? end - position : k_windowSize;
        bufferStart = position;
        // The window counts as empty while it is being refilled; if the read is abandoned midway,
        // no stale bytes pass for the new range.
        bufferLength = 0;
        file.seek(position);
        file.readBlock(buffer, uint64_t(k));
        bufferLength = k;
    }
    memcpy(dst, buffer + (position - bufferStart), want);
    return result;
}

// ---- FileSink ---------------------------------------------------------------------

FileSink::FileSink(const char* path, Mode mode) {
    open(path, mode);
}

FileSink::FileSink(YlFileHandle adopted) : handle(adopted) {}

FileSink::~FileSink() {
    close();
}

void FileSink::open(const char* path, Mode mode) {
    YlFileMode fileMode = mode == Write ? YL_FILE_MODE_WRITE : YL_FILE_MODE_APPEND;
    // Meant for a sink that holds no handle, since the field is overwritten without closing what
    // it held.
    if (ylFile_open(path, fileMode, &handle) == YL_FILE_OK) {
        return;
    }
    ylLog_format(0, YL_LOG_WARNING, "Unable to open '%s', will retry", path);
    ylThread_sleep(100);
    // fileMode is never the read mode here, so a second failure takes the fatal branch of
    // openOrStop.
    handle = openOrStop(path, fileMode);
}

int FileSink::close() {
    closeHandle(handle);
    position = 0;
    return 0;
}

YlFileHandle FileSink::release() {
    YlFileHandle released = handle;
    // The caller must now close the handle; with 0 left here, the destructor will not.
    handle = 0;
    return released;
}

void FileSink::swap(FileSink& other) {
    YlFileHandle mine = handle;
    handle = other.handle;
    other.handle = mine;
}

void FileSink::flush() {
    if (ylFile_flush(handle) != YL_FILE_OK) {
        // The file layer returns right after the failed fsync, so errno is its.
        int error = errno;
        char text[128];
        ylErr_str(error, text, sizeof(text));
        ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__, "%s: %s (%d)", "fsync", text, error);
    }
}

uint64_t FileSink::implWrite(const void* src, uint64_t n) {
    const uint8_t* bytes = static_cast<const uint8_t*>(src);
    uint64_t done = 0;
    while (done < n) {
        // Each pass offers everything that is left. If a call for 100 bytes fails after taking 60,
        // done becomes 60 and the next call offers the remaining 40 from there; if that one leaves
        // its count at 40, the result is 60.
        uint64_t chunk = n - done;
        if (ylFile_write(bytes + done, &chunk, handle) == YL_FILE_OK) {
            return n;
        }
        // A failing call leaves the count as it was; a short write lowers it.
        if (chunk == 0 || chunk == n - done) {
            break;
        }
        done += chunk;
    }
    return done;
}

// ---- FilePtr -----------------------------------------------------------------------

FilePtr::FilePtr(YlFileHandle adopted) : handle(adopted) {}

FilePtr::FilePtr(const char* path, YlFileMode mode) : handle(0) {
    open(path, mode);
}

FilePtr::~FilePtr() {
    close();
}

bool FilePtr::tryOpen(const char* path, YlFileMode mode) {
    return ylFile_open(path, mode, &handle) == YL_FILE_OK;
}

void FilePtr::open(const char* path, YlFileMode mode) {
    handle = openOrStop(path, mode);
}

int FilePtr::close() {
    closeHandle(handle);
    return 0;
}

YlFileHandle FilePtr::release() {
    YlFileHandle released = handle;
    handle = 0;
    return released;
}

} // namespace yorla
