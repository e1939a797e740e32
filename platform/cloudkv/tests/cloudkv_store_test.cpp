#include "cloudkv/yl_cloudkv.h"
#include "cloudkv/yl_cloudkv_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <grp.h>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The store's last fault as "<kind>[ <errno name>][ <aside path>]", e.g. "system EIO".
std::string faultOf(YlCloudKvStore* store) {
    static const char* const k_kinds[] = {"none",   "lockBusy",   "damaged",     "newer",
                                          "system", "refusedSet", "switchedOff", "readOnly"};
    const YlCloudKvFault fault = ylCloudKv_lastFault(store);
    std::string text = k_kinds[static_cast<size_t>(fault.kind)];
    if (fault.error != 0) {
        text += std::string(" ") + strerrorname_np(fault.error);
    }
    if (!fault.asidePath.empty()) {
        text += " " + fault.asidePath;
    }
    return text;
}

// Fails the `at`-th call (counting from 1) of one kind on one path with `error`.
struct Fault {
    YlCloudKvCall call = YlCloudKvCall::open;
    std::string path;
    int error = 0;
    int at = 1;
    int seen = 0;

    static int hook(YlCloudKvCall call, const char* file, void* userData) {
        auto* fault = static_cast<Fault*>(userData);
        return call == fault->call && fault->path == file && ++fault->seen == fault->at ? fault->error : 0;
    }
};

// Every open of the lock file fails with `error` until the hook is removed.
void failLockOpens(int error) {
    static int s_error;
    s_error = error;
    ylCloudKv_setFaultHook(
        [](YlCloudKvCall call, const char* file, void* userData) {
            return call == YlCloudKvCall::open && std::string(file).ends_with(".lock")
                       ? *static_cast<int*>(userData)
                       : 0;
        },
        &s_error);
}

std::vector<uint8_t> encoded(std::initializer_list<std::pair<const char*, const char*>> entries) {
    YlCloudKvMap values;
    for (const auto& [key, value] : entries) {
        values[key].type = YlCloudKvType::data;
        values[key].bytes = bytesOf(value);
    }
    return ylCloudKvFormat_encode(values);
}

