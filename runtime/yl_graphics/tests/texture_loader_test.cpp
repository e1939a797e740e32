// The texture file and its loader: header fields reach the texture and its
// creation record from their offsets, the staging block is padded with
// zeros, and every malformed header stops the program before anything reads
// past its blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fatal_capture.h"
#include "texture_test_support.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/texture_loader.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;
using yorla::test::RecordingDevice;
using yorla::test::textureFile;
using yorla::test::TextureFileSpec;

namespace {

// Hands out 16-byte aligned blocks filled with 0xAA and remembers each request.
struct StagingAllocator {
    YlAllocator allocator{alloc, dealloc, nullptr, 0};
    std::vector<uint64_t> sizes;
    std::vector<uint64_t> alignments;
    std::vector<uint64_t> freedSizes;
    std::vector<uint8_t> lastFreed; // the bytes of the last block released

    StagingAllocator() { allocator.state = reinterpret_cast<uintptr_t>(this); }
    static StagingAllocator* self(void* state) { return *static_cast<StagingAllocator**>(state); }
    static void* alloc(void* state, uint64_t size, uint64_t alignment) {
        self(state)->sizes.push_back(size);
        self(state)->alignments.push_back(alignment);
        void* block = ylAllocator_alloc(ylMemory_defaultAllocator(), size, alignment);
        memset(block, 0xAA, size);
        return block;
    }
    static void dealloc(void* state, void* block, uint64_t size) {
        self(state)->freedSizes.push_back(size);
        self(state)->lastFreed.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
        ylAllocator_free(ylMemory_defaultAllocator(), block);
    }
};

class TextureLoaderTest : public ::testing::Test {
protected:
    TextureLoaderTest() : loader(&staging.allocator), cache(nullptr, &registry, nullptr) {
        registry.registerAssetLoader(&loader);
    }
    ~TextureLoaderTest() override {
        ylLog_setLevel(0, YL_LOG_ERROR); // the records left are reported as leaks
        cache.dispose();
        ylLog_setLevel(0, YL_LOG_INFO);
        registry.unregisterAssetLoader(&loader);
    }

    // Loads the file as "t.tex" on the device (or without one).
    Texture* load(const std::vector<uint8_t>& file, GraphicsPlumbing* plumbing) {
        bytes.push_back(file);
        MemoryDepot depot;
        depot.addAsset("t.tex", bytes.back().data(), bytes.back().size());
        ResourceHandle handle = depot_loadAssetBlocking(AssetID::fromPath("t.tex"), Texture::k_assetType,
                                                        &depot, &cache, plumbing);
        return handle.isNull()
                   ? nullptr
                   : static_cast<Texture*>(cache.getResourceDataTypeChecked(handle, Texture::k_assetType));
    }
    Texture* load(const TextureFileSpec& spec) { return load(textureFile(spec), &device); }

    StagingAllocator staging;
    TextureLoader loader;
    AssetLoaderRegistry registry;
    ResourceCache cache;
    RecordingDevice device;
    std::vector<std::vector<uint8_t>> bytes;
};

} // namespace

TEST(TextureLoaderLayout, DescribesItselfWithItsStateAndGpuSteps) {
    TextureLoader loader;
    AssetLoaderDescription description = assetLoader_describe(loader);
    EXPECT_STREQ(description.format, "native");
    EXPECT_EQ(description.assetType, 0x31c29021f71f2f49u);
    EXPECT_EQ(description.stateSize, 360u);
    EXPECT_TRUE(description.gpuStep);
    EXPECT_EQ(loader.reserved, 0u);
    EXPECT_EQ(loader.stagingAllocator.load(), nullptr); // taken at first use
}

