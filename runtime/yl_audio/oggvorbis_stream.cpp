#include "yl_audio/oggvorbis_stream.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "yl_audio/audio_lock_internal.h"
#include "yl_assets/depotsource.h"
#include "yl_audio/oggvorbis_internal.h"
#include "yl_core/byte_stream.h"
#include "yl_runtime/yl_error.h"
#include "yl_runtime/yl_log.h"
#include "yl_runtime/yl_memory.h"

namespace yorla {

namespace {

const ov_callbacks k_callbacks = {oggVorbis_read, oggVorbis_seek, oggVorbis_close, oggVorbis_tell};


[[noreturn]] void decoderFatal(long result) {
    ylErr_callDataErrorHandler("%s", OggVorbisStream::errorString(int(result)));
}

// ov_read until n bytes are produced, the data ends, a hole is met or
// `abandon` (when given) turns true.
size_t decode(OggVorbis_File* file, char* dst, size_t n, const std::atomic<bool>* abandon = nullptr) {
    size_t produced = 0;
    while (produced < n) {
        if (abandon && abandon->load(std::memory_order_acquire)) {
            break;
        }
        size_t left = n - produced;
        int bitstream = 0;
        long got = ov_read(file, dst + produced, left > INT_MAX ? INT_MAX : int(left), 0, 2, 1, &bitstream);
        if (got == 0) {
            break;
        }
        if (got == OV_HOLE) {
            ylLog_write(0, YL_LOG_WARNING, OggVorbisStream::errorString(OV_HOLE));
            break;
        }
        if (got < 0) {
            decoderFatal(got);
        }
        produced += size_t(got);
    }
    return produced;
}

} // namespace

size_t oggVorbis_read(void* ptr, size_t size, size_t count, void* data) {
    ByteSource* source = static_cast<ByteSource*>(data);
    int64_t left = source->size() - source->position;
    if (left <= 0) {
        return 0;
    }
    uint64_t n = uint64_t(size) * count;
    if (n > uint64_t(left)) {
        n = uint64_t(left);
    }
    return size_t(source->readBlock(ptr, n));
}

int oggVorbis_seek(void* data, ogg_int64_t offset, int whence) {
    ByteSource* source = static_cast<ByteSource*>(data);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->position : source->size();
    int64_t target = base + offset;
    if (whence < SEEK_SET || whence > SEEK_END || target < 0 || target > source->size()) {
        return -1;
    }
    source->setPosition(target);
    return int(target);
}

// The source belongs to the stream.
int oggVorbis_close(void*) {
    return 0;
}

long oggVorbis_tell(void* data) {
    return long(static_cast<ByteSource*>(data)->position);
}

OggVorbisStream::OggVorbisStream() {
    memset(&file, 0, sizeof file);
    mutexOpened = audio_openMutex(&mutex);
}

OggVorbisStream::~OggVorbisStream() {
    ov_clear(&file);
    vf = nullptr;
    if (mutexOpened) {
        ylMutex_shut(&mutex);
    }
}

void OggVorbisStream::reset() {
    if (!source) {
        return;
    }
    AudioLock lock(&mutex);
    AssetFileScope scope(source);
    ov_clear(&file);
    source->setPosition(0);
    int result = ov_test_callbacks(source, &file, nullptr, 0, k_callbacks);
    if (result >= 0) {
        result = ov_test_open(&file);
    }
    if (result < 0) {
        decoderFatal(result);
    }
    vf = &file;
}

size_t OggVorbisStream::implRead(ByteSource*, size_t bytes, char* dst) {
    AudioLock lock(&mutex);
    // Played long after its load: damage found here names the sound.
    AssetFileScope scope(source);
    return decode(&file, dst, bytes);
}

void OggVorbisStream::implClose() {
    AudioLock lock(&mutex);
    ov_clear(&file);
}

double OggVorbisStream::implDuration() const {
    AudioLock lock(&mutex);
    return ov_time_total(&file, -1);
}

int OggVorbisStream::implDecodeStream(AudioBuffer& buffer, ByteSource& from, YlAllocator* allocator) const {
    AudioLock lock(&mutex);
    AssetFileScope scope(&from);
    ov_clear(&file);
    int result = ov_test_callbacks(&from, &file, nullptr, 0, k_callbacks);
    if (result < 0) {
        ov_clear(&file);
        if (result == OV_ENOTVORBIS) {
            return 1;
        }
        decoderFatal(result);
    }
    if (allocator && abandon && abandon->load(std::memory_order_acquire)) {
        // Abandoned while the headers were read: the decoder's set-up, half
        // of a short sound's cost, is skipped too; no format, no bytes.
        ov_clear(&file);
        buffer = AudioBuffer();
        return 0;
    }
    result = ov_test_open(&file);
    if (result < 0) {
        decoderFatal(result);
    }
    ogg_int64_t total = ov_pcm_total(&file, -1);
    if (total < 0) {
        decoderFatal(long(total));
    }
    const vorbis_info* info = ov_info(&file, 0);
    buffer.format = SampleFormat(uint32_t(info->channels), uint32_t(info->rate), 16, true, 0);
    buffer.format.frameBytes = uint64_t(info->channels) * 2;
    // The length is the file's own: one past 64 bits stays past every limit.
    uint64_t frameBytes = buffer.format.frameBytes;
    uint64_t bytes = frameBytes != 0 && uint64_t(total) > UINT64_MAX / frameBytes
                         ? UINT64_MAX
                         : uint64_t(total) * frameBytes;
    buffer.data = nullptr;
    buffer.bytes = bytes;
    if (!allocator || bytes == 0) {
        return 0;
    }
    // More than the audio back end's buffer takes is refused before the
    // allocator is asked, since the default one stops the program itself on
    // failure; a size that fits but finds no memory is out of memory.
    checkWholeBytes(bytes);
    void* data = ylAllocator_alloc(allocator, bytes, 16);
    if (!data) {
        ylMemory_outOfMemory(bytes);
    }
    uint64_t decoded = decode(&file, static_cast<char*>(data), size_t(bytes), abandon);
    if (abandon && abandon->load(std::memory_order_acquire)) {
        decoded = 0; // nobody will play it
    }
    if (decoded < bytes) {
        // Ended early (a hole): the block is cut to what was decoded, so the
        // caller never plays or releases bytes nobody wrote.
        void* cut = nullptr;
        if (decoded != 0) {
            cut = ylAllocator_alloc(allocator, decoded, 16);
            if (!cut) {
                ylMemory_outOfMemory(decoded);
            }
            memcpy(cut, data, decoded);
        }
        ylAllocator_freeSize(allocator, data, bytes);
        data = cut;
    }
    buffer.data = data;
    buffer.bytes = decoded;
    return 0;
}

const char* OggVorbisStream::errorString(int result) {
    switch (result) {
    case OV_FALSE:
        return "Not true, or no data available";
    case OV_HOLE:
        return "Vorbisfile encountered missing or corrupt data in the bitstream. Recovery is normally automatic and "
               "this return code is for informational purposes only.";
    case OV_EREAD:
        return "Read error while fetching compressed data for decode";
    case OV_EFAULT:
        return "Internal inconsistency in decode state. Continuing is likely not possible.";
    case OV_EIMPL:
        return "Feature not implemented";
    case OV_EINVAL:
        return "Either an invalid argument, or incompletely initialized argument passed to libvorbisfile call";
    case OV_ENOTVORBIS:
        return "The given file/data was not recognized as Ogg Vorbis data.";
    case OV_EBADHEADER:
        return "The file/data is apparently an Ogg Vorbis stream, but contains a corrupted or undecipherable header.";
    case OV_EVERSION:
        return "The bitstream format revision of the given stream is not supported.";
    case OV_ENOTAUDIO:
        return "Not an audio data packet";
    case OV_EBADPACKET:
        return "Bad packet in Vorbis data stream";
    case OV_EBADLINK:
        return "The given link exists in the Vorbis data stream, but is not decipherable due to garbage or "
               "corruption.";
    case OV_ENOSEEK:
        return "The given stream is not seekable";
    default:
        return "Unknown Ogg error.";
    }
}

void oggVorbis_printVersion() {
    static std::atomic<bool> printed{false};
    if (!printed.exchange(true)) {
        ylLog_write(0, YL_LOG_INFO, "Xiph.Org libVorbis 1.3.5");
    }
}

// The decoder needs no set-up.
void yorla_oggvorbis_init() {}

} // namespace yorla
