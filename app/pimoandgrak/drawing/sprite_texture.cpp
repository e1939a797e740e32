/*
 * Fills a sprite's texture handle from its image id and tells loading-screen texts apart by entity
 * name. A zero handle marks a sprite as unresolved, so changing the image only resets the handle
 * and leaves the lookup to a later sprite_updateTexture.
 */
#include "pimoandgrak/drawing/sprite_texture.h"

#include <cstring>

#include "pimoandgrak/components/component_access.h"
#include "yl_graphics/texture.h"

namespace pimoandgrak {

void sprite_updateTexture(Sprite* sprite, const yorla::ResourceCache& cache, bool* blendFlag) {
    if (sprite->image.get().value == 0) {
        sprite->texture = {};
        if (blendFlag) {
            *blendFlag = false;
        }
        return;
    }
    // A caller that asks for the flag goes on to the lookup even when the handle is set, because
    // the flag is read from the texture resource's metadata.
    if (!blendFlag && sprite->texture.value != 0) {
        return;
    }
    const auto* texture = static_cast<const yorla::Texture*>(
        cache.lookupDataTypeChecked(sprite->image.get(), yorla::Texture::k_assetType));
    sprite->texture = texture ? texture->handle : yorla::TextureHandle{};
    if (blendFlag) {
        *blendFlag = texture && texture->metadata.premultipliedAlpha != 0;
    }
}

void sprite_changeImage(Sprite* sprite, yorla::AssetID image) {
    if (sprite->image.get().value != image.value) {
        sprite->image.set(image);
        sprite->texture = {};
    }
}

int loadingScreen_getTextType(const Text* text, const yorla::entity::World& world) {
    // The slot is the pointer's distance from slot 0's record, so text must point into this
    // world's own Text records; a copy would give a meaningless index.
    const size_t slot = size_t(text - componentAt<Text>(world, 0));
    const char* name = world.getEntityName(slot);
    static const struct {
        const char* name;
        int type;
    } k_types[] = {{"Level", LoadingText_Level},
                   {"Description", LoadingText_Description},
                   {"Loading", LoadingText_Loading},
                   {"Prompt", LoadingText_Prompt},
                   {"resolutionText", LoadingText_Prompt}};
    for (const auto& entry : k_types) {
        if (name && std::strcmp(name, entry.name) == 0) {
            return entry.type;
        }
    }
    return LoadingText_None;
}

} // namespace pimoandgrak
