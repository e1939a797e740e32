// Asset loaders: one object per asset type turns the asset's bytes into
// resource data in the resource cache. The loading paths find a type's loader
// in the registry and call its steps in a fixed order:
//   readHeader, acquireGPUResources, readAsset, releaseGPUResources,
//   resolveDependencies.
// A loader keeps no per-load state in itself (its operations are const and run
// on several threads at once); per-load state lives in the context's state block.
#pragma once

#include <cstdint>

#include "yl_assets/asset_id.h"
#include "yl_core/dynarray.h"
#include "yl_core/handle.h"

namespace yorla {

class AssetLoaderContext;
class ByteSource;
class GraphicsPlumbing;

// A resource of the cache: slot index in the low 16 bits, generation above;
// 0 is the null handle.
using ResourceHandle = HandleT<unsigned int, 16, 16, HandleTagResource>;

// What a loader says of itself. The caller zeroes the record before asking.
struct AssetLoaderDescription {
    // The one format every loading path accepts; compared by address, never by text.
    static constexpr const char NATIVE[] = "native";

    const char* format;
    uint64_t assetType; // name code
    uint64_t stateSize; // bytes of per-load state; 0 for none
    bool streaming;     // resources keep reading their asset after the load
    bool gpuStep;       // the scheduler runs the GPU steps on the main thread
};

class AssetLoader {
public:
    // The defaults do nothing.
    virtual void readHeader(ByteSource& source, AssetLoaderContext& context) const;
    virtual void acquireGPUResources(GraphicsPlumbing& plumbing, AssetLoaderContext& context) const;
    virtual void readAsset(ByteSource& source, AssetLoaderContext& context) const = 0;
    virtual void releaseGPUResources(GraphicsPlumbing& plumbing, AssetLoaderContext& context) const;
    virtual void resolveDependencies(AssetLoaderContext& context) const;
    // True when the loader has destroyed the data's contents; the default leaves
    // it to the cache, which treats the data as a RefCounted object.
    virtual bool destroyResource(void* data) const;
    virtual void getDescription(AssetLoaderDescription& description) const = 0;
    virtual ~AssetLoader();
};

// The loader's description, asked for with a zeroed record.
AssetLoaderDescription assetLoader_describe(const AssetLoader& loader);
// Whether the loader is the native loader of the type.
bool assetLoader_isNativeFor(const AssetLoader& loader, uint64_t type);

// The loaders in registration order. It owns them: dispose destroys them.
// No lock: filled before loads start and emptied after they end; only read
// meanwhile.
class AssetLoaderRegistry {
public:
    // Null: the default allocator, at the first growth.
    explicit AssetLoaderRegistry(YlAllocator* allocator = nullptr);
    AssetLoaderRegistry(const AssetLoaderRegistry&) = delete;
    AssetLoaderRegistry& operator=(const AssetLoaderRegistry&) = delete;

    void setAllocator(YlAllocator* allocator);
    // Appends unless the pointer is already listed.
    void registerAssetLoader(AssetLoader* loader);
    // Removes every entry of the pointer, moving the last entry into each gap;
    // the loader is not destroyed.
    void unregisterAssetLoader(const AssetLoader* loader);
    // Destroys every listed loader and releases it through the registry's
    // allocator (whose size it does not know: 0), then the list; the
    // allocator is forgotten.
    void dispose();
    // The first listed native loader of the type; null when none.
    AssetLoader* getNativeAssetLoader(uint64_t type) const;

    DynArray<AssetLoader*> loaders;
};

// The observer of asynchronous loads. The loading scheduler calls
// shouldLoadChildren on the requesting thread and the others on its loader
// threads; it never reports progress.
class LoadingCallback {
public:
    // Nothing in the engine fills one.
    struct LoadingProgress {};

    virtual bool shouldLoad(AssetID id, uint64_t type) = 0;
    virtual bool shouldLoadChildren(AssetID id, uint64_t type) = 0;
    virtual void onLoaded(ResourceHandle handle, AssetID id, uint64_t type) = 0;
    virtual void onProgress(const LoadingProgress& progress) = 0;
    virtual void onComplete() = 0;
    virtual ~LoadingCallback();
};

} // namespace yorla
