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
    StorageCause_Empty = -2,       // a stored file of no bytes, where it lies
    StorageCause_Undecodable = -3, // a store file that is not the store's format, kept aside by the back end
    StorageCause_Newer = -4,       // a store of a newer format than this program reads
    StorageCause_LockBusy = -5,    // another process held the store's lock past the wait
    StorageCause_ShortRead = -6,   // the file ended before its size
    StorageCause_Changed = -7,     // the file changed while read (for a keep-aside: since its look-up)
    StorageCause_SwitchedOff = -8, // the store's synchronization is switched off
    StorageCause_RefusedSet = -9,  // the store refused the value (its key, its quota)
    StorageCause_ReadOnly = -10,   // the store's folder refuses writes
    StorageCause_NoFolder = -12,   // the store's folder cannot be found (no home folder, no program name)
    StorageCause_TooLarge = -13,   // a stored file past what a read of it takes: no savegame, kept aside
    StorageCause_WrongType = -14,  // a stored value of a type no request takes (a text): kept aside
    StorageCause_NotRegular = -15, // no regular file where the stored one lies (a FIFO, a folder): never read, kept aside
    // A change made without the store's lock, on a file system that takes
    // none: it ended as its error code says, and two games saving at once
    // there can lose progress.
    StorageCause_Unlocked = -16,
    // The store's lock file was removed while the write held its lock, each
    // time it was taken: nothing was written (another game may hold a lock of
    // its own on a fresh file).
    StorageCause_LockLost = -17,
};

enum class StorageFault : uint32_t {
    None = 0,
    Missing, // nothing stored: a new player
    // What is stored cannot be a value (no bytes, not the store's format,
    // too large, of another type): kept aside, and replaced by the next write.
    Damaged,
    // A store of a newer format: never written over, and not looked up again
    // (this program will not read it).
    Newer,
    // May pass (a lock's wait, EIO, ENOMEM, no room, a short read): tried
    // again after a growing pause.
    Passing,
    // The store refuses the request there (a folder or file of another user,
    // a read-only file system, a name too long, a file past the process's
    // size limit): tried again only when the player's progress asks for a
    // save anew, and once at the run's end.
    Refused,
};

// The class of a cause; a cause of 0 (or StorageCause_Unlocked) is classed by the result's error code
// (UserStorageResult::Error): none for 0, missing for "Path not found",
// passing for any other.
StorageFault storage_faultOf(uint32_t error, int32_t cause);
// The error code a write that failed for this cause reports: 6 "Out of
// space" for no room, 2 "File not writable" for a refusal (EACCES, EPERM,
// EROFS, a read-only store), else `otherwise`.
uint32_t storage_writeErrorOf(int32_t cause, uint32_t otherwise);

} // namespace yorla
