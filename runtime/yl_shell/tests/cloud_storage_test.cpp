// The cloud functions and the cloud broker over the cloud store stand-in.
#include <gtest/gtest.h>

#include <cstring>

#include "cloudkv/yl_cloudkv_format.h"
#include "log_test_support.h"
#include "services/yl_store_files.h"
#include "storage_test_support.h"
#include "yl_runtime/yl_memory.h"
#include "yl_shell/icloud_storage.h"
#include "yl_shell/storage_fault.h"
#include "yl_shell/yl_icloud.h"

using namespace yorla;

namespace {

// Drives key-value cloud saves through two layers: requests submitted to a storage broker, which
// answer through a recording callback, and the direct load and store functions beneath it, which
// answer with status codes. Switches outside the fixture decide whether the cloud is enabled,
// whether a store exists and whether synchronizing fails, so a test sets them before the call it
// examines. Saves land in one file under the scope's directory, and tests open second store
// instances on that file to check what was really written or to act as another program. Order
// matters for keep-aside requests, which depend on an earlier read of the same key.
class CloudStorageTest : public ::testing::Test {
protected:
    // The handle is the same fixed value for each request, so tests can check that it comes back
    // unchanged in the result. Reads, removes and keep-asides leave the data empty.
    RecordedResult submit(const char* key, uint32_t operation, const std::string& data = "") {
        return submitAndRecord(storage, callback, key, 0x00050002u, operation, data);
    }

