// libFuzzer target: Ogg Vorbis streams, opened and decoded to the end (at
// most a few seconds of samples), and decoded whole into a buffer.
#include <vector>

#include "fuzz_support.h"
#include "yl_audio/oggvorbis_stream.h"
#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_memory.h"

using namespace yorla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        BufferedSource source(data, int64_t(size));
        OggVorbisStream stream;
        ylfuzz::guard([&] {
            stream.openStream(&source, false);
            stream.duration();
            std::vector<uint8_t> samples(1 << 16);
            size_t total = 0;
            for (size_t n; total < (2u << 20) && (n = stream.readBytes(samples.size(), samples.data())) > 0;) {
                total += n;
            }
        });
        ylfuzz::guard([&] { stream.closeStream(); });
    }
    {
        BufferedSource source(data, int64_t(size));
        OggVorbisStream decoder;
        ylfuzz::guard([&] {
            AudioBuffer buffer = decoder.decodeStream(source, ylMemory_defaultAllocator());
            if (buffer.data) {
                ylAllocator_freeSize(ylMemory_defaultAllocator(), buffer.data, buffer.bytes);
            }
        });
    }
    return 0;
}
