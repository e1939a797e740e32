/*
 * Tests the asset cache from open to shut over real depots that each test writes beside a
 * temporary executable. The helpers build asset bytes in the engine's own formats, DepotBuilder
 * packs them or lays them out loose, and the fixture opens the cache while recording its log
 * lines. The tests then check which depot was chosen, what loads through it, which loaders are
 * registered and in what order, and what is logged and reset at shut. The failure cases expect
 * open to stop the program with a given message. Log lines and loader positions are compared
 * exactly, so rewording a message or reordering the registration breaks tests here.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "exe_fixture.h"
#include "depotpack/animation_writer.h"
#include "depotpack/depot_builder.h"
#include "loader_description.h"
#include "world/keyframe_animation.h"
#include "world/keyframe_animation_loader.h"
#include "world/sprite_animation_loader.h"
#include "world/world_file.h"
#include "world/world_loader.h"
#include "log_test_support.h"
#include "yl_assets/appmodel.h"
#include "yl_assets/assetcache/asset_cache.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/compositedepot.h"
#include "yl_assets/depot_location.h"
#include "yl_graphics/font_loader.h"
#include "yl_graphics/image_loader.h"
#include "yl_assets/depotprofiler.h"
#include "yl_assets/filesystemdepot.h"
#include "yl_assets/l10n.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/oggvorbis_stream.h"
#include "yl_audio/video_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/tests/fatal_capture.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_graphics/shader_loader.h"
#include "yl_graphics/texture_atlas.h"
#include "yl_graphics/texture_loader.h"
#include "yl_render/material_loader.h"
#include "yl_render/mesh_loader.h"
#include "yl_render/textresource.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_memory.h"
#include "yl_zstd/yorlazstd.h"

using namespace yorla;

namespace {

// The text and world type ids, the same values as in the loader table further down; a depot entry
// with another id would not reach those loaders.
constexpr uint64_t k_text = 0x31c28e46f7bb98ed;
constexpr uint64_t k_world = 0x39d2cb178ec57eec;

// The key of a string in the localisation table: murmur64 with seed 0. The tests look "packed
// text" up by this hash, so the seed must agree with the one the depot writer uses.
uint64_t hashOf(const std::string& text) {
    return ylHash_murmur64(text.data(), text.size(), 0);
}

// Assets are asked for by the id derived from their path, so the string given here must match the
// one given to asset() exactly.
uint64_t idOf(const char* path) {
    return AssetID::fromPath(path).value;
}

// Describes one asset for DepotBuilder; bytes are stored as they are unless compress is set.
PackAsset asset(const char* path, uint64_t type, const std::string& bytes, bool compress = false) {
    PackAsset packed;
    packed.path = path;
    packed.type = type;
    packed.bytes.assign(bytes.begin(), bytes.end());
    packed.compress = compress;
    return packed;
}

// A world file of one class and one entity holding it, as the writer makes it.
std::string worldFile() {
    // The project holds the class description and the world holds the data; saveWorld needs both,
    // and they must agree on the component's size and index.
    GameProject project;
    auto* cls = new ComponentClass();
    cls->name = "Counter";
    cls->addAttributeWithValues("value", ComponentAttributeType::Int, 1, nullptr, nullptr);
    project.addComponentClass(cls);
    // One component type of 4 bytes, the size of the single Int attribute declared above.
    // Component 0 below is the index of this entry and of the only class in the project.
    const uint16_t sizes[] = {4};
    entity::World world;
    world.initialize(sizes, 1, 1, nullptr);
    world.addComponentToEntity(world.createEntity("counter"), 0, true);
    StringSink sink;
    BinaryS11nToken token;
    entity::saveWorld(sink, token, world, project);
    // The string is a view into the sink, so it is copied out before the sink goes out of scope.
    StringView bytes = sink.string();
    return std::string(bytes.data, bytes.size);
}

// A text asset of no element and the given text.
std::string textAsset(const std::string& text) {
    // Layout: a 2-byte element count, a 4-byte text length, then the characters without a
    // terminator. The 3000-character text of writePacked thus makes an asset of 3006 bytes, and
    // "loose" one of 11.
    const uint16_t count = 0;
    const uint32_t length = uint32_t(text.size());
    return std::string(reinterpret_cast<const char*>(&count), 2) +
           std::string(reinterpret_cast<const char*>(&length), 4) + text;
}

std::string idText(const char* path) {
    // A 64-bit id needs at most 16 hex digits and a terminator. No zero padding is used, as the
    // leak messages this is compared with print none either.
    char text[24];
    snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(idOf(path)));
    return text;
}

// One device shared by all callers: the test compares the plumbing pointer kept in a texture with
// a later call of this function, so each call must return the same object.
GraphicsPlumbing* device() {
    static NullGraphicsPlumbing s_device;
    return &s_device;
}

// A 4x4 RGBA texture file of one level.
std::string textureFile() {
    // Value-initialised, so header fields not set below are zero.
    TextureFileHeader header{};
    header.magic = k_textureFileMagic;
    header.version = k_textureFileVersion;
    header.format = TextureFormat::from2D(4, 4, TexelFormat::RGBA32, 1);
    header.dataOffset = sizeof(header);
    // The single level: 4 x 4 texels of 4 bytes each is 64 bytes, and the file carries just as
    // many after its header.
    header.dataSize = 64;
    std::string file(reinterpret_cast<const char*>(&header), sizeof(header));
    return file + std::string(64, 'x');
}

// An executable in a temporary directory with the depots the test writes
// beside it, and an asset cache to open over them.
class AssetCacheTest : public ::testing::Test, public ExeInTempDir {
protected:

    // A packed depot at <exe dir>/bin<spec> of a compressed text, a world and
    // a texture, with one text in its string table.
    void writePacked(const std::string& spec = "applea9") {
        // Only the text is compressed, so one depot covers both the path through the decompressor
        // and the path that reads stored bytes directly. The default spec is the one open falls
        // back to when neither the description nor the override names another.
        DepotBuilder builder;
        builder.assets = {asset("texts/a.txt", k_text, textAsset(std::string(3000, 'p')), true),
                          asset("levels/one.world", k_world, worldFile()),
                          asset("textures/a.tex", Texture::k_assetType, textureFile())};
        // Ends up in the depot's assets.l10n, which open loads into l10nStrings.
        builder.texts = {"packed text"};
        std::string error;
        // A failed ASSERT returns from this helper only, not from the test that called it.
        ASSERT_TRUE(builder.write(dir / ("bin" + spec), &error)) << error;
    }
    // A loose depot at <exe dir>/bindev/applea9 of the text alone.
    void writeLoose() {
        // Uses the path of the packed text but other, shorter content.
        DepotBuilder builder;
        builder.assets = {asset("texts/a.txt", k_text, textAsset("loose"))};
        // The parent directory is made first; writeLoose is given only the last part to fill.
        std::filesystem::create_directories(dir / "bindev");
        std::string error;
        ASSERT_TRUE(builder.writeLoose(dir / "bindev/applea9", &error)) << error;
    }
    // Follows from the default spec: "bin" and "applea9" joined.
    std::string packedDir() const { return dir / "binapplea9"; }

    // Opens the cache; the lines it logs without a source file land in `lines`.
    void open(AssetCacheDesc desc) {
        // The recorder lives only for this call, so lines holds what open logged and nothing from
        // loads made between open and shut.
        RecordingSlot slot(0);
        cache.open(desc);
        record(slot);
    }
    void shut() {
        // Recorded like open, so that leak messages can be compared after the call.
        RecordingSlot slot(0);
        cache.shut();
        record(slot);
    }
    void record(RecordingSlot& slot) {
        // Appends and never clears: a test that wants the lines of one call alone clears lines
        // before it.
        for (const std::string& line : linesWithoutFile(slot.recorder)) {
            lines.push_back(line);
        }
    }

    // A member, so it is destroyed before the ExeInTempDir base: a test that leaves the cache open
    // still has it shut while the fixture's directory object exists.
    AssetCache cache;
    std::vector<std::string> lines;
};

} // namespace

// The main walk through the cache's life: default open, one load of each kind of asset, then a
// shut with all of them still loaded.
TEST_F(AssetCacheTest, OpensThePackedDepotBesideTheExecutable) {
    writePacked();
    // A null allocator and a null spec choose the defaults; both development flags are off.
    open({nullptr, nullptr, false, false});
    EXPECT_EQ(lines, (std::vector<std::string>{"Opening blob depot at " + packedDir(),
                                               "Loaded l10n table '" + packedDir() + "/assets.l10n'"}));
    ASSERT_TRUE(cache.compressedBlobDepot);
    // Without development the packed depot serves assets itself, with nothing wrapped around it,
    // and the manifest is the one inside it.
    EXPECT_EQ(cache.depot, cache.compressedBlobDepot);
    EXPECT_EQ(cache.manifest, &cache.compressedBlobDepot->blob.manifest);
    EXPECT_EQ(cache.manifest->getCanonicalPath(idOf("levels/one.world")), std::string("levels/one.world"));
    ASSERT_TRUE(cache.fileSystemDepot);
    // The loose depot object exists but was never opened; a path length of 0 is how that shows.
    EXPECT_EQ(cache.fileSystemDepot->pathLength, 0u);
    EXPECT_EQ(cache.developmentDepot, nullptr);
    EXPECT_EQ(cache.allocator, ylMemory_defaultAllocator());
    ASSERT_TRUE(cache.resourceCache);
    // The resource cache refers to the cache's own manifest and registry instead of holding
    // copies.
    EXPECT_EQ(cache.resourceCache->manifest, cache.manifest);
    EXPECT_EQ(cache.resourceCache->registry, &cache.registry);
    EXPECT_EQ(cache.resourceCache->allocator, cache.allocator);
    EXPECT_STREQ(cache.l10nStrings.lookupCString(hashOf("packed text")), "packed text");
    // The decompressor is the global one, shared by address between depots, so the depot must not
    // be taken for its owner.
    ASSERT_EQ(cache.compressedBlobDepot->decompressorCount, 1u);
    EXPECT_EQ(cache.compressedBlobDepot->decompressors[0], &assetCache_zstdDecompressor);
    // The globals are aliases of registry entries. The positions 0, 1 and 14 match the table in
    // the next test.
    EXPECT_EQ(assetCache_textureLoader, cache.registry.loaders[0]);
    EXPECT_TRUE(dynamic_cast<TextureLoader*>(assetCache_textureLoader));
    EXPECT_EQ(assetCache_worldLoader, cache.registry.loaders[1]);
    EXPECT_EQ(l10n_assetLoader, cache.registry.loaders[14]);

    // The compressed text reads through zstd.
    ResourceHandle text = depot_loadAssetBlocking(idOf("texts/a.txt"), k_text, cache.depot, cache.resourceCache, nullptr);
    ASSERT_FALSE(text.isNull());
    // The checked getter takes the type id as well as the handle. The data is viewed as RefCounted
    // first, and dynamic_cast then proves which class the loader really made.
    auto* loadedText = static_cast<RefCounted*>(cache.resourceCache->getResourceDataTypeChecked(text, k_text));
    ASSERT_TRUE(dynamic_cast<TextResource*>(loadedText));
    // One count, held by the resource cache itself; the loads above add none.
    EXPECT_EQ(loadedText->referenceCount, 1u);
    // The full 3000 characters show that the asset was unpacked to its end.
    EXPECT_EQ(static_cast<TextResource*>(loadedText)->text.length, 3000u);
    ResourceHandle world =
        depot_loadAssetBlocking(idOf("levels/one.world"), k_world, cache.depot, cache.resourceCache, nullptr);
    EXPECT_EQ(cache.resourceCache->getAssetType(world), k_world);
    auto* loaded = static_cast<WorldResource*>(cache.resourceCache->getResourceDataTypeChecked(world, k_world));
    EXPECT_EQ(loaded->referenceCount, 1u);
    EXPECT_STREQ(loaded->world.getEntityName(size_t(0)), "counter");
    // The texture record comes in the GPU step: none without a device.
    EXPECT_TRUE(depot_loadAssetBlocking(idOf("textures/a.tex"), Texture::k_assetType, cache.depot,
                                        cache.resourceCache, nullptr)
                    .isNull());
    // The same asset again, now with a device: the failed attempt before must not keep it from
    // loading.
    ResourceHandle texture = depot_loadAssetBlocking(idOf("textures/a.tex"), Texture::k_assetType, cache.depot,
                                                     cache.resourceCache, device());
    auto* made = static_cast<Texture*>(cache.resourceCache->getResourceDataTypeChecked(texture, Texture::k_assetType));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->referenceCount, 1u);
    // The texture keeps the device that made it.
    EXPECT_EQ(made->plumbing, device());
    EXPECT_FALSE(made->handle.isNull());
    EXPECT_EQ(made->format.width, 4u);

    // Drops the lines of open, so that only the leak messages of shut remain to compare.
    lines.clear();
    // Kept to show below that shut does not reset this pointer. It is only compared, never
    // dereferenced, since the depot that held the manifest is gone by then.
    Manifest* manifest = cache.manifest;
    shut();
    // The messages are expected in the order in which the resources were loaded above.
    struct Leak {
        const char* type;
        const char* path;
    } leaks[] = {{"Text", "texts/a.txt"}, {"World", "levels/one.world"}, {"Texture", "textures/a.tex"}};
    std::vector<std::string> expected;
    for (const Leak& leak : leaks) {
        expected.push_back(std::string("Leaked resource: ") + leak.type + " " + idText(leak.path) + " (" + leak.path +
                           ")");
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(cache.depot, nullptr);
    EXPECT_EQ(cache.resourceCache, nullptr);
    EXPECT_EQ(cache.allocator, nullptr);
    EXPECT_EQ(cache.compressedBlobDepot, nullptr);
    EXPECT_EQ(cache.fileSystemDepot, nullptr);
    EXPECT_EQ(cache.developmentDepot, nullptr);
    // The list is empty and has also given up its allocator, so a later open can set it up with a
    // different one.
    EXPECT_EQ(cache.registry.loaders.count(), 0u);
    EXPECT_EQ(cache.registry.loaders.allocator(), nullptr);
    EXPECT_EQ(assetCache_textureLoader, nullptr);
    EXPECT_EQ(assetCache_worldLoader, nullptr);
    EXPECT_EQ(l10n_assetLoader, nullptr);
    EXPECT_EQ(cache.manifest, manifest); // left behind
    // The table stays until the destructor.
    EXPECT_STREQ(cache.l10nStrings.lookupCString(hashOf("packed text")), "packed text");
}

// The registered loaders, in order, as each describes itself.
TEST_F(AssetCacheTest, RegistersTheLoaderOfEveryAssetType) {
    // Holds the order and the self-description of the loaders fixed. A new asset type needs a row
    // here, at the place where it is registered.
    writePacked();
    open({nullptr, nullptr, false, false});
    // Each row is the type id, the size of the loader's state, whether it has a GPU step and
    // whether it streams. Texture, mesh, shader and video have a GPU step; only video and Ogg
    // Vorbis stream.
    const LoaderRow table[] = {
        {0x31c29021f71f2f49, 360, true, false},  // texture
        {0x39d2cb178ec57eec, 0, false, false},   // world
        {0x31c29021f74b7de2, 16, false, false},  // texture atlas
        {0x390fb45e7a8eae6, 0, false, false},    // AppModel
        {0x3e0cf078f23150b, 0, false, false},    // audio library
        {0xfd782389c07b29f, 8, false, false},    // font
        {0x1717732b2cf81ef7, 0, false, false},   // image
        {0x1b8a0919c2dc674d, 0, false, false},   // keyframe animation
        {0x20338faac60a9e37, 0, false, false},   // material
        {0x207777010fd8f91d, 64, true, false},   // mesh
        {0x2f72e60fbf21825f, 28432, true, false}, // shader
        {0x30037bbefc915d98, 8, false, false},   // sprite animation
        {0x31c28e46f7bb98ed, 0, false, false},   // text
        {0x36eda775c7d9f67b, 8, true, true},     // video
        {0x1f8c106b6b99d56d, 0, false, false},   // localised strings
        {0x3e0cf0becdae3b6, 0, false, true},     // Ogg Vorbis
    };
    // Asserted before the loop, which indexes up to 15.
    ASSERT_EQ(cache.registry.loaders.count(), 16u);
    for (uint32_t i = 0; i < 16; ++i) {
        // Failures count loaders from 1, while the array index starts at 0.
        EXPECT_EQ(rowOf(*cache.registry.loaders[i]), table[i]) << "loader " << i + 1;
    }
    // Equal descriptions do not prove the class, so the concrete types are checked as well.
    EXPECT_TRUE(dynamic_cast<AppModelLoader*>(cache.registry.loaders[3]));
    auto* image = dynamic_cast<ImageLoader*>(cache.registry.loaders[6]);
    ASSERT_TRUE(image);
    // The image loader gets an allocator of its own, here the default one because the description
    // gave null.
    EXPECT_EQ(image->allocator, ylMemory_defaultAllocator());
    auto* ogg = dynamic_cast<OggVorbisLoader*>(cache.registry.loaders[15]);
    ASSERT_TRUE(ogg);
    // The value of k_assetCacheStreamingThreshold, written out so that a change of the constant
    // shows up here.
    EXPECT_EQ(ogg->streamingThreshold, 102400);
    EXPECT_TRUE(dynamic_cast<TextureAtlasLoader*>(cache.registry.loaders[2]));
    EXPECT_TRUE(dynamic_cast<FontLoader*>(cache.registry.loaders[5]));
    EXPECT_TRUE(dynamic_cast<KeyframeAnimationLoader*>(cache.registry.loaders[7]));
    EXPECT_TRUE(dynamic_cast<MaterialLoader*>(cache.registry.loaders[8]));
    EXPECT_TRUE(dynamic_cast<MeshLoader*>(cache.registry.loaders[9]));
    EXPECT_TRUE(dynamic_cast<SpriteAnimationLoader*>(cache.registry.loaders[11]));
    EXPECT_TRUE(dynamic_cast<TextLoader*>(cache.registry.loaders[12]));
    EXPECT_TRUE(dynamic_cast<VideoLoader*>(cache.registry.loaders[13]));
    auto* shader = dynamic_cast<ShaderLoader*>(cache.registry.loaders[10]);
    ASSERT_TRUE(shader);
    // The lock can be taken, so the mutex is ready for use and nobody holds it. It is released at
    // once, because the fixture's destructor still shuts this loader.
    ASSERT_TRUE(ylMutex_tryLock(&shader->mutex)); // opened
    ylMutex_unlock(&shader->mutex);
}

// The patterns are regular expressions, hence the escaped parentheses. With no spec given the
// message names the platform's own, "applea9"; a spec of "x" changes both the name and the
// directory searched, to binx.
TEST_F(AssetCacheTest, NoDepotStopsNamingTheSpecAndThePathSearched) {
    EXPECT_DATA_ERROR(cache.open({nullptr, nullptr, false, false}),
                      "Assets not found \\(applea9\\): no depot directory /.*/binapplea9");
    EXPECT_FATAL(cache.open({nullptr, "x", false, false}), "Assets not found \\(x\\): no depot directory /.*/binx");
    // Loose files alone serve development runs only.
    writeLoose();
    // The loose depot is there but development is off, so it is not considered.
    EXPECT_FATAL(cache.open({nullptr, nullptr, false, false}),
                 "Assets not found \\(applea9\\): no depot directory /.*/binapplea9");
    // Here development is on, but blobOnly overrules it and the loose depot is still not used.
    EXPECT_FATAL(cache.open({nullptr, nullptr, true, true}),
                 "Assets not found \\(applea9\\): no depot directory /.*/binapplea9");
}

