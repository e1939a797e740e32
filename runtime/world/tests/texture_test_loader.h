// Stands in for the texture loader in the sprite animation tests: a texture
// asset is a u32 that becomes the GPU handle of its Texture record, made in
// the GPU step as the real loader makes it, so a load without a device
// leaves no record.
#pragma once

#include <atomic>
#include <cstring>
#include <new>

#include "yl_assets/asset_loader.h"
#include "yl_assets/loader_context.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/null_plumbing.h"
#include "yl_graphics/texture.h"

class HandleTextureLoader : public yorla::AssetLoader {
public:
    void readAsset(yorla::ByteSource& source, yorla::AssetLoaderContext& context) const override {
        source.read(context.state, sizeof(uint32_t));
    }
    // The tests' device is a stand-in without operations; the records get a
    // null device, which the Texture destructor can call.
    void releaseGPUResources(yorla::GraphicsPlumbing&, yorla::AssetLoaderContext& context) const override {
        static yorla::NullGraphicsPlumbing s_device;
        yorla::AssetLoaderContext::ResourceDescription out;
        if (context.allocateResourceData(yorla::Texture::k_assetType, sizeof(yorla::Texture), 8, out)) {
            auto* texture = new (out.data) yorla::Texture();
            texture->referenceCount = 1;
            texture->plumbing = &s_device;
            memcpy(&texture->handle.value, context.state, sizeof(uint32_t));
            ++loads;
        }
    }
    void getDescription(yorla::AssetLoaderDescription& description) const override {
        description.format = yorla::AssetLoaderDescription::NATIVE;
        description.assetType = yorla::Texture::k_assetType;
        description.stateSize = 8;
        description.gpuStep = true;
    }

    mutable std::atomic<int> loads{0};
};

// The bytes of a texture asset of the handle.
inline std::vector<uint8_t> textureAsset(uint32_t handle) {
    std::vector<uint8_t> bytes(sizeof(handle));
    memcpy(bytes.data(), &handle, sizeof(handle));
    return bytes;
}
