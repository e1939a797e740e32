// The cloud key-value store in four calls, and the program-wide switch that
// allows its use. Status codes: 0 success, 1 not enabled, 2 not connected (no
// store), 3 key not found, 4 sync error.
#pragma once

#include <atomic>
#include <cstdint>

#include "cloudkv/yl_cloudkv.h"
#include "services/yl_store_stage.h"
#include "yl_core/dyn_string.h"
#include "yl_core/dynarray.h"
#include "yl_shell/user_storage.h"

namespace yorla {

// Bytes that live elsewhere.
template <class T> struct Blob {
    T* data;
    uint64_t size;
};

enum ICloudStatus : int32_t {
    ICloudStatus_Success = 0,
    ICloudStatus_NotEnabled = 1,
    ICloudStatus_NotConnected = 2,
    ICloudStatus_KeyNotFound = 3,
    ICloudStatus_SyncError = 4,
};

// False at start; read from the storage's worker thread.
extern std::atomic<bool> icloud_enabled;

// True when the store may be used: already enabled, or the device has a cloud identity.
bool ylICloud_init();
void ylICloud_shut();
// Stores the bytes under the key and synchronizes. `why` and `cause` (when
// given) receive the store's own reason and the cause (a StorageCause or an
// errno value) of a failure, and of a damaged store that the write replaced
// (kept aside, reported with success), or else of a store changed without
// its lock (StorageCause_Unlocked, with success); `stage` (when given) how far the
// write of the store's file got, as it goes. A merge combines the bytes with
// the value stored under the key when the store writes them (StorageMerge);
// its refusal fails the store with StorageCause_Newer.
int32_t ylICloud_storeKeyValue(const char* key, Blob<const uint8_t> bytes, DynString* why = nullptr,
                               int32_t* cause = nullptr, YlStoreStageCell* stage = nullptr,
                               StorageMerge merge = nullptr);
// Synchronizes, then appends the value's bytes to `out`: a number as the 8
// little-endian bytes of its double; any other type than data or number is
// logged and reported as key not found, damaged (StorageCause_WrongType,
// `why` naming the key and the store's file). A damaged store is kept aside
// and read as this program's values (at first none): `why` and `cause` (when
// given) then tell of it, as of a sync error. `found` (when given) receives
// the value found under the key, of type none for none.
int32_t ylICloud_loadKeyValue(const char* key, DynArray<uint8_t>* out, DynString* why = nullptr,
                              int32_t* cause = nullptr, YlCloudKvObject* found = nullptr);
// Copies the value under the key to the first free key "<key>.corrupt",
// ".corrupt.2", ... (none when a copy already holds the same value), and
// synchronizes; the value itself stays until the next store replaces it.
// Only the value `judged` (what a look-up found): where the key holds another
// now, nothing is copied, and the status is a sync error with cause
// StorageCause_Changed. `why` (when given) names both keys and the store's
// file on success, the store's reason on failure; `cause` as for a store. A
// copy the store would refuse (past its quota) is not made, so that nothing
// stays pending: success all the same, `why` saying the value could not be
// kept whole, and why.
int32_t ylICloud_keepAside(const char* key, const YlCloudKvObject& judged, DynString* why = nullptr,
                           int32_t* cause = nullptr);
// The store's waits for its lock give up at this time of the stores' clock
// in milliseconds; 0 lifts the limit.
void ylICloud_setWaitDeadline(int64_t steadyMillis);
// Why the store can be read but not written (its file lies in a folder the
// player cannot write), as its last synchronize found; empty when it can be
// written, or when it is not enabled or not there.
DynString ylICloud_readOnlyReason();
// "iCloud not enabled" ... for 1 to 4; "No error" for 0.
const char* ylICloud_statusText(int32_t status);

} // namespace yorla
