#include "cloudkv/yl_cloudkv.h"

#include "cloudkv/yl_cloudkv_file_internal.h"
#include "log/yl_platform_log.h"
#include "services/yl_store_files.h"
#include "services/yl_system_info.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>

struct YlCloudKvStore {
    std::mutex mutex;
    std::string path; // empty for a default store until its folder is found
    // The default store's folder is found at each synchronize: the user data
    // folder may come (or be made) while the program runs.
    bool defaultLocation = false;
    // Found once: the program's file replaced on disk while it runs (an
    // update) would read as "<name> (deleted)" and move the store.
    std::string programName;
    // Once per instance, under the lock: the temporary files killed writes
    // left (what cannot be removed is not tried again).
    bool leftoversLookedFor = false;
    YlCloudKvMap values;
    std::set<std::string> dirty; // set since the last synchronize
    std::map<std::string, YlCloudKvMerge> merges; // of dirty keys set with one
    std::string error;
    YlCloudKvFault fault; // the kind of `error`
    // Sets refused since the last synchronize, which then reports them.
    size_t refusedCount = 0;
    std::string firstRefusal;
    // Why the file can be read but not written, as the last synchronize found.
    std::string readOnly;
    // Why the last synchronize went on without the lock; said in the log once.
    std::string unlocked;
    bool toldUnlocked = false;
};

