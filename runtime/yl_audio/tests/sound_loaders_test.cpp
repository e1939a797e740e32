#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <ogg/ogg.h>

#include "fatal_capture.h"
#include "log_test_support.h"
#include "ogg_fixture.h"
#include "recording_allocator.h"
#include "yl_assets/blocking_load.h"
#include "yl_assets/depotsource.h"
#include "yl_assets/loader_context.h"
#include "yl_assets/memorydepot.h"
#include "yl_assets/resource_cache.h"
#include "yl_audio/oggvorbis_stream.h"
#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

namespace {

class SoundLoaderTest : public ::testing::Test {
protected:
    ResourceHandle load(const AssetLoader& loader, const char* name, const std::vector<uint8_t>& bytes) {
        registry.registerAssetLoader(const_cast<AssetLoader*>(&loader));
        depot.addAsset(name, bytes.data(), bytes.size());
        ResourceHandle handle = depot_loadAssetBlocking(AssetID::fromPath(name), SampleStream::k_assetType, &depot,
                                                        &cache, nullptr);
        registry.unregisterAssetLoader(&loader);
        return handle;
    }
    SampleStream* streamOf(ResourceHandle handle) {
        return static_cast<SampleStream*>(cache.getResourceDataTypeChecked(handle, SampleStream::k_assetType));
    }

    MemoryDepot depot;
    AssetLoaderRegistry registry;
    ResourceCache cache{nullptr, &registry, nullptr};
};

TEST_F(SoundLoaderTest, TheThresholdDecidesBetweenStreamAndBuffer) {
    const std::vector<uint8_t> bytes = oggfixture::stereoNoise().bytes();
    ASSERT_GT(bytes.size(), 102400u);
    uint64_t bytesPerFrame = 4;
    uint64_t pcmBytes = oggfixture::stereoNoise().frames * bytesPerFrame;

    OggVorbisLoader whole(int32_t(bytes.size()));
    ResourceHandle handle;
    {
        RecordingSlot slot(0);
        handle = load(whole, "sounds/whole.ogg", bytes);
        std::vector<std::string> messages = slot.recorder.messages();
        EXPECT_LE(std::count(messages.begin(), messages.end(), "Xiph.Org libVorbis 1.3.5"), 1);
    }
    SampleStream* loaded = streamOf(handle);
    const SampleBuffer* buffer = loaded->asSampleBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(loaded->referenceCount, 1u);
    EXPECT_EQ(buffer->pcm.allocator(), ylMemory_defaultAllocator());
    EXPECT_EQ(buffer->pcm.count(), pcmBytes);
    EXPECT_EQ(buffer->format.frameBytes, 4u);
    EXPECT_EQ(buffer->source, nullptr);

    OggVorbisLoader streaming(int32_t(bytes.size() - 1));
    ResourceHandle streamed = load(streaming, "sounds/streamed.ogg", bytes);
    auto* stream = dynamic_cast<OggVorbisStream*>(streamOf(streamed));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->referenceCount, 1u);
    EXPECT_TRUE(stream->ownsSource);
    auto* source = dynamic_cast<DepotSource*>(stream->source);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->depot, &depot);
    EXPECT_EQ(source->assetSize, bytes.size());
    // It decodes on demand, to the same PCM.
    std::vector<uint8_t> head(16000);
    ASSERT_EQ(stream->readBytes(head.size(), head.data()), head.size());
    EXPECT_EQ(memcmp(head.data(), buffer->pcm.data(), head.size()), 0);

    ResourceHandle handles[] = {handle, streamed};
    cache.destroyResources(handles, 2);
}

TEST_F(SoundLoaderTest, DescriptionsAndRawBytes) {
    OggVorbisLoader ogg(102400);
    XMA2Loader xma2;
    AssetLoaderDescription oggDescription = assetLoader_describe(ogg);
    AssetLoaderDescription xmaDescription = assetLoader_describe(xma2);
    EXPECT_EQ(oggDescription.format, AssetLoaderDescription::NATIVE);
    EXPECT_EQ(oggDescription.assetType, 0x3e0cf0becdae3b6u);
    EXPECT_EQ(oggDescription.stateSize, 0u);
    EXPECT_TRUE(oggDescription.streaming);
    EXPECT_FALSE(oggDescription.gpuStep);
    EXPECT_EQ(xmaDescription.format, AssetLoaderDescription::NATIVE);
    EXPECT_EQ(xmaDescription.assetType, 0x3e0cf0becdae3b6u);
    EXPECT_FALSE(xmaDescription.streaming || xmaDescription.gpuStep);

    const std::vector<uint8_t> raw = {9, 8, 7, 6, 5};
    ResourceHandle handle = load(xma2, "sounds/raw.xma", raw);
    const SampleBuffer* buffer = streamOf(handle)->asSampleBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->referenceCount, 1u);
    EXPECT_EQ(buffer->format.channels, 1u);
    EXPECT_EQ(buffer->format.sampleRate, 1u);
    EXPECT_EQ(buffer->format.bitsPerSample, 8u);
    EXPECT_FALSE(buffer->format.isSigned);
    EXPECT_EQ(buffer->format.frameBytes, 1u);
    ASSERT_EQ(buffer->pcm.count(), raw.size());
    EXPECT_EQ(memcmp(buffer->pcm.data(), raw.data(), raw.size()), 0);
    EXPECT_EQ(buffer->implDuration(), 5.0);
    cache.destroyResources(&handle, 1);
}

