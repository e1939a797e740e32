// Texture records, the per-plane video textures and the built-in textures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "texture_test_support.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/builtin_textures.h"
#include "yl_graphics/builtin_textures_internal.h"
#include "yl_graphics/texture_loader.h"
#include "yl_graphics/yuv_texture.h"

using namespace yorla;
using yorla::test::RecordingDevice;

// Drives the texture code against a recording device and compares the lists of created and
// destroyed textures, with their descriptors and pixel bytes, to what was asked for. Plain records
// and video planes are built directly, while the built-in textures travel through the loader and a
// cache, which the fixture holds. Their handles and use count are global, so a test that loads
// them has to destroy them as often, or the next test starts from a wrong count. The last test
// builds the texture files in a plain buffer and checks their bytes with no device at all.
TEST(Texture, TheDestructorDestroysOnlyANonZeroHandle) {
    RecordingDevice device;
    {
        // The inner blocks end each texture's life before the check. The device sits outside them
        // because the destructor calls it through plumbing.
        Texture texture;
        texture.plumbing = &device;
        texture.handle = TextureHandle{0x10005};
    }
    {
        Texture texture;
        // This record has a device but a zero handle, so it must add nothing to the destroyed
        // list.
        texture.plumbing = &device;
    }
    EXPECT_EQ(device.destroyed, std::vector<uint32_t>{0x10005});
}

TEST(Texture, InitFromDescKeepsTheHandleAsReturned) {
    RecordingDevice device;
    TextureDesc desc = TextureDesc::fromFormat(TextureFormat::from2D(8, 2, TexelFormat::Luminance8, 1),
                                               DisplayBufferUsage::Dynamic);
    Texture texture;
    texture.initFromTextureDesc(desc, &device);
    EXPECT_FALSE(texture.handle.isNull());
    EXPECT_EQ(texture.plumbing, &device);
    EXPECT_EQ(texture.format.width, 8u);
    EXPECT_FALSE(texture.hasAlphaChannel());
    texture.handle = TextureHandle{}; // the device made nothing to destroy

    // From here the device answers with a zero handle. The record must still take over the device
    // and the format, which the alpha check shows: RGBA32 has alpha, Luminance8 above had none.
    device.returnZero = true;
    desc.format.texelFormat = TexelFormat::RGBA32;
    Texture failed;
    failed.initFromTextureDesc(desc, &device);
    EXPECT_TRUE(failed.handle.isNull());
    EXPECT_EQ(failed.plumbing, &device);
    EXPECT_TRUE(failed.hasAlphaChannel());
}

TEST(TextureResource, CreatesAnEmptyRecordUnderTheNamesId) {
    RecordingDevice device;
    ResourceCache cache(nullptr, nullptr, nullptr);
    Texture* texture = TextureResource::createResource("debug font", cache, &device);
    // The lookup hashes the name by itself instead of using the returned pointer, which proves
    // that the record is filed under the id other code would compute.
    ResourceHandle handle =
        cache.lookupResourceTypeChecked(Manifest::hashPath("debug font"), Texture::k_assetType);
    ASSERT_FALSE(handle.isNull());
    EXPECT_EQ(cache.getResourceDataTypeChecked(handle, Texture::k_assetType), texture);
    EXPECT_EQ(texture->referenceCount, 1u);
    EXPECT_EQ(texture->plumbing, &device);
    EXPECT_TRUE(texture->handle.isNull());
    EXPECT_EQ(texture->format.width, 0u);
    EXPECT_EQ(texture->metadata.width, 0u);
    // Records left in a cache are reported as leaks, so the one made here is removed by hand.
    cache.destroyResources(&handle, 1);
}

