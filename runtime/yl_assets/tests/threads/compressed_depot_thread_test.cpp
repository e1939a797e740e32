/*
 * Four threads read random assets from two packed depots at once and compare every byte with what
 * was packed. The main thread packs and opens both depots before any thread starts, then hands
 * each Reader the same two targets. The readers share the depots and one decompressor, but each
 * has its own buffer, random generator and failure count. Counts are checked only after the join,
 * and the depots are shut last.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "../depot_fixture.h"
#include "yl_assets/blobdepot.h"
#include "yl_core/thread_wrappers.h"
#include "yl_zstd/yorlazstd.h"

using namespace yorla;

namespace {

// Compressed and stored assets of 1 to 48 KiB in three blobs.
void fill(PackedDepot& depot, uint32_t seed) {
    std::mt19937 random(seed);
    const char* blobs[] = {"misc", "texts", "noise"};
    for (int i = 0; i < 24; ++i) {
        size_t size = 1024 + random() % (47 * 1024);
        bool text = i % 3 != 2;
        // The blob follows i % 3 and the last flag i % 2, so each blob gets four assets with the
        // flag and four without; i = 2 and i = 5 both go to "noise", with true and false.
        depot.add("asset/" + std::to_string(seed) + "/" + std::to_string(i),
                  text ? textBytes(size, seed + i) : noiseBytes(size, seed + i), blobs[i % 3], i % 2 == 0);
    }
    depot.pack();
}

struct Target {
    CompressedBlobDepot* depot;
    const PackedDepot* packed;
};

// Opens, reads and closes random assets of both depots and checks their bytes.
class Reader : public Runnable {
public:
    Reader(const Target* targets, uint32_t seed) : m_targets(targets), m_random(seed) {}

    void run() override {
        std::vector<uint8_t> buffer;
        for (int i = 0; i < 300; ++i) {
            const Target& target = m_targets[m_random() % 2];
            const PackAsset& asset =
                target.packed->builder.assets[m_random() % target.packed->builder.assets.size()];
            AssetHandle handle = target.depot->openAsset(idOf(asset.path));
            // Zeroed to the full size each round, so a short read can't pass on bytes left from
            // the previous asset.
            buffer.assign(asset.bytes.size(), 0);
            if (m_random() % 2) {
                uint64_t n = asset.bytes.size();
                const void* block = target.depot->getBlockPtr(handle, 0, &n);
                if (block) {
                    memcpy(buffer.data(), block, n);
                } else {
                    ++failures;
                }
            } else {
                // In pieces, so that reads of one blob from several threads interleave.
                uint64_t done = 0;
                // A read of 0 bytes ends the loop; with full reads, 10000 bytes arrive as 4096,
                // 4096 and 1808.
                while (uint64_t n = target.depot->readFromAsset(handle, 4096, buffer.data() + done)) {
                    done += n;
                }
            }
            failures += buffer != asset.bytes;
            target.depot->closeAsset(handle);
        }
    }

    // Needs no atomic: only the reader's own thread writes it, and the test reads it after join.
    int failures = 0;

private:
    const Target* m_targets;
    std::mt19937 m_random;
};

} // namespace

TEST(CompressedDepotThreads, FourThreadsReadTwoDepots) {
    PackedDepot packed[2];
    fill(packed[0], 100);
    fill(packed[1], 200);
    ZstdDecompressor zstd;
    CompressedBlobDepot depots[2];
    for (int d = 0; d < 2; ++d) {
        depots[d].addDecompressor(&zstd);
        depots[d].openDepot(packed[d].directory.c_str(), nullptr, 0, nullptr);
    }
    const Target targets[2] = {{&depots[0], &packed[0]}, {&depots[1], &packed[1]}};

    const char* names[4] = {"Reader 1", "Reader 2", "Reader 3", "Reader 4"};
    std::vector<std::unique_ptr<Reader>> readers;
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < 4; ++t) {
        readers.push_back(std::make_unique<Reader>(targets, 17 + t));
        threads.push_back(std::make_unique<Thread>());
        threads.back()->create(names[t], 256 * 1024);
        threads.back()->start(*readers.back());
    }
    for (int t = 0; t < 4; ++t) {
        threads[t]->join();
        EXPECT_EQ(readers[t]->failures, 0) << names[t];
    }
    for (CompressedBlobDepot& depot : depots) {
        // Every open was paired with a close, so no asset may remain listed.
        EXPECT_EQ(depot.assets.count(), 0u);
        depot.shutDepot();
    }
}
