// libFuzzer target: KTX 2 files through the KTX loader and a device that
// reads each upload as the GPU back end would.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "reading_device.h"
#include "yl_graphics/ktx_loader.h"
#include "yl_graphics/texture.h"

using namespace yorla;

namespace {

// A KTX 2 file of an RGBA8 (Vulkan 37) shape with its levels back to back,
// the smallest first, and their index.
std::string ktxFile(uint32_t width, uint32_t height, uint32_t faces, uint32_t levels) {
    const uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    std::string file(reinterpret_cast<const char*>(identifier), 12);
    auto u32 = [&file](uint32_t value) { file.append(reinterpret_cast<const char*>(&value), 4); };
    auto u64 = [&file](uint64_t value) { file.append(reinterpret_cast<const char*>(&value), 8); };
    for (uint32_t word : {37u, 1u, width, height, 0u, 0u, faces, levels, 0u, 0u, 0u, 0u, 0u}) {
        u32(word);
    }
    u64(0);
    u64(0);
    uint64_t offset = 80 + 24 * uint64_t(levels);
    std::vector<uint64_t> sizes(levels);
    for (uint32_t level = 0; level < levels; ++level) {
        uint32_t w = width >> level ? width >> level : 1;
        uint32_t h = height >> level ? height >> level : 1;
        sizes[level] = uint64_t(w) * h * 4 * faces;
    }
    std::vector<uint64_t> offsets(levels);
    for (uint32_t level = levels; level-- > 0;) {
        offsets[level] = offset;
        offset += sizes[level];
    }
    for (uint32_t level = 0; level < levels; ++level) {
        u64(offsets[level]);
        u64(sizes[level]);
        u64(sizes[level]);
    }
    for (uint32_t level = levels; level-- > 0;) {
        for (uint64_t i = 0; i < sizes[level]; ++i) {
            file.push_back(char(i * 13 + level));
        }
    }
    return file;
}

} // namespace

void ylfuzz::writeSeeds() {
    writeSeed("rgba_4x4.ktx2", {ktxFile(4, 4, 1, 1)});
    writeSeed("rgba_8x4_mips.ktx2", {ktxFile(8, 4, 1, 4)});
    writeSeed("cube_4x4.ktx2", {ktxFile(4, 4, 6, 2)});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ylfuzz::ReadingDevice s_device;
    KTXLoader loader;
    ylfuzz::loadAsset(loader, Texture::k_assetType, data, size, &s_device);
    return 0;
}
