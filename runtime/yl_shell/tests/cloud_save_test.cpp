// The cloud save's state machine over the remote storage, with each back end.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "cloudkv/yl_cloudkv.h"
#include "cloudkv/yl_cloudkv_format.h"
#include "log_test_support.h"
#include "services/yl_alert.h"
#include "services/yl_clock.h"
#include "services/yl_store_files.h"
#include "storage_test_support.h"
#include "yl_core/task_scheduler.h"
#include "yl_shell/async_storage_wrapper.h"
#include "yl_shell/cloud_save.h"
#include "yl_shell/icloud_storage.h"
#include "yl_shell/remote_storage.h"
#include "yl_shell/view_controller.h"

using namespace yorla;

namespace {

constexpr char k_key[] = "org.tumbleroot.game.levelprogress";
const std::string k_first = "first save, 20 bytes";
const std::string k_second = "second save 20 bytes";

TEST(CloudSaveStateTest, NamesAndReadingAllowed) {
    const std::vector<std::pair<uint32_t, const char*>> names = {
        {0, "Unknown"}, {1, "Looking"}, {2, "Empty"}, {3, "Loading"}, {4, "Loaded"},
        {5, "Saving"},  {6, "Saved"},   {7, "<Invalid SavegameState>"}, {0xFFFFFFFFu, "<Invalid SavegameState>"},
    };
    for (const auto& [value, name] : names) {
        EXPECT_STREQ(savegameState_name(static_cast<SavegameState>(value)), name) << value;
    }
    CloudSave save;
    const bool allowed[] = {false, false, true, true, true, true, true};
    for (uint32_t value = 0; value < 7; ++value) {
        save.state = static_cast<SavegameState>(value);
        EXPECT_EQ(save.isReadingAllowed(), allowed[value]) << value;
    }
}

struct LoadedCopy {
    uint32_t error;
    std::string message;
    uint64_t size;
    bool hasData;
    std::vector<uint8_t> data;
    bool merged; // through mergeFromStorage: a save was asked for before the store was read
};

class SaveCallback : public CloudSaveCallback {
public:
    void resetProgress() override { ++resets; }
    void saveToStorage(void* buffer, uint64_t size) override {
        EXPECT_EQ(size, nextSave.size());
        memcpy(buffer, nextSave.data(), size);
        saves.push_back(nextSave);
    }
    void loadFromStorage(const RemoteFile& file) override { take(file, false); }
    void mergeFromStorage(const RemoteFile& file) override { take(file, true); }
    void take(const RemoteFile& file, bool merged) {
        LoadedCopy copy{file.error, file.message ? file.message : "(null)", file.size, file.data != nullptr, {},
                        merged};
        if (file.data) {
            const uint8_t* bytes = static_cast<const uint8_t*>(file.data);
            copy.data.assign(bytes, bytes + file.size);
        }
        loads.push_back(copy);
    }

    std::string nextSave = k_first;
    int resets = 0;
    std::vector<std::string> saves;
    std::vector<LoadedCopy> loads;
};

enum class BackEnd { local, cloud };

class CloudSaveTest : public ::testing::TestWithParam<BackEnd> {
protected:
    void SetUp() override {
        m_previousHome = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
        setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        save.fileName = k_key;
        save.savegameSize = 20;
    }
    void TearDown() override {
        remoteStorage_shut();
        // A run's end that left a request in flight keeps its deadline on
        // the store's lock waits: the next test starts without it.
        ylCloudKv_setWaitDeadline(0);
        ylIOS_setRootViewController(nullptr);
        ylAlert_clear();
        CloudSave::s_savegameIgnored = false;
        CloudSave::s_progressReset = false;
        setenv("XDG_DATA_HOME", m_previousHome.c_str(), 1);
    }

    bool cloud() const { return GetParam() == BackEnd::cloud; }

    void start() {
        StorageConfig config;
        config.applicationName = "Tumbleroot";
        config.useCloud = cloud();
        remoteStorage_init(config);
        cache = remoteStorage_instance();
    }

    void step() {
        remoteStorage_pumpEvents();
        save.update(*cache, callback);
    }

    // The worker completes requests in its own time: a minute at most on a
    // loaded machine.
    void stepUntil(SavegameState target) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (save.state != target && std::chrono::steady_clock::now() < end) {
            step();
            if (save.state != target) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_EQ(save.state, target) << savegameState_name(save.state);
    }

    std::string localPath() const { return home / "Tumbleroot/" + k_key; }
    std::string storePath() const { return cloudScope.dir / k_cloudKvFileName; }

    // The next case starts from nothing: no file, and a default store that
    // holds nothing of the last one in memory.
    void startOver() {
        remoteStorage_shut();
        std::system(("rm -rf '" + home.path + "'/* '" + cloudScope.dir.path + "'/*").c_str());
        const std::string directory = cloudScope.dir.path;
        YlCloudKvConfig config;
        config.directory = directory.c_str();
        ylCloudKv_configure(&config);
        save = CloudSave();
        save.fileName = k_key;
        save.savegameSize = 20;
        callback = SaveCallback();
    }

    // The call a fault hook held on the clock for 6 s goes on after the run's
    // end: once it is over, the store holds the first save or the second
    // whole. The next case starts over.
    void endAfterTheHeldCall(DrivenClock& clock) {
        clock.pass(6000);
        remoteStorage_shut();
        ylStore_setFaultHook(nullptr, nullptr);
        EXPECT_FALSE(clock.stalled());
        EXPECT_TRUE(stored() == k_first || stored() == k_second) << stored();
        startOver();
    }

    // Steps until the condition holds: a minute at most, then the test fails.
    void stepWhile(const std::function<bool()>& going, const char* what) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (going() && std::chrono::steady_clock::now() < end) {
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(going()) << what;
    }

    // Log lines from `first` on that equal the text, at the level.
    int logged(size_t first, const std::string& text, int level) {
        int times = 0;
        std::vector<RecordedEntry> entries = log.recorder.entries();
        for (size_t i = first; i < entries.size(); ++i) {
            times += entries[i].message == text && entries[i].level == level;
        }
        return times;
    }

    // The savegame as the back end keeps it; "<none>" when absent.
    std::string stored() { return storedAt(cloud() ? k_key : localPath()); }
    // What the back end keeps under a key (the cloud) or in a file (local).
    std::string storedAt(const std::string& where) {
        if (!cloud()) {
            struct stat status;
            if (stat(where.c_str(), &status) != 0) {
                return "<none>";
            }
            std::vector<uint8_t> bytes = readWholeFile(where);
            return std::string(bytes.begin(), bytes.end());
        }
        YlCloudKvStore* store = ylCloudKv_open((cloudScope.dir / k_cloudKvFileName).c_str());
        YlCloudKvObject object;
        ylCloudKv_objectForKey(store, where.c_str(), &object);
        ylCloudKv_close(store);
        return object.type == YlCloudKvType::data ? std::string(object.bytes.begin(), object.bytes.end())
                                                  : "<none>";
    }

    void storeBeforeStart(const std::string& bytes) {
        if (!cloud()) {
            mkdir((home / "Tumbleroot").c_str(), 0700);
            writeWholeFile(localPath(), bytes);
            return;
        }
        YlCloudKvStore* store = ylCloudKv_open((cloudScope.dir / k_cloudKvFileName).c_str());
        ylCloudKv_setData(store, k_key, bytes.data(), bytes.size());
        ASSERT_TRUE(ylCloudKv_synchronize(store));
        ylCloudKv_close(store);
    }

