// Private to the layer: the window's drawables and the view that hands them
// out.
#pragma once

#include "metal/mtl_device_internal.h"
#include "metal/mtl_resource_internal.h"

#include <atomic>
#include <cstdint>

namespace mtl::detail {

class DrawableImpl final : public Drawable {
public:
    explicit DrawableImpl(Ref<TextureImpl> texture) : texture(std::move(texture)) {}
    Ref<TextureImpl> texture;
    bool presentScheduled = false; // caller's thread
    std::atomic<bool> presented{false};
};

class ViewImpl final : public View {
public:
    ViewImpl(DeviceImpl* device) : device(device) {}
    void prepareTextures();
    // The ring's texture at `index`, made at the drawable size if missing.
    Ref<TextureImpl>& colorTexture(uint32_t index);
    TextureDescriptor colorDescriptor() const;
    Ref<TextureImpl> make(const TextureDescriptor& desc);

    Ref<DeviceImpl> device;
    PixelFormat colorFormat = PixelFormat::BGRA8Unorm;
    PixelFormat depthStencilFormat = PixelFormat::Invalid;
    uint32_t sampleCount = 1;
    uint64_t width = 1;
    uint64_t height = 1;
    uint64_t texturesWidth = 0;
    uint64_t texturesHeight = 0;
    Ref<TextureImpl> colorTextures[3];
    uint32_t nextTexture = 0;
    Ref<TextureImpl> depthTexture;
    Ref<TextureImpl> multisampleTexture;
    Ref<DrawableImpl> current;
    RenderPassDescriptor passDescriptor;
};

} // namespace mtl::detail
