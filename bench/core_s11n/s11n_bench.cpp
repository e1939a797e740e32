// Interning a million names against absl::flat_hash_set<std::string_view>
// holding copies in an arena, reading a million 20-byte records with the
// binary token against memcpy, and writing a million numbers with the JSON
// token against RapidJSON's writer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../bench_main.h"
#include "absl/container/flat_hash_set.h"
#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"
#include "yl_core/s11n_binary.h"
#include "yl_core/s11n_text.h"
#include "yl_core/string_interner.h"

namespace {

// Times string interning, binary record reading and JSON number writing, each beside a library
// counterpart working on the same input. Names, record bytes and numbers are generated on first
// use from fixed seeds or a fixed pattern and then kept in static storage, and the benchmarks
// fetch them before their timed loops. copyRecords, jsonWrite and rapidjsonWrite hold the loops
// and the throughput counts, while the benchmarks pass in the copy, the element description or the
// writer call that differs.
constexpr int k_calls = 1000000;

// `distinct` names of 10 to 40 bytes, and k_calls picks among them.
struct Names {
    std::vector<std::string> texts;
    std::vector<uint32_t> picks;
};

// Builds the set for a given count once and finds it again by the number of its texts. The sets
// are held by pointer, so a returned reference stays valid when `made` grows.
const Names& names(int distinct) {
    static std::vector<std::unique_ptr<Names>> made;
    for (const auto& n : made) {
        if (int(n->texts.size()) == distinct) {
            return *n;
        }
    }
    auto n = std::make_unique<Names>();
    std::mt19937 random{uint32_t(distinct)};
    for (int i = 0; i < distinct; ++i) {
        // The index makes each name unique whatever letters follow it: 7 gives n7_ and then random
        // letters.
        std::string text = std::to_string(i);
        text.insert(text.begin(), 'n');
        text.push_back('_');
        // The remainder is 0 to 30, hence 10 to 40 bytes. The longest prefix in use, n99999_, has
        // 7 characters, so every name gets some random letters.
        size_t length = 10 + random() % 31;
        while (text.size() < length) {
            text.push_back(char('a' + random() % 26));
        }
        n->texts.push_back(text);
    }
    for (int i = 0; i < k_calls; ++i) {
        n->picks.push_back(uint32_t(random() % uint32_t(distinct)));
    }
    made.push_back(std::move(n));
    return *made.back();
}

void BM_InternerIntern(benchmark::State& state) {
    const Names& n = names(int(state.range(0)));
    for (auto _ : state) {
        // A new interner per iteration means that the first pick of a name inserts it and later
        // ones find it. With 2,000 names each is picked about 500 times, with 100,000 only about
        // 10 times, so insertion weighs far more there.
        yorla::StringInterner interner(ylMemory_defaultAllocator());
        for (uint32_t pick : n.picks) {
            const std::string& text = n.texts[pick];
            benchmark::DoNotOptimize(interner.intern(text.data(), uint64_t(text.size())));
        }
    }
    state.SetItemsProcessed(state.iterations() * k_calls);
}
BENCHMARK(BM_InternerIntern)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Copies with a NUL, bump-allocated from 64 KiB blocks.
class Arena {
public:
    // The returned view stays valid as long as the arena, since blocks are neither moved nor freed
    // before it goes. A text and its NUL must fit in one block; the unused end of a full block is
    // left behind.
    std::string_view copy(std::string_view text) {
        if (m_used + text.size() + 1 > k_block) {
            m_blocks.push_back(std::make_unique<char[]>(k_block));
            m_used = 0;
        }
        char* at = m_blocks.back().get() + m_used;
        memcpy(at, text.data(), text.size());
        at[text.size()] = 0;
        m_used += text.size() + 1;
        return std::string_view(at, text.size());
    }

private:
    static constexpr size_t k_block = 65536;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    // Starting as if a block were full makes the first copy allocate one, so back() is not called
    // on an empty vector.
    size_t m_used = k_block;
};

void BM_AbslFlatHashSetIntern(benchmark::State& state) {
    const Names& n = names(int(state.range(0)));
    for (auto _ : state) {
        // Declared before the set, and so destroyed after it, because the set's views point into
        // the arena.
        Arena arena;
        absl::flat_hash_set<std::string_view> set;
        for (uint32_t pick : n.picks) {
            std::string_view text = n.texts[pick];
            // The callback runs only when the text is not in the set yet, so repeats copy nothing
            // and the stored key refers to the arena's copy.
            auto it = set.lazy_emplace(text, [&](const auto& construct) { construct(arena.copy(text)); });
            benchmark::DoNotOptimize(it->data());
        }
    }
    state.SetItemsProcessed(state.iterations() * k_calls);
}
BENCHMARK(BM_AbslFlatHashSetIntern)->Arg(2000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Four floats, two signed bytes, one signed 16-bit value: 20 bytes, no padding.
const yorla::PODElement k_podKeyframeElements[] = {
    {4, yorla::PODElement::Float, 32}, {2, yorla::PODElement::Signed, 8}, {1, yorla::PODElement::Signed, 16}};
const yorla::PODDescription k_podKeyframe{3, k_podKeyframeElements};
// Must agree with the elements above, 4 * 4 + 2 * 1 + 1 * 2, as it sizes the buffers and steps
// from record to record.
constexpr uint64_t k_recordSize = 20;
constexpr uint64_t k_records = 1000000;

std::vector<uint8_t>& recordBytes() {
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(k_records * k_recordSize);
        for (size_t i = 0; i < b.size(); ++i) {
            b[i] = uint8_t(i * 7);
        }
        return b;
    }();
    return bytes;
}

// Runs copy(source bytes, destination) over the million records.
template <class Copy> void copyRecords(benchmark::State& state, Copy copy) {
    const std::vector<uint8_t>& bytes = recordBytes();
    std::vector<uint8_t> destination(bytes.size());
    for (auto _ : state) {
        copy(bytes.data(), destination.data());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes.size()));
}

