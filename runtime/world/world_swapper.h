// Changes worlds: up to four world slots, each holding one world asset and two
// system schedulers, and a level script listing the world assets that can be
// loaded. A world loads in the background on the loading scheduler; the main
// thread's update installs it in its slot and releases the world the slot held
// before, with the dependencies no other slot needs. Everything except the
// loading callback runs on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "world/system_scheduler.h"
#include "yl_assets/asset_id.h"
#include "yl_assets/asset_loader.h"
#include "yl_assets/loading_scheduler.h"
#include "yl_core/dynarray.h"

namespace yorla {

class Depot;
class Manifest;
class ResourceCache;
class WorldSwapper;

enum class WorldSlotState : uint32_t {
    Empty = 0,     // no world
    Paused = 1,    // a world is held but not run; systems keep their state
    Stopped = 2,   // a world is held; systems initialised, not awake
    Running = 3,   // the world is run by the slot's active scheduler
    Inbetween = 4, // counted as active, treated as Running; nothing stores it
};

// "Empty" ... "Inbetween"; a value above 4 stops the program (ylAssert_terminate).
const char* enumToString(WorldSlotState state);

// The loading callback of every world load. Loader threads call it; it only
// forwards questions and progress to the owner's callback and raises the
// completed flag that the swapper's update polls.
class WorldLoadingCallback : public LoadingCallback {
public:
    // The owner's answer, or true without one.
    bool shouldLoad(AssetID id, uint64_t type) override;
    bool shouldLoadChildren(AssetID id, uint64_t type) override;
    // Does nothing.
    void onLoaded(ResourceHandle handle, AssetID id, uint64_t type) override;
    void onProgress(const LoadingProgress& progress) override;
    // Raises the completed flag only (release order).
    void onComplete() override;

    AssetID id;
    int32_t slot = -1;
    ResourceCache* cache = nullptr;
    WorldSwapper* swapper = nullptr; // null once the load is installed
    std::atomic<bool> completed{false};
};

class WorldSwapper {
public:
    static constexpr int k_maxSlots = 4;

    struct Slot {
        WorldSlotState state = WorldSlotState::Empty;
        char name[32] = {};
        YlAllocator* allocators[2] = {nullptr, nullptr}; // for each scheduler's initializeSystems
        SystemScheduler schedulers[2];
        int32_t activeScheduler = -1; // -1: none
        ResourceHandle heldWorld;     // loaded, not running (Paused, Stopped)
        ResourceHandle runningWorld;  // Running

        // Installs a loaded world: a Running slot is stopped, a Paused or
        // Stopped one unloaded; returns the handle it held before (0 for none).
        // The active scheduler becomes 0 when none, initialised once; state Stopped.
        ResourceHandle endLoadStage(ResourceHandle handle, const ResourceCache& cache);
        // Running: paused; then systems killed when awake (Stopped), else Paused.
        void stop(const ResourceCache& cache);
        // Running: held, not run; systems untouched.
        void pause(const ResourceCache& cache);
        // Paused: runs again; Stopped: systems woken first.
        void transitionPausedToRunning(const ResourceCache& cache);
        // Kills the systems when awake; returns the world handle (the caller
        // releases it). Unloading an Inbetween slot stops the program.
        ResourceHandle unload(const ResourceCache& cache);
        // The running world's world, null when none. A stale handle is fatal.
        entity::World* getWorld(const ResourceCache& cache) const;
        // A state above 4 stops the program (ylAssert_terminate).
        void assertState() const;
        // A tree node "Slot <name>" with the state, the paths and the running
        // world's system totals; needs a current ImGui window.
        void debugUI(const ResourceCache& cache) const;

        SystemScheduler* active() { return activeScheduler < 0 ? nullptr : &schedulers[activeScheduler]; }
    };

    WorldSwapper(const Manifest* manifest, Depot* depot);
    ~WorldSwapper();
    WorldSwapper(const WorldSwapper&) = delete;
    WorldSwapper& operator=(const WorldSwapper&) = delete;

    // slotCount 1 to 4 (else fatal "Too many world slots (%d)"); null allocator:
    // the default one. Starts the loading scheduler on the calling (main)
    // thread with 4 threads and 1 MiB stacks.
    void initialize(int slotCount, ResourceCache* cache, GraphicsPlumbing* plumbing, YlAllocator* allocator);
    // Stops the loading scheduler and destroys every loaded world of the
    // script and their dependencies. Slots are not touched: stopAll first.
    void shutdown();
    // Once per frame: installs a completed load and releases replaced worlds.
    // Returns the loading scheduler's status (1 while started).
    uint32_t update();
    // Appends the script's worlds. Data errors, read inside the script's file
    // scope: "Couldn't open script %s. Root asset is %s", "Read error" (also
    // for a count past the bytes the script holds), "No worlds in script",
    // "Invalid world in script" (an id 0, or one the manifest does not list
    // as a world).
    void loadScript(const char* path);
    void loadScript(AssetID id);
    // Starts loading script[scriptIndex] for the slot; returns its id. A load
    // started before the previous one completed replaces its id and slot.
    AssetID startLoadStage(int scriptIndex, int slot);

    // Slot operations, each logging "Slot index %d: %s -> %s" when the state changed.
    void stopSlot(int slot);
    void transitionSlot(int slot);
    void pauseSlot(int slot);
    void unloadSlot(int slot);
    void stopAll();
    void onSlotEvent(int slot, WorldSlotState from, WorldSlotState to) const;

    entity::World* getWorld(int slot);
    int numSchedulers() const { return int(2 * slotCount); }
    int numWorlds() const { return int(2 * slotCount); }
    // Index i below the slot count: slot i's scheduler 0; slot count + i: its scheduler 1.
    SystemScheduler* getScheduler(int index);
    int getActiveSchedulerIndex(int slot) const;
    bool isSlotActive(int slot) const;
    // Kept, never read: schedulers are initialised with their slot's allocators.
    void setAllocator(int index, YlAllocator* allocator);
    // The first script position of the world whose path is the pattern, else
    // of the only world path containing it; -1 when none or several.
    int getAssetIndex(const char* pattern) const;
    // The path of the script world the slot last loaded; null when none.
    const char* currentAssetPath(int slot) const;
    // Debug views; they need a current ImGui frame (the overlay a window).
    void showInfoOverlay() const;
    void debugMenu() const;

    const Manifest* manifest;
    Depot* depot;
    ResourceCache* cache = nullptr;
    YlAllocator* allocator = nullptr;
    LoadingScheduler loadingScheduler;
    LoadingCallback* loadingCallback = nullptr; // the owner's, optional
    DynArray<AssetID> script;
    DynArray<ResourceHandle> releaseList;
    WorldLoadingCallback worldLoadingCallback;
    YlAllocator* schedulerAllocators[2 * k_maxSlots] = {};
    Slot slots[k_maxSlots];
    int32_t scriptIndices[k_maxSlots] = {-1, -1, -1, -1};
    uint32_t slotCount = 0;

private:
    Slot& slotAt(int slot);
    const Slot& slotAt(int slot) const;
    template <class Operation> void transition(int slot, Operation operation);
    int firstScriptIndex(AssetID id) const;
};

} // namespace yorla
