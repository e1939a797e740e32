// A stand-in for the platform's cloud key-value store: typed values under
// text keys, kept in memory and made durable by synchronize, which merges
// them with the store's file (this instance's unsynchronized changes win,
// everything else is re-read) and writes the file atomically. Safe to use
// from any thread.
//
// Switches stand in for the cloud's moods: the default store may be absent,
// the identity token may be absent, and synchronize may fail.
#pragma once

#include "log/yl_platform_log_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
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
    // name, which is also where the default store lives until configured.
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
// Null when the store is switched off or its directory cannot be found.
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
bool ylCloudKv_setNumber(YlCloudKvStore* store, const char* key, double value);
bool ylCloudKv_setString(YlCloudKvStore* store, const char* key, const char* text);
// Returns the value's type; none (and `out` cleared) for a missing key.
YlCloudKvType ylCloudKv_objectForKey(YlCloudKvStore* store, const char* key, YlCloudKvObject* out);

// Persists this instance's changes and takes in the file's other values.
// False when the switch fails it, when the lock stays held elsewhere for
// k_cloudKvLockWaitMillis, on an I/O error or a file of a newer format
// (the file is left as it is and nothing is lost: the changes stay pending),
// when a set was refused since the last synchronize (the accepted changes are
// persisted), or when the file was corrupt: it is then kept beside the store as
// "<file>.corrupt" (".corrupt.2", ".corrupt.3", ... when taken, so that no
// earlier copy is lost), reported with that name, and replaced by this
// instance's values (which are then persisted although false is returned).
bool ylCloudKv_synchronize(YlCloudKvStore* store);
// Why the last failed operation failed; empty after a success.
std::string ylCloudKv_lastError(YlCloudKvStore* store);
// Why the store's file can be read but not written, as the last synchronize
// found, naming the file or folder that refused; empty when it could be
// written. A lock file that cannot be opened for writing (another user's) is
// locked read-only; where it cannot be opened at all, or the folder cannot be
// written (another user's, a read-only file system), synchronize reads the
// file, keeps this instance's changes pending, writes nothing, and fails only
// when there were changes to save. The store does not log this: telling the
// player is the caller's.
std::string ylCloudKv_readOnlyReason(YlCloudKvStore* store);
std::string ylCloudKv_filePath(YlCloudKvStore* store);

// Errors go to standard error unless a function is set (null restores that).
void ylCloudKv_setLogCallback(YlPlatformLogFn fn, void* userData);

// For tests: called after the new contents are written and flushed to the
// temporary file and before it replaces the store's file.
typedef void (*YlCloudKvWriteHook)(const char* temporaryPath, void* userData);
void ylCloudKv_setWriteHook(YlCloudKvWriteHook hook, void* userData);
// For tests: stands in for read(2) where the store reads its file (null restores
// it), so that short and interrupted reads can be made to happen.
typedef ssize_t (*YlCloudKvReadFn)(int fd, void* buffer, size_t size);
void ylCloudKv_setReadFunction(YlCloudKvReadFn fn);
// For tests: stands in for open(2) where the store makes its lock file (null
// restores it), so that a lock refused by the file system can be made to happen.
typedef int (*YlCloudKvOpenFn)(const char* path, int flags, mode_t mode);
void ylCloudKv_setLockOpenFunction(YlCloudKvOpenFn fn);
// For tests: how long synchronize waits for a held lock; below 0 restores
// k_cloudKvLockWaitMillis.
void ylCloudKv_setLockWait(int millis);
