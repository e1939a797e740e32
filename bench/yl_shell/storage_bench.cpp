// The storage's own cost over what the file system and the cloud store take:
// a 20-byte save through CloudSave -> RemoteStorageCache -> LocalDirectoryStorage
// beside writing the same bytes to a temporary file, syncing it and renaming it;
// a cloud write from submission to done through the worker beside
// ylCloudKv_setData and ylCloudKv_synchronize called directly. The log's
// entries are formatted and handed to a callback that drops them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "bench_main.h"
#include "cloudkv/yl_cloudkv.h"
#include "yl_runtime/yl_log.h"
#include "yl_shell/cloud_save.h"
#include "yl_shell/remote_storage.h"
#include "yl_shell/yl_icloud.h"

namespace {

using namespace yorla;

constexpr char k_progress[] = "twenty bytes of save";
constexpr char k_key[] = "org.tumbleroot.game.levelprogress";

std::string s_directory;

int dropEntry(void*, const YlLogEntry* entry) {
    benchmark::DoNotOptimize(entry->message->length);
    return 0;
}

class Progress : public CloudSaveCallback {
public:
    void resetProgress() override {}
    void saveToStorage(void* buffer, uint64_t size) override { memcpy(buffer, k_progress, size); }
    void loadFromStorage(const RemoteFile&) override {}
};

void BM_SaveThroughCloudSave(benchmark::State& state) {
    StorageConfig config;
    config.applicationName = "storage_bench";
    remoteStorage_init(config);
    RemoteStorageCache& cache = *remoteStorage_instance();
    CloudSave save;
    save.fileName = k_key;
    save.savegameSize = 20;
    Progress progress;
    while (save.state != SavegameState::Loaded) {
        save.update(cache, progress);
    }
    for (auto _ : state) {
        save.saveRequested = true;
        save.update(cache, progress); // Loaded -> Saving: the write
        while (save.state == SavegameState::Saving) {
            save.update(cache, progress); // -> Saved once the worker has written
        }
        save.update(cache, progress); // Saved -> Loaded
    }
    if (save.state != SavegameState::Loaded) {
        state.SkipWithError("the save did not finish");
    }
    remoteStorage_shut();
}

// The bare replace; with `syncDirectory` the directory is synced after the
// rename too, as the local storage does.
void BM_SaveBareTemporaryFileReplace(benchmark::State& state) {
    const bool syncDirectory = state.range(0) != 0;
    const std::string directory = s_directory + "/storage_bench";
    const std::string path = directory + "/bare.bin";
    const std::string temporary = path + ".tmp";
    for (auto _ : state) {
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || write(fd, k_progress, 20) != 20 || fsync(fd) != 0 || close(fd) != 0 ||
            rename(temporary.c_str(), path.c_str()) != 0) {
            state.SkipWithError("write failed");
            break;
        }
        if (syncDirectory) {
            int directoryFd = open(directory.c_str(), O_RDONLY | O_CLOEXEC);
            if (directoryFd < 0 || fsync(directoryFd) != 0 || close(directoryFd) != 0) {
                state.SkipWithError("directory sync failed");
                break;
            }
        }
    }
}

void BM_CloudWriteThroughWorker(benchmark::State& state) {
    StorageConfig config;
    config.applicationName = "storage_bench";
    config.useCloud = true;
    RemoteStorageImpl* impl = remoteStorage_init(config);
    RemoteStorageCache& cache = impl->cache;
    if (cache.broker() != &impl->wrapper) {
        state.SkipWithError("no cloud back end");
    }
    for (auto _ : state) {
        RemoteFileHandle handle = cache.writeFile(k_key, k_progress, 20);
        RemoteFile entry;
        while (!(entry = cache.getEntry(handle)).done) {
            std::this_thread::yield();
        }
        if (entry.error != 0) {
            state.SkipWithError(entry.message);
        }
        cache.closeEntry(handle);
    }
    remoteStorage_shut();
}

void BM_CloudWriteDirect(benchmark::State& state) {
    YlCloudKvStore* store = ylCloudKv_defaultStore();
    for (auto _ : state) {
        ylCloudKv_setData(store, k_key, k_progress, 20);
        if (!ylCloudKv_synchronize(store)) {
            state.SkipWithError("synchronize failed");
        }
    }
}

BENCHMARK(BM_SaveThroughCloudSave)->UseRealTime();
BENCHMARK(BM_SaveBareTemporaryFileReplace)->ArgName("syncDirectory")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_CloudWriteThroughWorker)->UseRealTime();
BENCHMARK(BM_CloudWriteDirect)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        char pattern[] = "/var/tmp/yl_shell_bench_XXXXXX";
        if (!mkdtemp(pattern)) {
            return;
        }
        s_directory = pattern;
        setenv("XDG_DATA_HOME", pattern, 1);
        YlCloudKvConfig cloud;
        cloud.directory = pattern;
        ylCloudKv_configure(&cloud);
        ylLog_destroyLogger(0);
        ylLog_createLogger(0, dropEntry, nullptr);
        run();
        ylLog_destroyLogger(0);
        ylLog_createDefaultLogger();
        ylCloudKv_configure(nullptr);
        icloud_enabled.store(false);
        std::system(("rm -rf '" + s_directory + "'").c_str());
    });
}
