// libFuzzer target: world files (the schema chunk, entity chunks and their
// texts) loaded through the world loader.
#include "fuzz_support.h"
#include "world/world_loader.h"

using namespace yorla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WorldLoader loader;
    ylfuzz::loadAsset(loader, k_worldAssetType, data, size);
    return 0;
}
