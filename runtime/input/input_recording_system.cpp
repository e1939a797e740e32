/*
 * Records the input of a running world and replays it, with optional checks that the world still
 * develops the same way. While recording, postInputTick takes a world snapshot at frame 0, then
 * stores a checksum and the input changes for the frame. While replaying, preInputTick restores
 * that snapshot at frame 0, compares checksums and applies the recorded input. The replay's arrays
 * live in one preallocated block, so a recording has a fixed size. The journal keeps the tracked
 * entity's bytes per frame, so that a checksum mismatch can be narrowed down to a component and a
 * byte.
 */
#include "input/input_recording_system.h"

#include <cstring>
#include <new>

#include "yl_core/file_stream.h"
#include "yl_core/s11n_binary.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_hash.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

// Room the block keeps beside the replay's arrays.
constexpr uint64_t k_blockReserve = 1024;
constexpr uint32_t k_journalGrowth = 1024; // frames the journal grows by

// Calls fn(type, record, size) for each component the entity has, in type order.
template <class Fn> void forEachComponent(const entity::World& world, Entity entity, Fn fn) {
    uint32_t slot = entity.index();
    for (uint64_t t = 0; t < world.typeCount; ++t) {
        // The entity's slot is not checked here; callers test isEntityValid or handle the whole
        // world another way. For a record size of 12, slot 3 lies 36 bytes after the start of the
        // type's records.
        if (world.aliveMasks[slot].has(static_cast<uint8_t>(t))) {
            uint16_t size = world.componentSizes[t];
            fn(static_cast<uint8_t>(t), world.store + world.componentOffsets[t] + uint64_t(slot) * size,
               size);
        }
    }
}

} // namespace

void EntityJournal::addSnapshot(int frame, Entity entity, const entity::World& world) {
    // offsets holds one entry more than sizes: the last one is where the next frame will be
    // written. frameBytes looks frames up by position, so snapshots must be added for consecutive
    // frames starting at 0.
    if (frame == 0 || offsets.empty()) {
        offsets.clear();
        sizes.clear();
        offsets.push_back(0);
    }
    bool valid = world.isEntityValid(entity);
    uint64_t size = 0;
    if (valid) {
        forEachComponent(world, entity,
                         [&](uint8_t, const uint8_t*, uint16_t recordSize) { size += recordSize; });
    }
    uint64_t offset = offsets.back();
    // Grows by 1024 frames of the current size at once: 40 bytes per frame add 40960 bytes.
    if (offset + size > bytes.capacity()) {
        bytes.reserve(static_cast<uint32_t>(bytes.capacity() + k_journalGrowth * size));
    }
    if (offset + size > bytes.count()) {
        bytes.resize(static_cast<uint32_t>(offset + size));
    }
    if (offsets.count() == offsets.capacity()) {
        offsets.reserve(offsets.capacity() + k_journalGrowth);
        sizes.reserve(sizes.capacity() + k_journalGrowth);
    }
    if (valid) {
        // Taken only after the reserve and resize above, since either may move the bytes.
        uint8_t* out = bytes.data() + offset;
        forEachComponent(world, entity, [&](uint8_t, const uint8_t* record, uint16_t recordSize) {
            memcpy(out, record, recordSize);
            out += recordSize;
        });
    }
    uint32_t index = sizes.count();
    // If frames 0 and 1 hold the same 40 bytes, offsets goes from {0, 40} to {0, 0, 40}: both
    // frames read from 0, and frame 2 overwrites the copy at 40.
    if (index > 0 && sizes[index - 1] == size &&
        memcmp(bytes.data() + offsets[index - 1], bytes.data() + offset, size) == 0) {
        // The frame shares the bytes before it; the next frame is written where this copy went.
        offsets[index] = offsets[index - 1];
        offsets.push_back(offset);
    } else {
        offsets.push_back(offset + size);
    }
    sizes.push_back(size);
}

const uint8_t* EntityJournal::frameBytes(int frame, uint64_t* size) const {
    // On a frame outside the journal, size is left untouched. The returned pointer leads into
    // bytes and may stop being valid when addSnapshot grows them.
    if (frame < 0 || static_cast<uint32_t>(frame) >= sizes.count()) {
        return nullptr;
    }
    *size = sizes[static_cast<uint32_t>(frame)];
    return bytes.data() + offsets[static_cast<uint32_t>(frame)];
}

