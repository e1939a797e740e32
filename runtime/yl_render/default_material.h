// The data-driven material that material assets load into: a shader-program
// asset, blend factors, cull mode, depth test, a sort bucket and a table of
// named properties. Property indices are 1-based; 0 means none, and indices
// outside 1..count are ignored by the setters.
#pragma once

#include <cstdint>

#include "yl_assets/asset_id.h"
#include "yl_core/dynarray.h"
#include "yl_core/yl_math_types.h"
#include "yl_render/material.h"
#include "yl_render/material_property.h"

namespace yorla {

class AssetLoaderContext;
class ResourceCache;
class StringInterner;

class DefaultMaterial : public Material {
public:
    static constexpr uint32_t k_maxSortBucket = 4;

    // Bucket 1, blending one/zero, back faces culled, less-or-equal depth;
    // room for 8 properties.
    DefaultMaterial();
    // Also disposes and frees the interner when one is set.
    ~DefaultMaterial() override;

    void removeAllProperties();
    // Null outside 1..count.
    MaterialProperty* implGetProperty(int index);
    const MaterialProperty* implGetProperty(int index) const;
    // The first property with the hash (a linear scan of 32-bit hashes); 0 when none.
    int getPropertyIndex(uint32_t hash) const;
    int getPropertyIndex(const char* name) const;

    // Append a property (the name neither checked nor looked up: duplicates
    // are kept) and return its index, the new count. The hash is taken from
    // the full name even when the stored name is cut to empty.
    int addProperty(const char* name, MaterialProperty::Type type);
    int addProperty(const char* name, float value);            // type 3
    int addProperty(const char* name, float x, float y);       // type 2: (x, y, 0, 1)
    int addProperty(const char* name, const Vector4& value);   // type 2
    int addProperty(const char* name, const Color4& value);    // type 2
    int addProperty(const char* name, const MaterialProperty::TextureProperty& value); // type 4

    void setPropertyFloat(int index, float value);
    void setPropertyVector(int index, float x, float y);          // (x, y, 0, 1)
    void setPropertyVector(int index, const Vector2& value);      // (x, y, 0, 1)
    void setPropertyVector(int index, const Vector3& value);      // (x, y, z, 1)
    void setPropertyVector(int index, const Vector4& value);
    void setPropertyVector(int index, const float (&value)[4]);
    // Write only on a change; a NaN always counts as one. The Vector3 form
    // also writes when the stored w is not 1.
    void setPropertyVectorIfChanged(int index, const Vector3& value);
    void setPropertyVectorIfChanged(int index, const Vector4& value);
    // The property's texture asset; 0 outside 1..count.
    AssetID getTextureAsset(int index) const;

    // Resolves the texture properties against the loaded assets: an id that
    // names a loaded texture stays, one that names a loaded font becomes the
    // font's atlas texture, and any other is kept with a warning.
    void loadAssets2(AssetLoaderContext& context);
    void resolveTextureAssets(const ResourceCache& cache);
    // Exchanges the whole property array with the given one and rebuilds the
    // hashes from the new properties' stored names.
    void swapProperties(DynArray<MaterialProperty>& other);
    // The render queue's sort key: the bucket in the top three bits, then for
    // buckets 0-2 the shader program's low 29 bits and the depth's bits, for
    // buckets 3-4 the depth's bits inverted (farthest first). A bucket above
    // 4 stops the program ("Invalid material sort bucket").
    uint64_t getJobKey(float depth, unsigned unused) const;

    uint32_t sortBucket = 1;
    AssetID shaderProgram;
    BlendFactor sourceBlendFactor = BlendFactor::One;
    BlendFactor destinationBlendFactor = BlendFactor::Zero;
    CullMode cullMode = CullMode::Back;
    CompareFunc depthCompareFunction = CompareFunc::LessEqual;
    DynArray<uint32_t> propertyHashes;
    DynArray<MaterialProperty> properties;
    StringInterner* interner = nullptr; // owned; nothing in the engine sets it

protected:
    // Cull mode and depth compare; blending reset to the defaults, then off
    // with depth writes for one/zero, else on with the RGB factors and no
    // depth writes. The shader description is left alone.
    void implBuild(const MaterialDesc& desc) const override;

private:
    MaterialProperty& append(const char* name, MaterialProperty::Type type);
    void rebuildHashes();
};

} // namespace yorla