    TempDir home;
    CloudScope cloudScope{false};
    RecordingSlot log{0};
    RemoteStorageCache* cache = nullptr;
    CloudSave save;
    SaveCallback callback;

private:
    std::string m_previousHome;
};

TEST_P(CloudSaveTest, AFirstStartHandsOverAnInvalidSavegame) {
    start();
    EXPECT_FALSE(save.isReadingAllowed());
    step();
    EXPECT_EQ(save.state, SavegameState::Looking);
    EXPECT_FALSE(save.isReadingAllowed());
    EXPECT_NE(save.pendingFile, 0u);
    step();
    EXPECT_EQ(save.state, SavegameState::Loading) << "unconditionally after Looking";
    EXPECT_TRUE(save.isReadingAllowed());
    stepUntil(SavegameState::Loaded);

    ASSERT_EQ(callback.loads.size(), 1u);
    EXPECT_EQ(callback.loads[0].error, 4u);
    EXPECT_EQ(callback.loads[0].message, "Invalid savegame");
    EXPECT_EQ(callback.loads[0].size, 0u);
    EXPECT_FALSE(callback.loads[0].hasData);
    EXPECT_EQ(save.pendingFile, 0u);
    EXPECT_TRUE(callback.saves.empty());
    const std::vector<std::string> messages = log.recorder.messages();
    EXPECT_TRUE(logContains(messages, "Savegame state changed from Unknown to Looking"));
    EXPECT_TRUE(logContains(messages, "Savegame state changed from Looking to Loading"));
    EXPECT_TRUE(logContains(messages, "Savegame state changed from Loading to Loaded"));

    // Nothing more happens without a request.
    for (int i = 0; i < 3; ++i) {
        step();
    }
    EXPECT_EQ(save.state, SavegameState::Loaded);
    EXPECT_EQ(callback.loads.size(), 1u);
}

// A stored savegame is handed over with its bytes; a value that cannot be
// one (the wrong size here) is damaged: kept aside first, told once naming
// where, handed over as none, and replaced by the next save.
TEST_P(CloudSaveTest, StoredValuesAreHandedOverAndDamagedOnesKeptAside) {
    struct Case {
        std::string stored;
        uint32_t error;
        const char* message;
        bool damaged;
    };
    const Case cases[] = {
        {k_second, 0, "No error", false},
        {"8 bytes!", 4, "Invalid savegame", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        storeBeforeStart(c.stored);
        start();
        const size_t first = log.recorder.entries().size();
        stepUntil(SavegameState::Loaded);
        ASSERT_EQ(callback.loads.size(), 1u);
        EXPECT_EQ(callback.loads[0].error, c.error);
        EXPECT_EQ(callback.loads[0].message, c.message);
        EXPECT_EQ(callback.loads[0].data, c.damaged ? std::vector<uint8_t>{} : bytesOf(c.stored));
        const std::string aside = cloud() ? k_key + std::string(".corrupt") : localPath() + ".corrupt";
        const std::string where = cloud() ? std::string(k_key) + " in " + storePath() + " is kept as " + aside
                                          : localPath() + " is kept as " + aside;
        EXPECT_EQ(logged(first,
                         "Your saved progress was damaged (8 bytes, where a savegame has 20): " + where +
                             ". Your next save replaces " + k_key + ", not the kept copy.",
                         YL_LOG_WARNING),
                  c.damaged ? 1 : 0);
        if (c.damaged) {
            EXPECT_EQ(storedAt(aside), c.stored);
            save.saveRequested = true;
            stepUntil(SavegameState::Saved);
            EXPECT_EQ(stored(), k_first);
            EXPECT_EQ(storedAt(aside), c.stored) << "the copy stays";
        }
        startOver();
    }
}

// Damaged data of any size is told as damaged, kept aside where it can be
// and replaced by the next save: a local savegame far larger than one (never
// read, kept aside by a rename), one kept aside whose folder could not be
// flushed after the rename (the copy is made all the same), a cloud value
// whose copy the store's quota refuses (told, and written over), and a FIFO
// in the stored file's place (never waited on: told with what it is).
TEST_P(CloudSaveTest, DamagedDataOfAnySizeIsToldKeptAsideAndReplaced) {
    static int s_folderFlushes;
    // A writer of the FIFO, so that an open waiting for one cannot hold the test.
    int fifoWriter = -1;
    const auto fifoAt = [&](const std::string& path) {
        remove(path.c_str());
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        fifoWriter = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    };
    struct Case {
        const char* what;
        bool cloud;
        std::function<void()> damage;
        std::string told;  // in the message that tells of the damage
        uint64_t keptSize; // of the local copy kept aside
    };
    const uint64_t huge = uint64_t(2) << 30;
    const std::string big(600000, 'b');
    const Case cases[] = {
        {"a sparse 2 GiB savegame", false,
         [&] {
             storeBeforeStart("x");
             ASSERT_EQ(truncate(localPath().c_str(), off_t(huge)), 0);
         },
         localPath() + " is " + std::to_string(huge) +
             " bytes long, more than the 4116 a savegame may take): " + localPath() + " is kept as " +
             localPath() + ".corrupt. Your next save replaces " + k_key + ", not the kept copy.",
         huge},
        {"a savegame kept aside, the folder's flush failing", false,
         [&] {
             storeBeforeStart("8 bytes!");
             s_folderFlushes = 1;
             ylStore_setFaultHook(
                 [](YlStoreCall call, YlStoreSite site, const char*, void*) {
                     return call == YlStoreCall::fsync && site == YlStoreSite::folder && s_folderFlushes-- > 0
                                ? EIO
                                : 0;
                 },
                 nullptr);
         },
         "(8 bytes, where a savegame has 20): " + localPath() + " is kept as " + localPath() +
             ".corrupt (Couldn't "
             "flush the folder " +
             home / "Tumbleroot: " + strerror(EIO) + "). Your next save replaces " + k_key + ", not the kept copy.",
         8},
        {"a cloud value past half the quota", true, [&] { storeBeforeStart(big); },
         "(600000 bytes, where a savegame has 20): " + std::string(k_key) + " in " + storePath() +
             " could not be kept whole (Value for '" + k_key +
             ".corrupt' exceeds the store's quota). Your next save replaces " + k_key + ".",
         0},
        {"a FIFO as the savegame", false,
         [&] {
             storeBeforeStart("x");
             fifoAt(localPath());
         },
         localPath() + " is a FIFO, not a regular file): " + localPath() + " is kept as " + localPath() +
             ".corrupt. Your next save replaces " + k_key + ", not the kept copy.",
         0},
        {"a FIFO as the store", true, [&] { fifoAt(storePath()); },
         storePath() + " is a FIFO, not a regular file; kept as " + storePath() +
             ".corrupt). Your next save replaces the damaged store, not the kept copy.",
         0},
    };
    for (const Case& c : cases) {
        if (c.cloud != cloud()) {
            continue;
        }
        SCOPED_TRACE(c.what);
        c.damage();
        start();
        const size_t first = log.recorder.entries().size();
        stepUntil(SavegameState::Loaded);
        ylStore_setFaultHook(nullptr, nullptr);
        ASSERT_EQ(callback.loads.size(), 1u);
        EXPECT_EQ(callback.loads[0].error, 4u);
        EXPECT_FALSE(callback.loads[0].hasData);
        std::vector<std::string> told;
        const std::vector<RecordedEntry> entries = log.recorder.entries();
        for (size_t i = first; i < entries.size(); ++i) {
            if (entries[i].message.rfind("Your ", 0) == 0) {
                told.push_back(entries[i].message);
            }
        }
        ASSERT_EQ(told.size(), 1u) << testing::PrintToString(told);
        EXPECT_TRUE(told[0].rfind("Your saved progress was damaged (", 0) == 0 && told[0].ends_with(c.told))
            << told[0];

        save.saveRequested = true;
        stepUntil(SavegameState::Saved);
        EXPECT_EQ(stored(), k_first);
        if (!cloud()) {
            struct stat aside {};
            ASSERT_EQ(stat((localPath() + ".corrupt").c_str(), &aside), 0);
            EXPECT_EQ(uint64_t(aside.st_size), c.keptSize);
        }
        if (fifoWriter >= 0) {
            struct stat aside {};
            ASSERT_EQ(lstat(((cloud() ? storePath() : localPath()) + ".corrupt").c_str(), &aside), 0);
            EXPECT_TRUE(S_ISFIFO(aside.st_mode));
            close(fifoWriter);
            fifoWriter = -1;
        }
        startOver();
    }
}

TEST_P(CloudSaveTest, TwoRequestsInOneFrameMakeOneWrite) {
    start();
    stepUntil(SavegameState::Loaded);
    save.saveRequested = true;
    save.saveRequested = true;
    step();
    EXPECT_EQ(save.state, SavegameState::Saving);
    EXPECT_NE(save.pendingFile, 0u);
    stepUntil(SavegameState::Saved);
    EXPECT_EQ(save.pendingFile, 0u);
    step();
    EXPECT_EQ(save.state, SavegameState::Loaded) << "unconditionally after Saved";
    for (int i = 0; i < 3; ++i) {
        step();
    }
    EXPECT_EQ(save.state, SavegameState::Loaded);
    EXPECT_EQ(callback.saves.size(), 1u);
    EXPECT_FALSE(save.saveRequested);
    EXPECT_EQ(stored(), k_first);
}

TEST_P(CloudSaveTest, ARequestDuringLoadingStartsOneSaveOnceLoaded) {
    start();
    step();
    step();
    ASSERT_EQ(save.state, SavegameState::Loading);
    save.saveRequested = true;
    stepUntil(SavegameState::Loaded);
    EXPECT_TRUE(callback.saves.empty());
    step();
    EXPECT_EQ(save.state, SavegameState::Saving);
    stepUntil(SavegameState::Loaded);
    step();
    EXPECT_EQ(callback.saves.size(), 1u);
    EXPECT_EQ(stored(), k_first);
}

TEST_P(CloudSaveTest, ARequestDuringSavingLeadsToASecondWrite) {
    start();
    stepUntil(SavegameState::Loaded);
    save.saveRequested = true;
    step();
    ASSERT_EQ(save.state, SavegameState::Saving);
    // Newer progress arrives while the first write is under way.
    callback.nextSave = k_second;
    save.saveRequested = true;
    stepUntil(SavegameState::Saved);
    stepUntil(SavegameState::Loaded);
    step();
    EXPECT_EQ(save.state, SavegameState::Saving);
    stepUntil(SavegameState::Loaded);
    EXPECT_EQ(callback.saves, (std::vector<std::string>{k_first, k_second}));
    EXPECT_EQ(stored(), k_second);
}

TEST_P(CloudSaveTest, AResetDiscardsTheStoredSavegame) {
    storeBeforeStart(k_second);
    CloudSave::s_progressReset = true;
    start();
    step();
    EXPECT_EQ(save.state, SavegameState::Saving);
    EXPECT_EQ(callback.resets, 1);
    EXPECT_TRUE(callback.saves.empty());
    stepUntil(SavegameState::Loaded);
    EXPECT_TRUE(callback.loads.empty()) << "nothing was looked up";
    // Locally the file is gone; the cloud keeps the key with an empty value.
    EXPECT_EQ(stored(), cloud() ? "" : "<none>");
}

TEST_P(CloudSaveTest, AnIgnoredSavegameIsNeitherLookedUpNorLoaded) {
    storeBeforeStart(k_second);
    CloudSave::s_savegameIgnored = true;
    CloudSave::s_progressReset = true; // the ignored switch wins
    start();
    step();
    EXPECT_EQ(save.state, SavegameState::Empty);
    EXPECT_TRUE(save.isReadingAllowed());
    EXPECT_EQ(save.pendingFile, 0u);
    step();
    EXPECT_EQ(save.state, SavegameState::Empty);
    save.saveRequested = true;
    step();
    EXPECT_EQ(save.state, SavegameState::Saving);
    stepUntil(SavegameState::Loaded);
    EXPECT_TRUE(callback.loads.empty());
    EXPECT_EQ(callback.resets, 0);
    EXPECT_EQ(stored(), k_first);
}

// A write that fails for a cause that may pass leaves the machine in Loaded
// without passing Saved; the progress still waits and is written again after
// a pause that grows, the cause logged once and the player told once; a
// write that succeeds then stores the player's latest and takes the box
// down (the application's own box on unsaved progress too), a failure that
// comes back after it is told again, and the end says how often it came.
TEST_P(CloudSaveTest, AFailedWriteIsNoSaveIsToldOnceAndItsBoxGoesWithTheNextSave) {
    const std::string store = cloudScope.dir / k_cloudKvFileName;
    struct Case {
        const char* what;
        bool cloud;
        std::function<void()> damage; // makes every write fail
        std::function<void()> mend;
        std::string why; // the status text and the store's own reason
    };
    const Case cases[] = {
        {"progress path is a directory", false,
         [&] {
             remove(localPath().c_str()); // a savegame written before
             ASSERT_EQ(mkdir(localPath().c_str(), 0700), 0);
         },
         [&] { rmdir(localPath().c_str()); }, "Path is directory: " + localPath() + ": " + strerror(EISDIR)},
        {"synchronize fails", true, [] { ylCloudKv_setSyncFailure(true); },
         [] { ylCloudKv_setSyncFailure(false); }, "iCloud sync error: synchronization is switched off"},
        // (A folder at the store's name is damaged data: kept aside, and written over.)
        {"the store's rename fails", true,
         [] {
             ylStore_setFaultHook(
                 [](YlStoreCall call, YlStoreSite site, const char*, void*) {
                     return call == YlStoreCall::rename && site == YlStoreSite::file ? EIO : 0;
                 },
                 nullptr);
         },
         [] { ylStore_setFaultHook(nullptr, nullptr); },
         "iCloud sync error: Couldn't replace " + store + ": " + strerror(EIO)},
    };
    // The pauses count on the stores' clock, which moves only as the test
    // says: no step depends on how fast the machine is.
    DrivenClock clock([&] {
        return save.pendingFile == 0 || !cache || cache->getEntry(RemoteFileHandle{save.pendingFile}).done;
    });
    // The player's boxes, as alerts on a controller of the test's.
    int controller = 0;
    ylIOS_setRootViewController(&controller);
    const auto alertsTelling = [](const std::string& message) {
        std::vector<YlAlert> alerts;
        YlAlert alert;
        for (size_t i = 0; i < ylAlert_count(); ++i) {
            if (ylAlert_at(i, &alert) && alert.message == message) {
                alerts.push_back(alert);
            }
        }
        return alerts;
    };
    start();
    stepUntil(SavegameState::Loaded);
    for (const Case& c : cases) {
        if (c.cloud != cloud()) {
            continue;
        }
        SCOPED_TRACE(c.what);
        size_t first = log.recorder.entries().size();
        const std::string toldText = "Your progress could not be saved (" + c.why + "); it is tried again.";
        c.damage();
        save.saveRequested = true;
        for (int attempt = 0; attempt < 3; ++attempt) {
            stepUntil(SavegameState::Saving);
            stepUntil(SavegameState::Loaded);
            EXPECT_EQ(save.pendingFile, 0u);
            EXPECT_TRUE(save.progressWaiting) << "the progress still waits to be written";
            EXPECT_EQ(save.failedWrites, uint32_t(attempt + 1));
            const int64_t pause = save.retryAtMillis - clock.now();
            EXPECT_EQ(pause, CloudSave::k_firstRetryMillis << attempt) << "attempt " << attempt + 1;
            // Not written again before the pause is over; then it is.
            clock.pass(pause - 1);
            step();
            EXPECT_EQ(save.state, SavegameState::Loaded);
            clock.pass(1);
        }
        std::vector<YlAlert> boxes = alertsTelling(toldText);
        ASSERT_EQ(boxes.size(), 1u) << "no box told the player";
        EXPECT_EQ(boxes[0].buttons, (std::vector<std::string>{"OK", "Cancel"})) << "not an error's box";
        EXPECT_FALSE(boxes[0].withdrawn);
        // The application's own box on progress not saved goes with a save too.
        uint64_t own = 0;
        ASSERT_TRUE(ylAlert_present(&controller, "Progress", "not saved", "OK", nullptr, &own));
        save.withdrawOnceSaved(own);
        c.mend();
        int failed = 0;
        int told = 0;
        std::vector<RecordedEntry> entries = log.recorder.entries();
        for (size_t i = first; i < entries.size(); ++i) {
            EXPECT_NE(entries[i].message, "Savegame state changed from Saving to Saved");
            failed += entries[i].message.rfind("Savegame write failed: " + c.why + "; written again in ", 0) == 0;
            told += entries[i].message == toldText && entries[i].level == YL_LOG_ERROR;
        }
        EXPECT_EQ(failed, 1) << "the cause is logged once";
        EXPECT_EQ(told, 1) << "the player is told once";

        // Written again once the store takes it, with the player's latest.
        callback.nextSave = k_second;
        stepUntil(SavegameState::Saved);
        stepUntil(SavegameState::Loaded);
        EXPECT_EQ(stored(), k_second);
        EXPECT_EQ(save.failedWrites, 0u);
        EXPECT_FALSE(save.saveRequested);
        EXPECT_EQ(logged(first, "Savegame written after 3 failed writes", YL_LOG_INFO), 1);
        // Saved: the box saying it could not be is taken down.
        boxes = alertsTelling(toldText);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].withdrawn) << "the box is left up, saying what is no longer so";
        EXPECT_FALSE(ylAlert_withdraw(own)) << "the application's box is left up";

        // The failure comes back: the player is told again, and the box goes
        // again with the save after it.
        c.damage();
        save.saveRequested = true;
        stepUntil(SavegameState::Saving);
        stepUntil(SavegameState::Loaded);
        EXPECT_EQ(save.failedWrites, 1u);
        boxes = alertsTelling(toldText);
        ASSERT_EQ(boxes.size(), 2u) << "a failure after a save was not told";
        EXPECT_FALSE(boxes[1].withdrawn);
        c.mend();
        clock.pass(save.retryAtMillis - clock.now());
        stepUntil(SavegameState::Saved);
        stepUntil(SavegameState::Loaded);
        boxes = alertsTelling(toldText);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_TRUE(boxes[1].withdrawn);

        EXPECT_TRUE(save.finish(*cache, callback));
        // Counted at the end as what no longer stands.
        EXPECT_EQ(
            logged(first,
                   "Savegame write failed: " + c.why + ", the savegame written since (4 times in this run)",
                   YL_LOG_INFO),
            1);
        EXPECT_EQ(logged(first, "Savegame write failed: " + c.why + " (4 times in this run)", YL_LOG_WARNING),
                  0);
        callback.nextSave = k_first;
    }
}

