/*
 * Copies between streams block by block, compares a source's leading bytes, and sets up a memory
 * input that turns into endless zeros. implRead leaves a source's position alone, so the peek
 * needs no rewind, while the copy advances both positions itself. The memory input changes state
 * by swapping its refill callback.
 */
#include "yl_core/binary_io.h"

#include <cstring>

#include "yl_core/stream_internal.h"

namespace yorla {

namespace {

constexpr uint64_t k_peekSize = 16;
constexpr uint64_t k_copyBlock = 16384;
constexpr uint64_t k_zeroRun = 256;

const uint8_t s_zeros[k_zeroRun] = {};

int32_t refillZeros(BufferedInput* input, int64_t) {
    input->start = s_zeros;
    input->cursor = s_zeros;
    input->end = s_zeros + k_zeroRun;
    return input->error;
}

int32_t refillMemoryEnd(BufferedInput* input, int64_t hint) {
    // refillZeros never clears the error, so every later refill still reports 1.
    input->error = 1;
    input->refill = refillZeros;
    return refillZeros(input, hint);
}

} // namespace

bool BinaryIO_checkMagicNumber(ByteSource& source, const char* magic, uint64_t n) {
    uint8_t peek[k_peekSize];
    uint64_t count = k_peekSize;
    // implRead never moves the position, so it stays where it was.
    if (source.implRead(peek, &count) != 0) {
        streamDataError("Read error");
    }
    return count >= n && n <= k_peekSize && memcmp(peek, magic, n) == 0;
}

uint64_t BinaryIO_copyBlockwise(ByteSink& sink, ByteSource& source, uint64_t n) {
    uint8_t block[k_copyBlock];
    uint64_t copied = 0;
    while (copied < n) {
        const uint64_t want = n - copied < k_copyBlock ? n - copied : k_copyBlock;
        const int64_t left = source.size() - source.position;
        uint64_t k = left <= 0 ? 0 : (uint64_t(left) < want ? uint64_t(left) : want);
        uint64_t written = 0;
        if (k > 0) {
            if (source.implRead(block, &k) != 0) {
                streamDataError("Read error");
            }
            // The source moves by all k bytes even when the sink takes fewer, so after a short
            // write it stands past the copied count.
            source.position += int64_t(k);
            written = sink.implWrite(block, k);
            sink.position += int64_t(written);
        }
        copied += written;
        // Comparing with want, not k, also ends the copy when the source runs dry: with n = 20000
        // and 18000 bytes left, 16384 are copied, then 1616 where 3616 were wanted.
        if (written != want) {
            break;
        }
    }
    return copied;
}

uint64_t BinaryIO_copyBlockwise(ByteSink& sink, ByteSource& source) {
    const int64_t size = source.size();
    return BinaryIO_copyBlockwise(sink, source, size > 0 ? uint64_t(size) : 0);
}

BufferedInput BufferedInput_makeMemoryStream(const void* data, uint64_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return BufferedInput{bytes, bytes + size, bytes, 0, refillMemoryEnd, 0};
}

} // namespace yorla
