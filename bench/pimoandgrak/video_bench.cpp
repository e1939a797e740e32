// A 320x180 movie of 48 frames at 24 per second played on the headless layer,
// one world frame of 1/24 s per iteration: the cut-scene system's frame (a
// movie frame each: its decode and its display) beside the video player's
// tick alone on the same stream (one of the two steps). Both start the movie
// over at its end.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../bench_main.h"
#include "../metal/headless_view.h"
#include "game_world_bench.h"
#include "ivf_writer.h"
#include "pimoandgrak/gui/player_input_system.h"
#include "pimoandgrak/sound/video_system.h"
#include "yl_audio/video_stream.h"
#include "yl_core/byte_stream.h"
#include "yl_shell/entry.h"

using namespace pimoandgrak;

// The game entry it links reads the window the shell made through the shell's entry.
yorla::YorlaEntry yorla::entry_instance{};

namespace {

std::vector<uint8_t>* s_file = nullptr;

void paint(int index, vpx_image_t& image) {
    const unsigned band = (unsigned(index) * 8) % image.d_w;
    for (unsigned r = 0; r < image.d_h; ++r) {
        for (unsigned x = 0; x < image.d_w; ++x) {
            image.planes[0][r * image.stride[0] + x] = uint8_t(x >= band && x < band + 40 ? 200 : 30);
        }
    }
}

// The headless layer and the movie's stream on it, with its GPU objects; a
// run without a headless device is skipped with the reason.
struct Playback {
    explicit Playback(benchmark::State& state) : source(s_file->data(), int64_t(s_file->size())) {
        std::string error;
        ok = gpu.start(320, 180, &error);
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
        stream.open(&source);
        stream.createGraphics(&gpu.backEnd);
    }
    ~Playback() {
        if (ok) {
            stream.destroyGraphics();
            gpu.stop();
        }
    }
    benchgpu::HeadlessView gpu;
    bool ok = false;
    yorla::BufferedSource source;
    yorla::VideoStream stream;
};

void BM_VideoSystemFrame(benchmark::State& state) {
    Playback movie(state);
    if (!movie.ok) {
        return;
    }
    yorla::entity::World world;
    benchWorld_initialize(world, 16);
    world.deltaTime = 1.0f / 24;
    {
        PlayerInputSystem input(nullptr, nullptr, nullptr); // no input: no skip
        VideoSystem video(nullptr, &input, &movie.gpu.backEnd, nullptr);
        video.player.stream = &movie.stream;
        for (auto _ : state) {
            video.frame2(world);
            if (video.player.getState() == yorla::VideoPlayer::EndOfStream) {
                video.player.rewind();
            }
            movie.gpu.backEnd.commitFrame();
        }
    }
    world.shutdown();
}

void BM_VideoPlayerTick(benchmark::State& state) {
    Playback movie(state);
    if (!movie.ok) {
        return;
    }
    yorla::BlockingVideoCallback callback;
    yorla::VideoPlayer player(&callback);
    player.stream = &movie.stream;
    for (auto _ : state) {
        if (player.tick(1.0f / 24) == yorla::VideoPlayer::EndOfStream) {
            player.rewind();
        }
        movie.gpu.backEnd.commitFrame();
    }
}

BENCHMARK(BM_VideoSystemFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_VideoPlayerTick)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return ylBench_main(argc, argv, [](auto run) {
        std::vector<uint8_t> file = ivffixture::encode({320, 180, 24, 48, paint});
        s_file = &file;
        run();
        s_file = nullptr;
    });
}
