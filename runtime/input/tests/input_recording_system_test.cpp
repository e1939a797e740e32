// The recording world system on a small world made here: a mover steps entity
// 1 by a range each tick; recordings replayed from their snapshot, checksum
// desyncs named by the journal, the journal's shared frames, and replays
// loaded from files.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/input_recording_system.h"
#include "log_test_support.h"
#include "yl_core/file_stream.h"
#include "yl_core/s11n_binary.h"

using namespace yorla;
using entity::World;

namespace {

// Types: 0 a position (two floats), 1 a tick counter, 2 a tag that never changes.
const uint16_t k_sizes[] = {8, 4, 2};

struct Position {
    float x;
    float y;
};

// The input of tick t: range 0 changes every fourth tick, action 1 fires every seventh, flag 3 is held in the
// third tens.
void scriptInput(int t, InputState& state) {
    state.resetActions();
    state.actionCount = 2;
    state.rangeCount = 1;
    state.ranges[0] = float((t / 4) % 5) - 1.5f; // never 0
    state.triggerCounts[1] = t % 7 == 0 ? 1 : 0;
    state.flags = (t / 10) % 3 == 2 ? 8u : 0u;
}

class RecordingSystemTest : public ::testing::Test {
protected:
    RecordingSystemTest() {
        world.initialize(k_sizes, 3, 8, nullptr);
        for (int i = 0; i < 2; ++i) {
            entities[i] = world.createEntity();
            for (uint8_t t = 0; t < 3; ++t) {
                world.addComponentToEntity(entities[i], t, true);
            }
            world.activateEntity(entities[i]);
            *static_cast<uint16_t*>(component(i, 2)) = uint16_t(0xA0 + i);
        }
        system.state = &state;
    }
    ~RecordingSystemTest() override { system.die(world); }

    void* component(int entity, uint8_t type) {
        return world.getComponentOfEntity(entities[entity], type, k_sizes[type]);
    }
    Position& mover() { return *static_cast<Position*>(component(1, 0)); }

    // The mover's step: x by range 0 times the step, y by 1 per firing of action 1, the counter by 1.
    void tickMover(float step) {
        mover().x += state.ranges[0] * step;
        mover().y += float(state.triggerCounts[1]);
        ++*static_cast<uint32_t*>(component(1, 1));
    }

    void record(int ticks) {
        system.startRecording();
        for (int t = 0; t < ticks; ++t) {
            scriptInput(t, state);
            system.postInputTick(world);
            tickMover(0.25f);
        }
        system.stop();
    }

    // Checksums on, entity 1 tracked, desyncs reported here.
    void checkEntity1(InputRecordingSystem& checked) {
        checked.checksumsOn = true;
        checked.trackedEntity = entities[1];
        checked.desyncCallback = onDesync;
        reported.clear();
    }
    void recordChecked(int ticks) {
        checkEntity1(system);
        record(ticks);
    }

    // Replays from a state that knows nothing, the mover's step changed from tick `changeAt` on.
    void replay(int ticks, int changeAt = -1) {
        state = InputState();
        state.actionCount = 2;
        state.rangeCount = 1;
        for (int t = 0; t < ticks; ++t) {
            currentTick = t;
            state.resetActions();
            system.preInputTick(world);
            tickMover(t >= changeAt && changeAt >= 0 ? 0.5f : 0.25f);
        }
        system.stop();
    }

    std::vector<uint8_t> storeBytes() const {
        return std::vector<uint8_t>(world.store, world.store + world.storeSize);
    }

    struct Reported {
        int tick;
        int type;
        int byteIndex;
        std::vector<uint8_t> current;
        std::vector<uint8_t> recorded;
    };
    static void onDesync(const InputReplayMismatch* mismatch) {
        size_t size = k_sizes[mismatch->componentType];
        const uint8_t* current = static_cast<const uint8_t*>(mismatch->current);
        const uint8_t* recorded = static_cast<const uint8_t*>(mismatch->recorded);
        reported.push_back({currentTick, mismatch->componentType, mismatch->byteIndex,
                            std::vector<uint8_t>(current, current + size),
                            std::vector<uint8_t>(recorded, recorded + size)});
    }