// Every header field at its own value, read back from the texture and from
// what the device was asked to create.
TEST_F(TextureLoaderTest, HeaderFieldsAreReadFromTheirOffsets) {
    TextureFileSpec spec;
    spec.width = 8;
    spec.height = 4;
    spec.rowPitch = 32;
    spec.mipCount = 2;
    spec.texelFormat = 3; // RGBA32_sRGB
    spec.metaWidth = 7;
    spec.metaHeight = 3;
    spec.meta[0] = 0xFD; // -3
    spec.meta[1] = 1;
    spec.meta[2] = 1;
    const uint8_t sampler[7] = {7, 3, 0, 1, 3, 2, 2};
    memcpy(spec.sampler, sampler, 7);
    spec.dataOffset = 64; // 4 bytes apart from the header
    spec.dataSize = 8 * 4 * 4 + 4 * 2 * 4;
    for (uint32_t i = 0; i < spec.dataSize; ++i) {
        spec.data.push_back(uint8_t(i * 7 + 1));
    }
    Texture* texture = load(spec);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->referenceCount, 1u);
    EXPECT_EQ(texture->plumbing, &device);
    EXPECT_FALSE(texture->handle.isNull());
    EXPECT_EQ(texture->metadata.width, 7u);
    EXPECT_EQ(texture->metadata.height, 3u);
    EXPECT_EQ(texture->metadata.extra0, -3);
    EXPECT_EQ(texture->metadata.premultipliedAlpha, 1);
    EXPECT_TRUE(texture->metadata.extra2);
    const TextureFormat& format = texture->format;
    EXPECT_EQ(format.width, 8u);
    EXPECT_EQ(format.height, 4u);
    EXPECT_EQ(format.depthOrSlices, 1u);
    EXPECT_EQ(format.rowPitch, 32u);
    EXPECT_EQ(format.mipCount, 2);
    EXPECT_EQ(format.texelFormat, TexelFormat::RGBA32_sRGB);
    EXPECT_EQ(format.type, TextureType::Texture2D);
    EXPECT_EQ(format.ddsMarker, 0xFF);

    ASSERT_EQ(device.created.size(), 1u);
    const TextureDesc& desc = device.created[0].desc;
    EXPECT_EQ(memcmp(&desc.format, &format, sizeof(format)), 0);
    EXPECT_EQ(desc.usage, DisplayBufferUsage::Immutable);
    EXPECT_EQ(desc.maxAnisotropy, 7);
    EXPECT_EQ(desc.minFilter, SamplerFilter::NearestMipLinear);
    EXPECT_EQ(desc.magFilter, SamplerFilter::Nearest);
    EXPECT_EQ(desc.wrapU, SamplerWrap::ClampToEdge);
    EXPECT_EQ(desc.wrapV, SamplerWrap::MirroredRepeat);
    EXPECT_EQ(desc.wrapW, SamplerWrap::Clamp);
    EXPECT_EQ(desc.samplerMode, 2);
    EXPECT_STREQ(desc.label, "");
    EXPECT_EQ(desc.samples, 1);
    EXPECT_EQ(desc.lodMin, 0.0f);
    EXPECT_FALSE(desc.renderTarget);
    EXPECT_FALSE(desc.rawContent);
    // Level 0 at 0 with the file's pitch, level 1 (4x2) after its 128 bytes.
    EXPECT_EQ(desc.content.mips[0].offset, 0u);
    EXPECT_EQ(desc.content.mips[0].size, 128u);
    EXPECT_EQ(desc.content.mips[0].rowPitch, 32u);
    EXPECT_EQ(desc.content.mips[1].offset, 128u);
    EXPECT_EQ(desc.content.mips[1].size, 32u);
    std::vector<uint8_t> pixels(device.created[0].pixels.begin(),
                                device.created[0].pixels.begin() + spec.dataSize);
    EXPECT_EQ(pixels, spec.data);

    // The staging block went back to the loader's allocator.
    EXPECT_EQ(staging.sizes, std::vector<uint64_t>{160});
    EXPECT_EQ(staging.alignments, std::vector<uint64_t>{16});
    EXPECT_EQ(staging.freedSizes, std::vector<uint64_t>{160});
}

TEST_F(TextureLoaderTest, StagingIsRoundedToSixteenWithAZeroTail) {
    TextureFileSpec spec;
    spec.width = spec.height = 1;
    spec.rowPitch = 4;
    spec.dataSize = 5;
    spec.data = {1, 2, 3, 4, 5};
    ASSERT_TRUE(load(spec));
    EXPECT_EQ(staging.sizes, std::vector<uint64_t>{16});
    ASSERT_EQ(device.created.size(), 1u);
    const std::vector<uint8_t> expected = {1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(staging.lastFreed, expected);
    EXPECT_EQ(device.created[0].pixels, expected); // the level stores as 16 bytes
}

// A second load of the same asset keeps the record as it is (its count
// included) and its GPU texture: a new one would leak the old, whose handle
// others may hold. The staging block goes back all the same.
TEST_F(TextureLoaderTest, AnExistingRecordIsReused) {
    Texture* first = load(TextureFileSpec{});
    ASSERT_TRUE(first);
    first->referenceCount = 5;
    TextureHandle firstHandle = first->handle;
    Texture* second = load(TextureFileSpec{});
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->referenceCount, 5u);
    EXPECT_EQ(second->handle.value, firstHandle.value);
    EXPECT_EQ(device.created.size(), 1u);
    EXPECT_EQ(cache.getNumberOfResources(), 1u);
    EXPECT_EQ(staging.sizes.size(), 2u);
    EXPECT_EQ(staging.freedSizes.size(), 2u);
}