// Where the program lies unknown, the depot is not to be looked for: no
// fault of the data, and said so, for a path naming no directory, one past
// the system's limit (with the limit, and the path's length where the host
// found it), or none (the system gave the host none, or it was not asked).
TEST_F(AssetCacheTest, AProgramPathWithoutADirectoryStopsAsNoFaultOfTheData) {
    // A bare file name without a slash, from which no directory can be taken.
    placeExe("game");
    EXPECT_ENVIRONMENT_ERROR(cache.open({nullptr, nullptr, false, false}),
                             "Assets not found \\(applea9\\): the program's path game names no directory");
    // From here on the host has no path at all; the recorded error and length decide which message
    // is given.
    ylFile_exePath = nullptr;
    // The length is known: 4096 is one more than the limit of 4095 that the message names.
    EXPECT_ENVIRONMENT_ERROR(
        (ylFile_exePathError = ENAMETOOLONG, ylFile_exePathLength = 4096,
         cache.open({nullptr, nullptr, false, false})),
        "Assets not found \\(applea9\\): the program's path is 4096 bytes long, past the system's limit of "
        "4095 \\(File name too long\\)");
    // A length of 0 means it is not known, so the message gives the limit alone.
    EXPECT_ENVIRONMENT_ERROR(
        (ylFile_exePathError = ENAMETOOLONG, ylFile_exePathLength = 0,
         cache.open({nullptr, nullptr, false, false})),
        "Assets not found \\(applea9\\): the path of the program's folder is past the system's limit of "
        "4095 bytes \\(File name too long\\)");
    EXPECT_ENVIRONMENT_ERROR(cache.open({nullptr, nullptr, false, false}),
                             "Assets not found \\(applea9\\): the system cannot give the program's path "
                             "\\(No such file or directory\\)");
}