// The Ogg bytes in memory, counting what the decoder reads; once `flipAt`
// bytes have been read, `abandon` turns true, as the loading scheduler's stop
// does in the middle of a decode.
class AbandoningSource : public BufferedSource {
public:
    AbandoningSource(const std::vector<uint8_t>& bytes, uint64_t flipAt)
        : BufferedSource(bytes.data(), int64_t(bytes.size())), m_flipAt(flipAt) {}
    int implRead(void* dst, uint64_t* n) override {
        int result = BufferedSource::implRead(dst, n);
        readTotal += *n;
        if (readTotal >= m_flipAt) {
            abandon = true;
        }
        return result;
    }
    std::atomic<bool> abandon{false};
    uint64_t readTotal = 0;

private:
    uint64_t m_flipAt;
};

// The whole sound through vorbisfile itself, from memory.
struct OracleMemory {
    const std::vector<uint8_t>* bytes;
    size_t at;
};
size_t oracleRead(void* dst, size_t size, size_t count, void* data) {
    auto* memory = static_cast<OracleMemory*>(data);
    size_t n = std::min(size * count, memory->bytes->size() - memory->at);
    memcpy(dst, memory->bytes->data() + memory->at, n);
    memory->at += n;
    return n;
}
int oracleSeek(void* data, ogg_int64_t offset, int whence) {
    auto* memory = static_cast<OracleMemory*>(data);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(memory->at) : int64_t(memory->bytes->size());
    memory->at = size_t(base + offset);
    return 0;
}
long oracleTell(void* data) {
    return long(static_cast<OracleMemory*>(data)->at);
}
std::vector<uint8_t> oracleDecode(const std::vector<uint8_t>& bytes) {
    OracleMemory memory{&bytes, 0};
    OggVorbis_File file;
    EXPECT_EQ(ov_open_callbacks(&memory, &file, nullptr, 0, {oracleRead, oracleSeek, nullptr, oracleTell}), 0);
    std::vector<uint8_t> pcm;
    char block[4096];
    int bitstream = 0;
    for (long got; (got = ov_read(&file, block, sizeof(block), 0, 2, 1, &bitstream)) > 0;) {
        pcm.insert(pcm.end(), block, block + got);
    }
    ov_clear(&file);
    return pcm;
}

// A sound decoded whole holds what vorbisfile decodes; a load abandoned while
// its headers are read or in the middle of its decode stops there and keeps no
// bytes; one abandoned before it begins makes no resource.
TEST_F(SoundLoaderTest, AWholeDecodeStopsWhenItsLoadIsAbandoned) {
    const std::vector<uint8_t> bytes = oggfixture::stereoNoise().bytes();
    const std::vector<uint8_t> expected = oracleDecode(bytes);
    ASSERT_EQ(expected.size(), oggfixture::stereoNoise().frames * 4);
    OggVorbisLoader whole(int32_t(bytes.size()));
    depot.addAsset("sounds/whole.ogg", bytes.data(), bytes.size());
    // The bytes read and the PCM kept by a load abandoned after `flipAt` bytes
    // (or before it begins); false when it made no resource.
    auto load = [&](uint64_t flipAt, bool before, std::vector<uint8_t>* pcm, uint64_t* read) {
        AbandoningSource source(bytes, flipAt);
        source.abandon = before;
        AssetLoaderContext context(AssetID::fromPath("sounds/whole.ogg"), &depot, &cache);
        context.abandon = &source.abandon;
        whole.readAsset(source, context);
        *read = source.readTotal;
        pcm->clear();
        if (context.resource.handle.isNull()) {
            return false;
        }
        const SampleBuffer* buffer = streamOf(context.resource.handle)->asSampleBuffer();
        EXPECT_NE(buffer, nullptr);
        if (buffer) {
            pcm->assign(buffer->pcm.data(), buffer->pcm.data() + buffer->pcm.count());
        }
        cache.destroyResources(&context.resource.handle, 1);
        return true;
    };
    std::vector<uint8_t> pcm;
    uint64_t fullRead = 0;
    ASSERT_TRUE(load(UINT64_MAX, false, &pcm, &fullRead));
    EXPECT_EQ(pcm, expected);
    for (uint64_t flipAt : {uint64_t(0), fullRead / 2}) {
        SCOPED_TRACE(flipAt);
        uint64_t read = 0;
        EXPECT_TRUE(load(flipAt, false, &pcm, &read));
        EXPECT_TRUE(pcm.empty());
        EXPECT_LT(read, fullRead); // the decode did not go on to the end
    }
    uint64_t read = 0;
    EXPECT_FALSE(load(0, true, &pcm, &read));
    EXPECT_EQ(read, 0u);
}

