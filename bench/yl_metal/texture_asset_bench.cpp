// Texture files loaded onto the Metal back end, beside the direct way to the
// same texture:
//   backEndLoadRgba: a blocking load of a 2048 x 2048 RGBA32 file from a
//                    memory depot (header, staging, upload, the record);
//   layerRgba:       newTextureWithDescriptor + replaceRegion of the same pixels;
//   backEndLoadAstc: the same load of a 1024 x 1024 ASTC 4x4 file (compressed
//                    here with libastcenc);
//   layerAstc:       newTextureWithDescriptor + replaceRegion of the same
//                    blocks, which the layer hands over as the load does
//                    (compressed where the driver samples ASTC, else decoded).
// Compare backEndLoadRgba with layerRgba, and backEndLoadAstc with layerAstc.
#include <benchmark/benchmark.h>

#include <astcenc.h>

#include <cstring>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "metal/mtl.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/manifest.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/texture_loader.h"
#include "yl_graphics/window_flags.h"
#include "yl_metal/metalbackend.h"

using namespace yorla;

namespace {

constexpr uint32_t k_rgbaSize = 2048;
constexpr uint32_t k_astcSize = 1024;

std::vector<uint8_t> pixels(uint32_t size) {
    std::vector<uint8_t> p(size_t(size) * size * 4);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            uint8_t* t = &p[(size_t(y) * size + x) * 4];
            t[0] = uint8_t(x);
            t[1] = uint8_t(y);
            t[2] = uint8_t((x ^ y) * 3);
            t[3] = 255;
        }
    }
    return p;
}

// A one-level 2D texture file of the texels.
std::vector<uint8_t> textureFile(uint32_t size, TexelFormat format, const std::vector<uint8_t>& data) {
    TextureFileHeader header{};
    header.magic = k_textureFileMagic;
    header.version = k_textureFileVersion;
    header.format = TextureFormat::from2D(size, size, format, 1);
    header.metadata.width = header.metadata.height = size;
    header.maxAnisotropy = 1;
    header.minFilter = SamplerFilter::Linear;
    header.magFilter = SamplerFilter::Linear;
    header.samplerMode = 1;
    header.dataOffset = sizeof(header);
    header.dataSize = uint32_t(data.size());
    std::vector<uint8_t> file(sizeof(header) + data.size());
    memcpy(file.data(), &header, sizeof(header));
    memcpy(file.data() + sizeof(header), data.data(), data.size());
    return file;
}

astcenc_context* astcContext(unsigned flags) {
    astcenc_config config;
    astcenc_context* context = nullptr;
    if (astcenc_config_init(ASTCENC_PRF_LDR_SRGB, 4, 4, 1, ASTCENC_PRE_FASTEST, flags, &config) !=
            ASTCENC_SUCCESS ||
        astcenc_context_alloc(&config, 1, &context) != ASTCENC_SUCCESS) {
        return nullptr;
    }
    return context;
}

