// Shared fixture and helpers of the store's tests: a store file in a fresh
// folder, the store's log kept per test, and the last fault as text.
#pragma once

#include "cloudkv/yl_cloudkv.h"
#include "cloudkv/yl_cloudkv_format.h"
#include "services/yl_store_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace cloudkvtest {

inline std::vector<uint8_t> bytesOf(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The store's last fault as "<kind>[ <errno name>][ <aside path>]", e.g. "system EIO".
inline std::string faultOf(YlCloudKvStore* store) {
    // The fault's kind, as a number, indexes this table, so the names must stand in the
    // enumerators' order. A kind added without a name here would read past the end.
    static const char* const k_kinds[] = {"none",     "lockBusy",     "damaged",     "newer",
                                          "system",   "refusedSet",   "switchedOff", "readOnly",
                                          "noFolder", "mergeRefused", "damagedValue", "lockLost"};
    const YlCloudKvFault fault = ylCloudKv_lastFault(store);
    std::string text = k_kinds[static_cast<size_t>(fault.kind)];
    // An error of 0 adds no errno name: a damaged file that was moved aside reads "damaged" and
    // then the path it is kept at.
    if (fault.error != 0) {
        text += std::string(" ") + strerrorname_np(fault.error);
    }
    if (!fault.asidePath.empty()) {
        text += " " + fault.asidePath;
    }
    return text;
}

// Builds a store file's bytes without a store. A key given twice keeps its last value, and each
// value ends at its first null character.
inline std::vector<uint8_t> encoded(std::initializer_list<std::pair<const char*, const char*>> entries) {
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
        // The log sink is shared by the whole process and takes a plain function, so the lambda
        // captures nothing and reaches the fixture through userData.
        ylCloudKv_setLogCallback(
            [](YlPlatformLogLevel, const char* message, void* userData) {
                static_cast<CloudKvStore*>(userData)->logged.emplace_back(message);
            },
            this);
    }
    void TearDown() override {
        ylStore_setFaultHook(nullptr, nullptr); // a test's hook may point at its own locals
        // Closing deletes the store, so a test must not itself close one it got from open().
        for (YlCloudKvStore* store : stores) {
            ylCloudKv_close(store);
        }
        // Retires the default store, if there is one. Until the next configure,
        // ylCloudKv_defaultStore returns null.
        ylCloudKv_configure(nullptr);
        ylCloudKv_setLogCallback(nullptr, nullptr);
        ylCloudKv_setWriteHook(nullptr, nullptr);
        ylCloudKv_setLockWait(-1);
        ylCloudKv_setWaitDeadline(0);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // The file is read here, so a test that wants its values at once writes it first. Each call
    // makes a separate instance over the same file, which lets one test play several writers.
    YlCloudKvStore* open() {
        YlCloudKvStore* store = ylCloudKv_open(path.c_str());
        stores.push_back(store);
        return store;
    }

    // A missing file reads as empty, the same as a file of no bytes.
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
            // Returned for a missing key and also for a number or a text, as only the data type
            // passes.
            return {0xEE}; // stands out in failure messages
        }
        return object.bytes;
    }

    // The temporary files of writes in the store's folder, in order.
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> names;
        ylStore_list(YlStoreSite::folder, dir, &names);
        std::vector<std::string> temporary;
        for (const std::string& name : names) {
            if (name.ends_with(".tmp")) {
                temporary.push_back(name);
            }
        }
        std::sort(temporary.begin(), temporary.end());
        return temporary;
    }

    // Matches part of a line, since a store's failures are logged with its path in front.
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

} // namespace cloudkvtest
