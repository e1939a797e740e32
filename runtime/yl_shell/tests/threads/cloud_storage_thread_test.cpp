// The cloud back end on the remote storage's worker while the main thread
// creates, polls and closes entries and runs the cloud save.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "log_test_support.h"
#include "../storage_test_support.h"
#include "yl_shell/cloud_save.h"
#include "yl_shell/remote_storage.h"

using namespace yorla;

namespace {

// Writes its running save count as the payload, so the bytes left in the store tell which save
// landed last: after three saves they hold 3.
class CountingSave : public CloudSaveCallback {
public:
    void resetProgress() override {}
    void saveToStorage(void* buffer, uint64_t size) override {
        uint64_t value = ++saves;
        // Copies from an 8-byte local, so size must not exceed 8; the test sets savegameSize to 8.
        memcpy(buffer, &value, size);
    }
    void loadFromStorage(const RemoteFile& file) override { loadedError = file.error; }

    uint64_t saves = 0;
    // Starts at a value the test does not expect, so a load that was never reported cannot pass
    // for one with error 4.
    uint32_t loadedError = 0xFFFFFFFFu;
};

TEST(CloudStorageThreadTest, TheWorkerCompletesWhileTheMainThreadPolls) {
    RecordingSlot log(0);
    // Given false, the scope points the store at its directory but leaves icloud_enabled false;
    // the cloud is asked for through useCloud below.
    CloudScope cloud(false);
    StorageConfig config;
    config.applicationName = "Tumbleroot";
    config.useCloud = true;
    RemoteStorageImpl* impl = remoteStorage_init(config);
    ASSERT_EQ(impl->cache.broker(), &impl->wrapper);
    RemoteStorageCache& cache = impl->cache;

    // Writes and reads of 32 keys, interleaved, polled until every entry is done.
    std::vector<std::string> keys;
    std::vector<std::string> values;
    for (int i = 0; i < 32; ++i) {
        keys.push_back("key" + std::to_string(i));
        values.push_back("value of key " + std::to_string(i));
    }
    std::vector<RemoteFileHandle> writes;
    for (int i = 0; i < 32; ++i) {
        writes.push_back(cache.writeFile(keys[i].c_str(), values[i].data(), values[i].size()));
    }
    std::vector<RemoteFileHandle> reads;
    for (int i = 0; i < 32; ++i) {
        reads.push_back(cache.readFile(keys[i].c_str()));
    }
    // Counts the handles not yet closed, 32 writes and 32 reads, from 64 down to 0.
    size_t open = writes.size() + reads.size();
    // Each cloud request synchronizes the store's file: allow them a minute.
    const auto limit = std::chrono::minutes(1);
    for (const auto end = std::chrono::steady_clock::now() + limit;
         open > 0 && std::chrono::steady_clock::now() < end;) {
        for (std::vector<RemoteFileHandle>* handles : {&writes, &reads}) {
            for (size_t i = 0; i < handles->size(); ++i) {
                RemoteFileHandle& handle = (*handles)[i];
                // A null handle marks an entry already checked and closed, so later passes skip it
                // and it lowers the count only once.
                if (handle.isNull()) {
                    continue;
                }
                RemoteFile entry = cache.getEntry(handle);
                if (!entry.done) {
                    continue;
                }
                EXPECT_EQ(entry.error, 0u) << entry.message;
                if (handles == &reads) {
                    // Requests run in order: each read comes after its write.
                    EXPECT_EQ(std::string(static_cast<const char*>(entry.data), entry.size), values[i]);
                }
                // Closed only after the error, message and data were compared, as those are read
                // through the entry.
                cache.closeEntry(handle);
                handle = RemoteFileHandle{};
                --open;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Anything above 0 is the number of entries still unfinished when the minute ran out.
    EXPECT_EQ(open, 0u);

    // The cloud save over the same worker: a first look-up, then three saves.
    CloudSave save;
    save.fileName = "launches";
    save.savegameSize = 8;
    CountingSave callback;
    // Each return to Loaded asks for the next save. The count rises when the buffer is filled, not
    // when the write completes, so this loop can end with the third save still under way.
    for (const auto end = std::chrono::steady_clock::now() + limit;
         callback.saves < 3 && std::chrono::steady_clock::now() < end;) {
        remoteStorage_pumpEvents();
        save.update(cache, callback);
        if (save.state == SavegameState::Loaded) {
            save.saveRequested = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Updates without asking for more saves until the state is Loaded again, so the third write is
    // finished before the storage is shut.
    for (const auto end = std::chrono::steady_clock::now() + limit;
         save.state != SavegameState::Loaded && std::chrono::steady_clock::now() < end;) {
        save.update(cache, callback);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Nothing wrote "launches" before the first look-up, which therefore reports error 4 instead
    // of data.
    EXPECT_EQ(callback.loadedError, 4u);
    EXPECT_EQ(callback.saves, 3u);
    remoteStorage_shut();

    // Reads the store's file directly, past the cache and the broker, so the check rests on what
    // was really stored.
    YlCloudKvStore* store = ylCloudKv_open((cloud.dir / k_cloudKvFileName).c_str());
    YlCloudKvObject object;
    ASSERT_EQ(ylCloudKv_objectForKey(store, "launches", &object), YlCloudKvType::data);
    ylCloudKv_close(store);
    ASSERT_EQ(object.bytes.size(), 8u);
    uint64_t stored = 0;
    memcpy(&stored, object.bytes.data(), 8);
    // The third save's bytes replaced those of the first two.
    EXPECT_EQ(stored, 3u);
}

} // namespace
