#include "yl_shell/yl_icloud.h"

#include <cstring>

#include "cloudkv/yl_cloudkv.h"
#include "yl_runtime/yl_log.h"

namespace yorla {

namespace {

int32_t syncError(YlCloudKvStore* store, DynString* why) {
    if (why) {
        const std::string text = ylCloudKv_lastError(store);
        why->assign(StringView(text.data(), text.size()));
    }
    return ICloudStatus_SyncError;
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

int32_t ylICloud_storeKeyValue(const char* key, Blob<const uint8_t> bytes, DynString* why) {
    if (!icloud_enabled.load()) {
        return ICloudStatus_NotEnabled;
    }
    YlCloudKvStore* store = ylCloudKv_defaultStore();
    if (!store) {
        return ICloudStatus_NotConnected;
    }
    // A refused set makes the synchronize fail.
    ylCloudKv_setData(store, key, bytes.data, bytes.size);
    return ylCloudKv_synchronize(store) ? ICloudStatus_Success : syncError(store, why);
}

int32_t ylICloud_loadKeyValue(const char* key, DynArray<uint8_t>* out, DynString* why) {
    if (!icloud_enabled.load()) {
        return ICloudStatus_NotEnabled;
    }
    YlCloudKvStore* store = ylCloudKv_defaultStore();
    if (!store) {
        return ICloudStatus_NotConnected;
    }
    if (!ylCloudKv_synchronize(store)) {
        return syncError(store, why);
    }
    YlCloudKvObject object;
    switch (ylCloudKv_objectForKey(store, key, &object)) {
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
    return ICloudStatus_KeyNotFound;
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
