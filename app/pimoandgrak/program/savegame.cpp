/*
 * Moves the player's progress between memory and two stored forms: a masked 36-byte record in a
 * caller's buffer, and the plain 20-byte record exchanged with the cloud save. On the cloud path
 * raw bytes are judged first, then merged into a record about to be written, without touching the
 * progress in memory. Both ways of reading from the cloud end in one routine, which takes over
 * what passes the checks and posts an event whatever the outcome. The achievement part hangs on
 * one flag that has to be set before an unlock goes through.
 */
#include "pimoandgrak/program/savegame.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "pimoandgrak/program/app_event_types.h"
#include "pimoandgrak/program/calendar_clock.h"
#include "pimoandgrak/program/settings_types.h"
#include "yl_core/event_queue.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_shell/onlineservice.h"

namespace pimoandgrak {

namespace {

// Eleven letters and a zero; with the 4-byte size after them they fill the 16 bytes before the
// pod, and 16 + 20 gives the 36 of the whole record.
const char k_magic[12] = {'p', 'i', 'm', 'o', 'a', 'n', 'd', 'g', 'r', 'a', 'k', 0};
constexpr size_t k_podOffset = 16;

// XOR with one byte undoes itself, so the same call masks on saving and unmasks on loading. A
// record written under another savegameMask fails the magic comparison.
void mask(uint8_t* bytes, size_t size) {
    uint8_t value = g_productSettings.savegameMask;
    for (size_t i = 0; i < size; ++i) {
        bytes[i] ^= value;
    }
}

// Toward zero, held at the int32 limits.
int32_t saturatingTruncate(double value) {
    // Converting a double outside the int32 range is undefined, so the limits come before the
    // cast. NaN passes both comparisons; callers must rule it out first.
    if (value >= 2147483647.0) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0) {
        return INT32_MIN;
    }
    return int32_t(value);
}

int32_t smaller(int32_t a, int32_t b) {
    return a < b ? a : b;
}

void postSavegameLoaded(yorla::EventQueue& events, const char* message, bool success) {
    SavegameLoadedEvent event{message, success ? 1u : 0u};
    void* payload = events.addEvent(AppEvent_SavegameLoaded, sizeof(event));
    if (!payload) {
        uint32_t capacity = events.capacity();
        // Adds the larger of 64 and the present capacity, so that an empty queue grows too: 0 asks
        // for 64, 200 for 400.
        events.reserve(capacity + (capacity > 64 ? capacity : 64));
        payload = events.addEvent(AppEvent_SavegameLoaded, sizeof(event));
        if (!payload) {
            ylErr_callFatalHandler(__FILE__, __LINE__, "Couldn't allocate space in the event buffer");
        }
    }
    memcpy(payload, &event, sizeof(event));
}

} // namespace

void clearSavegame(SavegamePOD& pod) {
    pod.version = 1;
    pod.setTime(calendarClock_now());
    pod.level = 0;
    pod.highest = 0;
}

int saveSavegame(SavegamePOD& pod, void* buffer, size_t size) {
    // A buffer shorter than the record would be written past its end.
    if (size < k_savegameRecordSize) {
        return 0;
    }
    // The caller's pod is stamped as well, so memory and record agree on version and time after a
    // save.
    pod.version = 1;
    pod.setTime(calendarClock_now());
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t recordSize = uint32_t(k_savegameRecordSize);
    memcpy(bytes, k_magic, sizeof(k_magic));
    memcpy(bytes + sizeof(k_magic), &recordSize, sizeof(recordSize));
    memcpy(bytes + k_podOffset, &pod, sizeof(pod));
    // The mask covers the whole buffer, not just the record: bytes past the 36th are flipped too,
    // and loadSavegame does not read them.
    mask(bytes, size);
    return 1;
}