// Without a device nothing is staged, read or made.
TEST_F(TextureLoaderTest, NoDeviceMakesNoTexture) {
    EXPECT_EQ(load(textureFile(TextureFileSpec{}), nullptr), nullptr);
    EXPECT_TRUE(staging.sizes.empty());
    EXPECT_EQ(cache.getNumberOfResources(), 0u);
}

// Malformed files: the shape rows would have the upload write past the 15
// level entries or read past the staging block.
TEST_F(TextureLoaderTest, MalformedFilesStop) {
    struct Row {
        const char* what;
        TextureFileSpec spec;
        const char* message;
    };
    auto with = [](auto change) {
        TextureFileSpec spec;
        change(spec);
        return spec;
    };
    const Row rows[] = {
        {"59 bytes", with([](TextureFileSpec& s) { s.fileSize = 59; }), "Texture asset too small"},
        {"data one byte past the end", with([](TextureFileSpec& s) { s.fileSize = 60 + 63; }),
         "Texture asset too small"},
        {"offset and size past 4 GiB", with([](TextureFileSpec& s) {
             s.dataOffset = 0xFFFFFFF0u;
             s.fileSize = 124;
         }),
         "Texture asset too small"},
        {"bad magic", with([](TextureFileSpec& s) { s.magic = 0xA7E47C8F; }), "Invalid texture header"},
        {"version 2", with([](TextureFileSpec& s) { s.version = 2; }), "Invalid texture header version 2"},
        {"mip count 16", with([](TextureFileSpec& s) { s.mipCount = 16; }), "Invalid texture header"},
        {"mip count 200", with([](TextureFileSpec& s) { s.mipCount = 200; }), "Invalid texture header"},
        {"mip count 0", with([](TextureFileSpec& s) { s.mipCount = 0; }), "Invalid texture header"},
        {"mip count past the chain", with([](TextureFileSpec& s) { s.mipCount = 4; }),
         "Invalid texture header"},
        {"type 9", with([](TextureFileSpec& s) { s.type = 9; }), "Invalid texture header"},
        {"data below the storage size", with([](TextureFileSpec& s) {
             s.width = s.height = 2048;
             s.rowPitch = 8192;
             s.dataSize = 16;
         }),
         "Invalid texture header"},
        // The packed size is 64 bytes; the upload reads 4 rows 1 MiB apart.
        {"rows wider than the data", with([](TextureFileSpec& s) { s.rowPitch = 1u << 20; }),
         "Invalid texture header"},
        // A depth past the int range turned negative in the level sizes, whose
        // wrapped sum let 64 bytes stand for a 4 GiB volume.
        {"depth 2^32 - 1", with([](TextureFileSpec& s) {
             s.type = 3;
             s.depthOrSlices = 0xFFFFFFFFu;
         }),
         "Invalid texture header"},
        {"rows narrower than a row", with([](TextureFileSpec& s) { s.rowPitch = 15; }), "Invalid texture header"},
        // 16x16 in 4x4 blocks of 16 bytes: 256 bytes, 64 per block row.
        {"block rows of another pitch", with([](TextureFileSpec& s) {
             s.width = s.height = s.metaWidth = s.metaHeight = 16;
             s.texelFormat = 14;
             s.rowPitch = 0xFFFFFFFFu;
             s.dataSize = 256;
         }),
         "Invalid texture header"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> file = textureFile(row.spec);
        EXPECT_FATAL_MATCHING(load(file, &device), row.message);
    }
}

// The limits of the mend: a full chain of 3 levels and data at exactly the
// storage size load.
TEST_F(TextureLoaderTest, TheFullChainAndTheExactStorageSizeLoad) {
    TextureFileSpec spec;
    spec.mipCount = 3;  // 4x4, 2x2, 1x1
    spec.dataSize = 81; // levels of 64, 16 and 4 bytes store as 96; 81 rounds up to it
    Texture* texture = load(spec);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->format.mipCount, 3);
    const TextureContent& content = device.created[0].desc.content;
    EXPECT_EQ(content.mips[2].offset, 80u);
    EXPECT_EQ(content.mips[2].size, 4u);
}
