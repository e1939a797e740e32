// A million 8-byte appends to a DynString against std::string::append, and
// parseValue into int over a million decimal texts against std::from_chars.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "yl_core/dyn_string.h"
#include "yl_core/parse_value.h"
#include "yl_runtime/yl_runtime.h"

namespace {

// Times string appending and integer parsing, each against the standard library. The append
// benchmarks grow a new string from empty in every iteration, so reallocation is part of their
// time. The parsing benchmarks share parseAll and one static set of texts, and differ only in the
// callable they pass: one finds the end of a number by its NUL, the other by its length.
constexpr int k_appends = 1000000;
const char k_piece[] = "8 bytes!";

void BM_DynStringAppend8(benchmark::State& state) {
    for (auto _ : state) {
        yorla::DynString s;
        for (int i = 0; i < k_appends; ++i) {
            s.append(yorla::StringView(k_piece, 8));
        }
        benchmark::DoNotOptimize(s.data);
    }
    state.SetItemsProcessed(state.iterations() * k_appends);
}
BENCHMARK(BM_DynStringAppend8)->Unit(benchmark::kMillisecond);

void BM_StdStringAppend8(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < k_appends; ++i) {
            s.append(k_piece, 8);
        }
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * k_appends);
}
BENCHMARK(BM_StdStringAppend8)->Unit(benchmark::kMillisecond);

// A million NUL-terminated decimal texts of the whole int range, one after
// another, with their starts and ends.
struct DecimalTexts {
    std::string bytes;
    std::vector<uint32_t> starts;
    std::vector<uint32_t> lengths;
};

const DecimalTexts& decimalTexts() {
    static DecimalTexts texts = [] {
        DecimalTexts t;
        std::mt19937 random(11);
        std::uniform_int_distribution<int> values(INT32_MIN, INT32_MAX);
        std::uniform_int_distribution<int> digits(1, 10);
        // The longest text, -2147483648, takes 11 characters and a NUL.
        char number[16];
        for (int i = 0; i < 1000000; ++i) {
            // Every length from 1 to 10 digits, as often as not negative.
            int value = values(random);
            int keep = digits(random);
            int n = snprintf(number, sizeof(number), "%d", value);
            int sign = value < 0 ? 1 : 0;
            // Values drawn evenly from the int range mostly have 9 or 10 digits, so longer ones
            // are cut to their first `keep` digits, not counting the sign. With -123456789 and
            // keep 3, n is 10 and sign is 1; as 9 > 3, n becomes 4 and the text is -123. A cut
            // text has fewer digits than its value, so it still fits an int.
            if (n - sign > keep) {
                n = sign + keep;
            }
            t.starts.push_back(uint32_t(t.bytes.size()));
            t.lengths.push_back(uint32_t(n));
            t.bytes.append(number, size_t(n));
            // parseValue is given no length and needs this NUL; the stored length leaves it out.
            t.bytes.push_back(0);
        }
        return t;
    }();
    return texts;
}

// Runs parse(text, length) over every text and sums the values.
template <typename Parse> void parseAll(benchmark::State& state, Parse parse) {
    // Fetched before the timed loop, so that building the texts on first use is not measured.
    const DecimalTexts& t = decimalTexts();
    const char* base = t.bytes.data();
    for (auto _ : state) {
        // 64 bits hold the sum of a million ints of any size without overflow.
        int64_t sum = 0;
        for (size_t i = 0; i < t.starts.size(); ++i) {
            sum += parse(base + t.starts[i], t.lengths[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(t.starts.size()));
}

void BM_ParseValueInt(benchmark::State& state) {
    parseAll(state, [](const char* text, uint32_t) {
        int value = 0;
        yorla::parseValue(text, &value);
        return value;
    });
}
BENCHMARK(BM_ParseValueInt)->Unit(benchmark::kMillisecond);

void BM_FromCharsInt(benchmark::State& state) {
    parseAll(state, [](const char* text, uint32_t length) {
        // from_chars leaves the value alone when it fails, so the start value of 0 keeps the sum
        // defined.
        int value = 0;
        std::from_chars(text, text + length, value);
        return value;
    });
}
BENCHMARK(BM_FromCharsInt)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The runtime is started before the first DynString is made and shut down after the last
    // benchmark has finished.
    ylRuntime_init(nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ylRuntime_shut();
    return 0;
}
