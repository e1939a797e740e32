// Recordings of mapped input: what a frame appends, replaying it back, full
// replays, the chunk in every encoding and the refusal of replays that would
// lead a replay outside its arrays.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fatal_capture.h"
#include "input/input_recording.h"
#include "log_test_support.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/s11n_text.h"

using namespace yorla;

// Found by argument lookup from the standard algorithms.
namespace yorla {
// Compares the checksum along with the other fields, so tests of loaded replays must clear it in
// what they expect. Padding bytes would count too if a new field brought any in.
bool operator==(const InputDelta& a, const InputDelta& b) {
    return memcmp(&a, &b, sizeof(a)) == 0;
}
// Range payloads are float bits, so this tells -0.0 from 0.0.
bool operator==(const InputValue& a, const InputValue& b) {
    return a.index == b.index && a.payload == b.payload;
}
// Lets a failed expectation print the delta. The int casts matter because a one-byte integer would
// otherwise be streamed as a character.
std::ostream& operator<<(std::ostream& out, const InputDelta& d) {
    return out << "{" << d.frame << " " << int(d.actions) << " " << int(d.flags) << " " << int(d.ranges)
               << " " << int(d.checksum) << "}";
}
std::ostream& operator<<(std::ostream& out, const InputValue& v) {
    return out << "{" << v.index << " " << v.payload << "}";
}

} // namespace yorla

