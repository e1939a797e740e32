#include "yl_shell/cloud_save.h"

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_thread.h"
#include "yl_shell/platform.h"
#include "yl_shell/remote_storage_cache.h"
#include "yl_shell/yl_icloud.h"

#include <chrono>
#include <cstring>
#include <string>

namespace yorla {

namespace {

int64_t steadyMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The status text, and the store's own reason after it where it gave one.
std::string failureText(const RemoteFile& file) {
    std::string text = file.message ? file.message : "unknown error";
    if (file.detail && file.detail[0]) {
        text += ": ";
        text += file.detail;
    }
    return text;
}

// A stored value, or the answer that there is none (a new player), is a read
// of the store; any other failure may pass and says nothing of what is stored.
bool lookUpRead(const RemoteFile& file) {
    if (file.error == UserStorageResult::NoError || file.error == UserStorageResult::PathNotFound) {
        return true;
    }
    return file.error == UserStorageResult::UnknownError && file.message &&
           strcmp(file.message, ylICloud_statusText(ICloudStatus_KeyNotFound)) == 0;
}

int64_t retryMillis(uint32_t failedLookUps) {
    int64_t wait = CloudSave::k_firstRetryMillis;
    for (uint32_t i = 1; i < failedLookUps && wait < CloudSave::k_lastRetryMillis; ++i) {
        wait *= 2;
    }
    return wait < CloudSave::k_lastRetryMillis ? wait : CloudSave::k_lastRetryMillis;
}

} // namespace

bool CloudSave::s_savegameIgnored = false;
bool CloudSave::s_progressReset = false;

const char* savegameState_name(SavegameState state) {
    switch (state) {
        case SavegameState::Unknown:
            return "Unknown";
        case SavegameState::Looking:
            return "Looking";
        case SavegameState::Empty:
            return "Empty";
        case SavegameState::Loading:
            return "Loading";
        case SavegameState::Loaded:
            return "Loaded";
        case SavegameState::Saving:
            return "Saving";
        case SavegameState::Saved:
            return "Saved";
    }
    return "<Invalid SavegameState>";
}

bool CloudSave::isReadingAllowed() const {
    return static_cast<uint32_t>(state) > static_cast<uint32_t>(SavegameState::Looking);
}

SavegameState CloudSave::nextState(RemoteStorageCache& cache) const {
    switch (state) {
        case SavegameState::Unknown:
            if (s_savegameIgnored) {
                return SavegameState::Empty;
            }
            return s_progressReset ? SavegameState::Saving : SavegameState::Looking;
        case SavegameState::Looking:
            return SavegameState::Loading;
        case SavegameState::Loading:
            return cache.getEntry(RemoteFileHandle{pendingFile}).done ? SavegameState::Loaded : state;
        case SavegameState::Loaded:
            // Nothing is written over a store that was not read.
            if (storeUnread()) {
                return retryDue() ? SavegameState::Looking : state;
            }
            return saveRequested ? SavegameState::Saving : state;
        case SavegameState::Empty:
            return saveRequested ? SavegameState::Saving : state;
        case SavegameState::Saving: {
            // A failed write is not a save: the machine goes back to Loaded.
            RemoteFile file = cache.getEntry(RemoteFileHandle{pendingFile});
            if (!file.done) {
                return state;
            }
            return file.error == UserStorageResult::NoError ? SavegameState::Saved : SavegameState::Loaded;
        }
        case SavegameState::Saved:
            return SavegameState::Loaded;
    }
    return state;
}

void CloudSave::update(RemoteStorageCache& cache, CloudSaveCallback& callback) {
    SavegameState next = nextState(cache);
    if (next == state) {
        return;
    }
    SavegameState from = state;
    state = next;
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Savegame state changed from %s to %s",
                      savegameState_name(from), savegameState_name(next));
    enter(from, cache, callback);
}

bool CloudSave::retryDue() const {
    return steadyMillis() >= retryAtMillis;
}

void CloudSave::finish(RemoteStorageCache& cache, CloudSaveCallback& callback) {
    m_finishing = true;
    bool lastLookUp = false;
    // Unknown would start a look-up; nothing was read that a write could keep.
    while (state != SavegameState::Unknown) {
        // Progress waits for a store not read yet: one more look-up before the end.
        if (state == SavegameState::Loaded && storeUnread() && saveRequested && !lastLookUp) {
            lastLookUp = true;
            retryAtMillis = steadyMillis();
        }
        SavegameState before = state;
        update(cache, callback);
        if (state != before) {
            continue;
        }
        if (pendingFile == 0) {
            break; // at rest
        }
        ylThread_sleep(1);
    }
    if (storeUnread() && saveRequested) {
        ylLog_formatTrace(0, YL_LOG_ERROR, __FILE__, __LINE__,
                          "Your progress could not be saved (%s): the stored progress could not be read, and "
                          "nothing is written over it.",
                          lookUpFailure.c_str());
    }
    m_finishing = false;
}

