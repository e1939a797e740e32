/*
 * Takes worlds from the script list through background loading into slots. startLoadStage fills
 * the one shared loading callback and hands it to the loading scheduler; a loader thread raises
 * its flag, and update then installs the world through Slot::endLoadStage, which leaves it Stopped
 * until transitionSlot starts it. Handles of replaced worlds pass through releaseList and are
 * released in the same update. Call initialize before loadScript, because it replaces the script
 * list, and stopAll before shutdown, because shutdown sets slotCount to 0.
 */
#include "world/world_swapper.h"

#include <cstring>

#include "world/world_loader.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/manifest.h"
#include "yl_assets/resource_cache.h"
#include "yl_runtime/yl_crash.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_runtime/yl_str.h"

namespace yorla {

static constexpr int k_loadingThreads = 4;
static constexpr uint64_t k_loadingStackSize = 1 << 20;

const char* enumToString(WorldSlotState state) {
    switch (state) {
    case WorldSlotState::Empty:
        return "Empty";
    case WorldSlotState::Paused:
        return "Paused";
    case WorldSlotState::Stopped:
        return "Stopped";
    case WorldSlotState::Running:
        return "Running";
    case WorldSlotState::Inbetween:
        return "Inbetween";
    }
    ylAssert_terminate();
}

// The world inside the handle's world record; a stale handle is fatal.
static entity::World& resolveWorld(const ResourceCache& cache, ResourceHandle handle) {
    auto* resource = static_cast<WorldResource*>(cache.getResourceDataTypeChecked(handle, k_worldAssetType));
    if (!resource) {
        ylErr_callFatalHandler("", 0, "Invalid handle");
    }
    return resource->world;
}

// ---- WorldLoadingCallback ----

bool WorldLoadingCallback::shouldLoad(AssetID asset, uint64_t type) {
    LoadingCallback* user = swapper ? swapper->loadingCallback : nullptr;
    return user ? user->shouldLoad(asset, type) : true;
}

bool WorldLoadingCallback::shouldLoadChildren(AssetID asset, uint64_t type) {
    LoadingCallback* user = swapper ? swapper->loadingCallback : nullptr;
    return user ? user->shouldLoadChildren(asset, type) : true;
}

void WorldLoadingCallback::onLoaded(ResourceHandle, AssetID, uint64_t) {} // the update looks the world up

void WorldLoadingCallback::onProgress(const LoadingProgress& progress) {
    LoadingCallback* user = swapper ? swapper->loadingCallback : nullptr;
    if (user) {
        user->onProgress(progress);
    }
}

// The release store pairs with the acquire load in update, so once the flag is seen, what this
// thread wrote before it is visible too. The owner's onComplete is called later, by update.
void WorldLoadingCallback::onComplete() {
    // Set on a loader thread, read by the main thread's update.
    completed.store(true, std::memory_order_release);
}

// ---- Slot ----

void WorldSwapper::Slot::assertState() const {
    if (uint32_t(state) > uint32_t(WorldSlotState::Inbetween)) {
        ylAssert_terminate();
    }
}

// A Running slot passes through both steps below: stop leaves its world in heldWorld, Stopped or
// Paused, and either state then leads to unload. An Empty slot skips both and returns a null
// handle.
ResourceHandle WorldSwapper::Slot::endLoadStage(ResourceHandle handle, const ResourceCache& cache) {
    assertState();
    if (state == WorldSlotState::Running) {
        stop(cache);
    }
    ResourceHandle previous{};
    if (state == WorldSlotState::Paused || state == WorldSlotState::Stopped) {
        previous = unload(cache);
    }
    if (activeScheduler == -1) {
        activeScheduler = 0;
    }
    SystemScheduler& scheduler = schedulers[activeScheduler];
    // Systems outlive the worlds they run on: a later load in this slot finds the flag set and
    // keeps them, until stopAll clears it.
    if (!scheduler.initialized) {
        scheduler.initializeSystems(allocators[activeScheduler]);
    }
    heldWorld = handle;
    state = WorldSlotState::Stopped;
    return previous;
}

void WorldSwapper::Slot::stop(const ResourceCache& cache) {
    assertState();
    if (state == WorldSlotState::Empty || state == WorldSlotState::Stopped) {
        return;
    }
    // Pausing first moves the world from runningWorld to heldWorld, the handle the kill below
    // works on.
    if (state == WorldSlotState::Running || state == WorldSlotState::Inbetween) {
        pause(cache);
    }
    SystemScheduler* scheduler = active();
    // Without an awake scheduler there is nothing to kill, and the slot stays Paused rather than
    // Stopped.
    if (!heldWorld.isNull() && scheduler && scheduler->awake) {
        ylLog_format(0, YL_LOG_INFO, "Stopping %s in world slot '%s'", cache.getAssetPath(heldWorld), name);
        scheduler->killSystems(resolveWorld(cache, heldWorld));
        state = WorldSlotState::Stopped;
    }
}

void WorldSwapper::Slot::pause(const ResourceCache& cache) {
    assertState();
    // Relies on the enum order: Empty 0, Paused 1 and Stopped 2 lie below Running 3, so a Stopped
    // slot (2 < 3) is left as it is.
    if (uint32_t(state) < uint32_t(WorldSlotState::Running)) {
        return;
    }
    ylLog_format(0, YL_LOG_INFO, "Pausing %s in world slot '%s'", cache.getAssetPath(runningWorld), name);
    heldWorld = runningWorld;
    runningWorld = ResourceHandle{};
    state = WorldSlotState::Paused;
}

void WorldSwapper::Slot::transitionPausedToRunning(const ResourceCache& cache) {
    assertState();
    // Pausing left the systems as they were, so only the handle has to move back; waking is for
    // Stopped slots.
    if (state == WorldSlotState::Paused) {
        ylLog_format(0, YL_LOG_INFO, "Starting %s in world slot '%s'", cache.getAssetPath(heldWorld), name);
    } else if (state == WorldSlotState::Stopped) {
        entity::World& world = resolveWorld(cache, heldWorld);
        if (SystemScheduler* scheduler = active()) {
            scheduler->awakenSystems(world);
        }
    } else {
        return;
    }
    runningWorld = heldWorld;
    heldWorld = ResourceHandle{};
    state = WorldSlotState::Running;
}

// Takes the handle out of the slot, then kills the systems on that world while it can still be
// resolved. The world itself stays in the cache.
ResourceHandle WorldSwapper::Slot::unload(const ResourceCache& cache) {
    assertState();
    ResourceHandle taken{};
    switch (state) {
    case WorldSlotState::Empty:
        return taken;
    case WorldSlotState::Paused:
    case WorldSlotState::Stopped:
        taken = heldWorld;
        heldWorld = ResourceHandle{};
        break;
    case WorldSlotState::Running:
        taken = runningWorld;
        runningWorld = ResourceHandle{};
        break;
    case WorldSlotState::Inbetween:
        ylAssert_terminate();
    }
    ylLog_format(0, YL_LOG_INFO, "Unloading %s in world slot '%s'", cache.getAssetPath(taken), name);
    entity::World& world = resolveWorld(cache, taken);
    SystemScheduler* scheduler = active();
    if (scheduler && scheduler->awake) {
        scheduler->killSystems(world);
    }
    // The scheduler keeps its initialised systems; only the choice of scheduler is dropped, and
    // endLoadStage goes back to scheduler 0.
    activeScheduler = -1;
    state = WorldSlotState::Empty;
    return taken;
}

entity::World* WorldSwapper::Slot::getWorld(const ResourceCache& cache) const {
    return runningWorld.isNull() ? nullptr : &resolveWorld(cache, runningWorld);
}

// ---- WorldSwapper ----

WorldSwapper::WorldSwapper(const Manifest* manifest_, Depot* depot_) : manifest(manifest_), depot(depot_) {}

// Stops the loaders while worldLoadingCallback, which they call, still exists; the members are
// destroyed only after this body.
WorldSwapper::~WorldSwapper() {
    loadingScheduler.stop();
}

void WorldSwapper::initialize(int count, ResourceCache* cache_, GraphicsPlumbing* plumbing, YlAllocator* allocator_) {
    if (count < 0 || count > k_maxSlots) {
        ylErr_callFatalHandler("", 0, "Too many world slots (%d)", count);
    }
    allocator = allocator_ ? allocator_ : ylMemory_defaultAllocator();
    // Replaces any earlier list, so worlds appended by loadScript before this call are lost.
    script = DynArray<AssetID>(allocator);
    releaseList = DynArray<ResourceHandle>(allocator);
    releaseList.reserve(uint32_t(count));
    for (int i = 0; i < count; ++i) {
        Slot& slot = slots[i];
        ylStr_format(slot.name, int(sizeof(slot.name)), "#%d", i);
        slot.allocators[0] = slot.allocators[1] = allocator;
        // Same numbering as getScheduler: with a count of 2, slot 1 fills entries 1 and 3.
        schedulerAllocators[i] = schedulerAllocators[count + i] = allocator;
        scriptIndices[i] = -1;
    }
    slotCount = uint32_t(count);
    loadingScheduler.depot = depot;
    loadingScheduler.plumbing = plumbing;
    loadingScheduler.start(k_loadingThreads, k_loadingStackSize);
    cache = cache_;
}

void WorldSwapper::shutdown() {
    // From here slotAt treats every index as fatal and stopAll would visit no slot, hence the need
    // to stop the slots beforehand.
    slotCount = 0;
    if (loadingScheduler.started) {
        loadingScheduler.stop();
    }
    if (!cache) {
        return;
    }
    // Every world of the script in one walk: walked one by one, their shared
    // assets were walked again for each.
    resourceCache_unloadDependencies(*cache, std::span<const AssetID>(script.data(), script.count()), {});
}

void WorldSwapper::loadScript(const char* path) {
    ylDbg_fileScopePush(path);
    AssetID id = manifest ? manifest->findAsset(path) : AssetID{};
    ylDbg_fileScopePop();
    if (!id.isValid()) {
        const char* root = "not set";
        if (manifest && manifest->rootAsset != 0) {
            const char* rootPath = manifest->getCanonicalPath(AssetID(manifest->rootAsset));
            root = rootPath ? rootPath : "not set";
        }
        ylErr_callDataErrorHandler("Couldn't open script %s. Root asset is %s", path, root);
    }
    loadScript(id);
}

void WorldSwapper::loadScript(AssetID id) {
    // A stop while reading names the script.
    const char* path = manifest ? manifest->getCanonicalPath(id) : nullptr;
    if (path) {
        ylDbg_fileScopePush(path);
    }
    DepotSource source(depot, id);
    // A script is a 32-bit count followed by that many 64-bit ids. With 20 bytes in all, 16 remain
    // after the count, so 16 / 8 = 2 worlds fit and a count of 3 is a read error.
    uint32_t count = 0;
    source.read(&count, sizeof(count));
    if (count == 0) {
        ylErr_callDataErrorHandler("No worlds in script");
    }
    // A damaged count must not reserve more than the script holds.
    if (uint64_t(count) > uint64_t(source.size() - source.position) / sizeof(uint64_t)) {
        ylErr_callDataErrorHandler("Read error");
    }
    // Worlds are appended, so the indices of those already listed stay valid when a second script
    // is loaded.
    script.reserve(script.count() + count);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t world = 0;
        source.read(&world, sizeof(world));
        // A changed id would be met only when its level loads, as an asset
        // of no known type.
        if (world == 0 || (manifest && manifest->getAssetType(AssetID(world)) != k_worldAssetType)) {
            ylErr_callDataErrorHandler("Invalid world in script");
        }
        script.push_back(AssetID(world));
    }
    source.close();
    if (path) {
        ylDbg_fileScopePop();
    }
}

