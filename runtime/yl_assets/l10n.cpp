// The localisation loader, its per-language documents and lookups, and the
// depot's string table.
#include "yl_assets/l10n.h"

#include <cstring>

#include "yl_assets/artifact.h"
#include "yl_assets/construct_internal.h"
#include "yl_assets/l10n_internal.h"
#include "yl_assets/loader_context.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/byte_stream.h"
#include "yl_core/path.h"
#include "yl_core/string_table.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

// Merges gettext catalogues into one document per language and answers lookups by text hash.
// readAsset picks the language from the asset's file name, parses into scratch memory, then merges
// and rebuilds that language's member index under its mutex. l10n_lookup takes the same mutex,
// walks the index and returns a pointer into the language's interner, so the text outlives the
// lock. l10n_createLoader has to run before lookups can find anything. depot_loadL10nStrings
// stands apart: it fills a caller's string table and touches neither the loader nor its documents.
L10nAssetLoader* l10n_assetLoader = nullptr;
yorla::AssetLoaderRegistry* l10n_assetLoaderRegistry = nullptr;
YlUserLanguage l10n_defaultLanguage = YlUserLanguage_None;
const char* const Depot_L10nFilename = "assets.l10n";

using namespace yorla;

namespace {

constexpr uint32_t k_documentReserve = 0x8000;
// The -1 that ylHash_indexFirst and ylHash_indexNext return, as it reads in the index's raw
// unsigned arrays.
constexpr uint32_t k_chainEnd = 0xFFFFFFFFu;

// Guards every use of a language as an array index; YlUserLanguage_None is -1 and fails it.
bool isLanguage(YlUserLanguage language) {
    return language >= 0 && language < YlUserLanguage_Count;
}

// The text a catalogue interned under the hash. A text holding a NUL (the
// forms of a plural entry) is filed under the hash of all its bytes, which the
// interner's hash lookup does not give back: it is found among the entries.
const char* internedText(const StringInterner& interner, uint64_t hash) {
    if (const char* text = interner.findString(hash)) {
        return text;
    }
    // Rehashes each entry over its full length, NULs included, so a plural entry costs a walk of
    // the whole catalogue. Callers take the result as a C string and see it up to the first NUL,
    // which is the first form.
    for (uint32_t i = 0; i < interner.count(); ++i) {
        const StringInterner::Entry& entry = interner.strings[i];
        if (entry.text && stringInterner_hash(entry.text, entry.length) == hash) {
            return entry.text;
        }
    }
    return "";
}

// Needs the document alive, since the members and their index came from its allocator. The size
// freed comes from memberCount, which must therefore stay the allocated count, even when fewer
// slots are in use.
void freeMembers(L10nAssetLoader::Language& entry) {
    if (entry.members) {
        ylAllocator_freeSize(entry.document->allocator, entry.members,
                             uint64_t(entry.memberCount) * sizeof(L10nMember));
    }
    entry.members = nullptr;
    entry.memberCount = 0;
    ylHash_destroyIndex(&entry.memberIndex);
}

// Indexes the root's members by the hash of their keys. Of two keys with one
// hash the newer string node wins, as the document's own lookup by hash has it.
void indexMembers(L10nAssetLoader::Language& entry, StringInterner& kept) {
    // The old index goes before the count is known, so an object without members leaves lookups
    // with nothing to find. The caller holds the language's mutex.
    freeMembers(entry);
    YlValue* keys = nullptr;
    YlValue* values = nullptr;
    uint32_t count = ylDocument_toObject(entry.document, entry.root, &keys, &values);
    if (count == 0) {
        return;
    }
    YlAllocator* allocator = entry.document->allocator;
    uint64_t bytes = uint64_t(count) * sizeof(L10nMember);
    entry.members = static_cast<L10nMember*>(ylAllocator_alloc(allocator, bytes, 8));
    if (!entry.members) {
        ylMemory_outOfMemory(bytes);
    }
    entry.memberCount = count;
    // A power of two, at least twice the member count: 5 members give 16 buckets (2, 4, 8, 16).
    // l10n_lookup masks the hash with bucketCount - 1, which picks a bucket correctly only for a
    // power of two.
    uint32_t buckets = 2;
    while (buckets < 2 * count) {
        buckets *= 2;
    }
    ylHash_initIndex(&entry.memberIndex, buckets, count, allocator);
    uint32_t used = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const char* key = ylDocument_toString(entry.document, keys[k]);
        // The hash stops at the key's first NUL, so a plural entry is looked up by its singular
        // source text alone.
        L10nMember member{ylHash_murmur64(key, strlen(key), 0), ylValue_offset(keys[k]), nullptr};
        if (ylValue_type(values[k]) == YL_TYPE_STRING) {
            // The copy made at merge time: it stays where it is when a later
            // merge moves the document's buffer.
            member.translation = kept.intern(ylDocument_toString(entry.document, values[k]));
        }
        // A chain holds members that merely share a bucket, so the full hash is compared before
        // two keys count as the same.
        int64_t same = ylHash_indexFirst(&entry.memberIndex, member.keyHash);
        while (same != -1 && entry.members[same].keyHash != member.keyHash) {
            same = ylHash_indexNext(&entry.memberIndex, uint32_t(same));
        }
        if (same == -1) {
            // Slots fill without gaps: of three members with two sharing a hash, slots 0 and 1 are
            // used and the third stays spare.
            entry.members[used] = member;
            ylHash_indexInsert(&entry.memberIndex, member.keyHash, used++);
        } else if (member.keyOffset > entry.members[same].keyOffset) {
            // Overwriting in place keeps the index right, as the slot and its hash do not change.
            // The higher offset wins in whichever order the two members come.
            entry.members[same] = member;
        }
    }
}