class CloudKvStore : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/yl_cloudkv_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/" + k_cloudKvFileName;
        ylCloudKv_setLogCallback(
            [](YlPlatformLogLevel, const char* message, void* userData) {
                static_cast<CloudKvStore*>(userData)->logged.emplace_back(message);
            },
            this);
    }
    void TearDown() override {
        ylCloudKv_setFaultHook(nullptr, nullptr); // a test's hook may point at its own locals
        for (YlCloudKvStore* store : stores) {
            ylCloudKv_close(store);
        }
        ylCloudKv_configure(nullptr);
        ylCloudKv_setLogCallback(nullptr, nullptr);
        ylCloudKv_setWriteHook(nullptr, nullptr);
        ylCloudKv_setLockWait(-1);
        ylCloudKv_setWaitDeadline(0);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    YlCloudKvStore* open() {
        YlCloudKvStore* store = ylCloudKv_open(path.c_str());
        stores.push_back(store);
        return store;
    }

    std::vector<uint8_t> readFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void writeFile(const std::string& file, const std::vector<uint8_t>& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    static std::vector<uint8_t> dataFor(YlCloudKvStore* store, const char* key) {
        YlCloudKvObject object;
        if (ylCloudKv_objectForKey(store, key, &object) != YlCloudKvType::data) {
            return {0xEE}; // stands out in failure messages
        }
        return object.bytes;
    }

    bool loggedContains(const std::string& text) const {
        for (const std::string& line : logged) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    std::string dir;
    std::string path;
    std::vector<YlCloudKvStore*> stores;
    std::vector<std::string> logged;
};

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

TEST_F(CloudKvStore, WithoutADirectoryTheStoreLivesInTheUserDataDirectory) {
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous ? previous : "";
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    YlCloudKvConfig config;
    ylCloudKv_configure(&config);
    YlCloudKvStore* store = ylCloudKv_defaultStore();
    if (previous) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }

    ASSERT_NE(store, nullptr);
    // Under the program's own name.
    char executable[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", executable, sizeof(executable) - 1), 0);
    const std::string name = std::strrchr(executable, '/') + 1;
    EXPECT_EQ(ylCloudKv_filePath(store), dir + "/" + name + "/" + k_cloudKvFileName);
    EXPECT_TRUE(ylCloudKv_hasIdentityToken());
    ASSERT_TRUE(ylCloudKv_setNumber(store, "k", 1.0));
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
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

TEST_F(CloudKvStore, ACorruptFileIsReportedKeptAsideAndReplaced) {
    struct Case {
        const char* name;
        std::vector<uint8_t> contents;
    };
    YlCloudKvMap previous;
    previous["old"].type = YlCloudKvType::number;
    const std::vector<uint8_t> valid = ylCloudKvFormat_encode(previous);
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(valid.begin(), valid.begin() + 30)},
        {"garbage", bytesOf("this is not a store at all, just text")},
        {"empty", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        std::remove((path + ".corrupt").c_str());
        writeFile(path, c.contents);

        YlCloudKvStore* store = open();
        EXPECT_NE(ylCloudKv_lastError(store).find("corrupt"), std::string::npos)
            << ylCloudKv_lastError(store);
        EXPECT_EQ(faultOf(store), "damaged") << "nothing is set aside yet";
        EXPECT_FALSE(logged.empty());
        YlCloudKvObject object;
        EXPECT_EQ(ylCloudKv_objectForKey(store, "old", &object), YlCloudKvType::none);

        ASSERT_TRUE(ylCloudKv_setData(store, "new", "n", 1));
        EXPECT_FALSE(ylCloudKv_synchronize(store)) << "the damage is reported";
        EXPECT_NE(ylCloudKv_lastError(store).find(".corrupt"), std::string::npos);
        EXPECT_EQ(faultOf(store), "damaged " + path + ".corrupt");
        EXPECT_EQ(readFile(path + ".corrupt"), c.contents) << "the damaged file is kept";
        EXPECT_EQ(dataFor(open(), "new"), bytesOf("n"));
        EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    }
}

// Each damaged store found is kept under a name of its own: an earlier copy is
// never replaced, and the log says where each one went.
TEST_F(CloudKvStore, EveryDamagedFileIsKeptUnderANameOfItsOwn) {
    const std::vector<std::vector<uint8_t>> damaged = {bytesOf("first damage"), bytesOf("second damage"),
                                                       bytesOf("third damage")};
    // A free number after a taken one: the name taken by hand is skipped too.
    writeFile(path + ".corrupt.3", bytesOf("someone else's"));
    const std::vector<std::string> kept = {path + ".corrupt", path + ".corrupt.2", path + ".corrupt.4"};
    YlCloudKvStore* store = open();
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        logged.clear();
        writeFile(path, damaged[i]);
        ASSERT_TRUE(ylCloudKv_setData(store, "k", "v", 1));
        EXPECT_FALSE(ylCloudKv_synchronize(store));
        EXPECT_NE(ylCloudKv_lastError(store).find("kept as " + kept[i]), std::string::npos)
            << ylCloudKv_lastError(store);
        EXPECT_EQ(faultOf(store), "damaged " + kept[i]);
        EXPECT_TRUE(loggedContains("kept as " + kept[i]));
        EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_EQ(readFile(kept[i]), damaged[i]) << kept[i];
    }
    EXPECT_EQ(readFile(path + ".corrupt.3"), bytesOf("someone else's"));
    EXPECT_EQ(dataFor(open(), "k"), bytesOf("v"));
}

TEST_F(CloudKvStore, UnreadableFilesFailWithoutLosingChanges) {
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0); // a directory where the file belongs
    YlCloudKvStore* store = open();
    EXPECT_NE(ylCloudKv_lastError(store).find("not a regular file"), std::string::npos)
        << ylCloudKv_lastError(store);
    ASSERT_TRUE(ylCloudKv_setData(store, "k", "v", 1));

    EXPECT_FALSE(ylCloudKv_synchronize(store));
    EXPECT_NE(ylCloudKv_lastError(store).find("not a regular file"), std::string::npos);
    EXPECT_EQ(faultOf(store), "system EISDIR");
    EXPECT_EQ(dataFor(store, "k"), bytesOf("v"));

    ASSERT_EQ(rmdir(path.c_str()), 0);
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    EXPECT_EQ(dataFor(open(), "k"), bytesOf("v"));
}

