#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log_test_support.h"
#include "pimoandgrak/program/app_event_types.h"
#include "pimoandgrak/program/calendar_clock.h"
#include "pimoandgrak/program/savegame.h"
#include "services/yl_store_files.h"
#include "storage_test_support.h"
#include "yl_core/event_queue.h"
#include "yl_shell/icloud_storage.h"
#include "yl_shell/local_directory_storage.h"
#include "yl_shell/onlineservice.h"
#include "yl_shell/remote_storage_cache.h"

using namespace pimoandgrak;

namespace {

constexpr int64_t k_now = 1700000000;
constexpr const char* k_saveName = "org.tumbleroot.game.levelprogress";
constexpr int64_t k_savedAt = k_now + 82;

class SavegameTest : public testing::Test {
protected:
    void SetUp() override { calendarClock_pin(k_now); }
    void TearDown() override { calendarClock_unpin(); }
};

std::vector<uint8_t> imageOf(const SavegamePOD& pod) {
    std::vector<uint8_t> bytes(sizeof(pod));
    memcpy(bytes.data(), &pod, sizeof(pod));
    return bytes;
}

SavegamePOD pod(uint32_t version, int64_t time, int32_t level, int32_t highest) {
    SavegamePOD p;
    p.version = version;
    p.setTime(time);
    p.level = level;
    p.highest = highest;
    return p;
}

// The next event, which must be SavegameLoaded.
SavegameLoadedEvent takeLoaded(yorla::EventQueue& events) {
    SavegameLoadedEvent event{};
    EXPECT_EQ(events.peekEvent(), AppEvent_SavegameLoaded);
    EXPECT_EQ(events.consumeEvent(&event, sizeof(event)), AppEvent_SavegameLoaded);
    return event;
}

yorla::RemoteFile entry(uint32_t error, const void* data, uint64_t size, const char* message) {
    return yorla::RemoteFile{k_saveName, 3, error, data, size, message, true, false, nullptr, 0};
}

} // namespace

TEST_F(SavegameTest, RecordIsTwentyLittleEndianBytes) {
    EXPECT_EQ(imageOf(pod(1, 0x0102030405060708, 12, -2)),
              (std::vector<uint8_t>{1, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 12, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff}));
    SavegamePOD cleared = pod(9, 9, 9, 9);
    clearSavegame(cleared);
    EXPECT_EQ(imageOf(cleared), imageOf(pod(1, k_now, 0, 0)));
}

TEST_F(SavegameTest, StoredRecordTakesItsLevelAndTheGreaterHighest) {
    yorla::EventQueue events(256);
    struct Case {
        int32_t ownHighest, storedLevel, storedHighest;
        int32_t level, highest;
    };
    const Case cases[] = {{10, 4, 7, 4, 10}, {3, 4, 7, 4, 7}, {0, 0, 0, 0, 0}, {80, 80, 80, 80, 80}};
    for (const Case& c : cases) {
        SavegamePOD progress = pod(1, 5, 33, c.ownHighest);
        SavegamePOD stored = pod(1, 123, c.storedLevel, c.storedHighest);
        SavegameCallback callback(progress, events);
        callback.loadFromStorage(entry(0, &stored, sizeof(stored), "No error"));
        EXPECT_EQ(progress.level, c.level);
        EXPECT_EQ(progress.highest, c.highest);
        // The stored time is not taken.
        EXPECT_EQ(progress.version, 1u);
        EXPECT_EQ(progress.time(), 5);
        SavegameLoadedEvent event = takeLoaded(events);
        EXPECT_STREQ(event.message, "No error");
        EXPECT_EQ(event.success, 1u);
    }
    EXPECT_TRUE(events.isEmpty());
}

// A store read only after this run changed the progress (its look-up failed
// at first): the greater highest of the two, and the level to continue this
// run's own only where it won a level; a level merely started before the
// read leaves the stored one. The older stored number merges alike.
TEST_F(SavegameTest, ProgressMadeBeforeTheStoreWasReadIsMergedWithIt) {
    struct Stored {
        const char* what;
        bool record; // a record of level and highest; else the older number 5 (level 6, highest 5)
        int32_t level, highest;
    };
    const Stored stored[] = {{"stored ahead", true, 10, 12}, {"stored nothing", true, 0, 0},
                             {"older number", false, 6, 5}};
    struct Run {
        const char* what;
        int32_t level, highest;
        bool won;
    };
    // Level 2 won makes level 3 the one to continue; level 2 started again
    // from the map after it makes it level 2.
    const Run runs[] = {{"nothing", 0, 0, false},
                        {"a level started", 3, 0, false},
                        {"a level won", 3, 2, true},
                        {"started after a won one", 2, 2, true}};
    // Merged {level, highest}, by stored row and run column.
    const int32_t merged[3][4][2] = {
        {{10, 12}, {10, 12}, {3, 12}, {2, 12}},
        {{0, 0}, {0, 0}, {3, 2}, {2, 2}},
        {{6, 5}, {6, 5}, {3, 5}, {2, 5}},
    };
    yorla::EventQueue events(256);
    const double older = 5.0;
    for (int s = 0; s < 3; ++s) {
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE(std::string(stored[s].what) + ", this run: " + runs[r].what);
            SavegamePOD progress = pod(1, 5, runs[r].level, runs[r].highest);
            const SavegamePOD record = pod(1, 123, stored[s].level, stored[s].highest);
            SavegameCallback callback(progress, events, runs[r].won);
            callback.mergeFromStorage(stored[s].record ? entry(0, &record, sizeof(record), "No error")
                                                       : entry(4, &older, 8, "Invalid savegame"));
            EXPECT_EQ(progress.level, merged[s][r][0]);
            EXPECT_EQ(progress.highest, merged[s][r][1]);
            EXPECT_EQ(progress.time(), 5);
            EXPECT_EQ(takeLoaded(events).success, 1u);
        }
    }
    EXPECT_TRUE(events.isEmpty());

    // The first look-up's outcome is taken whole, whatever this run did.
    SavegamePOD progress = pod(1, 5, 3, 2);
    const SavegamePOD record = pod(1, 123, 10, 12);
    SavegameCallback callback(progress, events, true);
    callback.loadFromStorage(entry(0, &record, sizeof(record), "No error"));
    EXPECT_EQ(progress.level, 10);
    EXPECT_EQ(takeLoaded(events).success, 1u);
}