AssetID WorldSwapper::startLoadStage(int scriptIndex, int slot) {
    if (scriptIndex < 0 || uint32_t(scriptIndex) >= script.count()) {
        ylErr_callFatalHandler("", 0, "Invalid script index %d", scriptIndex);
    }
    AssetID id = script[uint32_t(scriptIndex)];
    const char* path = manifest ? manifest->getCanonicalPath(id) : nullptr;
    ylLog_format(0, YL_LOG_INFO, "Loading world %s", path ? path : "path unknown");
    // The fields are filled before loadAssets, because loader threads may call back as soon as it
    // starts.
    worldLoadingCallback.id = id;
    worldLoadingCallback.cache = cache;
    worldLoadingCallback.swapper = this;
    // A flag still raised by an earlier load would make update install this world before it is
    // loaded.
    worldLoadingCallback.completed.store(false, std::memory_order_relaxed);
    worldLoadingCallback.slot = slot;
    // The id list points at the callback's own field, which stays alive after this function
    // returns, unlike the local id.
    loadingScheduler.loadAssets(&worldLoadingCallback.id, 1, cache, &worldLoadingCallback);
    return id;
}

// A world listed more than once gives its lowest position: for ids A, B, A, looking up A gives 0.
int WorldSwapper::firstScriptIndex(AssetID id) const {
    for (uint32_t i = 0; i < script.count(); ++i) {
        if (script[i] == id) {
            return int(i);
        }
    }
    return -1;
}

