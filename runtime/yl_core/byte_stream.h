// The two stream interfaces every reader and writer of bytes is written
// against (a random-access source with a known size, a sink that counts what
// it took) and their in-memory kinds. Failures that cannot be recovered stop
// the program ("Read error", "Write error"). A stream is used by one thread at
// a time.
#pragma once

#include <cstdint>

#include "yl_core/string_view.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

class ByteSource {
public:
    virtual int64_t size() const = 0;
    // Bytes from pos readable in place, with *n set to how many; the default
    // has none (null, *n = 0).
    virtual const uint8_t* getBlockPtr(int64_t pos, uint64_t* n);
    virtual ~ByteSource();
    // Copies up to *n bytes from position to dst and sets *n to the count
    // copied; returns 0 or a read result code (1 end of file, 2 disk failure,
    // 4 invalid handle, others without a text). Does not move position.
    virtual int implRead(void* dst, uint64_t* n) = 0;

    // Exactly n bytes: position moves by what was copied, and anything short
    // of success stops the program with "Read error".
    ByteSource& read(void* dst, uint64_t n);
    // What is there, up to n bytes (none from a position at or past the end);
    // returns the count. A failing read stops with "Read error".
    uint64_t readBlock(void* dst, uint64_t n);
    // Moves on by n, not beyond the size.
    void ignore(int64_t n);
    // Unchecked: a position past the end reads nothing.
    void seek(int64_t p);
    void setPosition(int64_t p);
    // Steps back one byte; the byte before the position is the one read, so c
    // is not used.
    void putback(char c);
    // True at the size exactly (not past it).
    bool eof() const;
    // The size; a negative one stops with "File too large for buffer on this platform".
    int64_t sizeForBuffer() const;

    int64_t position = 0;
};

class ByteSink {
public:
    // The default has nothing to flush.
    virtual void flush();
    virtual ~ByteSink();
    // Hands n bytes to the target; returns how many it took. Does not move position.
    virtual uint64_t implWrite(const void* src, uint64_t n) = 0;

    // All n bytes, or the program stops with "Write error" (after position
    // moved by what was taken).
    ByteSink& write(const void* src, uint64_t n);
    // Returns what the target took, without a check.
    uint64_t writeBlock(const void* src, uint64_t n);
    // Zero bytes until position is a multiple of a (0 counts as 1); a byte not
    // taken stops with "Write error".
    void align(uint64_t a);
    // On a buffer sink the next write lands at offset p.
    void resetPosition(int64_t p);

    int64_t position = 0;
};

// Reads a caller-owned range of memory in place.
class BufferedSource : public ByteSource {
public:
    BufferedSource(const void* data, int64_t size);
    BufferedSource(const void* begin, const void* end);

    int64_t size() const override;
    // data + pos with *n = the bytes to the end, when [pos, pos + *n) lies
    // inside; otherwise null and 0.
    const uint8_t* getBlockPtr(int64_t pos, uint64_t* n) override;
    // Short of the bytes asked: the count copied and 1 (end of file).
    int implRead(void* dst, uint64_t* n) override;
    // Does nothing; returns 0.
    virtual int implSeek(int64_t pos);

    // Position, data and size all zero.
    void reset();
    // data + position, then moves on by n but not beyond the size.
    const uint8_t* bump(uint64_t n);

    const uint8_t* data = nullptr; // not owned
    int64_t dataSize = 0;

protected:
    BufferedSource() = default;
};

// Reads a text in memory.
class StringSource : public BufferedSource {
public:
    // The empty text.
    StringSource();
    // The text without its NUL.
    explicit StringSource(const char* text);
    StringSource(const char* begin, const char* end);

    // Checks nothing.
    void assertZeroTerminated() const;
};

// Reads a file mapped into memory, in place. Owns the mapping.
class MemoryMappedSource : public BufferedSource {
public:
    // Closed: reads nothing until open.
    MemoryMappedSource() = default;
    // Maps the file's first n bytes (n <= 0, or more than the file holds: the
    // whole file); failure stops the program with "Couldn't map file to
    // memory (%d)" and " (in %s)" with the path. A 0-byte file opens with size
    // 0 and maps nothing.
    MemoryMappedSource(const char* path, int64_t n);
    MemoryMappedSource(StringViewZ path, int64_t n);
    ~MemoryMappedSource() override;
    MemoryMappedSource(const MemoryMappedSource&) = delete;
    MemoryMappedSource& operator=(const MemoryMappedSource&) = delete;

    // For a closed source: an earlier mapping is not released.
    void open(const char* path, int64_t n);
    // Releases the mapping; position, data and size become 0.
    void close();
};

// Writes into a caller-owned buffer of fixed capacity.
class BufferedSink : public ByteSink {
public:
    BufferedSink(void* buffer, uint64_t capacity);

    // Takes what fits from position on; without a buffer after making room the
    // program stops with "Failed to allocate output buffer".
    uint64_t implWrite(const void* src, uint64_t n) override;
    // Makes room for n bytes from the buffer's start if it can; returns the
    // capacity now available (the fixed capacity here).
    virtual uint64_t implReserve(uint64_t n);

    // Negative once position is past the capacity.
    int64_t bytesLeft() const;
    void reset();
    uint64_t reserve(uint64_t n);
    // Room for n bytes at position for the caller to fill: moves on by n and
    // returns where they go, or null when there is no room.
    void* bump(uint64_t n);

    void* buffer = nullptr; // not owned here
    uint64_t capacity = 0;

protected:
    BufferedSink() = default;
};

// Collects what is written in a buffer grown through an allocator to exactly
// the bytes needed. Owns the buffer while its allocator is set; a copy shares
// the buffer, owns nothing and never grows it.
class StringSink : public BufferedSink {
public:
    // Empty; a null allocator becomes the default allocator at the first growth.
    explicit StringSink(YlAllocator* allocator = nullptr);
    // Shallow: the same buffer, position and capacity, no allocator.
    StringSink(const StringSink& other);
    StringSink& operator=(const StringSink&) = delete;
    ~StringSink() override;

    // The bytes written so far; the empty text without a buffer.
    StringView string() const;
    // Position 0, buffer kept.
    void clear();
    bool isEmpty() const;
    uint64_t length() const;
    // The text with a NUL after it (not counted; position stays). A copy
    // without room for the NUL stops with "Write error".
    char* cString();
    void setAllocator(YlAllocator* allocator);
    // Releases an owned buffer; position, buffer and capacity become 0.
    void dispose();

    // Grows to exactly n bytes, trying the allocator's resize first. A sink
    // holding a buffer it does not own keeps its capacity.
    uint64_t implReserve(uint64_t n) override;

    YlAllocator* allocator;
};

} // namespace yorla
