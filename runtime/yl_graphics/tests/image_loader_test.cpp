// The image asset loader: QOI images from a packed depot become bitmap records
// in the resource cache; sources without their bytes in memory and data that is
// no image stop the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <qoi.h>

#include "depotpack/depot_builder.h"
#include "fatal_capture.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/bitmap.h"
#include "yl_graphics/image_loader.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Width and height differ so that swapping them would show. At four bytes a pixel the image has 60
// bytes.
const int k_width = 5;
const int k_height = 3;

std::vector<uint8_t> pixels() {
    std::vector<uint8_t> p(k_width * k_height * 4);
    for (size_t i = 0; i < p.size(); ++i) {
        // Wraps at 256: byte 7 is 7 * 37 + 11 = 270, stored as 14. As 37 is odd, no value repeats
        // within the 60 bytes, so a shifted or swapped byte cannot go unnoticed.
        p[i] = uint8_t(i * 37 + 11);
    }
    return p;
}

std::vector<uint8_t> qoiOf(const std::vector<uint8_t>& p) {
    qoi_desc desc{unsigned(k_width), unsigned(k_height), 4, QOI_SRGB};
    int length = 0;
    // The encoder returns a block from malloc, which the caller owns; it is copied into the vector
    // and then freed.
    void* encoded = qoi_encode(p.data(), &desc, &length);
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(encoded), static_cast<uint8_t*>(encoded) + length);
    free(encoded);
    return bytes;
}

// A packed depot holding "good.qoi" (an image) and "bad.qoi" (text), opened.
class ImageLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array.
        char pattern[] = "/tmp/yl_image_loaderXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        directory = pattern;
        DepotBuilder builder;
        builder.assets.push_back({"good.qoi", ImageResource::ImageAssetType, qoiOf(pixels()), "misc", false, {}});
        builder.assets.push_back(
            {"bad.qoi", ImageResource::ImageAssetType, {'n', 'o', ' ', 'i', 'm', 'a', 'g', 'e'}, "misc", false, {}});
        std::string error;
        ASSERT_TRUE(builder.write(directory + "/depot", &error)) << error;
        ylLog_setLevel(0, YL_LOG_WARNING); // the depot's opening line
        depot.openDepot(StringView((directory + "/depot/").c_str()), nullptr);
        registry.registerAssetLoader(&loader);
    }
    void TearDown() override {
        // The cache goes first, while the loader is still registered, because it needs the loader
        // to release the pixels of records it holds. The depot is closed before its files are
        // deleted.
        cache.dispose();
        registry.unregisterAssetLoader(&loader);
        depot.shutDepot();
        ylLog_setLevel(0, YL_LOG_INFO);
        std::filesystem::remove_all(directory);
    }
    // Looks the asset up by the path it was packed under and returns once it is loaded, so tests
    // can use the handle at once.
    ResourceHandle load(const char* path) {
        return depot_loadAssetBlocking(AssetID::fromPath(path), ImageResource::ImageAssetType, &depot, &cache, nullptr);
    }

    std::string directory;
    BlobDepot depot;
    ImageLoader loader;
    AssetLoaderRegistry registry;
    // Declared after the registry whose address it takes, and therefore destroyed before it.
    ResourceCache cache{nullptr, &registry, nullptr};
};

TEST_F(ImageLoaderTest, DescribesItselfAsTheNativeImageLoader) {
    AssetLoaderDescription description{};
    loader.getDescription(description);
    EXPECT_EQ(description.format, AssetLoaderDescription::NATIVE);
    EXPECT_EQ(description.assetType, 0x1717732b2cf81ef7u);
    EXPECT_EQ(description.stateSize, 0u);
    EXPECT_FALSE(description.gpuStep);
    EXPECT_EQ(loader.allocator, ylMemory_defaultAllocator());
}

TEST_F(ImageLoaderTest, LoadsThePixelsAsEncodedAndFreesThemWithTheRecord) {
    ResourceHandle warm = load("good.qoi"); // the cache's and depot's tables grow once
    cache.destroyResources(&warm, 1);
    // Counted after the warm-up record is gone, so the figure already includes the grown tables
    // and the comparison at the end can be exact.
    int32_t before = ylMemory_numRuntimeAllocations();

    ResourceHandle handle = load("good.qoi");
    auto* bitmap = static_cast<RGBABitmap*>(cache.getResourceDataTypeChecked(handle, ImageResource::ImageAssetType));
    ASSERT_NE(bitmap, nullptr);
    // The record is placed in memory the cache provides and holds pointers, hence the alignment
    // check.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(bitmap) % 8, 0u);
    ASSERT_EQ(bitmap->width, k_width);
    ASSERT_EQ(bitmap->height, k_height);
    EXPECT_EQ(bitmap->allocator, ylMemory_defaultAllocator());
    EXPECT_EQ(bitmap->redMask, 0xFF000000u); // the standard masks
    EXPECT_EQ(bitmap->alphaMask, 0x000000FFu);
    std::vector<uint8_t> expected = pixels();
    // Compares all 60 bytes, alpha included, so the loader may not reorder or premultiply
    // channels.
    EXPECT_EQ(memcmp(bitmap->pixels, expected.data(), expected.size()), 0);
    EXPECT_GT(ylMemory_numRuntimeAllocations(), before);

    // The cache hands the record to the loader, which releases the pixels.
    cache.destroyResources(&handle, 1);
    EXPECT_EQ(ylMemory_numRuntimeAllocations(), before);

    // Calls the loader directly on a bitmap on the stack: it releases the pixels and clears both
    // pointers, but leaves the record's own memory to its owner.
    RGBABitmap local(2, 2, nullptr);
    EXPECT_TRUE(loader.destroyResource(&local));
    EXPECT_EQ(local.pixels, nullptr);
    EXPECT_EQ(local.allocator, nullptr);
}

TEST_F(ImageLoaderTest, DataThatIsNoImageStopsTheProgram) {
    // The asset is packed with the image type, so its eight bytes of text do reach the image
    // loader and fail there.
    EXPECT_DATA_ERROR(load("bad.qoi"), "Failed to load image");
}

TEST(ImageLoaderSource, ASourceWithoutItsBytesInMemoryStopsTheProgram) {
    // The memory depot serves no block pointers.
    std::vector<uint8_t> bytes = qoiOf(pixels());
    MemoryDepot depot;
    // The bytes are a valid image, so the stop can only come from how the source serves them.
    depot.addAsset("image.qoi", bytes.data(), bytes.size());
    ImageLoader loader;
    AssetLoaderRegistry registry;
    registry.registerAssetLoader(&loader);
    ResourceCache cache(nullptr, &registry, nullptr);
    EXPECT_FATAL(depot_loadAssetBlocking(AssetID::fromPath("image.qoi"), ImageResource::ImageAssetType, &depot, &cache, nullptr),
                 "Can't read from this source");
    // Same order as in TearDown: the cache before the loader it relies on.
    cache.dispose();
    registry.unregisterAssetLoader(&loader);
}

} // namespace
