// Shared pieces of the OpenAL back-end tests: the null output, sounds held in
// a resource cache, and a stream of known bytes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "yl_assets/resource_cache.h"
#include "yl_audio/sample_stream.h"
#include "yl_openal/openal.h"

namespace openaltest {

// Runs before the first OpenAL call of the executable.
inline const bool k_nullDriver = (setenv("ALSOFT_DRIVERS", "null", 1), true);

// Bytes i % 251 of a stream of `size` bytes, with reads and rewinds recorded.
class PatternStream : public yorla::SampleStream {
public:
    PatternStream(uint64_t size, double seconds) : m_size(size), m_seconds(seconds) {}

    bool opened() const override { return true; }
    void reset() override {
        m_position = 0;
        ++resets;
    }
    size_t implRead(yorla::ByteSource*, size_t bytes, char* dst) override {
        size_t n = size_t(std::min<uint64_t>(bytes, m_size - m_position));
        readOffsets.push_back(m_position);
        for (size_t i = 0; i < n; ++i) {
            dst[i] = char((m_position + i) % 251);
        }
        m_position += n;
        return n;
    }
    void implClose() override {}
    double implDuration() const override { return m_seconds; }
    int implDecodeStream(yorla::AudioBuffer&, yorla::ByteSource&, YlAllocator*) const override { return 1; }

    int resets = 0;
    std::vector<uint64_t> readOffsets;

private:
    uint64_t m_size;
    double m_seconds;
    uint64_t m_position = 0;
};

inline yorla::ResourceHandle addWholeSound(yorla::ResourceCache& cache, uint64_t id, uint32_t frames,
                                           const yorla::SampleFormat& format) {
    using namespace yorla;
    ResourceHandle handle =
        cache.createResource(AssetID(id), SampleStream::k_assetType, sizeof(SampleBuffer), 16);
    SampleBuffer* buffer =
        new (cache.getResourceDataTypeChecked(handle, SampleStream::k_assetType)) SampleBuffer(nullptr);
    buffer->format = format;
    buffer->setNumSamples(frames);
    return handle;
}

// A stream sound: 20 seconds long, so the device streams it.
inline yorla::ResourceHandle addStream(yorla::ResourceCache& cache, uint64_t id, uint64_t bytes,
                                       const yorla::SampleFormat& format, PatternStream** made = nullptr) {
    using namespace yorla;
    ResourceHandle handle =
        cache.createResource(AssetID(id), SampleStream::k_assetType, sizeof(PatternStream), 16);
    PatternStream* stream =
        new (cache.getResourceDataTypeChecked(handle, SampleStream::k_assetType)) PatternStream(bytes, 20.0);
    stream->format = format;
    if (made) {
        *made = stream;
    }
    return handle;
}

inline ALint sourceValue(ALuint source, ALenum parameter) {
    ALint value = -1;
    alGetSourcei(source, parameter, &value);
    return value;
}

// An opened back end over the default device, sounds in a resource cache, and
// a check that every source and buffer is gone at the end.
class OpenALFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(k_nullDriver);
        yorla::AudioOpenResult result = plumbing.open();
        ASSERT_FALSE(result.failed) << result.text;
    }
    void TearDown() override {
        plumbing.close();
        for (yorla::ResourceHandle handle : handles) {
            if (cache.hasResource(handle)) {
                cache.destroyResources(&handle, 1);
            }
        }
        EXPECT_EQ(yorla::s_activeSources, 0);
        EXPECT_EQ(yorla::s_numberOfBuffers, 0);
    }

    yorla::OpenALOutputChannel* open(yorla::ResourceHandle handle) {
        handles.push_back(handle);
        return static_cast<yorla::OpenALOutputChannel*>(plumbing.openChannel(handle, cache));
    }

    void refill(yorla::OpenALOutputChannel* channel) {
        yorla::OutputChannel* list[] = {channel};
        plumbing.bufferChannels(list, 1, cache);
    }

    // Refills once a few milliseconds until the channel stops; false after a
    // minute (the device's mixing thread plays in its own time).
    bool runUntilStopped(yorla::OpenALOutputChannel* channel) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (channel->playing && std::chrono::steady_clock::now() < end) {
            refill(channel);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return !channel->playing;
    }

    yorla::ResourceCache cache{nullptr, nullptr, nullptr};
    yorla::OpenALPlumbing plumbing{nullptr, nullptr};
    std::vector<yorla::ResourceHandle> handles;
};

} // namespace openaltest
