// A named value of a data-driven material: four floats, one float, or a
// texture (or font) asset with its coordinate offset and scale. Names keep at
// most 19 characters; lookups go by the MurmurHash2 of the full name.
#pragma once

#include <cstdint>

#include "yl_assets/asset_id.h"
#include "yl_core/yl_math_types.h"
#include "yl_graphics/gpu_handle.h"

namespace yorla {

class ResourceCache;

struct alignas(16) MaterialProperty {
    // Types 1 and 2 both hold four floats (the engine's setters write 2).
    enum class Type : uint32_t {
        Vector4 = 1,
        Vector = 2,
        Float = 3,
        Texture = 4,
    };

    struct TextureProperty {
        AssetID texture; // a texture or a font; 0: none
        float uvOffset[2];
        float uvScale[2];

        // No texture, offset (0, 0), scale (1, 1).
        void init();
        // The GPU texture of the asset: a font leads to its atlas texture, a
        // record of any other type gives 0. An asset without a record stops
        // the program ("Invalid handle"). Takes the cache's lock per lookup.
        TextureHandle getTextureHandle(const ResourceCache& cache) const;
    };

    union Value {
        float vectorValue[4];
        float floatValue;
        TextureProperty texture;
        uint8_t bytes[32];

        Value() : bytes{} {}
    };

    Value value;
    char name[20]; // NUL-terminated; empty when the given name was too long
    Type type;
    uint32_t bindingIndex; // 0xFFFFFFFF from the asset reader; nothing reads it

    // Zeroes the property and copies up to 20 characters of the name; a name
    // that fills all 20 (no NUL among them) is stored empty.
    void init(const char* text);

    // Non-null, non-empty and shorter than 20 characters.
    static bool isValidPropertyName(const char* text);
    // MurmurHash2-32 of the name's bytes, seed 0.
    static uint32_t hashPropertyName(const char* text);

    // The first three floats through a cubic fit of the sRGB curve; w as stored.
    Vector4 colorSRGBToLinear() const;
    // The first three floats through the exact sRGB decoding.
    Vector3 colorSRGBToLinear3() const;
};

static_assert(sizeof(MaterialProperty::TextureProperty) == 24);
static_assert(sizeof(MaterialProperty) == 64 && alignof(MaterialProperty) == 16);

} // namespace yorla
