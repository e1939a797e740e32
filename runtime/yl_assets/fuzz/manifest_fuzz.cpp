// libFuzzer target: "assets.manifest" files, loaded and then queried for
// every listed asset, its dependencies and an unlisted id of each bucket.
#include "fuzz_support.h"
#include "yl_assets/manifest.h"
#include "yl_core/s11n_binary.h"

using namespace yorla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BufferedSource source(data, int64_t(size));
    BinaryS11nToken token;
    Manifest manifest;
    if (!ylfuzz::accepted([&] { return Manifest_load(source, token, manifest); })) {
        return 0;
    }
    ylfuzz::guard([&] {
        DynArray<AssetID> closure;
        for (const ManifestEntry& entry : manifest.entries) {
            AssetID id{entry.id};
            manifest.findRecord(id);
            manifest.getCanonicalPath(id);
            manifest.getFilename(id);
            manifest.getAssetType(id);
            AssetID first[4];
            manifest.getDependencies(id, first, 4);
            manifest.getDependenciesRecursive(id, closure);
            manifest.dependsOn(id, AssetID{manifest.rootAsset});
        }
        // An id in each bucket that no entry has.
        for (uint64_t bucket = 0; bucket < k_manifestBuckets; ++bucket) {
            manifest.findRecord(AssetID{0xfeedface00000000ull | bucket});
        }
        manifest.specName();
    });
    return 0;
}