TEST_F(SavegameTest, OlderStoredNumberAndFailures) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double number;
        bool success;
        int32_t level, highest;
    };
    const Case cases[] = {
        {5.7, true, 6, 5},   {79.0, true, 80, 79}, {200.0, true, 80, 80}, {1.0, true, 2, 1},
        {80.0, true, 80, 80}, {inf, true, 80, 80},  {1e300, true, 80, 80}, {0.5, false, 0, 0},
        {-3.0, false, 0, 0}, {-inf, false, 0, 0},  {std::nan(""), false, 0, 0},
    };
    yorla::EventQueue events(256);
    const char* message = "Invalid savegame";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        SavegamePOD progress = pod(1, 5, 0, 0);
        SavegameCallback callback(progress, events);
        callback.loadFromStorage(entry(4, &c.number, 8, message));
        EXPECT_EQ(progress.level, c.level);
        EXPECT_EQ(progress.highest, c.highest);
        SavegameLoadedEvent event = takeLoaded(events);
        EXPECT_EQ(event.message, message);
        EXPECT_EQ(event.success, c.success ? 1u : 0u);
    }

    // Anything else fails and leaves the progress as it was.
    SavegamePOD stored = pod(1, 1, 9, 9);
    const yorla::RemoteFile others[] = {
        entry(1, nullptr, 0, "Path not found"),
        entry(7, nullptr, 0, "iCloud key not found"),
        entry(4, &stored, sizeof(stored) - 1, "Invalid savegame"),
        entry(4, nullptr, 0, "Invalid savegame"),
        entry(3, &stored, 8, "Unavailable"),
    };
    for (const yorla::RemoteFile& file : others) {
        SavegamePOD progress = pod(1, 5, 12, 13);
        SavegameCallback callback(progress, events);
        callback.loadFromStorage(file);
        EXPECT_EQ(imageOf(progress), imageOf(pod(1, 5, 12, 13))) << file.message;
        SavegameLoadedEvent event = takeLoaded(events);
        EXPECT_EQ(event.message, file.message);
        EXPECT_EQ(event.success, 0u);
    }
}

// Each field is checked against its range, on both sides of each limit; a
// record that fails is no record: logged, the progress kept, a failure.
TEST_F(SavegameTest, StoredRecordOutOfRangeIsNoRecord) {
    struct Case {
        SavegamePOD stored;
        const char* why; // null: taken
    };
    const int64_t latest = k_latestSavegameTime;
    const Case cases[] = {
        {pod(0, k_now, 3, 4), "version 0 is not 1"},
        {pod(2, k_now, 3, 4), "version 2 is not 1"},
        {pod(1, k_now, -1, 4), "level -1 is outside 0 to 80"},
        {pod(1, k_now, 0, 4), nullptr},
        {pod(1, k_now, 80, 4), nullptr},
        {pod(1, k_now, 81, 4), "level 81 is outside 0 to 80"},
        {pod(1, k_now, 3, -1), "highest level -1 is outside 0 to 80"},
        {pod(1, k_now, 3, 0), nullptr},
        {pod(1, k_now, 3, 80), nullptr},
        {pod(1, k_now, 3, 81), "highest level 81 is outside 0 to 80"},
        {pod(1, -1, 3, 4), "time -1 is outside 0 to 253402300799"},
        {pod(1, 0, 3, 4), nullptr},
        {pod(1, latest, 3, 4), nullptr},
        {pod(1, latest + 1, 3, 4), "time 253402300800 is outside 0 to 253402300799"},
        {pod(0x9e3779b9, 0x7f4a7c15f39cc060, -1640531527, 2135587861), "version 2654435769 is not 1"},
    };
    yorla::EventQueue events(256);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why ? c.why : "taken");
        RecordingSlot log(0);
        SavegamePOD progress = pod(1, 5, 12, 13);
        SavegameCallback callback(progress, events);
        callback.loadFromStorage(entry(0, &c.stored, sizeof(c.stored), "No error"));
        EXPECT_EQ(takeLoaded(events).success, c.why ? 0u : 1u);
        std::vector<RecordedEntry> entries = log.recorder.entries();
        if (c.why) {
            EXPECT_EQ(imageOf(progress), imageOf(pod(1, 5, 12, 13)));
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, std::string("Ignoring the stored progress: ") + c.why);
            EXPECT_EQ(entries[0].level, YL_LOG_WARNING);
        } else {
            EXPECT_EQ(progress.level, c.stored.level);
            EXPECT_TRUE(entries.empty());
        }
    }
}

TEST_F(SavegameTest, FullQueueGrowsOnceForTheEvent) {
    // 16 bytes cannot hold an 8-byte header and a 16-byte payload.
    yorla::EventQueue events(16);
    SavegamePOD progress = pod(1, 5, 0, 0);
    SavegamePOD stored = pod(1, 1, 3, 4);
    SavegameCallback callback(progress, events);
    callback.loadFromStorage(entry(0, &stored, sizeof(stored), "No error"));
    EXPECT_EQ(events.capacity(), 16u + 64u);
    EXPECT_EQ(takeLoaded(events).success, 1u);

    // Growth keeps what is queued, in order.
    yorla::EventQueue busy(32);
    int32_t slot = 2;
    ASSERT_NE(busy.addEvent(AppEvent_LoadingComplete, sizeof(slot)), nullptr);
    SavegameCallback second(progress, busy);
    second.loadFromStorage(entry(1, nullptr, 0, "Path not found"));
    EXPECT_EQ(busy.capacity(), 32u + 64u);
    EXPECT_EQ(busy.consumeEvent(nullptr, 0), AppEvent_LoadingComplete);
    EXPECT_EQ(takeLoaded(busy).success, 0u);
}

