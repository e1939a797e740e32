// Translated texts: gettext message catalogues (".mo" files, one asset each)
// merged into one string document per language, looked up by the
// MurmurHash64A (seed 0) of the source text; and the depot's string table
// "assets.l10n". The loader and the globals live in the global namespace.
#pragma once

#include <cstdint>

#include "yl_assets/asset_loader.h"
#include "yl_core/dynarray.h"
#include "yl_core/string_interner.h"
#include "yl_runtime/yl_document.h"
#include "yl_runtime/yl_system.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

class ByteSource;
class StringTable;

inline constexpr uint64_t k_l10nAssetType = 0x1f8c106b6b99d56d;
inline constexpr uint32_t k_moMagic = 0x950412de;
// Texts of a catalogue are kept to this many bytes.
inline constexpr uint64_t k_moTextMax = 8191;

// One pair of a catalogue: the hashes its two texts were interned under.
struct L10nMapping {
    uint64_t sourceHash;
    uint64_t translationHash;
};

// A member of a language's root object as lookups find it: the hash of its
// key, the key's node and the stored copy of its translation (null when the
// value is no text).
struct L10nMember {
    uint64_t keyHash;
    uint32_t keyOffset;
    const char* translation;
};

// Reads a catalogue from the source's position: its pairs are interned and
// appended to mappings in table order. False, with nothing else read, for
// another magic (the other byte order included) or a revision other than 0.
// The tables are read at 28 and 28 + 8N whatever the header's offsets say;
// texts are cut to 8191 bytes. A short read stops the program ("Read error"),
// also before anything is reserved when the two tables alone exceed the source.
bool importMO(ByteSource& source, StringInterner& interner, DynArray<L10nMapping>& mappings);

// The translation of the text with this hash in the language (-1: the default
// language), or null. A language that is not 0 to 8 (an unset default too)
// finds nothing. The text stays valid while the loader lives, also across
// later merges. found, when given, tells whether a translation was found.
const char* l10n_lookup(uint64_t hash, YlUserLanguage language, bool* found);
// The same in the default language.
const char* l10n_lookup(uint64_t hash);
// No lock: set it before lookups start.
void l10n_setDefaultLanguage(YlUserLanguage language);

// Creates the loader from the allocator (null: the default one), opens it,
// publishes it in l10n_assetLoader and registers it unless it is listed.
void l10n_createLoader(YlAllocator* allocator, AssetLoaderRegistry* registry);
// Unregisters and destroys the loader; nothing when there is none.
void l10n_destroyLoader();

// Reads path + "/assets.l10n" into the table (allocator null: the default
// one). A depot without the file leaves the table empty and logs a warning;
// a file that cannot be read or is not a string table is a data error, met
// in the file's scope (the file is named).
void depot_loadL10nStrings(StringTable* table, YlAllocator* allocator, const char* path);

} // namespace yorla

// The loader of catalogues: no state block, no flags. A catalogue makes no
// resource record; it lives only in its language's document, so every request
// loads it again. Merges (loader threads) and lookups (any thread) take the
// language's own mutex.
class L10nAssetLoader : public yorla::AssetLoader {
public:
    struct Language {
        YlValue root;         // the root object; 0 before the first catalogue
        YlDocument* document; // keys: source texts; values: translations
        YlAllocator* allocator;
        // The root's members by key hash, made again after every merge (on
        // the document's allocator), so a lookup does not walk the object.
        yorla::L10nMember* members;
        uint32_t memberCount;
        YlHashIndex memberIndex;
    };

    // Every entry empty; opens the nine mutexes, the first language's first
    // ("Mutex init failed" when one cannot be opened).
    L10nAssetLoader();
    // Shuts the mutexes last language first; destroys the documents left.
    ~L10nAssetLoader() override;
    L10nAssetLoader(const L10nAssetLoader&) = delete;
    L10nAssetLoader& operator=(const L10nAssetLoader&) = delete;

    // Gives every language a document from the allocator (null: the default
    // one) with 0x8000 bytes reserved.
    void open(YlAllocator* allocator);
    // Merges one catalogue into the language its file name gives (de.mo,
    // zh_TW.mo): a text translated before takes the new translation. A name
    // of no known language is logged as an error and merges nothing.
    void readAsset(yorla::ByteSource& source, yorla::AssetLoaderContext& context) const override;
    void getDescription(yorla::AssetLoaderDescription& description) const override;

    YlAllocator* allocator;
    mutable Language languages[YlUserLanguage_Count];
    mutable YlMutex mutexes[YlUserLanguage_Count];
    bool mutexOpened[YlUserLanguage_Count];
    // Per language, a copy of every translation merged, under the language's
    // mutex: lookups hand these out, as they never move when a merge grows
    // the document.
    mutable yorla::StringInterner translations[YlUserLanguage_Count];
};

extern L10nAssetLoader* l10n_assetLoader;
extern yorla::AssetLoaderRegistry* l10n_assetLoaderRegistry;
extern YlUserLanguage l10n_defaultLanguage; // -1 until set
extern const char* const Depot_L10nFilename; // "assets.l10n"
