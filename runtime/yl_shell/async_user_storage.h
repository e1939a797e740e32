// Runs the operations of another user storage on the workers of a
// TaskScheduler: with a callback, each request becomes a pooled task handed to
// the least-loaded worker, and the callback is called on that worker's thread.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_thread.h"
#include "yl_shell/user_storage.h"

namespace yorla {

class TaskScheduler;
struct StorageTaskPoolRecord;

class AsyncUserStorage final : public UserStorage {
public:
    AsyncUserStorage() = default;
    // Destroys the mutex when it is open.
    ~AsyncUserStorage() override;
    AsyncUserStorage(const AsyncUserStorage&) = delete;
    AsyncUserStorage& operator=(const AsyncUserStorage&) = delete;

    // False when the system refuses it.
    bool openMutex();
    // Usable from here until shutdown. Null allocator: the default one. Opens
    // the mutex when still closed ("Mutex init failed" when it cannot).
    void init(UserStorage* storage, TaskScheduler* scheduler, YlAllocator* allocator);
    // Forgets storage and scheduler and frees the tasks: none may be running.
    void shutdown();

    // Null callback: the wrapped storage's operation, at once. Otherwise the
    // result says "No error" and the outcome comes on a worker; when no worker
    // can take the task, the callback gets error 3 before this returns.
    UserStorageResult getInfo(const char* path, UserStorageCallback* callback) const override;
    UserStorageResult readFile(const char* path, void* buffer, uint64_t size,
                               UserStorageCallback* callback) override;
    UserStorageResult writeFile(const char* path, const void* data, uint64_t size, WriteMode mode,
                                UserStorageCallback* callback) override;
    UserStorageResult remove(const char* path, UserStorageCallback* callback) override;
    // Nothing to do.
    void pumpEvents() override {}

private:
    UserStorageResult queue(uint32_t operation, const char* path, const void* data, uint64_t size,
                            WriteMode mode, UserStorageCallback* callback) const;

    StorageTaskPoolRecord* m_pool = nullptr;
    YlAllocator* m_poolAllocator = nullptr;
    UserStorage* m_storage = nullptr;
    TaskScheduler* m_scheduler = nullptr;
    mutable YlMutex m_mutex{};
    bool m_mutexOpen = false;
};

} // namespace yorla
