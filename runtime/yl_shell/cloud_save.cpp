#include "yl_shell/cloud_save.h"

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_thread.h"
#include "yl_shell/platform.h"
#include "yl_shell/remote_storage_cache.h"
#include "yl_shell/storage_fault.h"

#include <algorithm>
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

// The cause a failure is told by: the back end's, else its status code.
int32_t causeOf(const RemoteFile& file) {
    return file.cause != 0 ? file.cause : INT32_MIN + static_cast<int32_t>(file.error & 0xFFFF);
}

StorageFault faultOf(const RemoteFile& file) {
    return storage_faultOf(file.error, file.cause);
}

int64_t retryMillis(uint32_t failures) {
    int64_t wait = CloudSave::k_firstRetryMillis;
    for (uint32_t i = 1; i < failures && wait < CloudSave::k_lastRetryMillis; ++i) {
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

bool CloudSave::retryDue() const {
    return steadyMillis() >= retryAtMillis;
}

bool CloudSave::tellOnce(News news, int32_t cause) {
    const uint64_t key = uint64_t(news) << 32 | uint32_t(cause);
    if (std::find(m_told.begin(), m_told.end(), key) != m_told.end()) {
        return false;
    }
    m_told.push_back(key);
    return true;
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
            return writeDue() ? SavegameState::Saving : state;
        case SavegameState::Empty:
            return writeDue() ? SavegameState::Saving : state;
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

void CloudSave::finish(RemoteStorageCache& cache, CloudSaveCallback& callback) {
    // Unknown would start a look-up; nothing was read that a write could keep.
    if (state == SavegameState::Unknown) {
        return;
    }
    m_finishing = true;
    const int64_t deadline = steadyMillis() + finishMillis;
    // A look-up or a write waiting for the lock gives up in time for the end.
    cache.setWaitDeadline(deadline);
    bool lookedAgain = false;
    bool wroteAgain = false;
    for (;;) {
        if (pendingFile == 0) {
            if (steadyMillis() >= deadline) {
                break;
            }
            const bool atRest = state == SavegameState::Loaded || state == SavegameState::Empty;
            if (atRest && !saveRequested) {
                break; // nothing waits: no look-up, no write
            }
            if (atRest && storeUnread()) {
                if (lookedAgain) {
                    break;
                }
                lookedAgain = true; // progress waits for a store not read yet: one more look-up
                retryAtMillis = steadyMillis();
            } else if (atRest && failedWrites != 0) {
                if (wroteAgain) {
                    break;
                }
                wroteAgain = true; // a failed write is tried once more, at once
                retryAtMillis = steadyMillis();
            }
        }
        // The request in flight is waited for past the deadline: the storage's
        // waits end at it, and its worker may still use the save buffer.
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
    cache.setWaitDeadline(0);
    if (saveRequested) {
        const std::string& why = storeUnread()          ? lookUpFailure
                                 : !writeFailure.empty() ? writeFailure
                                                         : std::string("the run ended before it was written");
        ylLog_formatTrace(0, YL_LOG_ERROR, __FILE__, __LINE__, "Your progress could not be saved (%s)%s",
                          why.c_str(),
                          storeUnread() ? ": the stored progress could not be read, and nothing is written over it."
                                        : ".");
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
        case SavegameState::Saved: {
            // A store that was damaged is replaced by this write: told once.
            RemoteFile file = cache.getEntry(pending);
            if (storage_faultOf(UserStorageResult::NoError, file.cause) == StorageFault::Damaged) {
                tell(News_Damaged, file.cause,
                     "Your saved progress was damaged (" + std::string(file.detail ? file.detail : "") +
                         "); it is replaced by this save.",
                     false);
            }
            if (failedWrites != 0) {
                ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Savegame written after %u failed writes",
                                  failedWrites);
            }
            failedWrites = 0;
            writeFailure.clear();
            cache.closeEntry(pending);
            pendingFile = 0;
            break;
        }
        case SavegameState::Unknown:
        case SavegameState::Empty:
        case SavegameState::Loading:
            break;
    }
}

void CloudSave::tell(News news, int32_t cause, const std::string& message, bool error) {
    if (m_finishing) {
        // The run's boxes close with it: the log keeps the news, and what
        // could not be saved is told once as the end's last line.
        if (news == News_Damaged) {
            ylLog_formatTrace(0, YL_LOG_WARNING, __FILE__, __LINE__, "%s", message.c_str());
        }
        return;
    }
    if (!tellOnce(news, cause)) {
        return;
    }
    // Whole: the reason names the store's file, whose path may be long.
    if (error) {
        platform_showError(message.c_str(), false);
    } else {
        platform_showWarning(message.c_str());
    }
}

void CloudSave::lookUpDone(RemoteFileHandle pending, RemoteStorageCache& cache, CloudSaveCallback& callback) {
    RemoteFile file = cache.getEntry(pending);
    const StorageFault fault = faultOf(file);
    if (fault != StorageFault::None && fault != StorageFault::Missing && fault != StorageFault::Damaged) {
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
        tell(News_Unread, causeOf(file),
             "Your progress could not be read (" + lookUpFailure + "); it will not be saved until it can be.",
             false);
    } else {
        if (storeUnread()) {
            ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Savegame read after %u failed look-ups",
                              failedLookUps);
        }
        failedLookUps = 0;
        lookUpFailure.clear();
        if (fault == StorageFault::Damaged) {
            // Nothing in it can be progress: the next save replaces it.
            tell(News_Damaged, causeOf(file),
                 "Your saved progress was damaged (" + std::string(file.detail ? file.detail : file.message) +
                     "); your next save replaces it.",
                 false);
        }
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
    writeFailure = failureText(file);
    // The progress still waits to be written: tried again after a pause.
    saveRequested = true;
    ++failedWrites;
    const int64_t wait = retryMillis(failedWrites);
    retryAtMillis = steadyMillis() + wait;
    ylLog_formatTrace(0, YL_LOG_ERROR, __FILE__, __LINE__, "Savegame write failed: %s; written again in %lld ms",
                      writeFailure.c_str(), static_cast<long long>(wait));
    tell(News_Unsaved, causeOf(file), "Your progress could not be saved (" + writeFailure + "); it is tried again.",
         true);
    cache.closeEntry(pending);
    pendingFile = 0;
}

} // namespace yorla