// Runs `scenario` in a child process as a user who may read the test's files
// but not write them: nobody, when the tests run as root (whom modes do not
// stop); otherwise the test's own user, kept out by the modes alone. Returns
// what the scenario reported.
std::string runAsAnotherUser(const std::function<std::string()>& scenario) {
    int report[2];
    if (pipe(report) != 0) {
        return std::string("pipe: ") + std::strerror(errno);
    }
    const pid_t child = fork();
    if (child < 0) {
        return std::string("fork: ") + std::strerror(errno);
    }
    if (child == 0) {
        close(report[0]);
        std::string text;
        const uid_t nobody = 65534;
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
            text = std::string("couldn't become another user: ") + std::strerror(errno);
        } else {
            text = scenario();
        }
        (void)!write(report[1], text.data(), text.size());
        _exit(0);
    }
    close(report[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(report[0], buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        text += "\nthe child ended abnormally";
    }
    return text;
}

// A data folder of another user (no lock can be made there), or the player's
// own folder made unwritable with the lock file of an earlier run still in
// it: the progress in it is read and kept, changes stay pending in memory,
// the player's side is told at the first read, and nothing is written.
TEST_F(CloudKvStore, AFolderThatCannotBeWrittenIsReadAndNothingIsWritten) {
    const struct {
        const char* what;
        bool lockFileExists;
        bool playersOwnLock;
    } cases[] = {{"no lock file yet", false, false},
                 {"another user's lock file", true, false},
                 {"the player's own lock file", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove((path + ".lock").c_str());
        YlCloudKvStore* owner = open();
        ASSERT_TRUE(ylCloudKv_setData(owner, "progress", "level 7", 7));
        ASSERT_TRUE(ylCloudKv_synchronize(owner)) << ylCloudKv_lastError(owner);
        if (!c.lockFileExists) {
            ASSERT_EQ(remove((path + ".lock").c_str()), 0);
        } else if (c.playersOwnLock) {
            // It opens for writing: the player's own, as the other user's run sees it.
            ASSERT_EQ(chmod((path + ".lock").c_str(), 0644), 0);
            if (geteuid() == 0) {
                ASSERT_EQ(chown((path + ".lock").c_str(), 65534, 65534), 0);
            }
        } else {
            ASSERT_EQ(chmod((path + ".lock").c_str(), 0444), 0);
        }
        const std::vector<uint8_t> before = readFile(path);
        ASSERT_EQ(chmod(path.c_str(), 0444), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);

        const std::string report = runAsAnotherUser([&] {
            logged.clear();
            YlCloudKvStore* store = ylCloudKv_open(path.c_str());
            std::string text = "read: " + std::to_string(ylCloudKv_synchronize(store)) + " " +
                               ylCloudKv_lastError(store) + "\n";
            text += "reason: " + ylCloudKv_readOnlyReason(store) + "\n";
            ylCloudKv_setData(store, "progress", "level 8", 7);
            text += "saved: " + std::to_string(ylCloudKv_synchronize(store)) + "\n";
            text += "the error says so: " +
                    std::to_string(ylCloudKv_lastError(store).find("not saved") != std::string::npos) + "\n";
            text += "fault: " + faultOf(store) + "\n";
            ylCloudKv_synchronize(store);
            const std::vector<uint8_t> kept = dataFor(store, "progress");
            text += "kept: " + std::string(kept.begin(), kept.end()) + "\n";
            text += "lines logged: " + std::to_string(logged.size()) + "\n";
            return text;
        });
        // What refused is named: the lock file that could not be made, or,
        // where another user's could be locked, the folder.
        const std::string reason = c.lockFileExists ? "Couldn't write in " + dir : "Couldn't open " + path + ".lock";
        EXPECT_EQ(report, "read: 1 \n"
                          "reason: " + reason + ": " + std::strerror(EACCES) + "\n"
                          "saved: 0\n"
                          "the error says so: 1\n"
                          "fault: readOnly EACCES\n"
                          "kept: level 8\n"
                          "lines logged: 0\n");

        ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(access((path + ".lock").c_str(), F_OK) == 0, c.lockFileExists);
        if (c.lockFileExists) {
            ASSERT_EQ(chmod((path + ".lock").c_str(), 0600), 0);
            if (geteuid() == 0) {
                ASSERT_EQ(chown((path + ".lock").c_str(), 0, 0), 0);
            }
        }
        EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
        // Where the lock can be made again, the store is writable again.
        YlCloudKvStore* again = open();
        ASSERT_TRUE(ylCloudKv_setData(again, "progress", "level 9", 7));
        EXPECT_TRUE(ylCloudKv_synchronize(again)) << ylCloudKv_lastError(again);
        EXPECT_EQ(ylCloudKv_readOnlyReason(again), "");
    }
}

// A lock file of another user in the player's own folder, left by a run under
// another identity: flock needs no right to write, so a lock file that can be
// read is locked and the progress is saved, run after run. One that cannot
// even be read leaves the store read-only, the reason naming the lock file
// (the caller tells the player; the store logs nothing of it).
TEST_F(CloudKvStore, AnotherUsersLockFileInTheUsersOwnFolder) {
    const std::string lock = path + ".lock";
    const struct {
        const char* what;
        int lockMode; // -1: as the other user's run made it
        bool saved;
    } cases[] = {
        {"as the other user's run made it", -1, true},
        {"that the player may only read", 0444, true},
        {"that the player may not even read", 0000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        remove(path.c_str());
        remove(lock.c_str());
        // The other user's run only read: it leaves the lock file, no store.
        const mode_t mask = umask(022);
        YlCloudKvStore* other = open();
        ASSERT_TRUE(ylCloudKv_synchronize(other)) << ylCloudKv_lastError(other);
        umask(mask);
        ASSERT_EQ(access(lock.c_str(), F_OK), 0);
        ASSERT_NE(access(path.c_str(), F_OK), 0);
        if (c.lockMode >= 0) {
            ASSERT_EQ(chmod(lock.c_str(), static_cast<mode_t>(c.lockMode)), 0);
        }
        ASSERT_EQ(chmod(dir.c_str(), 0777), 0);

        const std::string report = runAsAnotherUser([&] {
            logged.clear();
            YlCloudKvStore* store = ylCloudKv_open(path.c_str());
            ylCloudKv_setData(store, "progress", "level 8", 7);
            std::string text = "saved: " + std::to_string(ylCloudKv_synchronize(store)) + "\n";
            text += "fault: " + faultOf(store) + "\n";
            text += "reason: " + ylCloudKv_readOnlyReason(store) + "\n";
            text += "lines logged: " + std::to_string(logged.size()) + "\n";
            ylCloudKv_close(store);
            YlCloudKvStore* next = ylCloudKv_open(path.c_str());
            const std::vector<uint8_t> read = dataFor(next, "progress");
            text += "the next run reads: " + std::string(read.begin(), read.end()) + "\n";
            ylCloudKv_close(next);
            return text;
        });
        const std::string expected =
            c.saved ? "saved: 1\nfault: none\nreason: \nlines logged: 0\nthe next run reads: level 8\n"
                    : "saved: 0\nfault: readOnly EACCES\nreason: Couldn't open " + lock + ": " +
                          std::strerror(EACCES) + "\nlines logged: 0\nthe next run reads: \xEE\n";
        EXPECT_EQ(report, expected);
        // The other user's lock file stays where it was.
        EXPECT_EQ(access(lock.c_str(), F_OK), 0);
        ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
    }
}

// Only a refusal for want of permission makes the store read-only; a lock
// that fails otherwise is an error as before.
TEST_F(CloudKvStore, ALockFailingForAnotherReasonIsAnError) {
    YlCloudKvStore* store = open();
    ASSERT_TRUE(ylCloudKv_setData(store, "progress", "level 7", 7));
    failLockOpens(EMFILE);
    EXPECT_FALSE(ylCloudKv_synchronize(store));
    ylCloudKv_setFaultHook(nullptr, nullptr);
    EXPECT_EQ(ylCloudKv_lastError(store), "Couldn't open " + path + ".lock: " + std::strerror(EMFILE));
    EXPECT_EQ(ylCloudKv_lastFault(store).kind, YlCloudKvFailure::system);
    EXPECT_EQ(ylCloudKv_lastFault(store).error, EMFILE);
    EXPECT_EQ(ylCloudKv_readOnlyReason(store), "");
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    EXPECT_EQ(dataFor(open(), "progress"), bytesOf("level 7"));
}

// A lock held elsewhere (any process that may read the lock file can take
// it) is waited for a bounded time; a synchronize that runs out of it fails
// as any other, keeping its changes for the next, which saves them once the
// lock is free. A lock let go within the wait is taken.
TEST_F(CloudKvStore, ALockHeldElsewhereFailsTheSynchronizeAfterItsWait) {
    YlCloudKvStore* store = open();
    ASSERT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store); // makes the lock file
    const std::string lock = path + ".lock";
    const int holder = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    ASSERT_TRUE(ylCloudKv_setData(store, "progress", "level 7", 7));
    ylCloudKv_setLockWait(50);
    EXPECT_FALSE(ylCloudKv_synchronize(store));
    EXPECT_EQ(ylCloudKv_lastError(store),
              "Couldn't lock " + lock + ": another process holds it; waited 50 ms");
    EXPECT_EQ(ylCloudKv_lastFault(store).kind, YlCloudKvFailure::lockBusy);
    EXPECT_EQ(ylCloudKv_lastFault(store).error, 0);
    EXPECT_EQ(ylCloudKv_readOnlyReason(store), "");
    EXPECT_TRUE(loggedContains("another process holds it"));
    EXPECT_EQ(dataFor(store, "progress"), bytesOf("level 7")) << "the change is kept";
    EXPECT_EQ(dataFor(open(), "progress"), std::vector<uint8_t>{0xEE}) << "and nothing written";

    // Let go while the next synchronize waits, whose wait is long enough for
    // any machine: the outcome does not hang on when the holder lets go.
    ylCloudKv_setLockWait(60000);
    std::thread letGo([holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        flock(holder, LOCK_UN);
        close(holder);
    });
    EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
    letGo.join();
    ylCloudKv_setLockWait(-1);
    EXPECT_EQ(dataFor(open(), "progress"), bytesOf("level 7"));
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

// Every call the store makes that fails with EINTR is made again, through the
// hook again; an interrupted close counts as closed, as Linux releases the
// descriptor.
TEST_F(CloudKvStore, InterruptedCallsAreMadeAgain) {
    using Call = YlCloudKvCall;
    struct Interrupter {
        int calls[7] = {};
        static int hook(YlCloudKvCall call, const char*, void* userData) {
            return ++static_cast<Interrupter*>(userData)->calls[static_cast<int>(call)] == 1 ? EINTR : 0;
        }
    };
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        bool synchronize; // else only opened, which reads
        const char* fault;
        std::vector<Call> retried;
    } cases[] = {
        {"a read", encoded({{"old", "o"}}), false, "none", {Call::open, Call::read}},
        {"a synchronize that writes", encoded({{"old", "o"}}), true, "none",
         {Call::open, Call::read, Call::flock, Call::write, Call::fsync, Call::rename}},
        {"a damaged file moved aside", bytesOf("damaged"), true, "damaged CORRUPT",
         {Call::open, Call::read, Call::flock, Call::write, Call::fsync, Call::rename}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove((path + ".corrupt").c_str());
        writeFile(path, c.file);
        logged.clear();
        Interrupter interrupter;
        ylCloudKv_setFaultHook(&Interrupter::hook, &interrupter);
        YlCloudKvStore* store = open();
        if (c.synchronize) {
            ASSERT_TRUE(ylCloudKv_setData(store, "mine", "m", 1));
            ylCloudKv_synchronize(store);
        }
        ylCloudKv_setFaultHook(nullptr, nullptr);

        std::string expected = c.fault;
        if (expected.ends_with("CORRUPT")) {
            expected.replace(expected.size() - 7, 7, path + ".corrupt");
        }
        EXPECT_EQ(faultOf(store), expected) << ylCloudKv_lastError(store);
        for (const Call call : c.retried) {
            EXPECT_GE(interrupter.calls[static_cast<int>(call)], 2) << "call " << static_cast<int>(call);
        }
        EXPECT_EQ(interrupter.calls[static_cast<int>(Call::close)], c.synchronize ? 1 : 0);
        EXPECT_FALSE(loggedContains(std::strerror(EINTR)));
        if (c.synchronize) {
            EXPECT_EQ(dataFor(open(), "mine"), bytesOf("m"));
        } else {
            EXPECT_EQ(dataFor(store, "old"), bytesOf("o"));
            EXPECT_TRUE(logged.empty());
        }
    }
}

// Writers replace the file whole, so a read that ends before the file's size
// is a fault of the moment: nothing is set aside, the file stays as it is and
// the instance's change waits for the next synchronize. In the first bytes
// too, where a newer format is told apart: such a file cut short there is
// neither decoded nor set aside.
TEST_F(CloudKvStore, AReadThatEndsEarlyIsNoDamagedFile) {
    std::vector<uint8_t> newer = encoded({{"later", "l"}});
    newer[4] = static_cast<uint8_t>(k_cloudKvFormatVersion + 1);
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        int at;            // the read that ends early: 1 the first bytes, 2 the whole file
        const char* after; // the fault of the synchronize without the cut
    } cases[] = {
        {"in the first bytes", encoded({{"old", "o"}}), 1, "none"},
        {"in the rest", encoded({{"old", "o"}}), 2, "none"},
        {"in the first bytes of a newer format", newer, 1, "newer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.file);
        YlCloudKvStore* store = open();
        ASSERT_TRUE(ylCloudKv_setData(store, "mine", "m", 1));
        Fault fault{YlCloudKvCall::read, path, k_cloudKvShortRead, c.at};
        ylCloudKv_setFaultHook(&Fault::hook, &fault);
        EXPECT_FALSE(ylCloudKv_synchronize(store));
        ylCloudKv_setFaultHook(nullptr, nullptr);

        EXPECT_EQ(faultOf(store), "system EIO");
        EXPECT_NE(ylCloudKv_lastError(store).find("Couldn't read " + path + ": it ended after 0 of "),
                  std::string::npos)
            << ylCloudKv_lastError(store);
        EXPECT_NE(access((path + ".corrupt").c_str(), F_OK), 0) << "nothing set aside";
        EXPECT_EQ(readFile(path), c.file) << "the file untouched";
        EXPECT_EQ(dataFor(store, "mine"), bytesOf("m"));
        EXPECT_EQ(ylCloudKv_synchronize(store), std::string(c.after) == "none");
        EXPECT_EQ(faultOf(store), c.after);
        if (std::string(c.after) == "none") {
            EXPECT_EQ(dataFor(open(), "mine"), bytesOf("m")) << "the change went out";
        }
    }
}

// A fault at any call of a synchronize: the kind and errno say what failed,
// the file is whole (the previous contents, or the new ones where only the
// folder's flush after the rename failed), and the change goes out at the next
// synchronize. One that only reads meets only the faults of reading and locking.
TEST_F(CloudKvStore, AFaultAtEachCallFailsTheSynchronizeAndLosesNothing) {
    using Call = YlCloudKvCall;
    enum Where { store, lock, temporary, folder };
    const struct {
        Call call;
        Where where;
        int error;
        bool replaced; // the new contents are in place all the same
        bool whenOnlyReading;
    } cases[] = {
        {Call::open, store, EIO, false, true},          {Call::open, store, EACCES, false, true},
        {Call::read, store, EIO, false, true},          {Call::open, lock, EIO, false, true},
        {Call::flock, lock, ENOLCK, false, true},       {Call::open, temporary, EACCES, false, false},
        {Call::open, temporary, EIO, false, false},     {Call::write, temporary, ENOSPC, false, false},
        {Call::write, temporary, EDQUOT, false, false}, {Call::write, temporary, EIO, false, false},
        {Call::fsync, temporary, ENOSPC, false, false}, {Call::fsync, temporary, EDQUOT, false, false},
        {Call::fsync, temporary, EIO, false, false},    {Call::close, temporary, ENOSPC, false, false},
        {Call::rename, store, EIO, false, false},       {Call::open, folder, EIO, true, false},
        {Call::fsync, folder, EIO, true, false},
    };
    const std::vector<uint8_t> before = encoded({{"old", "o"}});
    const std::vector<uint8_t> after = encoded({{"mine", "m"}, {"old", "o"}});
    for (const auto& c : cases) {
        for (const bool writes : {true, false}) {
            const std::string paths[] = {path, path + ".lock", path + ".tmp", dir};
            SCOPED_TRACE(paths[c.where] + " call " + std::to_string(static_cast<int>(c.call)) + " " +
                         strerrorname_np(c.error) + (writes ? " writing" : " only reading"));
            writeFile(path, before);
            YlCloudKvStore* store = open();
            if (writes) {
                ASSERT_TRUE(ylCloudKv_setData(store, "mine", "m", 1));
            }
            Fault fault{c.call, paths[c.where], c.error};
            ylCloudKv_setFaultHook(&Fault::hook, &fault);
            const bool synchronized = ylCloudKv_synchronize(store);
            ylCloudKv_setFaultHook(nullptr, nullptr);

            if (writes || c.whenOnlyReading) {
                EXPECT_FALSE(synchronized);
                EXPECT_EQ(faultOf(store), std::string("system ") + strerrorname_np(c.error));
                EXPECT_NE(ylCloudKv_lastError(store).find(std::strerror(c.error)), std::string::npos)
                    << ylCloudKv_lastError(store);
            } else {
                EXPECT_TRUE(synchronized) << ylCloudKv_lastError(store);
                EXPECT_EQ(fault.seen, 0) << "a synchronize without changes writes nothing";
            }
            EXPECT_EQ(readFile(path), writes && c.replaced ? after : before);
            EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);
            EXPECT_NE(access((path + ".corrupt").c_str(), F_OK), 0);
            if (writes) {
                EXPECT_EQ(dataFor(store, "mine"), bytesOf("m"));
            }

            EXPECT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store);
            EXPECT_EQ(faultOf(store), "none");
            EXPECT_EQ(readFile(path), writes ? after : before);
            EXPECT_EQ(dataFor(store, "old"), bytesOf("o"));
        }
    }
}

// A damaged file that cannot be moved aside is not replaced: the failure is
// the rename's, and the next synchronize sets it aside.
TEST_F(CloudKvStore, ADamagedFileThatCannotBeMovedAsideIsLeftInPlace) {
    writeFile(path, bytesOf("damaged"));
    YlCloudKvStore* store = open();
    ASSERT_TRUE(ylCloudKv_setData(store, "mine", "m", 1));
    Fault fault{YlCloudKvCall::rename, path + ".corrupt", EIO};
    ylCloudKv_setFaultHook(&Fault::hook, &fault);
    EXPECT_FALSE(ylCloudKv_synchronize(store));
    ylCloudKv_setFaultHook(nullptr, nullptr);
    EXPECT_EQ(faultOf(store), "system EIO");
    EXPECT_EQ(ylCloudKv_lastError(store), "corrupt store file: truncated (7 bytes); couldn't move it to " +
                                              path + ".corrupt: " + std::strerror(EIO));
    EXPECT_EQ(readFile(path), bytesOf("damaged"));
    EXPECT_NE(access((path + ".corrupt").c_str(), F_OK), 0);

    EXPECT_FALSE(ylCloudKv_synchronize(store));
    EXPECT_EQ(faultOf(store), "damaged " + path + ".corrupt");
    EXPECT_EQ(readFile(path + ".corrupt"), bytesOf("damaged"));
    EXPECT_EQ(dataFor(open(), "mine"), bytesOf("m"));
}

// Where the lock file refuses to be opened, nothing may be written: a change
// is kept (readOnly), and a damaged file is left where it is, since it cannot
// be moved aside (the refusal's errno, as for a move that failed).
TEST_F(CloudKvStore, AStoreThatRefusesWritesSaysWhatItCouldNotDo) {
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        bool change;
        bool synchronized;
        const char* fault;
    } cases[] = {
        {"nothing to save", encoded({{"old", "o"}}), false, true, "none"},
        {"a change to save", encoded({{"old", "o"}}), true, false, "readOnly EACCES"},
        {"a damaged file", bytesOf("damaged"), true, false, "system EACCES"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.file);
        YlCloudKvStore* store = open();
        if (c.change) {
            ASSERT_TRUE(ylCloudKv_setData(store, "mine", "m", 1));
        }
        failLockOpens(EACCES);
        EXPECT_EQ(ylCloudKv_synchronize(store), c.synchronized);
        ylCloudKv_setFaultHook(nullptr, nullptr);
        EXPECT_EQ(faultOf(store), c.fault) << ylCloudKv_lastError(store);
        EXPECT_EQ(readFile(path), c.file);
        EXPECT_NE(access((path + ".corrupt").c_str(), F_OK), 0);
        if (c.change) {
            EXPECT_EQ(dataFor(store, "mine"), bytesOf("m"));
        }
    }
}