// A write stores the time it captures the record at, not the run's start;
// the record keeps it as its last save's.
TEST_F(SavegameTest, SaveToStorageCopiesTheRecordWithTheSaveTime) {
    yorla::EventQueue events(64);
    SavegamePOD progress = pod(1, k_now, 8, 9);
    SavegameCallback callback(progress, events);
    calendarClock_pin(k_savedAt);
    uint8_t buffer[24];
    memset(buffer, 0xEE, sizeof(buffer));
    callback.saveToStorage(buffer, 20);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 20), imageOf(pod(1, k_savedAt, 8, 9)));
    EXPECT_EQ(buffer[20], 0xEE);
    EXPECT_EQ(imageOf(progress), imageOf(pod(1, k_savedAt, 8, 9)));
    callback.resetProgress();
    EXPECT_EQ(imageOf(progress), imageOf(pod(1, k_savedAt, 0, 0)));
}

namespace {

// A cache over one broker, the app queue, and cloud saves of the level progress.
struct ProgressRig {
    explicit ProgressRig(yorla::RemoteStorageBroker& broker) { cache.setBroker(&broker); }

    static void forLevelProgress(yorla::CloudSave& save) {
        save.fileName = k_saveName;
        save.savegameSize = sizeof(SavegamePOD);
    }

    // Runs the cloud save until it rests in Loaded again.
    void settle(yorla::CloudSave& save, SavegamePOD& progress) {
        forLevelProgress(save);
        for (int i = 0; i < 16; ++i) {
            SavegameCallback callback(progress, events);
            save.update(cache, callback);
            if (save.state == yorla::SavegameState::Loaded && !save.saveRequested) {
                return;
            }
        }
        ADD_FAILURE() << "the cloud save did not settle";
    }

    yorla::RemoteStorageCache cache;
    yorla::EventQueue events{64};
};

void roundTrip(yorla::RemoteStorageBroker& broker) {
    ProgressRig rig(broker);

    // First start: nothing stored.
    SavegamePOD progress = pod(1, k_now, 0, 0);
    yorla::CloudSave first;
    rig.settle(first, progress);
    EXPECT_EQ(takeLoaded(rig.events).success, 0u);
    EXPECT_EQ(imageOf(progress), imageOf(pod(1, k_now, 0, 0)));

    // Saved later in the run: the store holds the save's time.
    progress.level = 23;
    progress.highest = 31;
    first.saveRequested = true;
    calendarClock_pin(k_savedAt);
    rig.settle(first, progress);
    EXPECT_TRUE(rig.events.isEmpty());

    // The next start takes it back.
    SavegamePOD restarted = pod(1, k_now, 0, 5);
    yorla::CloudSave second;
    rig.settle(second, restarted);
    SavegameLoadedEvent event = takeLoaded(rig.events);
    EXPECT_EQ(event.success, 1u);
    EXPECT_EQ(restarted.level, 23);
    EXPECT_EQ(restarted.highest, 31);
}

} // namespace

TEST_F(SavegameTest, SaveThenLoadThroughTheLocalDirectory) {
    TempDir dir;
    yorla::LocalDirectoryStorage local;
    local.setDirectory(dir.path.c_str());
    RecordingSlot quiet(0);
    roundTrip(local);
    EXPECT_EQ(readWholeFile(dir / k_saveName), imageOf(pod(1, k_savedAt, 23, 31)));
}

TEST_F(SavegameTest, SaveThenLoadThroughTheCloudStore) {
    CloudScope cloud;
    yorla::YlICloudStorage storage;
    RecordingSlot quiet(0);
    roundTrip(storage);
}

// Twenty random bytes in the local progress file are no progress: damaged,
// kept aside and told as such, naming the file; the progress stays as it is.
TEST_F(SavegameTest, RandomBytesInTheLocalFileAreDamagedProgress) {
    TempDir dir;
    yorla::LocalDirectoryStorage local;
    local.setDirectory(dir.path.c_str());
    const uint8_t noise[20] = {0x3b, 0xa1, 0x07, 0xc4, 0x5e, 0x91, 0x22, 0xf0, 0x6d, 0x18,
                               0xe3, 0x4a, 0xb7, 0x0c, 0x85, 0x39, 0xd2, 0x6f, 0x14, 0xa8};
    const std::string bytes(reinterpret_cast<const char*>(noise), sizeof(noise));
    writeWholeFile(dir / k_saveName, bytes);
    ProgressRig rig(local);
    SavegamePOD progress = pod(1, k_now, 0, 0);
    yorla::CloudSave save;
    RecordingSlot log(0);
    rig.settle(save, progress);
    EXPECT_EQ(takeLoaded(rig.events).success, 0u);
    EXPECT_EQ(imageOf(progress), imageOf(pod(1, k_now, 0, 0)));
    EXPECT_EQ(readWholeFile(dir / (std::string(k_saveName) + ".corrupt")), std::vector<uint8_t>(noise, noise + 20));
    int damaged = 0;
    for (const RecordedEntry& e : log.recorder.entries()) {
        damaged += e.message == "Your saved progress was damaged (version 3288834363 is not 1): " + dir / k_saveName +
                                    " is kept as " + dir / k_saveName + ".corrupt. Your next save replaces " +
                                    k_saveName + ", not the kept copy.";
    }
    EXPECT_EQ(damaged, 1);
}

