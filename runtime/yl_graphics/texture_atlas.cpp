/*
 * Loads a texture atlas, a table of named entries, and finds entries by name. The loader's
 * readAsset builds the atlas and leaves it, with the id of its texture, in the load state;
 * resolveDependencies then reads that state to link the texture, so it must run second. The atlas
 * keeps the loaded blob and points its entries, hashes and names straight into it, so all three
 * live as long as the atlas does.
 */
#include "yl_graphics/texture_atlas.h"

#include <cstring>
#include <new>

#include "yl_assets/loader_context.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/byte_stream.h"
#include "yl_graphics/texture.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

// Rounds up to a multiple of 8: 52 becomes 56, and 96 stays 96.
uint64_t round8(uint64_t n) {
    return (n + 7) & ~uint64_t(7);
}

[[noreturn]] void readError() {
    ylErr_callDataErrorHandler("Read error");
}

} // namespace

float TextureAtlasEntry::widthToHeightRatio() const {
    return float(width) / float(height);
}

TextureAtlas::~TextureAtlas() {
    if (allocator) {
        // The blob must go back to the allocator it came from, with the size it was loaded with.
        ylAllocator_freeSize(allocator, blob, blobSize);
    }
}

// A null end means begin is zero-terminated. The seed 0 must match the one behind the hashes
// stored in the blob, or no lookup would succeed.
uint64_t TextureAtlas::hashString(const char* begin, const char* end) {
    if (!end) {
        end = begin + strlen(begin);
    }
    return ylHash_murmur64(begin, uint64_t(end - begin), 0);
}

const TextureAtlasEntry* TextureAtlas::getEntry(const char* name) const {
    return getEntry(StringView(name, strlen(name)));
}

// Scans the hashes, where hashes[i] belongs to entries[i], and compares the names on a match, so
// two names with equal hashes are still told apart. The result points into the blob.
const TextureAtlasEntry* TextureAtlas::getEntry(StringView name) const {
    uint64_t hash = hashString(name.data, name.data + name.size);
    for (uint64_t i = 0; i < hashCount; ++i) {
        if (hashes[i] != hash) {
            continue;
        }
        const TextureAtlasEntry& entry = entries[i];
        // The entry's name, clamped to the names block.
        uint64_t start = entry.nameOffset < namesSize ? entry.nameOffset : namesSize;
        // With namesSize 10, an entry at offset 8 with length 5 is cut to 2 bytes.
        uint64_t length = namesSize - start < entry.nameLength ? namesSize - start : entry.nameLength;
        if (length == name.size && memcmp(names + start, name.data, length) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

// The blob holds 8 bytes starting with the count, then 44 bytes per entry, padding to a multiple
// of 8, 8 bytes per hash, and the names. It must be 8-byte aligned, because the hashes are read in
// place.
void TextureAtlas::loadTextureAtlas(void* blobData, size_t size, YlAllocator* blobAllocator) {
    blob = blobData;
    blobSize = size;
    allocator = blobAllocator;
    if (size < 8) {
        readError();
    }
    auto* bytes = static_cast<uint8_t*>(blobData);
    uint32_t count = 0;
    memcpy(&count, bytes, sizeof(count));
    // An empty atlas still keeps its blob for the destructor; the zero hashCount makes getEntry
    // return null.
    if (count == 0) {
        entries = nullptr;
        entryCount = 0;
        hashes = nullptr;
        hashCount = 0;
        names = "";
        namesSize = 0;
        return;
    }
    // Computed in 64 bits so that a huge count cannot wrap past the size check. For 3 entries, 8 +
    // 132 = 140 rounds to 144, and the names start at 144 + 24 = 168.
    uint64_t hashesAt = round8(8 + 44 * uint64_t(count));
    uint64_t namesAt = hashesAt + 8 * uint64_t(count);
    if (namesAt > size) {
        readError();
    }
    entries = reinterpret_cast<TextureAtlasEntry*>(bytes + 8);
    entryCount = count;
    hashes = reinterpret_cast<const uint64_t*>(bytes + hashesAt);
    hashCount = count;
    names = reinterpret_cast<const char*>(bytes + namesAt);
    // Every name must lie in what the blob holds after the hashes.
    for (uint64_t i = 0; i < count; ++i) {
        // The sum is widened so it cannot wrap, and the check above keeps size - namesAt from
        // going below zero.
        if (uint64_t(entries[i].nameOffset) + entries[i].nameLength > size - namesAt) {
            readError();
        }
    }
    // The last entry's end is taken as the end of the names block. An earlier entry may reach
    // beyond it, which is why getEntry clamps.
    const TextureAtlasEntry& last = entries[count - 1];
    namesSize = uint64_t(last.nameOffset) + last.nameLength;
}

void textureAtlas_load(TextureAtlas* atlas, AssetID* textureAsset, ByteSource& source,
                       YlAllocator* allocator) {
    uint8_t header[16];
    source.read(header, sizeof(header));
    int64_t size = source.sizeForBuffer();
    // The size is taken to include the 16 header bytes already read: 200 leaves a blob of 184.
    uint64_t blobSize = uint64_t(size) - sizeof(header);
    void* blob = ylAllocator_alloc(allocator, blobSize, 8);
    if (blobSize > 0) {
        source.read(blob, blobSize);
    }
    atlas->loadTextureAtlas(blob, blobSize, allocator);
    // Bytes 8 to 15 of the header are the id of the atlas's texture, kept for resolveDependencies.
    memcpy(&textureAsset->value, header + 8, sizeof(uint64_t));
}

AssetLoader* textureAtlas_createLoader(YlAllocator* allocator) {
    void* block = ylAllocator_alloc(allocator, sizeof(TextureAtlasLoader), alignof(TextureAtlasLoader));
    return new (block) TextureAtlasLoader;
}

} // namespace yorla

using namespace yorla;

void TextureAtlasLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    AssetLoaderContext::ResourceDescription out;
    context.allocateResourceData(TextureAtlas::k_assetType, sizeof(TextureAtlas), 8, out);
    // The context hands out memory for the record, so the atlas is constructed in place; its blob
    // is a separate allocation.
    auto* atlas = new (out.data) TextureAtlas;
    atlas->referenceCount = 1;
    auto* state = static_cast<State*>(context.state);
    state->atlas = atlas;
    textureAtlas_load(atlas, &state->textureAsset, source, ylMemory_defaultAllocator());
}

void TextureAtlasLoader::resolveDependencies(AssetLoaderContext& context) const {
    auto* state = static_cast<State*>(context.state);
    const Manifest* manifest = context.cache->manifest;
    // Without a manifest, or when the id is not listed as a texture, the link is left untouched
    // and loading goes on.
    if (!manifest || manifest->getAssetType(state->textureAsset) != Texture::k_assetType) {
        return;
    }
    state->atlas->texture = static_cast<Texture*>(
        context.cache->lookupDataTypeChecked(state->textureAsset, Texture::k_assetType));
}

void TextureAtlasLoader::getDescription(AssetLoaderDescription& description) const {
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = TextureAtlas::k_assetType;
    // readAsset and resolveDependencies cast context.state to State, so the size declared here
    // must cover it.
    description.stateSize = sizeof(State);
    description.gpuStep = false;
}
