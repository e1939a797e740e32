// Graphics assets through the background loader: headers and contents read
// on the loader threads (shader strings interned there at the same time), GPU
// steps on this thread, and the font and atlas finding their texture, a
// manifest dependency loaded ahead of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "depotpack/depot_builder.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/loading_scheduler.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/font.h"
#include "yl_graphics/font_loader.h"
#include "yl_graphics/shader_loader.h"
#include "yl_graphics/tests/shader_asset_writer.h"
#include "yl_graphics/tests/texture_test_support.h"
#include "yl_graphics/texture_atlas.h"
#include "yl_graphics/texture_loader.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

// Keeps the ids reported loaded; done once the request completes.
class Reported : public LoadingCallback {
public:
    bool shouldLoad(AssetID, uint64_t) override { return true; }
    // Accepting children lets the texture load although the test never requests it by id.
    bool shouldLoadChildren(AssetID, uint64_t) override { return true; }
    void onLoaded(ResourceHandle, AssetID id, uint64_t) override {
        // The lock covers insertions only. The test reads ids without it, which is sound because
        // it does so after completion and scheduler.stop().
        std::lock_guard<std::mutex> lock(mutex);
        ids.insert(id.value);
    }
    void onProgress(const LoadingProgress&) override {}
    void onComplete() override { done = true; }

    std::mutex mutex;
    std::set<uint64_t> ids;
    // Atomic because the waiting loop polls it without taking the mutex.
    std::atomic<bool> done{false};
};