// A store that refuses the write (a folder that is another user's, a name
// too long) is told once and not tried again on a timer: the write is made
// again when progress asks for a save anew, and once at the run's end. A
// name too long cannot pass: the player is not told it is tried again.
TEST_P(CloudSaveTest, ARefusedWriteIsTriedAgainWhenProgressAsksForIt) {
    static std::atomic<int> s_refusal;
    for (const int refusal : {EROFS, ENAMETOOLONG}) {
        SCOPED_TRACE(strerrorname_np(refusal));
        start();
        stepUntil(SavegameState::Loaded);
        const size_t first = log.recorder.entries().size();
        // The folder is read-only: the temporary file (local) or the lock file
        // (the cloud store) cannot be opened to write.
        s_refusal = refusal;
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite site, const char*, void*) {
                const bool refused = call == YlStoreCall::open &&
                                     (site == YlStoreSite::temporary || site == YlStoreSite::lock);
                return refused ? s_refusal.load() : 0;
            },
            nullptr);
        save.saveRequested = true;
        stepUntil(SavegameState::Saving);
        stepUntil(SavegameState::Loaded);
        EXPECT_EQ(save.writeFault, StorageFault::Refused);
        EXPECT_TRUE(save.progressWaiting);
        // No pause brings it back: only a new request.
        save.retryAtMillis = 0;
        for (int i = 0; i < 5; ++i) {
            step();
        }
        EXPECT_EQ(save.state, SavegameState::Loaded);
        EXPECT_EQ(save.failedWrites, 1u);
        save.saveRequested = true;
        stepUntil(SavegameState::Saving);
        stepUntil(SavegameState::Loaded);
        EXPECT_EQ(save.failedWrites, 2u);
        // At the end, once more: the store takes it now.
        s_refusal = 0;
        callback.nextSave = k_second;
        EXPECT_TRUE(save.finish(*cache, callback));
        ylStore_setFaultHook(nullptr, nullptr);
        EXPECT_EQ(stored(), k_second);
        int failed = 0;
        std::vector<std::string> told;
        const std::vector<RecordedEntry> entries = log.recorder.entries();
        for (size_t i = first; i < entries.size(); ++i) {
            const RecordedEntry& entry = entries[i];
            failed += entry.message.rfind("Savegame write failed: ", 0) == 0 &&
                      entry.message.find("; written again when progress is to be saved") != std::string::npos;
            if (entry.message.rfind("Your progress could not be saved (", 0) == 0) {
                told.push_back(entry.message);
            }
        }
        EXPECT_EQ(failed, 1);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].find(strerror(refusal)), std::string::npos) << told[0];
        EXPECT_EQ(told[0].ends_with("; it is tried again."), refusal != ENAMETOOLONG) << told[0];
        EXPECT_EQ(logged(first, "Savegame written after 2 failed writes", YL_LOG_INFO), 1);
        startOver();
    }
}