const astcenc_swizzle k_rgba{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

// The ASTC 4x4 blocks of the pattern.
std::vector<uint8_t> astcBlocks(uint32_t size) {
    std::vector<uint8_t> rgba = pixels(size);
    std::vector<uint8_t> blocks(size_t(size / 4) * (size / 4) * 16);
    astcenc_context* context = astcContext(0);
    void* slices[1] = {rgba.data()};
    astcenc_image image{size, size, 1, ASTCENC_TYPE_U8, slices};
    if (!context || astcenc_compress_image(context, &image, &k_rgba, blocks.data(), blocks.size(), 0) !=
                        ASTCENC_SUCCESS) {
        blocks.clear();
    }
    astcenc_context_free(context);
    return blocks;
}

// A headless back end with the texture loader over a cache, and a depot of one file.
struct LoadScene {
    mtl::Ref<mtl::Device> device;
    GraphicsDesc desc{};
    WindowFlags flags;
    MetalBackEnd backEnd;
    TextureLoader loader;
    AssetLoaderRegistry registry;
    ResourceCache cache{nullptr, &registry, nullptr};
    MemoryDepot depot;
    std::vector<uint8_t> file;

    bool make(std::vector<uint8_t> bytes, std::string* error) {
        device = mtl::createHeadlessDevice({}, error);
        if (!device) {
            return false;
        }
        desc.device = device.get();
        GraphicsConfig config;
        config.graphicsDesc = &desc;
        config.windowFlags = &flags;
        backEnd.init(config);
        registry.registerAssetLoader(&loader);
        file = std::move(bytes);
        depot.addAsset("bench.tex", file.data(), file.size());
        return true;
    }
    ~LoadScene() {
        if (device) {
            cache.dispose();
            backEnd.shutdown();
        }
        registry.unregisterAssetLoader(&loader);
    }
    // One load, and its texture released at once (not three frames later).
    void loadOnce() {
        ResourceHandle handle = depot_loadAssetBlocking(Manifest::hashPath("bench.tex"), Texture::k_assetType,
                                                        &depot, &cache, &backEnd);
        cache.destroyResources(&handle, 1);
        backEnd.objects.collectGarbage(backEnd.frame + 3);
    }
};

void backEndLoad(benchmark::State& state, std::vector<uint8_t> file) {
    std::string error;
    LoadScene scene;
    if (file.empty() || !scene.make(std::move(file), &error)) {
        state.SkipWithError(error.empty() ? "no ASTC blocks" : error.c_str());
        return;
    }
    for (auto _ : state) {
        scene.loadOnce();
    }
}

void backEndLoadRgba(benchmark::State& state) {
    backEndLoad(state, textureFile(k_rgbaSize, TexelFormat::RGBA32, pixels(k_rgbaSize)));
}

void layerRgba(benchmark::State& state) {
    std::string error;
    mtl::Ref<mtl::Device> device = mtl::createHeadlessDevice({}, &error);
    if (!device) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<uint8_t> data = pixels(k_rgbaSize);
    mtl::TextureDescriptor d;
    d.width = d.height = k_rgbaSize;
    d.cpuCacheMode = mtl::CPUCacheMode::DefaultCache;
    for (auto _ : state) {
        mtl::Ref<mtl::Texture> t = device->newTextureWithDescriptor(d);
        t->replaceRegion(mtl::Region::make2D(0, 0, k_rgbaSize, k_rgbaSize), 0, data.data(), k_rgbaSize * 4);
        benchmark::DoNotOptimize(t.get());
    }
}

void backEndLoadAstc(benchmark::State& state) {
    std::vector<uint8_t> blocks = astcBlocks(k_astcSize);
    backEndLoad(state, blocks.empty() ? blocks : textureFile(k_astcSize, TexelFormat::ASTC4x4, blocks));
}

void layerAstc(benchmark::State& state) {
    std::vector<uint8_t> blocks = astcBlocks(k_astcSize);
    std::string error;
    mtl::Ref<mtl::Device> device = blocks.empty() ? nullptr : mtl::createHeadlessDevice({}, &error);
    if (!device) {
        state.SkipWithError(error.empty() ? "no ASTC blocks" : error.c_str());
        return;
    }
    mtl::TextureDescriptor d;
    d.pixelFormat = mtl::PixelFormat::ASTC_4x4_sRGB;
    d.width = d.height = k_astcSize;
    d.cpuCacheMode = mtl::CPUCacheMode::DefaultCache;
    const uint32_t bytesPerRow = k_astcSize / 4 * 16; // one 16-byte block per 4 x 4 texels
    for (auto _ : state) {
        mtl::Ref<mtl::Texture> t = device->newTextureWithDescriptor(d);
        t->replaceRegion(mtl::Region::make2D(0, 0, k_astcSize, k_astcSize), 0, blocks.data(), bytesPerRow);
        benchmark::DoNotOptimize(t.get());
    }
}

} // namespace

int main(int argc, char** argv) {
    for (auto [name, run] :
         {std::pair{"backEndLoadRgba", &backEndLoadRgba}, std::pair{"layerRgba", &layerRgba},
          std::pair{"backEndLoadAstc", &backEndLoadAstc}, std::pair{"layerAstc", &layerAstc}}) {
        benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond);
    }
    return ylBench_main(argc, argv);
}