namespace {

std::mutex s_configMutex;
bool s_configured = false; // until configured, the default location is used
std::unique_ptr<YlCloudKvStore> s_defaultStore;
// Replaced default stores stay alive: a worker may still hold one.
std::vector<std::unique_ptr<YlCloudKvStore>> s_retiredStores;
std::atomic<bool> s_storeAvailable{true};
std::atomic<bool> s_identityAvailable{true};
std::atomic<bool> s_failSync{false};

YlPlatformLogSink s_log("cloud store");

// Sets the store's failure and logs it; returns false for the caller to pass on.
bool failStore(YlCloudKvStore* store, const YlCloudKvReport& report) {
    store->error = report.text;
    store->fault = report.fault;
    ylPlatformLog_write(&s_log, YlPlatformLogLevel::error, "%s: %s", store->path.c_str(),
                        report.text.c_str());
    return false;
}

void succeed(YlCloudKvStore* store) {
    store->error.clear();
    store->fault = YlCloudKvFault{};
}

size_t footprint(const std::string& key, const YlCloudKvObject& object) {
    return key.size() + (object.type == YlCloudKvType::number ? 8 : object.bytes.size());
}

// A refused set is also remembered for the next synchronize, which is where
// callers that ignore the set's result learn that nothing was stored.
bool refuse(YlCloudKvStore* store, const std::string& error) {
    if (store->refusedCount++ == 0) {
        store->firstRefusal = error;
    }
    return failStore(store, {{YlCloudKvFailure::refusedSet, 0, ""}, error});
}

bool refuseSet(YlCloudKvStore* store, const std::string& error) {
    if (store == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return refuse(store, error);
}

// Why `values` would not take the value under the key (the key, the quota);
// empty where they would.
std::string refusalIn(const YlCloudKvMap& values, const char* key, const YlCloudKvObject& object) {
    if (key == nullptr || key[0] == '\0') {
        return "A key must not be empty";
    }
    const size_t keyBytes = std::strlen(key);
    if (keyBytes > k_cloudKvMaxKeyBytes) {
        return "Key of " + std::to_string(keyBytes) + " bytes is longer than " +
               std::to_string(k_cloudKvMaxKeyBytes);
    }
    const std::string name(key, keyBytes);
    size_t total = 0;
    for (const auto& [k, v] : values) {
        if (k != name) {
            total += footprint(k, v);
        }
    }
    const auto existing = values.find(name);
    if (existing == values.end() && values.size() >= k_cloudKvMaxKeys) {
        return "The store already holds " + std::to_string(k_cloudKvMaxKeys) + " keys";
    }
    if (total + footprint(name, object) > k_cloudKvMaxTotalBytes) {
        return "Value for '" + name + "' exceeds the store's quota";
    }
    return "";
}

// As refusalIn, for the store's values now. Needs the store's mutex.
std::string refusalOf(YlCloudKvStore* store, const char* key, const YlCloudKvObject& object) {
    return refusalIn(store->values, key, object);
}

bool setValue(YlCloudKvStore* store, const char* key, YlCloudKvObject object, YlCloudKvMerge merge = {}) {
    if (store == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    if (const std::string refusal = refusalOf(store, key, object); !refusal.empty()) {
        return refuse(store, refusal);
    }
    store->values[key] = std::move(object);
    store->dirty.insert(key);
    if (merge) {
        store->merges[key] = std::move(merge);
    } else {
        store->merges.erase(key);
    }
    succeed(store);
    return true;
}

// The default store's file in the user data folder under the running
// program's name, in its path; false with `why` when that cannot be found.
bool findDefaultFile(YlCloudKvStore* store, std::string* why) {
    if (store->programName.empty()) {
        char name[NAME_MAX + 1];
        if (!ylPaths_executableName(name, sizeof(name))) {
            *why = std::string("Couldn't find the program's name for the store's folder: ") + std::strerror(errno);
            return false;
        }
        store->programName = name;
    }
    std::string folder;
    if (!ylPaths_userDataPath(store->programName.c_str(), &folder, why)) {
        *why = "Couldn't find the user data folder for the store: " + *why;
        return false;
    }
    store->path = folder + "/" + k_cloudKvFileName;
    return true;
}

// Needs s_configMutex.
void configureLocked(const YlCloudKvConfig* config) {
    std::unique_ptr<YlCloudKvStore> store;
    if (config) {
        std::string directory = config->directory ? config->directory : "";
        while (directory.size() > 1 && directory.back() == '/') {
            directory.pop_back();
        }
        if (!directory.empty()) {
            store.reset(ylCloudKv_open((directory + "/" + k_cloudKvFileName).c_str()));
        } else {
            // Read at its first synchronize, where its folder is found.
            store.reset(new YlCloudKvStore());
            store->defaultLocation = true;
        }
    }
    if (s_defaultStore) {
        s_retiredStores.push_back(std::move(s_defaultStore));
    }
    s_defaultStore = std::move(store);
    s_configured = true;
    s_storeAvailable = config ? config->storeAvailable : false;
    s_identityAvailable = config ? config->identityAvailable : false;
    s_failSync = config ? config->failSync : false;
}

bool isDefaultStore(const YlCloudKvStore* store) {
    std::lock_guard<std::mutex> lock(s_configMutex);
    if (store == s_defaultStore.get()) {
        return true;
    }
    for (const auto& retired : s_retiredStores) {
        if (store == retired.get()) {
            return true;
        }
    }
    return false;
}

} // namespace

void ylCloudKv_configure(const YlCloudKvConfig* config) {
    std::lock_guard<std::mutex> lock(s_configMutex);
    configureLocked(config);
}

YlCloudKvStore* ylCloudKv_defaultStore() {
    std::lock_guard<std::mutex> lock(s_configMutex);
    if (!s_configured) {
        const YlCloudKvConfig defaults;
        configureLocked(&defaults);
    }
    return s_storeAvailable ? s_defaultStore.get() : nullptr;
}

bool ylCloudKv_hasIdentityToken() {
    return s_identityAvailable;
}

void ylCloudKv_setStoreAvailable(bool available) {
    s_storeAvailable = available;
}

void ylCloudKv_setIdentityAvailable(bool available) {
    s_identityAvailable = available;
}

void ylCloudKv_setSyncFailure(bool fail) {
    s_failSync = fail;
}

YlCloudKvStore* ylCloudKv_open(const char* filePath) {
    if (filePath == nullptr || filePath[0] == '\0') {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::error, "A store needs a file path");
        return nullptr;
    }
    auto* store = new YlCloudKvStore();
    store->path = filePath;
    YlCloudKvReport report;
    const YlCloudKvRead outcome = ylCloudKvFile_readPath(store->path, &store->values, &report);
    if (outcome != YlCloudKvRead::ok && outcome != YlCloudKvRead::missing) {
        // Left for synchronize to deal with; the instance starts empty.
        failStore(store, report);
    }
    return store;
}

void ylCloudKv_close(YlCloudKvStore* store) {
    if (store != nullptr && isDefaultStore(store)) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::error,
                            "The default store is not closed: it lives as long as the program");
        return;
    }
    delete store;
}