    // Declared first, so it is constructed before the broker, the callback and the log slot and
    // destroyed after them.
    CloudScope cloud;
    YlICloudStorage storage;
    RecordingCallback callback;
    RecordingSlot log{0};
};

TEST_F(CloudStorageTest, InitFollowsTheIdentityAndShutClearsTheSwitch) {
    // The switch is cleared by hand so that the first init has to decide from the identity alone.
    icloud_enabled.store(false);
    ylCloudKv_setIdentityAvailable(false);
    EXPECT_FALSE(ylICloud_init());
    EXPECT_FALSE(icloud_enabled.load());
    ylCloudKv_setIdentityAvailable(true);
    EXPECT_TRUE(ylICloud_init());
    EXPECT_TRUE(icloud_enabled.load());
    // Once enabled it stays so until shut, whatever the identity does.
    ylCloudKv_setIdentityAvailable(false);
    // The identity is gone again at this point, yet init still answers true because the switch is
    // already on.
    EXPECT_TRUE(ylICloud_init());
    ylICloud_shut();
    EXPECT_FALSE(icloud_enabled.load());
}

// Follows one key through its whole life. The write is checked twice, once in the file through a
// separate instance and once through the broker, so a value held only in memory would not pass.
TEST_F(CloudStorageTest, WriteReadAndRemove) {
    RecordedResult written = submit("org.tumbleroot.game.levelprogress", UserStorage::Write, "twenty bytes of save");
    EXPECT_EQ(written.error, 0u);
    EXPECT_EQ(written.message, "No error");
    EXPECT_EQ(written.size, 0u);
    EXPECT_FALSE(written.hasData);
    EXPECT_FALSE(written.hasPath);
    EXPECT_EQ(written.handle, 0x00050002u);
    EXPECT_EQ(written.operation, uint32_t(UserStorage::Write));

    // Another instance over the same file sees what was synchronized.
    YlCloudKvStore* other = ylCloudKv_open((cloud.dir / k_cloudKvFileName).c_str());
    YlCloudKvObject object;
    ASSERT_EQ(ylCloudKv_objectForKey(other, "org.tumbleroot.game.levelprogress", &object), YlCloudKvType::data);
    EXPECT_EQ(object.bytes, bytesOf("twenty bytes of save"));
    ylCloudKv_close(other);

    RecordedResult read = submit("org.tumbleroot.game.levelprogress", UserStorage::Read);
    EXPECT_EQ(read.error, 0u);
    EXPECT_EQ(read.data, bytesOf("twenty bytes of save"));
    EXPECT_FALSE(read.hasPath);
    EXPECT_EQ(read.operation, uint32_t(UserStorage::Read));

    // A remove keeps the key with an empty value.
    EXPECT_EQ(submit("org.tumbleroot.game.levelprogress", UserStorage::Remove).error, 0u);
    RecordedResult empty = submit("org.tumbleroot.game.levelprogress", UserStorage::Read);
    // A removed key reads as a success with no bytes, unlike a key that was never written, which
    // fails with error 7.
    EXPECT_EQ(empty.error, 0u);
    EXPECT_EQ(empty.size, 0u);
    EXPECT_FALSE(empty.hasData);
}

TEST_F(CloudStorageTest, FailuresCarryTheStoreTextThePathAndError7) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; each one changes
        // only a global switch.
        void (*setUp)();
        uint32_t operation;
        const char* message;
    };
    const Case cases[] = {
        {"not enabled", [] { icloud_enabled.store(false); }, UserStorage::Write, "iCloud not enabled"},
        {"not enabled", [] { icloud_enabled.store(false); }, UserStorage::Read, "iCloud not enabled"},
        {"no store", [] { ylCloudKv_setStoreAvailable(false); }, UserStorage::Write, "iCloud not connected"},
        {"no store", [] { ylCloudKv_setStoreAvailable(false); }, UserStorage::Read, "iCloud not connected"},
        {"sync fails", [] { ylCloudKv_setSyncFailure(true); }, UserStorage::Write, "iCloud sync error"},
        {"sync fails", [] { ylCloudKv_setSyncFailure(true); }, UserStorage::Read, "iCloud sync error"},
        {"sync fails", [] { ylCloudKv_setSyncFailure(true); }, UserStorage::Remove, "iCloud sync error"},
        {"missing key", [] {}, UserStorage::Read, "iCloud key not found"},
    };
    // All three switches go back to their working state before each case applies its own, so a
    // fault set by one row can't leak into the next. Without this, the rows after "not enabled"
    // would keep failing with that message.
    for (const Case& c : cases) {
        icloud_enabled.store(true);
        ylCloudKv_setStoreAvailable(true);
        ylCloudKv_setSyncFailure(false);
        c.setUp();
        // Failed writes stay pending in the store: the missing key is one nobody wrote.
        const char* key = c.operation == UserStorage::Read ? "never.written" : "absent.key";
        RecordedResult result = submit(key, c.operation);
        EXPECT_EQ(result.error, 7u) << c.name;
        EXPECT_EQ(result.message, c.message) << c.name;
        EXPECT_EQ(result.size, 0u) << c.name;
        EXPECT_FALSE(result.hasData) << c.name;
        // Asserted rather than expected, because the path compared next means something only if
        // one was delivered.
        ASSERT_TRUE(result.hasPath) << c.name;
        EXPECT_EQ(result.path, key) << c.name;
        EXPECT_EQ(result.handle, 0x00050002u) << c.name;
        EXPECT_EQ(result.operation, c.operation) << c.name;
    }
    ylCloudKv_setSyncFailure(false);
    // A key the store refuses (too long) fails at the synchronize.
    RecordedResult refused = submit(std::string(k_cloudKvMaxKeyBytes + 1, 'k').c_str(), UserStorage::Write, "x");
    // The key is one byte over the limit. The caller sees only the general synchronize message;
    // the actual reason is found in the log.
    EXPECT_EQ(refused.message, "iCloud sync error");
    EXPECT_TRUE(logContains(cloud.logged(), "longer than 64"));
}