uint32_t WorldSwapper::update() {
    uint32_t status = loadingScheduler.update();
    WorldLoadingCallback& loading = worldLoadingCallback;
    if (status == 1 && loading.completed.load(std::memory_order_acquire)) {
        ResourceHandle handle = cache->lookupResource(loading.id);
        Slot& slot = slotAt(loading.slot);
        const char* path = manifest ? manifest->getCanonicalPath(loading.id) : nullptr;
        ylLog_format(0, YL_LOG_INFO, "Finished loading %s in world slot %s (#%d)", path ? path : "path unknown",
                     slot.name, loading.slot);
        WorldSlotState before = slot.state;
        ResourceHandle previous = slot.endLoadStage(handle, *cache);
        if (!previous.isNull()) {
            releaseList.push_back(previous);
        }
        onSlotEvent(loading.slot, before, slot.state);
        // Recorded before the release pass below, which builds its keep list from these indices;
        // otherwise assets the new world shares with the old one could be unloaded.
        scriptIndices[loading.slot] = firstScriptIndex(loading.id);
        // Lowered so that the next update does not install the same load again.
        loading.completed.store(false, std::memory_order_relaxed);
        loading.swapper = nullptr;
        // Called last, with the slot filled and the load's fields reset, so the owner may start
        // the next load from here; resetting afterwards would undo that load's setup.
        if (loadingCallback) {
            loadingCallback->onComplete();
        }
    }
    if (!releaseList.empty()) {
        // One id per slot, empty where no script world was recorded. If slot 0 gives up a world
        // that slot 1 still names, the list keeps it loaded.
        AssetID keep[k_maxSlots];
        for (uint32_t i = 0; i < slotCount; ++i) {
            keep[i] = scriptIndices[i] < 0 ? AssetID{} : script[uint32_t(scriptIndices[i])];
        }
        for (ResourceHandle handle : releaseList) {
            AssetID id = cache->getAssetID(handle);
            resourceCache_unloadDependencies(*cache, id, std::span<const AssetID>(keep, slotCount));
        }
        releaseList.clear();
    }
    return status;
}

