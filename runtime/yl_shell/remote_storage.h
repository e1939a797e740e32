// The program-wide remote storage: at start it chooses a back end (the cloud
// key-value store when cloud saves are wanted and the device has a cloud
// identity, else a local directory), runs it on a worker thread of its own
// and serves it through one RemoteStorageCache. Main thread only, except
// where noted.
#pragma once

#include <cstdint>

#include "yl_core/event_queue.h"
#include "yl_core/task_scheduler.h"
#include "yl_runtime/yl_allocator.h"
#include "yl_shell/async_storage_wrapper.h"
#include "yl_shell/async_user_storage.h"
#include "yl_shell/icloud_storage.h"
#include "yl_shell/local_directory_storage.h"
#include "yl_shell/remote_storage_cache.h"

namespace yorla {

struct StorageConfig {
    const void* platformData = nullptr;         // not read on this platform
    const char* applicationName = nullptr;      // names the local storage's directory
    const char* applicationIdentifier = nullptr;
    YlAllocator* allocator = nullptr;           // null: the default allocator
    bool useCloud = false;
    bool unusedFlag0 = false; // not read on this platform
    bool unusedFlag1 = false; // not read on this platform
};

// The storage aggregate. Construction chooses the back end; destruction stops
// the worker (after the queued requests have run) and tears everything down.
class RemoteStorageImpl {
public:
    explicit RemoteStorageImpl(const StorageConfig& config);
    ~RemoteStorageImpl();
    RemoteStorageImpl(const RemoteStorageImpl&) = delete;
    RemoteStorageImpl& operator=(const RemoteStorageImpl&) = delete;

    YlICloudStorage cloud;
    AsyncStorageWrapper wrapper;
    TaskScheduler2 scheduler;
    LocalDirectoryStorage local;
    RemoteStorageCache cache;
    AsyncUserStorage userStorage; // never initialised
};

extern RemoteStorageImpl* remoteStorage_impl;
extern YlAllocator* remoteStorage_allocator;
extern bool remoteStorage_isCloudEnabled;
extern bool remoteStorage_loggedIn;

// Creates the aggregate from the configuration's allocator and keeps it in remoteStorage_impl.
RemoteStorageImpl* remoteStorage_init(const StorageConfig& config);
// Nothing when there is none.
void remoteStorage_shut();
// Null when there is no aggregate.
RemoteStorageCache* remoteStorage_instance();
// Whether the back end is ready.
bool remoteStorage_pumpEvents();
// The cache's event queue; nothing posts to it.
EventQueue* remoteStorage_consumeEvents();
// Does nothing.
void remoteStorage_consumeEventsDone();
// Does nothing on this platform.
void remoteStorage_setSavegameStorage(UserStorage* storage);
bool remoteStorage_isLoggedIn();
void remoteStorage_setLoggedIn(bool loggedIn);
// Cloud enabled and logged in.
bool remoteStorage_isOnline();

} // namespace yorla
