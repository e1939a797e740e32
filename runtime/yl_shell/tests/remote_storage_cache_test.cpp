// The remote storage cache: entries, handles, completions and path copies.
#include <gtest/gtest.h>

#include <cstring>

#include "log_test_support.h"
#include "memory_test_support.h"
#include "storage_test_support.h"
#include "yl_shell/local_directory_storage.h"
#include "yl_shell/remote_storage_cache.h"

using namespace yorla;

namespace {

// A done entry with this outcome and no data.
void expectDoneWithoutData(RemoteStorageCache& cache, RemoteFileHandle handle, uint32_t error,
                           const char* message) {
    // The path is not looked at here because it differs between the callers: an entry refused for
    // lack of space has none, and that test checks it separately.
    RemoteFile entry = cache.getEntry(handle);
    EXPECT_TRUE(entry.done);
    EXPECT_EQ(entry.error, error);
    EXPECT_STREQ(entry.message, message);
    EXPECT_EQ(entry.data, nullptr);
    EXPECT_EQ(entry.size, 0u);
}

// The broker is declared before the cache and so is destroyed after it: the cache never outlives
// the broker it points to.
class RemoteStorageCacheTest : public ::testing::Test {
protected:
    void SetUp() override { cache.setBroker(&broker); }

    RecordingSlot log{0};
    DeferredBroker broker;
    RemoteStorageCache cache;
};

// A handle carries its slot in the low 16 bits and the slot's generation above them: generation 1
// in slot 0 is 65536. Because the generation is part of the value, an old handle no longer fits
// once its slot is used again.
TEST_F(RemoteStorageCacheTest, EntriesFromRequestToClose) {
    char path[] = "save.bin";
    RemoteFileHandle handle = cache.readFile(path);
    ASSERT_NE(handle.value, 0u);
    EXPECT_EQ(handle.value, handle.generation() * 65536u + handle.index());
    EXPECT_EQ(handle.index(), 0u) << "the first slot";

    ASSERT_EQ(broker.requests.size(), 1u);
    const RemoteFileRequest& request = broker.requests[0];
    // Compares pointers, not text. The copy is what lets the caller reuse its buffer at once, as
    // the strcpy below does; the new text is as long as the old one, so it fits.
    EXPECT_NE(request.path, path) << "the cache sends its own copy";
    EXPECT_STREQ(request.path, "save.bin");
    EXPECT_EQ(request.handle, handle.value);
    EXPECT_EQ(request.operation, uint32_t(UserStorage::Read));
    EXPECT_EQ(request.data, nullptr);
    strcpy(path, "changed!");

    RemoteFile pending = cache.getEntry(handle);
    EXPECT_FALSE(pending.done);
    EXPECT_STREQ(pending.path, "save.bin");
    EXPECT_EQ(pending.operation, uint32_t(UserStorage::Read));

    // The bytes are copied: the broker's buffer may go once the completion returns.
    std::string bytes = "stored";
    broker.complete(0, 0, "No error", bytes.data(), bytes.size());
    // Overwrites the source with text of the same length, so an entry that still pointed at it
    // would show "xxxxxx".
    bytes = "xxxxxx";
    RemoteFile done = cache.getEntry(handle);
    EXPECT_TRUE(done.done);
    EXPECT_EQ(done.error, 0u);
    EXPECT_STREQ(done.message, "No error");
    ASSERT_EQ(done.size, 6u);
    EXPECT_EQ(std::string(static_cast<const char*>(done.data), 6), "stored");

    cache.closeEntry(handle);
    ASSERT_EQ(broker.closed.size(), 1u);
    // Closing tells the broker the path along with the handle.
    EXPECT_EQ(broker.closed[0], (std::pair<std::string, uint32_t>("save.bin", handle.value)));
    EXPECT_FALSE(cache.isValid(handle));
    // isValid has just refused the handle without logging, whereas closeEntry and getEntry below
    // each add a warning.
    EXPECT_TRUE(log.recorder.messages().empty());

    // Closing again, or reading the closed entry, is refused with a warning.
    cache.closeEntry(handle);
    RemoteFile gone = cache.getEntry(handle);
    // Still one: the refused close does not reach the broker.
    EXPECT_EQ(broker.closed.size(), 1u);
    EXPECT_FALSE(gone.done);
    EXPECT_EQ(gone.path, nullptr);
    EXPECT_EQ(gone.size, 0u);
    const std::vector<RecordedEntry> entries = log.recorder.entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const RecordedEntry& entry : entries) {
        EXPECT_EQ(entry.message, "Invalid remote file handle");
        EXPECT_EQ(entry.level, YL_LOG_WARNING);
    }
    EXPECT_FALSE(cache.isValid(RemoteFileHandle{}));
}

