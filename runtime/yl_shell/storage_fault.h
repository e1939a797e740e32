// What a storage request's failure means for what is stored: the one table
// through which every back end's failures are classed. A back end puts the
// cause it saw into its result (an errno value, or one of StorageCause);
// the save machine acts on the class.
#pragma once

#include <cstdint>

namespace yorla {

// Causes a back end sees that are no system error (errno values are above 0).
enum StorageCause : int32_t {
    StorageCause_None = 0,
    StorageCause_Missing = -1,     // nothing is stored under the name
    StorageCause_Empty = -2,       // a stored file of no bytes
    StorageCause_Undecodable = -3, // a stored file that is not the store's format
    StorageCause_Newer = -4,       // a store of a newer format than this program reads
    StorageCause_LockBusy = -5,    // another process held the store's lock past the wait
    StorageCause_ShortRead = -6,   // the file ended before its size
    StorageCause_Changed = -7,     // the file changed while it was read
    StorageCause_SwitchedOff = -8, // the store's synchronization is switched off
    StorageCause_RefusedSet = -9,  // the store refused the value (its key, its quota)
    StorageCause_ReadOnly = -10,   // the store's folder refuses writes
    StorageCause_ShortWrite = -11, // a write took fewer bytes than given
};

enum class StorageFault : uint32_t {
    None = 0,
    Missing, // nothing stored: a new player
    // What is stored cannot be a value (no bytes, not the store's format): kept
    // aside where the back end can, and replaced by the next write.
    Damaged,
    Newer,   // a store of a newer format: left as it is, never written over
    Passing, // may pass (a lock's wait, EIO, EACCES, ENOMEM, a short read): tried again
    Full,    // no room (ENOSPC, EDQUOT): tried again
    Refused, // the store refuses writes there (a read-only folder or file system)
};

// The class of a cause; a cause of 0 is classed by the result's error code
// (UserStorageResult::Error): none for 0, missing for "Path not found",
// passing for any other.
StorageFault storage_faultOf(uint32_t error, int32_t cause);
// The error code a write that failed for this cause reports: 6 "Out of
// space" for no room, 2 "File not writable" for a refusal (EACCES, EPERM,
// EROFS, a read-only store), else `otherwise`.
uint32_t storage_writeErrorOf(int32_t cause, uint32_t otherwise);

} // namespace yorla
