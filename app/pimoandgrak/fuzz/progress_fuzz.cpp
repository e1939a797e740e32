// libFuzzer target: the progress records: the 36-byte masked save record and
// the 20-byte record (or the older 8-byte number) the cloud save hands the
// game, judged and merged with a save. A record taken over must write and
// read back to the same progress; a save merged with what is stored keeps
// its own level and a highest from its own to the last level, and one that
// is not merged is left as it was.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "pimoandgrak/program/savegame.h"
#include "yl_core/event_queue.h"
#include "yl_shell/remote_file.h"

using namespace pimoandgrak;

void ylfuzz::writeSeeds() {
    SavegamePOD pod;
    clearSavegame(pod);
    pod.level = 12;
    pod.highest = 15;
    uint8_t record[k_savegameRecordSize];
    saveSavegame(pod, record, sizeof(record));
    ylfuzz::writeSeed("record36.bin", {std::string_view(reinterpret_cast<const char*>(record), sizeof(record))});
    ylfuzz::writeSeed("record20.bin", {std::string_view(reinterpret_cast<const char*>(&pod), sizeof(pod))});
    double number = 7;
    ylfuzz::writeSeed("number8.bin", {std::string_view(reinterpret_cast<const char*>(&number), sizeof(number))});
    // A newer version's record, a field longer.
    uint8_t newer[24] = {};
    pod.version = 2;
    memcpy(newer, &pod, sizeof(pod));
    ylfuzz::writeSeed("newer24.bin", {std::string_view(reinterpret_cast<const char*>(newer), sizeof(newer))});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SavegamePOD pod;
    clearSavegame(pod);
    if (loadSavegame(pod, data, size) == 1) {
        uint8_t record[k_savegameRecordSize];
        SavegamePOD copy = pod;
        saveSavegame(copy, record, sizeof(record));
        SavegamePOD back;
        clearSavegame(back);
        if (loadSavegame(back, record, sizeof(record)) != 1 || back.level != pod.level ||
            back.highest != pod.highest) {
            __builtin_trap();
        }
    }
    yorla::EventQueue events(4096);
    SavegamePOD progress;
    clearSavegame(progress);
    SavegameCallback callback(progress, events);
    for (uint32_t error : {0u, 4u}) {
        yorla::RemoteFile file = {"progress", 3, error, data, size, "read", true, false, nullptr, 0};
        ylfuzz::guard([&] { callback.loadFromStorage(file); });
    }
    if (size != 0) {
        std::string why;
        savegame_judgeStored(data, size, &why);
        SavegamePOD mine;
        clearSavegame(mine);
        mine.level = 7;
        mine.highest = 6;
        SavegamePOD merged = mine;
        const yorla::StorageFault found = savegame_mergeStored(data, size, &merged, sizeof(merged), &why);
        const bool unchanged = memcmp(&merged, &mine, sizeof(mine)) == 0;
        if (merged.level != mine.level || merged.highest < mine.highest || merged.highest > k_highestLevelNumber ||
            (found != yorla::StorageFault::None && (!unchanged || why.empty()))) {
            __builtin_trap();
        }
    }
    return 0;
}
