// 2000 text-like assets of 4 to 256 KiB, every second one compressed at
// setting 1, packed into a depot in a temporary directory. Each asset is opened
// through CompressedBlobDepot, taken whole (getBlockPtr, or readFromAsset into
// a buffer) and closed; beside it, ZSTD_decompress of the same frames into a
// preallocated buffer. Sizes are split at 64 KiB; rates count unpacked bytes.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <zstd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "depotpack/depot_builder.h"
#include "yl_assets/blobdepot.h"
#include "yl_core/byte_stream.h"
#include "yl_zstd/yorlazstd.h"

namespace {

using namespace yorla;

constexpr int k_assets = 2000;
// An asset of exactly this size counts as large.
constexpr uint64_t k_largeFrom = 64 * 1024;
// Also the size of the output buffers in the read and zstd benchmarks, so no asset may be larger.
constexpr uint64_t k_largest = 256 * 1024;

struct Asset {
    AssetID id;
    uint64_t size;
    bool compressed;
    // A private copy of the packed bytes, which lets the zstd benchmark run without touching the
    // depot.
    std::vector<uint8_t> frame; // compressed assets only
};

// The classes of the benchmarks' argument.
enum Class { LargeCompressed = 0, SmallCompressed = 1, All = 2 };
// Indexed by Class, so the order must follow the enumerators.
const char* const k_classNames[] = {"compressed, 64 KiB and more", "compressed, under 64 KiB", "all assets"};

std::string s_directory;
std::vector<Asset> s_assets;
// Positions in `s_assets` for each Class. Indices stay valid while that vector grows, where
// pointers would not.
std::vector<size_t> s_classes[3];
ZstdDecompressor s_zstd;
CompressedBlobDepot* s_depot;

// One random draw picks the word, whether a number follows and the separator. A draw of 1261 gives
// "open", then "1261" because it divides by 97, then a newline because it divides by 13.
std::vector<uint8_t> textLike(std::mt19937& random, uint64_t size) {
    static const char* const words[] = {"asset", "depot", "blob",    "slice",    "the",    "of",
                                        "and",   "level", "texture", "world",    "sound",  "frame",
                                        "read",  "open",  "close",   "manifest", "index",  "player",
                                        "tile",  "score", "move",    "touch",    "puzzle", "root"};
    std::vector<uint8_t> bytes;
    // The last round can overshoot by at most 13 bytes (a word of 8, a number of 5 and a
    // separator, begun one byte short), so the vector doesn't reallocate before the final cut.
    bytes.reserve(size + 16);
    while (bytes.size() < size) {
        uint32_t pick = random();
        const char* word = words[pick % (sizeof(words) / sizeof(words[0]))];
        bytes.insert(bytes.end(), word, word + strlen(word));
        if (pick % 97 == 0) {
            std::string number = std::to_string(pick % 100000);
            bytes.insert(bytes.end(), number.begin(), number.end());
        }
        bytes.push_back(pick % 13 == 0 ? '\n' : ' ');
    }
    bytes.resize(size);
    return bytes;
}

void build() {
    s_directory = "/tmp/yl_assets_depot_bench_" + std::to_string(getpid());
    // The fixed seed makes each run pack the same assets.
    std::mt19937 random(2024);
    DepotBuilder builder;
    const char* blobs[] = {"misc", "levels", "texts", "sounds"};
    for (int i = 0; i < k_assets; ++i) {
        PackAsset asset;
        asset.path = "bench/asset" + std::to_string(i) + ".txt";
        asset.type = 0x31c28e46f7bb98ed; // "text"
        // The remainder runs from 0 to 258048, so sizes go from 4096 to 262144 with both ends
        // included.
        asset.bytes = textLike(random, 4096 + random() % (k_largest - 4096 + 1));
        // Even assets ask for compression, so "misc" and "texts" receive those, while "levels" and
        // "sounds" receive the others.
        asset.blob = blobs[i % 4];
        asset.compress = i % 2 == 0;
        builder.assets.push_back(std::move(asset));
    }
    std::string error;
    if (!builder.write(s_directory, &error)) {
        fprintf(stderr, "packing failed: %s\n", error.c_str());
        exit(1);
    }
    s_depot = new CompressedBlobDepot;
    // The decompressor is added before the depot is opened and any asset is read.
    s_depot->addDecompressor(&s_zstd);
    s_depot->openDepot(s_directory.c_str(), nullptr, 0, nullptr);
    for (const PackAsset& packed : builder.assets) {
        Asset asset;
        asset.id = AssetID::fromPath(packed.path.c_str());
        asset.size = packed.bytes.size();
        const BlobSlice& slice = s_depot->blob.getEntry(asset.id);
        // Taken from the slice's entry in the written depot, not from the flag the packer was
        // given, so the classes reflect what is really stored.
        asset.compressed = slice.fourCC == k_zstdFourCC;
        if (asset.compressed) {
            ByteSource* source = s_depot->blob.blobs[s_depot->blob.getBlobIndex(slice.blobId)].source;
            // Passed by address: it carries the number of bytes wanted into the call.
            uint64_t n = slice.storedSize;
            const uint8_t* frame = source->getBlockPtr(int64_t(slice.offset), &n);
            asset.frame.assign(frame, frame + slice.storedSize);
        }
        size_t index = s_assets.size();
        s_assets.push_back(std::move(asset));
        // This reference holds only until the next push_back, which may move the elements.
        const Asset& added = s_assets.back();
        s_classes[All].push_back(index);
        if (added.compressed) {
            s_classes[added.size >= k_largeFrom ? LargeCompressed : SmallCompressed].push_back(index);
        }
    }
}

void tearDown() {
    // The depot is shut before its directory is removed.
    s_depot->shutDepot();
    delete s_depot;
    std::filesystem::remove_all(s_directory);
}

uint64_t classBytes(int kind) {
    uint64_t bytes = 0;
    for (size_t index : s_classes[kind]) {
        bytes += s_assets[index].size;
    }
    return bytes;
}

void finish(benchmark::State& state, int kind) {
    // One iteration is a full pass over the class, so the totals are the class's bytes and asset
    // count times the iterations.
    state.SetBytesProcessed(int64_t(state.iterations() * classBytes(kind)));
    state.SetItemsProcessed(int64_t(state.iterations() * s_classes[kind].size()));
    state.SetLabel(k_classNames[kind]);
}

void BM_DepotBlockPtr(benchmark::State& state) {
    int kind = int(state.range(0));
    for (auto _ : state) {
        // Opening and closing are part of the measured time, and the block is only used while its
        // asset is open.
        for (size_t index : s_classes[kind]) {
            const Asset& asset = s_assets[index];
            AssetHandle handle = s_depot->openAsset(asset.id);
            // Set afresh for each asset, since the call receives its address and may change it.
            uint64_t n = asset.size;
            const void* block = s_depot->getBlockPtr(handle, 0, &n);
            benchmark::DoNotOptimize(block);
            s_depot->closeAsset(handle);
        }
    }
    finish(state, kind);
}
BENCHMARK(BM_DepotBlockPtr)
    ->Arg(LargeCompressed)
    ->Arg(SmallCompressed)
    ->Arg(All)
    ->Unit(benchmark::kMillisecond);

void BM_DepotRead(benchmark::State& state) {
    int kind = int(state.range(0));
    // Allocated once outside the timed loop, so the benchmark measures reading and not allocation.
    std::vector<uint8_t> buffer(k_largest);
    for (auto _ : state) {
        for (size_t index : s_classes[kind]) {
            const Asset& asset = s_assets[index];
            AssetHandle handle = s_depot->openAsset(asset.id);
            benchmark::DoNotOptimize(s_depot->readFromAsset(handle, asset.size, buffer.data()));
            s_depot->closeAsset(handle);
        }
        // Makes the compiler treat the buffer's contents as observed, so the writes into it can't
        // be dropped.
        benchmark::ClobberMemory();
    }
    finish(state, kind);
}
BENCHMARK(BM_DepotRead)->Arg(LargeCompressed)->Arg(SmallCompressed)->Arg(All)->Unit(benchmark::kMillisecond);

// The peer: the same frames straight through libzstd.
void BM_ZstdDecompress(benchmark::State& state) {
    int kind = int(state.range(0));
    std::vector<uint8_t> buffer(k_largest);
    for (auto _ : state) {
        for (size_t index : s_classes[kind]) {
            const Asset& asset = s_assets[index];
            size_t n = ZSTD_decompress(buffer.data(), asset.size, asset.frame.data(), asset.frame.size());
            // On failure zstd returns an error code, a value far above any asset size, so this one
            // comparison catches both errors and short output.
            if (n != asset.size) {
                state.SkipWithError("decompression failed");
            }
        }
        benchmark::ClobberMemory();
    }
    finish(state, kind);
}
// There is no run for All, because uncompressed assets have an empty `frame`.
BENCHMARK(BM_ZstdDecompress)->Arg(LargeCompressed)->Arg(SmallCompressed)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        // Packing and clean-up stay outside `run`, so neither is measured.
        build();
        run();
        tearDown();
    });
}
