// libFuzzer target: input recordings, loaded, replayed to their last frame,
// and saved and loaded again to the same records.
#include <cstring>

#include "fuzz_support.h"
#include "input/input_recording.h"
#include "yl_core/s11n_binary.h"

using namespace yorla;

// Records six frames that differ from one another: the trigger count goes to slots 0, 1, 2, 3, 0,
// 1, the flags run 0, 1, 2, 3, 0, 1, and range 1 climbs from 0 to 2.5 in steps of 0.5.
void ylfuzz::writeSeeds() {
    InputReplay replay;
    InputRecordingState recording;
    InputState state;
    state.actionCount = 4;
    state.rangeCount = 2;
    for (int frame = 0; frame < 6; ++frame) {
        state.resetActions();
        state.triggerCounts[frame % 4] = uint8_t(frame + 1);
        state.flags = frame & 3;
        state.ranges[1] = float(frame) * 0.5f;
        recording.recordInput(replay, state);
    }
    StringSink sink;
    BinaryS11nToken token;
    inputReplay_save(sink, token, replay);
    ylfuzz::writeSeed("recording.bin", sink);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BufferedSource source(data, int64_t(size));
    BinaryS11nToken token;
    InputReplay replay;
    if (!ylfuzz::accepted([&] { return inputReplay_load(source, token, replay, nullptr); })) {
        return 0;
    }
    InputReplayingState replaying;
    InputState state;
    state.actionCount = k_inputStateSlots;
    state.rangeCount = k_inputStateSlots;
    // Without deltas the bound is 0, so an empty recording is still replayed for one frame.
    int32_t last = replay.deltas.count() ? replay.deltas[replay.deltas.count() - 1].frame : 0;
    // The counter has 64 bits because a loaded frame number can be the largest int32, which a
    // 32-bit counter could not step past. The cap bounds the work of one input.
    for (int64_t frame = 0; frame <= last && frame < 100000; ++frame) {
        replaying.replayInput(replay, state);
    }
    StringSink sink;
    inputReplay_save(sink, token, replay);
    BufferedSource again(sink.string().data, int64_t(sink.string().size));
    InputReplay copy;
    // The counts are compared before memcmp, so it reads equal lengths on both sides.
    if (!inputReplay_load(again, token, copy, nullptr) || copy.deltas.count() != replay.deltas.count() ||
        copy.values.count() != replay.values.count() ||
        (replay.values.count() &&
         memcmp(copy.values.data(), replay.values.data(), replay.values.count() * sizeof(InputValue)) != 0)) {
        __builtin_trap();
    }
    return 0;
}
