// The remote storage cache: every read, write or remove becomes an entry
// addressed by a RemoteFileHandle; the broker completes it, possibly on another
// thread, and the user polls the entry and closes it. A recursive mutex guards
// the entries and every call into the broker (a broker may complete inside
// submitRequest). Request paths and read bytes are copied into a 16 KiB
// scratch ring over the cache's allocator.
#pragma once

#include <cstdint>

#include "yl_core/event_queue.h"
#include "yl_core/handle.h"
#include "yl_runtime/yl_scratch.h"
#include "yl_runtime/yl_thread.h"
#include "yl_shell/remote_file.h"
#include "yl_shell/user_storage.h"

namespace yorla {

class RemoteStorageCache;

// Records completions into the cache's entries, on the thread the broker completes on.
class RemoteStorageCacheCallback final : public UserStorageCallback {
public:
    explicit RemoteStorageCacheCallback(RemoteStorageCache* cache) : m_cache(cache) {}
    // A completion for a handle that is not live is logged and dropped.
    void operationCompleted(const UserStorageResult& result) override;

private:
    RemoteStorageCache* m_cache;
};

class RemoteStorageCache {
public:
    static constexpr uint32_t k_eventCapacity = 16384;
    static constexpr uint64_t k_scratchSize = 16384;

    // Null allocator: the default one. A mutex that cannot be opened is fatal.
    explicit RemoteStorageCache(YlAllocator* allocator = nullptr);
    ~RemoteStorageCache();
    RemoteStorageCache(const RemoteStorageCache&) = delete;
    RemoteStorageCache& operator=(const RemoteStorageCache&) = delete;

    // New entries. The written bytes are not copied: the caller keeps them
    // (and the write's stage, when given, where the back end publishes how
    // far it got) valid until the entry is done. A path the scratch ring
    // cannot take is not submitted: its entry is done at once with error 6
    // "Out of space". A write with a merge combines its bytes with what is
    // stored when it is made (StorageMerge).
    RemoteFileHandle writeFile(const char* path, const void* data, uint64_t size, StorageMerge merge = nullptr,
                               YlStoreStageCell* stage = nullptr);
    // A file larger than `limit` bytes is not read (the back end says why);
    // 0 leaves the bound to the back end.
    RemoteFileHandle readFile(const char* path, uint64_t limit = 0);
    RemoteFileHandle removeFile(const char* path);
    // Keeps the value under `path` aside (UserStorage::KeepAside).
    RemoteFileHandle keepAside(const char* path);

    // A copy of the entry; an invalid handle logs "Invalid remote file handle"
    // and gives an all-zero entry.
    RemoteFile getEntry(RemoteFileHandle handle);
    // Tells the broker, releases the entry's path and data and frees the
    // handle; for an entry not done yet, that waits for its completion (the
    // queued request still reads the path).
    void closeEntry(RemoteFileHandle handle);
    bool isValid(RemoteFileHandle handle);

    // Null: false; empty: true; false for white space first or last, or any LF or CR.
    static bool isValidPath(const char* path);

    // The broker's own waits give up at this time of the stores' clock in
    // milliseconds (0: no limit); nothing without a broker.
    void setWaitDeadline(int64_t steadyMillis);

    RemoteStorageBroker* broker() const { return m_broker; }
    void setBroker(RemoteStorageBroker* broker) { m_broker = broker; }
    RemoteStorageCacheCallback* callback() { return &m_callback; }
    // Nothing posts to it.
    EventQueue& events() { return m_events; }

    // Blocks in the cache's scratch ring (backed by its allocator); null when
    // neither can hold them.
    void* scratchAlloc(uint64_t size);
    void scratchFree(const void* block);

private:
    friend class RemoteStorageCacheCallback;

    RemoteFileHandle createEntry(const char* path, uint32_t operation, const void* data, uint64_t size,
                                 StorageMerge merge = nullptr, YlStoreStageCell* stage = nullptr);
    void recordCompletion(const UserStorageResult& result);
    void releaseEntry(RemoteFileHandle handle, RemoteFile* entry);

    HandleArray<RemoteFile, RemoteFileHandle> m_entries;
    RemoteStorageBroker* m_broker = nullptr;
    RemoteStorageCacheCallback m_callback;
    EventQueue m_events;
    YlScratchAllocatorWrapper m_scratch;
    YlMutex m_mutex;
};

} // namespace yorla
