// The save machine over each back end and a real folder, driven through a
// fault of the store at every step: a run is a start (the first look-up),
// events (time passing, a win, a level started, a save asked for) and an end,
// each with a fault of its own at one kind of system call the store makes.
// Sequences are drawn from fixed seeds; after every step and at the end the
// run is checked against what must hold whatever the store did:
//   - the stored highest level never falls, and a damaged cloud store's
//     bytes are kept aside before anything replaces them;
//   - progress made is on the store at the end whenever a step after it let
//     the store be read and written; where it is not, the end's last line
//     says so and why;
//   - a store of a newer format is never written over;
//   - the end finishes within its deadline, whatever fault is active;
//   - the player is told once per cause, with the cause.
// A failing run is printed as its seed and steps, to be replayed alone with
// YL_SWEEP_SEED and YL_SWEEP_RUN.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cloudkv/yl_cloudkv.h"
#include "cloudkv/yl_cloudkv_format.h"
#include "log_test_support.h"
#include "yl_runtime/yl_filesystem.h"
#include "yl_shell/cloud_save.h"
#include "yl_shell/remote_storage.h"
#include "yl_shell/remote_storage_cache.h"
#include "yl_shell/yl_icloud.h"

using namespace yorla;

namespace {

constexpr char k_key[] = "org.tumbleroot.game.levelprogress";
constexpr char k_application[] = "Tumbleroot";

// The lock's wait while a run goes on, short to keep the sweep quick, and at
// the end, longer than the end's deadline and its slack together: an end
// that waits for the lock cannot pass for one that keeps to the deadline.
constexpr int k_lockWaitMillis = 3;
constexpr int k_endLockWaitMillis = 200;
constexpr int64_t k_finishMillis = 20;
constexpr int64_t k_finishSlackMillis = 100;

enum class BackEnd : uint8_t { local, cloud };
enum class Store : uint8_t { missing, empty, garbage, truncated, newer, valid };
enum class Event : uint8_t { time, win, levelStarted, save, end };
// The system calls a fault can be put at, whichever back end makes them.
enum class Call : uint8_t { none, open, read, write, fsync, rename, flock };
enum class FaultKind : uint8_t { none, lockHeld, error, shortRead, interrupted, replaced };

struct Fault {
    FaultKind kind = FaultKind::none;
    Call call = Call::none;
    int error = 0;
};

struct Step {
    Event event;
    Fault fault;
};

struct SweepRun {
    BackEnd backEnd;
    Store store;
    std::vector<Step> steps; // the first a start (time), the last the end
    bool endInFlight;        // the end comes while a retried request runs
};

const char* name(BackEnd b) {
    return b == BackEnd::local ? "local" : "cloud";
}

const char* name(Store s) {
    static const char* const names[] = {"missing", "empty", "garbage", "truncated", "newer", "valid"};
    return names[int(s)];
}

const char* name(Event e) {
    static const char* const names[] = {"time passes", "win", "level started", "save asked for", "end"};
    return names[int(e)];
}

const char* name(Call c) {
    static const char* const names[] = {"-", "open", "read", "write", "fsync", "rename", "flock"};
    return names[int(c)];
}

std::string describe(const Fault& f) {
    switch (f.kind) {
        case FaultKind::none:
            return "no fault";
        case FaultKind::lockHeld:
            return "the lock held past its wait";
        case FaultKind::error:
            return std::string(strerrorname_np(f.error)) + " at " + name(f.call);
        case FaultKind::shortRead:
            return "a short read";
        case FaultKind::interrupted:
            return std::string("EINTR at ") + name(f.call);
        case FaultKind::replaced:
            return "the file replaced before it is opened";
    }
    return "?";
}

std::string describe(const SweepRun& run) {
    std::ostringstream out;
    out << name(run.backEnd) << " store " << name(run.store) << ":";
    for (const Step& step : run.steps) {
        out << " [" << name(step.event) << ", " << describe(step.fault) << "]";
    }
    if (run.endInFlight) {
        out << " (ended while a request runs)";
    }
    return out.str();
}

// The faults each back end meets.
std::vector<Fault> faultsOf(BackEnd backEnd) {
    std::vector<Fault> faults = {
        {FaultKind::none},
        {FaultKind::error, Call::open, EIO},
        {FaultKind::error, Call::read, EIO},
        {FaultKind::error, Call::write, EIO},
        {FaultKind::error, Call::fsync, EIO},
        {FaultKind::error, Call::rename, EIO},
        {FaultKind::error, Call::open, EACCES},
        {FaultKind::error, Call::open, ENOMEM},
        {FaultKind::error, Call::write, ENOSPC},
        {FaultKind::error, Call::write, EDQUOT},
        {FaultKind::error, Call::fsync, ENOSPC},
        {FaultKind::shortRead, Call::read},
        {FaultKind::interrupted, Call::open},
        {FaultKind::interrupted, Call::read},
        {FaultKind::interrupted, Call::write},
        {FaultKind::interrupted, Call::fsync},
        {FaultKind::interrupted, Call::rename},
        {FaultKind::replaced, Call::open},
    };
    if (backEnd == BackEnd::cloud) {
        faults.push_back({FaultKind::lockHeld});
        faults.push_back({FaultKind::interrupted, Call::flock});
    }
    return faults;
}

// A fault that lets the store be read and written as if there were none.
bool harmless(const Fault& f) {
    return f.kind == FaultKind::none || f.kind == FaultKind::interrupted || f.kind == FaultKind::replaced;
}

// ---- The fault seam, shared with the storage's worker thread ----------------

struct SeamState {
    std::mutex mutex;
    Fault fault;
    std::string folder;    // only calls on paths below it are faulted
    std::string storeFile; // the file a replacement replaces
    bool replacedOnce = false;
    std::map<int, int> interrupted; // per call kind: EINTR given, the next try passes
};

SeamState s_seam;

std::string pathOfDescriptor(int fd) {
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof(target) - 1);
    return length > 0 ? std::string(target, size_t(length)) : std::string();
}

