// The store's values and reading: instances of one file, quotas and refused
// sets, the default store, a newer format and the size cap.
#include "cloudkv_test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace cloudkvtest;

TEST_F(CloudKvStore, ValuesRoundTripAcrossTwoInstances) {
    YlCloudKvStore* writer = open();
    const uint8_t progress[20] = {1, 2, 3, 0, 5};
    ASSERT_TRUE(ylCloudKv_setData(writer, "com.example.levelprogress", progress, sizeof(progress)));
    ASSERT_TRUE(ylCloudKv_setNumber(writer, "number", 37.0));
    ASSERT_TRUE(ylCloudKv_setString(writer, "text", "hello"));
    ASSERT_TRUE(ylCloudKv_setData(writer, "empty", nullptr, 0));
    ASSERT_TRUE(ylCloudKv_synchronize(writer)) << ylCloudKv_lastError(writer);

    YlCloudKvStore* reader = open();
    YlCloudKvObject object;
    ASSERT_EQ(ylCloudKv_objectForKey(reader, "com.example.levelprogress", &object), YlCloudKvType::data);
    EXPECT_EQ(object.bytes, std::vector<uint8_t>(progress, progress + sizeof(progress)));
    ASSERT_EQ(ylCloudKv_objectForKey(reader, "number", &object), YlCloudKvType::number);
    EXPECT_EQ(object.number, 37.0);
    ASSERT_EQ(ylCloudKv_objectForKey(reader, "text", &object), YlCloudKvType::other);
    EXPECT_EQ(object.bytes, bytesOf("hello"));
    ASSERT_EQ(ylCloudKv_objectForKey(reader, "empty", &object), YlCloudKvType::data);
    EXPECT_TRUE(object.bytes.empty());
    EXPECT_EQ(ylCloudKv_objectForKey(reader, "missing", &object), YlCloudKvType::none);
    EXPECT_TRUE(object.bytes.empty());
    EXPECT_TRUE(logged.empty());
}

TEST_F(CloudKvStore, SynchronizeMergesInstancesWithoutLosingChanges) {
    YlCloudKvStore* a = open();
    YlCloudKvStore* b = open();
    ASSERT_TRUE(ylCloudKv_setData(a, "shared", "a1", 2));
    ASSERT_TRUE(ylCloudKv_setData(a, "onlyA", "a", 1));
    ASSERT_TRUE(ylCloudKv_synchronize(a));

    // b has not seen a's values; its own unsynchronized change must survive.
    ASSERT_TRUE(ylCloudKv_setData(b, "onlyB", "b", 1));
    ASSERT_TRUE(ylCloudKv_synchronize(b));
    EXPECT_EQ(dataFor(b, "shared"), bytesOf("a1"));
    EXPECT_EQ(dataFor(b, "onlyA"), bytesOf("a"));
    EXPECT_EQ(dataFor(b, "onlyB"), bytesOf("b"));

    // A newer value from b replaces a's synchronized one when a re-reads.
    ASSERT_TRUE(ylCloudKv_setData(b, "shared", "b2", 2));
    ASSERT_TRUE(ylCloudKv_synchronize(b));
    EXPECT_EQ(dataFor(a, "shared"), bytesOf("a1")); // not before a synchronizes
    ASSERT_TRUE(ylCloudKv_synchronize(a));
    EXPECT_EQ(dataFor(a, "shared"), bytesOf("b2"));
    EXPECT_EQ(dataFor(a, "onlyB"), bytesOf("b"));
}

