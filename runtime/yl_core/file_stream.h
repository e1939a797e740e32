// Sources and sinks over file descriptors, and an owning file-handle holder.
// Opening failures stop the program with the message and " (in %s)" with the
// path; closing failures with "Failed to close file". An object is used by one
// thread at a time.
#pragma once

#include <cstdint>

#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_filesystem.h"

namespace yorla {

// Reads a file by positioned reads at its own position, so sources never share
// a descriptor offset. Reading at or past the end is not an error: read
// advances by the bytes read and leaves the rest of the destination as it was.
class FileSource : public ByteSource {
public:
    FileSource() = default;
    explicit FileSource(const char* path);
    explicit FileSource(StringViewZ path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // For a closed source. Stops the program with "Invalid path" (empty, or
    // 1024 bytes or more), "Path not found", "File is a directory" or
    // "Failed to open file". The size is taken here, once.
    void open(const char* path);
    // Returns 0; position, handle and size become 0.
    int close();

    int64_t size() const override;
    int implRead(void* dst, uint64_t* n) override;

    YlFileHandle handle = 0;
    int64_t fileSize = 0;
};

// Reads a file through a 16 KiB window: smaller reads are served from it (one
// file read per window), reads of 16 KiB or more go straight to the file and
// leave the window as it was.
class BufferedFileSource : public ByteSource {
public:
    static constexpr int64_t k_windowSize = 16384;

    BufferedFileSource() = default;
    explicit BufferedFileSource(const char* path);
    explicit BufferedFileSource(StringViewZ path);
    ~BufferedFileSource() override;
    BufferedFileSource(const BufferedFileSource&) = delete;
    BufferedFileSource& operator=(const BufferedFileSource&) = delete;

    // Opens the embedded file only: for a fresh object.
    void open(const char* path);
    // Closes the file and empties the window; the position stays.
    int close();

    int64_t size() const override;
    // Inside the window only: the bytes asked for (*n, or the whole file for
    // 0) must lie in it; *n becomes the bytes to the window's end.
    const uint8_t* getBlockPtr(int64_t pos, uint64_t* n) override;
    int implRead(void* dst, uint64_t* n) override;

    FileSource file; // its position is where the last file read ended
    uint8_t buffer[k_windowSize];
    int64_t bufferStart = 0;
    int64_t bufferLength = 0; // 0: empty
};

// Writes a file. A failed open warns "Unable to open '%s', will retry", waits
// 100 ms and tries once more before it stops the program.
class FileSink : public ByteSink {
public:
    enum Mode : int32_t {
        Write = 0,  // creates or truncates
        Append = 1, // an existing file only
    };

    FileSink() = default;
    FileSink(const char* path, Mode mode);
    // Adopts an open handle.
    explicit FileSink(YlFileHandle handle);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void open(const char* path, Mode mode);
    // Returns 0; handle and position become 0.
    int close();
    // Hands the handle over without closing it.
    YlFileHandle release();
    // Exchanges the handles only.
    void swap(FileSink& other);

    // Synchronises the file to storage (not standard output or error); a
    // failure is logged and otherwise ignored.
    void flush() override;
    // Writes until every byte is taken; only a failing call ends it short.
    uint64_t implWrite(const void* src, uint64_t n) override;

    YlFileHandle handle = 0;
};

// Closes the handle it holds.
class FilePtr {
public:
    // Adopts the handle (0: empty).
    explicit FilePtr(YlFileHandle handle = 0);
    // Opens or stops the program with "Failed to open file".
    FilePtr(const char* path, YlFileMode mode);
    ~FilePtr();
    FilePtr(const FilePtr&) = delete;
    FilePtr& operator=(const FilePtr&) = delete;

    // For an empty holder: a held handle is not closed first. False (and
    // handle 0) when the file does not open; no message of its own.
    bool tryOpen(const char* path, YlFileMode mode);
    // For an empty holder; stops the program with "Failed to open file".
    void open(const char* path, YlFileMode mode);
    int close();
    // Hands the handle over without closing it.
    YlFileHandle release();

    YlFileHandle handle;
};

} // namespace yorla