yorla::BinaryS11nToken s_binary;
// The benchmarks call through the base class, as jsonWrite does with its own token.
yorla::S11nToken& s_token = s_binary;

// One token call for the whole array, as loaders make it.
void BM_BinaryReadRecords(benchmark::State& state) {
    copyRecords(state, [](const uint8_t* bytes, uint8_t* destination) {
        yorla::BufferedSource source(bytes, int64_t(k_records * k_recordSize));
        s_token.readPOD(source, destination, k_records, k_podKeyframe);
    });
}
BENCHMARK(BM_BinaryReadRecords)->Unit(benchmark::kMillisecond);

void BM_MemcpyRecords(benchmark::State& state) {
    copyRecords(state, [](const uint8_t* bytes, uint8_t* destination) {
        memcpy(destination, bytes, k_records * k_recordSize);
    });
}
BENCHMARK(BM_MemcpyRecords)->Unit(benchmark::kMillisecond);

// One token call per record, for comparison: the cost of a call.
void BM_BinaryReadRecordByRecord(benchmark::State& state) {
    copyRecords(state, [](const uint8_t* bytes, uint8_t* destination) {
        // One source serves the whole loop, which relies on each readPOD moving it on by a record;
        // only the destination is stepped by hand.
        yorla::BufferedSource source(bytes, int64_t(k_records * k_recordSize));
        for (uint64_t r = 0; r < k_records; ++r) {
            s_token.readPOD(source, destination + r * k_recordSize, 1, k_podKeyframe);
        }
    });
}
BENCHMARK(BM_BinaryReadRecordByRecord)->Unit(benchmark::kMillisecond);

