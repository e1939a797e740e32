/*
 * Packs four assets and reads them back through a depot that unpacks zstd slices on demand.
 * Opening an asset unpacks nothing; the first read or block request unpacks the whole slice into a
 * block owned by that handle, and closing drops it. Slices with code 0, or with a code that has no
 * decompressor, are read as stored. The remaining tests damage the packed files, starve the
 * allocator and shut depots in turn, to pin down which errors are reported and who owns which
 * memory.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "depot_fixture.h"
#include "memory_test_support.h"
#include "yl_assets/artifact.h"
#include "yl_assets/artifact_internal.h"
#include "yl_assets/blobdepot.h"
#include "yl_core/byte_stream.h"
#include "yl_zstd/yorlazstd.h"

using namespace yorla;

namespace {

// Offers 100 bytes more than the asset's size, so a depot that returned too much would be caught
// when the result is compared.
std::vector<uint8_t> readAll(Depot& depot, AssetHandle handle) {
    std::vector<uint8_t> bytes(depot.getAssetSize(handle) + 100);
    bytes.resize(depot.readFromAsset(handle, bytes.size(), bytes.data()));
    return bytes;
}

// Assets 0 and 3 compress; asset 1 is asked to but does not; asset 2 is stored.
class CompressedDepotTest : public ::testing::Test, public PackedDepot {
protected:
    // The order of the adds fixes the slice numbers that the tests pass to slice(). The level goes
    // to the default blob \"misc\", the other three share \"texts\".
    void SetUp() override {
        add("text/thousand.txt", textBytes(1000, 7), "texts", true);
        add("noise/stored.bin", noiseBytes(500, 8), "texts", true);
        add("levels/one.world", textBytes(3000, 9));
        add("text/big.txt", textBytes(100000, 10), "texts", true);
        pack();
    }

    // Registers the decompressor before any asset is opened; without it the frames would be read
    // as stored. The default arguments leave the depot without a caller's allocator or heap size.
    void open(CompressedBlobDepot& depot, YlAllocator* allocator = nullptr, uint64_t heapSize = 0) {
        depot.addDecompressor(&zstd);
        depot.openDepot(directory.c_str(), allocator, heapSize, nullptr);
    }

    // The depots keep its address, so it belongs to the fixture and outlives the depots that the
    // tests declare.
    ZstdDecompressor zstd;
};

// Serves a blob's bytes by reading only, without in-place access.
class StreamOnlySource : public ByteSource {
public:
    // The inner source is borrowed and must outlive this wrapper.
    explicit StreamOnlySource(ByteSource* inner) : m_inner(inner) {}
    int64_t size() const override { return m_inner->size(); }
    int implRead(void* dst, uint64_t* n) override {
        // The inner source has a position of its own. Without this seek a read would continue from
        // wherever that stood and ignore the wrapper's position.
        m_inner->seek(position);
        return m_inner->implRead(dst, n);
    }

private:
    ByteSource* m_inner;
};

} // namespace

TEST(DecompressorStatusText, NamesEachStatus) {
    EXPECT_STREQ(enumToString(DecompressorStatus::Success), "Success");
    EXPECT_STREQ(enumToString(DecompressorStatus::Error), "Error");
    EXPECT_STREQ(enumToString(DecompressorStatus::NotEnoughOutputCapacity), "NotEnoughOutputCapacity");
    // 3 and -1 lie just outside the valid values on either side, and both must give the fixed
    // text.
    EXPECT_STREQ(enumToString(static_cast<DecompressorStatus>(3)), "<invalid DecompressorStatus>");
    EXPECT_STREQ(enumToString(static_cast<DecompressorStatus>(-1)), "<invalid DecompressorStatus>");
}

// The packer kept the slices it could shrink, sized to the asset exactly.
TEST_F(CompressedDepotTest, SlicesAreCompressedOnlyWhenSmaller) {
    EXPECT_EQ(slice(0).fourCC, k_zstdFourCC);
    EXPECT_LT(slice(0).storedSize, 1000u);
    EXPECT_EQ(slice(0).unpackedSize, 1000u);
    // The noise did not shrink, so the packer dropped the compressed form: code 0 and all 500
    // bytes, just as for an asset that never asked for compression.
    EXPECT_EQ(slice(1).fourCC, 0u);
    EXPECT_EQ(slice(1).storedSize, 500u);
    EXPECT_EQ(slice(2).fourCC, 0u);
    EXPECT_EQ(slice(3).fourCC, k_zstdFourCC);
}

// The hint is each slice's stored size, read without opening anything; an
// asset the index does not list has none.
TEST_F(CompressedDepotTest, SizeHintIsTheStoredSize) {
    CompressedBlobDepot depot;
    open(depot);
    // Listed in the order of the adds in SetUp, so that paths[i] belongs to slice(i).
    const char* const paths[] = {"text/thousand.txt", "noise/stored.bin", "levels/one.world", "text/big.txt"};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(depot.storedSizeHint(AssetID(idOf(paths[i]))), slice(i).storedSize) << paths[i];
    }
    EXPECT_EQ(depot.assets.count(), 0u);
    EXPECT_EQ(depot.storedSizeHint(AssetID(idOf("text/missing.txt"))), 0u);
    // Asked through the base class, the hint must still come from the compressed depot's override.
    Depot& plain = depot;
    EXPECT_EQ(plain.storedSizeHint(AssetID(idOf("text/big.txt"))), slice(3).storedSize);
}

TEST_F(CompressedDepotTest, FrameOf1000Bytes) {
    CompressedBlobDepot depot;
    open(depot);
    AssetHandle handle = depot.openAsset(idOf("text/thousand.txt"));
    // The unpacked size comes from the index, so it is known before anything is unpacked.
    EXPECT_EQ(depot.getAssetSize(handle), 1000u);
    ASSERT_EQ(depot.assets.count(), 1u);
    EXPECT_EQ(depot.assets[0].data, nullptr) << "nothing unpacked before the first read";
    std::vector<uint8_t> buffer(4096);
    // 4096 bytes are asked for and 1000 exist, so the count is cut to the asset's end; the next
    // read there gives 0 and is no error.
    EXPECT_EQ(depot.readFromAsset(handle, 4096, buffer.data()), 1000u);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 1000, bytesOf("text/thousand.txt").begin()));
    EXPECT_EQ(depot.readFromAsset(handle, 4096, buffer.data()), 0u);
    depot.seekInAsset(handle, 990);
    EXPECT_EQ(depot.readFromAsset(handle, 4096, buffer.data()), 10u);
    EXPECT_EQ(buffer[0], bytesOf("text/thousand.txt")[990]);
    depot.closeAsset(handle);
    EXPECT_EQ(depot.assets.count(), 0u);
}

// Opening a path twice yields two blocks, so closing one handle leaves the other's pointer and
// bytes intact.
TEST_F(CompressedDepotTest, EachHandleHoldsItsOwnBlock) {
    CompressedBlobDepot depot;
    open(depot);
    AssetHandle first = depot.openAsset(idOf("text/thousand.txt"));
    AssetHandle second = depot.openAsset(idOf("text/thousand.txt"));
    uint64_t n1 = 1000, n2 = 1000;
    const void* block1 = depot.getBlockPtr(first, 0, &n1);
    const void* block2 = depot.getBlockPtr(second, 0, &n2);
    ASSERT_NE(block1, nullptr);
    ASSERT_NE(block2, nullptr);
    EXPECT_NE(block1, block2);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(memcmp(block1, bytesOf("text/thousand.txt").data(), 1000), 0);
    // One byte more than the asset holds: the request is refused whole, with a null pointer and n
    // set to 0, instead of being shortened.
    uint64_t n = 1001;
    EXPECT_EQ(depot.getBlockPtr(first, 0, &n), nullptr);
    EXPECT_EQ(n, 0u);
    // 995 + 5 ends exactly at 1000 and is allowed. The pointer lies inside the block handed out
    // before, so nothing is unpacked a second time.
    n = 5;
    EXPECT_EQ(depot.getBlockPtr(first, 995, &n), static_cast<const uint8_t*>(block1) + 995);
    EXPECT_EQ(n, 5u);
    depot.closeAsset(first);
    // The full content comes back because getBlockPtr did not move the read position of this
    // handle.
    EXPECT_EQ(readAll(depot, second), bytesOf("text/thousand.txt"));
    depot.closeAsset(second);
}

// A slice of code 0 is read from the blob file; its block points into the mapping.
TEST_F(CompressedDepotTest, StoredSlicesComeFromTheMapping) {
    CompressedBlobDepot depot;
    open(depot);
    for (const char* path : {"noise/stored.bin", "levels/one.world"}) {
        AssetHandle handle = depot.openAsset(idOf(path));
        // The handle's index finds the record in the inner blob depot's table, which names the
        // blob and the slice's offset in it.
        const BlobDepot::OpenAsset& record =
            *static_cast<BlobDepot::OpenAsset*>(depot.blob.handles.items.get(handle.index()));
        // One byte at offset 0 is enough to learn where the mapping starts.
        uint64_t mapped = 1;
        const uint8_t* mapping = depot.blob.blobs[record.blobIndex].source->getBlockPtr(0, &mapped);
        uint64_t n = bytesOf(path).size();
        // Equal addresses show that the block is the mapping itself and not a copy.
        EXPECT_EQ(depot.getBlockPtr(handle, 0, &n), mapping + record.offset) << path;
        EXPECT_EQ(n, bytesOf(path).size());
        EXPECT_EQ(readAll(depot, handle), bytesOf(path)) << path;
        depot.closeAsset(handle);
    }
}

// Without a decompressor for its code a slice is read as stored: the frame.
TEST_F(CompressedDepotTest, UnregisteredCodeIsReadAsStored) {
    CompressedBlobDepot depot;
    depot.openDepot(directory.c_str(), nullptr, 0, nullptr);
    EXPECT_EQ(depot.getDecompressor(k_zstdFourCC), nullptr);
    AssetHandle handle = depot.openAsset(idOf("text/thousand.txt"));
    // The local variable hides the method of the same name, hence this->.
    BlobSlice slice = this->slice(0);
    std::vector<uint8_t> blob = read("texts.blob");
    // The expected bytes are cut straight out of the blob file, from offset to offset +
    // storedSize.
    std::vector<uint8_t> frame(blob.begin() + long(slice.offset),
                               blob.begin() + long(slice.offset + slice.storedSize));
    EXPECT_EQ(readAll(depot, handle), frame);
    depot.closeAsset(handle);

    // A decompressor can also be added after the depot has opened; a code nobody registered still
    // finds none.
    depot.addDecompressor(&zstd);
    EXPECT_EQ(depot.getDecompressor(k_zstdFourCC), &zstd);
    EXPECT_EQ(depot.getDecompressor(0x31414141), nullptr);
}

// Blob sources without in-place access: the compressed bytes go through a
// temporary buffer, and a stored slice is read whole once for its block.
TEST_F(CompressedDepotTest, SourcesWithoutInPlaceAccess) {
    CompressedBlobDepot depot;
    open(depot);
    // Blob 0 is \"texts\", which holds both assets used here. The original source is kept so that
    // it can be put back at the end.
    ByteSource* mapped = depot.blob.blobs[0].source;
    StreamOnlySource streamed(mapped);
    depot.blob.blobs[0].source = &streamed;

    AssetHandle compressed = depot.openAsset(idOf("text/big.txt"));
    EXPECT_EQ(readAll(depot, compressed), bytesOf("text/big.txt"));
    depot.closeAsset(compressed);

    AssetHandle stored = depot.openAsset(idOf("noise/stored.bin"));
    std::vector<uint8_t> head(10);
    // Moves the read position to 10 before the block is fetched, so that the last read can tell
    // whether fetching it disturbed the position.
    EXPECT_EQ(depot.readFromAsset(stored, 10, head.data()), 10u);
    uint64_t n = 500;
    const uint8_t* block = static_cast<const uint8_t*>(depot.getBlockPtr(stored, 0, &n));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(n, 500u);
    EXPECT_EQ(memcmp(block, bytesOf("noise/stored.bin").data(), 500), 0);
    n = 501;
    EXPECT_EQ(depot.getBlockPtr(stored, 0, &n), nullptr);
    EXPECT_EQ(n, 0u);
    // Has room for exactly the 490 bytes left, while 1000 are asked for below; the depot must cut
    // the count itself or it would write past the end.
    std::vector<uint8_t> rest(490);
    EXPECT_EQ(depot.readFromAsset(stored, 1000, rest.data()), 490u) << "the read position stayed";
    EXPECT_EQ(memcmp(rest.data(), bytesOf("noise/stored.bin").data() + 10, 490), 0);
    depot.closeAsset(stored);

    // streamed is destroyed before depot, so the depot would otherwise be left with a dangling
    // source when it shuts down.
    depot.blob.blobs[0].source = mapped;
}

// Damaged frames stop the program as data errors. A zstd error is logged
// first; a frame that unpacks to fewer bytes than the index says fails
// without a zstd error; an unpacked size no codec gives is refused as the
// asset opens, before a block is asked for it.
TEST_F(CompressedDepotTest, BadFramesStop) {
    // Read before any damage, so every row computes its patch from the sound values.
    BlobSlice slice = this->slice(0);
    struct Row {
        const char* what;
        void (*damage)(PackedDepot&, const BlobSlice&);
        // Matched against the output. A leading ^ also demands that nothing was logged before the
        // fatal error.
        const char* pattern;
    };
    const Row rows[] = {
        {"corrupt frame",
         [](PackedDepot& d, const BlobSlice& s) { d.patch<uint32_t>("texts.blob", s.offset, 0x12345678); },
         "LOG\\[ZSTD_decompress failed: [^]]+\\]\n.*FATAL\\[Decompression failed: Error \\(the blob file "
         "/[^]]*/texts.blob or the index /[^]]*/assets.index is damaged\\)\\] data error"},
        {"frame cut short",
         [](PackedDepot& d, const BlobSlice& s) {
             // Offset 16 within a slice record is storedSize; taking 4 off it makes the depot hand
             // zstd an incomplete frame.
             d.patch<uint64_t>("assets.index", sliceOffset(0) + 16, s.storedSize - 4);
         },
         "LOG\\[ZSTD_decompress failed: [^]]+\\]\n.*FATAL\\[Decompression failed: Error \\(the blob file "
         "/[^]]*/texts.blob or the index /[^]]*/assets.index is damaged\\)\\] data error"},
        {"fewer bytes than unpackedSize",
         [](PackedDepot& d, const BlobSlice&) {
             // Offset 24 is unpackedSize. The frame still unpacks to its 1000 bytes without
             // complaint, but the index now promises 1100.
             d.patch<uint64_t>("assets.index", sliceOffset(0) + 24, 1100);
         },
         "^FATAL\\[Decompression failed: Error \\(the blob file /[^]]*/texts.blob or the index /[^]]*/assets.index is "
         "damaged\\)\\] data error"},
        // A high byte of the size changed: no block is asked for it.
        {"unpacked size no codec gives",
         [](PackedDepot& d, const BlobSlice& s) {
             // The smallest size refused at opening. With 400 stored bytes, for example, it would
             // be 401 * 65536 = 26,279,936.
             d.patch<uint64_t>("assets.index", sliceOffset(0) + 24, (s.storedSize + 1) * 65536);
         },
         "^FATAL\\[Invalid asset blob index: /[^]]*/assets.index \\(asset text/thousand.txt unpacks to [0-9]+ bytes "
         "from [0-9]+\\)\\] data error"},
        {"unpacked size any codec may give",
         [](PackedDepot& d, const BlobSlice& s) {
             // One byte below the refused size: for 400 stored bytes, 26,279,935. The asset opens,
             // and the mismatch is found when the frame is unpacked.
             d.patch<uint64_t>("assets.index", sliceOffset(0) + 24, s.storedSize * 65536 + 65535);
         },
         "^FATAL\\[Decompression failed: Error .*\\] data error"},
    };
    std::vector<uint8_t> index = read("assets.index");
    std::vector<uint8_t> blob = read("texts.blob");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.damage(*this, slice);
        // The depot is opened inside the statement so that it sees the damaged files. The read is
        // needed because unpacking waits for it.
        EXPECT_LOG_THEN_FATAL(
            {
                CompressedBlobDepot depot;
                open(depot);
                AssetHandle handle = depot.openAsset(idOf("text/thousand.txt"));
                uint8_t buffer[16];
                depot.readFromAsset(handle, sizeof(buffer), buffer);
            },
            row.pattern);
        // Both files are put back, so each row starts from an undamaged depot.
        writeFile(file("assets.index"), index);
        writeFile(file("texts.blob"), blob);
    }
}