void destroyDocuments(L10nAssetLoader::Language* languages) {
    for (uint32_t i = 0; i < YlUserLanguage_Count; ++i) {
        if (languages[i].document) {
            freeMembers(languages[i]);
        }
        // Comes after freeMembers, which reads the allocator out of the document.
        ylDocument_destroy(languages[i].document);
        // An emptied entry lets the destructor run this again after l10n_destroyLoader without
        // freeing anything twice.
        languages[i] = L10nAssetLoader::Language{};
    }
}

} // namespace

namespace yorla {

YlUserLanguage l10n_languageFromFilename(const char* name) {
    if (!name) {
        return YlUserLanguage_None;
    }
    size_t n = strlen(name);
    YlUserLanguage language = YlUserLanguage_None;
    // "de.mo": two letters before the extension.
    if (n >= 5) {
        // In "game_de.mo" (n = 10) this is the range 5 to 7, "de". The extension itself is not
        // checked, just skipped by length.
        language = ylUser_languageFromStringRange(name + n - 5, name + n - 3, YlUser_LanguageStringsShort);
    }
    // "zh_TW.mo": five.
    if (language == YlUserLanguage_None && n >= 8) {
        // For "zh_TW.mo" the short attempt saw "TW"; this one takes the range 0 to 5, "zh_TW".
        language = ylUser_languageFromStringRange(name + n - 8, name + n - 3, YlUser_LanguageStrings);
    }
    return language;
}

const char* l10n_lookup(uint64_t hash, YlUserLanguage language, bool* found) {
    if (language == YlUserLanguage_None) {
        language = l10n_defaultLanguage;
    }
    const char* translation = nullptr;
    L10nAssetLoader* loader = l10n_assetLoader;
    if (loader && isLanguage(language)) {
        ylMutex_lock(&loader->mutexes[language]);
        const L10nAssetLoader::Language& entry = loader->languages[language];
        // The chain walked in place, as ylHash_indexFirst and ylHash_indexNext read it.
        const YlHashIndex& index = entry.memberIndex;
        // The buckets are null until a catalogue with members has been merged. With 16 buckets,
        // hash 0x1235 starts at bucket 5.
        for (uint32_t i = index.buckets ? index.buckets[hash & (index.bucketCount - 1)] : k_chainEnd;
             i != k_chainEnd; i = index.chain[i]) {
            if (entry.members[i].keyHash == hash) {
                // May be null for a member whose value is no text; the search still ends here, and
                // found reports false.
                translation = entry.members[i].translation;
                break;
            }
        }
        ylMutex_unlock(&loader->mutexes[language]);
    }
    if (found) {
        *found = translation != nullptr;
    }
    return translation;
}

const char* l10n_lookup(uint64_t hash) {
    return l10n_lookup(hash, YlUserLanguage_None, nullptr);
}

void l10n_setDefaultLanguage(YlUserLanguage language) {
    l10n_defaultLanguage = language;
}

void l10n_createLoader(YlAllocator* allocator, AssetLoaderRegistry* registry) {
    if (!allocator) {
        allocator = ylMemory_defaultAllocator();
    }
    l10n_assetLoader = assets_create<L10nAssetLoader>(allocator);
    // Before registration, because readAsset expects each language to have its document.
    l10n_assetLoader->open(allocator);
    registry->registerAssetLoader(l10n_assetLoader);
    l10n_assetLoaderRegistry = registry;
}

// Unregisters first, so the registry no longer offers the loader while it is taken apart. Lookups
// and loads must have ended: the documents are destroyed without taking the mutexes, and the
// global is cleared last.
void l10n_destroyLoader() {
    L10nAssetLoader* loader = l10n_assetLoader;
    if (!loader) {
        return;
    }
    if (l10n_assetLoaderRegistry) {
        l10n_assetLoaderRegistry->unregisterAssetLoader(loader);
    }
    l10n_assetLoaderRegistry = nullptr;
    destroyDocuments(loader->languages);
    // Fetched before the destroy, as the field lies in the object being freed. It is null when
    // open was given null.
    YlAllocator* allocator = loader->allocator ? loader->allocator : ylMemory_defaultAllocator();
    assets_destroy(allocator, loader);
    l10n_assetLoader = nullptr;
}

void depot_loadL10nStrings(StringTable* table, YlAllocator* allocator, const char* path) {
    Path file(path);
    file.append(Depot_L10nFilename);
    // A user of the artifact layer for the while: no depot need be open.
    artifact_init(nullptr);
    // A file that cannot be read or is damaged is named in the stop.
    ylDbg_fileScopePush(file.text.data);
    MemoryMappedSource* source = artifact_open(file.text.data);
    if (!source) {
        ylDbg_fileScopePop();
        artifact_shut();
        // Drops whatever the table held before, so a missing file does not leave an earlier
        // depot's strings in place.
        table->dispose();
        ylLog_format(0, YL_LOG_WARNING, "No l10n table '%s'", file.text.data);
        return;
    }
    StringTableS11n::load(*source, *table, allocator);
    // Both ways out pop the file scope and balance artifact_init with artifact_shut; here the
    // source is closed before the layer is shut.
    ylDbg_fileScopePop();
    artifact_close(source);
    artifact_shut();
    ylLog_format(0, YL_LOG_INFO, "Loaded l10n table '%s'", file.text.data);
}

} // namespace yorla