void EntityJournal::dispose() {
    offsets.dispose();
    sizes.dispose();
    bytes.dispose();
}

InputRecordingSystem::InputRecordingSystem() {
    init(nullptr);
}

InputRecordingSystem::~InputRecordingSystem() {
    if (m_journal) {
        m_journal->dispose();
        ylAllocator_freeSize(m_allocator, m_journal, sizeof(EntityJournal));
    }
    m_recording.ranges.dispose();
    releaseBlock();
}

void InputRecordingSystem::releaseBlock() {
    // The arrays live inside m_block, so they are disposed before the block is freed. The free
    // uses m_blockSize, the size at allocation, and not bufferSize.
    m_replay.dispose();
    if (m_block) {
        ylAllocator_freeSize(m_allocator, m_block, m_blockSize);
        m_block = nullptr;
        m_blockSize = 0;
    }
    m_linear.impl = LinearAllocatorImpl();
}

void InputRecordingSystem::releaseSnapshot() {
    // m_snapshotWorld doubles as the mark that a snapshot is held. The snapshot goes back to the
    // world that made it, and a second call does nothing.
    if (m_snapshotWorld) {
        m_snapshotWorld->destroySnapshot(m_snapshot, nullptr);
        m_snapshotWorld = nullptr;
    }
}

void InputRecordingSystem::init(YlAllocator* allocator) {
    // Everything taken from the old allocator is released before m_allocator is replaced below,
    // because the frees go through that member.
    releaseBlock();
    if (m_journal) {
        // The journal lives on the allocator it came from.
        m_journal->dispose();
        ylAllocator_freeSize(m_allocator, m_journal, sizeof(EntityJournal));
        m_journal = nullptr;
    }
    m_recording.ranges.dispose();
    m_allocator = allocator ? allocator : ylMemory_defaultAllocator();
    *m_recording.ranges.allocatorField() = m_allocator;
    m_block = ylAllocator_alloc(m_allocator, bufferSize, 16);
    if (!m_block) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "Out of memory (failed to allocate %llu bytes)",
                               static_cast<unsigned long long>(bufferSize));
    }
    m_blockSize = bufferSize;
    m_linear.impl.init(m_block, m_blockSize);
    m_replay.setAllocator(m_linear.allocator());
    // Both arrays get their full capacity now, as isFull and loadReplay measure against it. A
    // bufferSize of 1 MiB leaves 1047552 bytes, which make 16368 deltas and 114576 values.
    m_replay.reserve(bufferSize > k_blockReserve ? bufferSize - k_blockReserve : 0);
    m_recording.deltaIndex = 0;
    m_recording.flags = 0;
    m_recording.frame = 0;
    m_replaying = InputReplayingState{};
    releaseSnapshot();
}

void InputRecordingSystem::awake2(WorldAwake&, YlAllocator* allocator) {
    init(allocator);
}

void InputRecordingSystem::die(entity::World&) {
    // Destroying the snapshot calls into m_snapshotWorld, so that world must still exist at this
    // point.
    releaseSnapshot();
    releaseBlock();
}

void InputRecordingSystem::getDescription(SystemDescription& description) const {
    description.name = "InputRecordingSystem";
    description.mode = 0;
}

void InputRecordingSystem::startRecording() {
    m_mode = Recording;
    m_recording.deltaIndex = 0;
    // Going back to frame 0 makes the next postInputTick replace the snapshot and, with the
    // journal on, start the journal over.
    m_recording.frame = 0;
    m_replay.clear();
}

void InputRecordingSystem::startReplaying() {
    m_mode = Replaying;
    // Only the read position is reset; the records stay, so the same recording can be replayed
    // again.
    m_replaying = InputReplayingState{};
}