// Puts a copy of the store's file in its place: the same bytes, a new file.
void replaceStoreFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string copy = file + ".sweep-copy";
    {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    rename(copy.c_str(), file.c_str());
}

int seamAnswer(Call call, const std::string& path) {
    std::lock_guard<std::mutex> lock(s_seam.mutex);
    const Fault& f = s_seam.fault;
    if (f.kind == FaultKind::none || f.kind == FaultKind::lockHeld || f.call != call ||
        path.compare(0, s_seam.folder.size(), s_seam.folder) != 0) {
        return 0;
    }
    switch (f.kind) {
        case FaultKind::error:
            return f.error;
        case FaultKind::shortRead:
            return -1;
        case FaultKind::interrupted:
            return s_seam.interrupted[int(call)]++ % 2 == 0 ? EINTR : 0;
        case FaultKind::replaced:
            if (!s_seam.replacedOnce && path == s_seam.storeFile) {
                s_seam.replacedOnce = true;
                replaceStoreFile(path);
            }
            return 0;
        default:
            return 0;
    }
}

Call callOf(YlFileCall call) {
    switch (call) {
        case YL_FILE_CALL_OPEN:
            return Call::open;
        case YL_FILE_CALL_READ:
            return Call::read;
        case YL_FILE_CALL_WRITE:
            return Call::write;
        case YL_FILE_CALL_FSYNC:
            return Call::fsync;
        case YL_FILE_CALL_RENAME:
            return Call::rename;
        default:
            return Call::none;
    }
}

int fileHook(YlFileCall call, const char* path, int fd, void*) {
    const Call c = callOf(call);
    if (c == Call::none) {
        return 0;
    }
    return seamAnswer(c, path ? std::string(path) : pathOfDescriptor(fd));
}