// A source of the size given, that reads nothing.
class Huge : public ByteSource {
public:
    explicit Huge(int64_t bytes) : bytes(bytes) {}
    int64_t size() const override { return bytes; }
    int implRead(void*, uint64_t* n) override {
        *n = 0;
        return 1;
    }
    int64_t bytes;
};

// A size the stream cannot state, or one past what a whole sound may hold
// (4 GiB + 1 would be cut to one byte, the read then running past it).
TEST_F(SoundLoaderTest, RawBytesBeyondABufferStop) {
    XMA2Loader xma2;
    AssetLoaderContext context(AssetID::fromPath("sounds/huge.xma"), &depot, &cache);
    Huge unsized(-1);
    EXPECT_FATAL(xma2.readAsset(unsized, context), "File too large for buffer on this platform");
    for (int64_t bytes : {int64_t(0x80000000), int64_t(0x100000001)}) {
        SCOPED_TRACE(bytes);
        Huge huge(bytes);
        EXPECT_DATA_ERROR(xma2.readAsset(huge, context), "File too large for buffer on this platform");
    }
}

// The file with the last page's granule position (the sound's length in
// frames) replaced, its checksum made again. The file needs two pages of
// sound at least: with one, vorbisfile counts the length from the page.
std::vector<uint8_t> withLength(const oggfixture::Encoded& file, int64_t frames) {
    std::vector<std::vector<uint8_t>> pages = file.pages;
    std::vector<uint8_t>& last = pages.back();
    memcpy(last.data() + 6, &frames, 8);
    ogg_page page;
    page.header = last.data();
    page.header_len = 27 + last[26];
    page.body = last.data() + page.header_len;
    page.body_len = long(last.size()) - page.header_len;
    ogg_page_checksum_set(&page);
    std::vector<uint8_t> bytes;
    for (const std::vector<uint8_t>& each : pages) {
        bytes.insert(bytes.end(), each.begin(), each.end());
    }
    return bytes;
}

// The path lookup the game gives the runtime, over the names of its sounds.
const char* const k_soundPaths[] = {"sounds/below_the_limit.ogg", "sounds/past_the_limit.ogg",
                                    "sounds/past_buffers.ogg", "sounds/past_64_bits.ogg"};
const char* lookUpSound(uint64_t id) {
    for (const char* path : k_soundPaths) {
        if (AssetID::fromPath(path).value == id) {
            return path;
        }
    }
    return "<unlisted>";
}

// A streamed sound decoded whole when it is played (as the audio back end
// does with a short one) reads outside the loader's file scope. The audio
// back end's buffer takes a signed 32-bit size: a length past it is damaged
// data that names the sound, one that fits but finds no memory is out of
// memory. The allocator refuses everything, so nothing of that size is taken.
TEST_F(SoundLoaderTest, ALengthPastTheBufferLimitNamesTheSound) {
    struct Case {
        const char* path;
        std::vector<uint8_t> bytes;
        const char* message;
        bool damaged; // else out of memory
    };
    // Noise: several pages in two seconds; mono frames are 2 bytes, stereo 4.
    const Case cases[] = {
        // The largest even size below 2^31 - 1: it would fit.
        {k_soundPaths[0], withLength(oggfixture::encode(1, 8000, 2.0, true), (int64_t(1) << 30) - 1),
         "Out of memory \\(failed to allocate 2147483646 bytes\\)", false},
        {k_soundPaths[1], withLength(oggfixture::encode(1, 8000, 2.0, true), int64_t(1) << 30),
         "File too large for buffer on this platform", true},
        // 2 TiB of PCM.
        {k_soundPaths[2], withLength(oggfixture::encode(1, 8000, 2.0, true), int64_t(1) << 40),
         "File too large for buffer on this platform", true},
        // 2^62 frames of 4 bytes wrap to 0 in 64 bits.
        {k_soundPaths[3], withLength(oggfixture::encode(2, 8000, 2.0, true), int64_t(1) << 62),
         "File too large for buffer on this platform", true},
    };
    ylErr_setAssetPathLookupCallback(lookUpSound);
    OggVorbisLoader streaming(0);
    RecordingAllocator empty;
    empty.failing = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ResourceHandle handle = load(streaming, c.path, c.bytes);
        SampleStream* stream = streamOf(handle);
        ASSERT_NE(stream, nullptr);
        EXPECT_DEATH(
            {
                quietFatalReports();
                ylErr_setFatalHandler(fatalWithScopeToStderr);
                stream->decodeStream(*stream->source, &empty.allocator);
            },
            std::string("FATAL\\[") + c.message + "\\]" + (c.damaged ? " data error" : "") + " in " + c.path +
                "\n");
        cache.destroyResources(&handle, 1);
    }
    ylErr_setAssetPathLookupCallback(nullptr);
}

} // namespace
