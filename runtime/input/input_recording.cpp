/*
 * Turns the per-frame changes of an InputState into delta and value records, plays them back, and
 * saves and loads them. recordInput and replayInput mirror each other: both walk actions, flags
 * and ranges in that order, and a delta holds only counts, so the position of a frame's values
 * follows from the deltas before it. replayInput checks neither counts nor indices, so
 * inputReplay_load passes what it read through replayFault first.
 */
#include "input/input_recording.h"

#include <cstddef>
#include <cstring>

#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

// The elements must follow the memory layout of InputDelta: 4 bytes of frame, three count bytes
// and the checksum byte as padding, 8 bytes in all.
const PODElement k_podInputDeltaElements[] = {
    {1, PODElement::Signed, 32},
    {3, PODElement::Signed, 8},
    {1, PODElement::Padding, 8},
};
const PODElement k_podInputValueElements[] = {{1, PODElement::Unsigned, 64}};
const PODDescription k_podInputValue = {1, k_podInputValueElements};

// The most value records one frame can add: 32 actions, 32 flags, 32 ranges.
constexpr uint32_t k_valuesPerFrame = 96;

uint32_t floatBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Slot numbers become shift amounts for a 32-bit word and indices that replayFault accepts only
// below 32, so larger counts are cut off here.
uint32_t atMostSlots(uint32_t count) {
    return count < k_inputStateSlots ? count : k_inputStateSlots;
}

} // namespace

const PODDescription k_podInputDelta = {3, k_podInputDeltaElements};

void InputReplay::reserve(size_t bytes) {
    // For 6400 bytes this gives 100 deltas, which take 800 bytes, and (6400 - 800) / 8 = 700
    // values.
    size_t deltaCount = bytes / 64;
    deltas.reserve(static_cast<uint32_t>(deltaCount));
    values.reserve(static_cast<uint32_t>((bytes - deltaCount * sizeof(InputDelta)) / sizeof(InputValue)));
}

bool InputReplay::isFull() const {
    // Asked once before a frame, so that the pushes within the frame stay inside the reserved
    // capacity. With 1000 value slots and 905 used, 95 are free and the replay counts as full.
    return deltas.count() == deltas.capacity() || values.capacity() - values.count() < k_valuesPerFrame;
}

void InputReplay::clear() {
    deltas.clear();
    values.clear();
}

void InputReplay::dispose() {
    deltas.dispose();
    values.dispose();
    // Only after both arrays have given back their blocks, which must return to the allocator they
    // came from.
    setAllocator(nullptr);
}

void InputReplay::setAllocator(YlAllocator* allocator) {
    *deltas.allocatorField() = allocator;
    *values.allocatorField() = allocator;
}

bool InputRecordingState::recordInput(InputReplay& replay, const InputState& state) {
    if (replay.isFull()) {
        return false;
    }
    uint32_t firstValue = replay.values.count();
    uint32_t actionCount = atMostSlots(state.actionCount);
    for (uint32_t a = 0; a < actionCount; ++a) {
        // Trigger counts are not compared with the previous frame: an action that fires once in
        // each of two frames gets a value in both.
        if (state.triggerCounts[a] != 0) {
            replay.values.push_back(InputValue{a, state.triggerCounts[a]});
        }
    }
    uint32_t afterActions = replay.values.count();
    for (uint32_t f = 0; f < k_inputStateSlots; ++f) {
        uint32_t bit = 1u << f;
        // With 0101 last recorded and 0110 now, bits 0 and 1 differ: the values are {0, 0} for the
        // cleared flag and {1, 2} for the set one. Flipping the bit in flags then brings it level
        // with the state.
        if ((state.flags ^ flags) & bit) {
            replay.values.push_back(InputValue{f, state.flags & bit});
            flags ^= bit;
        }
    }
    uint32_t afterFlags = replay.values.count();
    uint32_t rangeCount = atMostSlots(state.rangeCount);
    if (ranges.count() < rangeCount) {
        ranges.resize(rangeCount, 0.0f);
    }
    for (uint32_t r = 0; r < rangeCount; ++r) {
        // By bits: a replay then writes back exactly what was there (a sign of zero included).
        uint32_t bits = floatBits(state.ranges[r]);
        // Comparing floats with != would also report an unchanged NaN as a change in every frame.
        if (bits != floatBits(ranges[r])) {
            replay.values.push_back(InputValue{r, bits});
            ranges[r] = state.ranges[r];
        }
    }
    uint32_t afterRanges = replay.values.count();
    if (afterRanges != firstValue) {
        // A delta already at deltaIndex was pushed by postInputTick for its checksum; it is filled
        // in here instead of adding a second one for the same frame.
        if (deltaIndex >= replay.deltas.count()) {
            replay.deltas.push_back(InputDelta{static_cast<int32_t>(frame), 0, 0, 0, 0});
        }
        InputDelta& delta = replay.deltas[static_cast<uint32_t>(deltaIndex)];
        // Each count is the distance between two marks and at most 32, so it fits an int8_t. Marks
        // 10, 12, 13, 13 give 2 actions, 1 flag and 0 ranges.
        delta.actions = static_cast<int8_t>(afterActions - firstValue);
        delta.flags = static_cast<int8_t>(afterFlags - afterActions);
        delta.ranges = static_cast<int8_t>(afterRanges - afterFlags);
    }
    // The delta of this frame may also have come from the recording system's checksum.
    if (deltaIndex < replay.deltas.count()) {
        // A frame without changes or checksum has no delta, and deltaIndex then stays where the
        // next one will be pushed.
        ++deltaIndex;
    }
    ++frame;
    return afterRanges != firstValue;
}

