// Class face of the runtime's threads, recursive mutex and counting semaphore.
#pragma once

#include <cstdint>

#include "yl_runtime/yl_thread.h"

namespace yorla {

// The body of a Thread.
class Runnable {
public:
    virtual void run() = 0;
    virtual ~Runnable() = default;
};

// A runtime thread object with its name and priority. States: 0 none, 1 created
// (or joined), 2 started. The name is not copied: it must outlive the thread.
class Thread {
public:
    enum State : int32_t { None = 0, Created = 1, Started = 2 };

    Thread();
    explicit Thread(const char* name); // created with a 64 KiB stack
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread(); // as destroy; join a started thread first

    void create(const char* name, uint64_t stackSize);
    // Runs `runnable.run()` on a new thread; a thread never created gets a 64 KiB
    // stack and no name. A refused start is fatal "Thread start failed".
    void start(Runnable& runnable);
    // Waits for the thread to end; a failed join is fatal "Thread join failed".
    void join();
    // Removes the thread from the runtime's registry and forgets its handle.
    void destroy();
    bool isRunning() const;
    // Applied at once to a started thread, otherwise when it starts.
    void setPriority(int32_t priority);

    static void sleep(int milliseconds);
    static void yield();
    void setAffinityMask(uint64_t mask);

    const char* name() const { return m_name; }
    int32_t priority() const { return m_priority; }
    int32_t state() const { return m_state; }
    const YlThread& record() const { return m_thread; }

private:
    YlThread m_thread;
    const char* m_name;
    int32_t m_priority;
    int32_t m_state;
};

// Recursive mutex. Destroyed by its destructor or by shutdown, once.
class Mutex {
public:
    // With `open`, a mutex that cannot be opened is fatal "Mutex init failed".
    explicit Mutex(bool open = true);
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    ~Mutex();

    // Opens the mutex; returns whether it worked (no fatal).
    bool init();
    // Destroys an opened mutex; nothing otherwise.
    void shutdown();
    void lock();
    void unlock();
    bool tryLock();
    bool isInitialized() const { return m_initialized != 0; }

private:
    YlMutex m_mutex;
    uint64_t m_initialized;
};

// Counting semaphore with a maximum: a signal at the maximum is lost.
class Semaphore {
public:
    explicit Semaphore(int count); // the maximum is `count` too
    Semaphore(int count, int maximum);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    ~Semaphore();

    // Returns whether the count was raised.
    bool signal();
    void wait();
    // Milliseconds > 0: whether a count was taken in time. ≤ 0 waits without limit.
    bool waitTimeout(int milliseconds);

private:
    YlSemaphore m_semaphore;
};

} // namespace yorla
