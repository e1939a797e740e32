// libFuzzer target: packed depots (the blob index "assets.index", the
// manifest and the blob files), opened and every asset read. Parts: the
// index, the manifest, then one blob file per blob id the index lists.
#include "depot_files.h"

using namespace yorla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ylfuzz::writeDepotFiles(ylfuzz::split(data, size, 2 + k_maxBlobs));
    BlobDepot depot;
    const char* directory = ylfuzz::scratchDirectory();
    if (ylfuzz::guard([&] { depot.openDepot(StringView(directory), nullptr); })) {
        ylfuzz::guard([&] { ylfuzz::readEveryAsset(depot, depot.slices); });
    }
    return 0;
}
