/*
 * Forwards each call to the wrapped depot and, except for in-place access, adds the ticks it took
 * to a total for that kind of call. Handles pass through unchanged, so one opened here is the
 * wrapped depot's own. Totals stay in ticks and become microseconds only when the bandwidth or the
 * statistics line is asked for.
 */
#include "yl_assets/depotprofiler.h"

#include <cstring>

#include "yl_core/byte_stream.h"
#include "yl_core/text_writer.h"
#include "yl_runtime/yl_time.h"

namespace yorla {

DepotProfiler::DepotProfiler(Depot* depot_) : depot(depot_) {
    reset();
}

void DepotProfiler::reset() {
    openCount = 0;
    readCount = 0;
    seekCount = 0;
    bytesRead = 0;
    openTime = 0;
    readTime = 0;
    closeTime = 0;
    sizeSeekTime = 0;
}

uint64_t DepotProfiler::getReadBandwidthBytesPerSec() const {
    // Truncating to microseconds makes a read time under 1000 ns count as 0.
    uint64_t readMicros = uint64_t(ylTime_microsFromClocks(readTime));
    // Multiplying first keeps what integer division would drop: 3000 bytes in 2000 microseconds
    // give 1500000, where dividing first would give 1000000.
    return readMicros == 0 ? 0 : bytesRead * 1000000 / readMicros;
}

void DepotProfiler::getStats(char* buffer, uint64_t size) {
    // This zero fill supplies the NUL after the line, since the sink covers only size - 1 bytes.
    memset(buffer, 0, size);
    int64_t micros = ylTime_microsFromClocks(readTime) + ylTime_microsFromClocks(openTime) +
                     ylTime_microsFromClocks(closeTime) + ylTime_microsFromClocks(sizeSeekTime);
    // The last byte is kept for the NUL, so the line is always terminated.
    BufferedSink sink(buffer, size == 0 ? 0 : size - 1);
    TextWriter writer(sink);
    // The engine's formatter flags: ' groups thousands, $$$ scales by 1024
    // with K, M, G, _ drops the space before the suffix.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
    writer.format("Depot stats: %'d files opened, %'d reads, %'d seeks, %_$$$lluB read at %_$$$lluB/s --- "
                  "%3.2fs loading time overall",
                  int(openCount), int(readCount), int(seekCount), (unsigned long long)bytesRead,
                  (unsigned long long)getReadBandwidthBytesPerSec(), double(micros) * 0.000001);
#pragma GCC diagnostic pop
}

AssetHandle DepotProfiler::openAsset(AssetID id) {
    int64_t start = ylTime_clocks();
    AssetHandle handle = depot->openAsset(id);
    openTime += ylTime_clocks() - start;
    // A null handle adds 0: a failed open costs open time but is not counted as a file.
    openCount += !handle.isNull();
    return handle;
}

void DepotProfiler::closeAsset(AssetHandle handle) {
    int64_t start = ylTime_clocks();
    depot->closeAsset(handle);
    closeTime += ylTime_clocks() - start;
}

uint64_t DepotProfiler::readFromAsset(AssetHandle handle, uint64_t n, void* destination) {
    int64_t start = ylTime_clocks();
    uint64_t k = depot->readFromAsset(handle, n, destination);
    readTime += ylTime_clocks() - start;
    ++readCount;
    // Takes the count returned, not the count asked for: a request for 100 bytes that yields 40
    // adds 40.
    bytesRead += k;
    return k;
}

uint64_t DepotProfiler::getAssetSize(AssetHandle handle) const {
    int64_t start = ylTime_clocks();
    uint64_t size = depot->getAssetSize(handle);
    // Size questions have no counter, so this time can grow while the printed number of seeks
    // stays the same.
    sizeSeekTime += ylTime_clocks() - start;
    return size;
}

void DepotProfiler::seekInAsset(AssetHandle handle, int64_t position) {
    int64_t start = ylTime_clocks();
    depot->seekInAsset(handle, position);
    sizeSeekTime += ylTime_clocks() - start;
    ++seekCount;
}

const void* DepotProfiler::getBlockPtr(AssetHandle handle, int64_t position, uint64_t* n) {
    return depot->getBlockPtr(handle, position, n);
}

} // namespace yorla
