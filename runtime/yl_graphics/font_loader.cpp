/*
 * Reads a font asset from a byte source and later connects it to its atlas texture. readAsset
 * places the font in memory from the loader context, leaves its pointer in the context's state and
 * fills it through loadFont. resolveDependencies picks the pointer up from that state and copies
 * the texture's handle and size, so it has to run after readAsset.
 */
#include "yl_graphics/font_loader.h"

#include <new>

#include "yl_assets/loader_context.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/s11n.h"
#include "yl_graphics/font.h"
#include "yl_graphics/texture.h"
#include "yl_runtime/yl_error.h"

namespace yorla {

namespace {

// Mirrors FontGlyph field by field: four atlas coordinates, width and height, then two offsets and
// the advance. That is nine 32-bit values, 36 bytes; a change to the struct must be made here too.
const PODElement k_podFontGlyphElements[] = {
    {4, PODElement::Float, 32},
    {2, PODElement::Unsigned, 32},
    {3, PODElement::Float, 32},
};
const PODDescription k_podFontGlyph = {3, k_podFontGlyphElements};

const PODElement k_podFontCharacterElements[] = {{3, PODElement::Signed, 32}};
const PODDescription k_podFontCharacter = {1, k_podFontCharacterElements};

// The width read comes from T but the sign does not, so isSigned has to agree with the type.
template <class T> T readValue(ByteSource& source, S11nToken& token, bool isSigned) {
    T value{};
    s11nIntArray(source, token, &value, 1, sizeof(T), isSigned);
    return value;
}

} // namespace

// The reads follow the order of the stored fields, so moving one shifts what the later ones
// receive.
void FontLoader::loadFont(ByteSource& source, S11nToken& token, Font& font) {
    uint32_t marker = s11nChunkBegin(Font::k_assetType, source, token);
    char name[256];
    uint64_t length = token.readString(source, name, sizeof(name));
    font.name = StringView(name, length);
    font.textureAsset = readValue<uint64_t>(source, token, false);
    font.firstCharacter = int32_t(readValue<uint32_t>(source, token, false));
    font.lastCharacter = int32_t(readValue<uint32_t>(source, token, false));
    font.size = readValue<int32_t>(source, token, true);
    font.ascent = readValue<int32_t>(source, token, true);
    font.descent = readValue<int32_t>(source, token, true);
    font.lineGap = readValue<int32_t>(source, token, true);
    uint32_t glyphCount = readValue<uint32_t>(source, token, false);
    // Asked before the resize, so a count from the data is checked before it sizes an array.
    s11nRequireRoom(source, glyphCount, 9); // nine numbers a glyph
    token.readPOD(source, font.glyphs.resize(glyphCount), glyphCount, k_podFontGlyph);
    uint32_t characterCount = readValue<uint32_t>(source, token, false);
    s11nRequireRoom(source, characterCount, 3);
    token.readPOD(source, font.characters.resize(characterCount), characterCount, k_podFontCharacter);
    // Lookups index the glyphs with what an entry names: -1 (none) or a glyph.
    for (const FontCharacter& character : font.characters) {
        // With 95 glyphs, -1 to 94 pass. The test for >= 0 comes before the cast, which would turn
        // -1 into 4294967295 and reject an entry that has no glyph.
        if (character.glyph < -1 || (character.glyph >= 0 && uint32_t(character.glyph) >= glyphCount)) {
            ylErr_callDataErrorHandler("Invalid font: character %d names glyph %d of %u", character.codepoint,
                                       character.glyph, glyphCount);
        }
    }
    uint32_t ttfSize = readValue<uint32_t>(source, token, false);
    s11nRequireRoom(source, ttfSize, 1);
    font.ttf.resize(ttfSize);
    if (ttfSize > 0) {
        s11nIntArray(source, token, font.ttf.data(), ttfSize, 1, false);
    }
    s11nChunkEnd(marker, source, token);
    // The entries were filled directly, so the table is made here; until then lookups would scan.
    font.indexCharacters();
}

void FontLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    AssetLoaderContext::ResourceDescription out;
    if (!context.allocateResourceData(Font::k_assetType, sizeof(Font), 8, out)) {
        // Loaded before: kept as it is (a new font over it would leak its arrays).
        *static_cast<Font**>(context.state) = static_cast<Font*>(out.data);
        return;
    }
    Font* font = new (out.data) Font(nullptr);
    // The new font starts with one reference.
    font->referenceCount = 1;
    *static_cast<Font**>(context.state) = font;
    loadFont(source, context.getToken(source), *font);
}

void FontLoader::resolveDependencies(AssetLoaderContext& context) const {
    Font* font = *static_cast<Font**>(context.state);
    // Without an atlas id the font keeps its default handle, as it does when the lookup below
    // finds no texture.
    if (font->textureAsset.value == 0) {
        return;
    }
    const auto* texture = static_cast<const Texture*>(
        context.cache->lookupDataTypeChecked(font->textureAsset, Texture::k_assetType));
    if (texture) {
        font->texture = texture->handle;
        font->textureMetadata[0] = texture->metadata.width;
        font->textureMetadata[1] = texture->metadata.height;
    }
}

void FontLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = Font::k_assetType;
    // The state is one pointer, the Font* that readAsset stores and resolveDependencies reads.
    description.stateSize = sizeof(Font*);
    description.gpuStep = false;
}

} // namespace yorla