// A deadline set while a synchronize waits for a held lock ends the wait at
// once it passes, however long the wait was to be; one already past leaves a
// single try of the lock.
TEST_F(CloudKvStore, TheWaitDeadlineCutsALockWaitShort) {
    YlCloudKvStore* store = open();
    ASSERT_TRUE(ylCloudKv_synchronize(store)) << ylCloudKv_lastError(store); // makes the lock file
    const std::string lock = path + ".lock";
    const int holder = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    ASSERT_TRUE(ylCloudKv_setData(store, "progress", "level 7", 7));
    ylCloudKv_setLockWait(10000);

    struct Tries {
        std::mutex mutex;
        std::condition_variable changed;
        int flocks = 0;
        static int hook(YlCloudKvCall call, const char*, void* userData) {
            auto* tries = static_cast<Tries*>(userData);
            if (call == YlCloudKvCall::flock) {
                std::lock_guard<std::mutex> guard(tries->mutex);
                ++tries->flocks;
                tries->changed.notify_all();
            }
            return 0;
        }
    } tries;
    ylCloudKv_setFaultHook(&Tries::hook, &tries);
    const auto started = std::chrono::steady_clock::now();
    std::future<bool> synchronized =
        std::async(std::launch::async, [store] { return ylCloudKv_synchronize(store); });
    {
        // The wait is under way once the lock was tried twice.
        std::unique_lock<std::mutex> guard(tries.mutex);
        EXPECT_TRUE(tries.changed.wait_for(guard, std::chrono::seconds(5), [&] { return tries.flocks >= 2; }))
            << "the synchronize never waited for the lock";
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    ylCloudKv_setWaitDeadline(now.tv_sec * 1000LL + now.tv_nsec / 1000000 + 50);
    if (synchronized.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the deadline did not end the wait";
        flock(holder, LOCK_UN); // lets the synchronize end, saving the change
    }
    const bool result = synchronized.get();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(result);
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(faultOf(store), "lockBusy");
    const std::string error = ylCloudKv_lastError(store);
    const std::string prefix = "Couldn't lock " + lock + ": another process holds it; waited ";
    ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
    const long waited = std::strtol(error.c_str() + prefix.size(), nullptr, 10);
    EXPECT_GE(waited, 50) << error;
    EXPECT_LT(waited, 5000) << error;
    EXPECT_EQ(error.substr(prefix.size() + std::to_string(waited).size()), " ms");

    // A deadline already past: one try, then it gives up or takes the lock.
    ylCloudKv_setWaitDeadline(1);
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "free");
        if (!held) {
            flock(holder, LOCK_UN);
        }
        tries.flocks = 0;
        EXPECT_EQ(ylCloudKv_synchronize(store), !held);
        EXPECT_EQ(faultOf(store), held ? "lockBusy" : "none");
        EXPECT_EQ(tries.flocks, 1);
    }
    ylCloudKv_setFaultHook(nullptr, nullptr);
    close(holder);
    EXPECT_EQ(dataFor(open(), "progress"), bytesOf("level 7"));
}

