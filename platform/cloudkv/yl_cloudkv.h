// A stand-in for the platform's cloud key-value store: typed values under
// text keys, kept in memory and made durable by synchronize, which merges
// them with the store's file (this instance's unsynchronized changes win,
// everything else is re-read) and writes the file atomically. Every system
// call goes through the save stores' fault seam (services/yl_store_files.h),
// and the lock's waits count on their clock (services/yl_clock.h). Safe to
// use from any thread.
//
// Switches stand in for the cloud's moods: the default store may be absent,
// the identity token may be absent, and synchronize may fail.
#pragma once

#include "log/yl_platform_log_types.h"
#include "services/yl_store_stage.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class YlCloudKvType : uint8_t { none = 0, data = 1, number = 2, other = 3 };

struct YlCloudKvObject {
    YlCloudKvType type = YlCloudKvType::none;
    double number = 0.0;
    std::vector<uint8_t> bytes; // data; the text of an other value
};

// The platform's quota.
constexpr size_t k_cloudKvMaxKeyBytes = 64;
constexpr size_t k_cloudKvMaxKeys = 1024;
constexpr size_t k_cloudKvMaxTotalBytes = 1u << 20; // keys and values together

// How long synchronize waits for the lock that another instance or process
// holds before it fails (the changes stay pending for the next one).
constexpr int k_cloudKvLockWaitMillis = 2000;

// The store's file inside the configured directory.
inline constexpr char k_cloudKvFileName[] = "cloudkv.store";

struct YlCloudKvStore;

struct YlCloudKvConfig {
    // The store's directory; null: the user data directory under the program's
    // name, which is also where the default store lives until configured. That
    // one is found (and made) again at each synchronize.
    const char* directory = nullptr;
    bool storeAvailable = true;
    bool identityAvailable = true;
    bool failSync = false;
};

// Replaces the process-wide configuration and the default store (which reads
// the file again). A replaced default store stays valid until the program
// ends, so a thread still holding it is safe. Null resets to no store and no
// identity.
void ylCloudKv_configure(const YlCloudKvConfig* config);
// Null when the store is switched off. A default store whose folder cannot
// be found or made is there all the same: its synchronize says why.
YlCloudKvStore* ylCloudKv_defaultStore();
bool ylCloudKv_hasIdentityToken();
void ylCloudKv_setStoreAvailable(bool available);
void ylCloudKv_setIdentityAvailable(bool available);
// While on, synchronize fails for every store without touching its file.
void ylCloudKv_setSyncFailure(bool fail);

// An instance over the file at `filePath`, loaded from it. A file that cannot
// be read leaves the instance empty and its error set.
YlCloudKvStore* ylCloudKv_open(const char* filePath);
// Default stores, current or replaced, are never closed (an error is logged).
void ylCloudKv_close(YlCloudKvStore* store);

// Setting replaces the value and its type. Refused (false, error set) for an
// empty or too long key or when the quota would be exceeded; the next
// synchronize then fails too, saying why.
bool ylCloudKv_setData(YlCloudKvStore* store, const char* key, const void* bytes, size_t size);
// What a merge made of the file's value of its key.
enum class YlCloudKvMergeResult : uint8_t {
    merged,  // `mine` holds what is written
    refused, // the file's value stands (`why` says why), and synchronize fails (mergeRefused)
    damaged, // the file's value is no value of the key's (`why` says why): it is kept under the first free
             // key "<key>.corrupt", ".corrupt.2", ... in the same write that puts `mine` under the key
             // (damagedValue); or, where the quota would refuse the copy, not kept (damagedValue all the
             // same); or nowhere new, and nothing said, where such a key holds it already
};
// Combines the value the file holds under a key with this instance's change
// of it, when synchronize writes the change under the store's lock (another
// instance or process may have written the key meanwhile): `mine` is merged
// in place.
using YlCloudKvMerge = std::function<YlCloudKvMergeResult(const YlCloudKvObject& stored,
                                                          YlCloudKvObject* mine, std::string* why)>;
// As ylCloudKv_setData, the change merged at the next synchronize with the
// file's value of the key, where it holds one. A later set of the key drops
// the merge.
bool ylCloudKv_setDataMerged(YlCloudKvStore* store, const char* key, const void* bytes, size_t size,
                             YlCloudKvMerge merge);
bool ylCloudKv_setNumber(YlCloudKvStore* store, const char* key, double value);
bool ylCloudKv_setString(YlCloudKvStore* store, const char* key, const char* text);
// The value as a read found it, whole (a text with a NUL inside too); one of
// type none is refused.
bool ylCloudKv_setObject(YlCloudKvStore* store, const char* key, const YlCloudKvObject& object);
// Why a set of the value under the key would be refused now (the key, the
// quota), as the set would say; empty where it would be taken. Sets nothing,
// and the next synchronize does not learn of it.
std::string ylCloudKv_refusalOf(YlCloudKvStore* store, const char* key, const YlCloudKvObject& object);
// Returns the value's type; none (and `out` cleared) for a missing key.
YlCloudKvType ylCloudKv_objectForKey(YlCloudKvStore* store, const char* key, YlCloudKvObject* out);

