// What travels between storage users and storage back ends: the request, the
// result and its completion callback, and the two back-end interfaces (a
// broker serving handle-addressed requests, a file-style user storage).
#pragma once

#include <cstdint>
#include <string>

#include "services/yl_store_stage.h"
#include "yl_shell/remote_file.h"
#include "yl_shell/storage_fault.h"

namespace yorla {

// Passed through unchanged to the storage that performs the write.
enum class WriteMode : uint32_t { replace = 0 };

struct UserStorageResult {
    enum Error : uint32_t {
        NoError = 0,
        PathNotFound = 1,
        NotWritable = 2,
        Unavailable = 3,
        ReadError = 4,
        WriteError = 5,
        OutOfSpace = 6,
        UnknownError = 7,
    };

    uint64_t size;       // bytes read or written, or the file size for get information
    const void* data;    // the bytes read; valid only during the completion call
    const char* message; // static text; "No error" on success
    const char* path;    // the request's path where a completion sets it, else null
    const char* detail;  // the back end's own reason for a failure (a file, an errno text); valid
                         // only during the completion call; null when none
    uint32_t handle;     // the request's handle
    uint32_t error;      // Error
    uint32_t operation;  // UserStorage::Operation
    int32_t cause;       // what the back end saw: an errno value or a StorageCause; 0 when none

    // The fixed text of a code; "Unknown error" for 7 and above.
    static const char* getErrorMessage(uint32_t error);
};

class UserStorageCallback {
public:
    virtual void operationCompleted(const UserStorageResult& result) = 0;
    virtual ~UserStorageCallback() = default;
};

// How a write combines its bytes with what is stored when it is made: the
// back end calls it under the store's lock, just before the bytes replace the
// stored ones, since another program may have written meanwhile. `stored` is
// what the store holds (null and 0 for nothing); `value` a copy of the `size`
// bytes to write, merged in place. It answers what it found, as a look-up
// would judge it: None, merged; Newer, stored bytes of a newer form than this
// program writes, which stay as they are (the write fails with
// StorageCause_Newer); Damaged, bytes that are no value, with the reason in
// `why`: the back end keeps them aside as a keep-aside does, then writes the
// value unmerged, and its success says so (a damaged cause, the detail
// naming the reason and the copy). Runs on the back end's thread. Null: the
// bytes replace what is stored.
using StorageMerge = StorageFault (*)(const void* stored, uint64_t storedSize, void* value, uint64_t size,
                                      std::string* why);

// Owns nothing: path, data and stage must stay valid until the completion arrives.
struct RemoteFileRequest {
    const char* path;
    uint32_t handle;         // put into the completion
    uint32_t operation;      // 2 remove, 3 read, 4 write, 5 keep aside
    const void* data;        // write only
    uint64_t size;           // write: the bytes to write; read: the most bytes it takes (0: the back end's own bound)
    YlStoreStageCell* stage; // write only: where the back end publishes how far it got; null: nowhere
    StorageMerge merge;      // write only; may be null
};

// Reports each request's outcome exactly once through the callback, inside
// submitRequest or later (possibly on another thread).
class RemoteStorageBroker {
public:
    virtual void submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) = 0;
    virtual void closeHandle(const char* path, RemoteFileHandle handle) = 0;
    // True when the back end is ready.
    virtual bool pumpEvents() = 0;
    // The back end's own waits (for a lock another process holds) give up at
    // this time of the stores' clock (services/yl_clock.h) in milliseconds;
    // 0 lifts the limit. By default nothing: a back end without waits of its own.
    virtual void setWaitDeadline(int64_t) {}
    virtual ~RemoteStorageBroker() = default;
};

// File-style storage. With a null callback an operation completes before it
// returns; with one, the returned result only acknowledges the request and
// the outcome comes through the callback.
class UserStorage {
public:
    // A broker also keeps a damaged value aside (5): under the first free name
    // "<path>.corrupt", ".corrupt.2", ..., never replacing an earlier copy,
    // its detail naming both; the next write replaces the value itself. It
    // keeps only what its last read of the path found: a value changed since
    // (another program's save), or one no read found, is left as it is and
    // answered with StorageCause_Changed, to be read again.
    enum Operation : uint32_t { GetInfo = 1, Remove = 2, Read = 3, Write = 4, KeepAside = 5 };

    virtual UserStorageResult getInfo(const char* path, UserStorageCallback* callback) const = 0;
    virtual UserStorageResult readFile(const char* path, void* buffer, uint64_t size,
                                       UserStorageCallback* callback) = 0;
    virtual UserStorageResult writeFile(const char* path, const void* data, uint64_t size, WriteMode mode,
                                        UserStorageCallback* callback) = 0;
    virtual UserStorageResult remove(const char* path, UserStorageCallback* callback) = 0;
    virtual void pumpEvents() = 0;
    virtual ~UserStorage() = default;
};

} // namespace yorla
