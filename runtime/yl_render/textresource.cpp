/*
 * Loads a text asset into a resource and hands out views of single elements of it. readAsset takes
 * the element records first and the text after them, as the stream holds them. It stores the
 * ranges unchecked, so getElementText cuts each one to the text when asked. The views point into
 * the text's own storage.
 */
#include "yl_render/textresource.h"

#include <new>

#include "yl_assets/loader_context.h"
#include "yl_core/s11n.h"

namespace yorla {

namespace {

// Three runs of 32-bit words, 7 in all or 28 bytes, in the order of TextElement's members. A
// change to that struct needs the same change here.
const PODElement k_podTextElementElements[] = {
    {3, PODElement::Signed, 32},
    {2, PODElement::Unsigned, 32},
    {2, PODElement::Signed, 32},
};
const PODDescription k_podTextElement = {3, k_podTextElementElements};

// The string buffer's size: one byte of it goes to the terminator.
constexpr uint64_t k_textBuffer = 65535;

} // namespace

StringView TextResource::getElementText(int index) const {
    const TextElement& element = elements[uint32_t(index)];
    const int64_t offset = element.offset;
    const int64_t length = element.length;
    const int64_t size = int64_t(text.length);
    // A negative offset would point before the text, a negative length give a
    // negative view.
    if (offset < 0 || length < 0 || offset >= size) {
        return StringView(text.data + size, uint64_t(0));
    }
    // Comparing with the bytes left avoids adding offset and length. With 10 bytes of text, offset
    // 7 and length 5, 3 bytes are kept.
    const int64_t kept = length < size - offset ? length : size - offset;
    return StringView(text.data + offset, uint64_t(kept));
}

void TextResource::addElement(const TextElement& element) {
    elements.push_back(element);
}

// Text resources have no sprite form in this engine.
void TextResource::renderToSpriteBatch(SpriteBatch&, const ResourceCache&) const {}

void TextLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    AssetLoaderContext::ResourceDescription out;
    context.allocateResourceData(TextResource::k_assetType, sizeof(TextResource), 8, out);
    TextResource* resource = new (out.data) TextResource();
    resource->referenceCount = 1;
    S11nToken& token = context.getToken(source);

    uint16_t count = 0;
    s11nIntArray(source, token, &count, 1, sizeof count, false);
    token.readPOD(source, resource->elements.resize(count), count, k_podTextElement);

    // The text is first sized to the whole buffer so the read has room, then cut to the bytes
    // kept.
    ylString_resize(&resource->text, k_textBuffer);
    const uint64_t kept = token.readString(source, resource->text.data, k_textBuffer);
    ylString_resize(&resource->text, kept);
}

bool TextLoader::destroyResource(void*) const {
    return false;
}

void TextLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = TextResource::k_assetType;
    description.stateSize = 0;
    description.gpuStep = false;
}

} // namespace yorla