bool ylCloudKv_setData(YlCloudKvStore* store, const char* key, const void* bytes, size_t size) {
    return ylCloudKv_setDataMerged(store, key, bytes, size, {});
}

bool ylCloudKv_setDataMerged(YlCloudKvStore* store, const char* key, const void* bytes, size_t size,
                             YlCloudKvMerge merge) {
    if (bytes == nullptr && size > 0) {
        return refuseSet(store, "A value of " + std::to_string(size) + " bytes came without its bytes");
    }
    YlCloudKvObject object;
    object.type = YlCloudKvType::data;
    const uint8_t* begin = static_cast<const uint8_t*>(bytes);
    if (size > 0) {
        object.bytes.assign(begin, begin + size);
    }
    return setValue(store, key, std::move(object), std::move(merge));
}

bool ylCloudKv_setNumber(YlCloudKvStore* store, const char* key, double value) {
    YlCloudKvObject object;
    object.type = YlCloudKvType::number;
    object.number = value;
    return setValue(store, key, std::move(object));
}

bool ylCloudKv_setString(YlCloudKvStore* store, const char* key, const char* text) {
    if (text == nullptr) {
        return refuseSet(store, "A text value must not be null");
    }
    YlCloudKvObject object;
    object.type = YlCloudKvType::other;
    object.bytes.assign(text, text + std::strlen(text));
    return setValue(store, key, std::move(object));
}

bool ylCloudKv_setObject(YlCloudKvStore* store, const char* key, const YlCloudKvObject& object) {
    YlCloudKvObject value;
    value.type = object.type;
    switch (object.type) {
        case YlCloudKvType::none:
            return refuseSet(store, "A value must have a type");
        case YlCloudKvType::number:
            value.number = object.number;
            break;
        default:
            value.bytes = object.bytes;
            break;
    }
    return setValue(store, key, std::move(value));
}

