// The cloud back end: requests are served at once on the submitting thread
// (in the game, the remote storage's worker) over the cloud key-value store,
// the request path being the key. Every failure is error 7 with the store's
// text and the request's path.
#pragma once

#include <map>
#include <string>

#include "cloudkv/yl_cloudkv.h"
#include "yl_shell/user_storage.h"

namespace yorla {

class YlICloudStorage final : public RemoteStorageBroker {
public:
    // A remove stores an empty value under the key. A keep-aside copies only
    // the value the last read of the key found (ylICloud_keepAside).
    void submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) override;
    // Nothing to release.
    void closeHandle(const char*, RemoteFileHandle) override {}
    bool pumpEvents() override { return true; }
    // The cloud store's waits for its lock.
    void setWaitDeadline(int64_t steadyMillis) override;

private:
    // By key, what the last read found; touched by the submitting thread only.
    std::map<std::string, YlCloudKvObject> m_read;
};

} // namespace yorla