TEST_F(CloudStorageTest, NumbersAndOtherTypes) {
    YlCloudKvStore* store = ylCloudKv_defaultStore();
    // Both values are set straight on the default store, since a broker write stores only data and
    // could not produce a number or a text.
    ASSERT_TRUE(ylCloudKv_setNumber(store, "count", 37.0));
    ASSERT_TRUE(ylCloudKv_setString(store, "name", "text"));

    RecordedResult number = submit("count", UserStorage::Read);
    // A number is delivered as the eight raw bytes of its double. 37.0 is 1.15625 times 2 to the
    // 5th, so the exponent field is 1023 + 5 = 0x404 and the whole value is 0x4042800000000000,
    // lowest byte first.
    EXPECT_EQ(number.error, 0u);
    // 37.0 as an IEEE-754 double, little-endian.
    EXPECT_EQ(number.data, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0x80, 0x42, 0x40}));

    DynArray<uint8_t> out;
    out.push_back(0xAA);
    EXPECT_EQ(ylICloud_loadKeyValue("count", &out), 0);
    // One byte was there before and the number adds eight, so a caller that wants only the value
    // must pass an empty array.
    EXPECT_EQ(out.count(), 9u) << "appended to what was there";
    EXPECT_EQ(out[0], 0xAA);

    // A text is no value a request takes: damaged, to be kept aside.
    RecordedResult text = submit("name", UserStorage::Read);
    // Error and message are the same as for a missing key; only the cause tells the two apart, and
    // it is what makes the fault count as damaged.
    EXPECT_EQ(text.error, 7u);
    EXPECT_EQ(text.message, "iCloud key not found");
    EXPECT_EQ(text.cause, StorageCause_WrongType);
    EXPECT_EQ(int(storage_faultOf(text.error, text.cause)), int(StorageFault::Damaged));
    EXPECT_EQ(text.detail, "name in " + cloud.dir / k_cloudKvFileName + " holds a text, not data");
    EXPECT_FALSE(text.hasData);
    EXPECT_EQ(ylICloud_loadKeyValue("name", &out), 3);
    const std::vector<std::string> messages = log.recorder.messages();
    // One message comes from the broker's read and one from the direct load. Whole messages are
    // compared, so the spelling must match the logged text exactly.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Unexcepted object type for key 'name'"), 2);
}

