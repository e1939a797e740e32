// 100,000 frames of scripted input (11 actions, about two firing a frame; 7
// ranges changing on one frame in four): recorded into a replay and replayed
// into a state, beside copying the whole 244-byte InputState per frame; the
// recording's binary chunk loaded with inputReplay_load beside one read of
// the same bytes. Counters: the recording's bytes against 244 x frames.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../bench_main.h"
#include "input/input_recording.h"
#include "yl_core/s11n_binary.h"
#include "yl_runtime/yl_log.h"

using namespace yorla;

namespace {

constexpr int k_frames = 100000;
constexpr uint32_t k_actions = 11;
constexpr uint32_t k_ranges = 7;

// The script: what the mapper would leave in the state each frame.
const std::vector<InputState>& script() {
    static const std::vector<InputState> states = [] {
        std::vector<InputState> built(k_frames);
        for (int f = 0; f < k_frames; ++f) {
            InputState& state = built[f];
            state.actionCount = k_actions;
            state.rangeCount = k_ranges;
            for (uint32_t a = 0; a < k_actions; ++a) {
                // An action fires on every fifth frame, offset by its index. Frame 0 fires actions
                // 0, 5 and 10 with counts 1, 3 and 2; frame 1 fires only 4 and 9.
                state.triggerCounts[a] = (f + a) % 5 == 0 ? uint8_t(1 + a % 3) : 0;
            }
            // The flags switch between two values every 60 frames, so they stay the same over long
            // stretches.
            state.flags = (f / 60) % 2 ? 0x5u : 0x1u;
            for (uint32_t r = 0; r < k_ranges; ++r) {
                // The integer division holds all ranges still for four frames and then changes
                // them together. Range 2 is 1.0 in frames 0 to 3 and 4.5 in frames 4 to 7.
                state.ranges[r] = float((f / 4) * 7 + r) * 0.5f;
            }
        }
        return built;
    }();
    return states;
}

// Room for every frame's most: a delta and 96 values.
constexpr size_t k_replayBytes = size_t(k_frames) * 64 + size_t(k_frames) * 8 * 40;

// Appends the whole script to the replay, so a caller that reuses one must clear it first. The
// recording state is carried from frame to frame and starts fresh on each call; its ranges are
// disposed by hand at the end.
void recordScript(InputReplay& replay) {
    InputRecordingState recording;
    for (const InputState& state : script()) {
        recording.recordInput(replay, state);
    }
    recording.ranges.dispose();
}

void record(benchmark::State& bench) {
    InputReplay replay;
    // 100,000 x (64 + 320) is 38,400,000, asked for before timing starts. Each iteration then
    // clears and refills the same replay.
    replay.reserve(k_replayBytes);
    for (auto _ : bench) {
        replay.clear();
        recordScript(replay);
        benchmark::DoNotOptimize(replay.values.data());
    }
    // Read after the loop, when the replay still holds the last iteration's recording. Deltas and
    // values are both counted as 8 bytes each.
    double bytes = double(replay.deltas.count() + replay.values.count()) * 8.0;
    bench.counters["recordingBytes"] = bytes;
    // A fraction of the full states' size: 0.1 would mean that the recording takes a tenth of the
    // space.
    bench.counters["ofFullStates"] = bytes / (double(sizeof(InputState)) * k_frames);
    bench.SetItemsProcessed(int64_t(bench.iterations()) * k_frames);
    replay.dispose();
}

void replay(benchmark::State& bench) {
    InputReplay replay;
    replay.reserve(k_replayBytes);
    recordScript(replay);
    InputState target;
    // The counts are set to those the script was recorded with, since the replay is made for a
    // state of that shape.
    target.actionCount = k_actions;
    target.rangeCount = k_ranges;
    uint64_t check = 0;
    for (auto _ : bench) {
        // A new replaying state in each iteration starts again at the first frame, while the
        // recording itself is reused.
        InputReplayingState replaying;
        for (int f = 0; f < k_frames; ++f) {
            target.resetActions(); // the mapper's start of frame
            replaying.replayInput(replay, target);
            benchmark::DoNotOptimize(&target);
            // Reading one count per frame makes the result depend on the replayed state; the
            // copying benchmark does the same, so both pay for it.
            check += target.triggerCounts[f % k_actions];
        }
    }
    benchmark::DoNotOptimize(check);
    bench.SetItemsProcessed(int64_t(bench.iterations()) * k_frames);
    replay.dispose();
}

void copyWholeStates(benchmark::State& bench) {
    const std::vector<InputState>& states = script();
    InputState target;
    uint64_t check = 0;
    for (auto _ : bench) {
        for (int f = 0; f < k_frames; ++f) {
            // The cast to void pointer keeps compilers from warning about a raw copy onto a class
            // type.
            memcpy(static_cast<void*>(&target), &states[f], sizeof(InputState));
            benchmark::DoNotOptimize(&target);
            check += target.triggerCounts[f % k_actions];
        }
    }
    benchmark::DoNotOptimize(check);
    bench.SetItemsProcessed(int64_t(bench.iterations()) * k_frames);
}

struct SavedRecording {
    std::vector<uint8_t> bytes;

    SavedRecording() {
        InputReplay replay;
        replay.reserve(k_replayBytes);
        recordScript(replay);
        StringSink sink;
        BinaryS11nToken token;
        inputReplay_save(sink, token, replay);
        // The bytes are copied out before the sink is disposed, because the string belongs to the
        // sink.
        bytes.assign(sink.string().data, sink.string().data + sink.string().size);
        sink.dispose();
        replay.dispose();
    }
};

const SavedRecording& saved() {
    // Recorded and saved on the first call only. Both users call this before their loop, so that
    // work is not timed.
    static const SavedRecording recording;
    return recording;
}

void loadBinary(benchmark::State& bench) {
    const std::vector<uint8_t>& bytes = saved().bytes;
    BinaryS11nToken token;
    InputReplay replay;
    for (auto _ : bench) {
        // Reading moves the source forward, so each iteration needs a new one to start at the
        // first byte.
        BufferedSource source(bytes.data(), int64_t(bytes.size()));
        bool ok = inputReplay_load(source, token, replay, nullptr);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(replay.values.data());
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * int64_t(bytes.size()));
    replay.dispose();
}

void readSameBytes(benchmark::State& bench) {
    const std::vector<uint8_t>& bytes = saved().bytes;
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : bench) {
        BufferedSource source(bytes.data(), int64_t(bytes.size()));
        source.read(copy.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * int64_t(bytes.size()));
}

BENCHMARK(record)->Unit(benchmark::kMicrosecond);
BENCHMARK(replay)->Unit(benchmark::kMicrosecond);
BENCHMARK(copyWholeStates)->Unit(benchmark::kMicrosecond);
BENCHMARK(loadBinary)->Unit(benchmark::kMicrosecond);
BENCHMARK(readSameBytes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The lambda receives the benchmark run as a callable and has to call it, or nothing is
    // measured. Setup that the run depends on goes before that call.
    return ylBench_main(argc, argv, [](auto run) {
        ylLog_setLevel(0, YL_LOG_WARNING); // "Input replay finished" once per replayed iteration
        run();
    });
}