Call callOf(YlCloudKvCall call) {
    switch (call) {
        case YlCloudKvCall::open:
            return Call::open;
        case YlCloudKvCall::read:
            return Call::read;
        case YlCloudKvCall::write:
            return Call::write;
        case YlCloudKvCall::fsync:
            return Call::fsync;
        case YlCloudKvCall::rename:
            return Call::rename;
        case YlCloudKvCall::flock:
            return Call::flock;
        default:
            return Call::none;
    }
}

int cloudHook(YlCloudKvCall call, const char* path, void*) {
    const Call c = callOf(call);
    return c == Call::none ? 0 : seamAnswer(c, path ? path : "");
}

// ---- The application: a 20-byte record, merged as the game does ------------

struct Record {
    uint32_t version;
    uint32_t timeWords[2];
    int32_t level;
    int32_t highest;
};
static_assert(sizeof(Record) == 20);

bool valid(const Record& r) {
    return r.version == 1 && r.level >= 0 && r.level <= 80 && r.highest >= 0 && r.highest <= 80;
}

class Player final : public CloudSaveCallback {
public:
    void resetProgress() override { progress.level = progress.highest = 0; }
    void saveToStorage(void* buffer, uint64_t size) override {
        ASSERT_EQ(size, sizeof(Record));
        memcpy(buffer, &progress, sizeof(Record));
    }
    void loadFromStorage(const RemoteFile& file) override { take(file, false); }
    void mergeFromStorage(const RemoteFile& file) override { take(file, true); }

    void win() {
        const int32_t level = std::min(progress.highest + 1, 79);
        progress.highest = std::max(progress.highest, level);
        progress.level = level + 1;
        won = true;
    }
    void startLevel() { progress.level = std::max(1, progress.highest); }

    Record progress{1, {0, 0}, 0, 0};
    bool won = false;

private:
    void take(const RemoteFile& file, bool merge) {
        Record stored;
        if (file.error != 0 || file.size != sizeof(Record) || !file.data) {
            return;
        }
        memcpy(&stored, file.data, sizeof(stored));
        if (!valid(stored)) {
            return;
        }
        if (!merge || !won) {
            progress.level = stored.level;
        }
        progress.highest = std::max(progress.highest, stored.highest);
    }
};

// ---- The sweep -------------------------------------------------------------

// A folder on a file system in memory where there is one: the calls are the
// same, and a synced write takes microseconds instead of milliseconds.
std::string makeFolder() {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/yl_sweep_XXXXXX");
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
    }
    return pattern;
}