std::string ylCloudKv_refusalOf(YlCloudKvStore* store, const char* key, const YlCloudKvObject& object) {
    if (store == nullptr) {
        return "no store";
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return refusalOf(store, key, object);
}

YlCloudKvType ylCloudKv_objectForKey(YlCloudKvStore* store, const char* key, YlCloudKvObject* out) {
    *out = YlCloudKvObject{};
    if (store == nullptr || key == nullptr) {
        return YlCloudKvType::none;
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    const auto found = store->values.find(key);
    if (found == store->values.end()) {
        return YlCloudKvType::none;
    }
    *out = found->second;
    return out->type;
}

namespace {

// In a folder the player cannot write, with or without the lock: every write
// replaces the file by a rename, so an unlocked read still sees one whole
// version. The file's values are taken in, this instance's changes stay
// pending on top of them, and nothing is written. Not logged: the caller reads
// the reason and tells the player once.
bool synchronizeReadOnly(YlCloudKvStore* store, const YlStoreFolder& folder, const std::string& name,
                         const std::string& why, int refusal) {
    store->readOnly = why;
    YlCloudKvMap merged;
    YlCloudKvReport report;
    switch (ylCloudKvFile_read(folder, name, &merged, &report)) {
        case YlCloudKvRead::ok:
            break;
        case YlCloudKvRead::missing:
            merged = store->values;
            break;
        case YlCloudKvRead::damaged:
            // It cannot be moved aside where nothing may be written: the
            // text says so, as its cause is the refusal.
            report.fault = {YlCloudKvFailure::system, refusal, ""};
            report.text += "; it cannot be kept aside: " + why;
            return failStore(store, report);
        case YlCloudKvRead::failed:
        case YlCloudKvRead::newer:
            return failStore(store, report);
    }
    for (const std::string& key : store->dirty) {
        merged[key] = store->values[key];
    }
    store->values = std::move(merged);
    if (!store->dirty.empty()) {
        store->error = why + "; the changes are kept but not saved";
        store->fault = {YlCloudKvFailure::readOnly, refusal, ""};
        return false;
    }
    succeed(store);
    return true;
}

bool sameValue(const YlCloudKvObject& a, const YlCloudKvObject& b) {
    return a.type == b.type && std::memcmp(&a.number, &b.number, sizeof(a.number)) == 0 && a.bytes == b.bytes;
}

// A damaged value of `key`, about to be replaced in `values`: kept under the
// first free key beside it in the same write (none where one holds it
// already, or where the quota refuses it). The report's text and the key it
// is kept under ("" where it is not); no text where a copy held it already
// (an earlier keep-aside's, which told of it).
std::string keepValueAside(YlCloudKvMap* values, const std::string& key, const YlCloudKvObject& damaged,
                           const std::string& where, std::string* asideKey) {
    for (unsigned number = 1; number != 0; ++number) {
        const std::string aside = ylStore_asideName(key, number);
        const auto other = values->find(aside);
        if (other != values->end() && !sameValue(other->second, damaged)) {
            continue;
        }
        if (other != values->end()) {
            return "";
        }
        if (const std::string refusal = refusalIn(*values, aside.c_str(), damaged); !refusal.empty()) {
            return key + " in " + where + " could not be kept whole (" + refusal + ")";
        }
        (*values)[aside] = damaged;
        *asideKey = aside;
        return key + " in " + where + " is kept as " + aside;
    }
    return key + " in " + where + " could not be kept: no free key beside it";
}

// The synchronize in the store's folder, open for the calls on its files,
// under one taking of the lock. Where the lock file was removed while held,
// nothing is written or set: false with `lost` saying so.
bool synchronizeOnce(YlCloudKvStore* store, const YlStoreFolder& folder, const std::string& name,
                     YlStoreStageCell* stage, YlCloudKvReport* lost) {
    YlCloudKvReport report;
    const std::string& directory = folder.path;
    YlCloudKvFileLock fileLock(folder, name);
    if (!fileLock.keptAside().empty()) {
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::warning, "%s", fileLock.keptAside().c_str());
    }
    // Some file systems take no lock at all (one mounted without locks), and
    // another user's lock file may be neither written nor read: the
    // synchronize goes on unlocked, as it did before the lock, rather than
    // fail for ever. Every write replaces the file by a rename, so a reader
    // still sees one whole version.
    const bool unlocked = fileLock.unsupported();
    if (!fileLock.held() && !unlocked) {
        if (fileLock.refused()) {
            return synchronizeReadOnly(store, folder, name, fileLock.why(), fileLock.error());
        }
        const YlCloudKvFailure kind = fileLock.busy() ? YlCloudKvFailure::lockBusy : YlCloudKvFailure::system;
        return failStore(store, {{kind, fileLock.busy() ? 0 : fileLock.error(), ""}, fileLock.why()});
    }
    // A lock file that opened for writing says nothing of the folder: the
    // player's own, left by an earlier run, opens so in a folder since made
    // unwritable.
    if (ylStore_access(YlStoreSite::folder, directory, W_OK) != 0 && ylStore_isRefusal(errno)) {
        const int refusal = errno;
        return synchronizeReadOnly(store, folder, name,
                                   ylStore_errorText("Couldn't write in", directory, refusal), refusal);
    }
    if (unlocked) {
        store->unlocked = ylStore_unlockedText(fileLock.lock());
        if (!std::exchange(store->toldUnlocked, true)) {
            ylPlatformLog_write(&s_log, YlPlatformLogLevel::warning, "%s", store->unlocked.c_str());
        }
    } else if (!store->leftoversLookedFor) {
        // Nobody else writes while the lock is held: a temporary file is a
        // killed write's. Without the lock it may be a write under way.
        ylCloudKvFile_removeLeftovers(folder, name);
        store->leftoversLookedFor = true;
    }

    YlCloudKvMap merged;
    const YlCloudKvRead outcome = ylCloudKvFile_read(folder, name, &merged, &report);
    bool reported = false;
    std::vector<std::string> refusedMerges;
    std::vector<std::string> damagedValues; // what the report says of each
    std::string firstAside;
    switch (outcome) {
        case YlCloudKvRead::failed:
        case YlCloudKvRead::newer:
            return failStore(store, report);
        case YlCloudKvRead::damaged: {
            // Keep the damaged file for inspection and start over from what this
            // instance holds.
            std::string asideName;
            if (!ylStore_moveAside(folder, name, &asideName)) {
                const int error = errno;
                return failStore(
                    store, {{YlCloudKvFailure::system, error, ""},
                            report.text + "; " +
                                ylStore_errorText("couldn't move it to", folder.pathOf(asideName), error)});
            }
            const std::string aside = folder.pathOf(asideName);
            failStore(store, {{YlCloudKvFailure::damaged, 0, aside}, report.text + "; kept as " + aside});
            reported = true;
            merged = store->values;
            break;
        }
        case YlCloudKvRead::missing:
            merged = store->values;
            break;
        case YlCloudKvRead::ok:
            for (const std::string& key : store->dirty) {
                const auto stored = merged.find(key);
                const auto merge = store->merges.find(key);
                if (stored == merged.end() || merge == store->merges.end()) {
                    merged[key] = store->values[key];
                    continue;
                }
                YlCloudKvObject mine = store->values[key];
                std::string why;
                switch (merge->second(stored->second, &mine, &why)) {
                    case YlCloudKvMergeResult::merged:
                        merged[key] = std::move(mine);
                        break;
                    case YlCloudKvMergeResult::refused:
                        // The file's value stays in `merged`.
                        refusedMerges.push_back("'" + key + "'" + (why.empty() ? "" : " (" + why + ")"));
                        break;
                    case YlCloudKvMergeResult::damaged: {
                        const YlCloudKvObject damaged = std::move(stored->second);
                        merged[key] = std::move(mine);
                        std::string aside;
                        const std::string kept = keepValueAside(&merged, key, damaged, store->path, &aside);
                        if (!kept.empty()) {
                            damagedValues.push_back((why.empty() ? "" : why + ": ") + kept);
                        }
                        if (firstAside.empty()) {
                            firstAside = aside;
                        }
                        break;
                    }
                }
            }
            break;
    }

    const bool mustWrite = outcome == YlCloudKvRead::ok ? store->dirty.size() > refusedMerges.size()
                                                        : !merged.empty();
    if (mustWrite && !ylCloudKvFile_writeAtomically(folder, name, ylCloudKvFormat_encode(merged), &report, stage,
                                                    fileLock.held() ? &fileLock.lock() : nullptr)) {
        if (report.fault.kind == YlCloudKvFailure::lockLost) {
            *lost = report;
            return false;
        }
        return failStore(store, report);
    }
    store->values = std::move(merged);
    store->dirty.clear();
    store->merges.clear();
    const auto joined = [](const std::vector<std::string>& texts) {
        std::string all;
        for (const std::string& text : texts) {
            all += (all.empty() ? "" : ", ") + text;
        }
        return all;
    };
    if (!refusedMerges.empty() && !reported) {
        return failStore(store, {{YlCloudKvFailure::mergeRefused, 0, ""},
                                 "The stored value of " + joined(refusedMerges) +
                                     " stands: its merge refused this change"});
    }
    if (!damagedValues.empty() && !reported) {
        return failStore(store, {{YlCloudKvFailure::damagedValue, 0, firstAside}, joined(damagedValues)});
    }
    if (!reported) {
        succeed(store);
    }
    return !reported;
}

bool synchronizeIn(YlCloudKvStore* store, const YlStoreFolder& folder, const std::string& name,
                   YlStoreStageCell* stage) {
    for (int taken = 1;; ++taken) {
        YlCloudKvReport lost;
        const bool synchronized = synchronizeOnce(store, folder, name, stage, &lost);
        if (lost.fault.kind != YlCloudKvFailure::lockLost) {
            return synchronized;
        }
        if (taken == k_ylStoreLockTakings) {
            return failStore(store, lost);
        }
        // A clean-up removed the lock file while it was held: another process
        // may have made a fresh one and written under it since this one read.
        // The lock taken again, the file is read and merged again.
        ylPlatformLog_write(&s_log, YlPlatformLogLevel::warning, "%s; the lock is taken again", lost.text.c_str());
    }
}

bool synchronizeLocked(YlCloudKvStore* store, YlStoreStageCell* stage) {
    store->unlocked.clear();
    if (s_failSync) {
        store->error = "synchronization is switched off";
        store->fault = {YlCloudKvFailure::switchedOff, 0, ""};
        return false;
    }
    YlCloudKvReport report;
    if (store->defaultLocation) {
        std::string why;
        if (!findDefaultFile(store, &why)) {
            return failStore(store, {{YlCloudKvFailure::noFolder, 0, ""}, why});
        }
    }
    // What refused writes at an earlier synchronize is not known to now.
    store->readOnly.clear();
    const std::string directory = ylStore_parent(store->path);
    const std::string name = store->path.substr(store->path.rfind('/') + 1);
    YlStoreFolder folder;
    if (!ylCloudKvFile_openFolder(directory, &folder, &report)) {
        return failStore(store, report);
    }
    const bool synchronized = synchronizeIn(store, folder, name, stage);
    ylStore_closeFolder(&folder);
    return synchronized;
}

} // namespace

bool ylCloudKv_synchronize(YlCloudKvStore* store, YlStoreStageCell* stage) {
    if (store == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    const size_t refused = store->refusedCount;
    const std::string firstRefusal = std::move(store->firstRefusal);
    store->refusedCount = 0;
    store->firstRefusal.clear();
    const bool synchronized = synchronizeLocked(store, stage);
    if (refused == 0) {
        return synchronized;
    }
    // What was accepted is persisted, but the caller's data is not all stored.
    const std::string why = std::to_string(refused) + (refused == 1 ? " set was" : " sets were") +
                            " refused since the last synchronize: " + firstRefusal;
    store->error = synchronized ? why : store->error + "; " + why;
    if (synchronized) {
        store->fault = {YlCloudKvFailure::refusedSet, 0, ""};
    }
    ylPlatformLog_write(&s_log, YlPlatformLogLevel::error, "%s: %s", store->path.c_str(), why.c_str());
    return false;
}

std::string ylCloudKv_lastError(YlCloudKvStore* store) {
    if (store == nullptr) {
        return "no store";
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return store->error;
}

YlCloudKvFault ylCloudKv_lastFault(YlCloudKvStore* store) {
    if (store == nullptr) {
        return {YlCloudKvFailure::system, EINVAL, ""};
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return store->fault;
}

std::string ylCloudKv_readOnlyReason(YlCloudKvStore* store) {
    if (store == nullptr) {
        return "";
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return store->readOnly;
}

std::string ylCloudKv_unlockedReason(YlCloudKvStore* store) {
    if (store == nullptr) {
        return "";
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return store->unlocked;
}

std::string ylCloudKv_filePath(YlCloudKvStore* store) {
    if (store == nullptr) {
        return "";
    }
    std::lock_guard<std::mutex> lock(store->mutex);
    return store->path;
}

void ylCloudKv_setLogCallback(YlPlatformLogFn fn, void* userData) {
    ylPlatformLog_setHandler(&s_log, fn, userData);
}
