/*
 * Turns each storage request into an entry that the caller polls by handle while a broker does the
 * work. The request methods go through createEntry, which copies the path, submits the request and
 * returns the handle. The broker answers through the callback, and recordCompletion finds the
 * entry again by that handle and copies the result in. An entry is freed by whichever comes
 * second, its close or its completion. A broker must be set before the first request.
 */
#include "yl_shell/remote_storage_cache.h"

#include <cstring>

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/storage_path_internal.h"

namespace yorla {

namespace {

void logInvalidHandle() {
    ylLog_formatTrace(0, YL_LOG_WARNING, __FILE__, __LINE__, "Invalid remote file handle");
}

// Locks the cache's recursive mutex for one scope.
class Lock {
public:
    explicit Lock(YlMutex* mutex) : m_mutex(mutex) { ylMutex_lock(m_mutex); }
    ~Lock() { ylMutex_unlock(m_mutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    YlMutex* m_mutex;
};

} // namespace

void RemoteStorageCacheCallback::operationCompleted(const UserStorageResult& result) {
    m_cache->recordCompletion(result);
}

RemoteStorageCache::RemoteStorageCache(YlAllocator* allocator)
    : m_entries(allocator), m_callback(this), m_events(k_eventCapacity, allocator) {
    // The scratch ring gets a resolved allocator here, while the entries and the event queue were
    // given the pointer as passed, null included.
    YlAllocator* backing = allocator ? allocator : ylMemory_defaultAllocator();
    m_scratch.callbacks = ylAllocator_scratchInit(&m_scratch.scratch, k_scratchSize, backing);
    if (!ylMutex_open(&m_mutex)) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Mutex init failed");
    }
}

// No lock is taken, so the broker must have stopped completing requests by now: a later completion
// would lock a mutex already shut.
RemoteStorageCache::~RemoteStorageCache() {
    m_entries.dispose();
    m_events.dispose();
    ylAllocator_scratchShut(&m_scratch.scratch);
    ylMutex_shut(&m_mutex);
}

// Takes no lock of its own; the calls made in this class run with m_mutex held.
void* RemoteStorageCache::scratchAlloc(uint64_t size) {
    return ylAllocator_scratchAlloc(&m_scratch.scratch, size, 16);
}

void RemoteStorageCache::scratchFree(const void* block) {
    ylAllocator_scratchDealloc(&m_scratch.scratch, const_cast<void*>(block));
}

RemoteFileHandle RemoteStorageCache::writeFile(const char* path, const void* data, uint64_t size,
                                               StorageMerge merge, YlStoreStageCell* stage) {
    return createEntry(path, UserStorage::Write, data, size, merge, stage);
}

// The limit travels in the request's size field: a limit of 4096 reaches the broker as size 4096
// with null data.
RemoteFileHandle RemoteStorageCache::readFile(const char* path, uint64_t limit) {
    return createEntry(path, UserStorage::Read, nullptr, limit);
}

RemoteFileHandle RemoteStorageCache::removeFile(const char* path) {
    return createEntry(path, UserStorage::Remove, nullptr, 0);
}

RemoteFileHandle RemoteStorageCache::keepAside(const char* path) {
    return createEntry(path, UserStorage::KeepAside, nullptr, 0);
}

RemoteFileHandle RemoteStorageCache::createEntry(const char* path, uint32_t operation, const void* data,
                                                 uint64_t size, StorageMerge merge, YlStoreStageCell* stage) {
    Lock lock(&m_mutex);
    if (!m_broker) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Remote storage cache has no back end");
    }
    RemoteFileHandle handle = m_entries.acquire();
    RemoteFile* entry = m_entries.get(handle);
    // Clears `done` and `closed`, which closeEntry and recordCompletion branch on, and the
    // pointers that releaseEntry later frees.
    memset(entry, 0, sizeof(*entry));
    entry->operation = operation;

    const char* text = path ? path : "";
    // Counts the terminator, so "a/b" takes 4 bytes and a null path, stored as "", takes 1.
    size_t length = strlen(text) + 1;
    char* copy = static_cast<char*>(scratchAlloc(length));
    if (!copy) {
        // Never submitted, so never completed: done here.
        entry->error = UserStorageResult::OutOfSpace;
        entry->message = UserStorageResult::getErrorMessage(UserStorageResult::OutOfSpace);
        entry->done = true;
        return handle;
    }
    memcpy(copy, text, length);
    entry->path = copy;