std::string readFile(const std::string& path, bool* exists = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (exists) {
        *exists = bool(in);
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string recordBytes(int32_t level, int32_t highest) {
    const Record r{1, {1000, 0}, level, highest};
    return std::string(reinterpret_cast<const char*>(&r), sizeof(r));
}

std::string storeFileBytes(const std::string& value, uint32_t version = k_cloudKvFormatVersion) {
    YlCloudKvMap values;
    YlCloudKvObject object;
    object.type = YlCloudKvType::data;
    object.bytes.assign(value.begin(), value.end());
    values[k_key] = object;
    values["another.application.key"] = object; // a value of another program's, kept through it all
    std::vector<uint8_t> bytes = ylCloudKvFormat_encode(values);
    if (version != k_cloudKvFormatVersion) {
        memcpy(bytes.data() + 4, &version, sizeof(version));
    }
    return std::string(bytes.begin(), bytes.end());
}

class SaveSweep {
public:
    explicit SaveSweep(const SweepRun& run) : m_run(run), m_folder(makeFolder()) {}
    ~SaveSweep() {
        remoteStorage_shut();
        ylFile_setFaultHook(nullptr, nullptr);
        ylCloudKv_setFaultHook(nullptr, nullptr);
        ylCloudKv_setLockWait(-1);
        icloud_enabled.store(false);
        ylCloudKv_configure(nullptr);
        std::system(("rm -rf '" + m_folder + "'").c_str());
    }

    // Plays the run; the failures name what did not hold.
    std::vector<std::string> play();

private:
    bool cloud() const { return m_run.backEnd == BackEnd::cloud; }
    std::string storeFile() const {
        return cloud() ? m_folder + "/cloud/" + k_cloudKvFileName
                       : m_folder + "/" + k_application + "/" + k_key;
    }
    void prepareStore();
    // The record the store holds for the game, as another program would read
    // it; false when there is none that can be progress.
    bool storedRecord(Record* out, bool* newerFile);
    void settle();
    void beginFault(const Fault& f, bool end);
    void endFault();
    void check(const char* when);
    void fail(const std::string& what) { m_failures.push_back(what); }

    SweepRun m_run;
    std::string m_folder;
    RecordingSlot m_log{0};
    CloudSave m_save;
    Player m_player;
    RemoteStorageCache* m_cache = nullptr;
    int m_heldLock = -1;
    int32_t m_floor = 0;         // the highest stored so far
    std::string m_damagedBytes;  // a damaged cloud store's bytes, to be kept
    std::string m_newerBytes;    // a newer store's bytes, never to be written over
    bool m_changed = false;      // the run made progress that is to be saved
    bool m_writableSince = false; // a step since then let the store be read and written
    std::string m_endLine;        // the end's line on what could not be saved
    std::vector<std::string> m_failures;
};

void SaveSweep::prepareStore() {
    const std::string file = storeFile();
    mkdir((m_folder + "/" + k_application).c_str(), 0700);
    mkdir((m_folder + "/cloud").c_str(), 0700);
    const std::string valid = recordBytes(5, 4);
    switch (m_run.store) {
        case Store::missing:
            break;
        case Store::empty:
            writeFile(file, "");
            break;
        case Store::garbage:
            writeFile(file, cloud() ? std::string(64, '\xA5') : std::string(20, '\xA5'));
            break;
        case Store::truncated:
            writeFile(file, cloud() ? storeFileBytes(valid).substr(0, 40) : valid.substr(0, 11));
            break;
        case Store::newer:
            writeFile(file, cloud() ? storeFileBytes(valid, k_cloudKvFormatVersion + 1) : valid);
            break;
        case Store::valid:
            writeFile(file, cloud() ? storeFileBytes(valid) : valid);
            m_floor = 4;
            break;
    }
    if (cloud() && (m_run.store == Store::empty || m_run.store == Store::garbage || m_run.store == Store::truncated)) {
        m_damagedBytes = readFile(file);
    }
    if (cloud() && m_run.store == Store::newer) {
        m_newerBytes = readFile(file);
    }
}

bool SaveSweep::storedRecord(Record* out, bool* newerFile) {
    bool exists = false;
    const std::string bytes = readFile(storeFile(), &exists);
    *newerFile = false;
    std::string value;
    if (!exists) {
        return false;
    }
    if (cloud()) {
        uint32_t version = 0;
        if (ylCloudKvFormat_isNewer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &version)) {
            *newerFile = true;
            return false;
        }
        YlCloudKvMap values;
        std::string why;
        if (!ylCloudKvFormat_decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &values, &why)) {
            return false;
        }
        const auto found = values.find(k_key);
        if (found == values.end()) {
            return false;
        }
        value.assign(found->second.bytes.begin(), found->second.bytes.end());
    } else {
        value = bytes;
    }
    if (value.size() != sizeof(Record)) {
        return false;
    }
    memcpy(out, value.data(), sizeof(Record));
    return valid(*out);
}

