#include "yl_shell/cloud_save.h"

#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_thread.h"
#include "yl_shell/platform.h"
#include "yl_shell/remote_storage_cache.h"

#include <string>

namespace yorla {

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
        case SavegameState::Empty:
        case SavegameState::Loaded:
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

void CloudSave::finish(RemoteStorageCache& cache, CloudSaveCallback& callback) {
    // Unknown would start a look-up; nothing was read that a write could keep.
    while (state != SavegameState::Unknown) {
        SavegameState before = state;
        update(cache, callback);
        if (state != before) {
            continue;
        }
        if (pendingFile == 0) {
            return; // at rest, nothing asked for
        }
        ylThread_sleep(1);
    }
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
                RemoteFile file = cache.getEntry(pending);
                if (file.size != savegameSize) {
                    file.error = UserStorageResult::ReadError;
                    file.message = "Invalid savegame";
                }
                callback.loadFromStorage(file);
                cache.closeEntry(pending);
                pendingFile = 0;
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

void CloudSave::writeFailed(RemoteFileHandle pending, RemoteStorageCache& cache) {
    RemoteFile file = cache.getEntry(pending);
    const char* why = file.message ? file.message : "unknown error";
    ylLog_formatTrace(0, YL_LOG_ERROR, __FILE__, __LINE__, "Savegame write failed: %s", why);
    // Every later write fails the same way until one succeeds: told once.
    if (!failureTold) {
        failureTold = true;
        // Whole: the reason names the store's file, whose path may be long.
        const std::string message = std::string("Your progress could not be saved (") + why + ").";
        platform_showError(message.c_str(), false);
    }
    cache.closeEntry(pending);
    pendingFile = 0;
}

} // namespace yorla