void CloudSave::enter(SavegameState from, RemoteStorageCache& cache, CloudSaveCallback& callback) {
    RemoteFileHandle pending{pendingFile};
    switch (state) {
        case SavegameState::Looking:
            pendingFile = cache.readFile(fileName).value;
            break;
        case SavegameState::Loaded:
            if (from == SavegameState::Saving) {
                writeFailed(pending, cache);
            } else if (from == SavegameState::Loading) {
                lookUpDone(pending, cache, callback);
            }
            break;
        case SavegameState::Saving:
            if (from == SavegameState::Unknown) {
                callback.resetProgress();
                pendingFile = cache.removeFile(fileName).value;
            } else {
                if (savegameSize > k_maxSavegameSize) {
                    ylErr_callFatalHandler(__FILE__, __LINE__, "Savegame of %llu bytes exceeds %llu bytes",
                                           static_cast<unsigned long long>(savegameSize),
                                           static_cast<unsigned long long>(k_maxSavegameSize));
                }
                callback.saveToStorage(saveBuffer, savegameSize);
                // Captured: a request made from now on leads to the next write.
                saveRequested = false;
                pendingFile = cache.writeFile(fileName, saveBuffer, savegameSize).value;
            }
            break;
        case SavegameState::Saved:
            failureTold = false;
            cache.closeEntry(pending);
            pendingFile = 0;
            break;
        case SavegameState::Unknown:
        case SavegameState::Empty:
        case SavegameState::Loading:
            break;
    }
}

void CloudSave::lookUpDone(RemoteFileHandle pending, RemoteStorageCache& cache, CloudSaveCallback& callback) {
    RemoteFile file = cache.getEntry(pending);
    if (!lookUpRead(file)) {
        ++failedLookUps;
        lookUpFailure = failureText(file);
        const int64_t wait = retryMillis(failedLookUps);
        retryAtMillis = steadyMillis() + wait;
        ylLog_formatTrace(
            0, YL_LOG_WARNING, __FILE__, __LINE__,
            "Savegame look-up failed (%s): nothing is written over the stored progress until it is "
            "read; looked up again in %lld ms",
            lookUpFailure.c_str(), static_cast<long long>(wait));
        // The application goes on with the progress it has; later failures
        // change nothing for it.
        if (failedLookUps == 1) {
            callback.loadFromStorage(file);
        }
        if (!unreadTold && !m_finishing) {
            unreadTold = true;
            // Whole: the reason names the store's file, whose path may be long.
            const std::string message = "Your progress could not be read (" + lookUpFailure +
                                        "); it will not be saved until it can be.";
            platform_showWarning(message.c_str());
        }
    } else {
        if (storeUnread()) {
            ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Savegame read after %u failed look-ups",
                              failedLookUps);
        }
        failedLookUps = 0;
        lookUpFailure.clear();
        if (file.size != savegameSize) {
            file.error = UserStorageResult::ReadError;
            file.message = "Invalid savegame";
        }
        // A save asked for before the store was read holds the player's latest.
        if (saveRequested) {
            callback.mergeFromStorage(file);
        } else {
            callback.loadFromStorage(file);
        }
    }
    cache.closeEntry(pending);
    pendingFile = 0;
}

void CloudSave::writeFailed(RemoteFileHandle pending, RemoteStorageCache& cache) {
    RemoteFile file = cache.getEntry(pending);
    const std::string why = failureText(file);
    ylLog_formatTrace(0, YL_LOG_ERROR, __FILE__, __LINE__, "Savegame write failed: %s", why.c_str());
    // Whole: the reason names the store's file, whose path may be long.
    const std::string message = "Your progress could not be saved (" + why + ").";
    if (m_finishing) {
        // The run's boxes close with it: the log keeps the news.
        ylLog_formatTrace(0, YL_LOG_ERROR, __FILE__, __LINE__, "%s", message.c_str());
    } else if (!failureTold) {
        // Every later write fails the same way until one succeeds: told once.
        failureTold = true;
        platform_showError(message.c_str(), false);
    }
    cache.closeEntry(pending);
    pendingFile = 0;
}

} // namespace yorla
