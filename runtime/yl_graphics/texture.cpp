/*
 * Ties a GPU texture to a cached record: initFromTextureDesc creates it on a device, and the
 * destructor hands it back to that same device.
 */
#include "yl_graphics/texture.h"

#include <new>

#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_graphics/graphics_plumbing.h"

namespace yorla {

Texture::~Texture() {
    // The device is touched only when a handle exists, so a record that was never filled can be
    // destroyed.
    if (!handle.isNull()) {
        plumbing->implDestroyTexture(handle);
    }
}

void Texture::initFromTextureDesc(const TextureDesc& desc, GraphicsPlumbing* device) {
    format = desc.format;
    // Overwrites the handle without destroying an earlier one, so the record must not hold a GPU
    // texture yet.
    handle = device->implCreateTexture(desc);
    plumbing = device;
}

bool Texture::hasAlphaChannel() const {
    return texelFormat_hasAlpha(format.texelFormat);
}

Texture* TextureResource::createResource(const char* name, ResourceCache& cache, GraphicsPlumbing* device) {
    ResourceHandle made =
        cache.createResource(Manifest::hashPath(name), Texture::k_assetType, sizeof(Texture), 8);
    // The cache supplies raw memory of sizeof(Texture), so the object is constructed in place
    // before its fields are set.
    auto* texture = new (cache.implGetResourceInstance(made, nullptr)) Texture;
    texture->referenceCount = 1;
    texture->plumbing = device;
    return texture;
}

} // namespace yorla