namespace {

// Fills all four planes whatever the count says, so planeCount alone decides how many textures get
// made. Plane 0 is 64x32 and the others are half that each way.
VPXFrameFormat frameFormat(uint64_t planes) {
    VPXFrameFormat format{};
    format.planes[0] = TextureFormat::from2D(64, 32, TexelFormat::Luminance8, 1);
    format.planes[1] = format.planes[2] = format.planes[3] =
        TextureFormat::from2D(32, 16, TexelFormat::Luminance8, 1);
    for (TextureFormat& plane : format.planes) {
        plane.mipCount = 7; // forced to one
    }
    format.planeCount = planes;
    format.rgbBytes = 64 * 32 * 3;
    return format;
}

} // namespace

TEST(YUVTexture, MakesThreeOrFourUpdatablePlanes) {
    struct Case {
        uint64_t planeCount;
        // A count of 5 must stop at 4, the number of plane slots.
        size_t made;
    } cases[] = {{3, 3}, {4, 4}, {5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planeCount);
        RecordingDevice device;
        YUVTexture yuv;
        for (TextureHandle& plane : yuv.planes) {
            // With three planes the fourth slot must be cleared by create; a leftover value there
            // would be handed to the device by destroy.
            plane = TextureHandle{0xEEEEEEEE}; // stale
        }
        yuv.create(frameFormat(c.planeCount), &device);
        ASSERT_EQ(device.created.size(), c.made);
        for (size_t i = 0; i < c.made; ++i) {
            const TextureDesc& desc = device.created[i].desc;
            EXPECT_EQ(desc.usage, DisplayBufferUsage::Dynamic);
            EXPECT_EQ(desc.format.mipCount, 1);
            EXPECT_EQ(desc.format.width, i == 0 ? 64u : 32u);
            EXPECT_EQ(desc.minFilter, SamplerFilter::LinearMipLinear);
            EXPECT_EQ(desc.magFilter, SamplerFilter::Linear);
            EXPECT_EQ(desc.wrapU, SamplerWrap::Repeat);
            EXPECT_EQ(desc.samplerMode, 1);
            EXPECT_EQ(desc.samples, 1);
            EXPECT_EQ(desc.maxAnisotropy, 1);
            EXPECT_EQ(desc.content.data, nullptr);
            EXPECT_FALSE(yuv.planes[i].isNull());
        }
        if (c.made == 3) {
            EXPECT_TRUE(yuv.planes[3].isNull());
        }
        // The values are copied first because destroy clears the slots. The comparison also fixes
        // the order of destruction, plane 0 first.
        std::vector<uint32_t> handles;
        for (size_t i = 0; i < c.made; ++i) {
            handles.push_back(yuv.planes[i].value);
        }
        yuv.destroy(&device);
        EXPECT_EQ(device.destroyed, handles);
        for (const TextureHandle& plane : yuv.planes) {
            EXPECT_TRUE(plane.isNull());
        }
    }
}

namespace {

// A cache with the texture loader registered; the built-in textures loaded
// into it are destroyed again by each test.
class BuiltinTextures : public ::testing::Test {
protected:
    BuiltinTextures() : cache(nullptr, &registry, nullptr) { registry.registerAssetLoader(&loader); }
    ~BuiltinTextures() override {
        // The cached textures call the device when they are destroyed, and the device member is
        // destructed before the cache. Disposing here, in the body, happens while both are alive,
        // and the loader is still registered.
        cache.dispose();
        registry.unregisterAssetLoader(&loader);
    }
    Texture* texture(ResourceHandle handle) {
        return static_cast<Texture*>(cache.getResourceDataTypeChecked(handle, Texture::k_assetType));
    }
    // Same order as k_colours and as the device's creation list, so one index serves all three.
    // These are pointers to the globals, so they show the values after a load or a destroy.
    ResourceHandle* handles[4] = {
        &textureResource_blackTexture2DHandle, &textureResource_missingTexture2DHandle,
        &textureResource_whiteTexture2DHandle, &textureResource_blackTextureArrayHandle};

