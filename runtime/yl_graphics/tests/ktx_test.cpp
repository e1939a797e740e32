// KTX 2 files written byte by byte: the header test, the shape a header
// gives, the raw level copy, the Vulkan numbers, and the loader that lays
// the levels out in the engine's texture layout.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "fatal_capture.h"
#include "texture_test_support.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/ktx.h"
#include "yl_graphics/ktx_loader.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;
using yorla::test::putU32;
using yorla::test::RecordingDevice;

namespace {

const uint8_t k_ktx2Identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// Differs from the KTX 2 identifier in the bytes at 5 and 6 alone, so a check that compared just
// the start would take it for KTX 2.
const uint8_t k_ktx11Identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31,
                                       0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};

// The low word goes first and the high word 4 bytes after it. The bytes must already exist,
// because nothing here makes the vector longer.
void putU64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) {
    putU32(bytes, at, uint32_t(value));
    putU32(bytes, at + 4, uint32_t(value >> 32));
}

// Describes a file to be written. Left alone, the header asks for a 4x4 RGBA image with one level,
// which takes 64 bytes. levels goes into the header as it stands, while levelData decides how many
// index entries exist, so a test can let the two disagree. Designated initializers have to follow
// the order of the fields.
struct KtxSpec {
    bool ktx11 = false;
    uint32_t vkFormat = 37; // R8G8B8A8_UNORM
    uint32_t typeSize = 1;
    // Zero in depth and layers marks a plain 2D image: no volume and no array.
    uint32_t width = 4, height = 4, depth = 0, layers = 0, faces = 1, levels = 1, supercompression = 0;
    // One index entry per element, stored smallest level first behind the
    // index with 8 bytes of 0xEE between them, as writers order them.
    std::vector<std::vector<uint8_t>> levelData = {};
    // Index overrides by level: {byteOffset, byteLength}.
    std::map<uint32_t, std::pair<uint64_t, uint64_t>> entries = {};
    size_t tail = 0; // zero bytes after the levels
};

// Layout: 12 identifier bytes, nine 32-bit words up to byte 48, zeros up to 80, then 24 bytes of
// index per level and the levels themselves. With one level of 64 bytes the index ends at 104, the
// level starts at 112 after the gap, and the file has 176 bytes.
std::vector<uint8_t> ktxFile(const KtxSpec& s) {
    size_t indexEnd = 80 + 24 * s.levelData.size();
    std::vector<uint8_t> bytes(indexEnd, 0);
    memcpy(bytes.data(), s.ktx11 ? k_ktx11Identifier : k_ktx2Identifier, 12);
    const uint32_t words[] = {s.vkFormat, s.typeSize, s.width,  s.height,          s.depth,
                              s.layers,   s.faces,    s.levels, s.supercompression};
    for (size_t i = 0; i < 9; ++i) {
        putU32(bytes, 12 + 4 * i, words[i]);
    }
    // Counts down so that the last, smallest level is stored first, while its entry still goes to
    // its own place in the index. The test in the condition comes before the decrement, so level 0
    // is included and the unsigned counter doesn't wrap inside the body.
    for (size_t level = s.levelData.size(); level-- > 0;) {
        bytes.insert(bytes.end(), 8, 0xEE);
        uint64_t offset = bytes.size();
        bytes.insert(bytes.end(), s.levelData[level].begin(), s.levelData[level].end());
        // An override changes what the index claims; the bytes of the level stay where they were
        // put. That gives a file whose index points to the wrong place.
        auto entry = s.entries.find(uint32_t(level));
        uint64_t length = s.levelData[level].size();
        if (entry != s.entries.end()) {
            offset = entry->second.first;
            length = entry->second.second;
        }
        putU64(bytes, 80 + 24 * level, offset);
        putU64(bytes, 88 + 24 * level, length);
        // The third value of an entry is the length after decompression, equal to the stored
        // length because the levels are written uncompressed.
        putU64(bytes, 96 + 24 * level, length);
    }
    bytes.resize(bytes.size() + s.tail, 0);
    return bytes;
}

