// A 2048 x 2048 RGBA32 KTX 2 file loaded through KTXLoader on the null device
// (header, level check, staging block, copy, texture record) beside one
// ByteSource read of the same bytes; and dds_exportTextureDX10 of a 1024 x
// 1024 RGBA32 array of 8 slices beside one sink write of the same total size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../bench_main.h"
#include "yl_assets/asset_loader.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/dds.h"
#include "yl_graphics/ktx_loader.h"
#include "yl_graphics/null_plumbing.h"

namespace {

using namespace yorla;

constexpr uint32_t k_ktxSide = 2048;
// 2048 x 2048 x 4 is 16,777,216 bytes. The first factor is widened so that the product is computed
// in 64 bits.
constexpr uint64_t k_ktxLevelBytes = uint64_t(k_ktxSide) * k_ktxSide * 4;
constexpr uint32_t k_ddsSide = 1024;
constexpr uint32_t k_ddsSlices = 8;

// Writes in the host's byte order, which matches the little-endian file format only on a
// little-endian host. The caller must leave four bytes from the given offset, as nothing checks
// it.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    memcpy(&bytes[at], &value, 4);
}

// Header, one index entry, and the level right behind it.
std::vector<uint8_t> ktxFile() {
    // 80 bytes of header and index plus one 24-byte level entry put the pixels at offset 104. The
    // vector starts zeroed, so fields not written below, such as depth, layer count and
    // supercompression, stay 0.
    std::vector<uint8_t> bytes(80 + 24 + k_ktxLevelBytes);
    const uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    memcpy(bytes.data(), identifier, 12);
    put32(bytes, 12, 37); // R8G8B8A8_UNORM
    put32(bytes, 16, 1);
    put32(bytes, 20, k_ktxSide);
    put32(bytes, 24, k_ktxSide);
    put32(bytes, 36, 1); // faces
    put32(bytes, 40, 1); // levels
    // Offset, stored length and uncompressed length of the level. The two lengths are equal
    // because the level is not supercompressed.
    uint64_t entry[3] = {104, k_ktxLevelBytes, k_ktxLevelBytes};
    memcpy(&bytes[80], entry, sizeof(entry));
    // Changes one byte in every 4096 so the level is not all one value: offset 104 gets 0, 4200
    // gets 1, and the value wraps after 255.
    for (uint64_t i = 104; i < bytes.size(); i += 4096) {
        bytes[i] = uint8_t(i >> 12);
    }
    return bytes;
}

void BM_KTXLoaderBlockingLoad(benchmark::State& state) {
    std::vector<uint8_t> file = ktxFile();
    KTXLoader loader;
    AssetLoaderRegistry registry;
    registry.registerAssetLoader(&loader);
    ResourceCache cache(nullptr, &registry, nullptr);
    NullGraphicsPlumbing device;
    device.init(GraphicsConfig{});
    MemoryDepot depot;
    // The depot is given the address of the file's bytes, so the vector is declared outside the
    // loop and stays unchanged throughout. The name must match the path the asset ID is made from.
    depot.addAsset("big.ktx2", file.data(), file.size());
    AssetID id = AssetID::fromPath("big.ktx2");
    for (auto _ : state) {
        ResourceHandle handle = depot_loadAssetBlocking(id, Texture::k_assetType, &depot, &cache, &device);
        benchmark::DoNotOptimize(handle);
        // Destroying the texture in the same iteration keeps loads from piling up in the cache,
        // and makes the measured time cover release as well as load.
        cache.destroyResources(&handle, 1);
    }
    registry.unregisterAssetLoader(&loader);
    device.shutdown();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_KTXPlainRead(benchmark::State& state) {
    std::vector<uint8_t> file = ktxFile();
    std::vector<uint8_t> out(file.size());
    for (auto _ : state) {
        // A new source each time, so the read starts at the first byte again.
        BufferedSource source(file.data(), int64_t(file.size()));
        source.read(out.data(), file.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

void BM_DDSExportArray(benchmark::State& state) {
    TextureFormat shape =
        TextureFormat::from(TextureType::Array, k_ddsSide, k_ddsSide, 1, TexelFormat::RGBA32, 1, k_ddsSlices);
    std::vector<uint8_t> pixels(textureFormat_storageSize(shape), 0x5A);
    TextureDesc desc(pixels.data(), pixels.size(), shape, DisplayBufferUsage::Immutable);
    TextureMetadata metadata{k_ddsSide, k_ddsSide, 0, 0, false, 0};
    // A DX10 DDS file puts 148 bytes before the pixels: 4 of magic, 124 of header and 20 of
    // extended header. With 33,554,432 bytes of pixels the buffer holds 33,554,580.
    std::vector<uint8_t> out(148 + pixels.size());
    for (auto _ : state) {
        BufferedSink sink(out.data(), out.size());
        dds_exportTextureDX10(sink, desc, metadata);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void BM_DDSPlainWrite(benchmark::State& state) {
    // The 148 bytes are added here too, so both sides write equally many bytes and their rates can
    // be compared.
    std::vector<uint8_t> pixels(uint64_t(k_ddsSide) * k_ddsSide * 4 * k_ddsSlices + 148, 0x5A);
    std::vector<uint8_t> out(pixels.size());
    for (auto _ : state) {
        BufferedSink sink(out.data(), out.size());
        sink.write(pixels.data(), pixels.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

BENCHMARK(BM_KTXLoaderBlockingLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KTXPlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DDSExportArray)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DDSPlainWrite)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
