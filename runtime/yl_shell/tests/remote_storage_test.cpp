// The remote storage: the choice of back end, fire-and-forget writes and the pump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "log_test_support.h"
#include "shell_frame_support.h"
#include "services/yl_alert.h"
#include "services/yl_services_log.h"
#include "shell/yl_shell.h"
#include "storage_test_support.h"
#include "yl_runtime/yl_error.h"
#include "yl_shell/remote_storage.h"

using namespace yorla;

namespace {

// Points XDG_DATA_HOME at a temporary directory for the scope.
class DataHomeScope {
public:
    DataHomeScope() {
        const char* previous = getenv("XDG_DATA_HOME");
        // Remembers whether the variable was set at all, since an empty m_previous could mean
        // either. The old value is copied before setenv replaces it.
        m_had = previous != nullptr;
        m_previous = previous ? previous : "";
        setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    }
    ~DataHomeScope() {
        if (m_had) {
            setenv("XDG_DATA_HOME", m_previous.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
    }

    // The directory is made before the constructor's body uses its path, and goes after the
    // destructor's body has put the variable back.
    TempDir dir;

private:
    bool m_had;
    std::string m_previous;
};

class RemoteStorageTest : public ::testing::Test {
protected:
    void SetUp() override { ylAlert_clear(); }
    void TearDown() override {
        // Also shuts the storage when a failed assertion has ended the test early. The temporary
        // directory still exists at this point, as members are destroyed after TearDown.
        remoteStorage_shut();
        ylAlert_clear();
    }

    RemoteStorageImpl* init(bool useCloud) {
        StorageConfig config;
        config.applicationName = "Tumbleroot";
        config.applicationIdentifier = "org.tumbleroot.game";
        config.useCloud = useCloud;
        return remoteStorage_init(config);
    }

    DataHomeScope home;
    RecordingSlot log{0};
};

// The local directory serves on a worker of its own too: a slow disk never
// stalls the game's thread.
TEST_F(RemoteStorageTest, WithoutCloudTheLocalDirectoryServesOnAWorker) {
    RemoteStorageImpl* impl = init(false);
    ASSERT_EQ(remoteStorage_impl, impl);
    // Requests pass from the cache to the wrapper and on to the back end. The first two links are
    // the same for local and cloud storage; what the wrapper points to is the choice being tested.
    EXPECT_EQ(remoteStorage_instance(), &impl->cache);
    EXPECT_EQ(impl->cache.broker(), &impl->wrapper);
    EXPECT_EQ(impl->wrapper.broker(), &impl->local);
    EXPECT_EQ(impl->scheduler.threadCount(), 2u);
    std::string folder;
    std::string why;
    EXPECT_TRUE(impl->local.findDirectory(&folder, &why)) << why;
    // The folder is the data home followed by the application's name; the identifier takes no part
    // in it.
    EXPECT_EQ(folder, home.dir / "Tumbleroot");
    EXPECT_EQ(log.recorder.messages(),
              (std::vector<std::string>{"Cloud saves disabled",
                                        "Using local savegame storage in: " + home.dir / "Tumbleroot"}));
    EXPECT_FALSE(remoteStorage_isCloudEnabled);
    EXPECT_FALSE(remoteStorage_isLoggedIn());
    ASSERT_NE(remoteStorage_consumeEvents(), nullptr);
    EXPECT_TRUE(remoteStorage_consumeEvents()->isEmpty());
    EXPECT_TRUE(remoteStorage_pumpEvents());

    remoteStorage_shut();
    EXPECT_EQ(remoteStorage_impl, nullptr);
    EXPECT_EQ(remoteStorage_instance(), nullptr);
    EXPECT_FALSE(remoteStorage_pumpEvents());
    remoteStorage_shut(); // nothing left to shut
}

TEST_F(RemoteStorageTest, CloudWithoutIdentityFallsBackToTheLocalDirectory) {
    CloudScope cloud(false);
    // Must come before init, which reads the identity to choose the back end.
    ylCloudKv_setIdentityAvailable(false);
    RemoteStorageImpl* impl = init(true);
    EXPECT_EQ(impl->wrapper.broker(), &impl->local);
    EXPECT_FALSE(icloud_enabled.load());
    // The two flags differ here: this one repeats what the configuration asked for, while
    // icloud_enabled tells whether an identity was found.
    EXPECT_TRUE(remoteStorage_isCloudEnabled);
    const std::vector<std::string> messages = log.recorder.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Cloud saves enabled");
    // Shut here and not left to TearDown, because the cloud scope is a local and ends with the
    // test's body.
    remoteStorage_shut();
}

TEST_F(RemoteStorageTest, TheCloudRunsOnAWorkerAndQueuedWritesFinishBeforeShut) {
    CloudScope cloud(false);
    RemoteStorageImpl* impl = init(true);
    EXPECT_TRUE(icloud_enabled.load()) << "set from the identity";
    EXPECT_EQ(impl->cache.broker(), &impl->wrapper);
    EXPECT_EQ(impl->wrapper.broker(), &impl->cloud);
    EXPECT_EQ(impl->scheduler.threadCount(), 2u);
    EXPECT_EQ(log.recorder.messages(), std::vector<std::string>{"Cloud saves enabled"});

    // Each key is also the data written, its two characters without the terminator. The literals
    // outlive the queued writes, which matters because the cache passes on the caller's pointer.
    static const char* const keys[] = {"k0", "k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9"};
    for (const char* key : keys) {
        impl->cache.writeFile(key, key, 2);
    }
    // No completion is awaited before this call, so the keys found in the store below show that
    // shutting down lets the queue finish.
    remoteStorage_shut();

    YlCloudKvStore* store = ylCloudKv_open((cloud.dir / k_cloudKvFileName).c_str());
    for (const char* key : keys) {
        YlCloudKvObject object;
        EXPECT_EQ(ylCloudKv_objectForKey(store, key, &object), YlCloudKvType::data) << key;
        EXPECT_EQ(object.bytes, bytesOf(key));
    }
    ylCloudKv_close(store);
}

// Online takes both a login and an enabled cloud: the login alone is not enough, setting
// icloud_enabled directly makes it true, and logging out makes it false again.
TEST_F(RemoteStorageTest, LoggedInAndOnline) {
    CloudScope cloud(false);
    init(false);
    remoteStorage_setLoggedIn(true);
    EXPECT_TRUE(remoteStorage_isLoggedIn());
    EXPECT_FALSE(remoteStorage_isOnline()) << "the cloud is not enabled";
    icloud_enabled.store(true);
    EXPECT_TRUE(remoteStorage_isOnline());
    remoteStorage_setLoggedIn(false);
    EXPECT_FALSE(remoteStorage_isOnline());
    const std::vector<std::string> messages = log.recorder.messages();
    EXPECT_TRUE(logContains(messages, "Logged in"));
    EXPECT_TRUE(logContains(messages, "Logged out"));
    remoteStorage_setSavegameStorage(nullptr);
    remoteStorage_consumeEventsDone();
}

} // namespace
