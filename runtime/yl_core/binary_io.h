// Small stream utilities: peeking at a source's leading bytes, copying a
// source into a sink in blocks, and a cursor-over-buffer input whose refill
// supplies the next buffer (here over a memory range, then zeros for ever).
#pragma once

#include <cstdint>

#include "yl_core/byte_stream.h"

namespace yorla {

// Reads 16 bytes at the position with implRead (a failure stops with "Read
// error": memory sources and the buffered file source with fewer than 16
// bytes left fail so), leaves the position where it was and returns whether
// the first n bytes read equal magic. Fewer than n bytes read (a file source
// near its end) give false.
bool BinaryIO_checkMagicNumber(ByteSource& source, const char* magic, uint64_t n);

// Copies up to n bytes from the source's position in blocks of 16384 and
// returns the bytes copied. A source that ends early or a sink that takes less
// ends the copy without an error: the caller compares the result with n.
uint64_t BinaryIO_copyBlockwise(ByteSink& sink, ByteSource& source, uint64_t n);
// n = the source's size.
uint64_t BinaryIO_copyBlockwise(ByteSink& sink, ByteSource& source);

struct BufferedInput {
    const uint8_t* start;  // first byte of the current buffer
    const uint8_t* end;    // one past its last byte
    const uint8_t* cursor; // next byte to read
    int32_t error;         // 0 while the input is good
    // Called when the cursor reaches the end: sets up the next buffer and
    // returns error.
    int32_t (*refill)(BufferedInput* input, int64_t hint);
    uint64_t extra;
};

// Reads [data, data + size); once it runs out, error becomes 1 and every refill
// yields 256 zero bytes, so a reader needs no bounds test in its inner loop.
BufferedInput BufferedInput_makeMemoryStream(const void* data, uint64_t size);

} // namespace yorla