// Both depots exist and development is set, so blobOnly alone decides. The log has no "Opening
// development depot" line, which shows the loose depot was not even tried.
TEST_F(AssetCacheTest, BlobOnlyNeverTriesTheDevelopmentDepot) {
    writePacked();
    writeLoose();
    open({nullptr, nullptr, true, true});
    EXPECT_EQ(lines, (std::vector<std::string>{"Opening blob depot at " + packedDir(),
                                               "Loaded l10n table '" + packedDir() + "/assets.l10n'"}));
    EXPECT_EQ(cache.depot, cache.compressedBlobDepot);
    EXPECT_EQ(cache.developmentDepot, nullptr);
}

// The factory's result is kept, and later destroyed, only when it is neither
// of the two depots the cache made.
TEST_F(AssetCacheTest, DevelopmentDepotsAreOwnedWhenMadeByTheFactory) {
    // What lies on disk decides the result: both depots give a composite, the packed one alone a
    // profiler around it, the loose one alone the file system depot itself. A fourth case,
    // neither, would be a stop and is left to the test above.
    struct Case {
        bool packed;
        bool loose;
        const char* using_;
    } cases[] = {
        {true, true, "Using loose on top of blob depot"},
        {true, false, "Using blob depot with profiling"},
        {false, true, "Using loose depot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.using_);
        // The cases share one temporary directory, so each starts by removing what the one before
        // it wrote.
        std::filesystem::remove_all(packedDir());
        std::filesystem::remove_all(dir / "bindev");
        if (c.packed) {
            writePacked();
        }
        if (c.loose) {
            writeLoose();
        }
        lines.clear();
        open({nullptr, nullptr, true, false});
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "Opening development depot");
        // Only the first and the last line are compared, as the lines between depend on which
        // depots were found.
        EXPECT_EQ(lines.back(), c.using_);
        if (c.packed) {
            // The factory made a new object on top of the packed depot, so the cache must remember
            // it in order to destroy it. The manifest still comes from the packed depot.
            EXPECT_EQ(cache.developmentDepot, cache.depot);
            EXPECT_EQ(cache.manifest, &cache.compressedBlobDepot->blob.manifest);
            EXPECT_TRUE(c.loose ? dynamic_cast<CompositeDepot*>(cache.depot) != nullptr
                                : dynamic_cast<DepotProfiler*>(cache.depot) != nullptr);
        } else {
            // The factory returned a depot the cache already owns. Keeping it in developmentDepot
            // as well would destroy it twice.
            EXPECT_EQ(cache.depot, cache.fileSystemDepot);
            EXPECT_EQ(cache.developmentDepot, nullptr);
            EXPECT_EQ(cache.manifest, &cache.fileSystemDepot->manifest);
        }
        ResourceHandle text =
            depot_loadAssetBlocking(idOf("texts/a.txt"), k_text, cache.depot, cache.resourceCache, nullptr);
        EXPECT_FALSE(text.isNull());
        // Destroyed by hand before the shut, so this round leaves no leaked resource behind.
        cache.resourceCache->destroyResources(&text, 1);
        shut();
        // Cleared in all three cases, and the same cache object is opened again in the next round.
        EXPECT_EQ(cache.developmentDepot, nullptr);
    }
}

