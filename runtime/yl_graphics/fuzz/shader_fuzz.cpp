// libFuzzer target: shader assets through the shader loader and a device that
// reads each stage's code.
#include "fuzz_support.h"
#include "reading_device.h"
#include "yl_graphics/shader_loader.h"

using namespace yorla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ylfuzz::ReadingDevice s_device;
    ShaderLoader loader;
    ylfuzz::loadAsset(loader, k_shaderAssetType, data, size, &s_device);
    return 0;
}
