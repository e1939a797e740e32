// Shader assets: a ShaderDesc as one chunk stream (the vertex attributes,
// then the vertex, fragment and compute stage records, then the label), and
// the loader that reads it on a loading worker and creates the GPU shader in
// the GPU step.
#pragma once

#include <cstdint>

#include "yl_assets/asset_loader.h"
#include "yl_core/allocator_adaptors.h"
#include "yl_core/s11n.h"
#include "yl_core/string_interner.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/shader_desc.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

inline constexpr uint64_t k_shaderAssetType = 0x2f72e60fbf21825f; // also the outer chunk
inline constexpr uint64_t k_shaderAttributesChunk = 0x03d7390ce5e91027;
inline constexpr uint64_t k_shaderStageChunk = 0x303ff02fb32c3fe8;

// One stage record, read or written as the S11n record's direction says.
// The stage byte is written as `stageIndex` and ignored when read. Reading
// stops with "Read error" at more than 8 uniform blocks, 32 elements in a
// block or 12 samplers; an empty sampler name stops with "Empty string '%s'".
void s11n_shaderStageDesc(const S11n& s11n, ShaderStageDesc& stage, uint8_t stageIndex);
// A whole shader asset in either direction; more than 16 attributes stop a
// read with "Read error", an empty attribute name with "Empty string '%s'".
void s11n_shaderDesc(const S11n& s11n, ShaderDesc& desc);
// Reads one shader asset: strings interned in `interner` (under `mutex` when
// set), blobs from `allocator`.
ShaderDesc shaderLoader_load(ByteSource& source, S11nToken& token, StringInterner& interner, YlMutex* mutex,
                             YlAllocator* allocator);

// The cache's record of a loaded shader.
class ShaderResourceWrapper {
public:
    virtual ~ShaderResourceWrapper();

    int32_t referenceCount;
    ShaderHandle shader;
    ShaderAttributeDesc attributes[k_maxShaderAttributes];
    uint8_t numAttributes;
};

static_assert(sizeof(ShaderResourceWrapper) == 280 && alignof(ShaderResourceWrapper) == 8);

// The per-load state: the description being read, its record, and the
// allocator of its code and source blobs over a buffer at the state's end.
struct ShaderLoaderState {
    ShaderDesc desc;
    ShaderResourceWrapper* resource;
    BufferedAllocator<16384, TempAllocator> blobs;
};

static_assert(sizeof(ShaderLoaderState) == 28432);

// Reads shader assets; the strings of loaded descriptions live as long as the
// loader. A shader the device does not make ready is fatal ("Failed to load
// shader: <path> (<id>)").
class ShaderLoader : public AssetLoader {
public:
    // The interner takes `allocator` (null: the default one). A mutex that
    // cannot be opened stops the program ("Mutex init failed").
    explicit ShaderLoader(YlAllocator* allocator = nullptr);
    ~ShaderLoader() override;

    // An existing record is made anew (count 1).
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    void releaseGPUResources(GraphicsPlumbing& plumbing, AssetLoaderContext& context) const override;
    // Destroys the shader on the device of the last GPU step and lowers the
    // count; the cache then does nothing more.
    bool destroyResource(void* resource) const override;
    void getDescription(AssetLoaderDescription& description) const override;

    mutable StringInterner interner;
    mutable YlMutex mutex; // recursive; guards the interner
    bool mutexOpened = false;
    mutable GraphicsPlumbing* device = nullptr;
};

} // namespace yorla
