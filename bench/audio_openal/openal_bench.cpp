// 16 Ogg Vorbis streams played through the OpenAL back end on the null output
// and refilled by bufferChannels for 600 frames (1 ms apart, so that the
// sources use up buffers), timed inside the refills only; beside it the peer:
// the same reads made on 16 streams directly, frame by frame as the refills
// made them, 1 ms apart too and timed the same way. Then the
// mixer's update with 64 playing voices on a back end that only records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "../bench_main.h"
#include "ogg_fixture.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/audio_mixer.h"
#include "yl_audio/audiodevice_internal.h"
#include "yl_audio/nullaudio.h"
#include "yl_audio/oggvorbis_stream.h"
#include "yl_core/byte_stream.h"
#include "yl_openal/openal.h"

using namespace yorla;

namespace {

// Compares the cost of refilling OpenAL buffers with that of the bare decoding, and times a mixer
// update on its own. The refill benchmark notes how much play() read and which reads each
// bufferChannels call made, in s_skipBytes and s_plan. The peer then skips the same amount and
// replays the same reads, so it depends on that earlier run; with an empty plan it reads nothing.
// The encoded clip is shared through s_file, which main sets only around run().
constexpr int k_channels = 16;
constexpr int k_frames = 600;
constexpr size_t k_step = 16000;

std::vector<uint8_t>* s_file = nullptr;
uint64_t s_skipBytes[k_channels] = {}; // the first fill at play

struct Read {
    int stream;
    // The size asked for, not the size returned, so that the peer makes the same request even
    // where the stream gave less.
    size_t bytes;
};
// The refills' reads, frame by frame.
std::vector<std::vector<Read>> s_plan;
// Points at the current frame's list only while bufferChannels runs. It is null during play(), so
// the first fill is counted but not recorded.
std::vector<Read>* s_recording = nullptr;

class CountingStream : public OggVorbisStream {
public:
    size_t implRead(ByteSource* source, size_t bytes, char* dst) override {
        size_t n = OggVorbisStream::implRead(source, bytes, dst);
        read += n;
        if (s_recording) {
            s_recording->push_back({id, bytes});
        }
        return n;
    }
    uint64_t read = 0;
    int id = 0;
};

void BM_OpenALRefill16Streams(benchmark::State& state) {
    ResourceCache cache{nullptr, nullptr, nullptr};
    // Each stream has a source of its own over the same bytes, so reading one does not move
    // another. The streams are given addresses of elements, so the vector must not be resized
    // while they are in use.
    std::vector<BufferedSource> sources(k_channels, BufferedSource(s_file->data(), int64_t(s_file->size())));
    ResourceHandle handles[k_channels];
    CountingStream* streams[k_channels];
    for (int i = 0; i < k_channels; ++i) {
        handles[i] = cache.createResource(AssetID(uint64_t(i + 1)), SampleStream::k_assetType,
                                          sizeof(CountingStream), 16);
        // The cache supplies storage of the size of CountingStream, and the object is constructed
        // in it. The concrete pointer is kept to reach read and id.
        streams[i] =
            new (cache.getResourceDataTypeChecked(handles[i], SampleStream::k_assetType)) CountingStream;
        streams[i]->id = i;
        streams[i]->openStream(&sources[size_t(i)], false);
    }
    OpenALPlumbing plumbing(nullptr, nullptr);
    if (plumbing.open().failed) {
        state.SkipWithError("no OpenAL device");
        return;
    }
    OutputChannel* channels[k_channels];
    for (int i = 0; i < k_channels; ++i) {
        channels[i] = plumbing.openChannel(handles[i], cache);
    }
    for (auto _ : state) {
        for (int i = 0; i < k_channels; ++i) {
            // Zeroed so that after play() it holds the first fill alone.
            streams[i]->read = 0;
            channels[i]->play(handles[i], cache);
            s_skipBytes[i] = streams[i]->read;
        }
        double seconds = 0.0;
        // Each iteration starts a new plan, so the peer replays the last one.
        s_plan.assign(k_frames, {});
        for (int frame = 0; frame < k_frames; ++frame) {
            s_recording = &s_plan[size_t(frame)];
            auto start = std::chrono::steady_clock::now();
            plumbing.bufferChannels(channels, k_channels, cache);
            // The clock covers the refill alone; the sleeps, at least 600 ms in a pass, stay out
            // of the reported time.
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            s_recording = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.SetIterationTime(seconds);
        uint64_t total = 0;
        for (int i = 0; i < k_channels; ++i) {
            // read still includes the first fill. With 100,000 bytes read and 64,000 of them at
            // play(), the refills account for 36,000.
            total += streams[i]->read - s_skipBytes[i];
            channels[i]->stop();
        }
        state.counters["refilledKB"] = double(total) / 1024.0;
    }
    for (OutputChannel* channel : channels) {
        plumbing.closeChannel(channel);
    }
    plumbing.close();
    cache.destroyResources(handles, k_channels);
}

// The peer: the refills' reads made straight on the streams, from where the
// first fill left them.
void BM_Peer16StreamsDirect(benchmark::State& state) {
    std::vector<BufferedSource> sources(k_channels, BufferedSource(s_file->data(), int64_t(s_file->size())));
    std::vector<OggVorbisStream> streams(k_channels);
    for (int i = 0; i < k_channels; ++i) {
        streams[size_t(i)].openStream(&sources[size_t(i)], false);
    }
    std::vector<char> chunk(k_step);
    uint64_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < k_channels; ++i) {
            streams[size_t(i)].reset();
            // Brings the stream to where play() left it, untimed and in pieces that fit chunk:
            // 40,000 bytes go as 16,000, 16,000 and 8,000.
            for (uint64_t skipped = 0; skipped < s_skipBytes[i];) {
                skipped += streams[size_t(i)].readBytes(
                    size_t(std::min<uint64_t>(k_step, s_skipBytes[i] - skipped)), chunk.data());
            }
        }
        double seconds = 0.0;
        total = 0;
        for (const std::vector<Read>& frame : s_plan) {
            auto start = std::chrono::steady_clock::now();
            for (const Read& read : frame) {
                // chunk has to hold the largest recorded request.
                total += streams[size_t(read.stream)].readBytes(read.bytes, chunk.data());
            }
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(chunk.data());
    }
    state.counters["refilledKB"] = double(total) / 1024.0;
}

class RecordingPlumbing : public NullAudioPlumbing {};

AudioPlumbing* makeRecording(const char*, YlAllocator* allocator) {
    // Constructed in memory from the given allocator, so it must not be released with a plain
    // delete.
    return new (ylAllocator_alloc(allocator, sizeof(RecordingPlumbing), 8)) RecordingPlumbing;
}

void BM_MixerUpdate64Voices(benchmark::State& state) {
    audioDevice_resetRegistry();
    AudioDevice::registerAudioPlumbing("Recording", makeRecording);
    ResourceCache cache{nullptr, nullptr, nullptr};
    ResourceHandle handle =
        cache.createResource(AssetID(1), SampleStream::k_assetType, sizeof(SampleBuffer), 16);
    // The sample has to be in the cache under AssetID(1) before the mixer loads that id; all the
    // voices play this one resource.
    new (cache.getResourceDataTypeChecked(handle, SampleStream::k_assetType)) SampleBuffer(nullptr);
    {
        // The inner scope destroys the mixer and the device before the resource they use is
        // destroyed.
        AudioDevice device;
        device.open("Recording");
        AudioMixer mixer;
        mixer.init(&device, &cache, nullptr);
        mixer.loadAsset(AssetID(1));
        for (int i = 0; i < AudioMixer::k_voiceCount; ++i) {
            SoundInstanceHandle instance = mixer.createInstance(AssetID(1), false);
            mixer.setVolume(instance, 0.5f);
            mixer.play(instance);
        }
        // One update before the timing, so that anything done only on the first update after
        // play() is not measured.
        mixer.update();
        for (auto _ : state) {
            mixer.update();
        }
        state.counters["voices"] = double(device.channelCount);
        mixer.shutdown();
        device.close();
    }
    cache.destroyResources(&handle, 1);
    audioDevice_resetRegistry();
}

// Registered before the peer, which replays what this one records. The count is fixed at 3 because
// the library would otherwise choose it from the short manual time, although each pass sleeps for
// at least 0.6 s.
BENCHMARK(BM_OpenALRefill16Streams)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Peer16StreamsDirect)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixerUpdate64Voices)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Has to be set before a device is opened. The last argument, 0, keeps a value already in the
    // environment, so another driver can be chosen from outside.
    setenv("ALSOFT_DRIVERS", "null", 0);
    return ylBench_main(argc, argv, [](auto run) {
        std::vector<uint8_t> file = oggfixture::encode(2, 44100, 30.0, true, 0.4f).bytes();
        s_file = &file;
        run();
        s_file = nullptr;
    });
}