// Persists this instance's changes and takes in the file's other values.
// False when the switch fails it, when the lock stays held elsewhere for
// k_cloudKvLockWaitMillis (or past the wait deadline), on an I/O error or a file of a newer format
// (the file is left as it is and nothing is lost: the changes stay pending),
// when a set was refused since the last synchronize (the accepted changes are
// persisted), or when the file was corrupt: it is then kept beside the store as
// "<file>.corrupt" (".corrupt.2", ".corrupt.3", ... when taken, so that no
// earlier copy is lost), reported with that name, and replaced by this
// instance's values (which are then persisted although false is returned).
// The first synchronize of an instance that holds the lock also removes the
// temporary files writes killed before their rename left (this build's
// "<file>.<digits>-<digits>.tmp" and earlier builds' "<file>.tmp", regular
// files only); one that cannot be removed is left. Where no lock can be had
// (the file system takes none: the lock answers EBADF, ENOLCK or EOPNOTSUPP;
// the lock file is another user's, neither writable nor readable), it goes
// on without it, as ylCloudKv_unlockedReason says: its write still replaces
// the file by a rename, temporary files are left (they may be another
// write's), and the reason is logged once per instance. What lies at the
// file's name or the lock file's and is no regular file (a folder, a FIFO,
// links that loop; at the lock file's, any link) is never opened: the file
// is damaged, the lock file kept aside and made anew. Where the lock file
// was removed while held (its name names another file, or none, before the
// write replaces the store), the lock is taken again and the file read and
// merged again, k_ylStoreLockTakings times at most (then lockLost, nothing
// written). How far its write of the file got goes to `stage` (when given)
// as it goes.
bool ylCloudKv_synchronize(YlCloudKvStore* store, YlStoreStageCell* stage = nullptr);
// Why the last failed operation failed; empty after a success.
std::string ylCloudKv_lastError(YlCloudKvStore* store);

enum class YlCloudKvFailure : uint8_t {
    none = 0,    // the last operation succeeded
    lockBusy,    // the lock stayed held elsewhere past the wait (or past the wait deadline)
    damaged,     // the file was damaged (undecodable, empty, too big): kept aside as "<file>.corrupt..."
                 // and replaced by this instance's values (synchronize returned false, the values stand);
                 // after ylCloudKv_open, which sets nothing aside, it is where it was
    newer,       // the file has a newer format: left as it is
    system,      // a system call failed; its errno is the fault's `error`
    refusedSet,  // a set was refused since the last synchronize (key, quota)
    switchedOff, // ylCloudKv_setSyncFailure
    readOnly,    // the folder or the lock file refuses writes: changes kept but not saved
    noFolder,    // the default store's folder cannot be found (no program name, no home)
    mergeRefused, // a change's merge refused it: the file's value stands (the other changes are persisted)
    damagedValue, // a change's merge found the file's value of its key damaged: kept under another key
                  // (asidePath: that key; empty where it could not be kept), and replaced by the change
                  // (synchronize returned false, the values stand)
    lockLost,     // the lock file was removed while held, at each taking: nothing written, the changes
                  // stay pending
};

struct YlCloudKvFault {
    YlCloudKvFailure kind = YlCloudKvFailure::none;
    int error = 0;         // errno for system (and for readOnly: the refusal's errno); else 0
    std::string asidePath; // damaged: where the damaged file was kept; damagedValue: the key the value was
                           // kept under; else empty
};

// The kind of the last failed operation of this store, beside ylCloudKv_lastError's
// text; kind none after a success. A short read (the file ends before its size) is
// system with EIO; a damaged file that could not be moved aside (nor, in a folder
// that refuses writes, be moved at all) is system with that errno, nothing replaced.
// Where refusals and another failure come together, the other failure's kind wins; a
// refused merge wins over a damaged value's.
YlCloudKvFault ylCloudKv_lastFault(YlCloudKvStore* store);

// Why the store's file can be read but not written, as the last synchronize
// found, naming the file or folder that refused; empty when it could be
// written. A lock file that cannot be opened for writing (another user's) is
// locked read-only (where it cannot be opened at all, synchronize goes on
// without the lock); where no lock file is there and the folder refuses one,
// or the folder cannot be written (another user's, a read-only file system),
// synchronize reads the file, keeps this instance's changes pending, writes
// nothing, and fails only when there were changes to save. The store does not
// log this: telling the player is the caller's.
std::string ylCloudKv_readOnlyReason(YlCloudKvStore* store);
// Why the last synchronize went on without the store's lock (its file
// system takes none, or its lock file may be neither written nor read),
// naming the lock file; empty where it held the lock or stopped before it.
std::string ylCloudKv_unlockedReason(YlCloudKvStore* store);
std::string ylCloudKv_filePath(YlCloudKvStore* store);

// Errors go to standard error unless a function is set (null restores that).
void ylCloudKv_setLogCallback(YlPlatformLogFn fn, void* userData);

// For tests: called after the new contents are written and flushed to the
// temporary file and before it replaces the store's file.
typedef void (*YlCloudKvWriteHook)(const char* temporaryPath, void* userData);
void ylCloudKv_setWriteHook(YlCloudKvWriteHook hook, void* userData);

// For tests: how long synchronize waits for a held lock; below 0 restores
// k_cloudKvLockWaitMillis.
void ylCloudKv_setLockWait(int millis);
// No lock wait runs past this time of the stores' clock (services/yl_clock.h) in milliseconds (0:
// none, the default): a wait running or started later gives up at it (lockBusy, text as for a wait
// that ran out, with the time actually waited). For the run's end, which must finish in a bounded
// time whatever the store does.
void ylCloudKv_setWaitDeadline(int64_t steadyMillis);
