/*
 * Keeps a material's properties in two parallel arrays, the properties themselves and a hash of
 * each name, so that lookup by name scans plain integers. A lookup yields a 1-based index, which
 * the getters and setters turn into a slot; the 0 of a failed lookup passes through them without
 * effect. Appending, clearing and swapping keep both arrays at the same length and order. Asset
 * resolution rewrites texture ids that name fonts, and the sort key and pipeline state are derived
 * from the public fields on each call.
 */
#include "yl_render/default_material.h"

#include <cstring>

#include "yl_assets/loader_context.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/string_interner.h"
#include "yl_graphics/font.h"
#include "yl_graphics/texture.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

DefaultMaterial::DefaultMaterial() {
    properties.reserve(8);
}

DefaultMaterial::~DefaultMaterial() {
    delete interner;
}

// Both arrays go together, since slot i of one describes slot i of the other. Indices handed out
// earlier name nothing until properties are added again.
void DefaultMaterial::removeAllProperties() {
    properties.clear();
    propertyHashes.clear();
}

MaterialProperty* DefaultMaterial::implGetProperty(int index) {
    // Testing for 1 first keeps zero and negative indices from reaching the unsigned cast. With
    // three properties, index 3 gives slot 2 and index 4 gives null.
    return index >= 1 && uint32_t(index) <= properties.count() ? properties.get(uint32_t(index) - 1) : nullptr;
}

const MaterialProperty* DefaultMaterial::implGetProperty(int index) const {
    return const_cast<DefaultMaterial*>(this)->implGetProperty(index);
}

// Only hashes are compared, so among duplicates, or two names with the same hash, the lowest index
// wins.
int DefaultMaterial::getPropertyIndex(uint32_t hash) const {
    const uint32_t* hashes = propertyHashes.data();
    uint32_t count = propertyHashes.count();
    for (uint32_t i = 0; i < count; ++i) {
        if (hashes[i] == hash) {
            return int(i) + 1;
        }
    }
    return 0;
}

int DefaultMaterial::getPropertyIndex(const char* name) const {
    return getPropertyIndex(MaterialProperty::hashPropertyName(name));
}

// The hash goes in alongside the property, at the same slot. The returned reference points into
// the array, so callers fill in the value before anything else is appended.
MaterialProperty& DefaultMaterial::append(const char* name, MaterialProperty::Type type) {
    MaterialProperty property;
    property.init(name);
    property.type = type;
    propertyHashes.push_back(MaterialProperty::hashPropertyName(name));
    return properties.push_back(property);
}

int DefaultMaterial::addProperty(const char* name, MaterialProperty::Type type) {
    append(name, type);
    return int(properties.count());
}

int DefaultMaterial::addProperty(const char* name, float value) {
    append(name, MaterialProperty::Type::Float).value.floatValue = value;
    return int(properties.count());
}

int DefaultMaterial::addProperty(const char* name, float x, float y) {
    return addProperty(name, Vector4{x, y, 0.0f, 1.0f});
}

int DefaultMaterial::addProperty(const char* name, const Vector4& value) {
    float* v = append(name, MaterialProperty::Type::Vector).value.vectorValue;
    v[0] = value.x;
    v[1] = value.y;
    v[2] = value.z;
    v[3] = value.w;
    return int(properties.count());
}

int DefaultMaterial::addProperty(const char* name, const Color4& value) {
    return addProperty(name, Vector4{value.r, value.g, value.b, value.a});
}

int DefaultMaterial::addProperty(const char* name, const MaterialProperty::TextureProperty& value) {
    append(name, MaterialProperty::Type::Texture).value.texture = value;
    return int(properties.count());
}

// The property's type is neither checked nor changed, here or in the vector setters, so the index
// must name a float property.
void DefaultMaterial::setPropertyFloat(int index, float value) {
    if (MaterialProperty* property = implGetProperty(index)) {
        property->value.floatValue = value;
    }
}

void DefaultMaterial::setPropertyVector(int index, float x, float y) {
    setPropertyVector(index, Vector4{x, y, 0.0f, 1.0f});
}

void DefaultMaterial::setPropertyVector(int index, const Vector2& value) {
    setPropertyVector(index, Vector4::from(value));
}

void DefaultMaterial::setPropertyVector(int index, const Vector3& value) {
    setPropertyVector(index, Vector4::from(value));
}

void DefaultMaterial::setPropertyVector(int index, const Vector4& value) {
    const float values[4] = {value.x, value.y, value.z, value.w};
    setPropertyVector(index, values);
}

void DefaultMaterial::setPropertyVector(int index, const float (&value)[4]) {
    if (MaterialProperty* property = implGetProperty(index)) {
        memcpy(property->value.vectorValue, value, sizeof(value));
    }
}