    TextureLoader loader;
    AssetLoaderRegistry registry;
    ResourceCache cache;
    RecordingDevice device;
};

struct Colour {
    const char* name;
    uint8_t rgba8[4];
    // The 8-bit channel repeated in both bytes, so 0x75 becomes 0x7575.
    uint16_t rgba16[4];
    uint32_t slices;
};

const Colour k_colours[] = {
    {"black", {0, 0, 0, 0xFF}, {0, 0, 0, 0xFFFF}, 1},
    {"missing", {0xF4, 0x75, 0xF4, 0xFF}, {0xF4F4, 0x7575, 0xF4F4, 0xFFFF}, 1},
    {"white", {0xFF, 0xFF, 0xFF, 0xFF}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 1},
    {"black_array", {0, 0, 0, 0xFF}, {0, 0, 0, 0xFFFF}, 2},
};

} // namespace

// Other back ends get one level of RGBA texels of each colour, loaded in
// the order black, missing, white, black_array.
TEST_F(BuiltinTextures, LoadOnTheNullDeviceAndLiveUntilTheLastDestroy) {
    textureResource_loadDummyTextures(&cache, &device);
    textureResource_loadDummyTextures(&cache, &device);
    ASSERT_EQ(device.created.size(), 4u); // the second call only counts
    EXPECT_EQ(textureResource_whiteTexture2DAsset, Manifest::hashPath("white"));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(k_colours[i].name);
        EXPECT_EQ(cache.getAssetID(*handles[i]), Manifest::hashPath(k_colours[i].name));
        Texture* made = texture(*handles[i]);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->format.texelFormat, TexelFormat::RGBA32_sRGB);
        EXPECT_EQ(made->format.mipCount, 1);
        EXPECT_EQ(made->format.getNumSlices(), k_colours[i].slices);
        EXPECT_EQ(made->format.type, k_colours[i].slices == 2 ? TextureType::Array : TextureType::Texture2D);
        EXPECT_EQ(made->metadata.width, 4u);
        EXPECT_EQ(made->metadata.extra0, 1);
        const std::vector<uint8_t>& pixels = device.created[i].pixels;
        // 4x4 texels of 4 bytes make 64 bytes a slice, so the two-slice array has 128.
        ASSERT_EQ(pixels.size(), 64u * k_colours[i].slices);
        for (size_t p = 0; p < pixels.size(); ++p) {
            ASSERT_EQ(pixels[p], k_colours[i].rgba8[p % 4]) << p;
        }
        const TextureDesc& desc = device.created[i].desc;
        EXPECT_EQ(desc.wrapU, SamplerWrap::Clamp);
        EXPECT_EQ(desc.minFilter, SamplerFilter::LinearMipLinear);
        EXPECT_EQ(desc.samplerMode, 1);
    }

    textureResource_destroyDummyTextures();
    // Two loads were counted, so the first destroy leaves everything in place and the second one
    // releases it.
    EXPECT_EQ(cache.getNumberOfResources(), 4u);
    EXPECT_TRUE(device.destroyed.empty());
    textureResource_destroyDummyTextures();
    EXPECT_EQ(cache.getNumberOfResources(), 0u);
    EXPECT_EQ(device.destroyed.size(), 4u);
    for (ResourceHandle* handle : handles) {
        EXPECT_TRUE(handle->isNull());
    }
    // Counting starts over.
    textureResource_loadDummyTextures(&cache, &device);
    // The device's list still holds the first four, so 8 means that four new textures were made.
    EXPECT_EQ(device.created.size(), 8u);
    textureResource_destroyDummyTextures();
}

