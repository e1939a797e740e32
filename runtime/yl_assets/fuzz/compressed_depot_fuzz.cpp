// libFuzzer target: compressed depots with the zstd block codec: the packed
// depot's files (parts as for blob_depot), whose slices name the codec.
#include "depot_files.h"
#include "yl_zstd/yorlazstd.h"

using namespace yorla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ylfuzz::writeDepotFiles(ylfuzz::split(data, size, 2 + k_maxBlobs));
    ZstdDecompressor zstd;
    CompressedBlobDepot depot;
    depot.addDecompressor(&zstd);
    const char* directory = ylfuzz::scratchDirectory();
    if (ylfuzz::guard([&] { depot.openDepot(directory, nullptr, 1u << 22, nullptr); })) {
        ylfuzz::guard([&] { ylfuzz::readEveryAsset(depot, depot.blob.slices); });
    }
    return 0;
}
