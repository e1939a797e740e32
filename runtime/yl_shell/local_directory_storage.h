// The local back end: requests are served at once on the submitting thread
// (in the game, the remote storage's worker) over files in one folder: the
// application's user data folder, found and made where missing at each
// request, so that a folder that could not be made at first is used once it
// can be. No path of it is ever relative.
#pragma once

#include <cstdint>
#include <string>

#include "yl_shell/user_storage.h"

namespace yorla {

class LocalDirectoryStorage final : public RemoteStorageBroker {
public:
    // Request paths with white space first or last, or with LF, CR or NUL
    // inside, are answered "Path not found" without touching the file system.
    // A folder that cannot be found or made fails the request with its cause,
    // never as a missing file. The first request that finds the folder also
    // removes the temporary files of writes killed before their rename (tried
    // again at the next request where one cannot be removed).
    void submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) override;
    // Nothing to release.
    void closeHandle(const char*, RemoteFileHandle) override {}
    bool pumpEvents() override { return true; }

    // The folder: the per-user data folder of the application.
    void setStoragePathFromApplicationName(const char* appName);
    // The folder: this one (an absolute path), for tests.
    void setDirectory(const char* directory);
    // The folder as it is found now; false with `why` when it cannot be.
    bool findDirectory(std::string* folder, std::string* why) const;

private:
    std::string m_appName;
    std::string m_directory;
    bool m_leftoversRemoved = false; // touched by the submitting thread only
};

} // namespace yorla
