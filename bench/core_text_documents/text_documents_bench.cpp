// Two pairs on the same data:
// - json_write of a generated document of about 10 MB of JSON into a
//   StringSink, beside RapidJSON's Writer<StringBuffer> over a DOM parsed from
//   the same text. Both outputs grow once before the timing and are cleared
//   between iterations (keeping their memory), so both measure writing.
// - TextReader::readLine into a DynString over a 50 MB text file read through
//   BufferedFileSource, beside std::getline on std::ifstream. The file sits in
//   the page cache for both sides alike.
#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>

#include "../bench_main.h"
#include "yl_core/document.h"
#include "yl_core/file_stream.h"
#include "yl_core/text_reader.h"

namespace {

constexpr uint64_t k_jsonSize = 10u << 20;
constexpr uint64_t k_textSize = 50u << 20;

std::string s_json;
YlDocument* s_document = nullptr;
rapidjson::Document s_rapidDocument;
std::string s_textPath;
uint64_t s_lines = 0;

// Records of integers, short decimals, words, booleans, nulls and nesting.
void makeDocument() {
    s_json = "[";
    for (uint64_t i = 0; s_json.size() < k_jsonSize; ++i) {
        char record[512];
        snprintf(record, sizeof(record),
                 "%s{\"id\":%llu,\"name\":\"item %llu\",\"price\":%llu.%02llu,\"ratio\":0.%03llu,"
                 "\"tags\":[\"red\",\"green\",\"blue\"],\"active\":%s,\"parent\":null,"
                 "\"size\":{\"w\":%llu,\"h\":%llu,\"unit\":\"px\"},\"note\":\"a \\\"quoted\\\" word\"}",
                 i ? "," : "", (unsigned long long)i, (unsigned long long)(i * 7919 % 100000),
                 (unsigned long long)(i % 1000), (unsigned long long)(i % 100), (unsigned long long)(i % 997),
                 i % 3 ? "true" : "false", (unsigned long long)(i % 4096),
                 (unsigned long long)(i * 13 % 2048));
        s_json += record;
    }
    s_json += "]";

    s_document = ylDocument_create(nullptr);
    YlParser parser{s_json.c_str(), 1, 0, nullptr};
    ylParse_jsonValue(&parser, s_document);
    s_rapidDocument.Parse(s_json.c_str());
}

// Lines of 0 to 159 bytes of words.
void makeTextFile() {
    s_textPath = "/tmp/yl_text_documents_bench_" + std::to_string(getpid()) + ".txt";
    FILE* file = fopen(s_textPath.c_str(), "wb");
    std::string line;
    uint64_t written = 0;
    for (uint64_t i = 0; written < k_textSize; ++i) {
        line.clear();
        const uint64_t length = (i * 2654435761u >> 7) % 160;
        while (line.size() < length) {
            line += "word";
            line += char('a' + i % 26);
            line += ' ';
        }
        line.resize(length);
        line += '\n';
        fwrite(line.data(), 1, line.size(), file);
        written += line.size();
        ++s_lines;
    }
    fclose(file);
}

void BM_JsonWrite(benchmark::State& state) {
    yorla::StringSink sink;
    yorla::json_write(sink, s_document); // grows the sink once, outside the timing
    uint64_t length = 0;
    for (auto _ : state) {
        sink.clear();
        yorla::json_write(sink, s_document);
        length = sink.length();
        benchmark::DoNotOptimize(sink.buffer);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * length));
    state.counters["bytes"] = double(length);
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

void BM_RapidJsonWriter(benchmark::State& state) {
    rapidjson::StringBuffer buffer;
    {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        s_rapidDocument.Accept(writer); // grows the buffer once, outside the timing
    }
    uint64_t length = 0;
    for (auto _ : state) {
        buffer.Clear();
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        s_rapidDocument.Accept(writer);
        length = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * length));
    state.counters["bytes"] = double(length);
}
BENCHMARK(BM_RapidJsonWriter)->Unit(benchmark::kMillisecond);

void checkLines(benchmark::State& state, uint64_t lines) {
    if (lines != s_lines) {
        state.SkipWithError("wrong line count");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * k_textSize));
}

void BM_TextReaderReadLine(benchmark::State& state) {
    uint64_t lines = 0;
    for (auto _ : state) {
        yorla::BufferedFileSource source(s_textPath.c_str());
        yorla::TextReader reader(source);
        yorla::DynString line;
        lines = 0;
        uint64_t bytes = 0;
        while (!reader.eof()) {
            reader.readLine(line);
            bytes += line.length;
            ++lines;
        }
        benchmark::DoNotOptimize(bytes);
    }
    checkLines(state, lines);
}
BENCHMARK(BM_TextReaderReadLine)->Unit(benchmark::kMillisecond);

void BM_StdGetline(benchmark::State& state) {
    uint64_t lines = 0;
    for (auto _ : state) {
        std::ifstream file(s_textPath, std::ios::binary);
        std::string line;
        lines = 0;
        uint64_t bytes = 0;
        while (std::getline(file, line)) {
            bytes += line.size();
            ++lines;
        }
        benchmark::DoNotOptimize(bytes);
    }
    checkLines(state, lines);
}
BENCHMARK(BM_StdGetline)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        makeDocument();
        makeTextFile();
        run();
        ylDocument_destroy(s_document);
        remove(s_textPath.c_str());
    });
}