L10nAssetLoader::L10nAssetLoader() : allocator(nullptr), languages{}, mutexOpened{} {
    for (uint32_t i = 0; i < YlUserLanguage_Count; ++i) {
        // The result is kept per mutex so that the destructor shuts just those that were opened.
        mutexOpened[i] = ylMutex_open(&mutexes[i]);
        if (!mutexOpened[i]) {
            ylErr_callFatalHandler("", 0, "Mutex init failed");
        }
    }
}

L10nAssetLoader::~L10nAssetLoader() {
    for (uint32_t i = YlUserLanguage_Count; i-- > 0;) {
        if (mutexOpened[i]) {
            ylMutex_shut(&mutexes[i]);
            mutexOpened[i] = false;
        }
    }
    destroyDocuments(languages);
}

// Call it once per loader, before any load: it installs new documents without releasing earlier
// ones. The fields keep the allocator as given, null included, while documents and interners get
// the default in its place.
void L10nAssetLoader::open(YlAllocator* allocator_) {
    allocator = allocator_;
    YlAllocator* documents = allocator_ ? allocator_ : ylMemory_defaultAllocator();
    for (uint32_t i = 0; i < YlUserLanguage_Count; ++i) {
        languages[i].allocator = allocator_;
        languages[i].document = ylDocument_create(documents);
        if (!languages[i].document) {
            ylMemory_outOfMemory(sizeof(YlDocument));
        }
        ylDocument_reserve(languages[i].document, k_documentReserve);
        translations[i].setAllocator(documents);
    }
}

