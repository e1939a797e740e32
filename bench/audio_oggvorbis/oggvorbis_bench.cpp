// Decoding one 30-second stereo Ogg Vorbis file held in memory, three ways:
// vorbisfile called directly over the bytes (the peer), the stream read in
// 16,000-byte steps, and the stream's whole decode.
#include <benchmark/benchmark.h>

#include <vector>

#include "../bench_main.h"
#include "ogg_fixture.h"
#include "yl_audio/oggvorbis_stream.h"
#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_memory.h"

namespace {

// Measures how fast one encoded clip is turned into PCM, with each benchmark decoding the whole
// clip once per iteration. main encodes the clip, lends it to the benchmarks through s_file and
// clears the pointer before the bytes go, so s_file is valid only inside run(). Throughput is
// counted in decoded bytes, so the results compare directly.
std::vector<uint8_t>* s_file = nullptr;
const size_t k_step = 16000;

void BM_PeerVorbisfile(benchmark::State& state) {
    std::vector<char> chunk(k_step);
    uint64_t total = 0;
    for (auto _ : state) {
        oggfixture::Memory memory{s_file, 0};
        OggVorbis_File file;
        ov_open_callbacks(&memory, &file, nullptr, 0, oggfixture::k_memoryCallbacks);
        int bitstream = 0;
        long got;
        total = 0;
        // Whole steps, as the stream fills them.
        size_t filled = 0;
        // ov_read may return less than asked, so the request shrinks to what is left of the step:
        // after 4,096 bytes the next call asks for 11,904. The loop ends on 0 at the end of the
        // stream, and also on a negative error code.
        while ((got = ov_read(&file, chunk.data() + filled, int(k_step - filled), 0, 2, 1, &bitstream)) > 0) {
            filled += size_t(got);
            total += uint64_t(got);
            if (filled == k_step) {
                filled = 0;
            }
        }
        ov_clear(&file);
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed(int64_t(total) * state.iterations());
}

void BM_StreamReadBytes(benchmark::State& state) {
    yorla::BufferedSource source(s_file->data(), int64_t(s_file->size()));
    yorla::OggVorbisStream stream;
    stream.openStream(&source, false);
    std::vector<char> chunk(k_step);
    uint64_t total = 0;
    for (auto _ : state) {
        // The previous pass left the stream at its end, so a later one would read nothing without
        // this. Opening stays outside the timing here, while the peer opens the file in every
        // iteration.
        stream.reset();
        total = 0;
        size_t got;
        while ((got = stream.readBytes(k_step, chunk.data())) > 0) {
            total += got;
        }
        benchmark::DoNotOptimize(chunk.data());
    }
    state.SetBytesProcessed(int64_t(total) * state.iterations());
}

void BM_StreamDecodeWhole(benchmark::State& state) {
    yorla::BufferedSource source(s_file->data(), int64_t(s_file->size()));
    yorla::OggVorbisStream stream;
    YlAllocator* allocator = ylMemory_defaultAllocator();
    uint64_t total = 0;
    for (auto _ : state) {
        yorla::AudioBuffer buffer = stream.decodeStream(source, allocator);
        total = buffer.bytes;
        benchmark::DoNotOptimize(buffer.data);
        // The buffer comes from this allocator and goes back to it with its size; the free is
        // timed too.
        ylAllocator_freeSize(allocator, buffer.data, buffer.bytes);
    }
    state.SetBytesProcessed(int64_t(total) * state.iterations());
}

BENCHMARK(BM_PeerVorbisfile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamReadBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamDecodeWhole)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        std::vector<uint8_t> file = oggfixture::encode(2, 44100, 30.0, true, 0.4f).bytes();
        s_file = &file;
        run();
        s_file = nullptr;
    });
}