    RemoteFileRequest request{};
    request.path = copy;
    // The raw value comes back in the result, and recordCompletion rebuilds the handle from it.
    request.handle = handle.value;
    request.operation = operation;
    if (operation == UserStorage::Write) {
        request.data = data;
    }
    if (operation == UserStorage::Write || operation == UserStorage::Read) {
        request.size = size;
        request.merge = merge;
        request.stage = stage;
    }
    // The broker may complete the entry before this returns (the mutex is recursive).
    m_broker->submitRequest(request, &m_callback);
    return handle;
}

bool RemoteStorageCache::isValid(RemoteFileHandle handle) {
    Lock lock(&m_mutex);
    return m_entries.isValid(handle);
}

// Only the record is copied: its path, data and detail still point into blocks that releaseEntry
// frees, so use them before closing the handle.
RemoteFile RemoteStorageCache::getEntry(RemoteFileHandle handle) {
    Lock lock(&m_mutex);
    if (!m_entries.isValid(handle)) {
        logInvalidHandle();
        return RemoteFile{};
    }
    return *m_entries.get(handle);
}

void RemoteStorageCache::closeEntry(RemoteFileHandle handle) {
    Lock lock(&m_mutex);
    // An entry closed already but waiting for its completion counts as gone.
    if (!m_entries.isValid(handle) || m_entries.get(handle)->closed) {
        logInvalidHandle();
        return;
    }
    RemoteFile* entry = m_entries.get(handle);
    // Must come before the release, which frees the path passed here.
    if (m_broker) {
        m_broker->closeHandle(entry->path, handle);
    }
    // A request still queued reads its path (and a write its bytes) when it
    // runs: the entry waits for its completion, which releases it.
    if (!entry->done) {
        entry->closed = true;
        return;
    }
    releaseEntry(handle, entry);
}

void RemoteStorageCache::releaseEntry(RemoteFileHandle handle, RemoteFile* entry) {
    // The blocks are freed before the record is zeroed, since the record holds the only pointers
    // to them. Callers hold the mutex and must not touch the entry afterwards.
    scratchFree(entry->path);
    scratchFree(entry->data);
    scratchFree(entry->detail);
    memset(entry, 0, sizeof(*entry));
    m_entries.release(handle);
}

void RemoteStorageCache::recordCompletion(const UserStorageResult& result) {
    Lock lock(&m_mutex);
    RemoteFileHandle handle{result.handle};
    if (!m_entries.isValid(handle)) {
        ylLog_formatTrace(0, YL_LOG_WARNING, __FILE__, __LINE__, "Received callback for invalid handle: %s (%s)",
                          result.path ? result.path : "(null)", result.message ? result.message : "(null)");
        return;
    }
    RemoteFile* entry = m_entries.get(handle);
    // A result of no bytes leaves data null and size 0, so an empty file and a failed read differ
    // only in the error fields.
    if (result.data && result.size != 0) {
        void* copy = scratchAlloc(result.size);
        // Unlike the detail text below, read bytes cannot be dropped: the entry would report a
        // success without its data.
        if (!copy) {
            ylErr_callFatalHandler(__FILE__, __LINE__, "Out of memory (failed to allocate %zu bytes)",
                                   static_cast<size_t>(result.size));
        }
        memcpy(copy, result.data, result.size);
        entry->data = copy;
        entry->size = result.size;
    } else {
        entry->data = nullptr;
        entry->size = 0;
    }
    entry->error = result.error;
    // Kept as a pointer, not copied as the detail is, so the text must outlive the entry.
    entry->message = result.message;
    entry->cause = result.cause;
    // Without room in the ring the failure keeps its status text only.
    entry->detail = nullptr;
    if (result.detail && result.detail[0]) {
        const size_t length = strlen(result.detail);
        if (char* copy = static_cast<char*>(scratchAlloc(length + 1))) {
            memcpy(copy, result.detail, length + 1);
            entry->detail = copy;
        }
    }
    // Set under the same lock getEntry takes, so a poll sees either nothing of the completion or
    // all of it.
    entry->done = true;
    // The user has already closed this one and a second closeEntry would be turned away, so the
    // release has to happen here.
    if (entry->closed) {
        releaseEntry(handle, entry);
    }
}

void RemoteStorageCache::setWaitDeadline(int64_t steadyMillis) {
    Lock lock(&m_mutex);
    if (m_broker) {
        m_broker->setWaitDeadline(steadyMillis);
    }
}

bool RemoteStorageCache::isValidPath(const char* path) {
    return path && !storage_isRejectedPath(path, strlen(path));
}

} // namespace yorla
