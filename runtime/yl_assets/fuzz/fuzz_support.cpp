#include "fuzz_support.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "yl_assets/asset_loader.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/loader_context.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_runtime.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define YL_FUZZ_TRACK_BLOCKS 1
#include <sanitizer/allocator_interface.h>
#include <sanitizer/lsan_interface.h>
#include <sys/mman.h>
#endif
#endif

namespace ylfuzz {

namespace {

thread_local jmp_buf* t_catch = nullptr;
thread_local char t_message[512];

// A body that ends in a fatal report leaves what it had made half built, as
// the process would have ended there: nothing owns those blocks any more, and
// freeing them is not safe (some may hang from structures that live on, such
// as the cache's grown tables). The blocks a guarded body allocates on its
// thread are noted, and those still allocated after a refusal are passed over
// by the leak check; blocks a body that ends keeps are checked as any others.
#ifdef YL_FUZZ_TRACK_BLOCKS
constexpr size_t k_trackedBlocks = size_t(1) << 20;
thread_local const volatile void** t_blocks = nullptr;
thread_local size_t t_blockCount = 0;
thread_local int t_guardDepth = 0;

void noteAllocation(const volatile void* block, size_t) {
    if (t_guardDepth > 0 && t_blockCount < k_trackedBlocks) {
        t_blocks[t_blockCount++] = block;
    }
}

void noteRelease(const volatile void*) {}

// Before a guarded body: where its blocks start in the list.
size_t beginTracking() {
    if (!t_blocks) {
        void* list = mmap(nullptr, k_trackedBlocks * sizeof(void*), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (list == MAP_FAILED) {
            fprintf(stderr, "cannot map the list of guarded blocks\n");
            __builtin_trap();
        }
        t_blocks = static_cast<const volatile void**>(list);
    }
    ++t_guardDepth;
    return t_blockCount;
}

void endTracking(size_t first, bool refused) {
    if (refused) {
        if (t_blockCount == k_trackedBlocks) {
            fprintf(stderr, "more blocks than the guard notes: a leak report may follow\n");
        }
        for (size_t i = first; i < t_blockCount; ++i) {
            const void* block = const_cast<const void*>(t_blocks[i]);
            if (__sanitizer_get_ownership(block)) {
                __lsan_ignore_object(block);
            }
        }
        t_blockCount = first;
    }
    if (--t_guardDepth == 0) {
        t_blockCount = 0;
    }
}
#else
size_t beginTracking() {
    return 0;
}
void endTracking(size_t, bool) {}
#endif

int catchFatal(const char* message, const char* file, int32_t line) {
    // Only a reader's refusal of its input is a refusal; any other stop (an
    // assertion, a pool running out, a stale handle) is a fault of the
    // program that the input reached.
    if (!ylErr_isDataError()) {
        fprintf(stderr, "program fault: %s (%s:%d)\n", message ? message : "", file ? file : "", int(line));
        __builtin_trap();
    }
    snprintf(t_message, sizeof(t_message), "%s", message);
    if (!t_catch) {
        fprintf(stderr, "fatal report outside a guarded call: %s\n", message);
        __builtin_trap();
    }
    // The report's lock is recursive and this thread took it: later reports
    // on this thread still get through.
    longjmp(*t_catch, 1);
}

} // namespace

void init() {
    if (!ylRuntime_initialized()) {
        ylRuntime_init(nullptr);
    }
    // The engine's crash report would take the signal first and end the
    // process, and libFuzzer would keep no input for the crash.
    ylDbg_shutdownCrashHandler();
    for (int i = 0; i < YL_LOG_MAX_LOGGERS; ++i) {
        ylLog_setLevel(i, YL_LOG_QUIET);
    }
    ylErr_setWarningHandler([](const char*, const char*, int32_t) { return 0; });
    ylErr_setFatalHandler(catchFatal);
#ifdef YL_FUZZ_TRACK_BLOCKS
    static bool s_hooked = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteRelease) != 0;
    if (!s_hooked) {
        fprintf(stderr, "cannot install the allocation hooks\n");
        __builtin_trap();
    }
#endif
}

bool guarded(void (*body)(void* user), void* user) {
    jmp_buf here;
    jmp_buf* outer = t_catch;
    t_catch = &here;
    const size_t firstBlock = beginTracking();
    if (setjmp(here) != 0) {
        t_catch = outer;
        endTracking(firstBlock, true);
        return false;
    }
    body(user);
    t_catch = outer;
    endTracking(firstBlock, false);
    return true;
}

const char* lastFatal() {
    return t_message;
}

std::vector<std::string_view> split(const uint8_t* data, size_t size, size_t maxParts) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < maxParts) {
        size_t at = rest.find(k_separator);
        if (at == std::string_view::npos) {
            break;
        }
        parts.push_back(rest.substr(0, at));
        rest.remove_prefix(at + k_separator.size());
    }
    parts.push_back(rest);
    return parts;
}