void InputReplayingState::replayInput(const InputReplay& replay, InputState& state) {
    if (deltaIndex < replay.deltas.count()) {
        const InputDelta& delta = replay.deltas[static_cast<uint32_t>(deltaIndex)];
        // Both sides are widened to 64 bits, since comparing the unsigned frame with the signed
        // one directly would turn a negative frame into a huge number.
        if (static_cast<int64_t>(frame) >= delta.frame) {
            const InputValue* value = replay.values.data() + valueIndex;
            for (int i = 0; i < delta.actions; ++i, ++value) {
                state.triggerCounts[value->index] = static_cast<uint8_t>(value->payload);
            }
            for (int i = 0; i < delta.flags; ++i, ++value) {
                uint32_t bit = 1u << value->index;
                // The bit comes from the index; the payload only decides between setting and
                // clearing it.
                state.flags = value->payload ? state.flags | bit : state.flags & ~bit;
            }
            for (int i = 0; i < delta.ranges; ++i, ++value) {
                memcpy(&state.ranges[value->index], &value->payload, sizeof(float));
            }
            // The loops left value just past this frame's records, which is where the next delta's
            // values begin.
            valueIndex = static_cast<uint64_t>(value - replay.values.data());
            // True only for the last delta, so the message appears once; later calls just count
            // frames.
            if (++deltaIndex == replay.deltas.count()) {
                ylLog_format(0, YL_LOG_INFO, "Input replay finished");
            }
        }
    }
    ++frame;
}

void inputReplay_save(ByteSink& sink, S11nToken& token, const InputReplay& replay) {
    uint32_t marker = s11nChunkBegin(k_inputReplayChunk, sink, token);
    // Each count is written ahead of its array because the loader sizes the array from it before
    // reading the records.
    uint32_t deltaCount = replay.deltas.count();
    s11nIntArray(sink, token, &deltaCount, 1, sizeof(deltaCount), false, "numDeltas");
    token.writePOD(sink, replay.deltas.data(), deltaCount, k_podInputDelta, "deltas");
    uint32_t valueCount = replay.values.count();
    s11nIntArray(sink, token, &valueCount, 1, sizeof(valueCount), false, "numValues");
    token.writePOD(sink, replay.values.data(), valueCount, k_podInputValue, "values");
    s11nChunkEnd(marker, sink, token);
}