TEST_F(CloudKvStore, AKillBetweenWriteAndRenameLeavesThePreviousContents) {
    YlCloudKvStore* store = open();
    ASSERT_TRUE(ylCloudKv_setData(store, "progress", "level 3", 7));
    ASSERT_TRUE(ylCloudKv_synchronize(store));
    const std::vector<uint8_t> before = readFile(path);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child writes newer progress and stops for good once the new file
        // is complete but not yet in place.
        close(ready[0]);
        static int s_readyFd;
        s_readyFd = ready[1];
        ylCloudKv_setWriteHook(
            [](const char*, void*) {
                const char byte = 1;
                (void)!write(s_readyFd, &byte, 1);
                while (true) {
                    pause();
                }
            },
            nullptr);
        YlCloudKvStore* childStore = ylCloudKv_open(path.c_str());
        ylCloudKv_setData(childStore, "progress", "level 4", 7);
        ylCloudKv_synchronize(childStore);
        _exit(3); // not reached when the hook runs
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the child never reached the rename";
    close(ready[0]);
    // The new contents are complete in the temporary file...
    YlCloudKvMap pending;
    const std::vector<uint8_t> temporary = readFile(path + ".tmp");
    ASSERT_TRUE(ylCloudKvFormat_decode(temporary.data(), temporary.size(), &pending, nullptr));
    EXPECT_EQ(pending.at("progress").bytes, bytesOf("level 4"));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // ...and the store's file is untouched.
    EXPECT_EQ(readFile(path), before);
    YlCloudKvStore* after = open();
    EXPECT_TRUE(ylCloudKv_lastError(after).empty());
    EXPECT_EQ(dataFor(after, "progress"), bytesOf("level 3"));
    // The dead writer's lock and leftover do not block the next write.
    ASSERT_TRUE(ylCloudKv_setData(after, "progress", "level 5", 7));
    ASSERT_TRUE(ylCloudKv_synchronize(after)) << ylCloudKv_lastError(after);
    EXPECT_EQ(dataFor(open(), "progress"), bytesOf("level 5"));
}

} // namespace