const char* seedDirectory() {
    const char* directory = getenv("YL_FUZZ_WRITE_SEEDS");
    return directory && *directory ? directory : nullptr;
}

void writeSeed(const char* name, const yorla::StringSink& sink) {
    writeSeed(name, {std::string_view(sink.string().data, sink.string().size)});
}

void writeSeed(const char* name, const std::vector<std::string_view>& parts) {
    std::string path = std::string(seedDirectory()) + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            fwrite(k_separator.data(), 1, k_separator.size(), file);
        }
        fwrite(parts[i].data(), 1, parts[i].size(), file);
    }
    fclose(file);
}

const char* scratchDirectory() {
    static std::string s_directory;
    if (s_directory.empty()) {
        // In memory where the system has it: the stores' syncs to disk would
        // otherwise set the pace of a run (and vary with the machine's load).
        char shmPattern[] = "/dev/shm/yl_fuzz_XXXXXX";
        char tmpPattern[] = "/tmp/yl_fuzz_XXXXXX";
        char* pattern = mkdtemp(shmPattern) ? shmPattern : tmpPattern;
        if (pattern == tmpPattern && !mkdtemp(pattern)) {
            fprintf(stderr, "cannot make a scratch directory\n");
            exit(1);
        }
        s_directory = pattern;
        // Gone with the process, whichever way it ends.
        static struct Remover {
            ~Remover() { std::filesystem::remove_all(s_directory); }
        } s_remover;
    }
    return s_directory.c_str();
}

void clearScratchDirectory() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(scratchDirectory(), error)) {
        std::filesystem::remove(entry.path(), error);
    }
}

std::string writeScratchFile(const char* name, std::string_view bytes) {
    std::string path = std::string(scratchDirectory()) + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
    return path;
}

namespace {

// A memory depot with in-place access, as the packed depot's mapped blobs
// give it: loaders that read in place are fed too.
class InPlaceDepot : public yorla::MemoryDepot {
public:
    yorla::AssetHandle openAsset(yorla::AssetID id) override {
        yorla::AssetHandle handle = MemoryDepot::openAsset(id);
        if (handle.value) {
            open.push_back({handle.value, findAsset(id)});
        }
        return handle;
    }
    void closeAsset(yorla::AssetHandle handle) override {
        MemoryDepot::closeAsset(handle);
        for (size_t i = 0; i < open.size(); ++i) {
            if (open[i].first == handle.value) {
                open.erase(open.begin() + long(i));
                break;
            }
        }
    }
    const void* getBlockPtr(yorla::AssetHandle handle, int64_t position, uint64_t* n) override {
        for (const auto& [value, asset] : open) {
            if (value == handle.value && position >= 0 && uint64_t(position) <= asset->size &&
                *n <= asset->size - uint64_t(position)) {
                *n = asset->size - uint64_t(position);
                return static_cast<const uint8_t*>(asset->data) + position;
            }
        }
        *n = 0;
        return nullptr;
    }