// Where no lock can be had (a file system mounted without locks), each
// store saves all the same: the player is told once a run what that risks,
// and the store's log says it once; every save is stored.
TEST_P(CloudSaveTest, ASaveWithoutTheStoresLockIsToldOnce) {
    ylStore_setFaultHook([](YlStoreCall call, YlStoreSite, const char*,
                            void*) { return call == YlStoreCall::lock ? ENOLCK : 0; },
                         nullptr);
    start();
    stepUntil(SavegameState::Loaded);
    const size_t first = log.recorder.entries().size();
    save.saveRequested = true;
    stepUntil(SavegameState::Saved);
    EXPECT_EQ(stored(), k_first);
    stepUntil(SavegameState::Loaded);
    callback.nextSave = k_second;
    save.saveRequested = true;
    stepUntil(SavegameState::Saving);
    stepUntil(SavegameState::Saved);
    EXPECT_EQ(stored(), k_second);
    ylStore_setFaultHook(nullptr, nullptr);
    const std::string why = "Couldn't lock " + (cloud() ? storePath() : localPath()) +
                            ".lock: " + strerror(ENOLCK) +
                            "; its file system takes no lock, so the store is changed without one";
    if (cloud()) {
        // Said by the store, at its first synchronize (the look-up's).
        const std::vector<std::string> lines = cloudScope.logged();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), why), 1);
    } else {
        EXPECT_EQ(logged(first, why, YL_LOG_WARNING), 1);
    }
    std::vector<std::string> told;
    const std::vector<RecordedEntry> entries = log.recorder.entries();
    for (size_t i = first; i < entries.size(); ++i) {
        if (entries[i].message.rfind("Your ", 0) == 0) {
            told.push_back(entries[i].message);
        }
    }
    EXPECT_EQ(told, std::vector<std::string>{"Your progress is saved, but without the store's lock (" + why +
                                             "): two copies of the game saving there at once can lose progress."});
}

