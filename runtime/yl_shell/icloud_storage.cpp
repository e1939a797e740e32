/*
 * Turns each storage request into one call on the cloud key-value store and reports the outcome
 * through the callback before returning. The status, cause and reason text of that call are folded
 * into a single UserStorageResult. A read also leaves what it found in m_read, which a later
 * keep-aside of the same path uses up.
 */
#include "yl_shell/icloud_storage.h"

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/storage_fault.h"
#include "yl_shell/yl_icloud.h"

namespace yorla {

void YlICloudStorage::submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) {
    DynArray<uint8_t> bytes(ylMemory_scratchAllocator());
    DynString why;
    int32_t cause = 0;
    int32_t status;
    switch (request.operation) {
        case UserStorage::Write:
            status = ylICloud_storeKeyValue(
                request.path, Blob<const uint8_t>{static_cast<const uint8_t*>(request.data), request.size}, &why,
                &cause, request.stage, request.merge);
            break;
        case UserStorage::Remove:
            status = ylICloud_storeKeyValue(request.path, Blob<const uint8_t>{nullptr, 0}, &why, &cause);
            break;
        case UserStorage::Read: {
            YlCloudKvObject found;
            status = ylICloud_loadKeyValue(request.path, &bytes, &why, &cause, &found);
            // Stored whatever the status was, so a failed read also replaces the earlier finding
            // for this key.
            m_read[request.path] = std::move(found);
            break;
        }
        case UserStorage::KeepAside: {
            const auto read = m_read.find(request.path);
            // With no read before it, an empty object is passed. The finding is erased even when
            // the call fails, so it serves one keep-aside only.
            status = ylICloud_keepAside(request.path, read != m_read.end() ? read->second : YlCloudKvObject{},
                                        &why, &cause);
            m_read.erase(request.path);
            break;
        }
        default:
            ylErr_callFatalHandler(__FILE__, __LINE__, "Invalid storage operation %u", request.operation);
    }
    UserStorageResult result{};
    result.handle = request.handle;
    result.operation = request.operation;
    result.message = ylICloud_statusText(status);
    // A damaged store that was kept aside and replaced is told beside the outcome.
    result.cause = status == ICloudStatus_KeyNotFound && cause == 0 ? StorageCause_Missing : cause;
    // The detail points into a local string, as the data below points into a local array: both end
    // with this call, so the callback has to copy what it keeps.
    result.detail = why.length != 0 ? why.data : nullptr;
    if (status != ICloudStatus_Success) {
        result.error = UserStorageResult::UnknownError;
        result.path = request.path;
    } else if (!bytes.empty()) {
        // Only a read fills the array; a success without bytes leaves the size 0 and the data
        // null.
        result.size = bytes.count();
        result.data = bytes.data();
    }
    callback->operationCompleted(result);
}

void YlICloudStorage::setWaitDeadline(int64_t steadyMillis) {
    ylICloud_setWaitDeadline(steadyMillis);
}

} // namespace yorla