// n bytes counting up from `first`.
std::vector<uint8_t> run(size_t n, uint8_t first) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = uint8_t(first + i);
    }
    return bytes;
}

// Copies from the front of a complete file. That file has at least 80 bytes even without any
// levels, which is the size the header reader consumes.
KTXHeader headerOf(const KtxSpec& spec) {
    std::vector<uint8_t> file = ktxFile(spec);
    KTXHeader header;
    memcpy(&header, file.data(), sizeof(header));
    return header;
}

// A type size other than 1 is refused just when the format is 0; with a format set, any type size
// is let through.
TEST(KTXHeaderTest, TheIdentifierAndAFormatOrTypeSizeOneAreAccepted) {
    struct Case {
        const char* name;
        bool ktx11;
        uint32_t vkFormat, typeSize;
        bool accepted;
    } cases[] = {
        {"KTX 2", false, 43, 1, true},
        {"KTX 1.1 identifier", true, 43, 1, false},
        {"no format, type size 4", false, 0, 4, false},
        {"no format, type size 1", false, 0, 1, true},
        {"a format, any type size", false, 43, 4, true},
    };
    for (const Case& c : cases) {
        KtxSpec spec;
        spec.ktx11 = c.ktx11;
        spec.vkFormat = c.vkFormat;
        spec.typeSize = c.typeSize;
        EXPECT_EQ(c.accepted, ktx_checkHeader(headerOf(spec))) << c.name;
    }
}

