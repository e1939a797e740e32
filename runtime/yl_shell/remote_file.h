// One entry of the remote storage cache and the handle that addresses it.
#pragma once

#include <cstdint>

#include "yl_core/handle.h"

namespace yorla {

// 16-bit slot index, 16-bit generation (1 to 65535, then 1 again); 0 is none.
using RemoteFileHandle = HandleT<uint32_t, 16, 16, HandleTagRemoteFile>;

// A request's state as the cache keeps it. Copies handed out by the cache stay
// readable until the entry is closed: `path` and `data` point into the cache.
struct RemoteFile {
    const char* path;    // the cache's copy of the request path
    uint32_t operation;  // UserStorage::Operation: 2 remove, 3 read, 4 write, 5 keep aside
    uint32_t error;      // UserStorageResult::Error of the completion
    const void* data;    // the bytes read; null otherwise
    uint64_t size;       // bytes in data, 0 when none
    const char* message; // the completion's message (static text)
    bool done;           // the completion has arrived
    bool closed;         // closed before it was done: released at the completion
    const char* detail;  // the store's own reason for a failure (the cache's copy); null when none
    int32_t cause;       // the completion's cause (an errno value or a StorageCause); 0 when none
};

} // namespace yorla
