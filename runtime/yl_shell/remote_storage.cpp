#include "yl_shell/remote_storage.h"

#include <cstring>
#include <new>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/platform.h"
#include "yl_shell/yl_icloud.h"

namespace yorla {

RemoteStorageImpl* remoteStorage_impl = nullptr;
YlAllocator* remoteStorage_allocator = nullptr;
bool remoteStorage_isCloudEnabled = false;
bool remoteStorage_loggedIn = false;
RemoteStorageWritesInFlight remoteStorage_writesInFlight{};

namespace {

constexpr int k_schedulerThreads = 2; // the caller and one worker
constexpr uint64_t k_workerStackSize = 65536;

// A failed storage request is a non-fatal platform error.
void reportError(const char* message) {
    platform_showError(message, false);
}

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

    if (config.useCloud && ylICloud_init()) {
        cache.setBroker(&wrapper);
        scheduler.start(k_schedulerThreads, k_workerStackSize);
        wrapper.init(&cloud, &scheduler, nullptr);
    }
    if (!cache.broker()) {
        local.setStoragePathFromApplicationName(config.applicationName);
        ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Using local savegame storage in: %s",
                          local.directory());
        cache.setBroker(&local);
    }
}

RemoteStorageImpl::~RemoteStorageImpl() {
    // The scheduler runs only for the cloud back end: stopped once, and only then.
    if (cache.broker() == &wrapper) {
        // Requests still queued run before the worker goes.
        scheduler.wait();
        scheduler.stop();
        wrapper.shutdown();
    }
}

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
    // The copies of writes still in flight go with the cache's ring.
    remoteStorage_writesInFlight.count = 0;
    impl->~RemoteStorageImpl();
    ylAllocator_freeSize(allocatorOr(remoteStorage_allocator), impl, sizeof(RemoteStorageImpl));
    remoteStorage_impl = nullptr;
}

RemoteStorageCache* remoteStorage_instance() {
    return remoteStorage_impl ? &remoteStorage_impl->cache : nullptr;
}

bool remoteStorage_pumpEvents() {
    RemoteStorageCache* cache = remoteStorage_instance();
    if (!cache || !cache->broker() || !cache->broker()->pumpEvents()) {
        return false;
    }
    RemoteStorageWritesInFlight& writes = remoteStorage_writesInFlight;
    for (uint32_t i = 0; i < writes.count; ++i) {
        RemoteFile entry = cache->getEntry(writes.handles[i]);
        if (!entry.done) {
            continue;
        }
        if (entry.error != UserStorageResult::NoError) {
            reportError(entry.message);
        }
        ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Remote file write completed: %s", entry.path);
        cache->closeEntry(writes.handles[i]);
    }
    uint32_t kept = 0;
    for (uint32_t i = 0; i < writes.count; ++i) {
        if (cache->isValid(writes.handles[i])) {
            writes.handles[kept] = writes.handles[i];
            writes.copies[kept] = writes.copies[i];
            ++kept;
        } else {
            cache->scratchFree(writes.copies[i]);
        }
    }
    writes.count = kept;
    return true;
}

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
    return icloud_enabled.load() && remoteStorage_loggedIn;
}

void remoteStorage_writeFireAndForget(const char* path, const void* data, uint64_t size) {
    RemoteStorageWritesInFlight& writes = remoteStorage_writesInFlight;
    RemoteStorageCache* cache = remoteStorage_instance();
    const char* message = "Out of memory while writing file";
    if (!remoteStorage_loggedIn) {
        message = "Can't save remote file while logged out";
    } else if (!cache) {
        message = "Can't save remote file: remote storage is not open";
    } else if (writes.count < k_remoteStorageMaxWritesInFlight) {
        // The caller's bytes may change once this returns.
        void* copy = size != 0 ? cache->scratchAlloc(size) : nullptr;
        if (size == 0 || copy) {
            if (copy) {
                memcpy(copy, data, size);
            }
            RemoteFileHandle handle = cache->writeFile(path, copy, size);
            writes.handles[writes.count] = handle;
            writes.copies[writes.count] = copy;
            ++writes.count;
            return;
        }
    }
    reportError(message);
}

} // namespace yorla