// On Metal each level of each slice is one ASTC void-extent block.
TEST_F(BuiltinTextures, MetalGetsThreeLevelsOfASTCBlocks) {
    // Must be set before the load, which picks the file's format by the device type.
    device.type = GraphicsPlumbingType::Metal;
    textureResource_loadDummyTextures(&cache, &device);
    ASSERT_EQ(device.created.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(k_colours[i].name);
        const TextureDesc& desc = device.created[i].desc;
        EXPECT_EQ(desc.format.texelFormat, TexelFormat::ASTC4x4);
        EXPECT_EQ(desc.format.mipCount, 3);
        EXPECT_EQ(desc.format.rowPitch, 16u);
        EXPECT_EQ(desc.format.getNumSlices(), k_colours[i].slices);
        // The first eight bytes are the same for every colour. The loop fills the rest with the
        // four channels, low byte first: green of "missing", 0x7575, lands in bytes 10 and 11.
        uint8_t block[16] = {0xFC, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        for (int c = 0; c < 4; ++c) {
            block[8 + 2 * c] = uint8_t(k_colours[i].rgba16[c] & 0xFF);
            block[9 + 2 * c] = uint8_t(k_colours[i].rgba16[c] >> 8);
        }
        const std::vector<uint8_t>& pixels = device.created[i].pixels;
        // Levels of 4x4, 2x2 and 1x1 each take a whole 16-byte block, 48 bytes a slice and 96 for
        // the array.
        ASSERT_EQ(pixels.size(), 48u * k_colours[i].slices);
        for (size_t at = 0; at < pixels.size(); at += 16) {
            EXPECT_EQ(memcmp(&pixels[at], block, 16), 0) << at;
        }
        EXPECT_EQ(texture(*handles[i])->metadata.height, 4u);
    }
    textureResource_destroyDummyTextures();
}

// The files byte for byte at the header's offsets: the Metal ones 108 and 156
// bytes, the RGBA ones 124 and 188.
TEST(BuiltinTextureFiles, HeadersAndSizes) {
    struct Case {
        int index;
        bool astc;
        // The 60 header bytes plus dataSize, for example 60 + 96 = 156.
        uint32_t size;
        uint8_t texelFormat, type, mips;
        uint32_t slices, dataSize;
    } cases[] = {
        {1, true, 108, 23, 2, 3, 1, 48},
        {3, true, 156, 23, 4, 3, 2, 96},
        {1, false, 124, 3, 2, 1, 1, 64},
        {3, false, 188, 3, 4, 1, 2, 128},
    };
    // Puts the value together byte by byte, lowest first, so the host's byte order and alignment
    // don't matter. The top byte is widened before its shift because a value of 0x80 or more would
    // overflow int.
    auto u32 = [](const uint8_t* p) {
        return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        uint8_t file[k_builtinTextureMaxFileSize];
        ASSERT_EQ(builtinTextures_buildFile(c.index, c.astc, file), c.size);
        const uint8_t magic[4] = {0x8E, 0x7C, 0xE4, 0xA7};
        EXPECT_EQ(memcmp(file, magic, 4), 0);
        EXPECT_EQ(u32(file + 4), 3u);
        EXPECT_EQ(u32(file + 8), 4u);  // width
        EXPECT_EQ(u32(file + 12), 4u); // height
        EXPECT_EQ(u32(file + 16), c.slices);
        EXPECT_EQ(u32(file + 20), 16u); // one row of blocks, or of 4 texels of 4 bytes
        EXPECT_EQ(file[24], c.mips);
        EXPECT_EQ(file[25], c.texelFormat);
        EXPECT_EQ(file[26], c.type);
        // Width 4 and height 4 as 32-bit values, then the 1 that the loaded texture shows as
        // extra0.
        const uint8_t metadata[12] = {4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
        EXPECT_EQ(memcmp(file + 32, metadata, 12), 0);
        // One byte per setting, in the order anisotropy, min filter, mag filter, three wraps,
        // sampler mode. The 5 is the LinearMipLinear and the 2 the Clamp seen on the device above.
        const uint8_t sampler[7] = {1, 5, 1, 2, 2, 2, 1};
        EXPECT_EQ(memcmp(file + 44, sampler, 7), 0);
        // The pixel data begins right behind the header, whose last field is the size at 56.
        EXPECT_EQ(u32(file + 52), 60u);
        EXPECT_EQ(u32(file + 56), c.dataSize);
    }
}
