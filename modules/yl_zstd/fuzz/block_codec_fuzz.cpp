// libFuzzer target: the zstd block codec. The first two bytes give the room
// for the unpacked block; the rest is the stored slice. What unpacks must
// pack and unpack again to the same bytes.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "yl_zstd/yorlazstd.h"

using namespace yorla;

namespace {

// Two bytes of room, then one frame of the text.
void writeFrame(const char* name, const std::string& text, uint16_t room) {
    ZstdCompressor compressor;
    std::vector<uint8_t> packed(compressor.compressedSizeUpperBound(text.size()));
    CompressResult result = compressor.compressBlock(packed.data(), packed.size(), text.data(), text.size());
    std::string seed(reinterpret_cast<const char*>(&room), 2);
    seed.append(reinterpret_cast<const char*>(packed.data()), result.size);
    ylfuzz::writeSeed(name, {seed});
}

} // namespace

void ylfuzz::writeSeeds() {
    std::string text;
    for (int i = 0; i < 64; ++i) {
        text += "level " + std::to_string(i) + ": pimo, grak and six kithlings\n";
    }
    writeFrame("text.zst", text, uint16_t(text.size()));
    writeFrame("short_room.zst", text, 100);
    writeFrame("empty.zst", "", 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    size_t room = size_t(data[0]) | size_t(data[1]) << 8;
    std::vector<uint8_t> unpacked(room);
    ZstdDecompressor decompressor;
    DecompressResult result = decompressor.decompressBlock(unpacked.data(), room, data + 2, size - 2);
    if (result.status != DecompressorStatus::Success) {
        return 0;
    }
    if (result.size > room) {
        __builtin_trap();
    }
    ZstdCompressor compressor;
    std::vector<uint8_t> packed(compressor.compressedSizeUpperBound(result.size));
    CompressResult again = compressor.compressBlock(packed.data(), packed.size(), unpacked.data(), result.size);
    std::vector<uint8_t> back(result.size);
    DecompressResult check = decompressor.decompressBlock(back.data(), back.size(), packed.data(), again.size);
    if (again.status != 0 || check.status != DecompressorStatus::Success || check.size != result.size ||
        (result.size && memcmp(back.data(), unpacked.data(), result.size) != 0)) {
        __builtin_trap();
    }
    return 0;
}
