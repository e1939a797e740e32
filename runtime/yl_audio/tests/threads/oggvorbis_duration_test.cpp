/*
 * A reader thread reads a one-second tone to its end three times, resetting the stream after each
 * pass, while the test's thread keeps checking the duration it reports.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ogg_fixture.h"
#include "yl_audio/oggvorbis_stream.h"
#include "yl_core/byte_stream.h"

using namespace yorla;

namespace {

// One thread refills the stream while another asks its length.
TEST(OggVorbisThreadsTest, DurationWhileAnotherThreadReads) {
    const oggfixture::Encoded& file = oggfixture::stereoTone();
    std::vector<uint8_t> bytes = file.bytes();
    BufferedSource source(bytes.data(), int64_t(bytes.size()));
    OggVorbisStream stream;
    stream.openStream(&source, false);
    std::atomic<bool> reading{true};
    uint64_t total = 0;
    std::thread reader([&] {
        std::vector<uint8_t> chunk(4000);
        for (int pass = 0; pass < 3; ++pass) {
            size_t got;
            while ((got = stream.readBytes(chunk.size(), chunk.data())) > 0) {
                total += got;
            }
            stream.reset();
        }
        reading = false;
    });
    int asked = 0;
    // The second condition makes sure of one query even if the reader has already finished.
    while (reading || asked == 0) {
        EXPECT_DOUBLE_EQ(stream.implDuration(), 1.0);
        ++asked;
    }
    // The total is not atomic: only the reader adds to it, so it is read after the join.
    reader.join();
    EXPECT_EQ(total, 3 * file.frames * 4);
}

} // namespace