    std::vector<std::pair<uint32_t, const Asset*>> open;
};

// The loader's steps as the blocking load runs them, with the state block and
// the asset's handle given back after a fatal report too.
bool loadOne(yorla::AssetLoaderRegistry& registry, yorla::ResourceCache& cache, InPlaceDepot& depot,
             const NamedAsset& asset, uint64_t type, yorla::GraphicsPlumbing* plumbing) {
    using namespace yorla;
    AssetLoader* loader = registry.getNativeAssetLoader(type);
    if (!loader) {
        __builtin_trap(); // the target registered no loader of the type
    }
    AssetID id = AssetID::fromPath(asset.name);
    AssetLoaderContext context(id, &depot, &cache);
    AssetHandle handle = depot.openAsset(id);
    bool loaded;
    {
        DepotSource source(&depot, handle, false);
        context.loadingStarted(*loader);
        loaded = guard([&] {
            loader->readHeader(source, context);
            if (plumbing) {
                loader->acquireGPUResources(*plumbing, context);
                loader->readAsset(source, context);
                loader->releaseGPUResources(*plumbing, context);
            } else {
                loader->readAsset(source, context);
            }
            loader->resolveDependencies(context);
        });
        context.loadingDone(*loader);
    }
    depot.closeAsset(handle);
    return loaded;
}

// The records live in the cache, each as its slot and generation.
std::vector<std::pair<uint32_t, uint32_t>> liveRecords(const yorla::ResourceCache& cache) {
    std::vector<std::pair<uint32_t, uint32_t>> live;
    for (uint32_t slot = 0; slot < cache.records.slotCount(); ++slot) {
        if (uint32_t generation = cache.records.generationAt(slot)) {
            live.push_back({slot, generation});
        }
    }
    return live;
}

// Takes out the records made since `before` and frees their blocks without
// destroying them: a refused load leaves them half made (the process would
// have ended), and the loads after it must not find them (a released slot is
// not found under its id). What they own themselves stays behind; the table
// and the blocks do not pile up.
void forgetRecordsSince(yorla::ResourceCache& cache, const std::vector<std::pair<uint32_t, uint32_t>>& before) {
    for (const auto& [slot, generation] : liveRecords(cache)) {
        if (std::find(before.begin(), before.end(), std::make_pair(slot, generation)) != before.end()) {
            continue;
        }
        yorla::ResourceRecord item = *static_cast<const yorla::ResourceRecord*>(cache.records.items.get(slot));
        ylAllocator_freeSize(cache.allocator, item.data, 0);
        cache.records.release(slot, generation, &cache.allocator);
    }
}

} // namespace

bool loadAssets(yorla::AssetLoader* const* loaders, size_t loaderCount, const NamedAsset* assets,
                const uint64_t* types, size_t assetCount, yorla::GraphicsPlumbing* plumbing, UseResource use,
                void* user) {
    using namespace yorla;
    AssetLoaderRegistry registry;
    for (size_t i = 0; i < loaderCount; ++i) {
        registry.registerAssetLoader(loaders[i]);
    }
    ResourceCache cache(nullptr, &registry, nullptr);
    InPlaceDepot depot;
    for (size_t i = 0; i < assetCount; ++i) {
        depot.addAsset(assets[i].name, assets[i].bytes.data(), assets[i].bytes.size());
    }
    // The others first, as dependencies are; a refused one leaves the first
    // to load without it.
    bool loaded = true;
    bool first = false;
    for (size_t i = assetCount; i-- > 0;) {
        std::vector<std::pair<uint32_t, uint32_t>> before = liveRecords(cache);
        first = loadOne(registry, cache, depot, assets[i], types[i], plumbing);
        if (!first) {
            forgetRecordsSince(cache, before);
        }
        loaded = loaded && first;
    }
    if (first && use) {
        ResourceHandle handle = cache.lookupResourceTypeChecked(AssetID::fromPath(assets[0].name), types[0]);
        void* data = handle.isNull() ? nullptr : cache.getResourceDataTypeChecked(handle, types[0]);
        if (data) {
            guard([&] { use(cache, data, user); });
        }
    }
    // The cache's end destroys the records of the loads that went through.
    return loaded;
}

bool loadAsset(yorla::AssetLoader& loader, uint64_t type, const uint8_t* data, size_t size,
               yorla::GraphicsPlumbing* plumbing, UseResource use, void* user) {
    yorla::AssetLoader* loaders[] = {&loader};
    NamedAsset asset = {"fuzz.asset", std::string_view(reinterpret_cast<const char*>(data), size)};
    return loadAssets(loaders, 1, &asset, &type, 1, plumbing, use, user);
}

} // namespace ylfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ylfuzz::init();
    if (ylfuzz::start) {
        ylfuzz::start();
    }
    if (ylfuzz::seedDirectory() && ylfuzz::writeSeeds) {
        ylfuzz::writeSeeds();
    }
    return 0;
}