WorldSwapper::Slot& WorldSwapper::slotAt(int slot) {
    if (slot < 0 || uint32_t(slot) >= slotCount) {
        ylErr_callFatalHandler("", 0, "Invalid world slot %d", slot);
    }
    return slots[slot];
}

const WorldSwapper::Slot& WorldSwapper::slotAt(int slot) const {
    return const_cast<WorldSwapper*>(this)->slotAt(slot);
}

void WorldSwapper::onSlotEvent(int slot, WorldSlotState from, WorldSlotState to) const {
    if (from != to) {
        ylLog_format(0, YL_LOG_INFO, "Slot index %d: %s -> %s", slot, enumToString(from), enumToString(to));
    }
}

// Compares the state before and after the operation, so a call without effect, such as pausing an
// Empty slot, logs nothing.
template <class Operation> void WorldSwapper::transition(int index, Operation operation) {
    Slot& slot = slotAt(index);
    WorldSlotState before = slot.state;
    operation(slot);
    onSlotEvent(index, before, slot.state);
}

void WorldSwapper::stopSlot(int slot) {
    transition(slot, [this](Slot& s) { s.stop(*cache); });
}

void WorldSwapper::transitionSlot(int slot) {
    transition(slot, [this](Slot& s) { s.transitionPausedToRunning(*cache); });
}