// A block the heap cannot hold spills into the backing allocator; when that
// fails too, the out-of-memory report names the unpacked size.
TEST_F(CompressedDepotTest, OutOfHeapReportsTheUnpackedSize) {
    // The 100000-byte block exceeds the 64 KB heap. The backing starts failing after the asset is
    // open, so the failure hits the unpacking; even a read of one byte needs the whole block.
    EXPECT_FATAL(
        {
            BumpBacking backing(4 << 20);
            CompressedBlobDepot depot;
            open(depot, &backing.allocator, 64 << 10);
            AssetHandle handle = depot.openAsset(idOf("text/big.txt"));
            backing.failing = true;
            uint8_t byte;
            depot.readFromAsset(handle, 1, &byte);
        },
        "Out of memory \\(failed to allocate 100000 bytes\\)");
}

// Once the heap exists, opening, reading and closing take nothing more from
// the allocator behind it.
TEST_F(CompressedDepotTest, CyclesReuseTheHeap) {
    BumpBacking backing(8 << 20);
    CompressedBlobDepot depot;
    open(depot, &backing.allocator, 1 << 20);
    // Taken after opening, so that the heap itself is already counted.
    int allocations = backing.allocCount;
    std::mt19937 random(42);
    // Larger than the biggest asset, 100000 bytes, so one read fetches any of them whole.
    std::vector<uint8_t> buffer(200000);
    for (int cycle = 0; cycle < 1000; ++cycle) {
        const PackAsset& asset = builder.assets[random() % builder.assets.size()];
        AssetHandle handle = depot.openAsset(idOf(asset.path));
        // Odd cycles go through a block and even ones through a read, so both ways of unpacking
        // must return their memory.
        if (cycle % 2) {
            uint64_t n = asset.bytes.size();
            const void* block = depot.getBlockPtr(handle, 0, &n);
            ASSERT_NE(block, nullptr);
            ASSERT_EQ(memcmp(block, asset.bytes.data(), asset.bytes.size()), 0);
        } else {
            ASSERT_EQ(depot.readFromAsset(handle, buffer.size(), buffer.data()), asset.bytes.size());
            ASSERT_EQ(memcmp(buffer.data(), asset.bytes.data(), asset.bytes.size()), 0);
        }
        depot.closeAsset(handle);
    }
    EXPECT_EQ(backing.allocCount, allocations);
    // Shut by hand, so that the count of live allocations can be checked while the backing still
    // exists.
    depot.shutDepot();
    EXPECT_EQ(backing.live, 0);
}

// The artifact pool is shared by all depots; the first depot's heap must not
// hold it, or shutting that depot would pull it from under the others.
TEST_F(CompressedDepotTest, ArtifactPoolOutlivesTheFirstDepot) {
    CompressedBlobDepot first, second;
    open(first);
    open(second);
    ASSERT_NE(artifact_pool(), nullptr);
    // Compares the pool's backing with the first depot's heap directly; the reads after shutDepot
    // then show that the second depot still works.
    EXPECT_NE(artifact_pool()->backing, first.heap);
    first.shutDepot();
    for (const PackAsset& asset : builder.assets) {
        AssetHandle handle = second.openAsset(idOf(asset.path));
        EXPECT_EQ(readAll(second, handle), asset.bytes);
        second.closeAsset(handle);
    }
    second.shutDepot();
    // The pool goes away with the last depot that was open.
    EXPECT_EQ(artifact_pool(), nullptr);
}