void DefaultMaterial::setPropertyVectorIfChanged(int index, const Vector3& value) {
    setPropertyVectorIfChanged(index, Vector4::from(value));
}

void DefaultMaterial::setPropertyVectorIfChanged(int index, const Vector4& value) {
    MaterialProperty* property = implGetProperty(index);
    if (!property) {
        return;
    }
    // Compared as numbers: a NaN on either side differs.
    const float* v = property->value.vectorValue;
    if (v[0] != value.x || v[1] != value.y || v[2] != value.z || v[3] != value.w) {
        setPropertyVector(index, value);
    }
}

AssetID DefaultMaterial::getTextureAsset(int index) const {
    const MaterialProperty* property = implGetProperty(index);
    return property ? property->value.texture.texture : AssetID{};
}

void DefaultMaterial::loadAssets2(AssetLoaderContext& context) {
    resolveTextureAssets(*context.cache);
}

void DefaultMaterial::resolveTextureAssets(const ResourceCache& cache) {
    for (MaterialProperty& property : properties) {
        // A reference, so the assignment in the font case rewrites the property in place.
        AssetID& id = property.value.texture.texture;
        if (property.type != MaterialProperty::Type::Texture || !id.isValid()) {
            continue;
        }
        const ManifestEntry* entry = cache.manifest ? cache.manifest->findRecord(id) : nullptr;
        // With a manifest, the id must be recorded there as a texture before the cache is asked;
        // without one, the cache's typed lookup decides alone.
        bool listedAsTexture = !cache.manifest || (entry && entry->type == Texture::k_assetType);
        if (listedAsTexture && cache.lookupDataTypeChecked(id, Texture::k_assetType)) {
            continue;
        }
        // Text drawn with a material samples the font's glyph texture.
        const auto* font = static_cast<const Font*>(cache.lookupDataTypeChecked(id, Font::k_assetType));
        if (font) {
            id = font->textureAsset;
        } else {
            ylLog_format(0, YL_LOG_WARNING, "Material '%s': texture property '%s' names no loaded texture or font",
                         name.data ? name.data : "", property.name);
        }
    }
}

void DefaultMaterial::rebuildHashes() {
    propertyHashes.clear();
    propertyHashes.reserve(properties.count());
    for (const MaterialProperty& property : properties) {
        propertyHashes.push_back(MaterialProperty::hashPropertyName(property.name));
    }
}

void DefaultMaterial::swapProperties(DynArray<MaterialProperty>& other) {
    properties.swap(other);
    // The incoming array brings no hashes, so name lookups would search the old names until this
    // is done.
    rebuildHashes();
}

uint64_t DefaultMaterial::getJobKey(float depth, unsigned) const {
    // A wider bucket would shift into (or past) the top bits.
    if (sortBucket > k_maxSortBucket) {
        ylErr_callFatalHandler("", 0, "Invalid material sort bucket");
    }
    uint32_t depthBits;
    memcpy(&depthBits, &depth, sizeof(depthBits));
    // Bucket 1, program 5 and depth 1.0 (0x3F800000) give 0x200000053F800000. The 29-bit mask
    // keeps the program below bit 61, where the bucket starts.
    uint64_t key = uint64_t(sortBucket) << 61;
    if (sortBucket <= 2) {
        return key | (uint64_t(uint32_t(shaderProgram.value) & 0x1FFFFFFFu) << 32) | depthBits;
    }
    // For non-negative floats the bits grow with the value, so inverting them makes larger depths
    // give smaller keys: 1.0 gives 0xC07FFFFF in the low half and 2.0 gives 0xBFFFFFFF.
    return key | uint32_t(~depthBits);
}

void DefaultMaterial::implBuild(const MaterialDesc& desc) const {
    desc.raster->cullMode = cullMode;
    desc.depthStencil->depthCompare = depthCompareFunction;
    *desc.blend = BlendState::Defaults;
    ColorBlendState& blend = desc.blend->attachments[0].blend;
    // One/zero replaces the target outright, so nothing needs blending and depth can be written.
    // Any other pair counts as blended, and the alpha factors stay at their defaults because only
    // the RGB ones are set.
    if (sourceBlendFactor == BlendFactor::One && destinationBlendFactor == BlendFactor::Zero) {
        blend.enabled = 0;
        desc.depthStencil->depthWriteEnabled = 1;
    } else {
        blend.enabled = 1;
        blend.sourceRGB = sourceBlendFactor;
        blend.destinationRGB = destinationBlendFactor;
        desc.depthStencil->depthWriteEnabled = 0;
    }
}

} // namespace yorla
