#include "yl_shell/cloud_save.h"

#include "services/yl_clock.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_shell/platform.h"
#include "yl_shell/remote_storage_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace yorla {

namespace {

enum FailureKind : uint32_t { Failure_LookUp = 1, Failure_Write = 2 };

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

// A lock held elsewhere told with how long the run's end waited for it
// (`waited`, from when the run was asked to end), where the request's own
// wait ("...; waited N ms", the text's end) began later and says less.
std::string withEndsWait(const std::string& text, int64_t waited) {
    static const std::string k_waited = "; waited ";
    static const std::string k_unit = " ms";
    const size_t at = text.rfind(k_waited);
    if (at == std::string::npos || !text.ends_with(k_unit)) {
        return text;
    }
    const size_t digits = at + k_waited.size();
    const std::string told = text.substr(digits, text.size() - k_unit.size() - digits);
    if (told.empty() || told.size() > 18 || told.find_first_not_of("0123456789") != std::string::npos ||
        std::stoll(told) >= waited) {
        return text;
    }
    return text.substr(0, digits) + std::to_string(waited) + k_unit;
}

// Takes the alerts down (their news no longer holds), and forgets them.
void withdrawAll(std::vector<uint64_t>& alerts) {
    for (const uint64_t alert : alerts) {
        platform_withdrawAlert(alert);
    }
    alerts.clear();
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

StorageFault CloudSaveCallback::holdsProgress(const void*, uint64_t size, uint64_t savegameSize, std::string* why) {
    if (size == savegameSize) {
        return StorageFault::None;
    }
    *why = std::to_string(size) + " bytes, where a savegame has " + std::to_string(savegameSize);
    return StorageFault::Damaged;
}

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
    return m_tryNow || ylClock_steadyMillis() >= retryAtMillis;
}

bool CloudSave::lookUpDue() const {
    switch (lookUpFault) {
        case StorageFault::Newer:
            return false; // this program will not read it
        case StorageFault::Refused:
            return m_tryNow || saveRequested;
        default:
            return retryDue();
    }
}

bool CloudSave::writeDue() const {
    if (!unsavedProgress()) {
        return false;
    }
    if (failedWrites == 0) {
        return true;
    }
    return writeFault == StorageFault::Refused ? m_tryNow || saveRequested : retryDue();
}

bool CloudSave::tellOnce(News news, int32_t cause) {
    const uint64_t key = uint64_t(news) << 32 | uint32_t(cause);
    if (std::find(m_told.begin(), m_told.end(), key) != m_told.end()) {
        return false;
    }
    m_told.push_back(key);
    return true;
}

void CloudSave::withdrawOnceSaved(uint64_t alert) {
    if (alert != 0) {
        m_unsavedAlerts.push_back(alert);
    }
}

void CloudSaveClosing::say() {
    for (const Line& line : lines) {
        ylLog_formatTrace(0, line.level, __FILE__, __LINE__, "%s", line.text.c_str());
    }
    std::vector<Line>().swap(lines);
}

void CloudSave::closingLine(YlLogLevel level, const std::string& text) {
    if (m_closing) {
        m_closing->lines.push_back({level, text});
    } else {
        ylLog_formatTrace(0, level, __FILE__, __LINE__, "%s", text.c_str());
    }
}

void CloudSave::madeGood(uint32_t kind) {
    for (auto& [key, logged] : m_logged) {
        if (key >> 32 == kind) {
            logged.madeGood = true;
        }
    }
}

void CloudSave::logFailure(uint32_t kind, int32_t cause, const std::string& text, const std::string& more) {
    Logged& logged = m_logged[uint64_t(kind) << 32 | uint32_t(cause)];
    logged.madeGood = false;
    if (logged.times++ == 0) {
        logged.text = text;
        ylLog_formatTrace(0, kind == Failure_Write ? YL_LOG_ERROR : YL_LOG_WARNING, __FILE__, __LINE__, "%s%s",
                          text.c_str(), more.c_str());
    }
}

SavegameState CloudSave::nextState(RemoteStorageCache& cache) {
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
                return lookUpDue() ? SavegameState::Looking : state;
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
    if (state == SavegameState::Loading && m_lookUp == 0 && cache.getEntry(RemoteFileHandle{pendingFile}).done &&
        keepDamagedAside(cache, callback)) {
        return;
    }
    if (state == SavegameState::Loading && m_lookUp != 0 && lookAgainIfChanged(cache)) {
        return;
    }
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

bool CloudSave::finish(RemoteStorageCache& cache, CloudSaveCallback& callback, const CloudSaveEnding& ending) {
    // Unknown would start a look-up; nothing was read that a write could keep.
    if (state == SavegameState::Unknown) {
        return true;
    }
    m_finishing = true;
    m_closing = ending.closing;
    // Counted from the request to end, however late the program came to its end.
    const int64_t startedAt = ylClock_steadyMillis();
    const int64_t askedAt = ending.askedAt ? ending.askedAt() : 0;
    m_endAskedAt = askedAt > 0 && askedAt < startedAt ? askedAt : startedAt;
    // A look-up or a write waiting for the lock gives up a third of the time
    // before the end does: its worker then still has time to say why. An end
    // that begins later than that waits for no lock, but still makes its try,
    // and gives it that third to answer.
    const int64_t waitDeadline = std::max(m_endAskedAt + finishMillis - finishMillis / 3, startedAt);
    const int64_t deadline = std::max(m_endAskedAt + finishMillis, startedAt + finishMillis / 3);
    cache.setWaitDeadline(waitDeadline);
    const bool work = pendingFile != 0 || unsavedProgress();
    if (work) {
        // What is left of the end's time, said from where the end begins.
        const std::string since = m_endAskedAt == startedAt
                                      ? std::string()
                                      : ", the run asked to end " + std::to_string(startedAt - m_endAskedAt) +
                                            " ms ago";
        ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__,
                          "The run's end waits for the store, %lld ms at most%s",
                          static_cast<long long>(deadline - startedAt), since.c_str());
    }
    bool lookedAgain = false;
    bool wroteAgain = false;
    bool inFlight = false;
    bool hurried = false;
    // The deadline and a second request to end cut waits, never the end's
    // one try: a request in flight when the end begins is it, else the first
    // the end sends.
    bool tried = pendingFile != 0;
    for (;;) {
        hurried = hurried || (ending.hurried && ending.hurried());
        if (pendingFile == 0) {
            const bool atRest = state == SavegameState::Loaded || state == SavegameState::Empty;
            if (atRest && !unsavedProgress()) {
                break; // nothing waits: no look-up, no write
            }
            if (tried && (hurried || ylClock_steadyMillis() >= deadline)) {
                break;
            }
            if (tried && atRest && m_lockBusy && ylClock_steadyMillis() >= waitDeadline) {
                break; // the lock is still held elsewhere, and no wait for it is left
            }
            if (atRest && storeUnread()) {
                if (lookedAgain || lookUpFault == StorageFault::Newer) {
                    break;
                }
                lookedAgain = true; // progress waits for a store not read yet: one more look-up
                m_tryNow = true;
            } else if (atRest && progressWaiting && !writeDue()) {
                if (wroteAgain) {
                    break;
                }
                wroteAgain = true; // a failed write is tried once more, at once
                m_tryNow = true;
            }
        }
        SavegameState before = state;
        const uint32_t pendingBefore = pendingFile;
        update(cache, callback);
        tried = tried || (pendingFile != 0 && pendingFile != pendingBefore);
        if (state != before || pendingFile != pendingBefore) {
            continue;
        }
        if (pendingFile == 0) {
            break; // at rest
        }
        if (hurried || ylClock_steadyMillis() >= deadline) {
            // Its worker may still use the request (and the save buffer): it
            // is left to run, and the run ends without it.
            inFlight = true;
            break;
        }
        ylClock_sleepMillis(1);
    }
    m_tryNow = false;
    if (!inFlight) {
        cache.setWaitDeadline(0);
    } else if (ending.leavingInFlight) {
        ending.leavingInFlight();
    }
    for (const auto& [key, logged] : m_logged) {
        if (logged.times <= 1) {
            continue;
        }
        // What a later look-up or write made good stands no more.
        const char* since = !logged.madeGood              ? ""
                            : key >> 32 == Failure_LookUp ? ", the savegame read since"
                                                          : ", the savegame written since";
        closingLine(logged.madeGood ? YL_LOG_INFO : YL_LOG_WARNING,
                    logged.text + since + " (" + std::to_string(logged.times) + " times in this run)");
    }
    const std::string cut = !inFlight ? std::string()
                            : hurried ? std::string("the run was asked again to end before the store answered")
                                      : "the store did not answer within " + std::to_string(finishMillis) + " ms";
    const YlStoreStage stage =
        inFlight && state == SavegameState::Saving ? m_writeStage.cell.load(std::memory_order_acquire)
                                                   : YlStoreStage::pending;
    Closing last = outcome(cut, stage, true);
    if (!last.text.empty() && (work || m_savedInRun || last.level != YL_LOG_INFO)) {
        closingLine(last.level, last.text);
    }
    m_finishing = false;
    m_closing = nullptr;
    return !inFlight;
}

std::array<CloudSaveClosing::Line, 3> CloudSave::linesIfCut() const {
    std::array<CloudSaveClosing::Line, 3> lines{};
    if (state == SavegameState::Unknown) {
        return lines;
    }
    const std::string cut = pendingFile != 0 ? std::string("the run was ended before the store answered") : "";
    const YlStoreStage stages[] = {YlStoreStage::pending, YlStoreStage::renamed, YlStoreStage::flushed};
    for (size_t i = 0; i < lines.size(); ++i) {
        Closing line = outcome(cut, stages[i], false);
        if (!line.text.empty() && (line.level != YL_LOG_INFO || m_savedInRun || unsavedProgress() || !cut.empty())) {
            lines[i] = {line.level, line.text};
        }
    }
    return lines;
}

const YlStoreStageCell* CloudSave::writeStage() const {
    return state == SavegameState::Saving && pendingFile != 0 ? &m_writeStage.cell : nullptr;
}

CloudSave::Closing CloudSave::outcome(const std::string& cut, YlStoreStage stage, bool ending) const {
    const bool inFlight = !cut.empty();
    const bool writing = inFlight && state == SavegameState::Saving;
    // Where the write left in flight got: once renamed into place, what it
    // holds is stored, the player's latest unless more was asked for since.
    if (!writing) {
        stage = YlStoreStage::pending;
    }
    if (unsavedProgress() || (writing && stage == YlStoreStage::pending)) {
        std::string why = inFlight                ? cut
                          : storeUnread()         ? lookUpFailure
                          : !writeFailure.empty() ? writeFailure
                                                  : std::string("the run ended before it was written");
        if (ending && !inFlight && m_lockBusy && m_doneAtMillis >= m_endAskedAt) {
            why = withEndsWait(why, m_doneAtMillis - m_endAskedAt);
        }
        const char* after = !storeUnread() ? "."
                            : lookUpFault == StorageFault::Newer
                                ? ": the stored progress is from a newer version, and nothing is written over it."
                                : ": the stored progress could not be read, and nothing is written over it.";
        return {YL_LOG_ERROR, "Your progress could not be saved (" + why + ")" + after};
    }
    if (writing && stage == YlStoreStage::renamed) {
        return {YL_LOG_WARNING, "Your progress is stored, but the flush of its folder had not ended when the run "
                                "stopped waiting (" +
                                    cut + "): a crash of the system may still lose it."};
    }
    if (writing) {
        return {YL_LOG_INFO, "Your progress is saved; the store's request had not ended when the run stopped waiting (" +
                                 cut + ")."};
    }
    if (inFlight) {
        return {YL_LOG_WARNING, "The run stopped waiting for the store (" + cut + "); it ends without it"};
    }
    // Nothing lost: said where something was saved in the run, or waited at its end.
    return {YL_LOG_INFO, storeUnread() ? std::string() : std::string("Your progress is saved.")};
}

void CloudSave::enter(SavegameState from, RemoteStorageCache& cache, CloudSaveCallback& callback) {
    RemoteFileHandle pending{pendingFile};
    switch (state) {
        case SavegameState::Looking:
            m_tryNow = false;
            pendingFile = cache.readFile(fileName, savegameSize + k_readSlack).value;
            break;
        case SavegameState::Loaded:
            m_doneAtMillis = ylClock_steadyMillis();
            if (from == SavegameState::Saving) {
                writeDone(pending, cache);
            } else if (from == SavegameState::Loading) {
                lookUpDone(cache, callback);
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
                progressWaiting = false;
                m_tryNow = false;
                m_writeStage.cell.store(YlStoreStage::pending, std::memory_order_relaxed);
                pendingFile =
                    cache.writeFile(fileName, saveBuffer, savegameSize, callback.saveMerge(), &m_writeStage.cell)
                        .value;
            }
            break;
        case SavegameState::Saved: {
            // A store that was damaged is replaced by this write (what it held
            // kept aside, the detail says where): told once.
            RemoteFile file = cache.getEntry(pending);
            if (storage_faultOf(UserStorageResult::NoError, file.cause) == StorageFault::Damaged) {
                tell(News_Replaced, file.cause,
                     "Your saved progress was damaged (" + std::string(file.detail ? file.detail : "") +
                         "). This save replaced it.",
                     false);
            }
            // Saved where no lock can be had: the player is told what that risks.
            if (file.cause == StorageCause_Unlocked) {
                tell(News_Unlocked, file.cause,
                     "Your progress is saved, but without the store's lock (" +
                         std::string(file.detail ? file.detail : "") +
                         "): two copies of the game saving there at once can lose progress.",
                     false);
            }
            m_savedInRun = true;
            if (failedWrites != 0) {
                ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Savegame written after %u failed writes",
                                  failedWrites);
            }
            madeGood(Failure_Write);
            // Saved now: the boxes saying it could not be are no longer
            // true, and a failure that comes back is told again.
            withdrawAll(m_unsavedAlerts);
            std::erase_if(m_told, [](uint64_t key) { return key >> 32 == News_Unsaved; });
            failedWrites = 0;
            writeFault = StorageFault::None;
            writeFailure.clear();
            m_lockBusy = false;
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

uint64_t CloudSave::tell(News news, int32_t cause, const std::string& message, bool error) {
    if (m_finishing) {
        // The run's boxes close with it: the log keeps the news, and what
        // could not be saved is told once as the end's last line.
        if (news == News_Damaged || news == News_Replaced) {
            ylLog_formatTrace(0, YL_LOG_WARNING, __FILE__, __LINE__, "%s", message.c_str());
        }
        return 0;
    }
    if (!tellOnce(news, cause)) {
        return 0;
    }
    // Whole: the reason names the store's file, whose path may be long.
    if (error) {
        uint64_t alert = 0;
        platform_showError(message.c_str(), false, &alert);
        return alert;
    }
    return platform_showWarning(message.c_str());
}

bool CloudSave::keepDamagedAside(RemoteStorageCache& cache, CloudSaveCallback& callback) {
    RemoteFile file = cache.getEntry(RemoteFileHandle{pendingFile});
    const StorageFault fault = faultOf(file);
    std::string why;
    if (fault == StorageFault::Damaged) {
        // The back end keeps an undecodable store aside itself.
        if (file.cause == StorageCause_Undecodable) {
            return false;
        }
        why = file.cause == StorageCause_Empty                      ? std::string("it is empty")
              : file.cause == StorageCause_WrongType && file.detail ? std::string(file.detail)
                                                                    : failureText(file);
    } else if (fault != StorageFault::None || file.size == 0 || !file.data ||
               callback.holdsProgress(file.data, file.size, savegameSize, &why) != StorageFault::Damaged) {
        return false;
    }
    m_damage = why;
    m_lookUp = pendingFile;
    ylLog_formatTrace(0, YL_LOG_WARNING, __FILE__, __LINE__, "The stored savegame is damaged (%s): kept aside",
                      why.c_str());
    pendingFile = cache.keepAside(fileName).value;
    return true;
}

bool CloudSave::lookAgainIfChanged(RemoteStorageCache& cache) {
    const RemoteFileHandle aside{pendingFile};
    const RemoteFile kept = cache.getEntry(aside);
    if (!kept.done || kept.cause != StorageCause_Changed) {
        return false;
    }
    // Another program saved over what the look-up judged: that is left as
    // it is, and read again.
    ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "The stored savegame was not kept aside (%s)",
                      failureText(kept).c_str());
    cache.closeEntry(aside);
    cache.closeEntry(RemoteFileHandle{m_lookUp});
    m_lookUp = 0;
    m_damage.clear();
    pendingFile = cache.readFile(fileName, savegameSize + k_readSlack).value;
    return true;
}

void CloudSave::lookUpFailed(const RemoteFile& file, StorageFault fault, CloudSaveCallback& callback,
                             const std::string& reason) {
    m_lockBusy = causeOf(file) == StorageCause_LockBusy;
    ++failedLookUps;
    lookUpFault = fault;
    lookUpFailure = reason.empty() ? failureText(file) : reason;
    std::string again;
    if (fault == StorageFault::Passing) {
        const int64_t wait = retryMillis(failedLookUps);
        retryAtMillis = ylClock_steadyMillis() + wait;
        again = "looked up again in " + std::to_string(wait) + " ms";
    } else if (fault == StorageFault::Refused) {
        again = "looked up again when progress is to be saved";
        // Answered: the next request tries again.
        if (saveRequested) {
            saveRequested = false;
            progressWaiting = true;
        }
    } else {
        again = "it is left as it is";
    }
    logFailure(Failure_LookUp, causeOf(file), "Savegame look-up failed (" + lookUpFailure + ")",
               ": nothing is written over the stored progress until it is read; " + again);
    // The application goes on with the progress it has; later failures
    // change nothing for it.
    if (failedLookUps == 1) {
        callback.loadFromStorage(file);
    }
    if (fault == StorageFault::Newer) {
        tellNewer(lookUpFailure);
        return;
    }
    if (const uint64_t alert = tell(News_Unread, causeOf(file),
                                    "Your progress could not be read (" + lookUpFailure +
                                        "); it will not be saved until it can be.",
                                    false)) {
        m_unreadAlerts.push_back(alert);
    }
}

void CloudSave::tellNewer(const std::string& why) {
    tell(News_Unread, StorageCause_Newer,
         "Your saved progress is from a newer version of the game (" + why +
             "); it is left as it is, and this game saves nothing over it.",
         false);
}

std::string CloudSave::damageNews(const std::string& why, const std::string& kept, const std::string& replaced) {
    // Both back ends say "<file> is kept as <copy>" of a copy they made.
    const bool copied = kept.find(" is kept as ") != std::string::npos;
    return "Your saved progress was damaged (" + why + ")" + (kept.empty() ? "" : ": " + kept) +
           ". Your next save replaces " + replaced + (copied ? ", not the kept copy." : ".");
}

void CloudSave::lookUpDone(RemoteStorageCache& cache, CloudSaveCallback& callback) {
    const RemoteFileHandle lookUp{m_lookUp != 0 ? m_lookUp : pendingFile};
    RemoteFile file = cache.getEntry(lookUp);
    StorageFault fault = faultOf(file);
    bool damaged = fault == StorageFault::Damaged;
    if (m_lookUp != 0) {
        // The damaged savegame was being kept aside.
        const RemoteFileHandle aside{pendingFile};
        RemoteFile kept = cache.getEntry(aside);
        const StorageFault keptFault = faultOf(kept);
        if (keptFault != StorageFault::None && keptFault != StorageFault::Missing) {
            // Not kept: nothing may replace it yet.
            lookUpFailed(kept, keptFault == StorageFault::Damaged ? StorageFault::Passing : keptFault, callback);
        } else {
            damaged = true;
            const std::string where =
                kept.detail && kept.detail[0] && keptFault == StorageFault::None ? std::string(kept.detail) : "";
            tell(News_Damaged, StorageCause_Undecodable, damageNews(m_damage, where, fileName ? fileName : "it"),
                 false);
            // Handed over as none.
            file.data = nullptr;
            file.size = 0;
        }
        cache.closeEntry(aside);
        m_lookUp = 0;
        m_damage.clear();
        if (keptFault != StorageFault::None && keptFault != StorageFault::Missing) {
            cache.closeEntry(lookUp);
            pendingFile = 0;
            return;
        }
        fault = StorageFault::None;
    }
    std::string newer;
    if (fault == StorageFault::None && file.data && file.size != 0 &&
        callback.holdsProgress(file.data, file.size, savegameSize, &newer) == StorageFault::Newer) {
        // Never written over, never looked up again: handed over as unread.
        file.error = UserStorageResult::ReadError;
        file.message = "Newer savegame";
        file.cause = StorageCause_Newer;
        file.data = nullptr;
        file.size = 0;
        fault = StorageFault::Newer;
        newer = std::string(fileName ? fileName : "the savegame") + " holds " + newer;
    }
    if (fault != StorageFault::None && fault != StorageFault::Missing && fault != StorageFault::Damaged) {
        lookUpFailed(file, fault, callback, newer);
    } else {
        if (storeUnread()) {
            ylLog_formatTrace(0, YL_LOG_INFO, __FILE__, __LINE__, "Savegame read after %u failed look-ups",
                              failedLookUps);
        }
        // Read now: the box saying it could not be is no longer true.
        madeGood(Failure_LookUp);
        withdrawAll(m_unreadAlerts);
        failedLookUps = 0;
        lookUpFault = StorageFault::None;
        lookUpFailure.clear();
        m_lockBusy = false;
        if (fault == StorageFault::Damaged) {
            // The store kept aside by the back end, its detail saying where.
            tell(News_Damaged, causeOf(file),
                 damageNews(file.detail ? file.detail : file.message, "", "the damaged store, not the kept copy"),
                 false);
        }
        if (damaged || file.size != savegameSize) {
            file.error = UserStorageResult::ReadError;
            file.message = "Invalid savegame";
        }
        // A save asked for before the store was read holds the player's latest.
        if (unsavedProgress()) {
            callback.mergeFromStorage(file);
        } else {
            callback.loadFromStorage(file);
        }
    }
    cache.closeEntry(lookUp);
    pendingFile = 0;
}

void CloudSave::writeDone(RemoteFileHandle pending, RemoteStorageCache& cache) {
    RemoteFile file = cache.getEntry(pending);
    const StorageFault fault = faultOf(file);
    writeFailure = failureText(file);
    m_lockBusy = causeOf(file) == StorageCause_LockBusy;
    // The progress still waits to be written.
    progressWaiting = true;
    ++failedWrites;
    writeFault = fault == StorageFault::Refused ? StorageFault::Refused : StorageFault::Passing;
    std::string again;
    if (fault == StorageFault::Newer) {
        // The store turned newer meanwhile: nothing is written over it.
        ++failedLookUps;
        lookUpFault = StorageFault::Newer;
        lookUpFailure = writeFailure;
        again = "nothing is written over a store of a newer format";
    } else if (writeFault == StorageFault::Passing) {
        const int64_t wait = retryMillis(failedWrites);
        retryAtMillis = ylClock_steadyMillis() + wait;
        again = "written again in " + std::to_string(wait) + " ms";
    } else {
        again = "written again when progress is to be saved";
    }
    logFailure(Failure_Write, causeOf(file), "Savegame write failed: " + writeFailure, "; " + again);
    if (fault == StorageFault::Newer) {
        tellNewer(writeFailure);
    } else {
        // A name the system refuses for its length stays refused: no use saying it is tried again.
        withdrawOnceSaved(tell(News_Unsaved, causeOf(file),
                               "Your progress could not be saved (" + writeFailure + ")" +
                                   (file.cause == ENAMETOOLONG ? "." : "; it is tried again."),
                               true));
    }
    cache.closeEntry(pending);
    pendingFile = 0;
}

} // namespace yorla