int loadSavegame(SavegamePOD& pod, const void* data, size_t size) {
    if (size <= 16) {
        clearSavegame(pod);
        return 0;
    }
    // Zero-filled, and unmasked only as far as bytes were copied, so fields a short input lacks
    // read as 0. With 24 bytes the version and the low time word are real; the high word, level
    // and highest are 0.
    uint8_t record[k_savegameRecordSize] = {};
    size_t taken = size < k_savegameRecordSize ? size : k_savegameRecordSize;
    memcpy(record, data, taken);
    mask(record, taken);
    if (memcmp(record, k_magic, sizeof(k_magic)) != 0) {
        clearSavegame(pod);
        return 0;
    }
    SavegamePOD stored;
    memcpy(&stored, record + k_podOffset, sizeof(stored));
    // A short record is an older form; one that says version 1 is not.
    if (size < k_savegameRecordSize && stored.version == 1) {
        clearSavegame(pod);
        return 0;
    }
    pod = stored;
    // An accepted older form carries another version; from here on the progress counts as version
    // 1.
    pod.version = 1;
    return 1;
}

bool savegame_checkRecord(const SavegamePOD& pod, char* why, size_t size) {
    // The first failing test writes the reason and ends the chain: level 81 gives "level 81 is
    // outside 0 to 80". On success `why` is left unwritten.
    if (pod.version != 1) {
        snprintf(why, size, "version %u is not 1", pod.version);
    } else if (pod.level < 0 || pod.level > k_highestLevelNumber) {
        snprintf(why, size, "level %d is outside 0 to %d", pod.level, k_highestLevelNumber);
    } else if (pod.highest < 0 || pod.highest > k_highestLevelNumber) {
        snprintf(why, size, "highest level %d is outside 0 to %d", pod.highest, k_highestLevelNumber);
    } else if (pod.time() < 0 || pod.time() > k_latestSavegameTime) {
        snprintf(why, size, "time %lld is outside 0 to %lld", (long long)pod.time(), (long long)k_latestSavegameTime);
    } else {
        return true;
    }
    return false;
}

void SavegameCallback::resetProgress() {
    m_progress.level = 0;
    m_progress.highest = 0;
}

void SavegameCallback::saveToStorage(void* buffer, uint64_t size) {
    m_progress.setTime(calendarClock_now());
    // The version goes out as m_progress holds it. A size of 8 copies the version and the low time
    // word; a size of 64 still writes 20 bytes.
    memcpy(buffer, &m_progress, size < sizeof(m_progress) ? size_t(size) : sizeof(m_progress));
}

void SavegameCallback::loadFromStorage(const yorla::RemoteFile& file) {
    take(file, false);
}

void SavegameCallback::mergeFromStorage(const yorla::RemoteFile& file) {
    take(file, true);
}

bool savegame_isNewer(const SavegamePOD& pod) {
    return pod.version > 1 && pod.version <= k_newestSavegameVersion;
}

yorla::StorageFault savegame_judgeStored(const void* data, uint64_t size, std::string* why) {
    // Tested before the version, because the low half of a double could otherwise pass for a newer
    // version's number.
    if (size == sizeof(double)) {
        return yorla::StorageFault::None; // the older form's number
    }
    // The version comes first in every form of the record, so that a newer
    // version's record, whatever it added, is told by it.
    static_assert(offsetof(SavegamePOD, version) == 0);
    if (size >= sizeof(uint32_t)) {
        SavegamePOD head{};
        memcpy(&head.version, data, sizeof(head.version));
        if (savegame_isNewer(head)) {
            *why = "version " + std::to_string(head.version) + ", newer than this game's 1";
            return yorla::StorageFault::Newer;
        }
    }
    // A 24-byte record of version 2 has already left as Newer; one of version 1 gets here and is
    // Damaged.
    if (size != sizeof(SavegamePOD)) {
        *why = std::to_string(size) + " bytes, where a savegame has " + std::to_string(sizeof(SavegamePOD));
        return yorla::StorageFault::Damaged;
    }
    SavegamePOD stored;
    memcpy(&stored, data, sizeof(stored));
    char text[96];
    if (!savegame_checkRecord(stored, text, sizeof(text))) {
        *why = text;
        return yorla::StorageFault::Damaged;
    }
    return yorla::StorageFault::None;
}

