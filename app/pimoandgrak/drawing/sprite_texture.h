// Small helpers shared by the drawing and the loading screen: a sprite's GPU
// texture resolved from its image, a changed image, and the kind of a
// loading-screen text by its entity's name. Main thread only.
#pragma once

#include "pimoandgrak/components/components.h"
#include "world/world.h"
#include "yl_assets/resource_cache.h"

namespace pimoandgrak {

enum LoadingScreenTextType : int {
    LoadingText_None = 0,
    LoadingText_Level = 1,
    LoadingText_Description = 2,
    LoadingText_Loading = 3,
    LoadingText_Prompt = 4,
};

// An image of 0 clears the texture (and the flag). Otherwise the texture
// resource is looked up, unless no flag is asked for and the texture is
// already resolved; its GPU texture is stored (0 when it is not loaded) and
// its premultiplied flag reported.
void sprite_updateTexture(Sprite* sprite, const yorla::ResourceCache& cache, bool* blendFlag);
// A different image is stored and the texture cleared, so the next frame
// resolves it; the same image changes nothing.
void sprite_changeImage(Sprite* sprite, yorla::AssetID image);
// The kind of the text by the name of the entity whose record it is: "Level",
// "Description", "Loading", "Prompt" or "resolutionText" (a prompt); 0 for
// any other name.
int loadingScreen_getTextType(const Text* text, const yorla::entity::World& world);

} // namespace pimoandgrak
