#include "yl_shell/yl_icloud.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cloudkv/yl_cloudkv.h"
#include "services/yl_store_files.h"
#include "yl_runtime/yl_log.h"
#include "yl_shell/storage_fault.h"

namespace yorla {

namespace {

// The store's last failure as a StorageCause or an errno value, and its text.
int32_t lastCause(YlCloudKvStore* store, DynString* why) {
    if (why) {
        const std::string text = ylCloudKv_lastError(store);
        why->assign(StringView(text.data(), text.size()));
    }
    const YlCloudKvFault fault = ylCloudKv_lastFault(store);
    switch (fault.kind) {
        case YlCloudKvFailure::none:
            return StorageCause_None;
        case YlCloudKvFailure::lockBusy:
            return StorageCause_LockBusy;
        case YlCloudKvFailure::damaged:
            return StorageCause_Undecodable;
        case YlCloudKvFailure::newer:
            return StorageCause_Newer;
        case YlCloudKvFailure::system:
            return fault.error > 0 ? fault.error : EIO;
        case YlCloudKvFailure::refusedSet:
            return StorageCause_RefusedSet;
        case YlCloudKvFailure::switchedOff:
            return StorageCause_SwitchedOff;
        case YlCloudKvFailure::readOnly:
            return StorageCause_ReadOnly;
        case YlCloudKvFailure::noFolder:
            return StorageCause_NoFolder;
        case YlCloudKvFailure::mergeRefused:
            // A write's merge refuses only a stored value of a newer form.
            return StorageCause_Newer;
        case YlCloudKvFailure::damagedValue:
            // Kept aside by the store, as a damaged file is.
            return StorageCause_Undecodable;
        case YlCloudKvFailure::lockLost:
            return StorageCause_LockLost;
    }
    return EIO;
}

void setCause(int32_t* out, int32_t cause) {
    if (out) {
        *out = cause;
    }
}

// A value's bytes as a read hands them over: a number as its double's 8 bytes.
std::vector<uint8_t> bytesOf(const YlCloudKvObject& object) {
    switch (object.type) {
        case YlCloudKvType::number: {
            std::vector<uint8_t> bytes(sizeof(object.number));
            memcpy(bytes.data(), &object.number, bytes.size());
            return bytes;
        }
        case YlCloudKvType::data:
            return object.bytes;
        default:
            return {};
    }
}

// The store's form of a write's merge. A value of another type than data or
// number (a text) is damaged, as a look-up finds it.
YlCloudKvMerge storeMerge(StorageMerge merge) {
    if (!merge) {
        return {};
    }
    return [merge](const YlCloudKvObject& stored, YlCloudKvObject* mine, std::string* why) {
        if (stored.type != YlCloudKvType::data && stored.type != YlCloudKvType::number) {
            *why = "a text, not data";
            return YlCloudKvMergeResult::damaged;
        }
        const std::vector<uint8_t> bytes = bytesOf(stored);
        switch (merge(bytes.empty() ? nullptr : bytes.data(), bytes.size(), mine->bytes.data(),
                      mine->bytes.size(), why)) {
            case StorageFault::None:
                return YlCloudKvMergeResult::merged;
            case StorageFault::Damaged:
                return YlCloudKvMergeResult::damaged;
            default:
                return YlCloudKvMergeResult::refused;
        }
    };
}

} // namespace

std::atomic<bool> icloud_enabled{false};

bool ylICloud_init() {
    if (icloud_enabled.load()) {
        return true;
    }
    if (!ylCloudKv_hasIdentityToken()) {
        return false;
    }
    icloud_enabled.store(true);
    return true;
}

void ylICloud_shut() {
    icloud_enabled.store(false);
}

namespace {

// The default store with what other processes stored meanwhile, or the status
// that ends the request. A damaged file was kept aside and replaced: what the
// store holds now is read.
int32_t synchronizedStore(YlCloudKvStore** store, DynString* why, int32_t* cause) {
    setCause(cause, StorageCause_None);
    if (!icloud_enabled.load()) {
        return ICloudStatus_NotEnabled;
    }
    *store = ylCloudKv_defaultStore();
    if (!*store) {
        return ICloudStatus_NotConnected;
    }
    if (!ylCloudKv_synchronize(*store)) {
        const int32_t failure = lastCause(*store, why);
        setCause(cause, failure);
        if (failure != StorageCause_Undecodable) {
            return ICloudStatus_SyncError;
        }
    }
    return ICloudStatus_Success;
}

} // namespace

int32_t ylICloud_storeKeyValue(const char* key, Blob<const uint8_t> bytes, DynString* why, int32_t* cause,
                               YlStoreStageCell* stage, StorageMerge merge) {
    setCause(cause, StorageCause_None);
    if (!icloud_enabled.load()) {
        return ICloudStatus_NotEnabled;
    }
    YlCloudKvStore* store = ylCloudKv_defaultStore();
    if (!store) {
        return ICloudStatus_NotConnected;
    }
    // A refused set makes the synchronize fail.
    ylCloudKv_setDataMerged(store, key, bytes.data, bytes.size, storeMerge(merge));
    if (ylCloudKv_synchronize(store, stage)) {
        // Stored where no lock can be had: said, for the player to be told what that risks.
        if (const std::string unlocked = ylCloudKv_unlockedReason(store); !unlocked.empty()) {
            setCause(cause, StorageCause_Unlocked);
            if (why) {
                why->assign(StringView(unlocked.data(), unlocked.size()));
            }
        }
        return ICloudStatus_Success;
    }
    const int32_t failure = lastCause(store, why);
    setCause(cause, failure);
    // A damaged file is kept aside and replaced by the values, this one with them.
    return failure == StorageCause_Undecodable ? ICloudStatus_Success : ICloudStatus_SyncError;
}

int32_t ylICloud_loadKeyValue(const char* key, DynArray<uint8_t>* out, DynString* why, int32_t* cause,
                              YlCloudKvObject* found) {
    if (found) {
        *found = YlCloudKvObject{};
    }
    YlCloudKvStore* store = nullptr;
    if (const int32_t status = synchronizedStore(&store, why, cause); status != ICloudStatus_Success) {
        return status;
    }
    YlCloudKvObject object;
    const YlCloudKvType type = ylCloudKv_objectForKey(store, key, &object);
    if (found) {
        *found = object;
    }
    switch (type) {
        case YlCloudKvType::none:
            return ICloudStatus_KeyNotFound;
        case YlCloudKvType::number: {
            static_assert(sizeof(double) == 8 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
            uint8_t bytes[8];
            memcpy(bytes, &object.number, sizeof(bytes));
            out->add(bytes, sizeof(bytes));
            return ICloudStatus_Success;
        }
        case YlCloudKvType::data:
            if (!object.bytes.empty()) {
                out->add(object.bytes.data(), static_cast<uint32_t>(object.bytes.size()));
            }
            return ICloudStatus_Success;
        case YlCloudKvType::other:
            break;
    }
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Unexcepted object type for key '%s'", key);
    // No value a request takes: damaged, to be kept aside and replaced.
    setCause(cause, StorageCause_WrongType);
    if (why) {
        const std::string text =
            std::string(key) + " in " + ylCloudKv_filePath(store) + " holds a text, not data";
        why->assign(StringView(text.data(), text.size()));
    }
    return ICloudStatus_KeyNotFound;
}

int32_t ylICloud_keepAside(const char* key, const YlCloudKvObject& judged, DynString* why, int32_t* cause) {
    // Synchronized first: a copy another process kept meanwhile is not overwritten.
    YlCloudKvStore* store = nullptr;
    if (const int32_t status = synchronizedStore(&store, why, cause); status != ICloudStatus_Success) {
        return status;
    }
    YlCloudKvObject value;
    const YlCloudKvType type = ylCloudKv_objectForKey(store, key, &value);
    if (type == YlCloudKvType::none && judged.type == YlCloudKvType::none) {
        return ICloudStatus_KeyNotFound;
    }
    if (type != judged.type || memcmp(&value.number, &judged.number, sizeof(value.number)) != 0 ||
        value.bytes != judged.bytes) {
        // Another program's save since the look-up is no damaged value.
        setCause(cause, StorageCause_Changed);
        if (why) {
            const std::string text = std::string(key) + " in " + ylCloudKv_filePath(store) +
                                     " changed since it was read: it is left as it is, to be read again";
            why->assign(StringView(text.data(), text.size()));
        }
        return ICloudStatus_SyncError;
    }
    for (unsigned number = 1; number != 0; ++number) {
        const std::string aside = ylStore_asideName(key, number);
        YlCloudKvObject other;
        const YlCloudKvType type = ylCloudKv_objectForKey(store, aside.c_str(), &other);
        const bool same = type == value.type && other.number == value.number && other.bytes == value.bytes;
        if (type != YlCloudKvType::none && !same) {
            continue;
        }
        const std::string where = std::string(key) + " in " + ylCloudKv_filePath(store);
        std::string kept = where + " is kept as " + aside;
        const std::string refusal =
            type == YlCloudKvType::none ? ylCloudKv_refusalOf(store, aside.c_str(), value) : "";
        if (!refusal.empty()) {
            // A copy the store refuses (past its quota) must not keep the
            // damaged value from being replaced: told, and the next save
            // writes over it.
            kept = where + " could not be kept whole (" + refusal + ")";
        } else if (type == YlCloudKvType::none) {
            // Whole: a text may hold a NUL.
            ylCloudKv_setObject(store, aside.c_str(), value);
            if (!ylCloudKv_synchronize(store)) {
                setCause(cause, lastCause(store, why));
                return ICloudStatus_SyncError;
            }
        }
        if (why) {
            why->assign(StringView(kept.data(), kept.size()));
        }
        return ICloudStatus_Success;
    }
    return ICloudStatus_SyncError;
}

void ylICloud_setWaitDeadline(int64_t steadyMillis) {
    ylCloudKv_setWaitDeadline(steadyMillis);
}

DynString ylICloud_readOnlyReason() {
    YlCloudKvStore* store = icloud_enabled.load() ? ylCloudKv_defaultStore() : nullptr;
    if (!store) {
        return DynString();
    }
    const std::string why = ylCloudKv_readOnlyReason(store);
    return DynString(why.data(), why.data() + why.size());
}

const char* ylICloud_statusText(int32_t status) {
    switch (status) {
        case ICloudStatus_Success:
            return "No error";
        case ICloudStatus_NotEnabled:
            return "iCloud not enabled";
        case ICloudStatus_NotConnected:
            return "iCloud not connected";
        case ICloudStatus_KeyNotFound:
            return "iCloud key not found";
        default:
            return "iCloud sync error";
    }
}

} // namespace yorla
