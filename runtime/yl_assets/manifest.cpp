#include "yl_assets/manifest.h"

#include <algorithm>
#include <cstring>

#include "yl_assets/artifact.h"
#include "yl_assets/asset_id_set_internal.h"
#include "yl_core/byte_stream.h"
#include "yl_core/dyn_string.h"
#include "yl_core/s11n.h"
#include "yl_core/s11n_binary.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_path.h"

namespace yorla {

static constexpr const char* k_sourceFile = "runtime/yl_assets/manifest";

template <size_t N> constexpr uint64_t podBytes(const PODElement (&elements)[N]) {
    uint64_t bytes = 0;
    for (const PODElement& element : elements) {
        bytes += uint64_t(element.count) * element.bits / 8;
    }
    return bytes;
}
static_assert(podBytes(PODElements_ManifestEntry) == sizeof(ManifestEntry));
static_assert(podBytes(PODElements_Dependency) == sizeof(Dependency));

Manifest::Manifest() : rootAsset(0), spec(0), index{}, entries(nullptr), dependencies(nullptr) {}

Manifest::Manifest(YlAllocator* allocator)
    : rootAsset(0), spec(0), index{}, entries(allocator), dependencies(allocator) {
    ylHash_initIndex(&index, k_manifestBuckets, k_manifestBuckets, allocator);
}

Manifest::~Manifest() {
    ylHash_destroyIndex(&index);
    dependencies.dispose();
    entries.dispose();
}

void Manifest::setAllocator(YlAllocator* allocator) {
    // Blocks must go back where they came from.
    if (index.buckets || entries.capacity() || dependencies.capacity()) {
        return;
    }
    ylHash_initIndex(&index, k_manifestBuckets, k_manifestBuckets, allocator);
    *entries.allocatorField() = allocator;
    *dependencies.allocatorField() = allocator;
}

void Manifest::reserve(uint64_t n) {
    if (!entries.allocator()) {
        setAllocator(ylMemory_defaultAllocator());
    }
    entries.reserve(uint32_t(n));
}

void Manifest::removeAllRecords() {
    if (index.buckets) {
        ylHash_indexRemoveAll(&index);
    }
    entries.clear();
    dependencies.clear();
    entries.shrinkToFit();
    dependencies.shrinkToFit();
}

void Manifest::dispose() {
    entries.dispose();
    dependencies.dispose();
    ylHash_destroyIndex(&index);
    *entries.allocatorField() = nullptr;
    *dependencies.allocatorField() = nullptr;
}

AssetID Manifest::hashPath(const char* begin, const char* end) {
    return AssetID::fromPath(begin, end);
}

const ManifestEntry* Manifest::findRecord(AssetID id) const {
    for (int64_t i = ylHash_indexFirst(&index, id.value); i != -1;
         i = ylHash_indexNext(&index, uint32_t(i))) {
        const ManifestEntry& entry = entries[uint32_t(i)];
        if (entry.id == id.value) {
            return &entry;
        }
    }
    return nullptr;
}

const ManifestEntry* Manifest::getRecord(AssetID id) const {
    return findRecord(id);
}

ManifestEntry* Manifest::getRecord(AssetID id) {
    return const_cast<ManifestEntry*>(findRecord(id));
}

AssetID Manifest::findAsset(AssetID id) const {
    return findRecord(id) ? id : AssetID();
}

AssetID Manifest::findAsset(const char* path) const {
    return findAsset(AssetID::fromPath(path));
}

const char* Manifest::getCanonicalPath(AssetID id) const {
    const ManifestEntry* entry = findRecord(id);
    return entry ? entry->path : nullptr;
}

const char* Manifest::getFilename(AssetID id) const {
    const ManifestEntry* entry = findRecord(id);
    return entry ? ylStr_pathLeaf(entry->path) : nullptr;
}

uint64_t Manifest::getAssetType(AssetID id) const {
    const ManifestEntry* entry = findRecord(id);
    return entry ? entry->type : 0;
}

const Dependency* Manifest::getDependencies(AssetID id, uint64_t& count) const {
    // Equal range over the array sorted by asset: lower bound, then upper bound.
    const Dependency* first = dependencies.begin();
    uint64_t n = dependencies.count();
    while (n > 0) {
        uint64_t half = n / 2;
        if (first[half].asset < id.value) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    const Dependency* last = first;
    n = uint64_t(dependencies.end() - first);
    while (n > 0) {
        uint64_t half = n / 2;
        if (last[half].asset <= id.value) {
            last += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    count = uint64_t(last - first);
    return first;
}

uint64_t Manifest::countDependencies(AssetID id) const {
    uint64_t count;
    getDependencies(id, count);
    return count;
}

uint64_t Manifest::getDependencies(AssetID id, AssetID* out, uint64_t maximum) const {
    uint64_t count;
    const Dependency* pairs = getDependencies(id, count);
    uint64_t n = count < maximum ? count : maximum;
    for (uint64_t i = 0; i < n; ++i) {
        out[i] = AssetID(pairs[i].dependency);
    }
    return n;
}

bool Manifest::dependsOnDirectly(AssetID a, AssetID b) const {
    if (a == b) {
        return true;
    }
    uint64_t count;
    const Dependency* pairs = getDependencies(a, count);
    for (uint64_t i = 0; i < count; ++i) {
        if (pairs[i].dependency == b.value) {
            return true;
        }
    }
    return false;
}

// Each asset is walked once: assets shared by many paths (a ladder of
// diamonds) would otherwise be walked once per path, exponentially often.
// The assets still to walk wait on a list: a chain of links as long as the
// file holds must not take a call each.
bool Manifest::dependsOn(AssetID a, AssetID b) const {
    if (a == b) {
        return true;
    }
    AssetIdSet visited(16);
    DynArray<AssetID> pending(ylMemory_defaultAllocator());
    visited.insert(a);
    pending.push_back(a);
    while (!pending.empty()) {
        AssetID asset = pending.back();
        pending.pop_back();
        uint64_t count;
        const Dependency* pairs = getDependencies(asset, count);
        for (uint64_t i = 0; i < count; ++i) {
            AssetID dependency(pairs[i].dependency);
            if (dependency == b) {
                return true;
            }
            if (visited.insert(dependency)) {
                pending.push_back(dependency);
            }
        }
    }
    return false;
}

// Appends the dependencies of `id` after theirs, each one not yet `held`. An
// asset already `visited` in this walk is skipped whole: its closure is in
// `out` since that visit. Depth-first with a list of the assets whose
// dependencies are being walked, as a recursion per link would run out of
// stack on a long chain.
static void visitDependencies(const Manifest& manifest, AssetID id, DynArray<AssetID>& out, AssetIdSet& held,
                              AssetIdSet& visited) {
    if (!visited.insert(id)) {
        return;
    }
    struct Step {
        const Dependency* pairs;
        uint64_t count;
        uint64_t next; // the pair to walk into next
    };
    DynArray<Step> path(ylMemory_defaultAllocator());
    Step first{nullptr, 0, 0};
    first.pairs = manifest.getDependencies(id, first.count);
    path.push_back(first);
    while (!path.empty()) {
        Step& top = path.back();
        if (top.next < top.count) {
            AssetID dependency(top.pairs[top.next++].dependency);
            if (visited.insert(dependency)) {
                Step step{nullptr, 0, 0};
                step.pairs = manifest.getDependencies(dependency, step.count);
                path.push_back(step); // `top` is not used past here
            }
            continue;
        }
        for (uint64_t i = 0; i < top.count; ++i) {
            AssetID dependency(top.pairs[i].dependency);
            if (held.insert(dependency)) {
                out.push_back(dependency);
            }
        }
        path.pop_back();
    }
}

void Manifest::getDependenciesRecursive(AssetID id, DynArray<AssetID>& out) const {
    getDependenciesRecursive(std::span<const AssetID>(&id, 1), out);
}

void Manifest::getDependenciesRecursive(std::span<const AssetID> ids, DynArray<AssetID>& out) const {
    out.reserve(entries.count());
    AssetIdSet held(out.count() + 16);
    for (AssetID present : out) {
        held.insert(present);
    }
    // One set for all the walks: a closure walked for one asset is in `out`
    // for the next.
    AssetIdSet visited(16);
    for (AssetID id : ids) {
        visitDependencies(*this, id, out, held, visited);
        if (held.insert(id)) {
            out.push_back(id);
        }
    }
}

SpecName Manifest::specName() const {
    SpecName name;
    ylHash_cc12Decode(spec, name.text, sizeof(name.text));
    return name;
}

// ---- Loading ------------------------------------------------------------------

static uint32_t readU32(ByteSource& source, S11nToken& token) {
    uint32_t value = 0;
    s11nIntArray(source, token, &value, 1, sizeof(value), false);
    return value;
}

static uint64_t readU64(ByteSource& source, S11nToken& token) {
    uint64_t value = 0;
    s11nIntArray(source, token, &value, 1, sizeof(value), false);
    return value;
}

// A pair on a cycle of the dependency graph, as the dependency walks see it
// (through getDependencies), or null when the graph has none. Depth-first
// with an explicit stack: a long chain must not run the stack out here.
static const Dependency* findDependencyCycle(const Manifest& manifest) {
    const Dependency* pairs = manifest.dependencies.begin();
    uint32_t d = manifest.dependencies.count();
    // Per pair: 0 not visited, 1 on the walk's path, 2 done; an asset is
    // marked at the first pair of its range.
    DynArray<uint8_t> marks(ylMemory_defaultAllocator());
    marks.resize(d, 0);
    struct Step {
        const Dependency* next; // the asset's pair to follow next
        const Dependency* end;
        uint32_t mark;
    };
    DynArray<Step> path(ylMemory_defaultAllocator());
    for (uint32_t root = 0; root < d; ++root) {
        uint64_t count = 0;
        const Dependency* first = manifest.getDependencies(AssetID(pairs[root].asset), count);
        uint32_t at = uint32_t(first - pairs);
        // Pairs out of order can hide an asset's own range: an empty range
        // may start at another asset's first pair and must not mark it done.
        if (count == 0 || marks[at] != 0) {
            continue;
        }
        marks[at] = 1;
        path.push_back({first, first + count, at});
        while (!path.empty()) {
            Step& top = path.back();
            if (top.next == top.end) {
                marks[top.mark] = 2;
                path.pop_back();
                continue;
            }
            const Dependency* pair = top.next++;
            first = manifest.getDependencies(AssetID(pair->dependency), count);
            if (count == 0) {
                continue;
            }
            at = uint32_t(first - pairs);
            if (marks[at] == 1) {
                return pair;
            }
            if (marks[at] == 0) {
                marks[at] = 1;
                path.push_back({first, first + count, at});
            }
        }
    }
    return nullptr;
}

bool detail::SerializeManifest::load(ByteSource& source, S11nToken& token, Manifest& manifest) {
    if (source.size() < 32) {
        return false;
    }
    uint32_t marker = s11nChunkBegin(k_manifestChunkId, source, token);
    if (readU32(source, token) < k_manifestMinVersion) {
        return false;
    }
    manifest.rootAsset = readU64(source, token);
    manifest.spec = readU64(source, token);
    uint32_t n = readU32(source, token);
    s11nRequireRoom(source, n, 260); // 260 values, each at least a byte in any encoding
    if (!manifest.entries.allocator()) {
        manifest.setAllocator(ylMemory_defaultAllocator());
    }
    manifest.entries.resize(n);
    token.readPOD(source, manifest.entries.data(), n, POD_ManifestEntry);
    for (ManifestEntry& entry : manifest.entries) {
        entry.path[sizeof(entry.path) - 1] = 0;
    }

    uint32_t h = readU32(source, token);
    s11nRequireRoom(source, h, 2);
    DynArray<uint64_t> keys(ylMemory_defaultAllocator());
    DynArray<int32_t> values(ylMemory_defaultAllocator());
    keys.reserve(h > 8 ? h : 8);
    values.reserve(h > 16 ? h : 16);
    keys.resize(h);
    values.resize(h);
    s11nIntArray(source, token, keys.data(), h, sizeof(uint64_t), false);
    s11nIntArray(source, token, values.data(), h, sizeof(int32_t), true);
    // A value outside the entries would make lookups read past them; an entry
    // inserted twice would link its chain into a loop that lookups never leave.
    DynArray<uint8_t> seen(ylMemory_defaultAllocator());
    seen.resize(n, 0);
    for (int32_t value : values) {
        if (value < 0 || uint32_t(value) >= n || seen[uint32_t(value)]) {
            ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__, "Manifest index names entry %d %s",
                              value, value < 0 || uint32_t(value) >= n ? "outside the entries" : "twice");
            manifest.entries.clear();
            manifest.dependencies.clear();
            return false;
        }
        seen[uint32_t(value)] = 1;
    }
    ylHash_destroyIndex(&manifest.index);
    ylHash_initIndex(&manifest.index, k_manifestBuckets, n, manifest.entries.allocator());
    for (uint32_t i = 0; i < h; ++i) {
        ylHash_indexInsert(&manifest.index, keys[i], uint32_t(values[i]));
    }

    uint32_t d = readU32(source, token);
    s11nRequireRoom(source, d, 2);
    manifest.dependencies.resize(d);
    token.readPOD(source, manifest.dependencies.data(), d, POD_Dependency);
    s11nChunkEnd(marker, source, token);
    // Lookups take an asset's pairs as one run of a list in asset order. A file
    // out of that order would give ranges holding other assets' pairs (and
    // walks the cycle check cannot follow): it is put in order, each asset's
    // own order kept. A file in order is left as it is (and costs no sort,
    // whose merge would take a buffer as large as the pairs).
    auto byAsset = [](const Dependency& a, const Dependency& b) { return a.asset < b.asset; };
    if (!std::is_sorted(manifest.dependencies.begin(), manifest.dependencies.end(), byAsset)) {
        std::stable_sort(manifest.dependencies.begin(), manifest.dependencies.end(), byAsset);
    }
    if (const Dependency* cycle = findDependencyCycle(manifest)) {
        const char* path = manifest.getCanonicalPath(AssetID(cycle->asset));
        ylLog_formatTrace(0, YL_LOG_ERROR, k_sourceFile, __LINE__,
                          "Manifest dependencies form a cycle through %llx (%s)",
                          static_cast<unsigned long long>(cycle->asset), path ? path : "not listed");
        ylHash_indexRemoveAll(&manifest.index);
        manifest.entries.clear();
        manifest.dependencies.clear();
        return false;
    }
    return true;
}

bool Manifest_load(ByteSource& source, S11nToken& token, Manifest& manifest) {
    return detail::SerializeManifest::load(source, token, manifest);
}

void depot_loadManifest(Manifest* manifest, const char* directory) {
    DynString path(directory);
    path.append(StringView(k_manifestFilename));
    // A user of the artifact layer for the while: no depot need be open.
    artifact_init(nullptr);
    MemoryMappedSource* source = artifact_open(path.data);
    if (!source) {
        ylErr_callDataErrorHandler("Couldn't open '%s'", path.data);
    }
    BinaryS11nToken token;
    bool loaded = detail::SerializeManifest::load(*source, token, *manifest);
    artifact_close(source);
    artifact_shut();
    if (!loaded) {
        ylErr_callDataErrorHandler("%s is not a valid asset database.", path.data);
    }
    ylLog_formatTrace(0, YL_LOG_INFO, k_sourceFile, __LINE__, "Loaded manifest '%s' for spec '%s'", path.data,
                      manifest->specName().text);
}

} // namespace yorla