namespace {

// Copies the bits instead of converting the value: 0.5f gives 0x3F000000. memcpy does this without
// breaking the aliasing rules, as a pointer cast would.
uint32_t bitsOf(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// What a script sets in one frame: trigger counts, the whole flag word, ranges.
struct FrameInput {
    // Indices left out keep the value they have in a new InputState.
    std::map<int, int> actions;
    uint32_t flags;
    std::map<int, float> ranges;
};

struct RecordingScenario {
    const char* name;
    std::vector<FrameInput> frames;
    std::vector<InputDelta> deltas; // expected, written out by hand
    // One flat list for all deltas: each delta takes as many values as its three counts add up to,
    // starting where the delta before it stopped.
    std::vector<InputValue> values;
};

// The state the script describes for a frame, with 8 actions and 4 ranges valid.
InputState stateOf(const FrameInput& input) {
    InputState state;
    state.actionCount = 8;
    state.rangeCount = 4;
    for (auto [a, n] : input.actions) {
        // The cast keeps 8 bits, so a script's count must stay within 0 to 255.
        state.triggerCounts[a] = uint8_t(n);
    }
    state.flags = input.flags;
    for (auto [r, v] : input.ranges) {
        state.ranges[r] = v;
    }
    return state;
}

template <class T> std::vector<T> vectorOf(const DynArray<T>& array) {
    return std::vector<T>(array.begin(), array.end());
}

TEST(InputRecording, FramesRecordOnlyWhatChangedAndReplayBack) {
    const float half = 0.5f;
    // In the last scenario frame 0 raises flags 0 and 31, and each payload is the flag's bit in
    // the word: 1 and 0x80000000. In frame 1 only flag 0 changes, giving {0, 0}. Action 0 stops
    // firing without leaving a value, as only counts above 0 are recorded. Range 0 goes from 0.0
    // to -0.0 and is recorded, so ranges are compared by their bits.
    const std::vector<RecordingScenario> scenarios = {
        {"action 3 fired twice", {{{}, 0, {}}, {{{3, 2}}, 0, {}}}, {{1, 1, 0, 0, 0}}, {{3, 2}}},
        {"flag on in frame 5, off in frame 9",
         {{{}, 0, {}},
          {{}, 0, {}},
          {{}, 0, {}},
          {{}, 0, {}},
          {{}, 0, {}},
          {{}, 4, {}},
          {{}, 4, {}},
          {{}, 4, {}},
          {{}, 4, {}},
          {{}, 0, {}},
          {{}, 0, {}}},
         {{5, 0, 1, 0, 0}, {9, 0, 1, 0, 0}},
         {{2, 4}, {2, 0}}},
        {"a range kept at 0 is never recorded, one moved to 0.5 once",
         {{{}, 0, {{1, 0.0f}, {2, half}}}, {{}, 0, {{1, 0.0f}, {2, half}}}},
         {{0, 0, 0, 1, 0}},
         {{2, bitsOf(half)}}},
        {"actions, flags and ranges of one frame in that order",
         {{{{0, 1}, {7, 255}}, 0x80000001u, {{3, -1.25f}}},
          {{{7, 1}}, 0x80000000u, {{3, -1.25f}, {0, -0.0f}}}},
         {{0, 2, 2, 1, 0}, {1, 1, 1, 1, 0}},
         {{0, 1},
          {7, 255},
          {0, 1},
          {31, 0x80000000u},
          {3, bitsOf(-1.25f)},
          {7, 1},
          {0, 0},
          {0, bitsOf(-0.0f)}}},
    };
    for (const RecordingScenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        InputReplay replay;
        // A replay without room counts as full and would record nothing. 6400 bytes make room for
        // 100 deltas and 700 values.
        replay.reserve(64 * 100);
        InputRecordingState recording;
        RecordingSlot log(0); // keeps "Input replay finished" off the console
        for (const FrameInput& frame : s.frames) {
            InputState state = stateOf(frame);
            bool changed = recording.recordInput(replay, state);
            // The result must be true just when this frame appended a delta. recordInput has
            // already moved on to the next frame, hence frame - 1; the count is tested first
            // because back() needs an element.
            EXPECT_EQ(changed,
                      replay.deltas.count() > 0 && replay.deltas.back().frame == int(recording.frame - 1));
        }
        EXPECT_EQ(recording.frame, s.frames.size());
        EXPECT_EQ(vectorOf(replay.deltas), s.deltas);
        EXPECT_EQ(vectorOf(replay.values), s.values);

        // Replaying into a state cleared of actions each frame, as the mapper does, gives the script back.
        InputState replayed;
        // One state serves all frames: flags and ranges must carry over, since a delta holds only
        // their changes.
        replayed.actionCount = 8;
        replayed.rangeCount = 4;
        InputReplayingState replaying;
        for (size_t f = 0; f < s.frames.size(); ++f) {
            // Must come before replayInput. Recordings hold no return to a count of 0, so without
            // the reset action 0 of the last scenario would still read 1 in frame 1.
            replayed.resetActions();
            replaying.replayInput(replay, replayed);
            InputState expected = stateOf(s.frames[f]);
            EXPECT_EQ(memcmp(replayed.triggerCounts, expected.triggerCounts, sizeof(expected.triggerCounts)),
                      0)
                << f;
            EXPECT_EQ(replayed.flags, expected.flags) << f;
            EXPECT_EQ(memcmp(replayed.ranges, expected.ranges, sizeof(expected.ranges)), 0) << f;
        }
        replay.dispose();
        recording.ranges.dispose();
    }
}

TEST(InputRecording, ReplayWaitsForItsFrameAndCatchesUpOneFramePerCall) {
    InputReplay replay;
    // Each delta takes one value: frame 4 sets action 2 to 7 and frame 6 sets it to 9. The first
    // four calls are frames 0 to 3 and change nothing; the fifth reaches frame 4.
    replay.deltas.push_back({4, 1, 0, 0, 0});
    replay.deltas.push_back({6, 1, 0, 0, 0});
    replay.values.push_back({2, 7});
    replay.values.push_back({2, 9});
    InputState state;
    InputReplayingState replaying;
    RecordingSlot log(0);
    for (int call = 0; call < 4; ++call) {
        replaying.replayInput(replay, state);
        EXPECT_EQ(state.triggerCounts[2], 0) << call;
    }
    replaying.replayInput(replay, state);
    EXPECT_EQ(state.triggerCounts[2], 7);
    EXPECT_TRUE(log.recorder.messages().empty());

    // Late by ten frames: one delta per call still.
    InputState late;
    InputReplayingState behind;
    // Both deltas are now overdue, yet frame 10 applies just the first and frame 11 the second.
    // The message comes with the last delta and is not repeated by later calls.
    behind.frame = 10;
    behind.replayInput(replay, late);
    EXPECT_EQ(late.triggerCounts[2], 7);
    EXPECT_EQ(behind.deltaIndex, 1u);
    EXPECT_EQ(log.recorder.messages(), std::vector<std::string>{});
    behind.replayInput(replay, late);
    EXPECT_EQ(late.triggerCounts[2], 9);
    EXPECT_EQ(behind.frame, 12u);
    EXPECT_EQ(log.recorder.messages(), std::vector<std::string>{"Input replay finished"});
    behind.replayInput(replay, late); // nothing left: counts the frame only
    EXPECT_EQ(behind.valueIndex, 2u);
    EXPECT_EQ(log.recorder.messages().size(), 1u);
    replay.dispose();
}

TEST(InputRecording, AFullReplayRecordsNothing) {
    InputReplay replay;
    replay.reserve(6400);
    ASSERT_EQ(replay.deltas.capacity(), 100u);
    ASSERT_EQ(replay.values.capacity(), 700u);
    EXPECT_FALSE(replay.isFull());
    // 604 values used leave 96 free, which is still enough; 605 leave 95 and the replay is full.
    // Loading accepts indices up to 31, and 32 each of actions, flags and ranges make 96 values in
    // one frame.
    replay.values.resize(700 - 96);
    EXPECT_FALSE(replay.isFull());
    replay.values.resize(700 - 95);
    EXPECT_TRUE(replay.isFull());

    InputState state;
    state.actionCount = 1;
    state.triggerCounts[0] = 1;
    InputRecordingState recording;
    // The action fired, but a full replay refuses the whole frame: no part of it is appended and
    // the frame number stays where it was.
    EXPECT_FALSE(recording.recordInput(replay, state));
    EXPECT_EQ(recording.frame, 0u);
    EXPECT_EQ(replay.values.count(), 605u);
    EXPECT_TRUE(replay.deltas.empty());

    // The other limit: no values in use, but all 100 deltas taken.
    replay.values.clear();
    replay.deltas.resize(100);
    EXPECT_TRUE(replay.isFull());
    EXPECT_FALSE(recording.recordInput(replay, state));
    EXPECT_EQ(replay.values.count(), 0u);
    replay.dispose();
}

// The text encoding with a chunk start of the identifier in decimal and each
// array on a line of its own.
class PlainTextToken : public TextS11nToken {
public:
    void writePOD(ByteSink& sink, const void* records, uint64_t count, const PODDescription& description,
                  const char* name) override {
        TextS11nToken::writePOD(sink, records, count, description, name);
        sink.write("\n", 1);
    }
    // Replays hold no strings, so a call here means the format has changed, and the test fails.
    uint64_t readString(ByteSource&, char*, uint64_t) override {
        ADD_FAILURE() << "no strings here";
        return 0;
    }
    void writeString(ByteSink&, const char*, uint32_t, const char*) override {
        ADD_FAILURE() << "no strings here";
    }
    // Builds the number digit by digit up to the newline: "12" gives 1, then 1 * 10 + 2. It
    // expects digits only, as writeChunkStart writes them.
    uint32_t readChunkStart(ByteSource& source, uint64_t& identifier) override {
        uint32_t marker = uint32_t(source.position);
        identifier = 0;
        char c;
        while (source.readBlock(&c, 1) == 1 && c != '\n') {
            identifier = identifier * 10 + uint64_t(c - '0');
        }
        return marker;
    }
    // Leaves the newline from writeChunkEnd unread, so a source should hold a single chunk.
    void readChunkEnd(ByteSource&, uint32_t) override {}
    uint32_t writeChunkStart(ByteSink& sink, uint64_t identifier) override {
        uint32_t marker = uint32_t(sink.position);
        std::string text = std::to_string(identifier) + "\n";
        sink.write(text.data(), text.size());
        return marker;
    }
    void writeChunkEnd(ByteSink& sink, uint32_t) override { sink.write("\n", 1); }
};

std::string saved(const InputReplay& replay, S11nToken& token) {
    StringSink sink;
    inputReplay_save(sink, token, replay);
    // The copy has to be made before dispose. Passing the size keeps the zero bytes of the binary
    // encoding, where a plain C string would end.
    std::string bytes(sink.string().data, sink.string().size);
    sink.dispose();
    return bytes;
}

bool load(const std::string& bytes, S11nToken& token, InputReplay& replay) {
    BufferedSource source(bytes.data(), int64_t(bytes.size()));
    return inputReplay_load(source, token, replay, nullptr);
}

// Lowest byte first: le(0x1234, 4) gives 34 12 00 00. At most 8 bytes, since a shift by 64 is
// undefined.
std::string le(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out.push_back(char(uint8_t(value >> (8 * i))));
    }
    return out;
}

// The binary chunk written out by hand.
std::string binaryChunk(const std::vector<InputDelta>& deltas, const std::vector<InputValue>& values,
                        int64_t valueCount = -1) {
    // The layout is an 8-byte identifier, a 4-byte delta count, 8 bytes per delta, a 4-byte value
    // count and 8 bytes per value. Three deltas and five values make 8 + 4 + 24 + 4 + 40 = 80
    // bytes. The last byte of a delta is written as 0 whatever its checksum.
    std::string out = le(k_inputReplayChunk, 8) + le(deltas.size(), 4);
    for (const InputDelta& d : deltas) {
        out += le(uint32_t(d.frame), 4) + le(uint8_t(d.actions), 1) + le(uint8_t(d.flags), 1) +
               le(uint8_t(d.ranges), 1) + le(0, 1);
    }
    // A valueCount of 0 or more replaces the real size, so a test can claim values that are not
    // there.
    out += le(valueCount < 0 ? values.size() : uint64_t(valueCount), 4);
    for (const InputValue& v : values) {
        out += le(v.index, 4) + le(v.payload, 4);
    }
    return out;
}

TEST(InputRecording, RoundTripsInEveryEncoding) {
    InputReplay replay;
    // The counts must add up to the five values: two for frame 0, two for frame 3 and one for
    // frame 70000, a number that needs more than 16 bits. The checksums are set to show that they
    // do not survive saving.
    const std::vector<InputDelta> deltas = {{0, 1, 1, 0, 0xAB}, {3, 0, 0, 2, 0x11}, {70000, 1, 0, 0, 0}};
    const std::vector<InputValue> values = {
        {5, 3}, {9, 512}, {0, bitsOf(0.1f)}, {31, bitsOf(-32768.0f)}, {1, 255}};
    replay.deltas.assign(deltas.data(), deltas.data() + deltas.size());
    replay.values.assign(values.data(), values.data() + values.size());
    std::vector<InputDelta> withoutChecksums = deltas;
    for (InputDelta& d : withoutChecksums) {
        d.checksum = 0;
    }

    BinaryS11nToken binary;
    PlainTextToken text;
    JSONS11nToken json;
    const struct {
        const char* name;
        S11nToken* token;
    } encodings[] = {{"binary", &binary}, {"text", &text}, {"JSON", &json}};
    for (const auto& e : encodings) {
        SCOPED_TRACE(e.name);
        std::string bytes = saved(replay, *e.token);
        InputReplay loaded;
        loaded.deltas.push_back({1, 1, 1, 1, 0x77}); // garbage that must go
        ASSERT_TRUE(load(bytes, *e.token, loaded));
        EXPECT_EQ(vectorOf(loaded.deltas), withoutChecksums);
        EXPECT_EQ(vectorOf(loaded.values), values);
        // The loaded replay has checksums of 0 and the saved one did not, so equal bytes show that
        // saving leaves the checksums' values out.
        EXPECT_EQ(saved(loaded, *e.token), bytes);
        loaded.dispose();

        InputReplay empty, loadedEmpty;
        std::string emptyBytes = saved(empty, *e.token);
        ASSERT_TRUE(load(emptyBytes, *e.token, loadedEmpty));
        EXPECT_TRUE(loadedEmpty.deltas.empty() && loadedEmpty.values.empty());
        loadedEmpty.dispose();
    }
    EXPECT_EQ(saved(replay, binary), binaryChunk(deltas, values));
    replay.dispose();
}

TEST(InputRecording, LoadingRefusesReplaysThatWouldReadOrWriteOutsideTheArrays) {
    // Each case breaks one rule: indices stay below 32, counts are not negative and add up exactly
    // to the values, and frames strictly increase. The huge cases are 60 bytes long but claim
    // 0x10000000 records; at 8 bytes each that would be 2 GiB.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"action index 40", binaryChunk({{0, 1, 0, 0, 0}}, {{40, 1}})},
        {"range index 32", binaryChunk({{0, 0, 0, 1, 0}}, {{32, 1}})},
        {"negative count", binaryChunk({{0, 2, -1, 0, 0}}, {{1, 1}})},
        {"counts past the values", binaryChunk({{0, 1, 0, 0, 0}, {2, 0, 1, 0, 0}}, {{1, 1}})},
        {"counts short of the values", binaryChunk({{0, 1, 0, 0, 0}}, {{1, 1}, {2, 2}})},
        {"equal frames", binaryChunk({{3, 1, 0, 0, 0}, {3, 1, 0, 0, 0}}, {{1, 1}, {2, 2}})},
        {"frames going back", binaryChunk({{3, 1, 0, 0, 0}, {2, 1, 0, 0, 0}}, {{1, 1}, {2, 2}})},
        {"huge value count in 60 bytes",
         binaryChunk({{0, 1, 0, 0, 0}}, {}, 0x10000000) + std::string(36, '\0')},
        {"huge delta count", le(k_inputReplayChunk, 8) + le(0x10000000, 4) + std::string(48, '\0')},
    };
    BinaryS11nToken binary;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputReplay replay;
        RecordingSlot log(0, YL_LOG_ERROR);
        EXPECT_FALSE(load(c.bytes, binary, replay));
        EXPECT_TRUE(replay.deltas.empty());
        EXPECT_TRUE(replay.values.empty());
        ASSERT_EQ(log.recorder.messages().size(), 1u);
        // With position 0, rfind matches only at the very start, so this tests the prefix and
        // leaves the reason after it open.
        EXPECT_EQ(log.recorder.messages()[0].rfind("Input replay refused: ", 0), 0u);
        replay.dispose();
    }
    // The same bytes with sound values load.
    InputReplay replay;
    // Index 31 is the highest allowed, for actions and ranges alike, and gaps between frames are
    // fine.
    EXPECT_TRUE(load(binaryChunk({{0, 1, 0, 0, 0}, {2, 0, 0, 1, 0}}, {{31, 1}, {31, 2}}), binary, replay));
    EXPECT_EQ(replay.values.count(), 2u);
    replay.dispose();

    // Apart from its identifier this is a well-formed empty replay. A wrong chunk type is raised
    // as a data error, while the cases above make the load return false.
    std::string otherChunk = le(0x1234, 8) + le(0, 4) + le(0, 4);
    EXPECT_DATA_ERROR(
        {
            InputReplay other;
            load(otherChunk, binary, other);
        },
        "Unexpected chunk type, expected=.*, actual=.*");
}

} // namespace
