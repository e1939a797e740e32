// Runs another broker's requests on the threads of a TaskScheduler2: each
// request is copied into a pooled task (its path and data pointers, not their
// contents) and queued. Requests must come from the thread that started the
// scheduler.
#pragma once

#include "yl_runtime/yl_allocator.h"
#include "yl_runtime/yl_thread.h"
#include "yl_shell/user_storage.h"

namespace yorla {

class TaskScheduler2;
struct StorageTaskPoolRecord;

class AsyncStorageWrapper final : public RemoteStorageBroker {
public:
    AsyncStorageWrapper() = default;
    // Frees the pool when still there; destroys the mutex when it is open.
    ~AsyncStorageWrapper() override;
    AsyncStorageWrapper(const AsyncStorageWrapper&) = delete;
    AsyncStorageWrapper& operator=(const AsyncStorageWrapper&) = delete;

    // False when the system refuses it.
    bool openMutex();
    // Null allocator: the default one. Opens the mutex when still closed
    // ("Mutex init failed" when it cannot).
    void init(RemoteStorageBroker* broker, TaskScheduler2* scheduler, YlAllocator* allocator);
    // Forgets broker and scheduler and frees the tasks: none may be queued or running.
    void shutdown();

    void submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) override;
    // Not passed on.
    void closeHandle(const char*, RemoteFileHandle) override {}
    // The wrapped broker's; false without one.
    bool pumpEvents() override;
    RemoteStorageBroker* broker() const { return m_broker; }
    // Passed on to the wrapped broker, whose waits run on the workers.
    void setWaitDeadline(int64_t steadyMillis) override;

private:
    StorageTaskPoolRecord* m_pool = nullptr;
    YlAllocator* m_poolAllocator = nullptr;
    RemoteStorageBroker* m_broker = nullptr;
    TaskScheduler2* m_scheduler = nullptr;
    YlMutex m_mutex{};
    bool m_mutexOpen = false;
};

} // namespace yorla