void SaveSweep::settle() {
    for (int transitions = 0; transitions < 64; ++transitions) {
        remoteStorage_pumpEvents();
        const SavegameState before = m_save.state;
        m_save.update(*m_cache, m_player);
        if (m_save.state != before) {
            continue;
        }
        if (m_save.pendingFile == 0) {
            return;
        }
        // The worker ends every request in bounded time: the lock's wait is short.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!m_cache->getEntry(RemoteFileHandle{m_save.pendingFile}).done &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (!m_cache->getEntry(RemoteFileHandle{m_save.pendingFile}).done) {
            fail("a request did not end within 30 s");
            return;
        }
    }
    fail("the machine did not come to rest within 64 transitions");
}

void SaveSweep::beginFault(const Fault& f, bool end) {
    ylCloudKv_setLockWait(end ? k_endLockWaitMillis : k_lockWaitMillis);
    {
        std::lock_guard<std::mutex> lock(s_seam.mutex);
        s_seam.fault = f;
        s_seam.replacedOnce = false;
        s_seam.interrupted.clear();
    }
    if (f.kind == FaultKind::lockHeld) {
        const std::string lock = storeFile() + ".lock";
        m_heldLock = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_heldLock < 0 || flock(m_heldLock, LOCK_EX) != 0) {
            fail("could not hold " + lock + ": " + strerror(errno));
        }
    }
}

void SaveSweep::endFault() {
    std::lock_guard<std::mutex> lock(s_seam.mutex);
    s_seam.fault = Fault{};
    if (m_heldLock >= 0) {
        close(m_heldLock);
        m_heldLock = -1;
    }
}

void SaveSweep::check(const char* when) {
    Record stored{};
    bool newerFile = false;
    const bool has = storedRecord(&stored, &newerFile);
    if (!m_newerBytes.empty() && readFile(storeFile()) != m_newerBytes) {
        fail(std::string(when) + ": the store of a newer format was written over");
    }
    if (m_floor > 0 && (!has || stored.highest < m_floor)) {
        fail(std::string(when) + ": the stored highest fell from " + std::to_string(m_floor) + " to " +
             (has ? std::to_string(stored.highest) : std::string("nothing")));
    }
    if (has) {
        m_floor = std::max(m_floor, stored.highest);
    }
}