namespace {

// Why a loaded replay cannot be replayed, or null when it can. Also clears
// the checksums, which are not stored (text encodings leave them as they were).
const char* replayFault(InputReplay& replay) {
    // Passes over whole records as words, which the compiler can widen: loads
    // of long recordings then stay close to the cost of reading them.
    static_assert(offsetof(InputDelta, actions) == 4 && offsetof(InputDelta, checksum) == 7);
    uint8_t* records = reinterpret_cast<uint8_t*>(replay.deltas.data());
    uint32_t deltaCount = replay.deltas.count();
    uint64_t counted = 0;
    uint64_t signs = 0;
    // Read as a little-endian word, a delta has its frame in bits 0 to 31, actions from bit 32,
    // flags from 40, ranges from 48 and the checksum from 56. Counts 2, 1 and 0 add 3 to counted.
    for (uint32_t i = 0; i < deltaCount; ++i) {
        uint64_t word;
        memcpy(&word, records + 8 * uint64_t(i), 8);
        word &= 0x00FFFFFFFFFFFFFFull; // the checksum byte
        memcpy(records + 8 * uint64_t(i), &word, 8);
        signs |= word;
        counted += ((word >> 32) & 0xFF) + ((word >> 40) & 0xFF) + ((word >> 48) & 0xFF);
    }
    uint32_t disorder = 0;
    const InputDelta* deltas = replay.deltas.data();
    for (uint32_t i = 1; i < deltaCount; ++i) {
        disorder |= uint32_t(deltas[i].frame <= deltas[i - 1].frame);
    }
    // The mask picks bits 39, 47 and 55, the sign bits of the three counts. This test comes before
    // the sum is used, because the loop adds a count of -1 as 255.
    bool negative = (signs & 0x0080808000000000ull) != 0;
    bool disordered = disorder != 0;
    if (negative) {
        return "a negative count";
    }
    if (disordered) {
        return "frames out of order";
    }
    if (counted != uint64_t(replay.values.count())) {
        return "counts that do not add up to the values";
    }
    // Every index below 32 exactly when no index has a bit from 5 up.
    uint64_t indexBits = 0;
    const uint8_t* values = reinterpret_cast<const uint8_t*>(replay.values.data());
    for (uint32_t i = 0, n = replay.values.count(); i < n; ++i) {
        uint64_t word;
        memcpy(&word, values + 8 * uint64_t(i), 8);
        // Indices 3 and 28 combine to 31 and pass, while a single 32 sets bit 5 and is refused.
        // The payloads gather in the upper half, which the mask below drops.
        indexBits |= word;
    }
    indexBits &= 0xFFFFFFFFull;
    return indexBits >= k_inputStateSlots ? "an index above 31" : nullptr;
}

// The count just read, refused when the source cannot hold that many records.
bool readCount(ByteSource& source, S11nToken& token, uint32_t* count) {
    s11nIntArray(source, token, count, 1, sizeof(*count), false);
    // Bounds the resize that follows: with 100 bytes left, a count of 101 is refused before memory
    // is requested for it.
    return static_cast<int64_t>(*count) <= source.size() - source.position;
}

} // namespace

bool inputReplay_load(ByteSource& source, S11nToken& token, InputReplay& replay, YlAllocator* allocator) {
    uint32_t marker = s11nChunkBegin(source, token, k_inputReplayChunk);
    replay.clear();
    // Arrays already on the allocator keep their blocks.
    YlAllocator* wanted = allocator ? allocator : ylMemory_defaultAllocator();
    // setAllocator may only be used on arrays without a block, so blocks from another allocator
    // are released first.
    if ((replay.deltas.capacity() > 0 && replay.deltas.allocator() != wanted) ||
        (replay.values.capacity() > 0 && replay.values.allocator() != wanted)) {
        replay.dispose();
    }
    replay.setAllocator(wanted);
    const char* fault = nullptr;
    uint32_t deltaCount = 0;
    uint32_t valueCount = 0;
    if (!readCount(source, token, &deltaCount)) {
        fault = "more deltas than bytes";
    } else {
        replay.deltas.resize(deltaCount);
        token.readPOD(source, replay.deltas.data(), deltaCount, k_podInputDelta);
        if (!readCount(source, token, &valueCount)) {
            fault = "more values than bytes";
        } else {
            replay.values.resize(valueCount);
            token.readPOD(source, replay.values.data(), valueCount, k_podInputValue);
            s11nChunkEnd(marker, source, token);
            fault = replayFault(replay);
        }
    }
    if (fault) {
        ylLog_format(0, YL_LOG_ERROR, "Input replay refused: %s (%u deltas, %u values)", fault, deltaCount,
                     valueCount);
        // Leaves no partly read or refused records behind for a caller that goes on to use the
        // replay.
        replay.clear();
        return false;
    }
    return true;
}

} // namespace yorla
