// Private to the layer: buffers, textures and sampler states behind the
// public classes.
#pragma once

#include "metal/mtl_device_internal.h"
#include "metal/mtl_formats_internal.h"
#include "metal/mtl_gl_internal.h"

#include <cstdint>

namespace mtl::detail {

class BufferImpl final : public DeviceObject<Buffer> {
public:
    using DeviceObject::DeviceObject;
    ~BufferImpl() override;

    GLuint name = 0;
    uint64_t length = 0;
    void* mapped = nullptr;
    StorageMode storage = StorageMode::Shared;
    CPUCacheMode cacheMode = CPUCacheMode::DefaultCache;
};

template <> struct ImplOf<Buffer> { using type = BufferImpl; };

class TextureImpl final : public DeviceObject<Texture> {
public:
    using DeviceObject::DeviceObject;
    ~TextureImpl() override;

    uint64_t levelWidth(uint64_t level) const { return mipSize(desc.width, level); }
    uint64_t levelHeight(uint64_t level) const { return mipSize(desc.height, level); }
    uint64_t levelDepth(uint64_t level) const {
        return desc.textureType == TextureType::Type3D ? mipSize(desc.depth, level) : 1;
    }
    // Array layers or cube faces; 1 for the other types.
    uint64_t sliceCount() const;
    bool layered() const; // attached to framebuffers one layer at a time
    bool decodesASTC() const { return info->astc && softwareASTC; }

    TextureDescriptor desc;
    const FormatInfo* info = nullptr;
    bool softwareASTC = false;
    GLenum target = 0;
    GLuint name = 0; // written on the device thread before any later job reads it
};

template <> struct ImplOf<Texture> { using type = TextureImpl; };

class SamplerImpl final : public DeviceObject<SamplerState> {
public:
    using DeviceObject::DeviceObject;
    ~SamplerImpl() override;

    SamplerDescriptor desc;
    GLuint name = 0;
};

template <> struct ImplOf<SamplerState> { using type = SamplerImpl; };

} // namespace mtl::detail
