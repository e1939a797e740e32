// AsyncUserStorage over a file-system user storage and the older task scheduler.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "log_test_support.h"
#include "storage_test_support.h"
#include "yl_core/thread_pool.h"
#include "yl_shell/async_user_storage.h"
#include "yl_shell/user_storage_files.h"

using namespace yorla;

namespace {

// Synchronous operations over the file functions; a read of "wait" blocks
// until the test opens the gate.
class FileUserStorage : public UserStorage {
public:
    UserStorageResult getInfo(const char* path, UserStorageCallback*) const override {
        struct stat status {};
        UserStorageResult result{};
        // Every failure of stat counts as PathNotFound, whatever errno says, and the size then
        // stays 0 because `status` was not filled in.
        result.error = stat(path, &status) == 0 ? UserStorageResult::NoError : UserStorageResult::PathNotFound;
        result.message = UserStorageResult::getErrorMessage(result.error);
        result.size = result.error == UserStorageResult::NoError ? uint64_t(status.st_size) : 0;
        return result;
    }
    UserStorageResult readFile(const char* path, void* buffer, uint64_t size, UserStorageCallback*) override {
        // Raising `waiting` before the spin tells the test that the worker is now occupied. Once
        // the gate opens, the call goes on to an ordinary file read of "wait", whose outcome the
        // test does not check.
        if (strcmp(path, "wait") == 0) {
            waiting.store(true);
            while (!gate.load()) {
                std::this_thread::yield();
            }
        }
        return UserStorage_readFileFromFileSystem(path, buffer, size);
    }
    UserStorageResult writeFile(const char* path, const void* data, uint64_t size, WriteMode,
                                UserStorageCallback*) override {
        return UserStorage_writeFileToFileSystem(path, data, size);
    }
    UserStorageResult remove(const char* path, UserStorageCallback*) override {
        return UserStorage_removeFileFromFileSystem(path);
    }
    void pumpEvents() override {}

    // Open from the start, so a read blocks only in a test that closes the gate first.
    std::atomic<bool> gate{true};
    std::atomic<bool> waiting{false};
};

// False when the completions did not all arrive within a minute.
bool waitFor(RecordingCallback& callback, size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (callback.count() < count && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Equality rather than at least: a completion too many fails the wait as well.
    return callback.count() == count;
}

class AsyncUserStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A single worker runs the requests one after another, which the tests rely on for the
        // order of results, and one blocked read is enough to occupy it.
        scheduler.start(1);
        async.init(&files, &scheduler, nullptr);
    }
    void TearDown() override {
        // The gate opens first: a test that left early on a failed ASSERT may have it closed, and
        // the wait for the blocked read would never end. The storage is shut down last, when no
        // worker can still be running one of its tasks.
        files.gate.store(true);
        scheduler.wait();
        scheduler.stop();
        async.shutdown();
    }

    RecordingSlot log{0};
    TempDir dir;
    FileUserStorage files;
    TaskScheduler scheduler;
    AsyncUserStorage async;
    RecordingCallback callback;
};

TEST_F(AsyncUserStorageTest, WithoutACallbackTheOperationRunsAtOnce) {
    const std::string path = dir / "now.bin";
    UserStorageResult written = async.writeFile(path.c_str(), "abc", 3, WriteMode::replace, nullptr);
    EXPECT_EQ(written.error, 0u);
    EXPECT_EQ(written.size, 3u);
    EXPECT_EQ(readWholeFile(path), bytesOf("abc"));
    EXPECT_EQ(async.getInfo(path.c_str(), nullptr).size, 3u);
    EXPECT_EQ(async.remove(path.c_str(), nullptr).error, 0u);
    EXPECT_EQ(callback.count(), 0u);
}