    World world;
    Entity entities[2];
    InputState state;
    InputRecordingSystem system;
    static inline int currentTick = 0;
    static inline std::vector<Reported> reported;
};

TEST_F(RecordingSystemTest, DescribesItselfAndSizesTheReplayFromTheBuffer) {
    SystemDescription description;
    system.getDescription(description);
    EXPECT_STREQ(description.name, "InputRecordingSystem");
    EXPECT_EQ(description.mode, 0u);
    EXPECT_EQ(system.bufferSize, 1048576u);
    EXPECT_STREQ(system.name, "level");
    EXPECT_EQ(system.trackedEntity, Entity{0});
    EXPECT_FALSE(system.checksumsOn);
    EXPECT_TRUE(system.journalOn);
    EXPECT_EQ(system.mode(), InputRecordingSystem::Stopped);
    // (1 MiB - 1024) / 64 deltas and the rest of those bytes as values.
    EXPECT_EQ(system.replay().deltas.capacity(), 16368u);
    EXPECT_EQ(system.replay().values.capacity(), 114576u);

    system.bufferSize = 4096;
    WorldAwake awake{&world, nullptr, nullptr, nullptr, 0};
    system.awake2(awake, nullptr);
    EXPECT_EQ(system.replay().deltas.capacity(), 48u);
    EXPECT_EQ(system.replay().values.capacity(), 336u);
    // Smaller than the block's reserve: an empty replay, always full.
    system.bufferSize = 1000;
    system.init(nullptr);
    EXPECT_EQ(system.replay().deltas.capacity(), 0u);
    system.startRecording();
    scriptInput(0, state);
    system.postInputTick(world);
    EXPECT_TRUE(system.replay().values.empty());
}

TEST_F(RecordingSystemTest, AFullReplayStopsRecordingChecksumsIncluded) {
    // 48 deltas fit a 4096-byte buffer; with checksums every tick wants one.
    system.bufferSize = 4096;
    system.init(nullptr);
    recordChecked(200);
    EXPECT_EQ(system.replay().deltas.count(), 48u);
    EXPECT_EQ(system.replay().deltas.capacity(), 48u);
    EXPECT_EQ(system.replay().deltas[47].frame, 47);
    EXPECT_EQ(system.journal()->sizes.count(), 48u);
    // What the recording holds replays without a desync.
    RecordingSlot log(0);
    system.startReplaying();
    replay(48);
    EXPECT_TRUE(reported.empty());
}

TEST_F(RecordingSystemTest, AReplayFromTheSnapshotRebuildsTheWorld) {
    recordChecked(120);
    std::vector<uint8_t> recorded = storeBytes();
    // Every tick has a delta with its checksum; the journal holds every tick.
    EXPECT_EQ(system.replay().deltas.count(), 120u);
    ASSERT_NE(system.journal(), nullptr);
    EXPECT_EQ(system.journal()->sizes.count(), 120u);

    mover() = Position{1000.0f, -1000.0f};
    RecordingSlot log(0);
    system.startReplaying();
    replay(120);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(storeBytes(), recorded);
    EXPECT_EQ(log.recorder.messages(), std::vector<std::string>{"Input replay finished"});

    // Without a tracked entity the checksum covers every slot that has each type.
    system.trackedEntity = Entity{0};
    record(30);
    recorded = storeBytes();
    system.startReplaying();
    replay(30);
    EXPECT_EQ(storeBytes(), recorded);
    EXPECT_TRUE(reported.empty());
}

TEST_F(RecordingSystemTest, ADesyncIsReportedAtItsFirstTickWithTheComponentThatDiffers) {
    recordChecked(120);
    RecordingSlot log(0);
    system.startReplaying();
    // A larger step from the 50th tick (49) on: the world differs when tick 50 begins.
    replay(120, 49);
    ASSERT_FALSE(reported.empty());
    const Reported& first = reported[0];
    EXPECT_EQ(first.tick, 50);
    EXPECT_EQ(first.type, 0);
    // Independently: the position the recording had and the one the replay has at tick 50.
    Position was{0, 0}, now{0, 0};
    InputState script;
    for (int t = 0; t < 50; ++t) {
        scriptInput(t, script);
        was.x += script.ranges[0] * 0.25f;
        now.x += script.ranges[0] * (t >= 49 ? 0.5f : 0.25f);
        was.y += float(script.triggerCounts[1]);
        now.y += float(script.triggerCounts[1]);
    }
    ASSERT_NE(was.x, now.x) << "tick 49 must move";
    std::vector<uint8_t> wasBytes(8), nowBytes(8);
    memcpy(wasBytes.data(), &was, 8);
    memcpy(nowBytes.data(), &now, 8);
    int firstDiffering = 0;
    while (wasBytes[firstDiffering] == nowBytes[firstDiffering]) {
        ++firstDiffering;
    }
    EXPECT_EQ(first.byteIndex, firstDiffering);
    EXPECT_EQ(first.recorded, wasBytes);
    EXPECT_EQ(first.current, nowBytes);
}

TEST_F(RecordingSystemTest, JournalFramesEqualToTheOneBeforeShareItsBytes) {
    EntityJournal journal;
    std::vector<std::vector<uint8_t>> frames;
    for (int frame = 0; frame < 9; ++frame) {
        // Frames 5 and 6 equal, like 2, 3 and 4; 7 differs.
        int value = frame == 6 ? 5 : (frame == 3 || frame == 4 ? 2 : frame);
        mover() = Position{float(value), 1.0f};
        journal.addSnapshot(frame, entities[1], world);
        frames.emplace_back(16);
        memcpy(frames.back().data(), component(1, 0), 8);
        memcpy(frames.back().data() + 8, component(1, 1), 4);
        memcpy(frames.back().data() + 12, component(1, 2), 2);
        frames.back().resize(14);
    }
    for (int frame = 0; frame < 9; ++frame) {
        uint64_t size = 0;
        const uint8_t* bytes = journal.frameBytes(frame, &size);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), frames[frame]) << frame;
    }
    // Six distinct frames stored; the write position after the last one.
    EXPECT_EQ(journal.offsets.back(), 6u * 14u);
    uint64_t size = 0;
    EXPECT_EQ(journal.frameBytes(9, &size), nullptr);
    EXPECT_EQ(journal.frameBytes(-1, &size), nullptr);

    // Frame 0 starts afresh; an entity that is not valid adds an empty frame.
    journal.addSnapshot(0, Entity{0}, world);
    ASSERT_NE(journal.frameBytes(0, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(journal.frameBytes(1, &size), nullptr);
    journal.dispose();
}

TEST_F(RecordingSystemTest, ReplaysComeFromFilesAndMissingOrRefusedFilesStayStopped) {
    recordChecked(120);
    std::vector<uint8_t> recorded = storeBytes();
    std::vector<InputDelta> deltas(system.replay().deltas.begin(), system.replay().deltas.end());
    std::vector<InputValue> values(system.replay().values.begin(), system.replay().values.end());

    std::string dir = ::testing::TempDir();
    std::string good = dir + "input_replay_good.bin";
    std::string bad = dir + "input_replay_bad.bin";
    std::string missing = dir + "input_replay_missing.bin";
    {
        FileSink sink(good.c_str(), FileSink::Write);
        BinaryS11nToken token;
        inputReplay_save(sink, token, system.replay());
        InputReplay refused;
        refused.deltas.push_back(InputDelta{0, 1, 0, 0, 0});
        refused.values.push_back(InputValue{40, 1});
        FileSink badSink(bad.c_str(), FileSink::Write);
        inputReplay_save(badSink, token, refused);
        refused.dispose();
    }
    remove(missing.c_str());

    {
        RecordingSlot log(0, YL_LOG_ERROR);
        InputRecordingSystem fresh;
        EXPECT_FALSE(fresh.tryStartReplaying(missing.c_str()));
        EXPECT_EQ(fresh.mode(), InputRecordingSystem::Stopped);
        EXPECT_FALSE(fresh.tryStartReplaying(bad.c_str()));
        EXPECT_EQ(fresh.mode(), InputRecordingSystem::Stopped);
        EXPECT_TRUE(fresh.replay().deltas.empty());
        fresh.startReplaying(dir.c_str()); // a directory
        EXPECT_EQ(fresh.mode(), InputRecordingSystem::Stopped);
        std::vector<std::string> messages = log.recorder.messages();
        ASSERT_EQ(messages.size(), 4u);
        EXPECT_EQ(messages[0], "Couldn't open input replay '" + missing + "'");
        EXPECT_EQ(messages[1].rfind("Input replay refused: an index above 31", 0), 0u);
        EXPECT_EQ(messages[2], "Couldn't load input replay '" + bad + "'");
        EXPECT_EQ(messages[3], "Couldn't open input replay '" + dir + "'");
    }

    // Loaded checksums are 0: with checksums on the ticks differ, but the
    // journal holds nothing of a loaded replay, so nothing is reported.
    mover() = Position{7.0f, 7.0f};
    RecordingSlot log(0);
    ASSERT_TRUE(system.tryStartReplaying(good.c_str()));
    EXPECT_EQ(system.mode(), InputRecordingSystem::Replaying);
    std::vector<InputDelta> withoutChecksums = deltas;
    for (InputDelta& d : withoutChecksums) {
        d.checksum = 0;
    }
    EXPECT_EQ(
        memcmp(system.replay().deltas.data(), withoutChecksums.data(), deltas.size() * sizeof(InputDelta)),
        0);
    EXPECT_EQ(system.replay().values.count(), values.size());
    replay(120);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(storeBytes(), recorded);

    InputRecordingSystem fresh;
    fresh.state = &state;
    checkEntity1(fresh);
    ASSERT_TRUE(fresh.tryStartReplaying(good.c_str()));
    for (int t = 0; t < 120; ++t) {
        fresh.preInputTick(world);
    }
    EXPECT_TRUE(reported.empty());
    fresh.die(world);
    remove(good.c_str());
    remove(bad.c_str());
}

TEST_F(RecordingSystemTest, TheRecordedCallbackHearsTheStartAndEveryRecordedFrame) {
    static int calls;
    static const char* seenName;
    calls = 0;
    system.name = "level7";
    system.recordedCallback = [](const InputReplay&, const char* name) {
        ++calls;
        seenName = name;
    };
    system.startRecording();
    InputState quiet;
    system.state = &quiet;
    for (int t = 0; t < 3; ++t) {
        system.postInputTick(world); // nothing changes
    }
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(seenName, "level7");
    quiet.flags = 1;
    system.postInputTick(world);
    EXPECT_EQ(calls, 2);
    EXPECT_NE(system.snapshot().store, nullptr);
    // Not recording: the hooks do nothing.
    system.stop();
    quiet.flags = 0;
    system.postInputTick(world);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(system.replay().deltas.count(), 1u);
}

} // namespace
