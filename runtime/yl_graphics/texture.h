// The texture resource: the reference-counted object the resource cache holds
// for each texture. It owns one GPU texture of the device that made it (0
// while there is none) and remembers the texture's shape. Fields are only
// ever appended to this record.
#pragma once

#include <cstdint>

#include "yl_core/ref_counted.h"
#include "yl_graphics/gpu_handle.h"
#include "yl_graphics/texture_format.h"

namespace yorla {

class GraphicsPlumbing;
class ResourceCache;
struct TextureDesc;

// Image facts the texture file carries beside the shape; 12 bytes in the file.
struct TextureMetadata {
    uint32_t width;  // image pixels
    uint32_t height; // image pixels
    int8_t extra0;   // carried, never interpreted
    int8_t premultipliedAlpha;
    bool extra2; // carried, never interpreted
    uint8_t pad;
};

static_assert(sizeof(TextureMetadata) == 12 && alignof(TextureMetadata) == 4);

class Texture : public RefCounted {
public:
    static constexpr uint64_t k_assetType = 0x31c29021f71f2f49;

    // Destroys the GPU texture when there is one.
    ~Texture() override;

    // Takes the description's shape and creates the GPU texture; the handle
    // is kept as the device returns it, 0 included.
    void initFromTextureDesc(const TextureDesc& desc, GraphicsPlumbing* device);
    bool hasAlphaChannel() const;

    GraphicsPlumbing* plumbing = nullptr; // the device that owns the GPU texture
    TextureHandle handle{};               // 0: no GPU texture
    TextureFormat format{};
    TextureMetadata metadata{};
};

namespace TextureResource {

// An empty texture record (count 1, the device set, no GPU texture) under
// the id of `name` and the texture type, for textures the program fills
// itself. A record the cache cannot make stops the program ("Invalid handle").
Texture* createResource(const char* name, ResourceCache& cache, GraphicsPlumbing* device);

} // namespace TextureResource

} // namespace yorla