// The run's end writes what was asked for, wherever the machine stands: a
// request not yet begun, one made during a write, a write or a look-up in
// flight; a machine at rest or never started writes and reads nothing.
TEST_P(CloudSaveTest, FinishWritesEverySaveAskedForBeforeTheEnd) {
    struct Case {
        const char* what;
        std::function<void()> before;
        std::vector<std::string> saves;
        std::string stored;
        SavegameState end;
        size_t loads;
    };
    const auto startAWrite = [&] {
        stepUntil(SavegameState::Loaded);
        save.saveRequested = true;
        step();
        ASSERT_EQ(save.state, SavegameState::Saving);
    };
    const Case cases[] = {
        {"asked for, not begun", [&] { stepUntil(SavegameState::Loaded); save.saveRequested = true; },
         {k_first}, k_first, SavegameState::Loaded, 1},
        {"asked for during a write",
         [&] {
             startAWrite();
             callback.nextSave = k_second;
             save.saveRequested = true;
         },
         {k_first, k_second}, k_second, SavegameState::Loaded, 1},
        {"a write in flight", startAWrite, {k_first}, k_first, SavegameState::Loaded, 1},
        {"asked for while the look-up is in flight",
         [&] {
             step();
             step();
             ASSERT_EQ(save.state, SavegameState::Loading);
             save.saveRequested = true;
         },
         {k_first}, k_first, SavegameState::Loaded, 1},
        {"at rest", [&] { stepUntil(SavegameState::Loaded); }, {}, "<none>", SavegameState::Loaded, 1},
        {"never started", [] {}, {}, "<none>", SavegameState::Unknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        save = CloudSave();
        save.fileName = k_key;
        save.savegameSize = 20;
        callback = SaveCallback();
        c.before();
        EXPECT_TRUE(save.finish(*cache, callback));
        EXPECT_EQ(save.state, c.end) << savegameState_name(save.state);
        EXPECT_EQ(save.pendingFile, 0u);
        EXPECT_FALSE(save.saveRequested);
        EXPECT_EQ(callback.saves, c.saves);
        EXPECT_EQ(callback.loads.size(), c.loads);
        remoteStorage_shut();
        EXPECT_EQ(stored(), c.stored);
        startOver();
    }
}

// A store so slow that a call of a write is still under way at the end's
// deadline (counted from when the run was asked to end, which may be before
// the end begins), or when the run is asked again to end: the end stops
// waiting there (on the stores' clock, which the test drives), leaves the request to
// run, takes what the player sees down first and says, as its last line, how
// far the write got: nothing stored before the rename; stored, its flush not
// ended, while the folder's flush is held; saved once that is done (the
// cloud store then lets its lock go). The store holds the old savegame or
// the new one whole.
TEST_P(CloudSaveTest, TheEndStopsWaitingForASlowStoreAndSaysHowFarTheWriteGot) {
    const std::string cut = "(the store did not answer within 1500 ms)";
    const std::string notSaved = "Your progress could not be saved " + cut + ".";
    const std::string stored_ = "Your progress is stored, but the flush of its folder had not ended when the run "
                                "stopped waiting " + cut + ": a crash of the system may still lose it.";
    struct Case {
        YlStoreCall call;
        YlStoreSite site;
        int64_t hurryAt; // ms into the end when the run is asked again to end; 0: never
        std::string line;
        int level;
        bool written; // the new savegame is in place at the end
        int64_t askedBefore = 0; // ms before the end began that the run was asked to end
    };
    const Case cases[] = {
        {YlStoreCall::open, YlStoreSite::temporary, 0, notSaved, YL_LOG_ERROR, false},
        {YlStoreCall::write, YlStoreSite::temporary, 0, notSaved, YL_LOG_ERROR, false},
        {YlStoreCall::fsync, YlStoreSite::temporary, 0, notSaved, YL_LOG_ERROR, false},
        {YlStoreCall::rename, YlStoreSite::file, 0, notSaved, YL_LOG_ERROR, false},
        {YlStoreCall::fsync, YlStoreSite::folder, 0, stored_, YL_LOG_WARNING, true},
        {YlStoreCall::unlock, YlStoreSite::lock, 0,
         "Your progress is saved; the store's request had not ended when the run stopped waiting " + cut +
             ".",
         YL_LOG_INFO, true},
        {YlStoreCall::fsync, YlStoreSite::temporary, 300,
         "Your progress could not be saved (the run was asked again to end before the store answered).",
         YL_LOG_ERROR, false},
        {YlStoreCall::fsync, YlStoreSite::temporary, 0, notSaved, YL_LOG_ERROR, false, 800},
    };
    for (const Case& c : cases) {
        if (c.site == YlStoreSite::lock && !cloud()) {
            continue; // the local store takes no lock
        }
        SCOPED_TRACE(std::string(ylStore_callName(c.call)) + " of the " + ylStore_siteName(c.site) +
                     (c.hurryAt ? ", asked again to end" : "") +
                     (c.askedBefore ? ", asked to end " + std::to_string(c.askedBefore) + " ms before" : ""));
        storeBeforeStart(k_second);
        DrivenClock clock([&] {
            return save.pendingFile == 0 || !cache || cache->getEntry(RemoteFileHandle{save.pendingFile}).done;
        });
        start();
        stepUntil(SavegameState::Loaded);
        static Case s_slow;
        static std::atomic<bool> s_armed;
        static DrivenClock* s_clock;
        static int64_t s_hurryAt;
        static size_t s_loggedBeforeLeaving;
        static RecordingSlot* s_log;
        s_slow = c;
        s_armed = true;
        s_clock = &clock;
        s_log = &log;
        s_loggedBeforeLeaving = 0;
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite site, const char*, void*) {
                if (call == s_slow.call && site == s_slow.site && s_armed.exchange(false)) {
                    ylClock_sleepMillis(6000);
                }
                return 0;
            },
            nullptr);
        save.saveRequested = true;
        const size_t first = log.recorder.entries().size();
        const int64_t started = clock.now();
        s_hurryAt = c.hurryAt ? started + c.hurryAt : 0;
        static int64_t s_askedAt;
        s_askedAt = c.askedBefore ? started - c.askedBefore : 0;
        CloudSaveEnding ending;
        ending.hurried = [] { return s_hurryAt != 0 && s_clock->now() >= s_hurryAt; };
        ending.leavingInFlight = [] { s_loggedBeforeLeaving = s_log->recorder.entries().size(); };
        ending.askedAt = [] { return s_askedAt; };
        EXPECT_FALSE(save.finish(*cache, callback, ending)) << "a request is left in flight";
        EXPECT_EQ(clock.now() - started, c.hurryAt ? c.hurryAt : CloudSave::k_finishMillis - c.askedBefore);
        EXPECT_EQ(logged(first, c.line, c.level), 1);
        // The line is the end's last, after what the player sees went.
        const std::vector<RecordedEntry> entries = log.recorder.entries();
        ASSERT_GT(entries.size(), first);
        EXPECT_EQ(entries.back().message, c.line);
        EXPECT_GT(s_loggedBeforeLeaving, first);
        EXPECT_LT(s_loggedBeforeLeaving, entries.size());
        EXPECT_EQ(stored(), c.written ? k_first : k_second) << "how far the write had got";
        endAfterTheHeldCall(clock);
    }
}

