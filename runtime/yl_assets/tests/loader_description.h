// What a loader says of itself, compared field by field.
#pragma once

#include <cstdint>
#include <ostream>

#include "yl_assets/asset_loader.h"

struct LoaderRow {
    uint64_t type;
    uint64_t stateSize;
    bool gpuStep;
    bool streaming;

    bool operator==(const LoaderRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const LoaderRow& row) {
    return out << std::hex << "{0x" << row.type << std::dec << ", " << row.stateSize << ", gpuStep "
               << row.gpuStep << ", streaming " << row.streaming << "}";
}

// The loader's row, checking that it gives the native format.
inline LoaderRow rowOf(const yorla::AssetLoader& loader) {
    yorla::AssetLoaderDescription description = yorla::assetLoader_describe(loader);
    EXPECT_EQ(description.format, yorla::AssetLoaderDescription::NATIVE);
    return {description.assetType, description.stateSize, description.gpuStep, description.streaming};
}
