// The records of the asset manifest, the same in memory and in
// "assets.manifest" (little-endian, padding written as zeros).
#pragma once

#include <cstddef>
#include <cstdint>

#include "yl_core/s11n_types.h"

namespace yorla {

// One asset.
struct ManifestEntry {
    char path[256];     // canonical path, NUL-terminated (at most 255 bytes)
    uint64_t id;        // AssetID of path
    uint64_t type;      // asset type, a name code
    uint64_t reserved0; // carried unchanged
    uint32_t reserved1; // carried unchanged
    // 4 bytes of padding
};

// One direct dependency: `asset` needs `dependency`.
struct Dependency {
    uint64_t asset;
    uint64_t dependency;
};

static_assert(sizeof(ManifestEntry) == 288 && offsetof(ManifestEntry, id) == 256 &&
              offsetof(ManifestEntry, reserved1) == 280);
static_assert(sizeof(Dependency) == 16 && offsetof(Dependency, dependency) == 8);

// Serialization layouts of the two records.
inline constexpr PODElement PODElements_ManifestEntry[] = {
    {256, PODElement::Signed, 8},
    {3, PODElement::Unsigned, 64},
    {1, PODElement::Unsigned, 32},
    {1, PODElement::Padding, 32},
};
inline constexpr PODDescription POD_ManifestEntry = {4, PODElements_ManifestEntry};
inline constexpr PODElement PODElements_Dependency[] = {{2, PODElement::Unsigned, 64}};
inline constexpr PODDescription POD_Dependency = {1, PODElements_Dependency};

inline constexpr uint64_t k_manifestChunkId = 0x03C584E477620154;
inline constexpr const char* k_manifestFilename = "assets.manifest";
// Readers take any version above 3.
inline constexpr uint32_t k_manifestMinVersion = 4;
// The index's fixed bucket count: the bucket of an id is id AND 255.
inline constexpr uint32_t k_manifestBuckets = 256;

} // namespace yorla