void WorldSwapper::pauseSlot(int slot) {
    transition(slot, [this](Slot& s) { s.pause(*cache); });
}

void WorldSwapper::unloadSlot(int slot) {
    transition(slot, [this](Slot& s) { s.unload(*cache); });
}

void WorldSwapper::stopAll() {
    for (uint32_t i = 0; i < slotCount; ++i) {
        stopSlot(int(i));
        // Both schedulers are visited, not just the active one. Shutdown follows the kill in
        // stopSlot, and the cleared flag lets endLoadStage initialise the systems again.
        for (SystemScheduler& scheduler : slots[i].schedulers) {
            if (scheduler.initialized) {
                scheduler.shutdownSystems();
                scheduler.initialized = false;
            }
        }
    }
}

entity::World* WorldSwapper::getWorld(int slot) {
    return slotAt(slot).getWorld(*cache);
}

SystemScheduler* WorldSwapper::getScheduler(int index) {
    if (index < 0 || index >= numSchedulers()) {
        ylErr_callFatalHandler("", 0, "Invalid scheduler index %d", index);
    }
    uint32_t i = uint32_t(index);
    // With 3 slots, index 4 is not below 3 and gives slot 4 - 3 = 1, scheduler 1.
    return i < slotCount ? &slots[i].schedulers[0] : &slots[i - slotCount].schedulers[1];
}

int WorldSwapper::getActiveSchedulerIndex(int slot) const {
    int active = slotAt(slot).activeScheduler;
    // The inverse of getScheduler: with 3 slots, slot 1 on scheduler 1 gives 1 * 3 + 1 = 4.
    return active < 0 ? -1 : active * int(slotCount) + slot;
}

bool WorldSwapper::isSlotActive(int slot) const {
    const Slot& s = slotAt(slot);
    s.assertState();
    return s.state == WorldSlotState::Running || s.state == WorldSlotState::Inbetween;
}

void WorldSwapper::setAllocator(int index, YlAllocator* allocator_) {
    if (index < 0 || index >= 2 * k_maxSlots) {
        ylErr_callFatalHandler("", 0, "Invalid scheduler index %d", index);
    }
    schedulerAllocators[index] = allocator_;
}

int WorldSwapper::getAssetIndex(const char* pattern) const {
    // A full path wins here by its hash, even when other world paths contain it as a part.
    int exact = firstScriptIndex(Manifest::hashPath(pattern));
    if (exact >= 0 || !manifest) {
        return exact;
    }
    const ManifestEntry* match = nullptr;
    for (const ManifestEntry& entry : manifest->entries) {
        if (entry.type != k_worldAssetType || !strstr(entry.path, pattern)) {
            continue;
        }
        // The search covers the manifest's worlds, not just the script's, so a second match
        // outside the script also counts: "cave" gives -1 when both "cave_a" and "cave_b" are
        // listed.
        if (match) {
            return -1; // ambiguous
        }
        match = &entry;
    }
    return match ? firstScriptIndex(AssetID(match->id)) : -1;
}

const char* WorldSwapper::currentAssetPath(int slot) const {
    slotAt(slot);
    int scriptIndex = scriptIndices[slot];
    if (scriptIndex < 0 || !manifest) {
        return nullptr;
    }
    const ManifestEntry* record = manifest->findRecord(script[uint32_t(scriptIndex)]);
    return record ? record->path : nullptr;
}

} // namespace yorla