// What can be progress: a record that passes its check, or the older form's
// number; a record of a later version is newer whatever its size, from the 4
// bytes its version takes; anything else is damaged, with the reason.
TEST_F(SavegameTest, WhatHoldsProgress) {
    yorla::EventQueue events(256);
    SavegamePOD mine = pod(1, k_now, 3, 4);
    SavegameCallback callback(mine, events);
    const SavegamePOD good = pod(1, k_savedAt, 5, 6);
    const SavegamePOD version0 = pod(0, k_savedAt, 5, 6);
    const SavegamePOD version2 = pod(2, k_savedAt, 5, 6);
    const SavegamePOD newest = pod(k_newestSavegameVersion, k_savedAt, 90, 6);
    const SavegamePOD noise = pod(k_newestSavegameVersion + 1, k_savedAt, 5, 6);
    const SavegamePOD badLevel = pod(1, k_savedAt, 81, 6);
    const double number = 37.0;
    // Records of another size, told by their version: a newer version's
    // longer and shorter ones, this version's and noise's longer ones.
    const uint8_t longNewer[28] = {2, 0, 0, 0, 9, 9, 9, 9};
    const uint8_t longOwn[28] = {1, 0, 0, 0, 9, 9, 9, 9};
    const uint8_t longNoise[28] = {0xe9, 3, 0, 0, 9, 9, 9, 9};
    using yorla::StorageFault;
    struct Case {
        const char* what;
        const void* data;
        uint64_t size;
        StorageFault holds;
        const char* why;
    };
    const Case cases[] = {
        {"a record", &good, 20, StorageFault::None, ""},
        {"the older number", &number, 8, StorageFault::None, ""},
        {"version 0", &version0, 20, StorageFault::Damaged, "version 0 is not 1"},
        {"version 2", &version2, 20, StorageFault::Newer, "version 2, newer than this game's 1"},
        {"the newest version, its fields unchecked", &newest, 20, StorageFault::Newer,
         "version 1000, newer than this game's 1"},
        {"a version past the newest", &noise, 20, StorageFault::Damaged, "version 1001 is not 1"},
        {"a level past the last", &badLevel, 20, StorageFault::Damaged, "level 81 is outside 0 to 80"},
        {"a record cut short", &good, 11, StorageFault::Damaged, "11 bytes, where a savegame has 20"},
        {"one too long", &good, 21, StorageFault::Damaged, "21 bytes, where a savegame has 20"},
        {"version 2 in 16 bytes", longNewer, 16, StorageFault::Newer, "version 2, newer than this game's 1"},
        {"version 2 in 24 bytes", longNewer, 24, StorageFault::Newer, "version 2, newer than this game's 1"},
        {"version 2 in 28 bytes", longNewer, 28, StorageFault::Newer, "version 2, newer than this game's 1"},
        {"version 2 in 4 bytes, the least that holds it", longNewer, 4, StorageFault::Newer,
         "version 2, newer than this game's 1"},
        {"3 bytes, too few for a version", longNewer, 3, StorageFault::Damaged,
         "3 bytes, where a savegame has 20"},
        {"version 1 in 24 bytes", longOwn, 24, StorageFault::Damaged, "24 bytes, where a savegame has 20"},
        {"version 1001 in 24 bytes", longNoise, 24, StorageFault::Damaged,
         "24 bytes, where a savegame has 20"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(callback.holdsProgress(c.data, c.size, 20, &why), c.holds) << c.what;
        EXPECT_EQ(why, c.why) << c.what;
    }
}

TEST_F(SavegameTest, NumberInTheCloudStoreIsTheOlderForm) {
    CloudScope cloud;
    ASSERT_TRUE(ylCloudKv_setNumber(ylCloudKv_defaultStore(), k_saveName, 37.0));
    yorla::YlICloudStorage storage;
    ProgressRig rig(storage);
    SavegamePOD progress = pod(1, k_now, 0, 0);
    yorla::CloudSave save;
    RecordingSlot quiet(0);
    rig.settle(save, progress);
    SavegameLoadedEvent event = takeLoaded(rig.events);
    EXPECT_EQ(event.success, 1u);
    EXPECT_STREQ(event.message, "Invalid savegame");
    EXPECT_EQ(progress.level, 38);
    EXPECT_EQ(progress.highest, 37);
}

// A save merged with what another game stored since this one read: the
// greater highest of the two (of the older number too), the level this save
// writes. What is stored is judged as a look-up judges it: a newer version's
// record, of whatever size, refuses the write; anything else that is no
// progress is damaged (the back end keeps it aside), the value unmerged.
TEST_F(SavegameTest, ASaveMergesWithWhatIsStored) {
    using yorla::StorageFault;
    const SavegamePOD mine = pod(1, k_savedAt, 5, 4);
    const SavegamePOD ahead = pod(1, k_now, 7, 6);
    const SavegamePOD behind = pod(1, k_now, 2, 2);
    const SavegamePOD newer = pod(2, k_now, 7, 6);
    const SavegamePOD outOfRange = pod(1, k_now, 7, 99);
    // A newer version's longer record: its fields and one more.
    uint8_t longer[24] = {};
    memcpy(longer, &newer, sizeof(newer));
    uint8_t noVersion[24] = {};
    memcpy(noVersion, &ahead, sizeof(ahead));
    const double number6 = 6.0;
    const double numberNaN = std::numeric_limits<double>::quiet_NaN();
    const double numberHuge = 1e300;
    struct Case {
        const char* what;
        const void* stored;
        uint64_t storedSize;
        StorageFault found;
        const char* why;
        SavegamePOD expected;
    };
    const Case cases[] = {
        {"nothing stored", nullptr, 0, StorageFault::None, "", mine},
        {"a record ahead", &ahead, 20, StorageFault::None, "", pod(1, k_savedAt, 5, 6)},
        {"a record behind", &behind, 20, StorageFault::None, "", mine},
        {"the older number ahead", &number6, 8, StorageFault::None, "", pod(1, k_savedAt, 5, 6)},
        {"the older number past the last level", &numberHuge, 8, StorageFault::None, "",
         pod(1, k_savedAt, 5, 80)},
        {"the older number NaN", &numberNaN, 8, StorageFault::None, "", mine},
        {"a record of a newer version", &newer, 20, StorageFault::Newer,
         "version 2, newer than this game's 1", mine},
        {"a newer version's record of 24 bytes", longer, 24, StorageFault::Newer,
         "version 2, newer than this game's 1", mine},
        {"a newer version's 4 bytes", longer, 4, StorageFault::Newer, "version 2, newer than this game's 1",
         mine},
        {"3 bytes, too few for a version", longer, 3, StorageFault::Damaged,
         "3 bytes, where a savegame has 20", mine},
        {"a record out of range", &outOfRange, 20, StorageFault::Damaged,
         "highest level 99 is outside 0 to 80", mine},
        {"bytes of no record", &ahead, 11, StorageFault::Damaged, "11 bytes, where a savegame has 20", mine},
        {"this version's record and more", noVersion, 24, StorageFault::Damaged,
         "24 bytes, where a savegame has 20", mine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SavegamePOD value = mine;
        std::string why;
        EXPECT_EQ(savegame_mergeStored(c.stored, c.storedSize, &value, sizeof(value), &why), c.found);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(imageOf(value), imageOf(c.expected));
    }
}

namespace {

enum class Store { local, cloud };

// One back end over a folder of the test's own, as the game's is.
struct StoreRig {
    explicit StoreRig(Store kind) : kind(kind) {
        local.setDirectory(folder.path.c_str());
        if (kind == Store::cloud) {
            cloud.reset(new CloudScope());
        }
    }
    yorla::RemoteStorageBroker& broker() {
        if (kind == Store::local) {
            return local;
        }
        return icloud;
    }
    std::string storePath() const {
        return kind == Store::local ? folder / k_saveName : cloud->dir / k_cloudKvFileName;
    }
    // Another game's save: what it stores, written as its own store does
    // (a local file replaced by a rename); `text`: as a text value.
    void storeAsAnotherGame(const void* bytes, size_t size, bool text = false) {
        if (kind == Store::local) {
            writeWholeFile(folder / "another.tmp", std::string(static_cast<const char*>(bytes), size));
            ASSERT_EQ(rename((folder / "another.tmp").c_str(), (folder / k_saveName).c_str()), 0);
            return;
        }
        YlCloudKvStore* other = ylCloudKv_open(storePath().c_str());
        const std::string chars(static_cast<const char*>(bytes), size);
        ASSERT_TRUE(text        ? ylCloudKv_setString(other, k_saveName, chars.c_str())
                    : size == 8 ? ylCloudKv_setNumber(other, k_saveName, *static_cast<const double*>(bytes))
                                : ylCloudKv_setData(other, k_saveName, bytes, size));
        ASSERT_TRUE(ylCloudKv_synchronize(other)) << ylCloudKv_lastError(other);
        ylCloudKv_close(other);
    }
    void storeAsAnotherGame(const std::vector<uint8_t>& bytes, bool text = false) {
        storeAsAnotherGame(bytes.data(), bytes.size(), text);
    }
    // What the store holds under the name (the savegame's, or its copy's),
    // read as another game would; `there` (when given) whether it holds any.
    std::vector<uint8_t> stored(const std::string& name = k_saveName, bool* there = nullptr) {
        if (kind == Store::local) {
            return readWholeFile(folder / name, there);
        }
        YlCloudKvStore* other = ylCloudKv_open(storePath().c_str());
        YlCloudKvObject value;
        const YlCloudKvType type = ylCloudKv_objectForKey(other, name.c_str(), &value);
        ylCloudKv_close(other);
        if (there) {
            *there = type != YlCloudKvType::none;
        }
        return value.bytes;
    }

    Store kind;
    TempDir folder;
    yorla::LocalDirectoryStorage local;
    std::unique_ptr<CloudScope> cloud;
    yorla::YlICloudStorage icloud;
};

const char* nameOf(Store kind) {
    return kind == Store::local ? "local" : "cloud";
}

// One game over a store: its progress and its cloud save.
struct Game {
    explicit Game(yorla::RemoteStorageBroker& broker) : rig(broker) { ProgressRig::forLevelProgress(save); }
    // Looks the progress up, to the end: whether it was taken.
    bool start() {
        rig.settle(save, progress);
        return takeLoaded(rig.events).success == 1;
    }
    // Level `won` won, the one after it to continue; its save made, a few frames.
    void win(int32_t won) {
        progress.level = won + 1;
        progress.highest = std::max(progress.highest, won);
        save.saveRequested = true;
        calendarClock_pin(k_savedAt);
        for (int i = 0; i < 8; ++i) {
            SavegameCallback callback(progress, rig.events, true);
            save.update(rig.cache, callback);
        }
    }

    ProgressRig rig;
    SavegamePOD progress = pod(1, k_now, 0, 0);
    yorla::CloudSave save;
};

// How often the log holds a line starting so.
int linesStarting(RecordingSlot& log, const std::string& start) {
    int count = 0;
    for (const RecordedEntry& e : log.recorder.entries()) {
        count += e.message.rfind(start, 0) == 0;
    }
    return count;
}

const char* const k_damagedNews = "Your saved progress was damaged (";
const char* const k_newerNews = "Your saved progress is from a newer version of the game (";

// 20 bytes no version of the game wrote: their first word is no version.
std::vector<uint8_t> garbage() {
    const std::string text = "#garbage#garbage#ga#";
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace

// Two games on one store, both started from a stored highest of 3: this one
// reads, the other saves, then this one wins level 4 and saves. Where the
// other won level 6, the stored highest stays its 6 and the level to continue
// is this save's. A newer version's record (of whatever size) is left as it
// is, and the player told so once. Whatever else this save finds, which no
// version of the game wrote (garbage, a text in the cloud store), is kept
// aside byte for byte, told once, and the win is stored over it.
TEST_F(SavegameTest, TwoGamesOnOneStoreNeverLowerTheStoredHighest) {
    std::vector<uint8_t> longerNewer = imageOf(pod(2, k_now + 5, 7, 6));
    longerNewer.insert(longerNewer.end(), {1, 2, 3, 4});
    const std::vector<uint8_t> text = {'s', 'a', 'v', 'e', 'd'};
    for (Store kind : {Store::local, Store::cloud}) {
        struct Case {
            const char* what;
            std::vector<uint8_t> other;
            bool asText;
            std::vector<uint8_t> expected;
            const char* told; // the news the player is told once; null: none
        };
        const std::vector<uint8_t> won = imageOf(pod(1, k_savedAt, 5, 4));
        const Case cases[] = {
            {"the other ahead", imageOf(pod(1, k_now + 5, 7, 6)), false, imageOf(pod(1, k_savedAt, 5, 6)),
             nullptr},
            {"the other of a newer version", imageOf(pod(2, k_now + 5, 7, 6)), false,
             imageOf(pod(2, k_now + 5, 7, 6)), k_newerNews},
            {"a newer version's record of 24 bytes", longerNewer, false, longerNewer, k_newerNews},
            {"20 bytes no version wrote", garbage(), false, won, k_damagedNews},
            {"a text", text, true, won, k_damagedNews},
        };
        for (const Case& c : cases) {
            if (c.asText && kind == Store::local) {
                continue;
            }
            SCOPED_TRACE(std::string(nameOf(kind)) + ", " + c.what);
            StoreRig store(kind);
            const SavegamePOD start = pod(1, k_now, 4, 3);
            store.storeAsAnotherGame(&start, sizeof(start));
            Game game(store.broker());
            RecordingSlot log(0);
            ASSERT_TRUE(game.start());
            ASSERT_EQ(game.progress.highest, 3);

            store.storeAsAnotherGame(c.other, c.asText);
            game.win(4);
            EXPECT_EQ(store.stored(), c.expected);
            for (const char* news : {k_newerNews, k_damagedNews}) {
                EXPECT_EQ(linesStarting(log, news), c.told == news ? 1 : 0) << news;
            }
            bool kept = false;
            const std::vector<uint8_t> copy = store.stored(std::string(k_saveName) + ".corrupt", &kept);
            EXPECT_EQ(kept, c.told == k_damagedNews);
            if (kept) {
                EXPECT_EQ(copy, c.other) << "kept byte for byte";
            }
        }
    }
}

// Game A finds the savegame damaged; before its keep-aside has the store's
// lock, game B (which found it too) wins level 3 and saves. A's keep-aside
// leaves B's save as it is, A reads it, and tells its player of no damage;
// then A wins level 2, and the store keeps B's highest 3.
TEST_F(SavegameTest, AKeepAsideLeavesASaveMadeSinceItsLookUp) {
    struct Held {
        bool read = false; // A's look-up has read the store
        bool saved = false;
        StoreRig* store = nullptr;
    };
    static Held s_held;
    for (Store kind : {Store::local, Store::cloud}) {
        SCOPED_TRACE(nameOf(kind));
        StoreRig store(kind);
        store.storeAsAnotherGame(garbage());
        Game a(store.broker());
        RecordingSlot log(0);
        s_held = Held{false, false, &store};
        // B's save comes at the first lock A asks for after its look-up read.
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite, const char*, void*) {
                s_held.read = s_held.read || call == YlStoreCall::read;
                if (call == YlStoreCall::lock && s_held.read && !s_held.saved) {
                    s_held.saved = true;
                    const SavegamePOD b = pod(1, k_now + 5, 4, 3);
                    s_held.store->storeAsAnotherGame(&b, sizeof(b));
                }
                return 0;
            },
            nullptr);
        EXPECT_TRUE(a.start());
        ylStore_setFaultHook(nullptr, nullptr);
        EXPECT_TRUE(s_held.saved);
        EXPECT_EQ(a.progress.highest, 3);
        EXPECT_EQ(linesStarting(log, "The stored savegame is damaged ("), 1)
            << "the look-up found it damaged";
        EXPECT_EQ(linesStarting(log, "The stored savegame was not kept aside ("), 1);

        a.win(2);
        EXPECT_EQ(store.stored(), imageOf(pod(1, k_savedAt, 3, 3)));
        EXPECT_EQ(linesStarting(log, k_damagedNews), 0);
        bool kept = true;
        store.stored(std::string(k_saveName) + ".corrupt", &kept);
        EXPECT_FALSE(kept) << "B's save kept aside as damaged";
    }
}

// A text under the progress key of the cloud store is damaged progress like
// any other: told, kept under a key of its own, and replaced by the win.
TEST_F(SavegameTest, ATextUnderTheProgressKeyIsDamagedProgress) {
    StoreRig store(Store::cloud);
    const std::vector<uint8_t> text = {'l', 'e', 'v', 'e', 'l', ' ', '9'};
    store.storeAsAnotherGame(text, true);
    Game game(store.broker());
    RecordingSlot log(0);
    EXPECT_FALSE(game.start());
    const std::string key = k_saveName;
    const std::string where = key + " in " + store.storePath();
    EXPECT_EQ(linesStarting(log, k_damagedNews + where + " holds a text, not data): " + where +
                                     " is kept as " + key + ".corrupt. Your next save replaces " + key +
                                     ", not the kept copy."),
              1);

    game.win(1);
    EXPECT_EQ(store.stored(), imageOf(pod(1, k_savedAt, 2, 1)));
    EXPECT_EQ(store.stored(key + ".corrupt"), text);
    EXPECT_EQ(linesStarting(log, k_damagedNews), 1) << "told once";
}

namespace {

// Passes requests on, counting them by operation.
class CountingBroker final : public yorla::RemoteStorageBroker {
public:
    explicit CountingBroker(yorla::RemoteStorageBroker& inner) : m_inner(inner) {}
    void submitRequest(const yorla::RemoteFileRequest& request, yorla::UserStorageCallback* callback) override {
        ++counts[request.operation];
        m_inner.submitRequest(request, callback);
    }
    void closeHandle(const char* path, yorla::RemoteFileHandle handle) override { m_inner.closeHandle(path, handle); }
    bool pumpEvents() override { return m_inner.pumpEvents(); }

    std::map<uint32_t, int> counts;

private:
    yorla::RemoteStorageBroker& m_inner;
};

} // namespace

// A savegame of a newer version is a newer store: told once as such, handed
// over as unread, never kept aside, written over or looked up again, and the
// end says why nothing was saved.
TEST_F(SavegameTest, ANewerSavegameIsLeftAsItIs) {
    // This version's record, and a newer one's with a field more.
    std::vector<uint8_t> newer = imageOf(pod(2, k_now, 9, 8));
    std::vector<uint8_t> longer = newer;
    longer.insert(longer.end(), {5, 6, 7, 8});
    for (const auto& [kind, record] : {std::pair{Store::local, newer}, std::pair{Store::cloud, newer},
                                       std::pair{Store::local, longer}, std::pair{Store::cloud, longer}}) {
        SCOPED_TRACE(std::string(nameOf(kind)) + ", " + std::to_string(record.size()) + " bytes");
        StoreRig store(kind);
        store.storeAsAnotherGame(record);
        const std::vector<uint8_t> before = readWholeFile(store.storePath());
        CountingBroker counting(store.broker());
        ProgressRig rig(counting);
        DrivenClock clock([] { return true; });
        SavegamePOD progress = pod(1, k_now, 0, 0);
        yorla::CloudSave save;
        ProgressRig::forLevelProgress(save);
        RecordingSlot log(0);
        for (int minute = 0; minute < 3; ++minute) {
            for (int i = 0; i < 8; ++i) {
                SavegameCallback callback(progress, rig.events);
                save.update(rig.cache, callback);
            }
            progress.highest = 1 + minute;
            save.saveRequested = true;
            clock.pass(60000);
        }
        SavegameCallback callback(progress, rig.events);
        EXPECT_TRUE(save.finish(rig.cache, callback));
        EXPECT_EQ(takeLoaded(rig.events).success, 0u);
        EXPECT_EQ(progress.highest, 3);
        EXPECT_EQ(counting.counts[yorla::UserStorage::Read], 1);
        EXPECT_EQ(counting.counts[yorla::UserStorage::Write], 0);
        EXPECT_EQ(counting.counts[yorla::UserStorage::KeepAside], 0);
        EXPECT_EQ(readWholeFile(store.storePath()), before);
        EXPECT_TRUE(readWholeFile(store.storePath() + ".corrupt").empty());
        int told = 0;
        int endLine = 0;
        for (const RecordedEntry& e : log.recorder.entries()) {
            told += e.message ==
                    std::string("Your saved progress is from a newer version of the game (") + k_saveName +
                        " holds version 2, newer than this game's 1); it is left as it is, and this game saves "
                        "nothing over it.";
            endLine += e.message.rfind("Your progress could not be saved (", 0) == 0 &&
                       e.message.find("the stored progress is from a newer version, and nothing is written over "
                                      "it.") != std::string::npos;
        }
        EXPECT_EQ(told, 1);
        EXPECT_EQ(endLine, 1);
        EXPECT_EQ(linesStarting(log, k_damagedNews), 0);
    }
}

namespace {

constexpr uint8_t k_mask = 0x5A;

// The 36-byte record written out by hand, then masked.
std::vector<uint8_t> maskedRecord(const SavegamePOD& p, size_t size = 36) {
    std::vector<uint8_t> bytes = {'p', 'i', 'm', 'o', 'a', 'n', 'd', 'g', 'r', 'a', 'k', 0, 36, 0, 0, 0};
    std::vector<uint8_t> image = imageOf(p);
    bytes.insert(bytes.end(), image.begin(), image.end());
    bytes.resize(size, 0);
    for (uint8_t& b : bytes) {
        b ^= k_mask;
    }
    return bytes;
}

} // namespace

TEST_F(SavegameTest, MaskedRecordRoundTrip) {
    SavegamePOD p = pod(4, 0, 17, 29);
    uint8_t buffer[36];
    EXPECT_EQ(saveSavegame(p, buffer, sizeof(buffer)), 1);
    EXPECT_EQ(imageOf(p), imageOf(pod(1, k_now, 17, 29)));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 36), maskedRecord(pod(1, k_now, 17, 29)));

    SavegamePOD loaded = pod(0, 0, 0, 0);
    EXPECT_EQ(loadSavegame(loaded, buffer, sizeof(buffer)), 1);
    EXPECT_EQ(imageOf(loaded), imageOf(pod(1, k_now, 17, 29)));

    // A larger buffer is masked whole; only the first 36 bytes are read.
    uint8_t larger[40];
    memset(larger, 0, sizeof(larger));
    EXPECT_EQ(saveSavegame(p, larger, sizeof(larger)), 1);
    EXPECT_EQ(larger[39], k_mask);
    larger[38] = 0x11;
    EXPECT_EQ(loadSavegame(loaded, larger, sizeof(larger)), 1);
    EXPECT_EQ(loaded.level, 17);
    EXPECT_EQ(loaded.highest, 29);
}

