// Recordings of mapped input: per frame that changed something, a delta record
// and the value records of the actions that fired, the flags and the ranges
// that changed. InputRecordingState appends a frame of an InputState,
// InputReplayingState applies the next one back, and inputReplay_save and
// inputReplay_load move a recording through one serialized chunk. One thread
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/input_context.h"
#include "yl_core/byte_stream.h"
#include "yl_core/dynarray.h"
#include "yl_core/s11n.h"

namespace yorla {

struct InputDelta {
    int32_t frame;    // counted from the start of recording
    int8_t actions;   // value records of this frame, in this order: actions,
    int8_t flags;     // flags,
    int8_t ranges;    // ranges
    uint8_t checksum; // low byte of the recording system's world checksum; saved as padding (0)
};
static_assert(sizeof(InputDelta) == 8);

// Payload: an action's trigger count, a flag's bit value (0 cleared), a range's f32 bits.
struct InputValue {
    uint32_t index;
    uint32_t payload;
};
static_assert(sizeof(InputValue) == 8);

// {1 x i32, 3 x i8, 1 padding byte}: the checksum is not kept.
extern const PODDescription k_podInputDelta;

constexpr uint64_t k_inputReplayChunk = 0x172FA39ADE9290B9ull;

struct InputReplay {
    DynArray<InputDelta> deltas;
    DynArray<InputValue> values;

    // Null: the default allocator.
    explicit InputReplay(YlAllocator* allocator = nullptr) : deltas(allocator), values(allocator) {}

    // Room for bytes / 64 deltas, the rest of the bytes as values.
    void reserve(size_t bytes);
    // No free delta or fewer than 96 free values (one frame's most).
    bool isFull() const;
    void clear();
    // Releases both arrays and forgets the allocator.
    void dispose();
    // For arrays that hold no block.
    void setAllocator(YlAllocator* allocator);
};

struct InputRecordingState {
    uint64_t deltaIndex = 0; // the delta of the frame being recorded
    uint32_t flags = 0;      // as last recorded
    DynArray<float> ranges;  // as last recorded; entries not yet recorded count as 0
    uint32_t frame = 0;

    // Appends the state's changes as this frame; false, changing nothing, when
    // the replay is full, and when nothing changed (the frame still counts).
    bool recordInput(InputReplay& replay, const InputState& state);
};

struct InputReplayingState {
    uint64_t deltaIndex = 0; // the next delta to apply
    uint64_t valueIndex = 0;
    uint32_t frame = 0;

    // Applies the next delta once its frame has come (one per call, so a late
    // replay catches up a frame per call) and counts the frame. Trusts the
    // replay: its value records present and their indices below 32.
    void replayInput(const InputReplay& replay, InputState& state);
};

// One chunk: "numDeltas", "deltas", "numValues", "values" (each value one u64,
// index in the low 32 bits).
void inputReplay_save(ByteSink& sink, S11nToken& token, const InputReplay& replay);
// Reads the chunk into arrays of exactly the stored counts on the allocator
// (the arrays move to it when they are on another). False, with the replay
// empty and an error logged, unless both counts are within the bytes left in
// the source, every count is at least 0 and they add up to the values,
// frames strictly increase and every index is below 32. A chunk the encoding
// itself refuses stops the program.
bool inputReplay_load(ByteSource& source, S11nToken& token, InputReplay& replay, YlAllocator* allocator);

} // namespace yorla
