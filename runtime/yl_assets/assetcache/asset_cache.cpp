/*
 * Opens and shuts the asset system: it registers the loaders, chooses a depot, and builds the
 * resource cache over that depot's manifest. A development depot is tried first when asked for,
 * then the packed blob depot, and with neither the program stops. The depot member only points at
 * one of the depots held in the other members, so ownership stays with those. Shutting runs from
 * the resource cache through the loaders to the depots, since cached records need their loaders to
 * be destroyed.
 */
#include "yl_assets/assetcache/asset_cache.h"

#include <cerrno>
#include <cstring>

#include "world/keyframe_animation_loader.h"
#include "world/sprite_animation_loader.h"
#include "world/world_loader.h"
#include "yl_assets/appmodel.h"
#include "yl_assets/artifact_internal.h"
#include "yl_assets/blobdepot.h"
#include "yl_assets/compositedepot.h"
#include "yl_assets/construct_internal.h"
#include "yl_assets/depot_location.h"
#include "yl_assets/depotprofiler.h"
#include "yl_assets/filesystemdepot.h"
#include "yl_assets/l10n.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/audio_library.h"
#include "yl_audio/oggvorbis_stream.h"
#include "yl_audio/video_stream.h"
#include "yl_graphics/font_loader.h"
#include "yl_graphics/image_loader.h"
#include "yl_graphics/shader_loader.h"
#include "yl_graphics/texture_atlas.h"
#include "yl_graphics/texture_loader.h"
#include "yl_render/material_loader.h"
#include "yl_render/mesh_loader.h"
#include "yl_render/textresource.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_zstd/yorlazstd.h"