TEST_F(SavegameTest, ShortAndForeignRecords) {
    // Bytes beyond the size read as 0: a short record is an older, shorter form.
    struct Case {
        size_t size;
        uint32_t version;
        int result;
        SavegamePOD expected;
    };
    const SavegamePOD full = pod(2, 0x1122334455667788, 0x00000105, 0x00000206);
    const SavegamePOD reset = pod(1, k_now, 0, 0);
    const Case cases[] = {
        {17, 2, 1, pod(1, 0, 0, 0)},
        {20, 2, 1, pod(1, 0, 0, 0)},
        {24, 2, 1, pod(1, 0x0000000055667788, 0, 0)},
        {30, 2, 1, pod(1, 0x1122334455667788, 0x0105, 0)},
        {35, 2, 1, pod(1, 0x1122334455667788, 0x0105, 0x0206)},
        {36, 2, 1, pod(1, 0x1122334455667788, 0x0105, 0x0206)},
        {17, 1, 0, reset},
        {20, 1, 0, reset},
        {35, 1, 0, reset},
        {36, 1, 1, pod(1, 0x1122334455667788, 0x0105, 0x0206)},
        {16, 2, 0, reset},
        {0, 2, 0, reset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, version " + std::to_string(c.version));
        SavegamePOD record = full;
        record.version = c.version;
        std::vector<uint8_t> bytes = maskedRecord(record);
        SavegamePOD loaded = pod(9, 9, 9, 9);
        EXPECT_EQ(loadSavegame(loaded, bytes.data(), c.size), c.result);
        EXPECT_EQ(imageOf(loaded), imageOf(c.expected));
    }

    std::vector<uint8_t> foreign = maskedRecord(full);
    foreign[3] ^= 0x01;
    SavegamePOD loaded = pod(9, 9, 9, 9);
    EXPECT_EQ(loadSavegame(loaded, foreign.data(), foreign.size()), 0);
    EXPECT_EQ(imageOf(loaded), imageOf(reset));
    std::vector<uint8_t> unmasked = maskedRecord(full);
    for (uint8_t& b : unmasked) {
        b ^= k_mask;
    }
    EXPECT_EQ(loadSavegame(loaded, unmasked.data(), unmasked.size()), 0);
}

TEST_F(SavegameTest, SaveIntoAShortBufferWritesNothing) {
    for (size_t size : {size_t(0), size_t(16), size_t(35)}) {
        uint8_t buffer[36];
        memset(buffer, 0xEE, sizeof(buffer));
        SavegamePOD p = pod(3, 4, 5, 6);
        EXPECT_EQ(saveSavegame(p, buffer, size), 0) << size;
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 36), std::vector<uint8_t>(36, 0xEE));
        EXPECT_EQ(imageOf(p), imageOf(pod(3, 4, 5, 6)));
    }
    uint8_t exact[36];
    SavegamePOD p = pod(3, 4, 5, 6);
    EXPECT_EQ(saveSavegame(p, exact, 36), 1);
}