bool InputRecordingSystem::loadReplay(const char* path) {
    YlFileInfo info;
    YlFileHandle handle = 0;
    if (!path || ylFile_readInfo(path, &info) != YL_FILE_OK || info.isDirectory ||
        ylFile_open(path, YL_FILE_MODE_READ, &handle) != YL_FILE_OK) {
        ylLog_format(0, YL_LOG_ERROR, "Couldn't open input replay '%s'", path ? path : "");
        return false;
    }
    FileSource source;
    source.handle = handle;
    source.fileSize = static_cast<int64_t>(info.size);
    BinaryS11nToken token;
    // The file is read into a temporary replay, so a failed load leaves the current recording and
    // journal as they were.
    InputReplay loaded(m_allocator);
    bool ok = inputReplay_load(source, token, loaded, m_allocator);
    source.close();
    // Checked against capacity so that the assigns below fit into the arrays already reserved in
    // the block.
    if (ok && (loaded.deltas.count() > m_replay.deltas.capacity() ||
               loaded.values.count() > m_replay.values.capacity())) {
        ylLog_format(0, YL_LOG_ERROR, "Input replay '%s' holds more than the %llu-byte buffer", path,
                     static_cast<unsigned long long>(m_blockSize));
        ok = false;
    } else if (!ok) {
        ylLog_format(0, YL_LOG_ERROR, "Couldn't load input replay '%s'", path);
    }
    if (ok) {
        // Into the block, so that a later recording keeps the buffer's room.
        m_replay.deltas.assign(loaded.deltas.begin(), loaded.deltas.end());
        m_replay.values.assign(loaded.values.begin(), loaded.values.end());
        if (m_journal) {
            // The journal belongs to the recording the file replaces.
            m_journal->offsets.clear();
            m_journal->sizes.clear();
        }
    }
    loaded.dispose();
    return ok;
}

void InputRecordingSystem::startReplaying(const char* path) {
    tryStartReplaying(path);
}

bool InputRecordingSystem::tryStartReplaying(const char* path) {
    // A failed load returns before the mode changes, so whatever was running goes on.
    if (!loadReplay(path)) {
        return false;
    }
    startReplaying();
    return true;
}

void InputRecordingSystem::stop() {
    m_mode = Stopped;
}

uint32_t InputRecordingSystem::worldChecksum(const entity::World& world, Entity tracked) {
    uint32_t crc = 0;
    // With a valid tracked entity only its own records count, chained in type order; otherwise
    // every live record of the world does, type by type.
    if (world.isEntityValid(tracked)) {
        forEachComponent(world, tracked, [&](uint8_t, const uint8_t* record, uint16_t size) {
            crc = ylHash_crc32(crc, record, size);
        });
        return crc;
    }
    uint32_t slots = static_cast<uint32_t>(world.slotCount());
    for (uint64_t t = 0; t < world.typeCount; ++t) {
        uint64_t size = world.componentSizes[t];
        const uint8_t* records = world.store + world.componentOffsets[t];
        // Neighbouring slots that have the type go in one call.
        uint32_t runStart = 0;
        uint32_t runLength = 0;
        // Runs one step past the last slot to close a run that reaches the end; the slot < slots
        // test keeps that step from reading aliveMasks. With slots 0, 1 and 3 of 4 alive, the runs
        // are 0 to 1, closed at 2, and 3, closed at 4.
        for (uint32_t slot = 0; slot <= slots; ++slot) {
            if (slot < slots && world.aliveMasks[slot].has(static_cast<uint8_t>(t))) {
                runStart = runLength == 0 ? slot : runStart;
                ++runLength;
            } else if (runLength > 0) {
                crc = ylHash_crc32(crc, records + runStart * size, runLength * size);
                runLength = 0;
            }
        }
    }
    return crc;
}

