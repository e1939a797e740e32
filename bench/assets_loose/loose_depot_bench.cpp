// A loose tree of 2000 assets of 16 KiB in a temporary directory, read once
// before the runs so that the page cache is warm. Each asset is opened, read
// whole and closed through FileSystemDepot (directly and through a
// DepotSource); beside it, open, read(2) into a buffer and close of the same
// files. And the same 2000 blocks held by a MemoryDepot, read whole through a
// DepotSource, beside memcpy of them.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "depotpack/depot_builder.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/filesystemdepot.h"
#include "yl_assets/memorydepot.h"
#include "yl_runtime/yl_log.h"

namespace {

using namespace yorla;

constexpr int k_assets = 2000;
constexpr uint64_t k_assetSize = 16 * 1024;

std::string s_directory;
std::vector<AssetID> s_ids;
std::vector<std::string> s_files;           // each asset's file in the tree
std::vector<std::vector<uint8_t>> s_blocks; // the same bytes in memory
std::vector<std::string> s_names;           // their names in the memory depot
FileSystemDepot* s_looseDepot;
MemoryDepot* s_memory;

void build() {
    s_directory = "/tmp/yl_assets_loose_bench_" + std::to_string(getpid());
    std::mt19937 random(16);
    DepotBuilder builder;
    for (int i = 0; i < k_assets; ++i) {
        PackAsset asset;
        asset.path = "bench/loose" + std::to_string(i) + ".bin";
        asset.type = 0x31c28e46f7bb98ed; // "text"
        asset.bytes.resize(k_assetSize);
        for (uint8_t& byte : asset.bytes) {
            byte = uint8_t(random());
        }
        s_blocks.push_back(asset.bytes);
        s_names.push_back(asset.path);
        builder.assets.push_back(std::move(asset));
    }
    std::string error;
    if (!builder.writeLoose(s_directory, &error)) {
        fprintf(stderr, "writing the loose tree failed: %s\n", error.c_str());
        exit(1);
    }
    ylLog_setLevel(0, YL_LOG_WARNING); // no opening line in the report
    s_looseDepot = new FileSystemDepot;
    s_looseDepot->open(StringView(s_directory.c_str()), nullptr);
    s_memory = new MemoryDepot;
    std::vector<uint8_t> warm(k_assetSize);
    for (int i = 0; i < k_assets; ++i) {
        s_ids.push_back(AssetID::fromPath(s_names[i].c_str()));
        char path[274];
        depot_generateFullArtifactPath(s_ids.back(), s_directory.c_str(), path, sizeof(path));
        s_files.push_back(path);
        int fd = open(path, O_RDONLY);
        if (fd < 0 || read(fd, warm.data(), warm.size()) != ssize_t(k_assetSize) || warm != s_blocks[i]) {
            fprintf(stderr, "the loose tree does not hold %s\n", path);
            exit(1);
        }
        close(fd);
        s_memory->addAsset(s_names[i].c_str(), s_blocks[i].data(), k_assetSize);
    }
}

void tearDown() {
    s_looseDepot->close();
    delete s_looseDepot;
    delete s_memory;
    std::filesystem::remove_all(s_directory);
}

void finish(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations() * k_assets * k_assetSize));
    state.SetItemsProcessed(int64_t(state.iterations() * k_assets));
}

void BM_LooseDepotReadWhole(benchmark::State& state) {
    std::vector<uint8_t> buffer(k_assetSize);
    for (auto _ : state) {
        for (AssetID id : s_ids) {
            AssetHandle handle = s_looseDepot->openAsset(id);
            benchmark::DoNotOptimize(s_looseDepot->readFromAsset(handle, k_assetSize, buffer.data()));
            s_looseDepot->closeAsset(handle);
        }
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_LooseDepotReadWhole)->Unit(benchmark::kMillisecond);

// What a loader does: a source over the asset, read whole.
void BM_LooseDepotSourceReadWhole(benchmark::State& state) {
    std::vector<uint8_t> buffer(k_assetSize);
    for (auto _ : state) {
        for (AssetID id : s_ids) {
            DepotSource source(s_looseDepot, id);
            source.read(buffer.data(), uint64_t(source.size()));
        }
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_LooseDepotSourceReadWhole)->Unit(benchmark::kMillisecond);

// The peer: the same files through open, read(2) and close.
void BM_PosixOpenReadClose(benchmark::State& state) {
    std::vector<uint8_t> buffer(k_assetSize);
    for (auto _ : state) {
        for (const std::string& file : s_files) {
            int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
            uint64_t done = 0;
            while (done < k_assetSize) {
                ssize_t n = read(fd, buffer.data() + done, k_assetSize - done);
                if (n <= 0) {
                    state.SkipWithError("read failed");
                    break;
                }
                done += uint64_t(n);
            }
            close(fd);
        }
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_PosixOpenReadClose)->Unit(benchmark::kMillisecond);

void BM_MemoryDepotSourceReadWhole(benchmark::State& state) {
    std::vector<uint8_t> buffer(k_assetSize);
    for (auto _ : state) {
        for (AssetID id : s_ids) {
            DepotSource source(s_memory, id);
            source.read(buffer.data(), uint64_t(source.size()));
        }
        benchmark::ClobberMemory();
    }
    finish(state);
}
BENCHMARK(BM_MemoryDepotSourceReadWhole)->Unit(benchmark::kMicrosecond);

// The peer: memcpy of the same blocks.
void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> buffer(k_assetSize);
    for (auto _ : state) {
        for (const std::vector<uint8_t>& block : s_blocks) {
            memcpy(buffer.data(), block.data(), k_assetSize);
            benchmark::ClobberMemory();
        }
    }
    finish(state);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        build();
        run();
        tearDown();
    });
}
