/*
 * Saves a manifest as one chunk: version, root and spec, then the entry records, an index from id
 * to entry number, and the dependency records. Each count goes out ahead of the arrays it sizes,
 * and the order of the calls is the layout.
 */
#include "depotpack/manifest_writer.h"

#include "yl_assets/manifest.h"
#include "yl_core/s11n.h"

namespace yorla {

// Passes the address of its own copy, since a single value goes out as an array of one.
static void writeU32(ByteSink& sink, S11nToken& token, uint32_t value, const char* name) {
    s11nIntArray(sink, token, &value, 1, sizeof(value), false, name);
}

static void writeU64(ByteSink& sink, S11nToken& token, uint64_t value, const char* name) {
    s11nIntArray(sink, token, &value, 1, sizeof(value), false, name);
}

void saveManifest(ByteSink& sink, S11nToken& token, const Manifest& manifest) {
    uint32_t marker = s11nChunkBegin(k_manifestChunkId, sink, token);
    writeU32(sink, token, k_manifestWriteVersion, "version");
    writeU64(sink, token, manifest.rootAsset, "rootAsset");
    writeU64(sink, token, manifest.spec, "spec");
    uint32_t n = manifest.entries.count();
    writeU32(sink, token, n, "numEntries");
    token.writePOD(sink, manifest.entries.data(), n, POD_ManifestEntry, "entries");
    writeU32(sink, token, n, "numIndexPairs");
    DynArray<uint64_t> keys;
    // Entry numbers go out as signed 32-bit values, hence the true passed with them below and the
    // false passed with the unsigned keys.
    DynArray<int32_t> values;
    keys.reserve(n);
    values.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        keys.push_back(manifest.entries[i].id);
        values.push_back(int32_t(i));
    }
    s11nIntArray(sink, token, keys.data(), n, sizeof(uint64_t), false, "keys");
    s11nIntArray(sink, token, values.data(), n, sizeof(int32_t), true, "values");
    uint32_t d = manifest.dependencies.count();
    writeU32(sink, token, d, "numDependencies");
    token.writePOD(sink, manifest.dependencies.data(), d, POD_Dependency, "dependencies");
    s11nChunkEnd(marker, sink, token);
}

} // namespace yorla
