// The four built-in textures every back end can fall back on: "black",
// "missing" (pink), "white" and the two-slice "black_array". Loaded once by
// the first of their users and destroyed when the last one lets go; callers
// load and destroy them from one thread.
#pragma once

#include "yl_assets/asset_id.h"
#include "yl_assets/asset_loader.h"

namespace yorla {

class GraphicsPlumbing;
class ResourceCache;

extern ResourceHandle textureResource_blackTexture2DHandle;
extern ResourceHandle textureResource_missingTexture2DHandle;
extern ResourceHandle textureResource_whiteTexture2DHandle;
extern ResourceHandle textureResource_blackTextureArrayHandle;
extern AssetID textureResource_whiteTexture2DAsset;

// Counts its calls; the first loads the four textures into the cache through
// a memory depot, as ASTC files on the Metal back end and RGBA files on the
// others.
void textureResource_loadDummyTextures(ResourceCache* cache, GraphicsPlumbing* plumbing);
// The call that brings the count back to 0 destroys the four resources and
// clears their handles. Calls beyond the loads are a caller error.
void textureResource_destroyDummyTextures();

} // namespace yorla
