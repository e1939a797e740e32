// The player's progress: the 20-byte record the cloud save keeps (level to
// continue, highest level reached), the callback through which the cloud save
// reads and writes it, a 36-byte masked save record with its own reader and
// writer, and thin achievement and statistic wrappers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "yl_shell/cloud_save.h"

namespace yorla {
class EventQueue;
class OnlineService;
} // namespace yorla

namespace pimoandgrak {

// Stored byte for byte, little-endian, without gaps. The time sits at offset
// 4, so it is kept as two words: every field is naturally aligned.
struct SavegamePOD {
    uint32_t version;      // 1 when written by the game
    uint32_t timeWords[2]; // calendar seconds of the last reset or save, low word first
    int32_t level;         // level number (world index + 1) to continue; 0: none
    int32_t highest;       // highest level number reached

    int64_t time() const { return int64_t(uint64_t(timeWords[1]) << 32 | timeWords[0]); }
    void setTime(int64_t seconds) {
        timeWords[0] = uint32_t(uint64_t(seconds));
        timeWords[1] = uint32_t(uint64_t(seconds) >> 32);
    }
};

static_assert(sizeof(SavegamePOD) == 20 && offsetof(SavegamePOD, timeWords) == 4);
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the record is stored as it lies in memory");

constexpr uint64_t k_savegameRecordSize = 36;
constexpr int32_t k_highestLevelNumber = 80;
// The last second of the year 9999: no clock writes a later time.
constexpr int64_t k_latestSavegameTime = 253402300799;

// Version 1, now, level 0, highest 0.
void clearSavegame(SavegamePOD& pod);
// Stamps version 1 and now into pod, writes the 36-byte record (magic, size,
// pod) and masks the first `size` bytes of buffer, which holds `size` bytes.
// Returns 1; 0 and nothing written when size is below 36.
int saveSavegame(SavegamePOD& pod, void* buffer, size_t size);
// 1 when a record was taken over, 0 when the progress was reset instead (16
// bytes or fewer, a foreign magic, or a short record of version 1). Reads at
// most 36 bytes.
int loadSavegame(SavegamePOD& pod, const void* data, size_t size);

// Whether a stored record can be progress: version 1, level and highest from
// 0 to 80, a time from 0 to k_latestSavegameTime. False with the first field
// out of range and its value in `why`.
bool savegame_checkRecord(const SavegamePOD& pod, char* why, size_t size);
// A record a newer version of the game wrote: a version above 1 but not past
// k_newestSavegameVersion (a larger number is noise, not a version).
constexpr uint32_t k_newestSavegameVersion = 1000;
bool savegame_isNewer(const SavegamePOD& pod);
// What `size` stored bytes (size > 0) are to this game, as a look-up and a
// save judge them: None for a record that passes savegame_checkRecord, or for
// 8 bytes, the older form's number; Newer for bytes whose first word (the
// version, at offset 0) is a newer version's, whatever their size from 4
// bytes on, since a newer version may add fields; Damaged for anything else.
// `why` says why for Newer and Damaged.
yorla::StorageFault savegame_judgeStored(const void* data, uint64_t size, std::string* why);
// The cloud save's merge of a record about to be written with the stored
// value (yorla::StorageMerge): the highest is the greater of the two (of the
// older stored number too), the level to continue the one written, since a
// save follows a level won or started after the store was read. What is
// stored is judged as savegame_judgeStored does: a newer record refuses the
// write, damaged bytes are answered as such (and are kept aside by the back
// end before the record replaces them); nothing stored merges as nothing.
yorla::StorageFault savegame_mergeStored(const void* stored, uint64_t storedSize, void* value, uint64_t size,
                                         std::string* why);

// The cloud save's view of the progress; made for each update. levelWon:
// this run has won a level.
class SavegameCallback final : public yorla::CloudSaveCallback {
public:
    SavegameCallback(SavegamePOD& progress, yorla::EventQueue& events, bool levelWon = false)
        : m_progress(progress), m_events(events), m_levelWon(levelWon) {}

    // Level and highest 0; version and time stay.
    void resetProgress() override;
    // Stamps now as the record's time, then copies its first `size` bytes
    // (at most its 20).
    void saveToStorage(void* buffer, uint64_t size) override;
    // Takes over the stored record (or the older stored number) and posts
    // SavegameLoaded with the entry's message and the outcome. A record that
    // fails savegame_checkRecord is no record: logged, the progress kept, and
    // the outcome a failure. Fatal when the queue cannot take the event even
    // after growing.
    void loadFromStorage(const yorla::RemoteFile& file) override;
    // savegame_judgeStored.
    yorla::StorageFault holdsProgress(const void* data, uint64_t size, uint64_t savegameSize,
                                      std::string* why) override;
    // savegame_mergeStored.
    yorla::StorageMerge saveMerge() override { return savegame_mergeStored; }
    // As loadFromStorage, but the highest is the greater of the two for the
    // older stored number too, and the level to continue stays this run's
    // where this run won a level (the one after its latest win, or one
    // started since); otherwise the stored one stands.
    void mergeFromStorage(const yorla::RemoteFile& file) override;

private:
    void take(const yorla::RemoteFile& file, bool merge);

    SavegamePOD& m_progress;
    yorla::EventQueue& m_events;
    bool m_levelWon;
};

enum Achievement : int32_t { Achievement_None = 0 };
enum PlayerStat : int32_t { PlayerStat_None = 0 };

extern bool s_statsReceived;

// "" for every achievement.
const char* getAchievementName(Achievement achievement);
void loadPlayerProfile(const yorla::OnlineService& service);
void resetPlayerProfile();
// Do nothing.
void incrementPlayerStat(yorla::OnlineService& service, PlayerStat stat, int amount);
void setPlayerStat(yorla::OnlineService& service, PlayerStat stat, int value);
// Only once the player's profile has been loaded: the service's
// updateAchievement(name, 1, 1).
void unlockAchievement(yorla::OnlineService& service, Achievement achievement);

} // namespace pimoandgrak
