/*
 * Fills in material properties, follows a texture property to its GPU handle through the resource
 * cache, and decodes stored colours to linear light. The union in a property is not checked
 * against its type here: callers must know that it holds a texture or floats before they use the
 * matching method.
 */
#include "yl_render/material_property.h"

#include <cmath>
#include <cstring>

#include "yl_assets/resource_cache.h"
#include "yl_graphics/font.h"
#include "yl_graphics/texture.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash.h"

namespace yorla {

namespace {

// The record of the asset, found by a scan under the cache's lock; the lock
// is let go before the caller reads the record again by handle.
ResourceHandle requireRecord(const ResourceCache& cache, AssetID id) {
    ResourceHandle handle = cache.lookupResource(id);
    if (handle.isNull()) {
        ylErr_callFatalHandler("", 0, "Invalid handle");
    }
    return handle;
}

} // namespace

void MaterialProperty::TextureProperty::init() {
    texture = AssetID{};
    uvOffset[0] = uvOffset[1] = 0.0f;
    uvScale[0] = uvScale[1] = 1.0f;
}

TextureHandle MaterialProperty::TextureProperty::getTextureHandle(const ResourceCache& cache) const {
    uint64_t type = 0;
    void* data = cache.implGetResourceInstance(requireRecord(cache, texture), &type);
    if (type == Font::k_assetType) {
        AssetID atlas = static_cast<const Font*>(data)->textureAsset;
        // Overwrites type as well as data, so the test below serves both paths. One hop is
        // followed: a font whose atlas record is another font gives the empty handle.
        data = cache.implGetResourceInstance(requireRecord(cache, atlas), &type);
    }
    return type == Texture::k_assetType ? static_cast<const Texture*>(data)->handle : TextureHandle{};
}

void MaterialProperty::init(const char* text) {
    memset(static_cast<void*>(this), 0, sizeof(*this));
    for (size_t i = 0; i < sizeof(name); ++i) {
        name[i] = text[i];
        if (text[i] == 0) {
            break;
        }
    }
    // The memset left the last byte 0, so a non-zero one means 20 characters came without a NUL:
    // 19 characters are kept, 20 are not.
    if (name[sizeof(name) - 1] != 0) {
        name[0] = 0;
    }
}

bool MaterialProperty::isValidPropertyName(const char* text) {
    return text && text[0] != 0 && strlen(text) < sizeof(name);
}

uint32_t MaterialProperty::hashPropertyName(const char* text) {
    return ylHash_murmurString32(text, 0);
}

Vector4 MaterialProperty::colorSRGBToLinear() const {
    // The three coefficients add up to 1, so 0 stays 0 and 1 stays 1 within rounding.
    auto toLinear = [](float c) { return c * fmaf(c, fmaf(c, 0.30530602f, 0.6821711f), 0.012522878f); };
    const float* v = value.vectorValue;
    return Vector4{toLinear(v[0]), toLinear(v[1]), toLinear(v[2]), v[3]};
}

Vector3 MaterialProperty::colorSRGBToLinear3() const {
    // The constants are 1/12.92, 1/1.055 and 0.055/1.055, worked out beforehand to avoid
    // divisions.
    auto toLinear = [](float c) { return c <= 0.04045f ? c * 0.07739938f : powf(c * 0.94786733f + 0.052132703f, 2.4f); };
    const float* v = value.vectorValue;
    return Vector3{toLinear(v[0]), toLinear(v[1]), toLinear(v[2])};
}

} // namespace yorla