std::vector<std::string> SaveSweep::play() {
    prepareStore();
    {
        std::lock_guard<std::mutex> lock(s_seam.mutex);
        s_seam.folder = m_folder + "/";
        s_seam.storeFile = storeFile();
    }
    setenv("XDG_DATA_HOME", m_folder.c_str(), 1);
    const std::string cloudFolder = m_folder + "/cloud";
    YlCloudKvConfig config;
    config.directory = cloudFolder.c_str();
    ylCloudKv_configure(&config);
    icloud_enabled.store(cloud());
    ylFile_setFaultHook(fileHook, nullptr);
    ylCloudKv_setFaultHook(cloudHook, nullptr);
    StorageConfig storage;
    storage.applicationName = k_application;
    storage.useCloud = cloud();
    remoteStorage_init(storage);
    m_cache = remoteStorage_instance();
    m_save.fileName = k_key;
    m_save.savegameSize = sizeof(Record);
    m_save.finishMillis = k_finishMillis;

    for (size_t i = 0; i < m_run.steps.size(); ++i) {
        const Step& step = m_run.steps[i];
        const bool end = step.event == Event::end;
        beginFault(step.fault, end);
        // Time passes between steps: a pause before a look-up or a write tried again is over.
        m_save.retryAtMillis = 0;
        switch (step.event) {
            case Event::time:
                break;
            case Event::win:
                m_player.win();
                m_save.saveRequested = true;
                break;
            case Event::levelStarted:
                m_player.startLevel();
                m_save.saveRequested = true;
                break;
            case Event::save:
                m_save.saveRequested = true;
                break;
            case Event::end:
                break;
        }
        if (step.event == Event::win || step.event == Event::levelStarted) {
            m_changed = true;
            m_writableSince = false;
        }
        if (harmless(step.fault)) {
            m_writableSince = true;
        }
        if (!end) {
            settle();
        } else {
            if (m_run.endInFlight) {
                // A retried look-up or write under way when the run is told to end.
                remoteStorage_pumpEvents();
                m_save.update(*m_cache, m_player);
            }
            const size_t logged = m_log.recorder.entries().size();
            const auto start = std::chrono::steady_clock::now();
            m_save.finish(*m_cache, m_player);
            const int64_t took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
            if (took > k_finishMillis + k_finishSlackMillis) {
                fail("the end took " + std::to_string(took) + " ms, past its deadline of " +
                     std::to_string(k_finishMillis) + " ms");
            }
            m_endLine.clear();
            const std::vector<RecordedEntry> entries = m_log.recorder.entries();
            for (size_t e = logged; e < entries.size(); ++e) {
                if (entries[e].level == YL_LOG_ERROR &&
                    entries[e].message.rfind("Your progress could not be saved (", 0) == 0 &&
                    entries[e].file.find("cloud_save") != std::string::npos) {
                    m_endLine = entries[e].message;
                }
            }
        }
        endFault();
        check(name(step.event));
    }
    remoteStorage_shut();
    m_cache = nullptr;
    ylFile_setFaultHook(nullptr, nullptr);
    ylCloudKv_setFaultHook(nullptr, nullptr);

    // What the run made is on the store, or the end said why not.
    Record stored{};
    bool newerFile = false;
    const bool has = storedRecord(&stored, &newerFile);
    // The progress as the player has it at the end, merges taken in.
    const Record& expected = m_player.progress;
    const bool kept = has && stored.highest >= expected.highest && stored.level == expected.level;
    if (m_changed && !kept) {
        if (m_writableSince && m_run.store != Store::newer) {
            fail("the progress (level " + std::to_string(expected.level) + ", highest " +
                 std::to_string(expected.highest) + ") is not on the store though a step after it let the "
                 "store be read and written; stored: " +
                 (has ? "level " + std::to_string(stored.level) + ", highest " + std::to_string(stored.highest)
                      : std::string("nothing")));
        }
        if (m_endLine.empty()) {
            fail("the progress is not on the store, and the end did not say so");
        } else if (m_endLine.find("()") != std::string::npos) {
            fail("the end's line names no cause: " + m_endLine);
        }
    }
    if (!m_damagedBytes.empty() && readFile(storeFile()) != m_damagedBytes) {
        bool keptAside = false;
        for (int n = 1; n < 8 && !keptAside; ++n) {
            const std::string aside = storeFile() + ".corrupt" + (n == 1 ? "" : "." + std::to_string(n));
            keptAside = readFile(aside) == m_damagedBytes;
        }
        if (!keptAside) {
            fail("the damaged store was replaced without being kept aside");
        }
    }

    // Told once per cause, with the cause: what the boxes said, by news and
    // cause (the numbers in a cause, a wait's milliseconds, left out).
    std::map<std::string, int> told;
    for (const RecordedEntry& entry : m_log.recorder.entries()) {
        if (entry.file.find("platform") == std::string::npos ||
            (entry.message.rfind("Your progress", 0) != 0 && entry.message.rfind("Your saved progress", 0) != 0)) {
            continue;
        }
        const size_t open = entry.message.find('(');
        const size_t close = entry.message.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close <= open + 1) {
            fail("told without a cause: " + entry.message);
            continue;
        }
        std::string key = entry.message;
        key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }), key.end());
        if (++told[key] == 2) {
            fail("told more than once: " + entry.message);
        }
    }
    // A damaged store read without a fault is told as damaged, not as unread.
    const bool damaged = m_run.store == Store::empty ||
                         (cloud() && (m_run.store == Store::garbage || m_run.store == Store::truncated));
    if (damaged && harmless(m_run.steps.front().fault)) {
        bool toldDamaged = false;
        for (const auto& [message, times] : told) {
            toldDamaged = toldDamaged || message.rfind("Your saved progress was damaged (", 0) == 0;
            if (message.rfind("Your progress could not be read (", 0) == 0) {
                fail("a damaged store was told as one that could not be read: " + message);
            }
        }
        if (!toldDamaged) {
            fail("a damaged store was not told");
        }
    }
    // A newer store is told as one that is left as it is.
    if (m_run.store == Store::newer && harmless(m_run.steps.front().fault)) {
        const bool toldNewer = std::any_of(told.begin(), told.end(), [](const auto& entry) {
            return entry.first.find("newer than this program reads") != std::string::npos;
        });
        if (!toldNewer) {
            fail("a store of a newer format was not told");
        }
    }
    return m_failures;
}

