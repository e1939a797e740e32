// The loader of font assets: one chunk (id 0x0fd782389c07b29f) read into a
// Font record of the cache. No GPU step: the atlas texture is a dependency,
// loaded before, whose handle and pixel size the font copies.
#pragma once

#include "yl_assets/asset_loader.h"

namespace yorla {

class ByteSource;
class Font;
class S11nToken;

class FontLoader : public AssetLoader {
public:
    // A font made anew in the asset's record (default allocator, count 1); a
    // font loaded before is kept as it is.
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    // The loaded texture of the font's texture asset, if any, gives its
    // handle and pixel size; without one the handle stays 0.
    void resolveDependencies(AssetLoaderContext& context) const override;
    void getDescription(AssetLoaderDescription& description) const override;

    // Reads the font chunk into the font (the name keeps at most 255 bytes).
    // Another chunk id and short reads stop the program.
    static void loadFont(ByteSource& source, S11nToken& token, Font& font);
};

} // namespace yorla