void BM_MemcpyRecordByRecord(benchmark::State& state) {
    copyRecords(state, [](const uint8_t* bytes, uint8_t* destination) {
        for (uint64_t r = 0; r < k_records; ++r) {
            memcpy(destination + r * k_recordSize, bytes + r * k_recordSize, k_recordSize);
            // Keeps the compiler from merging the copies into one large one, so that the cost per
            // record remains.
            benchmark::ClobberMemory();
        }
    });
}
BENCHMARK(BM_MemcpyRecordByRecord)->Unit(benchmark::kMillisecond);

constexpr uint64_t k_numbers = 1000000;

template <class T> const std::vector<T>& numbers() {
    static std::vector<T> values = [] {
        std::mt19937 random{99};
        std::vector<T> v(k_numbers);
        for (T& value : v) {
            uint32_t bits = random();
            if constexpr (std::is_floating_point_v<T>) {
                // Reading the bits as signed and dividing by 1024 gives values of both signs, most
                // with a fraction, up to about 2,097,152 in size. For example, 1536 becomes 1.5.
                value = T(int32_t(bits)) / T(1024);
            } else {
                value = T(bits);
            }
        }
        return v;
    }();
    return values;
}

template <class T> void jsonWrite(benchmark::State& state, const yorla::PODElement& element) {
    const std::vector<T>& values = numbers<T>();
    // Allows 24 characters per number; a u32 needs at most 10 digits, which leaves room for
    // separators.
    std::vector<char> buffer(k_numbers * 24);
    yorla::JSONS11nToken token;
    yorla::S11nToken& encoding = token;
    int64_t bytes = 0;
    for (auto _ : state) {
        // A new sink starts again at the front of the buffer, so its position after the call is
        // the size of this pass alone.
        yorla::BufferedSink sink(buffer.data(), buffer.size());
        encoding.writePOD(sink, values.data(), k_numbers, yorla::PODDescription{1, &element}, "values");
        // Adds up the bytes really written, as the text length depends on how the token formats
        // numbers. Items per second is therefore the figure to compare with RapidJSON.
        bytes += sink.position;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(int64_t(state.iterations() * k_numbers));
}

// Writes an object with the single array "values"; `put` chooses the writer call for the number
// type. The string buffer is made anew in each iteration, so its growth is part of the time.
template <class T, class Put> void rapidjsonWrite(benchmark::State& state, Put put) {
    const std::vector<T>& values = numbers<T>();
    int64_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        writer.StartObject();
        writer.Key("values");
        writer.StartArray();
        for (T value : values) {
            put(writer, value);
        }
        writer.EndArray();
        writer.EndObject();
        bytes += int64_t(buffer.GetSize());
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(bytes);
    state.SetItemsProcessed(int64_t(state.iterations() * k_numbers));
}

const yorla::PODElement k_u32{1, yorla::PODElement::Unsigned, 32};
const yorla::PODElement k_f32{1, yorla::PODElement::Float, 32};

void BM_JSONWriteU32(benchmark::State& state) {
    jsonWrite<uint32_t>(state, k_u32);
}
BENCHMARK(BM_JSONWriteU32)->Unit(benchmark::kMillisecond);

void BM_RapidJSONWriteU32(benchmark::State& state) {
    rapidjsonWrite<uint32_t>(state, [](auto& writer, uint32_t value) { writer.Uint(value); });
}
BENCHMARK(BM_RapidJSONWriteU32)->Unit(benchmark::kMillisecond);

void BM_JSONWriteF32(benchmark::State& state) {
    jsonWrite<float>(state, k_f32);
}
BENCHMARK(BM_JSONWriteF32)->Unit(benchmark::kMillisecond);

void BM_RapidJSONWriteF32(benchmark::State& state) {
    // The writer's floating-point call takes a double. Widening a float is exact, but the digits
    // are then chosen to identify the double.
    rapidjsonWrite<float>(state, [](auto& writer, float value) { writer.Double(double(value)); });
}
BENCHMARK(BM_RapidJSONWriteF32)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
