// libFuzzer target: the cloud save reading a stored savegame through the
// remote storage, then writing one. The first byte picks the back end: even,
// the local directory (the rest is the savegame file); odd, the cloud
// key-value store (the rest is the store's file).
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "cloudkv/yl_cloudkv.h"
#include "cloudkv/yl_cloudkv_format.h"
#include "fuzz_support.h"
#include "yl_shell/cloud_save.h"
#include "yl_shell/yl_icloud.h"
#include "yl_shell/remote_storage.h"

using namespace yorla;

namespace {

constexpr const char* k_key = "progress";

class Callback : public CloudSaveCallback {
public:
    void resetProgress() override {}
    void saveToStorage(void* buffer, uint64_t size) override { memset(buffer, 0x5A, size); }
    void loadFromStorage(const RemoteFile& file) override {
        const volatile uint8_t* bytes = static_cast<const uint8_t*>(file.data);
        for (uint64_t i = 0; bytes && i < file.size; ++i) {
            sum = sum + bytes[i];
        }
    }
    uint64_t sum = 0;
};

std::string s_home;
std::string s_cloud;

// Steps the machine as the application does, once per frame, until it rests
// where `done` says (the worker completes requests in its own time).
template <typename Done>
void stepUntil(CloudSave& save, RemoteStorageCache& cache, Callback& callback, Done done) {
    for (int i = 0; i < 2000 && !done(); ++i) {
        remoteStorage_pumpEvents();
        save.update(cache, callback);
        if (!done()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
}

} // namespace

void ylfuzz::writeSeeds() {
    std::string progress = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 15, 0, 0, 0};
    ylfuzz::writeSeed("local.bin", {std::string(1, '\0') + progress});
    YlCloudKvMap values;
    values[k_key].type = YlCloudKvType::data;
    values[k_key].bytes.assign(progress.begin(), progress.end());
    values["older"].type = YlCloudKvType::number;
    values["older"].number = 7;
    std::vector<uint8_t> file = ylCloudKvFormat_encode(values);
    ylfuzz::writeSeed("cloud.bin", {std::string(1, '\1') + std::string(file.begin(), file.end())});
}

void ylfuzz::start() {
    ylCloudKv_setLogCallback([](YlPlatformLogLevel, const char*, void*) {}, nullptr);
    s_home = std::string(ylfuzz::scratchDirectory()) + "/home";
    s_cloud = std::string(ylfuzz::scratchDirectory()) + "/cloud";
    setenv("XDG_DATA_HOME", s_home.c_str(), 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    bool cloud = data[0] & 1;
    std::string_view stored(reinterpret_cast<const char*>(data + 1), size - 1);
    std::filesystem::remove_all(s_home);
    std::filesystem::remove_all(s_cloud);
    std::filesystem::create_directories(s_home + "/Tumbleroot");
    std::filesystem::create_directories(s_cloud);
    std::string path = cloud ? s_cloud + "/" + k_cloudKvFileName : s_home + "/Tumbleroot/" + k_key;
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(stored.data(), 1, stored.size(), file);
    fclose(file);

    YlCloudKvConfig config;
    config.directory = s_cloud.c_str();
    ylCloudKv_configure(&config);
    icloud_enabled.store(cloud);
    StorageConfig storage;
    storage.applicationName = "Tumbleroot";
    storage.useCloud = cloud;
    CloudSave save;
    save.fileName = k_key;
    save.savegameSize = 20;
    Callback callback;
    ylfuzz::guard([&] {
        remoteStorage_init(storage);
        RemoteStorageCache* cache = remoteStorage_instance();
        if (cache) {
            stepUntil(save, *cache, callback, [&] { return save.state == SavegameState::Loaded; });
            save.saveRequested = true;
            // A failed write goes back to Loaded, the request taken.
            stepUntil(save, *cache, callback, [&] {
                return save.state == SavegameState::Saved ||
                       (save.state == SavegameState::Loaded && !save.saveRequested);
            });
        }
    });
    remoteStorage_shut();
    icloud_enabled.store(false);
    ylCloudKv_configure(nullptr);
    return 0;
}
