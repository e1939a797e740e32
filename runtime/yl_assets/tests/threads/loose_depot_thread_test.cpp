/*
 * Threaded stress tests for reading assets while other threads open, read and close them. One test
 * has four readers pull random assets through a composite of a loose and a packed depot and
 * compare them with a table of expected bytes. The other keeps reading through a single handle
 * while two threads open and close hundreds more. Workers count mismatches in plain integers,
 * which the main thread reads only after joining them. Both tests end by requiring that no handle
 * is still live.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../depot_fixture.h"
#include "../loose_fixture.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/compositedepot.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/filesystemdepot.h"
#include "yl_core/thread_wrappers.h"

using namespace yorla;

namespace {

// Starts one thread per runnable and joins them all.
void runThreads(const std::vector<Runnable*>& runnables) {
    static const char* names[] = {"Depot thread 1", "Depot thread 2", "Depot thread 3", "Depot thread 4"};
    std::vector<std::unique_ptr<Thread>> threads;
    for (size_t t = 0; t < runnables.size(); ++t) {
        // Held by pointer, so growth of the vector does not move a Thread that has already
        // started.
        threads.push_back(std::make_unique<Thread>());
        threads.back()->create(names[t % 4], 256 * 1024);
        threads.back()->start(*runnables[t]);
    }
    for (std::unique_ptr<Thread>& thread : threads) {
        thread->join();
    }
}

// Packed assets, with every third one also present as a different loose file.
struct LooseOverPacked {
    LooseOverPacked() {
        std::mt19937 random(5);
        for (int i = 0; i < 30; ++i) {
            std::string path = "asset/" + std::to_string(i);
            packed.add(path, noiseBytes(512 + random() % 20000, i), i % 2 ? "misc" : "other");
            expected.push_back(packed.builder.assets.back().bytes);
            // Ten of the thirty assets (0, 3, ... 27) get different bytes in a loose file under
            // the same id. The expected entry is replaced too, so serving the packed copy of one
            // of them counts as a failure.
            if (i % 3 == 0) {
                expected.back() = textBytes(100 + random() % 30000, i);
                writeLoose(loose.path(), idOf(path), expected.back());
            }
        }
        packed.pack();
    }

    QuietInfoLog quiet;
    PackedDepot packed;
    TempDir loose;
    std::vector<std::vector<uint8_t>> expected; // what the composite serves, by asset
};

// Reads random assets through the composite, whole in place or in pieces
// through a source, and counts the assets that came back wrong.
class CompositeReader : public Runnable {
public:
    CompositeReader(Depot* depot, const LooseOverPacked* tree, uint32_t seed)
        : m_depot(depot), m_tree(tree), m_random(seed) {}

    void run() override {
        std::vector<uint8_t> buffer;
        for (int i = 0; i < 300; ++i) {
            size_t asset = m_random() % m_tree->expected.size();
            const std::vector<uint8_t>& expected = m_tree->expected[asset];
            DepotSource source(m_depot, AssetID(idOf(m_tree->packed.builder.assets[asset].path)));
            // Zero filling makes a failed or short read show up as a mismatch in the comparison
            // below.
            buffer.assign(expected.size(), 0);
            if (m_random() % 2) {
                uint64_t n = expected.size();
                const uint8_t* block = source.getBlockPtr(0, &n);
                if (block && n == expected.size()) {
                    memcpy(buffer.data(), block, n);
                }
            } else {
                uint64_t done = 0;
                // Pieces of at most 3000 bytes are appended until a read returns 0.
                while (uint64_t n = source.readBlock(buffer.data() + done, 3000)) {
                    done += n;
                }
            }
            failures += buffer != expected;
        }
    }

    int failures = 0;

private:
    Depot* m_depot;
    const LooseOverPacked* m_tree;
    // Each reader owns its generator, so the threads share no random state.
    std::mt19937 m_random;
};

// Reads one asset in place, again and again, until told to stop.
class BlockReader : public Runnable {
public:
    BlockReader(FileSystemDepot* depot, AssetHandle handle, const std::vector<uint8_t>* expected)
        : m_depot(depot), m_handle(handle), m_expected(expected) {}

    void run() override {
        while (!stop.load(std::memory_order_acquire)) {
            uint64_t n = 16;
            const uint8_t* block = static_cast<const uint8_t*>(m_depot->getBlockPtr(m_handle, 8, &n));
            // The request is for 16 bytes from offset 8, but the count must come back as
            // everything after the offset: 4088 for the 4096-byte asset. Only the first 16 bytes
            // are compared.
            failures +=
                !block || n != m_expected->size() - 8 || memcmp(block, m_expected->data() + 8, 16) != 0;
            reads.fetch_add(1, std::memory_order_release);
        }
    }

    std::atomic<bool> stop{false};
    int failures = 0;
    // Lets the test see that reading has begun.
    std::atomic<int> reads{0};

private:
    FileSystemDepot* m_depot;
    AssetHandle m_handle;
    const std::vector<uint8_t>* m_expected;
};

// Opens many handles at once, so that the depot's handle array grows, then
// closes them, a few times over.
class Opener : public Runnable {
public:
    Opener(FileSystemDepot* depot, uint64_t id) : m_depot(depot), m_id(id) {}

    void run() override {
        // Two of these together can hold 600 handles at the peak, and closing them after each
        // round lets the next one reuse or regrow the array.
        for (int round = 0; round < 4; ++round) {
            std::vector<AssetHandle> open;
            for (int i = 0; i < 300; ++i) {
                open.push_back(m_depot->openAsset(m_id));
                failures += open.back().isNull();
            }
            for (AssetHandle handle : open) {
                m_depot->closeAsset(handle);
            }
        }
    }

    int failures = 0;

private:
    FileSystemDepot* m_depot;
    uint64_t m_id;
};

} // namespace

TEST(LooseDepotThreads, FourThreadsReadThroughACompositeOfLooseOverPacked) {
    LooseOverPacked tree;
    BlobDepot blob;
    blob.openDepot(StringView(tree.packed.directory.c_str()), nullptr);
    FileSystemDepot files;
    files.open(StringView(tree.loose.path().c_str()), nullptr);
    // The composite is given pointers to the two depots and the manifest, so they are declared
    // first and destroyed after it.
    CompositeDepot depot(&blob.manifest, nullptr);
    depot.addSubDepot(&files, 0);
    depot.addSubDepot(&blob, 0);

    std::vector<std::unique_ptr<CompositeReader>> readers;
    std::vector<Runnable*> runnables;
    for (uint32_t t = 0; t < 4; ++t) {
        // Seeds 31 to 34 give each reader its own repeatable order of assets.
        readers.push_back(std::make_unique<CompositeReader>(&depot, &tree, 31 + t));
        runnables.push_back(readers.back().get());
    }
    runThreads(runnables);
    for (const std::unique_ptr<CompositeReader>& reader : readers) {
        EXPECT_EQ(reader->failures, 0);
    }
    EXPECT_EQ(depot.handles.liveCount(), 0u);
    EXPECT_EQ(files.handles.liveCount(), 0u);
    EXPECT_EQ(blob.handles.liveCount(), 0u);
}

// In-place reads check their handle while other threads grow the handle array.
TEST(LooseDepotThreads, BlockPointersWhileOthersOpen) {
    QuietInfoLog quiet;
    TempDir dir;
    std::vector<uint8_t> bytes = noiseBytes(4096, 9);
    writeLoose(dir.path(), 0x42, bytes);
    FileSystemDepot depot;
    depot.open(StringView(dir.path().c_str()), nullptr);
    // Stays open for the whole test; the reader uses it until it is joined.
    AssetHandle handle = depot.openAsset(0x42);

    BlockReader reader(&depot, handle, &bytes);
    Opener first(&depot, 0x42), second(&depot, 0x42);
    std::unique_ptr<Thread> readerThread = std::make_unique<Thread>();
    readerThread->create("Block reader", 256 * 1024);
    readerThread->start(reader);
    // Waits for one finished read, so that the openers start while the reader is already running.
    while (reader.reads.load(std::memory_order_acquire) == 0) {
        Thread::yield();
    }
    runThreads({&first, &second});
    // Set only after both openers are joined, so the reader keeps going through all of their opens
    // and closes.
    reader.stop.store(true, std::memory_order_release);
    readerThread->join();

    EXPECT_EQ(reader.failures, 0);
    EXPECT_EQ(first.failures + second.failures, 0);
    depot.closeAsset(handle);
    EXPECT_EQ(depot.handles.liveCount(), 0u);
}
