// Text assets: a block of UTF-8 text with elements that each name a range of
// it, read by the text loader into a reference-counted resource of the cache.
#pragma once

#include <cstdint>

#include "yl_assets/asset_loader.h"
#include "yl_core/dyn_string.h"
#include "yl_core/dynarray.h"
#include "yl_core/ref_counted.h"
#include "yl_core/string_view.h"

namespace yorla {

class ResourceCache;
class SpriteBatch;

// Only offset and length mean something here; the other five words are
// carried as they are.
struct TextElement {
    int32_t field0;
    int32_t offset; // bytes into the text
    int32_t length; // bytes
    uint32_t field3;
    uint32_t field4;
    int32_t field5;
    int32_t field6;
};

static_assert(sizeof(TextElement) == 28 && alignof(TextElement) == 4);

class TextResource : public RefCounted {
public:
    static constexpr uint64_t k_assetType = 0x31c28e46f7bb98ed;

    // The element's range cut to the text; empty when it starts at or past
    // the end, or when its offset or length is negative. `index` must be below
    // the element count.
    StringView getElementText(int index) const;
    void addElement(const TextElement& element);
    // Draws nothing: text resources have no sprite form.
    void renderToSpriteBatch(SpriteBatch& batch, const ResourceCache& cache) const;

    DynString text;
    DynArray<TextElement> elements;
};

// The native loader of text assets: no state, no GPU step; the cache releases
// the resources through their counts.
class TextLoader : public AssetLoader {
public:
    // A u16 element count, the elements in one piece, then the text (at most
    // 65534 bytes kept, the rest of a longer one skipped). Short reads stop
    // the program.
    void readAsset(ByteSource& source, AssetLoaderContext& context) const override;
    bool destroyResource(void* data) const override;
    void getDescription(AssetLoaderDescription& description) const override;
};

} // namespace yorla