// The runs: every back end and store, with steps drawn from the seed.
std::vector<SweepRun> drawRuns(uint32_t seed, int perStore) {
    std::mt19937 random(seed);
    std::vector<SweepRun> runs;
    const Event middle[] = {Event::time, Event::win, Event::levelStarted, Event::save};
    for (BackEnd backEnd : {BackEnd::local, BackEnd::cloud}) {
        const std::vector<Fault> faults = faultsOf(backEnd);
        const auto anyFault = [&] { return faults[random() % faults.size()]; };
        for (Store store : {Store::missing, Store::empty, Store::garbage, Store::truncated, Store::newer, Store::valid}) {
            if (store == Store::newer && backEnd == BackEnd::local) {
                continue; // a local record has no format of its own
            }
            for (int i = 0; i < perStore; ++i) {
                SweepRun run{backEnd, store, {}, random() % 3 == 0};
                run.steps.push_back({Event::time, anyFault()});
                const int events = 1 + int(random() % 4);
                for (int e = 0; e < events; ++e) {
                    run.steps.push_back({middle[random() % 4], anyFault()});
                }
                run.steps.push_back({Event::end, anyFault()});
                runs.push_back(run);
            }
        }
    }
    return runs;
}

uint32_t environmentNumber(const char* name, uint32_t otherwise) {
    const char* text = getenv(name);
    return text && text[0] ? uint32_t(strtoul(text, nullptr, 10)) : otherwise;
}

TEST(SaveFaultSweep, EveryFaultAtEveryStepKeepsWhatIsStored) {
    const uint32_t seeds[] = {1, 2, 3};
    const uint32_t onlySeed = environmentNumber("YL_SWEEP_SEED", 0);
    const int onlyRun = int(environmentNumber("YL_SWEEP_RUN", 0)) - 1;
    int failed = 0;
    std::map<std::string, int> kinds; // what failed, by back end and store, numbers and paths left out
    for (uint32_t seed : seeds) {
        if (onlySeed != 0 && seed != onlySeed) {
            continue;
        }
        const std::vector<SweepRun> runs = drawRuns(seed, 40);
        for (size_t i = 0; i < runs.size(); ++i) {
            if (onlyRun >= 0 && int(i) != onlyRun) {
                continue;
            }
            SaveSweep sweep(runs[i]);
            const std::vector<std::string> failures = sweep.play();
            for (const std::string& f : failures) {
                std::string kind = std::string(name(runs[i].backEnd)) + " " + name(runs[i].store) + ": " +
                                   f.substr(0, f.find_first_of("(0123456789:"));
                ++kinds[kind];
            }
            if (!failures.empty() && ++failed <= 40) {
                std::ostringstream out;
                out << "seed " << seed << ", run " << i + 1 << ": " << describe(runs[i]);
                for (const std::string& f : failures) {
                    out << "\n    " << f;
                }
                ADD_FAILURE() << out.str();
            }
        }
    }
    std::ostringstream summary;
    for (const auto& [kind, times] : kinds) {
        summary << "\n  " << times << " x " << kind;
    }
    EXPECT_EQ(failed, 0) << "runs that failed (the first 40 are shown); what failed:" << summary.str();
}

} // namespace
