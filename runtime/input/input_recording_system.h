// A world system that records the mapped input of a world tick by tick, or
// replays a recording into the same InputState, and can check that a replayed
// world stays the one recorded: a per-tick checksum byte of component data in
// each delta, and a journal of one entity's components for naming the first
// component that differs. Nothing calls its tick hooks: the owner calls
// postInputTick (recording) or preInputTick (replaying) at the same point of
// every tick. Main thread only.
#pragma once

#include <cstdint>

#include "input/input_recording.h"
#include "world/system.h"
#include "world/world.h"
#include "world/world_types.h"
#include "yl_core/allocator_adaptors.h"

namespace yorla {

// Copies of one entity's components (those it has, in type order) per frame;
// a frame equal to the one before shares its bytes.
struct EntityJournal {
    DynArray<uint64_t> offsets; // of each frame's bytes; one more than the frames (the write position)
    DynArray<uint64_t> sizes;   // per frame
    DynArray<uint8_t> bytes;

    // Null: the default allocator.
    explicit EntityJournal(YlAllocator* allocator = nullptr)
        : offsets(allocator), sizes(allocator), bytes(allocator) {}
    // Frames come in order from 0, which starts the journal afresh. An entity
    // that is not valid adds an empty frame.
    void addSnapshot(int frame, Entity entity, const entity::World& world);
    // The bytes of a frame the journal holds, else null.
    const uint8_t* frameBytes(int frame, uint64_t* size) const;
    void dispose();
};

// Where a replayed entity first differs from the journal.
struct InputReplayMismatch {
    const void* current;  // the component in the world
    const void* recorded; // its bytes in the journal
    int32_t byteIndex;    // first differing byte of the component
    int32_t componentType;
};

class InputRecordingSystem : public entity::DefaultSystem {
public:
    enum Mode : uint32_t { Stopped = 0, Recording = 1, Replaying = 2 };
    using DesyncCallback = void (*)(const InputReplayMismatch* mismatch);
    using RecordedCallback = void (*)(const InputReplay& replay, const char* name);

    // 1 MiB, "level", no tracked entity, checksums off, journal on; then init
    // with the default allocator.
    InputRecordingSystem();
    // Releases the journal, the remembered ranges, the replay and the block (not the snapshot: die does).
    ~InputRecordingSystem() override;
    InputRecordingSystem(const InputRecordingSystem&) = delete;
    InputRecordingSystem& operator=(const InputRecordingSystem&) = delete;

    // A new block of the buffer size (16-byte aligned) from the allocator (null:
    // the default one) holding the replay, with room for (size - 1024) bytes of
    // it; both states, the replay and the snapshot cleared.
    void init(YlAllocator* allocator);
    // init with that allocator.
    void awake2(WorldAwake& awake, YlAllocator* allocator) override;
    // Releases the snapshot, the replay and the block.
    void die(entity::World& world) override;
    // "InputRecordingSystem", mode 0.
    void getDescription(SystemDescription& description) const override;

    // Empties the replay and records from frame 0.
    void startRecording();
    // Replays from the first delta and frame 0.
    void startReplaying();
    // Reads the recording in the binary file at the path, then replays it. A
    // file that is missing, cannot be opened, is refused by inputReplay_load or
    // holds more than the buffer logs an error naming the path and leaves the
    // system as it was; a chunk the encoding refuses stops the program.
    void startReplaying(const char* path);
    // The same; false for such a file.
    bool tryStartReplaying(const char* path);
    void stop();

    // Replaying: at frame 0 the world is restored from the snapshot; with
    // checksums on, a frame whose checksum byte differs from the recorded one
    // compares the tracked entity with the journal (when it holds the frame)
    // and reports the first differing component; then the frame's input goes
    // into the state.
    void preInputTick(entity::World& world);
    // Recording: at frame 0 the world's snapshot is taken; with checksums on,
    // the tracked entity joins the journal and the frame's delta gets the
    // checksum byte; then the state's changes are recorded. A full replay
    // records nothing more.
    void postInputTick(const entity::World& world);

    Mode mode() const { return m_mode; }
    const InputReplay& replay() const { return m_replay; }
    const EntityJournal* journal() const { return m_journal; }
    const ComponentPool& snapshot() const { return m_snapshot; }

    // The CRC-32 of the bytes of the tracked entity's components when it is
    // valid, else of every slot that has each type (type by type, slot by slot).
    static uint32_t worldChecksum(const entity::World& world, Entity tracked);

    InputState* state = nullptr; // recorded or replayed; must be set before the tick hooks run
    DesyncCallback desyncCallback = nullptr;
    RecordedCallback recordedCallback = nullptr;
    uint64_t bufferSize = 1048576; // takes effect at the next init
    const char* name = "level";
    Entity trackedEntity = Entity{0};
    bool checksumsOn = false;
    bool journalOn = true;

private:
    void releaseSnapshot();
    void releaseBlock();
    // Replaces the replay with a loaded one; false (with the error logged) when it cannot be.
    bool loadReplay(const char* path);
    void compareWithJournal(const entity::World& world, int frame);

    YlAllocator* m_allocator = nullptr;
    void* m_block = nullptr;
    uint64_t m_blockSize = 0;
    LinearAllocator m_linear;
    InputReplay m_replay;
    InputRecordingState m_recording;
    InputReplayingState m_replaying;
    EntityJournal* m_journal = nullptr;
    Mode m_mode = Stopped;
    ComponentPool m_snapshot{};
    const entity::World* m_snapshotWorld = nullptr; // the world that took the snapshot
};

} // namespace yorla
