/*
 * Moves bytes between callers and memory, mapped files or growable buffers. The read and write
 * calls hand the bytes to the virtual implRead or implWrite, move position by the count reported
 * and only then stop the program on a failure, so an implementation must leave position alone.
 * Buffer sinks add a second hook, implReserve, which may replace the buffer, so room is asked for
 * first and the buffer pointer read afterwards. In StringSink a non-null allocator marks ownership
 * of the buffer, and a copy has none.
 */
#include "yl_core/byte_stream.h"

#include <sys/stat.h>
#include <cstdio>
#include <cstring>

#include "yl_core/stream_internal.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_vmem.h"

namespace yorla {

void streamFatal(const char* message) {
    ylErr_callFatalHandlerUnformatted("", 0, message);
}

// The file is named whole after the message, in the error channel's room: an
// exception's 224 bytes would leave out a long path.
void streamFatalFile(const char* path, const char* message) {
    if (!path || !path[0]) {
        ylErr_callFatalHandlerUnformatted("", 0, message);
    }
    ylErr_callFatalHandler("", 0, "%s (in %s)", message, path);
}

void streamDataError(const char* message) {
    ylErr_callDataErrorHandler("%s", message);
}

void streamDataErrorFile(const char* path, const char* message) {
    if (!path || !path[0]) {
        ylErr_callDataErrorHandler("%s", message);
    }
    ylErr_callDataErrorHandler("%s (in %s)", message, path);
}

namespace {

// Bytes from position to the end; 0 at or past the end.
uint64_t bytesAfter(int64_t position, int64_t size) {
    // Compared before subtracting: with position 12 and size 10 the difference is -2, which as an
    // unsigned count would be enormous.
    return position < size ? uint64_t(size - position) : 0;
}

uint64_t smaller(uint64_t a, uint64_t b) {
    return a < b ? a : b;
}

} // namespace

// ---- ByteSource ---------------------------------------------------------------

const uint8_t* ByteSource::getBlockPtr(int64_t, uint64_t* n) {
    *n = 0;
    return nullptr;
}

ByteSource::~ByteSource() = default;

ByteSource& ByteSource::read(void* dst, uint64_t n) {
    if (n == 0) {
        return *this;
    }
    int result = implRead(dst, &n);
    position += int64_t(n);
    if (result != 0) {
        streamDataError("Read error");
    }
    return *this;
}

uint64_t ByteSource::readBlock(void* dst, uint64_t n) {
    // Clamping first keeps the end of the data from counting as a failure: with size 10, position
    // 8 and n 5, implRead is asked for just 2 bytes.
    uint64_t k = smaller(n, bytesAfter(position, size()));
    if (k == 0) {
        return 0;
    }
    uint64_t copied = k;
    int result = implRead(dst, &copied);
    position += int64_t(copied);
    if (result != 0) {
        streamDataError("Read error");
    }
    return k;
}

void ByteSource::ignore(int64_t n) {
    int64_t end = size();
    // Testing against the remaining distance avoids the overflow that position + n could have for
    // a huge n. With size 10 and position 4, n 3 gives 7 and n 100 gives 10.
    position = n > end - position ? end : position + n;
}

void ByteSource::seek(int64_t p) {
    position = p;
}

void ByteSource::setPosition(int64_t p) {
    position = p;
}

void ByteSource::putback(char) {
    position -= 1;
}

bool ByteSource::eof() const {
    return position == size();
}

int64_t ByteSource::sizeForBuffer() const {
    int64_t n = size();
    if (n < 0) {
        streamFatal("File too large for buffer on this platform");
    }
    return n;
}

// ---- ByteSink -----------------------------------------------------------------

// Nothing to flush in the base.
void ByteSink::flush() {}

ByteSink::~ByteSink() = default;

ByteSink& ByteSink::write(const void* src, uint64_t n) {
    if (n == 0) {
        return *this;
    }
    uint64_t k = implWrite(src, n);
    position += int64_t(k);
    if (k != n) {
        streamFatal("Write error");
    }
    return *this;
}

uint64_t ByteSink::writeBlock(const void* src, uint64_t n) {
    if (n == 0) {
        return 0;
    }
    uint64_t k = implWrite(src, n);
    position += int64_t(k);
    return k;
}

void ByteSink::align(uint64_t a) {
    // A remainder by 0 is undefined, so 0 is treated as 1, for which the loop does not run. With
    // position 13 and a 8, three zeros bring it to 16.
    if (a == 0) {
        a = 1;
    }
    static const uint8_t zero = 0;
    while (uint64_t(position) % a != 0) {
        if (implWrite(&zero, 1) != 1) {
            streamFatal("Write error");
        }
        position += 1;
    }
}

void ByteSink::resetPosition(int64_t p) {
    position = p;
}

// ---- BufferedSource -----------------------------------------------------------

BufferedSource::BufferedSource(const void* data, int64_t size)
    : data(static_cast<const uint8_t*>(data)), dataSize(size) {}

BufferedSource::BufferedSource(const void* begin, const void* end)
    : data(static_cast<const uint8_t*>(begin)),
      dataSize(static_cast<const uint8_t*>(end) - static_cast<const uint8_t*>(begin)) {}

int64_t BufferedSource::size() const {
    return dataSize;
}

const uint8_t* BufferedSource::getBlockPtr(int64_t pos, uint64_t* n) {
    // On entry n is the least the caller needs, on success all there is: with size 10 and pos 4,
    // asking for 2 yields 6 and asking for 7 yields null. The separate test of pos matters for a
    // request of 0 bytes, which is allowed at the end but not past it.
    if (pos < 0 || *n > bytesAfter(pos, dataSize) || pos > dataSize) {
        *n = 0;
        return nullptr;
    }
    *n = uint64_t(dataSize - pos);
    return data + pos;
}

int BufferedSource::implRead(void* dst, uint64_t* n) {
    uint64_t available = bytesAfter(position, dataSize);
    uint64_t k = smaller(*n, available);
    // After reset data is null, and memcpy must not be given a null pointer even for 0 bytes.
    if (k != 0) {
        memcpy(dst, data + position, k);
    }
    if (k < *n) {
        *n = k;
        return 1;
    }
    return 0;
}

int BufferedSource::implSeek(int64_t) {
    return 0;
}

void BufferedSource::reset() {
    position = 0;
    data = nullptr;
    dataSize = 0;
}

const uint8_t* BufferedSource::bump(uint64_t n) {
    // The start is clamped to the end of the data. With size 10, position 8 and n 5 the caller
    // gets data + 8 and position 10, so only the change in position tells that 2 bytes were there.
    int64_t at = position < dataSize ? position : dataSize;
    position = at + int64_t(smaller(n, bytesAfter(at, dataSize)));
    return data + at;
}

// ---- StringSource -------------------------------------------------------------

namespace {
const char k_emptyText[1] = {0};
}

// The cast picks the size constructor; a plain 0 would also convert to a null end pointer and make
// the call ambiguous.
StringSource::StringSource() : BufferedSource(k_emptyText, int64_t(0)) {}

StringSource::StringSource(const char* text) : BufferedSource(text, int64_t(strlen(text))) {}

StringSource::StringSource(const char* begin, const char* end)
    : BufferedSource(static_cast<const void*>(begin), static_cast<const void*>(end)) {}

// The text is a range with a known size; nothing depends on a NUL after it.
void StringSource::assertZeroTerminated() const {}

// ---- MemoryMappedSource ---------------------------------------------------------

MemoryMappedSource::MemoryMappedSource(const char* path, int64_t n) {
    open(path, n);
}

MemoryMappedSource::MemoryMappedSource(StringViewZ path, int64_t n) {
    open(path.data, n);
}

MemoryMappedSource::~MemoryMappedSource() {
    close();
}

void MemoryMappedSource::open(const char* path, int64_t n) {
    // An empty range cannot be mapped; an empty file still opens, over the
    // shared empty text.
    struct stat info;
    // Only a regular file's size is used to limit n; a path that cannot be examined, or another
    // kind of file, goes on to the mapping call with n as given.
    bool regular = path != nullptr && stat(path, &info) == 0 && S_ISREG(info.st_mode);
    // Pages mapped past the file's end fault on the first read (SIGBUS): a
    // request for more than the file holds maps what it holds.
    if (regular && n > info.st_size) {
        n = info.st_size;
    }
    // The clamp above has already brought n to 0 for an empty file, so a request for 50 bytes of
    // one lands here too.
    if (regular && n <= 0 && info.st_size == 0) {
        position = 0;
        data = reinterpret_cast<const uint8_t*>(ylMemory_emptyText);
        dataSize = 0;
        return;
    }
    YlMappedFile mapped =
        ylMemory_mapFileToMemory(path, 0, uint64_t(n > 0 ? n : 0), ylMemory_defaultAllocator());
    if (mapped.code != YL_MAP_OK) {
        char message[64];
        snprintf(message, sizeof(message), "Couldn't map file to memory (%d)", mapped.code);
        streamDataErrorFile(path, message);
    }
    position = 0;
    data = static_cast<const uint8_t*>(mapped.address);
    dataSize = int64_t(mapped.size);
}

void MemoryMappedSource::close() {
    if (data != nullptr) {
        ylMemory_unmapFileFromMemory(const_cast<uint8_t*>(data), uint64_t(dataSize));
    }
    position = 0;
    data = nullptr;
    dataSize = 0;
}

// ---- BufferedSink ---------------------------------------------------------------

BufferedSink::BufferedSink(void* buffer, uint64_t capacity) : buffer(buffer), capacity(capacity) {}

uint64_t BufferedSink::implWrite(const void* src, uint64_t n) {
    if (position < 0) {
        return 0;
    }
    uint64_t start = uint64_t(position);
    uint64_t available = implReserve(start + n);
    if (buffer == nullptr) {
        streamFatal("Failed to allocate output buffer");
    }
    // With capacity 10 and position 8, a write of 5 takes 2; a position past the capacity, which
    // resetPosition allows, takes 0.
    uint64_t k = available >= start + n ? n : (available > start ? available - start : 0);
    if (k != 0) {
        memcpy(static_cast<uint8_t*>(buffer) + start, src, k);
    }
    return k;
}

uint64_t BufferedSink::implReserve(uint64_t) {
    return capacity;
}

int64_t BufferedSink::bytesLeft() const {
    return int64_t(capacity) - position;
}

void BufferedSink::reset() {
    position = 0;
}

uint64_t BufferedSink::reserve(uint64_t n) {
    return implReserve(n);
}

void* BufferedSink::bump(uint64_t n) {
    if (position < 0) {
        return nullptr;
    }
    uint64_t start = uint64_t(position);
    // All or nothing, unlike implWrite: with a fixed capacity of 10 and position 8, a request for
    // 5 gets null and position stays at 8. The pointer returned holds only until the buffer next
    // grows.
    if (implReserve(start + n) < start + n) {
        return nullptr;
    }
    position += int64_t(n);
    return static_cast<uint8_t*>(buffer) + start;
}

// ---- StringSink -----------------------------------------------------------------

StringSink::StringSink(YlAllocator* allocator) : allocator(allocator) {}

StringSink::StringSink(const StringSink& other)
    : BufferedSink(other.buffer, other.capacity), allocator(nullptr) {
    position = other.position;
}

StringSink::~StringSink() {
    dispose();
}

StringView StringSink::string() const {
    if (buffer == nullptr) {
        return StringView();
    }
    return StringView(static_cast<const char*>(buffer), uint64_t(position));
}

void StringSink::clear() {
    position = 0;
}

bool StringSink::isEmpty() const {
    return position == 0;
}

uint64_t StringSink::length() const {
    return uint64_t(position);
}

char* StringSink::cString() {
    uint64_t end = uint64_t(position);
    // The NUL may make the buffer grow, so earlier pointers into it can go stale. Position does
    // not count it, so the next write lands over it.
    uint64_t available = implReserve(end + 1);
    if (buffer == nullptr) {
        streamFatal("Failed to allocate output buffer");
    }
    if (available < end + 1) {
        streamFatal("Write error");
    }
    char* text = static_cast<char*>(buffer);
    text[end] = 0;
    return text;
}

void StringSink::setAllocator(YlAllocator* newAllocator) {
    // Ownership follows the allocator: a non-null one will later resize and free the current
    // buffer, so it must be able to release that buffer; null makes the sink a non-owner.
    allocator = newAllocator;
}

void StringSink::dispose() {
    if (buffer != nullptr && allocator != nullptr) {
        ylAllocator_freeSize(allocator, buffer, capacity);
    }
    position = 0;
    buffer = nullptr;
    capacity = 0;
}

uint64_t StringSink::implReserve(uint64_t n) {
    if (capacity >= n) {
        return capacity;
    }
    if (allocator == nullptr) {
        if (buffer != nullptr) {
            // A copy: the buffer belongs to another sink.
            return capacity;
        }
        allocator = ylMemory_defaultAllocator();
    }
    constexpr uint64_t k_alignment = 16;
    void* grown = nullptr;
    if (buffer != nullptr) {
        // When the resize gives null the old block is still in use: it is copied into a new one
        // and freed only then, with its old capacity as the size.
        grown = ylAllocator_resizeAlloc(allocator, buffer, capacity, n);
        if (grown == nullptr) {
            grown = ylAllocator_alloc(allocator, n, k_alignment);
            if (grown != nullptr) {
                memcpy(grown, buffer, capacity);
                ylAllocator_freeSize(allocator, buffer, capacity);
            }
        }
    } else {
        grown = ylAllocator_alloc(allocator, n, k_alignment);
    }
    // A failed growth leaves no buffer; the write then stops the program.
    buffer = grown;
    // Exactly n, since capacity is the size handed back when the buffer is resized or freed.
    // Writes of 10 and then 5 bytes give capacities 10 and 15, with a growth each time.
    capacity = n;
    return n;
}

} // namespace yorla