// Slices are the depth of a volume or the layers of an array, and 1 where the count is 0. The row
// pitch is that of level 0: 256 pixels of 4 bytes make 1024, and an 8 pixel wide BC1 image has 2
// blocks of 8 bytes, so 16. A level count of 0 is taken as 1 mip. The last two rows are accepted
// as 1D although a 1D image with a usable format is refused, so acceptance here doesn't mean the
// loader will take the file.
TEST(KTXHeaderTest, TheShapeFollowsTheCountsAndIsValidatedWhenItHasAFormat) {
    using TT = TextureType;
    using TF = TexelFormat;
    struct Case {
        const char* name;
        uint32_t vkFormat, width, height, depth, layers, faces, levels, supercompression;
        bool accepted;
        TT type;
        TF texel;
        uint32_t slices, rowPitch, mips;
    } cases[] = {
        {"2D, counts 0", 43, 256, 128, 0, 0, 1, 0, 0, true, TT::Texture2D, TF::RGBA32_sRGB, 1, 1024, 1},
        {"255 levels", 37, 4, 4, 0, 0, 1, 255, 0, true, TT::Texture2D, TF::RGBA32, 1, 16, 255},
        {"256 levels", 37, 4, 4, 0, 0, 1, 256, 0, false, TT::Texture2D, TF::RGBA32, 1, 0, 0},
        {"array", 9, 3, 3, 0, 3, 1, 2, 0, true, TT::Array, TF::Luminance8, 3, 3, 2},
        {"volume", 37, 4, 4, 5, 0, 1, 1, 0, true, TT::Volume, TF::RGBA32, 5, 16, 1},
        {"cube", 132, 8, 8, 0, 0, 6, 4, 0, true, TT::Cube, TF::BC1, 1, 16, 4},
        {"cube with layers", 37, 8, 8, 0, 2, 6, 1, 0, false, TT::Cube, TF::RGBA32, 2, 32, 1},
        {"1D", 37, 16, 0, 0, 0, 1, 1, 0, false, TT::Texture1D, TF::RGBA32, 1, 64, 1},
        {"two faces", 37, 4, 4, 0, 0, 2, 1, 0, false, TT::Undefined, TF::RGBA32, 1, 16, 1},
        {"no extent", 37, 0, 0, 0, 0, 1, 1, 0, false, TT::Undefined, TF::RGBA32, 1, 0, 1},
        {"unknown format", 38, 4, 4, 0, 0, 1, 1, 0, false, TT::Texture2D, TF::Undefined, 1, 0, 1},
        {"no format: not validated", 0, 16, 0, 0, 0, 1, 1, 0, true, TT::Texture1D, TF::Undefined, 1, 0, 1},
        {"supercompressed: not validated", 37, 16, 0, 0, 0, 1, 1, 2, true, TT::Texture1D, TF::RGBA32, 1, 64,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtxSpec spec{.vkFormat = c.vkFormat,
                     .width = c.width,
                     .height = c.height,
                     .depth = c.depth,
                     .layers = c.layers,
                     .faces = c.faces,
                     .levels = c.levels,
                     .supercompression = c.supercompression};
        TextureFormat format;
        // The fill makes a field that is never assigned visible, also for the rows that are
        // refused: their size, type and texel format are still expected.
        memset(&format, 0x5A, sizeof(format));
        EXPECT_EQ(c.accepted, ktx_formatFromHeader(headerOf(spec), &format));
        EXPECT_EQ(c.width, format.width);
        EXPECT_EQ(c.height, format.height);
        EXPECT_EQ(c.type, format.type);
        EXPECT_EQ(c.texel, format.texelFormat);
        // The mip count is checked up to 255; with 256 the file is refused and slices, pitch and
        // mips are not compared, so the zeros in that row mean nothing.
        if (c.levels <= 255) {
            EXPECT_EQ(c.slices, format.depthOrSlices);
            EXPECT_EQ(c.rowPitch, format.rowPitch);
            EXPECT_EQ(c.mips, format.mipCount);
        }
        EXPECT_EQ(0, format.reserved);
        EXPECT_EQ(0, format.ddsMarker);
    }
}

TEST(KTXHeaderTest, ReadHeaderFillsOnlyTheShapeOfTheDescription) {
    KtxSpec spec{.vkFormat = 43, .width = 256, .height = 128, .levels = 0};
    std::vector<uint8_t> file = ktxFile(spec);
    BufferedSource source(file.data(), int64_t(file.size()));
    KTXHeader header;
    TextureDesc desc = TextureDesc::fromFormat(TextureFormat::from2D(1, 1, TexelFormat::BC7, 1),
                                               DisplayBufferUsage::Dynamic);
    TextureDesc before = desc;
    TextureMetadata metadata{7, 8, 1, 1, true, 0};
    ASSERT_TRUE(ktx_readHeader(source, &header, &desc, &metadata));
    EXPECT_EQ(80, source.position);
    EXPECT_EQ(256u, desc.format.width);
    EXPECT_EQ(TexelFormat::RGBA32_sRGB, desc.format.texelFormat);
    // With the old format put back, the whole description must equal the copy byte for byte, which
    // shows that no other field was changed.
    desc.format = before.format;
    EXPECT_EQ(0, memcmp(&before, &desc, sizeof(desc)));
    // The metadata was passed in too and has to come back as it was.
    EXPECT_EQ(7u, metadata.width);
    EXPECT_TRUE(metadata.extra2);

    spec.ktx11 = true;
    file = ktxFile(spec);
    BufferedSource old(file.data(), int64_t(file.size()));
    EXPECT_FALSE(ktx_readHeader(old, &header, &desc, &metadata));
    // desc was given its old format again above, so this shows that a refused header writes no
    // shape into it.
    EXPECT_EQ(before.format.width, desc.format.width);

    // One byte short of a header. The file carries the KTX 1.1 identifier by now, so the read has
    // to fail before the identifier is judged.
    BufferedSource shortFile(file.data(), 79);
    EXPECT_DATA_ERROR(ktx_readHeader(shortFile, &header, &desc, &metadata), "Read error");

    YlAllocator allocator{};
    BufferedSource unread(file.data(), int64_t(file.size()));
    EXPECT_TRUE(ktx_readContent(header, unread, allocator, desc));
    // ktx_readContent reports success but takes nothing from the source, so reading the levels is
    // left to other calls.
    EXPECT_EQ(0, unread.position);
}

struct ReadDataResult {
    size_t written;
    std::vector<uint8_t> buffer;
};

// Runs ktx_readData on a buffer of which it is told `size` bytes. Eight more bytes lie behind it,
// and the whole buffer starts as 0xC3, so both a write past the limit and an untouched buffer can
// be recognized.
ReadDataResult readData(const KtxSpec& spec, size_t size) {
    std::vector<uint8_t> file = ktxFile(spec);
    BufferedSource source(file.data(), int64_t(file.size()));
    ReadDataResult result{0, std::vector<uint8_t>(size + 8, 0xC3)};
    result.written = ktx_readData(source, result.buffer.data(), size);
    return result;
}

// The file stores the smallest level first, so the reader has to follow the index to put level 0
// in front. The levels are packed without gaps: 64 + 16 + 4 = 84 bytes.
TEST(KTXReadDataTest, LevelsAreCopiedAsStoredFromLevelZeroOn) {
    KtxSpec spec{.levels = 3, .levelData = {run(64, 0), run(16, 100), run(4, 200)}};
    ReadDataResult r = readData(spec, 84);
    ASSERT_EQ(84u, r.written);
    std::vector<uint8_t> expected = run(64, 0);
    for (uint8_t b : run(16, 100))
        expected.push_back(b);
    for (uint8_t b : run(4, 200))
        expected.push_back(b);
    EXPECT_EQ(expected, std::vector<uint8_t>(r.buffer.begin(), r.buffer.begin() + 84));
    EXPECT_EQ(0xC3, r.buffer[84]);

    // 3x3 bytes and 1 byte: no rounding to 4 between the levels.
    KtxSpec luminance{
        .vkFormat = 9, .width = 3, .height = 3, .levels = 2, .levelData = {run(9, 10), run(1, 50)}};
    r = readData(luminance, 64);
    ASSERT_EQ(10u, r.written);
    // Level 0 takes 9 bytes, so level 1 lands at offset 9. The texture loader, in contrast, rounds
    // such a slice up to 12.
    EXPECT_EQ(50, r.buffer[9]);
    EXPECT_EQ(0xC3, r.buffer[10]);

    // 15 levels are the most; the header's levels need no valid chain.
    KtxSpec fifteen{.levels = 15, .levelData = {run(64, 0)}};
    for (int i = 1; i < 15; ++i) {
        fifteen.levelData.push_back(run(4, uint8_t(i)));
    }
    // 64 bytes and fourteen levels of 4 make 120, well below the 1000 offered. A 4x4 image has
    // just 3 real mips, so the lengths must come from the index and not from the size of the
    // image.
    EXPECT_EQ(64u + 14 * 4, readData(fifteen, 1000).written);
}

TEST(KTXReadDataTest, RefusedFilesAndShortBuffersGiveZero) {
    KtxSpec three{.levels = 3, .levelData = {run(64, 0), run(16, 100), run(4, 200)}};

    // One byte too few for level 0, so the copy stops before it begins. The 71 bytes compared are
    // the 63 offered and the 8 behind them.
    ReadDataResult small = readData(three, 63);
    EXPECT_EQ(0u, small.written);
    EXPECT_EQ(std::vector<uint8_t>(71, 0xC3), small.buffer); // nothing written

    // Level 0 fits into 70 bytes but level 1 would need 80. The result is 0 even though 64 bytes
    // have been written, so a caller can't take 0 to mean that its buffer is unchanged.
    ReadDataResult partial = readData(three, 70);
    EXPECT_EQ(0u, partial.written);
    EXPECT_EQ(run(64, 0), std::vector<uint8_t>(partial.buffer.begin(), partial.buffer.begin() + 64));
    EXPECT_EQ(0xC3, partial.buffer[64]);

    // One level more than the 15 that are accepted.
    EXPECT_EQ(0u, readData(KtxSpec{.levels = 16, .levelData = {run(64, 0)}}, 4096).written);
    EXPECT_EQ(0u, readData(KtxSpec{.levels = 256, .levelData = {run(64, 0)}}, 4096).written);
    EXPECT_EQ(0u, readData(KtxSpec{.ktx11 = true, .levelData = {run(64, 0)}}, 4096).written);
    EXPECT_EQ(0u, readData(KtxSpec{.vkFormat = 0, .typeSize = 4, .levelData = {run(64, 0)}}, 4096).written);
    EXPECT_EQ(0u, readData(KtxSpec{.height = 0, .levelData = {run(16, 0)}}, 4096).written); // 1D

    // A level past the end of the file is a read failure.
    KtxSpec outside{.levelData = {run(64, 0)}, .entries = {{0, {1000, 64}}}};
    EXPECT_DATA_ERROR(readData(outside, 4096), "Read error");
    // An offset this close to the top wraps when the length is added: UINT64_MAX - 8 + 64 comes to
    // 55, which looks like a place inside the file. It must still end as a read error.
    KtxSpec farOutside{.levelData = {run(64, 0)}, .entries = {{0, {UINT64_MAX - 8, 64}}}};
    EXPECT_DATA_ERROR(readData(farOutside, 4096), "Read error");
}

// Keys are the engine's texel format numbers and values the Vulkan ones. Adding a texel format
// with a Vulkan counterpart means adding it here, because the loop expects 0 for a number that
// isn't listed.
TEST(KTXVulkanTest, TheTableGoesBothWays) {
    const std::map<int, int> table = {
        {2, 9},           {3, 43},          {4, 37},          {5, 50},   {6, 44},   {7, 64},
        {8, 122},         {9, 109},         {10, 124},        {11, 126}, {12, 129}, {13, 132},
        {14, 138},        {15, 139},        {16, 141},        {17, 144}, {18, 146}, {19, 1000054004},
        {20, 1000054005}, {21, 1000054006}, {22, 1000054007}, {23, 158}, {24, 166}, {25, 172},
        {26, 180},        {27, 184},
    };
    for (int format = 0; format < 256; ++format) {
        auto found = table.find(format);
        int expected = found == table.end() ? 0 : found->second;
        EXPECT_EQ(expected, texelFormat_toVulkan(TexelFormat(format))) << format;
        // The way back is checked for listed formats alone, since the unlisted ones share the
        // number 0, which maps to Undefined.
        if (found != table.end()) {
            EXPECT_EQ(TexelFormat(format), texelFormat_fromVulkan(expected)) << format;
        }
    }
    // Mostly direct neighbours of mapped numbers, such as 38 beside 37 and both sides of the block
    // from 1000054004 to 1000054007, to catch a range that is one too wide.
    for (int number : {0, 1, 8, 38, 45, 1000054003, 1000054008, -1}) {
        EXPECT_EQ(TexelFormat::Undefined, texelFormat_fromVulkan(number)) << number;
    }
}

// Loads KTX files through the real registry and cache, with a device that records the textures it
// is asked to create. The cache gets a pointer to the registry, so the registry is declared first.
class KTXLoaderTest : public ::testing::Test {
protected:
    KTXLoaderTest() : cache(nullptr, &registry, nullptr) { registry.registerAssetLoader(&loader); }
    ~KTXLoaderTest() override {
        ylLog_setLevel(0, YL_LOG_ERROR); // the records left are reported as leaks
        // Disposed here and not left to the member destructors: device is declared after cache and
        // would be destroyed before it, while loaded textures hold a pointer to the device. The
        // loader also stays registered until the cache has let go of them.
        cache.dispose();
        ylLog_setLevel(0, YL_LOG_INFO);
        registry.unregisterAssetLoader(&loader);
    }

    // Uses the same path each time, so a second call within a test is a reload of the same
    // resource and not a new one. Gives null when the load ends without a handle, as it does
    // without a device.
    Texture* load(const KtxSpec& spec, bool withDevice = true) {
        // The file is kept in the fixture so that its bytes outlive this call. Growth of the outer
        // vector moves the inner ones, and their data stays at the same address.
        bytes.push_back(ktxFile(spec));
        MemoryDepot depot;
        depot.addAsset("t.ktx2", bytes.back().data(), bytes.back().size());
        ResourceHandle handle = depot_loadAssetBlocking(AssetID::fromPath("t.ktx2"), Texture::k_assetType,
                                                        &depot, &cache, withDevice ? &device : nullptr);
        return handle.isNull()
                   ? nullptr
                   : static_cast<Texture*>(cache.getResourceDataTypeChecked(handle, Texture::k_assetType));
    }

    // The pixels handed to the device.
    const std::vector<uint8_t>& pixels() { return device.created.back().pixels; }

    // Leaves many released blocks of `size` bytes filled with 0xFF in the
    // heap the staging block comes from: the block is then likely one of
    // them (it is in the sanitizer build), and bytes a load leaves unwritten show.
    static void dirtyHeap(uint64_t size) {
        // The blocks are held together before any is released. Freed one at a time, the same block
        // could be handed out again and again, and few would carry the fill.
        std::vector<void*> blocks(256);
        for (void*& block : blocks) {
            block = ylAllocator_alloc(ylMemory_defaultAllocator(), size, 16);
            memset(block, 0xFF, size);
        }
        for (void* block : blocks) {
            ylAllocator_freeSize(ylMemory_defaultAllocator(), block, size);
        }
    }

    KTXLoader loader;
    AssetLoaderRegistry registry;
    ResourceCache cache;
    RecordingDevice device;
    std::vector<std::vector<uint8_t>> bytes;
};

// The state size is pinned as a number, so a change to the loader's state has to be repeated here.
TEST_F(KTXLoaderTest, ItDescribesItselfAsTheNativeTextureLoaderWithGPUSteps) {
    AssetLoaderDescription description = assetLoader_describe(loader);
    EXPECT_EQ(AssetLoaderDescription::NATIVE, description.format);
    EXPECT_EQ(0x31c29021f71f2f49u, description.assetType);
    EXPECT_EQ(336u, description.stateSize);
    EXPECT_TRUE(description.gpuStep);
    EXPECT_FALSE(loader.destroyResource(nullptr));
}

// Without a device there is no GPU step to free the staging block: the end
// of the load frees it. Loaded again, a texture keeps its GPU texture.
TEST_F(KTXLoaderTest, NoStagingOutlivesALoadAndAReloadMakesNoSecondTexture) {
    int32_t before = ylMemory_numRuntimeAllocations();
    EXPECT_EQ(nullptr, load(KtxSpec{.levelData = {run(64, 0)}}, false));
    // The load failed, yet the count of allocations is back where it was, so the staging block has
    // been freed.
    EXPECT_EQ(before, ylMemory_numRuntimeAllocations());
    EXPECT_TRUE(device.created.empty());

    Texture* first = load(KtxSpec{.levelData = {run(64, 0)}});
    ASSERT_NE(nullptr, first);
    TextureHandle handle = first->handle;
    int32_t loaded = ylMemory_numRuntimeAllocations();
    // The second file has other pixels, but the same object and handle come back and the device
    // sees no new texture: a reload doesn't upload the changed contents.
    EXPECT_EQ(first, load(KtxSpec{.levelData = {run(64, 1)}}));
    EXPECT_EQ(handle.value, first->handle.value);
    EXPECT_EQ(1u, device.created.size());
    EXPECT_EQ(loaded, ylMemory_numRuntimeAllocations());
}

TEST_F(KTXLoaderTest, LevelsLandInTheEngineLayoutWithTheDefaultSampler) {
    // 96 is the size the staging block will have: 84 bytes of levels rounded up to a multiple of
    // 16. The sizes have to match for a dirty block to be picked again, which is what makes the
    // zeros at the end worth checking.
    dirtyHeap(96);
    Texture* texture = load(KtxSpec{.levels = 3, .levelData = {run(64, 0), run(16, 100), run(4, 200)}});
    ASSERT_NE(nullptr, texture);
    EXPECT_EQ(&device, texture->plumbing);
    EXPECT_NE(0u, texture->handle.value);
    EXPECT_EQ(1u, texture->referenceCount);
    EXPECT_EQ(TexelFormat::RGBA32, texture->format.texelFormat);
    EXPECT_EQ(3, texture->format.mipCount);
    // The loader leaves the metadata at zero; the size of the image is found in the format.
    EXPECT_EQ(0u, texture->metadata.width);
    ASSERT_EQ(1u, device.created.size());
    const TextureDesc& desc = device.created[0].desc;
    EXPECT_EQ(DisplayBufferUsage::Immutable, desc.usage);
    EXPECT_EQ(SamplerFilter::LinearMipLinear, desc.minFilter);
    EXPECT_EQ(SamplerFilter::Linear, desc.magFilter);
    EXPECT_EQ(1, desc.samplerMode);
    EXPECT_EQ(1, desc.maxAnisotropy);
    EXPECT_STREQ("", desc.label);
    EXPECT_TRUE(desc.isValid());
    std::vector<uint8_t> expected = run(64, 0);
    for (uint8_t b : run(16, 100))
        expected.push_back(b);
    for (uint8_t b : run(4, 200))
        expected.push_back(b);
    expected.resize(96, 0); // the block ends on 16 bytes, zeroed
    EXPECT_EQ(expected, pixels());
}

TEST_F(KTXLoaderTest, ArraySlicesAreRoundedToFourAndCubeFacesGoToTheirBlocks) {
    // 2 layers of 3x3 Luminance8: each slice of 9 (then 1) bytes rounded to 12 (then 4).
    dirtyHeap(32);
    // The file packs the slices tightly, 2 * 9 bytes for level 0 and 2 * 1 for level 1. With
    // rounding, the engine's block takes 2 * 12 + 2 * 4 = 32 bytes, the size given to dirtyHeap.
    load(KtxSpec{.vkFormat = 9,
                 .width = 3,
                 .height = 3,
                 .layers = 2,
                 .levels = 2,
                 .levelData = {run(18, 1), {101, 102}}});
    const std::vector<uint8_t> array = {1,   2,  3,  4,  5,   6,  7,  8,  9,  0, 0, 0, // level 0, layer 0
                                        10,  11, 12, 13, 14,  15, 16, 17, 18, 0, 0, 0, // level 0, layer 1
                                        101, 0,  0,  0,  102, 0,  0,  0};
    EXPECT_EQ(array, pixels());
    ResourceHandle first = cache.lookupResource(AssetID::fromPath("t.ktx2"));
    cache.destroyResources(&first, 1); // a texture loaded again would be kept as it is

    // A 2x2 RGBA32 cube of 2 levels: the file keeps a level's six faces
    // together, the engine each face's two levels.
    dirtyHeap(128);
    load(KtxSpec{.width = 2, .height = 2, .faces = 6, .levels = 2, .levelData = {run(96, 0), run(24, 150)}});
    std::vector<uint8_t> cube;
    // Builds the engine's order by hand. Face f takes 16 bytes from position 16f of level 0 and 4
    // bytes from position 4f of level 1, whose values start at 150. That makes 20 bytes per face
    // and 120 in all, which the block rounds up to 128.
    for (int face = 0; face < 6; ++face) {
        for (uint8_t b : run(16, uint8_t(16 * face)))
            cube.push_back(b);
        for (uint8_t b : run(4, uint8_t(150 + 4 * face)))
            cube.push_back(b);
    }
    cube.resize(128, 0);
    EXPECT_EQ(cube, pixels());
    const TextureContent& content = device.created.back().desc.content;
    // The faces follow each other at 20 bytes, so face 1 starts at 20 and face 5 at 5 * 20 = 100.
    EXPECT_EQ(20u, content.faceOffsets[1]);
    EXPECT_EQ(100u, content.faceOffsets[5]);
}

// A refused file ends in a fatal error with a message, where ktx_readData gives 0 for a refused
// header. The loader is also stricter: files without a format and supercompressed ones pass
// ktx_formatFromHeader but are stopped here.
TEST_F(KTXLoaderTest, RefusedFilesStopTheLoad) {
    KtxSpec good{.levelData = {run(64, 0)}};
    struct Case {
        const char* name;
        KtxSpec spec;
        const char* message;
    };
    // Each row breaks one thing. A 4x4 RGBA level must have exactly 64 bytes, so 60 and 68 both
    // fail, and 2 layers would need 128. The cube with layers has the right length, 2 * 6 * 16 =
    // 192, so the combination itself is what gets refused. Offset 113 ends at 177 in a file of 176
    // bytes. With 8 levels the index would reach byte 272, past the end, so reading it fails
    // before any level is judged.
    std::vector<Case> cases = {
        {"KTX 1.1", KtxSpec{.ktx11 = true, .levelData = {run(64, 0)}}, "Invalid KTX header"},
        {"256 levels", KtxSpec{.levels = 256, .levelData = {run(64, 0)}}, "Invalid KTX format"},
        // Room for a whole index behind the header: nothing but the count stops these.
        {"16 levels", KtxSpec{.levels = 16, .levelData = {run(64, 0)}, .tail = 400}, "Invalid KTX format"},
        {"200 levels", KtxSpec{.levels = 200, .levelData = {run(64, 0)}, .tail = 4800}, "Invalid KTX format"},
        {"no format", KtxSpec{.vkFormat = 0, .levelData = {run(64, 0)}}, "Invalid KTX format"},
        {"supercompressed", KtxSpec{.supercompression = 2, .levelData = {run(64, 0)}}, "Invalid KTX format"},
        {"1D", KtxSpec{.height = 0, .levelData = {run(16, 0)}}, "Invalid KTX format"},
        {"cube with layers",
         KtxSpec{.width = 2, .height = 2, .layers = 2, .faces = 6, .levelData = {run(192, 0)}},
         "Invalid KTX format"},
        {"level too short", KtxSpec{.levelData = {run(60, 0)}}, "Invalid KTX format"},
        {"level too long", KtxSpec{.levelData = {run(68, 0)}}, "Invalid KTX format"},
        {"layers missing", KtxSpec{.layers = 2, .levelData = {run(64, 0)}}, "Invalid KTX format"},
        {"level past the end", KtxSpec{.levelData = {run(64, 0)}, .entries = {{0, {113, 64}}}},
         "Invalid KTX format"},
        {"offset wraps", KtxSpec{.levelData = {run(64, 0)}, .entries = {{0, {UINT64_MAX - 8, 64}}}},
         "Invalid KTX format"},
        {"index cut", KtxSpec{.levels = 8, .levelData = {run(64, 0)}}, "Read error"},
    };
    ASSERT_NE(nullptr, load(good)); // 176 bytes: the level ends the file
    ASSERT_EQ(176u, bytes.back().size());
    // 112 + 64 = 176 is exactly the end of the file and must pass, which fixes the limit that the
    // row with offset 113 exceeds by one byte.
    load(KtxSpec{.levelData = {run(64, 0)}, .entries = {{0, {112, 64}}}}); // the last 64 bytes
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FATAL_MATCHING(load(c.spec), c.message);
    }
}

} // namespace