void L10nAssetLoader::readAsset(ByteSource& source, AssetLoaderContext& context) const {
    const Manifest* manifest = context.cache ? context.cache->manifest : nullptr;
    // Without a cache or manifest the name is null, which gives no language and ends in the error
    // below, with the source unread.
    YlUserLanguage language =
        l10n_languageFromFilename(manifest ? manifest->getFilename(context.assetID) : nullptr);
    if (!isLanguage(language)) {
        ylLog_format(0, YL_LOG_ERROR, "%s: %s (%llx)", "Unknown l10n language",
                     ylErr_lookupAssetPath(context.assetID.value),
                     static_cast<unsigned long long>(context.assetID.value));
        return;
    }

    // Parsing runs on scratch memory before the mutex is taken, so lookups in this language wait
    // for the merge but not for the file's read.
    YlAllocator* scratch = ylMemory_scratchAllocator();
    StringInterner texts(scratch);
    DynArray<L10nMapping> mappings(scratch);
    // A refused catalogue merges no pairs (but still makes the root below).
    importMO(source, texts, mappings);

    Language& entry = languages[language];
    StringInterner& kept = translations[language];
    YlDocument* document = entry.document;
    ylMutex_lock(&mutexes[language]);
    // The first catalogue builds the root in one go; a refused one makes an empty object, and
    // later catalogues then take the other branch.
    if (ylValue_type(entry.root) != YL_TYPE_OBJECT) {
        DynArray<YlValue> keys(scratch);
        DynArray<YlValue> values(scratch);
        keys.reserve(mappings.count());
        values.reserve(mappings.count());
        for (const L10nMapping& mapping : mappings) {
            keys.push_back(ylDocument_addString(document, internedText(texts, mapping.sourceHash)));
            const char* translation = internedText(texts, mapping.translationHash);
            values.push_back(ylDocument_addString(document, translation));
            kept.intern(translation);
        }
        entry.root = ylDocument_addObject(document, keys.data(), values.data(), mappings.count());
    } else {
        for (const L10nMapping& mapping : mappings) {
            const char* translation = internedText(texts, mapping.translationHash);
            ylDocument_objectAdd(document, entry.root, internedText(texts, mapping.sourceHash),
                                 ylDocument_addString(document, translation));
            // The interner also keeps translations that this merge replaces, so pointers handed
            // out earlier stay readable.
            kept.intern(translation);
        }
    }
    ylDocument_setRoot(document, entry.root);
    // Rebuilt from the whole object, not just the new pairs, and under the same lock as the merge,
    // so a lookup never meets an index older than the document.
    indexMembers(entry, kept);
    ylMutex_unlock(&mutexes[language]);
}

void L10nAssetLoader::getDescription(AssetLoaderDescription& description) const {
    // Loading asks the registry for a native loader by asset type. With no GPU step described, the
    // scheduler runs readHeader and readAsset back to back on one thread.
    description.format = AssetLoaderDescription::NATIVE;
    description.assetType = k_l10nAssetType; // no state, no flags: the record comes zeroed
}