namespace {

class RecordingOnlineService : public yorla::OnlineService {
public:
    void onlineInit(YlAllocator*) override {}
    void onlineShut() override {}
    void requestStats() override {}
    void resetStats() override {}
    void createLeaderboard(const char*, yorla::LeaderboardType, yorla::LeaderboardSortOrder) override {}
    void findLeaderboard(const char*) override {}
    void submitLeaderboardScore(yorla::LeaderboardID, const yorla::LeaderboardScore&) override {}
    void requestLeaderboardEntries(yorla::LeaderboardID, yorla::LeaderboardRequestType, int, int) override {}
    void readLeaderboardEntries(yorla::LeaderboardRequest, yorla::LeaderboardEntry*, uint64_t) override {}
    void requestUserInfo(const yorla::UserID*, uint64_t, yorla::UserAvatarType, yorla::UserCache*) override {}
    bool setUser(yorla::UserID) override { return true; }
    void updateAchievement(const char* name, int progress, int maximum) override {
        calls.push_back(std::string(name) + ":" + std::to_string(progress) + "/" + std::to_string(maximum));
    }
    void readAchievements(const char* const*, bool*, uint64_t) const override {}
    void updateStat(const char* name, int) override { calls.push_back(std::string("stat ") + name); }
    void readStats(const char* const*, int*, uint64_t) const override {}
    yorla::Blob<const uint8_t> readPictureData(yorla::UserPic, YlAllocator*) const override { return {nullptr, 0}; }
    void pumpEvents() override {}

    std::vector<std::string> calls;
};

} // namespace

TEST_F(SavegameTest, AchievementsWaitForTheProfile) {
    RecordingOnlineService service;
    resetPlayerProfile();
    unlockAchievement(service, Achievement_None);
    EXPECT_TRUE(service.calls.empty());
    loadPlayerProfile(service);
    EXPECT_TRUE(s_statsReceived);
    unlockAchievement(service, Achievement_None);
    incrementPlayerStat(service, PlayerStat_None, 3);
    setPlayerStat(service, PlayerStat_None, 4);
    EXPECT_EQ(service.calls, (std::vector<std::string>{":1/1"}));
    EXPECT_STREQ(getAchievementName(Achievement_None), "");
    resetPlayerProfile();
    unlockAchievement(service, Achievement_None);
    EXPECT_EQ(service.calls.size(), 1u);
}