TEST_F(AssetCacheTest, AnEmptySpecLeavesTheOverrideAlone) {
    writePacked("y");
    writePacked("z");
    // The override is a global that outlives any one cache, which is why an empty spec has to be
    // told apart from a real one.
    depot_specOverride = "y";
    // An empty spec behaves like null: the override "y" stays and picks biny. The second open
    // passes "z", which replaces the override and picks binz.
    open({nullptr, "", false, false});
    EXPECT_STREQ(depot_specOverride, "y");
    EXPECT_EQ(lines.front(), "Opening blob depot at " + (dir / "biny"));
    shut();
    lines.clear();
    open({nullptr, "z", false, false});
    EXPECT_STREQ(depot_specOverride, "z");
    EXPECT_EQ(lines.front(), "Opening blob depot at " + (dir / "binz"));
}

TEST_F(AssetCacheTest, TheDestructorShutsAnOpenCache) {
    writePacked();
    // Declared outside the inner scope, because the message it waits for is logged by the
    // destructor at the end of that scope.
    RecordingSlot slot(0);
    {
        AssetCache scoped;
        scoped.open({nullptr, nullptr, false, false});
        // The handle is dropped on purpose: the resource stays in the cache and becomes the leak
        // expected below.
        depot_loadAssetBlocking(idOf("levels/one.world"), k_world, scoped.depot, scoped.resourceCache, nullptr);
    }
    // The last message of all, so the leak is reported after everything else the cache logs.
    EXPECT_EQ(slot.recorder.messages().back(),
              "Leaked resource: World " + std::string(idText("levels/one.world")) + " (levels/one.world)");
    // The globals are cleared by the destructor too, just as by an explicit shut.
    EXPECT_EQ(l10n_assetLoader, nullptr);
    EXPECT_EQ(assetCache_textureLoader, nullptr);
}