// A keep-aside copies only the value the read before it found, whole (a
// text with a NUL inside too): where another game saved over it since, or no
// read found it, nothing is copied, and the answer says it changed, to be
// read again.
TEST_F(CloudStorageTest, AKeepAsideCopiesOnlyTheValueItsReadFound) {
    const std::string file = cloud.dir / k_cloudKvFileName;
    // The assertions inside return from this lambda only, so after a failure here the test goes on
    // with the remaining steps.
    const auto storeAsAnotherGame = [&](const char* key, const std::string& value, bool asText) {
        if (!asText) {
            YlCloudKvStore* other = ylCloudKv_open(file.c_str());
            ASSERT_TRUE(ylCloudKv_setData(other, key, value.data(), value.size()));
            ASSERT_TRUE(ylCloudKv_synchronize(other)) << ylCloudKv_lastError(other);
            ylCloudKv_close(other);
            return;
        }
        // As another program writes the file: a text of any bytes.
        YlCloudKvMap values;
        const std::vector<uint8_t> bytes = readWholeFile(file);
        std::string why;
        ASSERT_TRUE(bytes.empty() || ylCloudKvFormat_decode(bytes.data(), bytes.size(), &values, &why)) << why;
        // Only this key is replaced; the other entries decoded from the file are written back with
        // it.
        values[key] = YlCloudKvObject{YlCloudKvType::other, 0.0, bytesOf(value)};
        const std::vector<uint8_t> encoded = ylCloudKvFormat_encode(values);
        writeWholeFile(file + ".put", std::string(encoded.begin(), encoded.end()));
        // The new content is written beside the store and renamed over it, so the store file is
        // replaced in one step and is never seen half written.
        ASSERT_EQ(rename((file + ".put").c_str(), file.c_str()), 0);
    };
    // A fresh instance is opened each time, so the answer comes from the file and not from what
    // the broker's store holds in memory.
    const auto stored = [&](const char* key, YlCloudKvObject* object) {
        YlCloudKvStore* other = ylCloudKv_open(file.c_str());
        const YlCloudKvType type = ylCloudKv_objectForKey(other, key, object);
        ylCloudKv_close(other);
        return type;
    };
    struct Case {
        const char* what;
        const char* key;
        // A std::string, not a char pointer, because one value contains a NUL: built with length 5
        // it keeps all of "ju\0nk", where a pointer would end at "ju".
        std::string damaged;
        bool asText;
        bool read;
        const char* meanwhile; // another game's save between the read and the keep-aside; null: none
        bool kept;
    };
    // Each row has its own key, so no read or copy made for one row can count for another. In the
    // "late" row, "junk" is read, "sound" is saved over it, and the keep-aside must then copy
    // neither.
    const Case cases[] = {
        {"data read", "save", "junk", false, true, nullptr, true},
        {"a text read", "text", "junk", true, true, nullptr, true},
        {"a text with a NUL inside read", "nul", std::string("ju\0nk", 5), true, true, nullptr, true},
        {"another game's save since the read", "late", "junk", false, true, "sound", false},
        {"no read before", "unread", "junk", false, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeAsAnotherGame(c.key, c.damaged, c.asText);
        if (c.read) {
            // The result is dropped on purpose: the read matters only as the one the keep-aside
            // relies on.
            submit(c.key, UserStorage::Read);
        }
        if (c.meanwhile) {
            storeAsAnotherGame(c.key, c.meanwhile, false);
        }
        const RecordedResult result = submit(c.key, UserStorage::KeepAside);
        const std::string aside = std::string(c.key) + ".corrupt";
        YlCloudKvObject copy;
        const YlCloudKvType copied = stored(aside.c_str(), &copy);
        if (c.kept) {
            EXPECT_EQ(result.error, 0u);
            EXPECT_EQ(result.detail, std::string(c.key) + " in " + file + " is kept as " + aside);
            EXPECT_EQ(copied, c.asText ? YlCloudKvType::other : YlCloudKvType::data);
            EXPECT_EQ(copy.bytes, bytesOf(c.damaged));
        } else {
            EXPECT_EQ(result.error, 7u);
            EXPECT_EQ(result.cause, StorageCause_Changed);
            EXPECT_EQ(result.detail, std::string(c.key) + " in " + file +
                                         " changed since it was read: it is left as it is, to be read again");
            // A refusal must leave no copy at all, not even of the newer value.
            EXPECT_EQ(copied, YlCloudKvType::none);
        }
        YlCloudKvObject value;
        stored(c.key, &value);
        EXPECT_EQ(value.bytes, bytesOf(c.meanwhile ? c.meanwhile : c.damaged)) << "the value itself stays";
    }
    // A key with no value answers with the missing cause, not the changed one, so there is nothing
    // to read again.
    EXPECT_EQ(submit("nothing", UserStorage::KeepAside).cause, StorageCause_Missing);
}

// Where the store's file system takes no lock, a write and a remove are
// stored all the same and say they went without the lock, for the player to
// be told what that risks; a look-up and a keep-aside change none of the
// player's progress and say nothing of it, and a write that replaced a
// damaged store tells of that first.
TEST_F(CloudStorageTest, ChangesWithoutTheLockSaySo) {
    const std::string file = cloud.dir / k_cloudKvFileName;
    YlCloudKvStore* other = ylCloudKv_open(file.c_str());
    // A text under the key is what makes the first look-up fail as the wrong type. It is stored
    // before the hook is set, so this preparation still gets its lock.
    ASSERT_TRUE(ylCloudKv_setString(other, "save", "junk"));
    ASSERT_TRUE(ylCloudKv_synchronize(other)) << ylCloudKv_lastError(other);
    ylCloudKv_close(other);
    // Only the lock call fails; zero lets the other file calls go ahead as usual.
    ylStore_setFaultHook([](YlStoreCall call, YlStoreSite, const char*,
                            void*) { return call == YlStoreCall::lock ? EOPNOTSUPP : 0; },
                         nullptr);
    const std::string unlocked = "Couldn't lock " + file + ".lock: " + strerror(EOPNOTSUPP) +
                                 "; its file system takes no lock, so the store is changed without one";
    // The steps run in this order on one key and build on each other: the look-up finds the text,
    // the keep-aside copies what that look-up found, and the write then replaces it with data that
    // the next look-up can read.
    const struct {
        const char* what;
        uint32_t operation;
        const char* data;
        uint32_t error;
        int32_t cause;
        std::string detail; // its start
    } steps[] = {
        {"a look-up of damaged data", UserStorage::Read, "", 7, StorageCause_WrongType,
         "save in " + file + " holds a text, not data"},
        {"its keep-aside", UserStorage::KeepAside, "", 0, StorageCause_None,
         "save in " + file + " is kept as save.corrupt"},
        {"a write", UserStorage::Write, "twenty bytes of save", 0, StorageCause_Unlocked, unlocked},
        {"a look-up", UserStorage::Read, "", 0, StorageCause_None, ""},
        {"a remove", UserStorage::Remove, "", 0, StorageCause_Unlocked, unlocked},
        {"a write over a damaged store", UserStorage::Write, "saved again", 0, StorageCause_Undecodable,
         "corrupt store file " + file + ": "},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The whole file is overwritten just before the last write, which then meets both a store
        // it can't decode and a missing lock. The expected cause shows that the damage is reported
        // in preference to the lock.
        if (step.cause == StorageCause_Undecodable) {
            writeWholeFile(file, "damaged");
        }
        const RecordedResult result = submit("save", step.operation, step.data);
        EXPECT_EQ(result.error, step.error) << result.detail;
        EXPECT_EQ(result.cause, step.cause);
        // Only the start is compared, since the corrupt-store message goes on with a reason that
        // the table does not spell out.
        EXPECT_EQ(result.detail.substr(0, step.detail.size()), step.detail);
    }
    // The hook is removed before the read-back, so the final check opens the file under normal
    // conditions.
    ylStore_setFaultHook(nullptr, nullptr);
    YlCloudKvStore* reader = ylCloudKv_open(file.c_str());
    YlCloudKvObject value;
    EXPECT_EQ(ylCloudKv_objectForKey(reader, "save", &value), YlCloudKvType::data);
    EXPECT_EQ(value.bytes, bytesOf("saved again"));
    ylCloudKv_close(reader);
}

// The faults are added one after another and never cleared, which shows their precedence: with
// synchronizing still failing, a missing store answers 2 instead of 4, and with both in place a
// disabled cloud answers 1.
TEST_F(CloudStorageTest, StatusCodes) {
    // The length of 2 leaves out the literal's terminating NUL.
    const Blob<const uint8_t> bytes{reinterpret_cast<const uint8_t*>("ab"), 2};
    DynArray<uint8_t> out;
    EXPECT_EQ(ylICloud_storeKeyValue("k", bytes), 0);
    EXPECT_EQ(ylICloud_loadKeyValue("k", &out), 0);
    EXPECT_EQ(ylICloud_loadKeyValue("other", &out), 3);
    ylCloudKv_setSyncFailure(true);
    EXPECT_EQ(ylICloud_storeKeyValue("k", bytes), 4);
    EXPECT_EQ(ylICloud_loadKeyValue("k", &out), 4);
    ylCloudKv_setStoreAvailable(false);
    EXPECT_EQ(ylICloud_storeKeyValue("k", bytes), 2);
    EXPECT_EQ(ylICloud_loadKeyValue("k", &out), 2);
    icloud_enabled.store(false);
    EXPECT_EQ(ylICloud_storeKeyValue("k", bytes), 1);
    EXPECT_EQ(ylICloud_loadKeyValue("k", &out), 1);
    // Two bytes came from the one successful load; the failed loads appended nothing.
    EXPECT_EQ(out.count(), 2u);
}

} // namespace
