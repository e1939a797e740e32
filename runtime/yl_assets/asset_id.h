// Asset identifiers: the MurmurHash64A (seed 0) of an asset's path, taken
// byte for byte (no case folding, no separator change, no NUL). 0 is no asset.
#pragma once

#include <cstdint>

namespace yorla {

struct AssetID {
    uint64_t value = 0;

    constexpr AssetID() = default;
    constexpr AssetID(uint64_t id) : value(id) {}

    // The id of the bytes [begin, end); a null end runs to the NUL.
    static AssetID fromPath(const char* begin, const char* end = nullptr);
    // Whether a 32-bit hash looks real: not a fill pattern (0xCCCCCCCC,
    // 0xCDCDCDCD, 0xFFFFFFFF), not below 0x10000, a non-zero low half and more
    // than three bits set.
    static bool isGoodHash(uint32_t value);

    constexpr bool isValid() const { return value != 0; }
    constexpr bool operator==(const AssetID&) const = default;
};

static_assert(sizeof(AssetID) == 8);

} // namespace yorla