namespace {

// A keyframe animation of one track, as the writer makes it.
std::string keyframeFile() {
    // The interner comes first because the shared wrapper points to it and the animation to the
    // wrapper; they are destroyed in the reverse order.
    StringInterner strings;
    MutexedStringInterner shared(&strings);
    KeyframeAnimation animation(&shared, nullptr);
    animation.addTrack("arm", "angle", 1);
    StringSink sink;
    BinaryS11nToken token;
    saveKeyframeAnimation(sink, token, animation);
    StringView bytes = sink.string();
    return std::string(bytes.data, bytes.size);
}

} // namespace

// A resource still loaded at shut-down is destroyed by its loader, which must
// still be there: an animation is no counted object the cache could destroy alone.
TEST_F(AssetCacheTest, LeakedResourcesAreDestroyedByTheirLoaders) {
    DepotBuilder builder;
    // No texts are given here, only the one animation, stored uncompressed.
    builder.assets = {asset("anims/swing.anim", KeyframeAnimation::k_assetType, keyframeFile())};
    std::string error;
    ASSERT_TRUE(builder.write(dir / "binapplea9", &error)) << error;
    open({nullptr, nullptr, false, false});
    ResourceHandle handle = depot_loadAssetBlocking(idOf("anims/swing.anim"), KeyframeAnimation::k_assetType,
                                                    cache.depot, cache.resourceCache, nullptr);
    ASSERT_FALSE(handle.isNull());
    lines.clear();
    // The animation is still loaded at this point. If shut destroyed the loaders before the
    // resource cache emptied itself, nothing would be left to free it with.
    shut();
    ASSERT_EQ(lines.size(), 1u);
    // Only the start and the path are compared, so the test does not depend on how the type is
    // named.
    EXPECT_EQ(lines[0].rfind("Leaked resource: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("(anims/swing.anim)"), std::string::npos) << lines[0];
    EXPECT_EQ(cache.resourceCache, nullptr);
}

namespace {

// The default allocator, but for blocks of one size, which it refuses.
struct RefusingAllocator {
    // The callbacks receive the address of the state field, not its value. The field holds this
    // object's address as an integer, so alloc follows two pointers to reach refused. A copy of
    // the object would still point to the original.
    YlAllocator allocator{alloc, dealloc, nullptr, 0};
    uint64_t refused;

    explicit RefusingAllocator(uint64_t size) : refused(size) { allocator.state = reinterpret_cast<uintptr_t>(this); }
    static void* alloc(void* state, uint64_t size, uint64_t alignment) {
        // Matches on the exact size: every request of that many bytes fails, whoever makes it, and
        // all others go through.
        if (size == (*static_cast<RefusingAllocator**>(state))->refused) {
            return nullptr;
        }
        // An alignment of 0 is replaced by 8 before the request is passed on.
        return ylAllocator_alloc(ylMemory_defaultAllocator(), size, alignment ? alignment : 8);
    }
    // The block came from the default allocator and goes back there; neither the state nor the
    // size is needed.
    static void dealloc(void*, void* block, uint64_t) { ylAllocator_free(ylMemory_defaultAllocator(), block); }
};

} // namespace

TEST_F(AssetCacheTest, AResourceCacheThatCannotBeAllocatedIsOutOfMemory) {
    writePacked();
    // Refusing exactly this size lets the depot open normally, so the failure falls on the
    // resource cache.
    RefusingAllocator refusing(sizeof(ResourceCache));
    // Large enough for any size: the fixed text takes 43 characters and a 64-bit number at most
    // 20, which with the terminator makes 64.
    char message[64];
    snprintf(message, sizeof(message), "Out of memory \\(failed to allocate %zu bytes\\)", sizeof(ResourceCache));
    EXPECT_FATAL_MATCHING(cache.open({&refusing.allocator, nullptr, false, false}), message);
}
