// Both command-line passes of the game's start-up over all 78 options as
// --key=value, against getopt_long with the same 78 long options over the same
// arguments, converting each value the same way (text kept, integers, floats,
// three floats, bool words).
#include <benchmark/benchmark.h>

#include <getopt.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "pimoandgrak/program/settings.h"
#include "yl_runtime/yl_parse.h"

namespace {

// Builds one command line from the game's own help text and times two parsers over it. options()
// turns the help text into names and kinds, Arguments adds a fitting value to each and lays out an
// argv, and arguments() keeps a single copy that both benchmarks share. The game's parser is
// handed that argv directly, while the getopt_long side first builds its option table from the
// same list and looks up each match's kind by index.
enum class Kind { Text, Int, Float, Vector3, Bool };

struct Option {
    std::string name;
    Kind kind;
};

// The options and their kinds, read off the help text.
std::vector<Option> options() {
    std::vector<Option> list;
    const char* text = pimoandgrak::settings_helpText();
    // The pattern is five characters long, hence line + 5 for the name. It needs a preceding
    // newline, so an option on the very first line of the text would not be found.
    for (const char* line = strstr(text, "\n  --"); line; line = strstr(line + 1, "\n  --")) {
        const char* name = line + 5;
        // Each option line has to end in a newline, because end bounds both the search for '=' and
        // the strings cut out below.
        const char* end = strchr(name, '\n');
        const char* equals = static_cast<const char*>(memchr(name, '=', size_t(end - name)));
        std::string option(name, equals ? equals : end);
        std::string type = equals ? std::string(equals + 1, end) : "";
        // A line "--width=<int>" would give the name "width" and Kind::Int. No '=' means Bool, and
        // a placeholder not listed here falls through to Text.
        Kind kind = type.empty()              ? Kind::Bool
                    : type == "<int>"         ? Kind::Int
                    : type == "<float>"       ? Kind::Float
                    : type == "<Vector3>"     ? Kind::Vector3
                                              : Kind::Text;
        list.push_back({option, kind});
    }
    return list;
}

const char* valueFor(Kind kind) {
    switch (kind) {
    case Kind::Text:
        return "levels/level42.xml";
    case Kind::Int:
        return "1280";
    case Kind::Float:
        return "0.75";
    case Kind::Vector3:
        return "0.5 0.25 1";
    case Kind::Bool:
        return "on";
    }
    return "";
}

struct Arguments {
    Arguments() : list(options()) {
        storage.push_back("tumbleroot");
        for (const Option& option : list) {
            storage.push_back("--" + option.name + "=" + valueFor(option.kind));
        }
        // Pointers are taken only once storage is complete, since a later push_back could
        // reallocate it and leave them dangling.
        for (std::string& argument : storage) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
    }
    // Leaves out the closing null: 78 options and the program name make 79.
    int argc() const { return int(argv.size() - 1); }

    std::vector<Option> list;
    std::vector<std::string> storage;
    std::vector<char*> argv;
};

const Arguments& arguments() {
    static const Arguments s_arguments;
    return s_arguments;
}

void BM_GameCommandLineTwoPasses(benchmark::State& state) {
    const Arguments& args = arguments();
    // Fixes the workload, so that a change in the help text is reported instead of quietly
    // altering the timings.
    if (args.list.size() != 78) {
        state.SkipWithError("expected 78 options");
        return;
    }
    for (auto _ : state) {
        int first = ylParse_commandLine(pimoandgrak::parseArgument, nullptr, args.argc(), args.argv.data());
        int second = ylParse_commandLine(pimoandgrak::parseArgument, nullptr, args.argc(), args.argv.data());
        benchmark::DoNotOptimize(first + second);
    }
    // The inverted rate gives seconds per pass: an iteration of 10 microseconds reports 5.
    state.counters["per_pass"] =
        benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GameCommandLineTwoPasses);

// Where the peer puts what it reads.
struct PeerValues {
    // Slots are picked by option index modulo the array size, so options may share one; the values
    // are stored but not read back as settings.
    const char* texts[8];
    long integers[24];
    double floats[24];
    double vectors[3];
    bool flags[48];
};

void BM_GetoptLongTwoPasses(benchmark::State& state) {
    const Arguments& args = arguments();
    std::vector<struct option> table;
    for (const Option& option : args.list) {
        // The table borrows its names from args.list, which lives until the program ends. Bool
        // options take an argument too, since each is passed as --key=value.
        table.push_back({option.name.c_str(), required_argument, nullptr, 0});
    }
    table.push_back({nullptr, 0, nullptr, 0});
    // A copy, because getopt_long may reorder the array it scans and the original is shared.
    std::vector<char*> argv = args.argv;
    PeerValues values{};
    opterr = 0;
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            optind = 0; // restart the scan
            // getopt_long sets index only when a long option matches, so a value still at -1 marks
            // an argument to skip.
            int index = -1;
            while (getopt_long(args.argc(), argv.data(), "", table.data(), &index) != -1) {
                if (index < 0) {
                    continue;
                }
                const char* value = optarg;
                switch (args.list[size_t(index)].kind) {
                case Kind::Text:
                    if (!values.texts[index % 8] || strcmp(values.texts[index % 8], value) != 0) {
                        values.texts[index % 8] = value;
                    }
                    break;
                case Kind::Int:
                    values.integers[index % 24] = strtol(value, nullptr, 10);
                    break;
                case Kind::Float:
                    values.floats[index % 24] = strtod(value, nullptr);
                    break;
                case Kind::Vector3: {
                    char* at = const_cast<char*>(value);
                    for (double& component : values.vectors) {
                        // strtod skips leading blanks and moves at past the number, so "0.5 0.25
                        // 1" fills the three components in turn.
                        component = strtod(at, &at);
                    }
                    break;
                }
                case Kind::Bool:
                    values.flags[index % 48] = strcasecmp(value, "on") == 0 || strcasecmp(value, "true") == 0 ||
                                               strcasecmp(value, "1") == 0;
                    break;
                }
                index = -1;
            }
        }
        benchmark::DoNotOptimize(values);
    }
    state.counters["per_pass"] =
        benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetoptLongTwoPasses);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv);
}