// A change set with a merge meets what another instance stored under its
// key meanwhile: the merge decides what is written, under the store's lock.
// A refused change leaves the file's value and fails the synchronize, the
// instance's other changes persisted; a plain set of the key drops the merge.
TEST_F(CloudKvStore, AMergedChangeCombinesWithTheValueStoredMeanwhile) {
    YlCloudKvStore* a = open();
    YlCloudKvStore* b = open();
    const YlCloudKvMerge larger = [](const YlCloudKvObject& stored, YlCloudKvObject* mine, std::string*) {
        if (stored.bytes == bytesOf("refuse")) {
            return YlCloudKvMergeResult::refused;
        }
        if (stored.bytes > mine->bytes) {
            mine->bytes = stored.bytes;
        }
        return YlCloudKvMergeResult::merged;
    };
    ASSERT_TRUE(ylCloudKv_synchronize(a));
    ASSERT_TRUE(ylCloudKv_setData(b, "highest", "6", 1));
    ASSERT_TRUE(ylCloudKv_synchronize(b));
    ASSERT_TRUE(ylCloudKv_setDataMerged(a, "highest", "4", 1, larger));
    ASSERT_TRUE(ylCloudKv_setDataMerged(a, "fresh", "1", 1, larger));
    ASSERT_TRUE(ylCloudKv_synchronize(a)) << ylCloudKv_lastError(a);
    EXPECT_EQ(dataFor(a, "highest"), bytesOf("6"));
    EXPECT_EQ(dataFor(a, "fresh"), bytesOf("1"));
    ASSERT_TRUE(ylCloudKv_synchronize(b));
    EXPECT_EQ(dataFor(b, "highest"), bytesOf("6"));

    ASSERT_TRUE(ylCloudKv_setData(b, "highest", "refuse", 6));
    ASSERT_TRUE(ylCloudKv_synchronize(b));
    ASSERT_TRUE(ylCloudKv_setDataMerged(a, "highest", "9", 1, larger));
    ASSERT_TRUE(ylCloudKv_setData(a, "other", "x", 1));
    EXPECT_FALSE(ylCloudKv_synchronize(a));
    EXPECT_EQ(faultOf(a), "mergeRefused");
    EXPECT_NE(ylCloudKv_lastError(a).find("'highest'"), std::string::npos) << ylCloudKv_lastError(a);
    EXPECT_EQ(dataFor(a, "highest"), bytesOf("refuse"));
    ASSERT_TRUE(ylCloudKv_synchronize(b));
    EXPECT_EQ(dataFor(b, "highest"), bytesOf("refuse"));
    EXPECT_EQ(dataFor(b, "other"), bytesOf("x"));

    ASSERT_TRUE(ylCloudKv_setDataMerged(a, "highest", "1", 1, larger));
    ASSERT_TRUE(ylCloudKv_setData(a, "highest", "2", 1));
    ASSERT_TRUE(ylCloudKv_synchronize(a));
    ASSERT_TRUE(ylCloudKv_synchronize(b));
    EXPECT_EQ(dataFor(b, "highest"), bytesOf("2"));
}