// Unlike the path, the data of a write is not copied: the request holds the caller's own pointer,
// so the bytes must stay in place until the broker has taken them.
TEST_F(RemoteStorageCacheTest, WritesRefertoTheCallersBytesAndRemovesSendNone) {
    const char data[] = "0123456789";
    RemoteFileHandle write = cache.writeFile("w", data, 10);
    RemoteFileHandle remove = cache.removeFile("r");
    ASSERT_EQ(broker.requests.size(), 2u);
    EXPECT_EQ(broker.requests[0].data, data);
    EXPECT_EQ(broker.requests[0].size, 10u);
    EXPECT_EQ(broker.requests[0].operation, uint32_t(UserStorage::Write));
    EXPECT_EQ(broker.requests[1].data, nullptr);
    EXPECT_EQ(broker.requests[1].size, 0u);
    EXPECT_EQ(broker.requests[1].operation, uint32_t(UserStorage::Remove));
    EXPECT_NE(write.index(), remove.index());

    // A failed completion: error and message kept, no data.
    broker.complete(0, 7, "iCloud sync error", nullptr, 0, broker.requests[0].path);
    expectDoneWithoutData(cache, write, 7, "iCloud sync error");
    broker.complete(1, 0, "No error");
    // The order of the two calls matters. Both entries are complete, so closing frees their slots
    // at once, and the slot of the remove, freed last, is the one the next read must get.
    cache.closeEntry(write);
    cache.closeEntry(remove);

    // The most recently freed slot is taken first.
    EXPECT_EQ(cache.readFile("again").index(), remove.index());
}

// Closed before its completion, an entry keeps its path for the request still
// queued (which reads it when it runs) and is released by the completion.
TEST_F(RemoteStorageCacheTest, AnEntryClosedBeforeItsCompletionIsReleasedByIt) {
    RemoteFileHandle handle = cache.readFile("late");
    cache.closeEntry(handle);
    ASSERT_EQ(broker.closed.size(), 1u);
    cache.closeEntry(handle); // closed already: refused with the warning
    EXPECT_EQ(broker.closed.size(), 1u);
    ASSERT_EQ(log.recorder.messages(), std::vector<std::string>{"Invalid remote file handle"});
    // The closed entry still occupies its slot. Were it given to this request, the late completion
    // could land in the wrong entry and the queued request would lose its path.
    RemoteFileHandle next = cache.readFile("next");
    EXPECT_NE(next.index(), handle.index()) << "the slot waits for the completion";
    EXPECT_STREQ(broker.requests[0].path, "late");
    std::string bytes = "stored";
    broker.complete(0, 0, "No error", bytes.data(), bytes.size(), broker.requests[0].path);
    EXPECT_EQ(log.recorder.messages().size(), 1u) << "the completion is taken without a word";
    EXPECT_FALSE(cache.isValid(handle));
    EXPECT_FALSE(cache.getEntry(next).done) << "the other entry is untouched";
    // The slot is reused here under a new generation, so the repeated completion below, which
    // carries the old handle, does not match the new entry.
    EXPECT_EQ(cache.readFile("again").index(), handle.index()) << "released";
    // A completion for an entry closed and released is logged and dropped.
    broker.complete(0, 7, "iCloud key not found", nullptr, 0, "late");
    EXPECT_EQ(log.recorder.messages().back(), "Received callback for invalid handle: late (iCloud key not found)");
}

