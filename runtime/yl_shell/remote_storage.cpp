/*
 * Creates, holds and destroys the process's one remote storage object and gives the rest of the
 * engine access to it. Requests pass from the cache to the wrapper, which uses the scheduler's
 * worker to run them on either the cloud or the local back end. remoteStorage_init must come
 * first; without a storage object the accessors return null and pumping returns false.
 * remoteStorage_shut finishes queued requests before it releases the memory.
 */
#include "yl_shell/remote_storage.h"

#include <new>
#include <string>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/yl_icloud.h"

namespace yorla {

RemoteStorageImpl* remoteStorage_impl = nullptr;
YlAllocator* remoteStorage_allocator = nullptr;
// What the configuration asked for, not which back end runs: it stays true when iCloud fails to
// start and local storage takes over.
bool remoteStorage_isCloudEnabled = false;
bool remoteStorage_loggedIn = false;

namespace {

constexpr int k_schedulerThreads = 2; // the caller and one worker
constexpr uint64_t k_workerStackSize = 65536;

YlAllocator* allocatorOr(YlAllocator* allocator) {
    return allocator ? allocator : ylMemory_defaultAllocator();
}

} // namespace

RemoteStorageImpl::RemoteStorageImpl(const StorageConfig& config) : cache(config.allocator) {
    if (!wrapper.openMutex() || !userStorage.openMutex()) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Mutex init failed");
    }
    remoteStorage_loggedIn = false;
    remoteStorage_isCloudEnabled = config.useCloud;
    remoteStorage_allocator = config.allocator;
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Cloud saves %sabled", config.useCloud ? "en" : "dis");

    // Either back end runs on the worker: a slow disk never stalls a frame,
    // and the run's end can stop waiting for it.
    RemoteStorageBroker* backEnd = &cloud;
    // ylICloud_init is called only when the configuration wants the cloud; if it fails, the local
    // back end is used instead.
    if (!config.useCloud || !ylICloud_init()) {
        local.setStoragePathFromApplicationName(config.applicationName);
        std::string folder;
        std::string why;
        if (local.findDirectory(&folder, &why)) {
            ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Using local savegame storage in: %s",
                              folder.c_str());
        } else {
            // A missing folder is no reason to stop: the local back end is still chosen, and the
            // reason goes to the log.
            ylLog_formatTrace(0, YL_LOG_WARNING, __FILE__, __LINE__,
                              "Using local savegame storage in: no folder yet (%s)", why.c_str());
        }
        backEnd = &local;
    }
    cache.setBroker(&wrapper);
    // The scheduler runs before the wrapper is given it together with the chosen back end.
    scheduler.start(k_schedulerThreads, k_workerStackSize);
    wrapper.init(backEnd, &scheduler, nullptr);
}

RemoteStorageImpl::~RemoteStorageImpl() {
    // Requests still queued run before the worker goes.
    scheduler.wait();
    // The wrapper shuts down last, once the worker that ran its requests has stopped.
    scheduler.stop();
    wrapper.shutdown();
}

// The object is built in place in the allocator's memory, so remoteStorage_shut has to destroy and
// free it by hand. Shut one storage before making another, as the pointer is overwritten.
RemoteStorageImpl* remoteStorage_init(const StorageConfig& config) {
    YlAllocator* allocator = allocatorOr(config.allocator);
    void* memory = ylAllocator_alloc(allocator, sizeof(RemoteStorageImpl), alignof(RemoteStorageImpl));
    if (!memory) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Out of memory");
    }
    remoteStorage_impl = new (memory) RemoteStorageImpl(config);
    return remoteStorage_impl;
}

void remoteStorage_shut() {
    RemoteStorageImpl* impl = remoteStorage_impl;
    if (!impl) {
        return;
    }
    impl->~RemoteStorageImpl();
    // The stored allocator may be null, as the configuration gave it; allocatorOr maps it to the
    // default again, so the memory returns to where it came from.
    ylAllocator_freeSize(allocatorOr(remoteStorage_allocator), impl, sizeof(RemoteStorageImpl));
    remoteStorage_impl = nullptr;
}

RemoteStorageCache* remoteStorage_instance() {
    return remoteStorage_impl ? &remoteStorage_impl->cache : nullptr;
}

// Returns false when there is no storage or no broker, otherwise what the broker's own pump
// returns.
bool remoteStorage_pumpEvents() {
    RemoteStorageCache* cache = remoteStorage_instance();
    return cache && cache->broker() && cache->broker()->pumpEvents();
}

// The queue lives inside the storage object, so the pointer must not be kept past
// remoteStorage_shut.
EventQueue* remoteStorage_consumeEvents() {
    return remoteStorage_impl ? &remoteStorage_impl->cache.events() : nullptr;
}

// Nothing to do.
void remoteStorage_consumeEventsDone() {}

// Does nothing on this platform.
void remoteStorage_setSavegameStorage(UserStorage*) {}

bool remoteStorage_isLoggedIn() {
    return remoteStorage_loggedIn;
}

void remoteStorage_setLoggedIn(bool loggedIn) {
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Logged %s", loggedIn ? "in" : "out");
    remoteStorage_loggedIn = loggedIn;
}

bool remoteStorage_isOnline() {
    // Both are needed: iCloud enabled and a login reported through remoteStorage_setLoggedIn,
    // since creating the storage resets the login to false.
    return icloud_enabled.load() && remoteStorage_loggedIn;
}

} // namespace yorla