// An end that begins long after the run was asked to end (a frame held up
// on a loaded machine), or after it was asked again, still makes its one
// try of the progress that waits: the deadline and the second request bound
// its waits, never the try. On a free store the win is stored and the last
// line says so; a write the second request leaves in flight is told as not
// saved (on the stores' clock, which the test drives).
TEST_P(CloudSaveTest, TheEndTriesTheWaitingProgressHoweverLateItBegins) {
    struct Case {
        const char* what;
        bool failFirstWrite; // a write failed (EIO) before the end, its try again not yet due
        bool hurried;        // asked again to end before the end began; the write's flush held
        bool finished;
        std::string line;
        std::string stored;
    };
    const std::string saved = "Your progress is saved.";
    const Case cases[] = {
        {"a win waiting", false, false, true, saved, k_first},
        {"a failed write waiting", true, false, true, saved, k_first},
        {"a win waiting, asked again to end", false, true, false,
         "Your progress could not be saved (the run was asked again to end before the store answered).", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeBeforeStart(k_second);
        DrivenClock clock([&] {
            return save.pendingFile == 0 || !cache || cache->getEntry(RemoteFileHandle{save.pendingFile}).done;
        });
        start();
        stepUntil(SavegameState::Loaded);
        static std::atomic<bool> s_failWrite;
        static std::atomic<bool> s_holdFlush;
        s_failWrite = c.failFirstWrite;
        s_holdFlush = c.hurried;
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite site, const char*, void*) {
                if (site != YlStoreSite::temporary) {
                    return 0;
                }
                if (call == YlStoreCall::write && s_failWrite.exchange(false)) {
                    return EIO;
                }
                if (call == YlStoreCall::fsync && s_holdFlush.exchange(false)) {
                    ylClock_sleepMillis(6000);
                }
                return 0;
            },
            nullptr);
        save.saveRequested = true;
        if (c.failFirstWrite) {
            step();
            stepUntil(SavegameState::Loaded);
            ASSERT_EQ(save.failedWrites, 1u);
            ASSERT_TRUE(save.progressWaiting);
        }
        static int64_t s_askedAt;
        static bool s_hurried;
        s_askedAt = clock.now();
        s_hurried = c.hurried;
        clock.pass(2000);
        const size_t first = log.recorder.entries().size();
        const size_t savesBefore = callback.saves.size();
        CloudSaveEnding ending;
        ending.askedAt = [] { return s_askedAt; };
        ending.hurried = [] { return s_hurried; };
        EXPECT_EQ(save.finish(*cache, callback, ending), c.finished);
        EXPECT_EQ(callback.saves.size(), savesBefore + 1) << "the end made no try";
        const std::vector<RecordedEntry> entries = log.recorder.entries();
        ASSERT_GT(entries.size(), first);
        EXPECT_EQ(entries.back().message, c.line);
        EXPECT_EQ(logged(first, c.line, c.finished ? YL_LOG_INFO : YL_LOG_ERROR), 1);
        if (c.finished) {
            EXPECT_EQ(stored(), c.stored);
        }
        endAfterTheHeldCall(clock);
    }
}

// A fault of one call the cloud store makes on one file.
struct StoreFault {
    YlStoreCall call;
    std::string path;
    int error; // an errno, or k_ylStoreShortRead
};
StoreFault s_storeFault;

// A look-up that does not read the store, for a reason that may pass, never
// leads to a write over it: the game goes on, a save asked for waits, the
// look-up is tried again (and again), and once one reads, the stored
// progress is handed over to be merged and the save is written.
// The faults are the cloud store's.
class CloudStoreFaultTest : public CloudSaveTest {};

// A store of a newer format is never written over, and not looked up again:
// this program will not read it.
TEST_P(CloudStoreFaultTest, ANewerStoreIsNotLookedUpAgain) {
    std::vector<uint8_t> bytes = ylCloudKvFormat_encode({});
    bytes[4] = uint8_t(k_cloudKvFormatVersion + 1);
    writeWholeFile(storePath(), std::string(bytes.begin(), bytes.end()));
    start();
    stepUntil(SavegameState::Loaded);
    EXPECT_EQ(save.lookUpFault, StorageFault::Newer);
    const size_t first = log.recorder.entries().size();
    save.saveRequested = true;
    save.retryAtMillis = 0;
    for (int i = 0; i < 5; ++i) {
        step();
    }
    EXPECT_EQ(save.state, SavegameState::Loaded);
    EXPECT_EQ(logged(first, "Savegame state changed from Loaded to Looking", YL_LOG_INFO), 0);
    EXPECT_TRUE(save.finish(*cache, callback));
    EXPECT_EQ(logged(first, "Savegame state changed from Loaded to Looking", YL_LOG_INFO), 0);
    EXPECT_TRUE(callback.saves.empty());
    EXPECT_EQ(readWholeFile(storePath()), bytes);
}