// A merge that finds the file's value of its key damaged: the value is kept
// under the first free key beside it in the same write that replaces it by
// the change, and not where the quota would not take it; the synchronize says
// so (damagedValue, with the copy's key), the change stored either way. Where
// a copy holds it already (a keep-aside made it), nothing more is said.
TEST_F(CloudKvStore, AMergeThatFindsTheValueDamagedKeepsItUnderAnotherKey) {
    YlCloudKvStore* a = open();
    YlCloudKvStore* b = open();
    const YlCloudKvMerge judging = [](const YlCloudKvObject& stored, YlCloudKvObject*, std::string* why) {
        if (stored.bytes.empty() || stored.bytes[0] != 'j') {
            return YlCloudKvMergeResult::merged;
        }
        *why = "no value";
        return YlCloudKvMergeResult::damaged;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> damaged; // what b stores under the key
        bool full;                    // b fills the store to its quota beside it
        std::string keptAs;           // "": not kept
        std::string text;             // the synchronize's words after "no value: highest in <file> "
    };
    const Case cases[] = {
        {"damaged", bytesOf("junk"), false, "highest.corrupt", "is kept as highest.corrupt"},
        {"the same damaged value again", bytesOf("junk"), false, "highest.corrupt", ""},
        {"another damaged value", bytesOf("junk 2"), false, "highest.corrupt.2",
         "is kept as highest.corrupt.2"},
        {"one the quota cannot take beside the rest", bytesOf("junk 3"), true, "",
         "could not be kept whole (Value for 'highest.corrupt.3' exceeds the store's quota)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ylCloudKv_setData(b, "highest", c.damaged.data(), c.damaged.size()));
        if (c.full) {
            // Keys and values to the byte: highest, its two copies, the filler.
            const size_t taken = 7 + c.damaged.size() + 15 + 4 + 17 + 6 + 6;
            const std::vector<uint8_t> filler(k_cloudKvMaxTotalBytes - taken, 'f');
            ASSERT_TRUE(ylCloudKv_setData(b, "filler", filler.data(), filler.size()))
                << ylCloudKv_lastError(b);
        }
        ASSERT_TRUE(ylCloudKv_synchronize(b)) << ylCloudKv_lastError(b);
        ASSERT_TRUE(ylCloudKv_setDataMerged(a, "highest", "4", 1, judging));
        if (c.text.empty()) {
            EXPECT_TRUE(ylCloudKv_synchronize(a)) << ylCloudKv_lastError(a);
        } else {
            EXPECT_FALSE(ylCloudKv_synchronize(a));
            EXPECT_EQ(faultOf(a), c.keptAs.empty() ? "damagedValue" : "damagedValue " + c.keptAs);
            EXPECT_EQ(ylCloudKv_lastError(a), "no value: highest in " + path + " " + c.text);
        }
        ASSERT_TRUE(ylCloudKv_synchronize(b)) << ylCloudKv_lastError(b);
        EXPECT_EQ(dataFor(b, "highest"), bytesOf("4"));
        if (!c.keptAs.empty()) {
            EXPECT_EQ(dataFor(b, c.keptAs.c_str()), c.damaged);
        }
    }
    YlCloudKvObject none;
    EXPECT_EQ(ylCloudKv_objectForKey(b, "highest.corrupt.3", &none), YlCloudKvType::none);
}

TEST_F(CloudKvStore, SettingReplacesTheValueAndItsType) {
    YlCloudKvStore* store = open();
    ASSERT_TRUE(ylCloudKv_setNumber(store, "key", 1.5));
    ASSERT_TRUE(ylCloudKv_setData(store, "key", "xy", 2));
    ASSERT_TRUE(ylCloudKv_synchronize(store));
    ASSERT_TRUE(ylCloudKv_setString(store, "key", "text"));

    YlCloudKvObject object;
    EXPECT_EQ(ylCloudKv_objectForKey(store, "key", &object), YlCloudKvType::other);
    EXPECT_EQ(object.bytes, bytesOf("text"));
    EXPECT_EQ(object.number, 0.0);
    EXPECT_EQ(dataFor(open(), "key"), bytesOf("xy")); // the file has the synchronized value
}

TEST_F(CloudKvStore, KeysAndValuesOutsideTheQuotaAreRefused) {
    YlCloudKvStore* store = open();
    const std::string longest(k_cloudKvMaxKeyBytes, 'k');
    const std::string tooLong(k_cloudKvMaxKeyBytes + 1, 'k');
    EXPECT_TRUE(ylCloudKv_setNumber(store, longest.c_str(), 1.0));
    EXPECT_FALSE(ylCloudKv_setNumber(store, tooLong.c_str(), 1.0));
    EXPECT_NE(ylCloudKv_lastError(store).find("longer"), std::string::npos);
    EXPECT_FALSE(ylCloudKv_setNumber(store, "", 1.0));
    EXPECT_FALSE(ylCloudKv_setNumber(store, nullptr, 1.0));
    EXPECT_FALSE(ylCloudKv_setData(store, "k", nullptr, 4));
    EXPECT_FALSE(ylCloudKv_setString(store, "k", nullptr));

    const std::vector<uint8_t> big(k_cloudKvMaxTotalBytes, 1);
    EXPECT_FALSE(ylCloudKv_setData(store, "big", big.data(), big.size()));
    EXPECT_NE(ylCloudKv_lastError(store).find("quota"), std::string::npos);
    // Replacing a value counts only the new one.
    const std::vector<uint8_t> half(k_cloudKvMaxTotalBytes / 2, 1);
    EXPECT_TRUE(ylCloudKv_setData(store, "half", half.data(), half.size()));
    EXPECT_TRUE(ylCloudKv_setData(store, "half", half.data(), half.size()));
    EXPECT_FALSE(ylCloudKv_setData(store, "other half", half.data(), half.size()));
    EXPECT_TRUE(ylCloudKv_setData(store, "half", "", 0));

    // Two keys are in already.
    for (size_t i = 2; i < k_cloudKvMaxKeys; ++i) {
        ASSERT_TRUE(ylCloudKv_setNumber(store, ("n" + std::to_string(i)).c_str(), 0.0)) << i;
    }
    EXPECT_FALSE(ylCloudKv_setNumber(store, "one too many", 0.0));
    EXPECT_TRUE(ylCloudKv_setNumber(store, "n2", 2.0)); // replacing still works
    YlCloudKvObject object;
    EXPECT_EQ(ylCloudKv_objectForKey(store, "one too many", &object), YlCloudKvType::none);
}

// Callers that only look at synchronize's result must not take a refused set
// for a stored one.
TEST_F(CloudKvStore, ARefusedSetMakesTheNextSynchronizeFail) {
    struct Case {
        const char* name;
        void (*fill)(YlCloudKvStore*); // prepares the store so that the set below is refused
        bool (*set)(YlCloudKvStore*);
        const char* reason;
    };
    const Case cases[] = {
        {"key too long", [](YlCloudKvStore*) {},
         [](YlCloudKvStore* s) {
             return ylCloudKv_setNumber(s, std::string(k_cloudKvMaxKeyBytes + 1, 'k').c_str(), 1.0);
         },
         "longer than"},
        {"too many keys",
         [](YlCloudKvStore* s) {
             for (size_t i = 1; i < k_cloudKvMaxKeys; ++i) {
                 ASSERT_TRUE(ylCloudKv_setNumber(s, ("n" + std::to_string(i)).c_str(), 0.0));
             }
         },
         [](YlCloudKvStore* s) { return ylCloudKv_setNumber(s, "one too many", 0.0); }, "keys"},
        {"quota exceeded", [](YlCloudKvStore*) {},
         [](YlCloudKvStore* s) {
             const std::vector<uint8_t> big(k_cloudKvMaxTotalBytes, 1);
             return ylCloudKv_setData(s, "big", big.data(), big.size());
         },
         "quota"},
        {"bytes missing", [](YlCloudKvStore*) {},
         [](YlCloudKvStore* s) { return ylCloudKv_setData(s, "k", nullptr, 4); }, "without its bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path.c_str());
        YlCloudKvStore* store = open();
        ASSERT_TRUE(ylCloudKv_setData(store, "accepted", "a", 1));
        c.fill(store);
        ASSERT_FALSE(c.set(store));
        logged.clear();

        EXPECT_FALSE(ylCloudKv_synchronize(store));
        EXPECT_EQ(faultOf(store), "refusedSet");
        EXPECT_NE(ylCloudKv_lastError(store).find("refused"), std::string::npos)
            << ylCloudKv_lastError(store);
        EXPECT_NE(ylCloudKv_lastError(store).find(c.reason), std::string::npos) << ylCloudKv_lastError(store);
        EXPECT_TRUE(loggedContains(c.reason));
        EXPECT_EQ(dataFor(open(), "accepted"), bytesOf("a")) << "what was accepted is stored";
        // Reported once: the next synchronize has nothing refused to report.
        EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
        EXPECT_EQ(faultOf(store), "none");
    }
}

TEST_F(CloudKvStore, ARefusalIsReportedEvenWhenTheSynchronizeFailsForAnotherReason) {
    YlCloudKvStore* store = open();
    ASSERT_FALSE(ylCloudKv_setNumber(store, "", 1.0));
    ylCloudKv_setSyncFailure(true);
    EXPECT_FALSE(ylCloudKv_synchronize(store));
    EXPECT_NE(ylCloudKv_lastError(store).find("refused"), std::string::npos);
    EXPECT_EQ(faultOf(store), "switchedOff") << "the other failure's kind wins";
    ylCloudKv_setSyncFailure(false);
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
}

TEST_F(CloudKvStore, AFileOfANewerFormatIsReportedAndLeftAlone) {
    YlCloudKvMap values;
    values["kept"].type = YlCloudKvType::number;
    std::vector<uint8_t> newer = ylCloudKvFormat_encode(values);
    newer[4] = static_cast<uint8_t>(k_cloudKvFormatVersion + 1); // a later build's file
    newer.resize(newer.size() + 100, 0xAB);                      // whose layout this build cannot know
    writeFile(path, newer);

    YlCloudKvStore* store = open();
    EXPECT_NE(ylCloudKv_lastError(store).find("newer"), std::string::npos) << ylCloudKv_lastError(store);
    EXPECT_EQ(faultOf(store), "newer");
    ASSERT_TRUE(ylCloudKv_setData(store, "mine", "m", 1));
    EXPECT_FALSE(ylCloudKv_synchronize(store));
    EXPECT_NE(ylCloudKv_lastError(store).find("newer"), std::string::npos);
    EXPECT_EQ(faultOf(store), "newer");
    EXPECT_TRUE(loggedContains("newer"));

    EXPECT_EQ(readFile(path), newer) << "never overwritten";
    EXPECT_NE(access((path + ".corrupt").c_str(), F_OK), 0) << "never moved aside";
    EXPECT_EQ(dataFor(store, "mine"), bytesOf("m")) << "the change stays pending";
}

TEST_F(CloudKvStore, ReplacedDefaultStoresStayUsable) {
    YlCloudKvConfig config;
    config.directory = dir.c_str();
    ylCloudKv_configure(&config);
    YlCloudKvStore* old = ylCloudKv_defaultStore();
    ASSERT_NE(old, nullptr);

    ylCloudKv_configure(&config);
    ylCloudKv_configure(nullptr);
    // A worker that still holds the old store keeps working (the sanitizer
    // would catch a freed one).
    EXPECT_TRUE(ylCloudKv_setNumber(old, "late", 1.0));
    EXPECT_TRUE(ylCloudKv_synchronize(old)) << ylCloudKv_lastError(old);

    ylCloudKv_configure(&config);
    YlCloudKvStore* current = ylCloudKv_defaultStore();
    ylCloudKv_close(current);
    ylCloudKv_close(old);
    EXPECT_TRUE(loggedContains("not closed"));
    YlCloudKvObject object;
    EXPECT_EQ(ylCloudKv_objectForKey(current, "late", &object), YlCloudKvType::number);
    EXPECT_EQ(ylCloudKv_objectForKey(old, "late", &object), YlCloudKvType::number);
}

// Without a directory the store lives in the user data folder under the
// program's name, found and made at each synchronize: a folder that cannot be
// made fails it with its cause (never taken for an empty store), and one
// that can be made later is used then.
TEST_F(CloudKvStore, WithoutADirectoryTheStoreLivesInTheUserDataFolderFoundAtEachSynchronize) {
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    YlCloudKvConfig config;
    ylCloudKv_configure(&config);
    YlCloudKvStore* store = ylCloudKv_defaultStore();
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(ylCloudKv_hasIdentityToken());
    char executable[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", executable, sizeof(executable) - 1), 0);
    const std::string name = std::strrchr(executable, '/') + 1;

    // A file where the data folder's parent should be.
    writeFile(dir + "/blocked", bytesOf("a file"));
    setenv("XDG_DATA_HOME", (dir + "/blocked/data").c_str(), 1);
    ASSERT_TRUE(ylCloudKv_setNumber(store, "k", 1.0));
    EXPECT_FALSE(ylCloudKv_synchronize(store));
    EXPECT_EQ(faultOf(store), "system ENOTDIR") << ylCloudKv_lastError(store);
    EXPECT_NE(ylCloudKv_lastError(store).find(dir + "/blocked/data"), std::string::npos) << ylCloudKv_lastError(store);

    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    if (previous) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    const std::string file = dir + "/" + name + "/" + k_cloudKvFileName;
    EXPECT_EQ(ylCloudKv_filePath(store), file);
    YlCloudKvStore* reread = ylCloudKv_open(file.c_str());
    stores.push_back(reread);
    YlCloudKvObject object;
    EXPECT_EQ(ylCloudKv_objectForKey(reread, "k", &object), YlCloudKvType::number);
}

// The program's file replaced on disk while it runs, as an update does (a
// copy of it renamed over it): the system then names the running one
// "<path> (deleted)", and the store stays in the folder of the program's
// name. A copy of this test program in the test's folder, running this test
// alone, is the program replaced: the build's own file stays as it is.
TEST_F(CloudKvStore, AProgramReplacedOnDiskWhileItRunsKeepsItsStoreWhereItWas) {
    constexpr const char* k_copyMark = "YL_CLOUDKV_TEST_REPLACED_COPY";
    char executable[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", executable, sizeof(executable) - 1), 0);
    const std::string name = std::strrchr(executable, '/') + 1;
    const auto copyTo = [](const std::string& from, const std::string& to) {
        std::ifstream in(from, std::ios::binary);
        std::ofstream out(to, std::ios::binary);
        out << in.rdbuf();
        return bool(in) && bool(out) && chmod(to.c_str(), 0755) == 0;
    };
    if (!std::getenv(k_copyMark)) {
        const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
        const std::string copy = dir + "/" + name;
        ASSERT_TRUE(copyTo(executable, copy)) << copy;
        const std::string output = dir + "/copy.log";
        const pid_t pid = fork();
        if (pid == 0) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            setenv(k_copyMark, "1", 1);
            for (const char* gtest : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_OUTPUT", "GTEST_FILTER"}) {
                unsetenv(gtest);
            }
            execl(copy.c_str(), copy.c_str(), filter.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0) << strerror(errno);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        std::ifstream in(output);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
        EXPECT_NE(said.find("[  PASSED  ] 1 test."), std::string::npos) << said;
        return;
    }
    // The copy: its store found under its name, then its file replaced.
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    YlCloudKvConfig config;
    ylCloudKv_configure(&config);
    YlCloudKvStore* store = ylCloudKv_defaultStore();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(ylCloudKv_setNumber(store, "before", 1.0));
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    const std::string file = dir + "/" + name + "/" + k_cloudKvFileName;
    EXPECT_EQ(ylCloudKv_filePath(store), file);
    const std::string replacement = std::string(executable) + ".new";
    ASSERT_TRUE(copyTo(executable, replacement));
    ASSERT_EQ(rename(replacement.c_str(), executable), 0) << strerror(errno);
    char replaced[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", replaced, sizeof(replaced) - 1), 0);
    EXPECT_STRNE(replaced, executable);
    ASSERT_TRUE(ylCloudKv_setNumber(store, "after", 2.0));
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    if (previous) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
    EXPECT_EQ(ylCloudKv_filePath(store), file);
    YlCloudKvStore* reread = ylCloudKv_open(file.c_str());
    stores.push_back(reread);
    YlCloudKvObject object;
    EXPECT_EQ(ylCloudKv_objectForKey(reread, "after", &object), YlCloudKvType::number);
}

TEST_F(CloudKvStore, DefaultStoreAndIdentityFollowTheirSwitches) {
    ylCloudKv_configure(nullptr);
    EXPECT_EQ(ylCloudKv_defaultStore(), nullptr);
    EXPECT_FALSE(ylCloudKv_hasIdentityToken());

    YlCloudKvConfig config;
    config.directory = dir.c_str();
    ylCloudKv_configure(&config);
    YlCloudKvStore* store = ylCloudKv_defaultStore();
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(ylCloudKv_filePath(store), path);
    EXPECT_TRUE(ylCloudKv_hasIdentityToken());

    ylCloudKv_setStoreAvailable(false);
    ylCloudKv_setIdentityAvailable(false);
    EXPECT_EQ(ylCloudKv_defaultStore(), nullptr);
    EXPECT_FALSE(ylCloudKv_hasIdentityToken());
    ylCloudKv_setStoreAvailable(true);
    EXPECT_EQ(ylCloudKv_defaultStore(), store);

    config.storeAvailable = false;
    config.identityAvailable = false;
    ylCloudKv_configure(&config);
    EXPECT_EQ(ylCloudKv_defaultStore(), nullptr);
    EXPECT_FALSE(ylCloudKv_hasIdentityToken());
}

TEST_F(CloudKvStore, TheDefaultStoreReadsWhatAnEarlierRunLeft) {
    YlCloudKvConfig config;
    const std::string directory = dir + "/nested/deeper/";
    config.directory = directory.c_str();
    ylCloudKv_configure(&config);
    ASSERT_TRUE(ylCloudKv_setNumber(ylCloudKv_defaultStore(), "level", 12.0));
    ASSERT_TRUE(ylCloudKv_synchronize(ylCloudKv_defaultStore())); // creates the directories

    ylCloudKv_configure(&config); // as a new process would
    YlCloudKvObject object;
    ASSERT_EQ(ylCloudKv_objectForKey(ylCloudKv_defaultStore(), "level", &object), YlCloudKvType::number);
    EXPECT_EQ(object.number, 12.0);
}

TEST_F(CloudKvStore, SwitchedOffSynchronizeFailsAndKeepsChangesPending) {
    YlCloudKvConfig config;
    config.directory = dir.c_str();
    config.failSync = true;
    ylCloudKv_configure(&config);
    YlCloudKvStore* store = ylCloudKv_defaultStore();
    ASSERT_TRUE(ylCloudKv_setData(store, "k", "v", 1));

    EXPECT_FALSE(ylCloudKv_synchronize(store));
    EXPECT_FALSE(ylCloudKv_lastError(store).empty());
    EXPECT_EQ(faultOf(store), "switchedOff");
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the file was not touched";
    EXPECT_EQ(dataFor(store, "k"), bytesOf("v"));

    ylCloudKv_setSyncFailure(false);
    EXPECT_TRUE(ylCloudKv_synchronize(store));
    EXPECT_TRUE(ylCloudKv_lastError(store).empty());
    EXPECT_EQ(faultOf(store), "none");
    EXPECT_EQ(dataFor(open(), "k"), bytesOf("v"));
}

TEST_F(CloudKvStore, FilesUpToTheSizeCapAreReadAndLargerOnesRefused) {
    // One data value under a one-byte key: 20 header bytes, 10 record bytes
    // besides the value and a 4-byte checksum.
    const size_t overhead = 34;
    const size_t cap = 16 * 1024 * 1024;
    const struct {
        const char* name;
        size_t fileBytes;
        bool read;
    } cases[] = {{"just below", cap - 1, true}, {"at", cap, true}, {"just above", cap + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        YlCloudKvMap values;
        values["k"].type = YlCloudKvType::data;
        values["k"].bytes.assign(c.fileBytes - overhead, 0x5A);
        const std::vector<uint8_t> file = ylCloudKvFormat_encode(values);
        ASSERT_EQ(file.size(), c.fileBytes);
        writeFile(path, file);

        YlCloudKvStore* store = open();
        YlCloudKvObject object;
        if (c.read) {
            EXPECT_TRUE(ylCloudKv_lastError(store).empty()) << ylCloudKv_lastError(store);
            ASSERT_EQ(ylCloudKv_objectForKey(store, "k", &object), YlCloudKvType::data);
            EXPECT_EQ(object.bytes, values["k"].bytes);
        } else {
            EXPECT_NE(ylCloudKv_lastError(store).find("more than a store holds"), std::string::npos)
                << ylCloudKv_lastError(store);
            EXPECT_EQ(ylCloudKv_objectForKey(store, "k", &object), YlCloudKvType::none);
        }
    }
}

// The names beside the store's file (its lock, the temporary file, the copy
// kept aside) are taken relative to its folder: a file whose path just fits
// the system's limit is written, read and kept aside, though those names'
// whole paths pass it.
TEST_F(CloudKvStore, NamesBesideAFileAtThePathLimitFit) {
    const std::string name = k_cloudKvFileName;
    std::string folder = dir;
    while (folder.size() + 1 + name.size() < 4095) {
        folder += "/" + std::string(std::min<size_t>(200, 4095 - folder.size() - 2 - name.size()), 'd');
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder.size() << ": " << std::strerror(errno);
    }
    const std::string file = folder + "/" + name;
    ASSERT_EQ(file.size(), 4095u);
    YlCloudKvStore* store = ylCloudKv_open(file.c_str());
    stores.push_back(store);
    ASSERT_TRUE(ylCloudKv_setData(store, "progress", "deep", 4));
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    YlCloudKvStore* again = ylCloudKv_open(file.c_str());
    stores.push_back(again);
    EXPECT_EQ(dataFor(again, "progress"), bytesOf("deep"));

    writeFile(file, bytesOf("damaged"));
    EXPECT_FALSE(ylCloudKv_synchronize(store));
    EXPECT_EQ(faultOf(store), "damaged " + file + ".corrupt") << ylCloudKv_lastError(store);
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    YlCloudKvStore* replaced = ylCloudKv_open(file.c_str());
    stores.push_back(replaced);
    EXPECT_EQ(dataFor(replaced, "progress"), bytesOf("deep"));
}

} // namespace