// Without 0 there are 65535 generations, so 65536 rounds step from 65535 to 1 exactly once,
// wherever the count starts. Each round completes and closes its entry, which keeps it in the same
// slot.
TEST_F(RemoteStorageCacheTest, GenerationsRunFrom1To65535AndStartAgainAt1) {
    uint32_t previous = 0;
    int wraps = 0;
    for (int i = 0; i < 65536; ++i) {
        RemoteFileHandle handle = cache.removeFile("x");
        // The broker keeps the requests of earlier rounds, so the current one is the last.
        broker.complete(broker.requests.size() - 1, 0, "No error");
        const uint32_t generation = handle.generation();
        // Generation 0 in slot 0 would give the value 0, which is no handle.
        ASSERT_NE(generation, 0u);
        ASSERT_EQ(handle.value, generation * 65536u + handle.index());
        if (previous != 0) {
            if (generation == 1) {
                ASSERT_EQ(previous, 65535u);
                ++wraps;
            } else {
                ASSERT_EQ(generation, previous + 1);
            }
        }
        previous = generation;
        cache.closeEntry(handle);
    }
    EXPECT_EQ(wraps, 1);
}

// Whitespace is refused at either end and line breaks anywhere, while a space or tab between other
// characters is allowed. The empty path is valid and null is not.
TEST(RemoteStorageCachePathTest, ValidPaths) {
    const std::pair<const char*, bool> table[] = {
        {nullptr, false}, {"", true},      {"a", true},     {"dir/save.bin", true}, {" a", false},
        {"a ", false},    {"\ta", false},  {"a\f", false},  {"a\nb", false},        {"a\rb", false},
        {"a b", true},    {"a\tb", true},  {"\v", false},
    };
    for (const auto& [path, valid] : table) {
        EXPECT_EQ(RemoteStorageCache::isValidPath(path), valid) << (path ? path : "(null)");
    }
}

TEST(RemoteStorageCacheSpaceTest, APathTheRingCannotHoldIsDoneAtOnceWithOutOfSpace) {
    RecordingSlot log(0);
    BumpBacking backing(64 * 1024);
    DeferredBroker broker;
    {
        // The inner scope ends the cache before its broker and its memory, and the log is checked
        // after that, so a message from the destructor would count too.
        RemoteStorageCache cache(&backing.allocator);
        cache.setBroker(&broker);
        // The entry array grows once; from then on only the ring and its backing serve.
        cache.closeEntry(cache.readFile("warm-up"));
        broker.complete(0, 0, "No error");
        backing.failing = true;

        // One byte more than the whole ring, before the terminator is counted, so it cannot fit
        // even when the ring is empty; with the backing failing there is nowhere else to put it.
        const std::string longPath(RemoteStorageCache::k_scratchSize + 1, 'p');
        RemoteFileHandle handle = cache.writeFile(longPath.c_str(), "data", 4);
        EXPECT_EQ(broker.requests.size(), 1u) << "nothing was submitted";
        // The caller still gets a valid handle, finds the failure in the entry as with other
        // errors, and has to close it.
        expectDoneWithoutData(cache, handle, 6, "Out of space");
        EXPECT_EQ(cache.getEntry(handle).path, nullptr);
        cache.closeEntry(handle);

        // A path the ring holds still goes out.
        cache.closeEntry(cache.readFile("short"));
        EXPECT_EQ(broker.requests.size(), 2u);
        broker.complete(1, 0, "No error");
        backing.failing = false;
    }
    EXPECT_TRUE(log.recorder.messages().empty());
}

// The local broker completes the request inside readFile, before the handle is returned, so the
// entry is done without waiting or pumping.
TEST(RemoteStorageCacheLocalTest, AMissingLocalFileIsDoneAtOnce) {
    RecordingSlot log(0);
    TempDir dir;
    LocalDirectoryStorage local;
    local.setDirectory(dir.path.c_str());
    RemoteStorageCache cache;
    cache.setBroker(&local);
    RemoteFileHandle handle = cache.readFile("missing.bin");
    expectDoneWithoutData(cache, handle, 1, "Path not found");
    cache.closeEntry(handle);
}

} // namespace
