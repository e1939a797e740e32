// libFuzzer target: the engine's texture files through the texture loader and
// a device that reads each upload as the GPU back end would.
#include "fuzz_support.h"
#include "reading_device.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_loader.h"

using namespace yorla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ylfuzz::ReadingDevice s_device;
    TextureLoader loader;
    ylfuzz::loadAsset(loader, Texture::k_assetType, data, size, &s_device);
    return 0;
}