TEST_F(AsyncUserStorageTest, WithACallbackTheOutcomeComesOnTheWorker) {
    const std::string path = dir / "later.bin";
    // With a callback the return value only acknowledges the request, so size and operation are 0
    // here; the 7 bytes written are reported in results[0].
    UserStorageResult acknowledged = async.writeFile(path.c_str(), "level 7", 7, WriteMode::replace, &callback);
    EXPECT_EQ(acknowledged.error, 0u);
    EXPECT_STREQ(acknowledged.message, "No error");
    EXPECT_EQ(acknowledged.size, 0u);
    EXPECT_EQ(acknowledged.operation, 0u);
    ASSERT_TRUE(waitFor(callback, 1));

    char buffer[7] = {};
    // The three requests are queued without waiting in between. The single worker takes them in
    // order, so the read and the size query still find the file that the last request removes.
    async.readFile(path.c_str(), buffer, 7, &callback);
    async.getInfo(path.c_str(), &callback);
    async.remove(path.c_str(), &callback);
    ASSERT_TRUE(waitFor(callback, 4));
    const std::vector<RecordedResult> results = callback.results();
    const uint32_t operations[] = {UserStorage::Write, UserStorage::Read, UserStorage::GetInfo, UserStorage::Remove};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(results[i].error, 0u) << i;
        EXPECT_EQ(results[i].operation, operations[i]) << i;
        EXPECT_EQ(results[i].path, path) << i;
        EXPECT_NE(results[i].thread, std::this_thread::get_id()) << i;
    }
    EXPECT_EQ(results[0].size, 7u);
    EXPECT_EQ(results[2].size, 7u);
    EXPECT_EQ(std::string(buffer, 7), "level 7");
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST_F(AsyncUserStorageTest, WithNoWorkerFreeTheCallbackHearsAtOnce) {
    files.gate.store(false);
    char buffer[4];
    async.readFile("wait", buffer, 4, &callback);
    // Until the worker has begun the read, that read could still take up a place in the task list,
    // and the count of free places below would be one off.
    while (!files.waiting.load()) {
        std::this_thread::yield();
    }
    // The busy worker takes as many more as its task list holds; the next is refused.
    const std::string path = dir / "queued.bin";
    const uint32_t room = scheduler.worker(0).capacity();
    // With no room, contents[room - 1] further down would wrap round to a huge index.
    ASSERT_GT(room, 0u);
    std::vector<std::string> contents;
    // One string more than fits, the last being for the refused write: a room of 4 gives "0" to
    // "4". All are made before the first request because the writes are passed pointers into them,
    // and a growing vector would move the strings.
    for (uint32_t i = 0; i <= room; ++i) {
        contents.push_back(std::to_string(i));
    }
    for (uint32_t i = 0; i < room; ++i) {
        async.writeFile(path.c_str(), contents[i].data(), contents[i].size(), WriteMode::replace, &callback);
    }
    EXPECT_EQ(callback.count(), 0u);
    async.writeFile(path.c_str(), contents[room].data(), contents[room].size(), WriteMode::replace, &callback);
    // Checked without waiting, since a refusal calls back on the calling thread before writeFile
    // returns.
    ASSERT_EQ(callback.count(), 1u);
    RecordedResult refused = callback.results()[0];
    EXPECT_EQ(refused.error, 3u);
    EXPECT_EQ(refused.message, "Storage system currently unavailable");
    EXPECT_EQ(refused.operation, uint32_t(UserStorage::Write));
    EXPECT_EQ(refused.thread, std::this_thread::get_id());

    files.gate.store(true);
    // The refusal, the blocked read and the `room` accepted writes: 1 + 1 + room.
    ASSERT_TRUE(waitFor(callback, room + 2));
    // Each write replaces the whole file, so the last accepted one decides its contents: "3" for a
    // room of 4, where "4" was refused.
    EXPECT_EQ(readWholeFile(path), bytesOf(contents[room - 1])) << "the refused write never ran";
    // The refused task went back to the pool: requests keep working.
    async.remove(path.c_str(), &callback);
    ASSERT_TRUE(waitFor(callback, room + 3));
    EXPECT_EQ(callback.results().back().error, 0u);
    EXPECT_EQ(callback.results().back().operation, uint32_t(UserStorage::Remove));
}

} // namespace
