// libFuzzer target: texture atlases (with their texture, loaded first), then
// every entry looked up by its name. Parts: the atlas, the texture file, and
// the texture's asset path (the atlas names its texture by the path's id).
#include "fuzz_support.h"
#include "reading_device.h"
#include "yl_graphics/texture.h"
#include "yl_graphics/texture_atlas.h"
#include "yl_graphics/texture_loader.h"

using namespace yorla;

namespace {

void use(ResourceCache&, void* data, void*) {
    const TextureAtlas& atlas = *static_cast<TextureAtlas*>(data);
    for (uint64_t i = 0; i < atlas.entryCount; ++i) {
        const TextureAtlasEntry& entry = atlas.entries[i];
        atlas.getEntry(StringView(atlas.names + entry.nameOffset, entry.nameLength));
        entry.widthToHeightRatio();
    }
    atlas.getEntry("absent");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextureAtlasLoader loader;
    ylfuzz::loadWithTexture(loader, TextureAtlas::k_assetType, "sprites/atlas.atlas", data, size, "sprites/atlas.tex", use);
    return 0;
}