namespace yorla {

// These two point at loaders the registry owns; they are set when loaders are registered and
// cleared by shut. Opening another cache overwrites them.
AssetLoader* assetCache_textureLoader = nullptr;
AssetLoader* assetCache_worldLoader = nullptr;
// Static storage: the blob depot is handed its address, and shut does not free it.
ZstdDecompressor assetCache_zstdDecompressor;

namespace {

template <class T, class... Args> AssetLoader* add(AssetCache& cache, Args&&... args) {
    // The registry later frees its loaders through its own allocator, so they must be made from
    // the cache's allocator, which open gives to both.
    T* loader = assets_create<T>(cache.allocator, static_cast<Args&&>(args)...);
    cache.registry.registerAssetLoader(loader);
    return loader;
}

// The loaders of every asset type, one line each, in registration order.
void registerLoaders(AssetCache& cache) {
    assetCache_textureLoader = add<TextureLoader>(cache);
    assetCache_worldLoader = add<WorldLoader>(cache);
    cache.registry.registerAssetLoader(textureAtlas_createLoader(cache.allocator));
    add<AppModelLoader>(cache);
    add<AudioLibraryLoader>(cache);
    add<FontLoader>(cache);
    add<ImageLoader>(cache);
    add<KeyframeAnimationLoader>(cache);
    add<MaterialLoader>(cache);
    add<MeshLoader>(cache);
    add<ShaderLoader>(cache, cache.allocator);
    add<SpriteAnimationLoader>(cache);
    add<TextLoader>(cache);
    add<VideoLoader>(cache);
    l10n_createLoader(cache.allocator, &cache.registry);
    add<OggVorbisLoader>(cache, int32_t(k_assetCacheStreamingThreshold));
}

// The size a development depot was made with.
uint64_t sizeOf(Depot* depot) {
    // Through a Depot pointer the complete object's size is unknown, yet shut has to pass one on;
    // the dynamic type recovers it. Any other kind gives 0.
    if (dynamic_cast<CompositeDepot*>(depot)) {
        return sizeof(CompositeDepot);
    }
    return dynamic_cast<DepotProfiler*>(depot) ? sizeof(DepotProfiler) : 0;
}

// Not the data's fault: where the program lies cannot be told.
[[noreturn]] void failWithoutProgramDirectory() {
    // Tells three cases apart: a path too long for the system, a path the system cannot give for
    // another reason, and a path that was given but has no directory in it. errno is read only
    // when no path came back.
    uint64_t length = 0;
    char* exe = ylFile_readExePath(&length);
    if (!exe && errno == ENAMETOOLONG) {
        char words[128];
        // The whole path's length where the host found it, though the system gave none.
        artifact_describeLongPath(words, sizeof(words),
                                  ylFile_exePathLength > 0 ? "the program's path" : "the path of the program's folder",
                                  ylFile_exePathLength);
        ylErr_callEnvironmentErrorHandler("Assets not found (%s): %s (%s)", depot_getSpec(), words,
                                          strerror(ENAMETOOLONG));
    }
    if (!exe) {
        ylErr_callEnvironmentErrorHandler("Assets not found (%s): the system cannot give the program's path (%s)",
                                          depot_getSpec(), strerror(errno));
    }
    ylErr_callEnvironmentErrorHandler("Assets not found (%s): the program's path %s names no directory",
                                      depot_getSpec(), exe);
}

} // namespace

AssetCache::AssetCache()
    : manifest(nullptr), depot(nullptr), resourceCache(nullptr), allocator(nullptr), compressedBlobDepot(nullptr),
      fileSystemDepot(nullptr), developmentDepot(nullptr) {}

AssetCache::~AssetCache() {
    // A set depot marks an open cache. shut clears it, so a cache already shut is not shut again
    // here.
    if (depot) {
        shut();
    }
    // shut leaves the localized strings alone, so they are released only here.
    l10nStrings.dispose();
    registry.loaders.dispose();
}

void AssetCache::open(const AssetCacheDesc& desc) {
    // The allocator must be settled before registerLoaders, which creates the loaders from it.
    allocator = desc.allocator ? desc.allocator : ylMemory_defaultAllocator();
    registry.setAllocator(allocator);
    // A null or empty spec leaves the override as it was.
    if (desc.spec && desc.spec[0]) {
        depot_specOverride = desc.spec;
    }
    registerLoaders(*this);

    // Both basic depots are made whichever is used in the end, because the development depot is
    // created from the pair.
    compressedBlobDepot = assets_create<CompressedBlobDepot>(allocator);
    compressedBlobDepot->addDecompressor(&assetCache_zstdDecompressor);
    fileSystemDepot = assets_create<FileSystemDepot>(allocator);
    depot = nullptr;

    if (desc.development && !desc.blobOnly) {
        ylLog_format(0, YL_LOG_INFO, "Opening development depot");
        depot = depot_createDevelopmentDepot(compressedBlobDepot, fileSystemDepot, &manifest, &l10nStrings,
                                             allocator, nullptr);
        // The result may be one of the two depots passed in. Only a third object is recorded as
        // developmentDepot; otherwise shut would destroy the same depot twice.
        if (depot != compressedBlobDepot && depot != fileSystemDepot) {
            developmentDepot = depot;
        }
    }
    // On this platform the packed path is never empty: the depot is taken
    // when its directory is there.
    Path path = depot_getPath(DepotUsage::Packed, nullptr);
    // Also reached when a development depot was asked for but none came back.
    if (!depot && depot_isPresent(path)) {
        ylLog_format(0, YL_LOG_INFO, "Opening blob depot at %s", path.text.data);
        compressedBlobDepot->openDepot(path.text.data, nullptr, k_packedDepotHeapSize, nullptr);
        // The manifest lies inside the blob depot and is handed to the resource cache below, so
        // the depot has to outlive that cache; shut keeps this order.
        manifest = &compressedBlobDepot->blob.manifest;
        depot = compressedBlobDepot;
        depot_loadL10nStrings(&l10nStrings, allocator, path.text.data);
    }
    if (!depot) {
        if (path.text.length == 0) {
            failWithoutProgramDirectory();
        }
        ylErr_callDataErrorHandler("Assets not found (%s): no depot directory %s", depot_getSpec(), path.text.data);
    }
    // A cache that cannot be allocated stops the program like any exhausted memory.
    resourceCache = assets_create<ResourceCache>(allocator, manifest, &registry, allocator);
}

void AssetCache::shut() {
    // First, while the loaders are there: a leaked record is destroyed by its
    // loader (a mesh's GPU buffers, a document, an animation's arrays), not
    // taken for a counted object.
    if (resourceCache) {
        resourceCache->dispose();
        assets_destroy(allocator, resourceCache);
        resourceCache = nullptr;
    }
    l10n_destroyLoader();
    // Destroys the loaders still listed, so the two global pointers are cleared right after.
    registry.dispose();
    assetCache_textureLoader = nullptr;
    assetCache_worldLoader = nullptr;

    if (compressedBlobDepot) {
        assets_destroy(allocator, compressedBlobDepot);
        compressedBlobDepot = nullptr;
    }
    if (fileSystemDepot) {
        assets_destroy(allocator, fileSystemDepot);
        fileSystemDepot = nullptr;
    }
    if (developmentDepot) {
        // sizeOf looks at the live object: as an argument it is evaluated before the depot is
        // destroyed.
        assets_destroy(allocator, developmentDepot, sizeOf(developmentDepot));
        developmentDepot = nullptr;
    }
    // Only an alias of a depot destroyed above, so there is nothing left to release.
    depot = nullptr;
    // Cleared last, as each destruction above goes through it.
    allocator = nullptr;
}

} // namespace yorla