yorla::StorageFault savegame_mergeStored(const void* stored, uint64_t storedSize, void* value, uint64_t size,
                                         std::string* why) {
    if (size != sizeof(SavegamePOD) || !stored || storedSize == 0) {
        return yorla::StorageFault::None;
    }
    // None comes back for 8 or 20 bytes alone, which is why the branch below may read a double
    // whenever the size is not the record's.
    const yorla::StorageFault judged = savegame_judgeStored(stored, storedSize, why);
    if (judged != yorla::StorageFault::None) {
        return judged;
    }
    int32_t storedHighest = 0;
    if (storedSize == sizeof(SavegamePOD)) {
        SavegamePOD record;
        memcpy(&record, stored, sizeof(record));
        storedHighest = record.highest;
    } else {
        double number;
        memcpy(&number, stored, sizeof(number));
        if (!std::isnan(number)) {
            // 12.7 counts as 12, and 1e12 saturates first and is then held at 80.
            storedHighest = smaller(saturatingTruncate(number), k_highestLevelNumber);
        }
    }
    SavegamePOD mine;
    memcpy(&mine, value, sizeof(mine));
    // Only the highest is raised: stored 30 against 12 writes 30, stored 5 leaves the value's
    // bytes as they were.
    if (storedHighest > mine.highest) {
        mine.highest = storedHighest;
        memcpy(value, &mine, sizeof(mine));
    }
    return yorla::StorageFault::None;
}

yorla::StorageFault SavegameCallback::holdsProgress(const void* data, uint64_t size, uint64_t, std::string* why) {
    return savegame_judgeStored(data, size, why);
}

void SavegameCallback::take(const yorla::RemoteFile& file, bool merge) {
    // A level merely started before the read (the menu offered START over
    // the progress it could not read) does not take the player back to it.
    const bool keepLevel = merge && m_levelWon;
    auto continueFrom = [&](int32_t stored) {
        if (!keepLevel) {
            m_progress.level = stored;
        }
    };
    bool success = false;
    if (file.error == 0 && file.data && file.size == sizeof(SavegamePOD)) {
        SavegamePOD stored;
        memcpy(&stored, file.data, sizeof(stored));
        char why[96];
        if (!savegame_checkRecord(stored, why, sizeof(why))) {
            ylLog_formatTrace(0, YL_LOG_WARNING, __FILE__, __LINE__, "Ignoring the stored progress: %s", why);
        } else {
            continueFrom(stored.level);
            // For the full record a plain load keeps the greater highest too; the older number
            // below replaces it unless merging.
            m_progress.highest = stored.highest > m_progress.highest ? stored.highest : m_progress.highest;
            success = true;
        }
    } else if (file.error == 4 && file.data && file.size == 8) {
        // The older form kept only a number: the highest level reached.
        double number;
        memcpy(&number, file.data, sizeof(number));
        if (!std::isnan(number)) {
            int32_t c = saturatingTruncate(number);
            if (c >= 1) {
                // The level after the highest one reached: 12 continues at 13, 80 stays at 80.
                // Clamping to 79 before adding 1 also keeps a saturated number from overflowing.
                continueFrom(smaller(c, k_highestLevelNumber - 1) + 1);
                const int32_t highest = smaller(c, k_highestLevelNumber);
                m_progress.highest = merge && m_progress.highest > highest ? m_progress.highest : highest;
                success = true;
            }
        }
    }
    // Reached on each path, so a listener hears of a failed read as well.
    postSavegameLoaded(m_events, file.message, success);
}

bool s_statsReceived = false;

const char* getAchievementName(Achievement) {
    return "";
}

void loadPlayerProfile(const yorla::OnlineService&) {
    s_statsReceived = true;
}

void resetPlayerProfile() {
    s_statsReceived = false;
}

void incrementPlayerStat(yorla::OnlineService&, PlayerStat, int) {}

void setPlayerStat(yorla::OnlineService&, PlayerStat, int) {}

// An unlock before loadPlayerProfile, or after resetPlayerProfile, is dropped and not kept for
// later, so the caller has to repeat it.
void unlockAchievement(yorla::OnlineService& service, Achievement achievement) {
    if (s_statsReceived) {
        service.updateAchievement(getAchievementName(achievement), 1, 1);
    }
}

} // namespace pimoandgrak
