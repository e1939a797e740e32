// The asset loader of KTX 2 files: a file becomes a Texture record in the
// resource cache. Nothing registers it; applications that want KTX assets do.
#pragma once

#include <cstdint>

#include "yl_assets/asset_loader.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_desc.h"
#include "yl_runtime/yl_allocator.h"

namespace yorla {

// The per-load state the asset system hands the loader.
struct KTXLoaderState {
    YlAllocator* allocator; // of the staging block
    TextureDesc desc;       // the creation record, its content over the staging block
    TextureMetadata metadata;
    uint8_t* staging; // storage size of the shape, 16-aligned
    uint64_t stagingSize;
    uint64_t dataOffset; // where the level index lies in the file
    uint64_t dataLength; // its bytes
};

static_assert(sizeof(KTXLoaderState) == 336);

// readHeader checks the header and every level (inside the asset, of the
// length its shape gives) and takes the staging block; readAsset moves each
// level slice by slice to its place in the engine's layout; the GPU step makes
// the texture. Stops the program on "Invalid KTX header", "Invalid KTX format"
// (more than 15 levels, no format, supercompression, an invalid shape, a bad
// level), "Read error" and a staging block it cannot get. The staging block is
// released in the GPU step, or at the end of a load without a device.
class KTXLoader : public AssetLoader {
public:
    void readHeader(ByteSource& source, AssetLoaderContext& context) const override;
    void acquireGPUResources(GraphicsPlumbing& plumbing, AssetLoaderContext& context) const override;
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    // An existing record is reused as it is; one that holds a GPU texture
    // keeps it (no second one is made).
    void releaseGPUResources(GraphicsPlumbing& plumbing, AssetLoaderContext& context) const override;
    // Releases the staging block a load without a device still holds.
    void resolveDependencies(AssetLoaderContext& context) const override;
    // False: the cache releases the texture through its reference count.
    bool destroyResource(void* data) const override;
    void getDescription(AssetLoaderDescription& description) const override;
    ~KTXLoader() override;

private:
    void releaseStaging(AssetLoaderContext& context) const;
};

} // namespace yorla
