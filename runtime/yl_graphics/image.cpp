#include <climits>
#include <cstdlib>
#include <cstring>

#include "yl_core/byte_stream.h"
#include "yl_graphics/bitmap.h"
#include "yl_runtime/yl_error.h"

#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

namespace yorla {

namespace {

constexpr uint64_t k_qoiHeaderSize = 14;
constexpr uint64_t k_qoiEndSize = 8;

uint64_t readBigEndian32(const uint8_t* p) {
    return uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3];
}

} // namespace

bool imageLoader_load(ByteSource& source, RGBABitmap& bitmap) {
    int64_t size = source.size();
    uint64_t available = size > 0 ? static_cast<uint64_t>(size) : 0;
    const uint8_t* bytes = source.getBlockPtr(0, &available);
    if (!bytes) {
        ylErr_callFatalHandler("", 0, "Can't read from this source");
    }
    // The decoder takes an int size: a larger block is no image it could read.
    if (available > INT_MAX) {
        return false;
    }
    // Each chunk gives at most 62 pixels (a run), and the decoder makes the
    // size the header states out of whatever bytes there are: a size the
    // chunks cannot fill is refused before it is reserved.
    if (available >= k_qoiHeaderSize + k_qoiEndSize) {
        uint64_t width = readBigEndian32(bytes + 4);
        uint64_t height = readBigEndian32(bytes + 8);
        if (width * height > (available - k_qoiHeaderSize - k_qoiEndSize) * 62) {
            return false;
        }
    }
    qoi_desc desc;
    void* decoded = qoi_decode(bytes, static_cast<int>(available), &desc, 4);
    if (!decoded) {
        return false;
    }
    int width = static_cast<int>(desc.width);
    int height = static_cast<int>(desc.height);
    bitmap.resize(width, height, bitmap.allocator);
    memcpy(bitmap.pixels, decoded, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    free(decoded);
    return true;
}

bool imageLoader_save(ByteSink& sink, const RGBABitmap& bitmap) {
    if (!bitmap.pixels || bitmap.width <= 0 || bitmap.height <= 0) {
        return false;
    }
    qoi_desc desc;
    desc.width = static_cast<unsigned>(bitmap.width);
    desc.height = static_cast<unsigned>(bitmap.height);
    desc.channels = 4;
    desc.colorspace = QOI_SRGB;
    int length = 0;
    void* encoded = qoi_encode(bitmap.pixels, &desc, &length);
    if (!encoded) {
        return false;
    }
    uint64_t taken = length > 0 ? sink.writeBlock(encoded, static_cast<uint64_t>(length)) : 0;
    free(encoded);
    // A sink that took less holds a cut image.
    return taken == static_cast<uint64_t>(length);
}

} // namespace yorla
