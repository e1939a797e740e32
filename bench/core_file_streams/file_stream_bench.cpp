// A generated 64 MiB file read front to back in 100-byte and 1 MiB pieces:
// through BufferedFileSource, std::ifstream::read and a bare pread loop; and
// summed in place through MemoryMappedSource::getBlockPtr. The file sits in
// the page cache for every side alike.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../bench_main.h"
#include "yl_core/byte_stream.h"
#include "yl_core/file_stream.h"

namespace {

// Times full passes over one generated file, opening it anew in every iteration so that open and
// close costs count too. makeFile sets s_path before the benchmarks run, each benchmark reads it,
// and main removes the file afterwards. Each benchmark restarts its byte count per iteration and
// gives the last count to finish, which turns a pass of the wrong length into an error.
constexpr uint64_t k_fileSize = 64ull << 20;
std::string s_path;

void makeFile() {
    // The process id in the name keeps two runs at the same time from overwriting each other's
    // file.
    s_path = "/tmp/yl_file_streams_bench_" + std::to_string(getpid()) + ".bin";
    std::vector<uint8_t> chunk(1 << 20);
    FILE* file = fopen(s_path.c_str(), "wb");
    // The 1 MiB chunk divides k_fileSize exactly, so 64 writes give the size that finish later
    // expects.
    for (uint64_t done = 0; done < k_fileSize; done += chunk.size()) {
        for (size_t i = 0; i < chunk.size(); ++i) {
            chunk[i] = uint8_t((done + i) * 31 % 251);
        }
        fwrite(chunk.data(), 1, chunk.size(), file);
    }
    fclose(file);
}

// `total` is what the last iteration read, not a sum over iterations; the byte rate is worked out
// from the iteration count instead.
void finish(benchmark::State& state, uint64_t total) {
    if (total != k_fileSize) {
        state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * k_fileSize));
}

void BM_BufferedFileSource(benchmark::State& state) {
    uint64_t piece = uint64_t(state.range(0));
    std::vector<uint8_t> buffer(piece);
    uint64_t total = 0;
    for (auto _ : state) {
        yorla::BufferedFileSource source(s_path.c_str());
        total = 0;
        while (uint64_t n = source.readBlock(buffer.data(), piece)) {
            total += n;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    finish(state, total);
}
BENCHMARK(BM_BufferedFileSource)->Arg(100)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_Ifstream(benchmark::State& state) {
    uint64_t piece = uint64_t(state.range(0));
    std::vector<char> buffer(piece);
    uint64_t total = 0;
    for (auto _ : state) {
        std::ifstream file(s_path, std::ios::binary);
        total = 0;
        // A read that meets the end of the file fails yet may still have delivered bytes, so
        // gcount is checked too. In 100-byte pieces the last read brings only 64 bytes; the one
        // after it brings none and ends the loop.
        while (file.read(buffer.data(), std::streamsize(piece)) || file.gcount() > 0) {
            total += uint64_t(file.gcount());
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    finish(state, total);
}
BENCHMARK(BM_Ifstream)->Arg(100)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_Pread(benchmark::State& state) {
    uint64_t piece = uint64_t(state.range(0));
    std::vector<uint8_t> buffer(piece);
    uint64_t total = 0;
    for (auto _ : state) {
        int fd = open(s_path.c_str(), O_RDONLY | O_CLOEXEC);
        total = 0;
        while (true) {
            // The running total doubles as the file offset, since pread does not move the
            // descriptor's own position.
            ssize_t n = pread(fd, buffer.data(), piece, off_t(total));
            if (n <= 0) {
                break;
            }
            total += uint64_t(n);
        }
        close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    finish(state, total);
}
BENCHMARK(BM_Pread)->Arg(100)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_MemoryMappedScan(benchmark::State& state) {
    uint64_t total = 0;
    for (auto _ : state) {
        yorla::MemoryMappedSource source(s_path.c_str(), 0);
        uint64_t n = 0;
        const uint8_t* bytes = source.getBlockPtr(0, &n);
        uint64_t sum = 0;
        for (uint64_t i = 0; i + 8 <= n; i += 8) {
            uint64_t word;
            // memcpy loads the word without breaking aliasing or alignment rules.
            memcpy(&word, bytes + i, sizeof(word));
            sum += word;
        }
        benchmark::DoNotOptimize(sum);
        total = n;
    }
    finish(state, total);
}
BENCHMARK(BM_MemoryMappedScan)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        makeFile();
        run();
        remove(s_path.c_str());
    });
}