// Appends the object bytes of each part in host order, so T must be plain data without padding,
// and the files come out right only on a little-endian host.
template <class T> std::vector<uint8_t> bytesOf(const std::vector<T>& parts) {
    std::vector<uint8_t> bytes;
    for (const T& part : parts) {
        const auto* p = reinterpret_cast<const uint8_t*>(&part);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    return bytes;
}

// A font chunk of no glyphs over the texture.
std::vector<uint8_t> fontAsset(uint64_t texture) {
    // Builds 58 bytes: the asset type (8), the name's length and characters (4 + 2), the texture
    // id (8) and nine 32-bit values (36). The id therefore starts at byte 14, unaligned.
    std::vector<uint8_t> bytes = bytesOf(std::vector<uint64_t>{Font::k_assetType});
    std::vector<uint32_t> words = {2, 'u' | 'i' << 8}; // the name "ui"
    std::vector<uint8_t> name = bytesOf(words);
    // The two words give 02 00 00 00 'u' 'i' 00 00; only the first six bytes belong to the string,
    // since the next field follows without padding.
    bytes.insert(bytes.end(), name.begin(), name.begin() + 6);
    std::vector<uint8_t> id = bytesOf(std::vector<uint64_t>{texture});
    bytes.insert(bytes.end(), id.begin(), id.end());
    std::vector<uint8_t> rest = bytesOf(std::vector<int32_t>{32, 126, 16, 12, -4, 0, 0, 0, 0});
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// An atlas file of one entry "a" over the texture.
std::vector<uint8_t> atlasAsset(uint64_t texture) {
    // Two 8-byte values and fourteen words put the hash at byte 16 + 56 = 72, a multiple of 8. The
    // name's single character follows at byte 80, without a terminator.
    std::vector<uint8_t> bytes = bytesOf(std::vector<uint64_t>{0, texture});
    std::vector<uint32_t> blob = {1, 0, 0, 1, 0, 0, 4, 4, 0, 0, 0, 0, 0, 0}; // n, unread, the entry, pad to 8
    std::vector<uint8_t> words = bytesOf(blob);
    bytes.insert(bytes.end(), words.begin(), words.end());
    // Taken from the atlas's own hash function rather than written as a constant, so the file
    // keeps in step with it.
    std::vector<uint8_t> hash = bytesOf(std::vector<uint64_t>{TextureAtlas::hashString("a", nullptr)});
    bytes.insert(bytes.end(), hash.begin(), hash.end());
    bytes.push_back('a');
    return bytes;
}

} // namespace

TEST(GraphicsAssetLoading, LoaderThreadsReadAndThisThreadMakes) {
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/yl_graphics_loadingXXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    std::string directory = pattern;
    uint64_t textureId = AssetID::fromPath("ui.tex").value;
    test::TextureFileSpec spec;
    // The metadata size differs from the 4 x 4 pixel size, so the 64 and 32 expected in the font
    // below can only have come from the metadata fields.
    spec.metaWidth = 64;
    spec.metaHeight = 32;
    ShaderDesc shader{};
    shader.attribute("vertex_position", VertexAttributeSemantic(1), 0);
    shader.stages[1].setSourceCode("fragment");
    shader.fragmentSampler("albedo", TextureType::Texture2D);
    shader.debugLabel = "sprite";
    DepotBuilder builder;
    builder.assets.push_back({"ui.tex", Texture::k_assetType, test::textureFile(spec), "misc", false, {}});
    // The last field names the dependency. Both this font and the atlas list ui.tex, which makes
    // the texture a shared child of two requested assets.
    builder.assets.push_back({"ui.font", Font::k_assetType, fontAsset(textureId), "misc", false, {"ui.tex"}});
    builder.assets.push_back(
        {"ui.atlas", TextureAtlas::k_assetType, atlasAsset(textureId), "misc", false, {"ui.tex"}});
    // Six files with identical contents give the loader threads the same strings to intern at
    // about the same time.
    const char* shaders[] = {"a.shader", "b.shader", "c.shader", "d.shader", "e.shader", "f.shader"};
    for (const char* path : shaders) {
        builder.assets.push_back(
            {path, k_shaderAssetType, test::shaderAssetBytes(shader), "misc", false, {}});
    }
    std::string error;
    ASSERT_TRUE(builder.write(directory + "/depot", &error)) << error;

    ylLog_setLevel(0, YL_LOG_WARNING); // the depot's opening line
    BlobDepot depot;
    depot.openDepot(StringView((directory + "/depot/").c_str()), nullptr);
    TextureLoader textureLoader;
    FontLoader fontLoader;
    AssetLoader* atlasLoader = textureAtlas_createLoader(ylMemory_defaultAllocator());
    ShaderLoader shaderLoader;
    AssetLoaderRegistry registry;
    for (AssetLoader* loader :
         {static_cast<AssetLoader*>(&textureLoader), static_cast<AssetLoader*>(&fontLoader), atlasLoader,
          static_cast<AssetLoader*>(&shaderLoader)}) {
        registry.registerAssetLoader(loader);
    }
    {
        ResourceCache cache(&depot.manifest, &registry, nullptr);
        test::RecordingDevice device;
        LoadingScheduler scheduler;
        scheduler.depot = &depot;
        scheduler.plumbing = &device;
        scheduler.start(4, 1 << 20);
        // ui.tex is left out on purpose: it has to arrive through the dependency lists.
        std::vector<AssetID> ids = {AssetID::fromPath("ui.font"), AssetID::fromPath("ui.atlas")};
        for (const char* path : shaders) {
            ids.push_back(AssetID::fromPath(path));
        }
        Reported completion;
        scheduler.loadAssets(ids.data(), uint32_t(ids.size()), &cache, &completion);
        // The deadline turns a completion that never comes into a failed assertion instead of a
        // test that hangs.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!completion.done && std::chrono::steady_clock::now() < deadline) {
            // The GPU steps advance only through this call, so the loop has to keep making it
            // while it waits.
            scheduler.update();
            std::this_thread::yield();
        }
        ASSERT_TRUE(completion.done);
        scheduler.stop();
        for (AssetID id : ids) {
            EXPECT_EQ(completion.ids.count(id.value), 1u) << std::hex << id.value;
        }

        auto* texture = static_cast<Texture*>(cache.lookupDataTypeChecked(textureId, Texture::k_assetType));
        ASSERT_TRUE(texture);
        EXPECT_FALSE(texture->handle.isNull());
        auto* font =
            static_cast<Font*>(cache.lookupDataTypeChecked(AssetID::fromPath("ui.font"), Font::k_assetType));
        ASSERT_TRUE(font);
        // The font carries a copy of the texture's handle value, whereas the atlas below points at
        // the Texture object itself.
        EXPECT_EQ(font->texture.value, texture->handle.value);
        EXPECT_EQ(font->textureMetadata[0], 64u);
        EXPECT_EQ(font->textureMetadata[1], 32u);
        auto* atlas = static_cast<TextureAtlas*>(
            cache.lookupDataTypeChecked(AssetID::fromPath("ui.atlas"), TextureAtlas::k_assetType));
        ASSERT_TRUE(atlas);
        EXPECT_EQ(atlas->texture, texture);
        EXPECT_TRUE(atlas->getEntry("a"));
        // Set from the first shader and then compared as an address with the others. Equal text in
        // separate copies would fail EXPECT_EQ; EXPECT_STREQ checks the text as well.
        const char* interned = nullptr;
        for (const char* path : shaders) {
            SCOPED_TRACE(path);
            auto* resource = static_cast<ShaderResourceWrapper*>(
                cache.lookupDataTypeChecked(AssetID::fromPath(path), k_shaderAssetType));
            ASSERT_TRUE(resource);
            EXPECT_FALSE(resource->shader.isNull());
            ASSERT_EQ(resource->numAttributes, 1);
            // One interned copy, whichever thread read it first.
            interned = interned ? interned : resource->attributes[0].name;
            EXPECT_EQ(resource->attributes[0].name, interned);
            EXPECT_STREQ(interned, "vertex_position");
        }
        // Two dependents share the texture, so a second creation would mean it had been loaded
        // once for each of them.
        EXPECT_EQ(device.created.size(), 1u); // the one texture
        ylLog_setLevel(0, YL_LOG_ERROR);      // what stays is reported as leaked
        cache.dispose();
        ylLog_setLevel(0, YL_LOG_INFO);
    }
    // These three loaders live on the stack and are taken out first, which leaves dispose() with
    // only the loader that came from the allocator.
    registry.unregisterAssetLoader(&textureLoader);
    registry.unregisterAssetLoader(&fontLoader);
    registry.unregisterAssetLoader(&shaderLoader);
    registry.dispose(); // the atlas loader
    depot.shutDepot();
    std::filesystem::remove_all(directory);
}