TEST_P(CloudStoreFaultTest, AStoreThatCouldNotBeReadIsNeverWrittenOver) {
    const std::string store = storePath();
    const std::string lock = store + ".lock";
    int held = -1;
    const auto fail = [&](YlStoreCall call, int error) {
        s_storeFault = {call, store, error};
        ylStore_setFaultHook(
            [](YlStoreCall call, YlStoreSite, const char* path, void* userData) {
                const auto* fault = static_cast<const StoreFault*>(userData);
                return call == fault->call && fault->path == path ? fault->error : 0;
            },
            &s_storeFault);
    };
    const auto mend = [] { ylStore_setFaultHook(nullptr, nullptr); };
    struct Case {
        const char* what;
        std::function<void()> damage;
        std::function<void()> mend;
        std::string why; // the start of the status text and the store's own reason
    };
    const Case cases[] = {
        {"the lock held past its wait",
         [&] {
             held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
             ASSERT_EQ(flock(held, LOCK_EX), 0);
             ylCloudKv_setLockWait(20);
         },
         [&] {
             close(held);
             ylCloudKv_setLockWait(-1);
         },
         "iCloud sync error: Couldn't lock " + lock + ": another process holds it; waited 20 ms"},
        {"EIO", [&] { fail(YlStoreCall::read, EIO); }, mend,
         "iCloud sync error: Couldn't read " + store + ": " + strerror(EIO)},
        {"EACCES on the store's file", [&] { fail(YlStoreCall::open, EACCES); }, mend,
         "iCloud sync error: Couldn't open " + store + ": " + strerror(EACCES)},
        {"ENOMEM", [&] { fail(YlStoreCall::read, ENOMEM); }, mend,
         "iCloud sync error: Couldn't read " + store + ": " + strerror(ENOMEM)},
        {"a short read", [&] { fail(YlStoreCall::read, k_ylStoreShortRead); }, mend,
         "iCloud sync error: Couldn't read " + store + ": it ended after 0 of "},
    };
    // The player's boxes, as alerts on a controller of the test's.
    int controller = 0;
    ylIOS_setRootViewController(&controller);
    const auto unreadAlert = [](const std::string& why, YlAlert* found) {
        for (size_t i = 0; i < ylAlert_count(); ++i) {
            if (ylAlert_at(i, found) &&
                found->message.rfind("Your progress could not be read (" + why, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ylAlert_clear();
        storeBeforeStart(k_second);
        const std::vector<uint8_t> before = readWholeFile(store);
        const size_t first = log.recorder.entries().size();
        c.damage();
        start();
        stepUntil(SavegameState::Loaded);
        EXPECT_TRUE(save.storeUnread());
        ASSERT_EQ(callback.loads.size(), 1u) << "the game goes on without the stored progress";
        EXPECT_EQ(callback.loads[0].error, 7u);
        EXPECT_EQ(callback.loads[0].message, "iCloud sync error");

        // Progress made meanwhile waits while the look-up fails again.
        save.saveRequested = true;
        stepWhile([&] { return save.failedLookUps < 2; }, "the look-up was not tried again");
        EXPECT_TRUE(callback.saves.empty());
        EXPECT_EQ(callback.loads.size(), 1u);
        EXPECT_EQ(readWholeFile(store), before) << "the store was written over";
        std::vector<RecordedEntry> entries = log.recorder.entries();
        int failed = 0;
        int told = 0;
        for (size_t i = first; i < entries.size(); ++i) {
            failed += entries[i].message.rfind("Savegame look-up failed (" + c.why, 0) == 0;
            told +=
                entries[i].message.rfind("Your progress could not be read (" + c.why, 0) == 0 &&
                entries[i].message.find("); it will not be saved until it can be.") != std::string::npos &&
                entries[i].level == YL_LOG_WARNING;
        }
        EXPECT_EQ(failed, 1) << "the failed look-up is logged with the store's reason, once";
        EXPECT_EQ(told, 1) << "the player is told once";
        YlAlert alert;
        ASSERT_TRUE(unreadAlert(c.why, &alert)) << "no box told the player";
        EXPECT_FALSE(alert.withdrawn);
        EXPECT_EQ(logged(first, "Savegame state changed from Loaded to Looking", YL_LOG_INFO), 1)
            << "tried again after a pause that grows";

        c.mend();
        // A refused look-up took the request as answered: the next one tries again.
        save.saveRequested = true;
        stepUntil(SavegameState::Saved);
        stepUntil(SavegameState::Loaded);
        ASSERT_EQ(callback.loads.size(), 2u);
        EXPECT_TRUE(callback.loads[1].merged) << "the progress won meanwhile is merged with what was read";
        EXPECT_EQ(callback.loads[1].error, 0u);
        EXPECT_EQ(callback.loads[1].data, bytesOf(k_second));
        EXPECT_EQ(callback.saves, std::vector<std::string>{k_first});
        EXPECT_EQ(logged(first, "Savegame read after 2 failed look-ups", YL_LOG_INFO), 1);
        EXPECT_FALSE(save.storeUnread());
        // Read now: the box saying it could not be is taken down, and the
        // end counts the failures as made good.
        ASSERT_TRUE(unreadAlert(c.why, &alert));
        EXPECT_TRUE(alert.withdrawn) << "the box is left up, saying what is no longer so";
        const size_t end = log.recorder.entries().size();
        EXPECT_TRUE(save.finish(*cache, callback));
        entries = log.recorder.entries();
        int counted = 0;
        for (size_t i = end; i < entries.size(); ++i) {
            const std::string& message = entries[i].message;
            EXPECT_EQ(message.find("Your progress could not"), std::string::npos) << message;
            counted += message.rfind("Savegame look-up failed (" + c.why, 0) == 0 &&
                       message.ends_with("), the savegame read since (2 times in this run)") &&
                       entries[i].level == YL_LOG_INFO;
        }
        EXPECT_EQ(counted, 1) << "the closing lines count the failed look-ups as standing";
        remoteStorage_shut();
        EXPECT_EQ(stored(), k_first);
        startOver();
    }
    ylIOS_setRootViewController(nullptr);
    ylAlert_clear();
}

// The run's end looks the store up once more for progress that waits for it,
// and writes nothing over a store it still cannot read; what was not saved
// is in the log, where no box can be shown any more, with how long the end
// waited for the lock (the look-up's own 20 ms at least: the clock is the
// system's).
TEST_P(CloudStoreFaultTest, TheRunsEndWritesNothingOverAStoreItCannotRead) {
    const std::string lock = storePath() + ".lock";
    int held = -1;
    struct Case {
        const char* what;
        bool letGo;       // the lock is let go before the run ends
        std::string told; // the log line at the end, its wait's milliseconds as <n>; "" for none
        std::string stored;
    };
    const Case cases[] = {
        {"still held", false,
         "Your progress could not be saved (iCloud sync error: Couldn't lock " + lock +
             ": another process holds it; waited <n> ms): the stored progress could not be read, and "
             "nothing is written over it.",
         k_second},
        {"let go", true, "", k_first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeBeforeStart(k_second);
        held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        ylCloudKv_setLockWait(20);
        start();
        stepUntil(SavegameState::Loaded);
        ASSERT_TRUE(save.storeUnread());
        save.saveRequested = true;
        if (c.letGo) {
            close(held);
        }
        const size_t first = log.recorder.entries().size();
        EXPECT_TRUE(save.finish(*cache, callback));
        EXPECT_EQ(save.pendingFile, 0u);
        if (!c.letGo) {
            close(held);
        }
        ylCloudKv_setLockWait(-1);
        int told = 0;
        const std::vector<RecordedEntry> entries = log.recorder.entries();
        for (size_t i = first; i < entries.size(); ++i) {
            std::smatch waited;
            const std::string& message = entries[i].message;
            if (entries[i].level == YL_LOG_ERROR &&
                std::regex_search(message, waited, std::regex("waited ([0-9]+) ms")) &&
                std::regex_replace(message, std::regex("waited [0-9]+ ms"), "waited <n> ms") == c.told) {
                ++told;
                EXPECT_GE(std::stoll(waited[1]), 20) << message;
            }
        }
        EXPECT_EQ(told, c.told.empty() ? 0 : 1);
        remoteStorage_shut();
        EXPECT_EQ(stored(), c.stored);
        startOver();
    }

    // A write that fails as the run ends is logged as a failed save is told.
    start();
    stepUntil(SavegameState::Loaded);
    ylCloudKv_setSyncFailure(true);
    save.saveRequested = true;
    const size_t first = log.recorder.entries().size();
    save.finish(*cache, callback);
    ylCloudKv_setSyncFailure(false);
    EXPECT_EQ(logged(first,
                     "Your progress could not be saved (iCloud sync error: synchronization is switched off).",
                     YL_LOG_ERROR),
              1);
}

// Another process holds the store's lock across a win, and still at the
// end: a request in flight when the end starts (a write, or a look-up of a
// store not read yet) is waited for until the storage's waits are cut, and
// not tried again then, when no wait is left; the end's last line says how
// long it waited, after the count of the failures before: since the run was
// asked to end, where a request tried at the end began its own wait later.
// With the lock let go before the end and the end's write failing, the line
// says that. The lines are kept for the program to log as its last.
TEST_P(CloudStoreFaultTest, TheEndSaysHowLongALockHeldElsewhereWasWaitedFor) {
    const std::string lock = storePath() + ".lock";
    const std::string busy = "iCloud sync error: Couldn't lock " + lock + ": another process holds it; waited ";
    const std::string unread = ": the stored progress could not be read, and nothing is written over it.";
    struct Case {
        const char* what;
        bool fromTheStart;  // held before the first look-up: the store is not read
        bool inFlight;      // a request tried again has waited 600 ms when the end starts
        bool letGo;         // let go before the end, whose write then fails (EIO)
        std::string line;   // the end's last
        std::string counted; // the failure counted before it
        int64_t askedBefore = 0; // ms before the end began that the run was asked to end
    };
    const Case cases[] = {
        {"a write in flight", false, true, false, "Your progress could not be saved (" + busy + "1600 ms).",
         "Savegame write failed: " + busy + "2000 ms (2 times in this run)"},
        {"a write tried at the end", false, false, false,
         "Your progress could not be saved (" + busy + "1000 ms).",
         "Savegame write failed: " + busy + "2000 ms (2 times in this run)"},
        {"a look-up in flight", true, true, false,
         "Your progress could not be saved (" + busy + "1600 ms)" + unread,
         "Savegame look-up failed (" + busy + "2000 ms) (2 times in this run)"},
        {"a look-up tried at the end, asked to end 400 ms before", true, false, false,
         "Your progress could not be saved (" + busy + "1000 ms)" + unread,
         "Savegame look-up failed (" + busy + "2000 ms) (2 times in this run)", 400},
        {"let go, the end's write failing", false, false, true,
         "Your progress could not be saved (iCloud sync error: Couldn't write " + storePath() +
             ".<n>.tmp: " + strerror(EIO) + ").",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeBeforeStart(k_second);
        DrivenClock clock([&] {
            return save.pendingFile == 0 || !cache || cache->getEntry(RemoteFileHandle{save.pendingFile}).done;
        });
        int held = -1;
        const auto hold = [&] {
            held = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_EQ(flock(held, LOCK_EX), 0);
        };
        if (c.fromTheStart) {
            hold();
            start();
            step();
            step();
            clock.pass(k_cloudKvLockWaitMillis);
            stepUntil(SavegameState::Loaded);
            ASSERT_TRUE(save.storeUnread());
            save.saveRequested = true;
        } else {
            start();
            stepUntil(SavegameState::Loaded);
            hold();
            save.saveRequested = true;
            step();
            ASSERT_EQ(save.state, SavegameState::Saving);
            clock.pass(k_cloudKvLockWaitMillis);
            stepUntil(SavegameState::Loaded);
            ASSERT_EQ(save.failedWrites, 1u);
        }
        if (c.inFlight) {
            clock.pass(CloudSave::k_lastRetryMillis);
            step();
            ASSERT_NE(save.pendingFile, 0u) << savegameState_name(save.state);
            clock.pass(600);
            ASSERT_FALSE(cache->getEntry(RemoteFileHandle{save.pendingFile}).done);
        }
        static std::atomic<bool> s_failing;
        s_failing = c.letGo;
        if (c.letGo) {
            close(held);
            held = -1;
            ylStore_setFaultHook(
                [](YlStoreCall call, YlStoreSite site, const char*, void*) {
                    return call == YlStoreCall::write && site == YlStoreSite::temporary && s_failing.load() ? EIO : 0;
                },
                nullptr);
        }
        const size_t first = log.recorder.entries().size();
        static int64_t s_askedAt;
        s_askedAt = c.askedBefore ? clock.now() - c.askedBefore : 0;
        CloudSaveClosing closing;
        CloudSaveEnding ending;
        ending.askedAt = [] { return s_askedAt; };
        ending.closing = &closing;
        EXPECT_TRUE(save.finish(*cache, callback, ending));
        ylStore_setFaultHook(nullptr, nullptr);
        // A write's temporary file is named after the process and a count.
        const auto numbersOut = [](const std::string& text) {
            return std::regex_replace(text, std::regex(R"(\.[0-9]+-[0-9]+\.tmp\b)"), ".<n>.tmp");
        };
        // Kept until the program says them, after the lines of its own end.
        ASSERT_FALSE(closing.lines.empty());
        EXPECT_EQ(numbersOut(closing.lines.back().text), c.line);
        const std::vector<RecordedEntry> unsaid = log.recorder.entries();
        for (size_t i = first; i < unsaid.size(); ++i) {
            EXPECT_NE(numbersOut(unsaid[i].message), c.line) << "logged before the program said it";
        }
        closing.say();
        EXPECT_TRUE(closing.lines.empty());
        const std::vector<RecordedEntry> entries = log.recorder.entries();
        int lines = 0;
        for (size_t i = first; i < entries.size(); ++i) {
            lines += numbersOut(entries[i].message) == c.line && entries[i].level == YL_LOG_ERROR;
        }
        EXPECT_EQ(lines, 1);
        ASSERT_GT(entries.size(), first);
        EXPECT_EQ(numbersOut(entries.back().message), c.line) << "the line on the progress is the end's last";
        if (!c.counted.empty()) {
            EXPECT_EQ(logged(first, c.counted, YL_LOG_WARNING), 1);
        }
        if (held >= 0) {
            close(held);
        }
        remoteStorage_shut();
        EXPECT_EQ(stored(), k_second);
        startOver();
    }
}

INSTANTIATE_TEST_SUITE_P(BackEnds, CloudSaveTest, ::testing::Values(BackEnd::local, BackEnd::cloud),
                         [](const ::testing::TestParamInfo<BackEnd>& info) {
                             return info.param == BackEnd::local ? "Local" : "Cloud";
                         });

INSTANTIATE_TEST_SUITE_P(BackEnds, CloudStoreFaultTest, ::testing::Values(BackEnd::cloud),
                         [](const ::testing::TestParamInfo<BackEnd>&) { return "Cloud"; });

// Holds the worker back until the test lets it go.
class GateBroker : public RemoteStorageBroker {
public:
    explicit GateBroker(RemoteStorageBroker* inner) : m_inner(inner) {}
    void submitRequest(const RemoteFileRequest& request, UserStorageCallback* callback) override {
        while (!open.load()) {
            std::this_thread::yield();
        }
        m_inner->submitRequest(request, callback);
    }
    void closeHandle(const char*, RemoteFileHandle) override {}
    bool pumpEvents() override { return true; }

    std::atomic<bool> open{false};

private:
    RemoteStorageBroker* m_inner;
};

__attribute__((noinline)) void scribbleOverTheStack() {
    volatile uint8_t junk[32768];
    for (size_t i = 0; i < sizeof(junk); ++i) {
        junk[i] = 0xEE;
    }
}

TEST(CloudSaveWorkerTest, TheWriteSendsWhatSaveToStorageWroteAfterUpdateHasReturned) {
    RecordingSlot log(0);
    CloudScope cloud;
    TaskScheduler2 scheduler;
    scheduler.start(2, 65536);
    YlICloudStorage cloudStorage;
    GateBroker gate(&cloudStorage);
    AsyncStorageWrapper wrapper;
    wrapper.init(&gate, &scheduler, nullptr);
    {
        RemoteStorageCache cache;
        cache.setBroker(&wrapper);
        CloudSave::s_savegameIgnored = true;
        CloudSave save;
        save.fileName = k_key;
        save.savegameSize = 20;
        SaveCallback callback;
        save.update(cache, callback);
        ASSERT_EQ(save.state, SavegameState::Empty);
        save.saveRequested = true;
        save.update(cache, callback);
        ASSERT_EQ(save.state, SavegameState::Saving);
        CloudSave::s_savegameIgnored = false;

        scribbleOverTheStack();
        gate.open.store(true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (save.state != SavegameState::Loaded && std::chrono::steady_clock::now() < end) {
            save.update(cache, callback);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(save.state, SavegameState::Loaded);
    }
    scheduler.wait();
    scheduler.stop();
    wrapper.shutdown();

    YlCloudKvStore* store = ylCloudKv_open((cloud.dir / k_cloudKvFileName).c_str());
    YlCloudKvObject object;
    EXPECT_EQ(ylCloudKv_objectForKey(store, k_key, &object), YlCloudKvType::data);
    EXPECT_EQ(object.bytes, bytesOf(k_first));
    ylCloudKv_close(store);
}

} // namespace
