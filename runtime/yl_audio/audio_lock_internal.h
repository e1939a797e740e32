// The module's scoped hold of a runtime mutex.
#pragma once

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_thread.h"

namespace yorla {

// Opens the mutex; one that cannot be opened stops the program ("Mutex init failed").
inline bool audio_openMutex(YlMutex* mutex) {
    if (!ylMutex_open(mutex)) {
        ylErr_callFatalHandler("", 0, "Mutex init failed");
    }
    return true;
}

class AudioLock {
public:
    explicit AudioLock(YlMutex* mutex) : m_mutex(mutex) { ylMutex_lock(m_mutex); }
    ~AudioLock() { ylMutex_unlock(m_mutex); }
    AudioLock(const AudioLock&) = delete;
    AudioLock& operator=(const AudioLock&) = delete;

private:
    YlMutex* m_mutex;
};

} // namespace yorla
