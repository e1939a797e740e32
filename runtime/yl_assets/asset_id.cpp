/*
 * Derives asset ids from paths and screens out 32-bit values too regular to be hashes.
 */
#include "yl_assets/asset_id.h"

#include <bit>
#include <cstring>

#include "yl_runtime/yl_hash.h"

namespace yorla {

AssetID AssetID::fromPath(const char* begin, const char* end) {
    uint64_t length = end ? uint64_t(end - begin) : strlen(begin);
    return AssetID(ylHash_murmur64(begin, length, 0));
}

bool AssetID::isGoodHash(uint32_t value) {
    if (value == 0xCCCCCCCCu || value == 0xCDCDCDCDu || value == 0xFFFFFFFFu) {
        return false;
    }
    if (value < 0x10000u || (value & 0xFFFFu) == 0) {
        return false;
    }
    // 0x00010001 passes the tests above but has two bits set, so it fails here.
    return std::popcount(value) > 3;
}

} // namespace yorla