void InputRecordingSystem::compareWithJournal(const entity::World& world, int frame) {
    uint64_t size = 0;
    const uint8_t* recorded = m_journal ? m_journal->frameBytes(frame, &size) : nullptr;
    if (!recorded || !world.isEntityValid(trackedEntity)) {
        return;
    }
    uint64_t offset = 0;
    bool reported = false;
    forEachComponent(world, trackedEntity, [&](uint8_t type, const uint8_t* record, uint16_t recordSize) {
        // forEachComponent cannot be stopped early, so after a report the remaining calls return
        // here. The size test keeps the comparison inside the recorded bytes when the entity now
        // has more component data.
        if (reported || offset + recordSize > size) {
            return;
        }
        const uint8_t* expected = recorded + offset;
        offset += recordSize;
        for (uint16_t i = 0; i < recordSize; ++i) {
            if (record[i] != expected[i]) {
                reported = true;
                if (desyncCallback) {
                    // Only the first differing byte is reported. The mismatch is a local object,
                    // so the callback must copy what it wants to keep; i counts from the start of
                    // the component, not of the entity.
                    InputReplayMismatch mismatch{record, expected, i, type};
                    desyncCallback(&mismatch);
                }
                return;
            }
        }
    });
}

void InputRecordingSystem::preInputTick(entity::World& world) {
    if (m_mode != Replaying) {
        return;
    }
    if (!state) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "InputRecordingSystem has no input state");
    }
    int frame = static_cast<int>(m_replaying.frame);
    // The restore comes before the checksum, which would otherwise describe the world as it was
    // left and not the one the recording began with.
    if (frame == 0 && m_snapshotWorld) {
        world.restoreSnapshot(m_snapshot, nullptr);
    }
    uint32_t deltaCount = m_replay.deltas.count();
    if (checksumsOn && deltaCount > 0) {
        // After the last delta deltaIndex equals the count, and the clamp only keeps the access in
        // range: that delta's frame is already past, so the test below fails.
        uint32_t current =
            m_replaying.deltaIndex < deltaCount ? uint32_t(m_replaying.deltaIndex) : deltaCount - 1;
        const InputDelta& delta = m_replay.deltas[current];
        if (delta.frame == frame) {
            uint8_t checksum = static_cast<uint8_t>(worldChecksum(world, trackedEntity));
            // A replay loaded from a file has checksums of 0, but loading also clears the journal,
            // so compareWithJournal finds no bytes and reports nothing.
            if (journalOn && checksum != delta.checksum) {
                compareWithJournal(world, frame);
            }
        }
    }
    // Comes last because it advances both frame and deltaIndex, which the checks above read.
    m_replaying.replayInput(m_replay, *state);
}

void InputRecordingSystem::postInputTick(const entity::World& world) {
    if (m_mode != Recording) {
        return;
    }
    if (!state) {
        ylErr_callFatalHandler(__FILE__, __LINE__, "InputRecordingSystem has no input state");
    }
    int frame = static_cast<int>(m_recording.frame);
    if (frame == 0) {
        releaseSnapshot();
        // If no snapshot can be made, m_snapshotWorld stays null and a replay starts from the
        // world as it is.
        if (world.createSnapshot(m_snapshot, nullptr, nullptr)) {
            m_snapshotWorld = &world;
        }
        if (recordedCallback) {
            recordedCallback(m_replay, name);
        }
    }
    // A full replay records nothing more, checksums included.
    if (checksumsOn && !m_replay.isFull()) {
        if (journalOn) {
            if (!m_journal) {
                // Created on first use from m_allocator; init and the destructor free it there
                // with the same size.
                m_journal = static_cast<EntityJournal*>(
                    ylAllocator_alloc(m_allocator, sizeof(EntityJournal), alignof(EntityJournal)));
                new (m_journal) EntityJournal(m_allocator);
            }
            m_journal->addSnapshot(frame, trackedEntity, world);
        }
        uint8_t checksum = static_cast<uint8_t>(worldChecksum(world, trackedEntity));
        // With checksums on, a frame gets a delta even when no input changed. recordInput below
        // then fills in its counts and moves deltaIndex on, so the checksum has to be stored
        // first.
        if (m_recording.deltaIndex >= m_replay.deltas.count()) {
            m_replay.deltas.push_back(InputDelta{frame, 0, 0, 0, 0});
        }
        m_replay.deltas[static_cast<uint32_t>(m_recording.deltaIndex)].checksum = checksum;
    }
    // recordInput stands first in the condition so that it runs even without a callback. The
    // callback is called only when the frame added values, not for a checksum alone.
    if (m_recording.recordInput(m_replay, *state) && recordedCallback) {
        recordedCallback(m_replay, name);
    }
}

} // namespace yorla
