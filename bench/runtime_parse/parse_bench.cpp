// JSON reading into a document against RapidJSON's DOM on the same generated
// text, and a coroutine resume + yield round trip against a bare fiber switch.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

#include <boost/context/fiber.hpp>
#include <rapidjson/document.h>

#include "yl_runtime/yl_coroutine.h"
#include "yl_runtime/yl_document.h"
#include "yl_runtime/yl_json.h"
#include "yl_runtime/yl_runtime.h"

namespace {

// About `bytes` of JSON: an array of entity-like records with repeated keys,
// numbers, literals, nested arrays and strings. `distinctNames` sets how many
// different name strings the records use (the rest of the strings repeat).
std::string generateJson(size_t bytes, uint32_t distinctNames) {
    static const char* const kinds[] = {"tile", "button", "kithling", "cloud",
                                        "door", "sign",   "lamp",     "rock"};
    static const char* const tags[] = {"solid", "static", "animated", "hidden", "goal", "hazard"};
    std::mt19937 random(7);
    std::string text = "[\n";
    char record[512];
    for (uint32_t id = 0; text.size() < bytes; ++id) {
        double x = (random() % 64000) / 16.0 - 1000.0;
        double y = (random() % 64000) / 8.0;
        int n = snprintf(
            record, sizeof(record),
            "%s{\"id\": %u, \"name\": \"entity_%u\", \"kind\": \"%s\", \"position\": [%.4f, %.3f, 0],"
            " \"visible\": %s, \"parent\": null, \"tags\": [\"%s\", \"%s\"], \"weight\": %.2f,"
            " \"label\": \"line %u\\nwith \\\"quotes\\\"\"}",
            id ? ",\n" : "", id, id % distinctNames, kinds[random() % 8], x, y,
            random() % 2 ? "true" : "false", tags[random() % 6], tags[random() % 6],
            (random() % 10000) / 100.0, id % 97);
        text.append(record, size_t(n));
    }
    text += "\n]\n";
    return text;
}

constexpr size_t k_textBytes = 10 * 1024 * 1024;

const std::string& jsonText(uint32_t distinctNames) {
    static std::string texts[3];
    static const uint32_t counts[3] = {100, 5000, 1000000};
    for (int i = 0; i < 3; ++i) {
        if (counts[i] == distinctNames) {
            if (texts[i].empty()) {
                texts[i] = generateJson(k_textBytes, distinctNames);
            }
            return texts[i];
        }
    }
    std::abort();
}

void BM_JsonToDocument(benchmark::State& state) {
    const std::string& text = jsonText(uint32_t(state.range(0)));
    uint32_t documentBytes = 0;
    uint32_t bufferBytes = 0;
    for (auto _ : state) {
        YlDocument* document = ylDocument_create(nullptr);
        YlParser parser = {text.c_str(), 0, 0, nullptr};
        YlValue root = ylParse_jsonValue(&parser, document);
        if (!root) {
            state.SkipWithError("parse failed");
        }
        benchmark::DoNotOptimize(root);
        documentBytes = document->size;
        bufferBytes = document->capacity;
        ylDocument_destroy(document);
    }
    // The document's size beside its text's, and the buffer it took.
    state.counters["documentPerText"] = double(documentBytes) / double(text.size());
    state.counters["bufferPerText"] = double(bufferBytes) / double(text.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_RapidJsonDom(benchmark::State& state) {
    const std::string& text = jsonText(uint32_t(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        if (document.HasParseError()) {
            state.SkipWithError("parse failed");
        }
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The argument is the number of distinct "name" strings in the text.
BENCHMARK(BM_JsonToDocument)->Arg(100)->Arg(5000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonDom)->Arg(100)->Arg(5000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void yieldForever(YlCoroutine*, void*) {
    for (;;) {
        ylCoroutine_yield();
    }
}

void BM_CoroutineResumeYield(benchmark::State& state) {
    YlCoroutine* coroutine = ylCoroutine_init(yieldForever, nullptr, 0);
    for (auto _ : state) {
        ylCoroutine_resume(coroutine);
    }
    ylCoroutine_shut(coroutine);
}
BENCHMARK(BM_CoroutineResumeYield);

void BM_FiberSwitch(benchmark::State& state) {
    namespace ctx = boost::context;
    ctx::fiber fiber{[](ctx::fiber&& caller) {
        for (;;) {
            caller = std::move(caller).resume();
        }
        return std::move(caller);
    }};
    for (auto _ : state) {
        fiber = std::move(fiber).resume();
    }
    // The fiber never finishes; its stack is unwound when `fiber` goes out of scope.
}
BENCHMARK(BM_FiberSwitch);

// The same switches behind one out-of-line call on each side, as any library
// call is: after a switch, the first return is mispredicted, which the inlined
// bare loop above never pays.
boost::context::fiber g_callerSide;
boost::context::fiber g_fiberSide;

__attribute__((noinline)) void resumeBehindCall() {
    g_fiberSide = std::move(g_fiberSide).resume();
}

__attribute__((noinline)) void yieldBehindCall() {
    g_callerSide = std::move(g_callerSide).resume();
}

void BM_FiberSwitchBehindCalls(benchmark::State& state) {
    namespace ctx = boost::context;
    g_fiberSide = ctx::fiber{[](ctx::fiber&& caller) {
        g_callerSide = std::move(caller);
        for (;;) {
            yieldBehindCall();
        }
        return std::move(g_callerSide);
    }};
    for (auto _ : state) {
        resumeBehindCall();
    }
    g_fiberSide = ctx::fiber();
}
BENCHMARK(BM_FiberSwitchBehindCalls);

} // namespace

int main(int argc, char** argv) {
    ylRuntime_init(nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ylRuntime_shut();
    return 0;
}
