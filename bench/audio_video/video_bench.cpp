// Decoding one 640x360, 60-frame VP8 video held in memory, two ways: libvpx
// called directly on the frames split beforehand (the peer), and the
// decoder's decodeNextFrame over the IVF bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include "../bench_main.h"
#include "ivf_writer.h"
#include "yl_audio/vp8_decoder.h"
#include "yl_core/byte_stream.h"

namespace {

// Measures VP8 decoding in frames per second, once through bare libvpx and once through the
// decoder class with its container reading included. main encodes a synthetic clip painted by
// paintMoving and lends it through s_file, which is valid only inside run(). Each iteration
// decodes the clip from first frame to last.
std::vector<uint8_t>* s_file = nullptr;

// A ramp that slides and brightens over the clip.
void paintMoving(int index, vpx_image_t& image) {
    for (unsigned r = 0; r < image.d_h; ++r) {
        uint8_t* row = image.planes[0] + r * image.stride[0];
        for (unsigned x = 0; x < image.d_w; ++x) {
            // The cast keeps the low 8 bits, so the ramp wraps. For index 1, x 5 and r 2 this is 8
            // ^ 5 = 13.
            row[x] = uint8_t((x + 3 * unsigned(index)) ^ (r * 2 + unsigned(index)));
        }
    }
    // The chroma planes have half the size, rounded up: 320x180 here. Values stay within 64 to
    // 191, and plane 2 shifts twice as fast as plane 1.
    for (int p = 1; p < 3; ++p) {
        for (unsigned r = 0; r < (image.d_h + 1) / 2; ++r) {
            uint8_t* row = image.planes[p] + r * image.stride[p];
            for (unsigned x = 0; x < (image.d_w + 1) / 2; ++x) {
                row[x] = uint8_t(64 + (x + r + unsigned(index) * unsigned(p)) % 128);
            }
        }
    }
}

struct Frame {
    // Points into the bytes of s_file and owns nothing.
    const uint8_t* data;
    uint32_t size;
};

void BM_PeerLibvpx(benchmark::State& state) {
    std::vector<Frame> frames;
    for (size_t at : ivffixture::frameOffsets(*s_file)) {
        const uint8_t* p = s_file->data() + at;
        // An IVF frame header is 12 bytes and starts with the little-endian size: 10 27 00 00
        // gives 10,000. The top byte is widened first so that its shift cannot reach the sign bit
        // of an int.
        frames.push_back({p + 12, uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24)});
    }
    vpx_codec_ctx_t codec;
    vpx_codec_dec_init(&codec, vpx_codec_vp8_dx(), nullptr, 0);
    for (auto _ : state) {
        for (const Frame& frame : frames) {
            // One codec context serves all passes; this works because the clip begins with a key
            // frame, which needs no earlier picture.
            vpx_codec_decode(&codec, frame.data, frame.size, nullptr, 0);
            vpx_codec_iter_t iter = nullptr;
            benchmark::DoNotOptimize(vpx_codec_get_frame(&codec, &iter));
        }
    }
    vpx_codec_destroy(&codec);
    state.SetItemsProcessed(int64_t(frames.size()) * state.iterations());
}

void BM_DecodeNextFrame(benchmark::State& state) {
    yorla::BufferedSource source(s_file->data(), int64_t(s_file->size()));
    yorla::VP8Decoder decoder;
    decoder.internalOpen(&source);
    int64_t frames = 0;
    for (auto _ : state) {
        decoder.jumpToFirstFrame();
        while (decoder.decodeNextFrame()) {
            benchmark::DoNotOptimize(decoder.image);
        }
        // Multiplied by the iterations below, so this has to be the count of a single pass.
        frames = decoder.framesDecoded;
    }
    state.SetItemsProcessed(frames * state.iterations());
}

BENCHMARK(BM_PeerLibvpx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeNextFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        std::vector<uint8_t> file = ivffixture::encode({640, 360, 30, 60, paintMoving});
        s_file = &file;
        run();
        s_file = nullptr;
    });
}
